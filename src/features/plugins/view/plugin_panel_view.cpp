/*
 * Draws a plugin's panel with Dear ImGui from a view that is plain data, and hands back what the
 * user asked for. draw_plugin_panel paints the header, then an error if there is one, then a page
 * notice or the block tree; draw_plugin_view_tree draws each block by its type and calls itself
 * for cards and columns. Controls write to one shared request slot, so a frame yields at most one
 * request, the last one written. Typed form text lives in the caller's FormValues, which the
 * seeding functions carry from one view to the next. Picture outcomes are kept in the frame's
 * widget memory, keyed by a hash of their data.
 */
#include "features/plugins/view/plugin_panel_view.h"
#include "features/plugins/view/plugin_panel_palette.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <span>
#include <unordered_map>

#include "base/text.h"
#include "features/plugins/panel_files.h"
#include "platform/browser.h"
#include "ui/containers.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/textures.h"
#include "ui/widget_memory.h"
#include "ui/widgets.h"

namespace vantoril::plugins::view {

using namespace palette;
using ui::Color32;

namespace {


ImVec4 vec4(Color32 c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// One label in a family and size, optionally coloured, wrapped at the line's end.
void sized_text(ui::Frame& frame, std::string_view text, float size, std::optional<Color32> color,
                ui::FontFamily family = ui::FontFamily::Proportional) {
    // A font that cannot be had falls back to the current one; the scaling below brings either to
    // the wanted size.
    ImFont* font = frame.fonts().font(family, size);
    ImGui::PushFont(font ? font : ImGui::GetFont());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved = window->FontWindowScale;
    // GetFontSize() already includes the window's scale, so dividing by it cancels that scale.
    // With a 16 point font at scale 1, a wanted size of 11 gives 11 / 16, and the text comes out
    // at 11.
    ImGui::SetWindowFontScale(saved * size / ImGui::GetFontSize());
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, vec4(*color));
    // Position 0 wraps at the right edge of the window's content rather than at a fixed x.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    if (color) ImGui::PopStyleColor();
    // The scale belongs to the window, not to the pushed font, so PopFont() alone would leave
    // later text in this window at the wrong size.
    ImGui::SetWindowFontScale(saved);
    ImGui::PopFont();
}

float body_size(ui::Frame& frame) { return frame.fonts().text_style(ui::TextStyle::Body).size; }

// Text painted at a point, not wrapped; returns its size.
ImVec2 paint_text(ui::Frame& frame, ImDrawList& painter, ImVec2 at, std::string_view text, float size, Color32 color,
                  ui::FontFamily family = ui::FontFamily::Proportional) {
    // The text goes straight to the draw list and adds no layout item, so the caller has to
    // reserve the space itself, as the badges do with Dummy().
    ImFont* font = frame.fonts().font(family, size);
    if (!font) font = ImGui::GetFont();
    // The largest float as the width limit and a wrap width of 0 keep the measured text free of
    // wrapping.
    const ImVec2 extent = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(),
                                              text.data() + text.size());
    painter.AddText(font, size, at, col(color), text.data(), text.data() + text.size());
    return extent;
}

// Measures with the same font choice and fallback as paint_text in its default family, so a box
// laid out from this size fits what paint_text then draws.
ImVec2 text_extent(ui::Frame& frame, std::string_view text, float size) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, size);
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), text.data() + text.size());
}

// A soft shadow beneath a frame, approximated by widening translucent layers.
void paint_shadow(ImDrawList& painter, ui::Rect r, float rounding, Color32 color, float dy, float blur, float spread) {
    // Each layer carries a fifth of the colour, and they overlap, so the shadow is densest near
    // the frame and fades outwards. With blur 14 and spread 0 the layers reach 7, 5.25, 3.5 and
    // 1.75 beyond the edge, and the corner radius grows by the same amount to stay concentric.
    constexpr int kLayers = 4;
    for (int i = kLayers; i >= 1; --i) {
        const float grow = spread + blur * static_cast<float>(i) / (2.0f * kLayers);
        Color32 c = ui::gamma_multiply(color, 1.0f / (kLayers + 1));
        painter.AddRectFilled(ImVec2(r.left - grow, r.top - grow + dy), ImVec2(r.right + grow, r.bottom + grow + dy),
                              col(c), rounding + grow);
    }
}

// The standard panel frame around content.
template <class F>
void panel_frame(Color32 border, float border_width, F&& content) {
    // The space above and below keeps neighbouring frames apart, since the frame's own margin lies
    // inside its border.
    ui::add_vertical_space(2.0f);
    {
        // The slot is taken before the content is drawn but filled after it: the frame's rectangle
        // is known only once scope.end() has returned. The surface colour is opaque and would hide
        // the content if it were painted on top.
        ui::ShapeSlots slots(*ImGui::GetWindowDrawList(), 1);
        ui::FrameScope scope(ui::Margin{12, 12, 12, 12}, true);
        content();
        const ui::Rect r = scope.end();
        // The order inside the slot matters too: shadow first, then the surface over its middle,
        // then the border on the surface's edge.
        slots.fill(1, [&](ImDrawList& painter) {
            paint_shadow(painter, r, 11.0f, Color32{0, 0, 0, 90}, 3.0f, 14.0f, 0.0f);
            painter.AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(kSurface), 11.0f);
            ui::stroke_rect_inside(painter, r, 11.0f, border, border_width);
        });
    }
    ui::add_vertical_space(2.0f);
}

// Lets ImGui edit a std::string in place. When the text needs another length, ImGui calls this
// with the new length in BufTextLen, and the string given as UserData is resized to it.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may move the string's storage, so ImGui must be given the new address before it
        // goes on writing.
        data->Buf = text->data();
    }
    return 0;
}

// Edits text directly, with no fixed length limit. The return value is ImGui's own: true when the
// text was changed.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags, ImVec2 size) {
    // Added here so that no caller can forget it: without this flag ImGui would not call
    // grow_string, and typing would stop at the buffer's end.
    flags |= ImGuiInputTextFlags_CallbackResize;
    if (text.capacity() < text.size() + 1) text.reserve(text.size() + 1);
    // A string's storage holds capacity() characters and a terminator, hence the + 1 in the buffer
    // size.
    return ImGui::InputTextEx(id, nullptr, text.data(), static_cast<int>(text.capacity() + 1), size, flags, grow_string,
                              &text);
}

// ---- markdown ----

void draw_markdown_runs(ui::Frame& frame, std::string_view marker, std::string_view text) {
    // Splits one line into runs of plain, bold, code and link text and draws them side by side.
    // Ordinary characters gather in plain, which is flushed before each styled run so that the
    // order is kept: "a **b** c" is drawn as "a ", "b" and " c". A marker with no closing partner
    // stays in the text as typed.
    const float size = body_size(frame);
    bool first = true;
    // Runs before each drawn piece: all but the first are put on the same line with no gap,
    // because the spaces between words are already part of the runs.
    auto next = [&] {
        if (!first) ImGui::SameLine(0.0f, 0.0f);
        first = false;
    };
    if (!marker.empty()) {
        next();
        ImGui::PushStyleColor(ImGuiCol_Text, vec4(kDim));
        const std::string m = "  " + std::string(marker) + " ";
        ImGui::TextUnformatted(m.c_str());
        ImGui::PopStyleColor();
    }
    std::string plain;
    auto flush = [&] {
        if (plain.empty()) return;
        next();
        ImGui::TextUnformatted(plain.c_str());
        plain.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // Near the end compare() looks at what is left, so a lone last "*" does not match and is
        // kept as plain text.
        if (text.compare(i, 2, "**") == 0) {
            const auto close = text.find("**", i + 2);
            if (close != std::string_view::npos) {
                flush();
                next();
                // The bold face, drawn at the body size.
                ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, size);
                ImGui::PushFont(bold ? bold : ImGui::GetFont());
                ImGuiWindow* window = ImGui::GetCurrentWindow();
                const float saved = window->FontWindowScale;
                // The same scaling as in sized_text, so bold words stand at the height of the
                // plain text around them.
                ImGui::SetWindowFontScale(saved * size / ImGui::GetFontSize());
                ImGui::PushStyleColor(ImGuiCol_Text, vec4(kLight));
                const std::string run(text.substr(i + 2, close - i - 2));
                ImGui::TextUnformatted(run.c_str());
                ImGui::PopStyleColor();
                ImGui::SetWindowFontScale(saved);
                ImGui::PopFont();
                // Continues behind the closing marker, whose two characters are not drawn. The
                // text between the markers is shown as it is; no other markup inside it is read.
                i = close + 2;
                continue;
            }
        }
        if (text[i] == '`') {
            const auto close = text.find('`', i + 1);
            if (close != std::string_view::npos) {
                flush();
                next();
                const std::string run(text.substr(i + 1, close - i - 1));
                ImFont* mono = frame.fonts().font(ui::FontFamily::Monospace, size);
                ImGui::PushFont(mono ? mono : ImGui::GetFont());
                // The background is measured and painted before the text, since what is added to
                // the draw list later lies on top.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                const ImVec2 extent = ImGui::CalcTextSize(run.c_str());
                ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + extent.x, at.y + extent.y), col(kRaised),
                                                          2.0f);
                ImGui::TextUnformatted(run.c_str());
                ImGui::PopFont();
                i = close + 1;
                continue;
            }
        }
        if (text[i] == '[') {
            // A link needs "](" after the bracket and a ")" after that. If either is missing, end
            // is npos and the bracket is drawn as an ordinary character.
            const auto mid = text.find("](", i + 1);
            const auto end = mid == std::string_view::npos ? mid : text.find(')', mid + 2);
            if (end != std::string_view::npos) {
                const std::string_view address = text.substr(mid + 2, end - mid - 2);
                if (address.size() > 6 && (address.starts_with("http://") || address.starts_with("https://"))) {
                    flush();
                    next();
                    const std::string run(text.substr(i + 1, mid - i - 1));
                    ImGui::PushStyleColor(ImGuiCol_Text, vec4(Color32{0, 237, 255, 255}));
                    ImGui::TextUnformatted(run.c_str());
                    ImGui::PopStyleColor();
                    if (ImGui::IsItemHovered()) {
                        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                        // The label can say anything, so the tooltip shows the real address. It is
                        // passed through "%s" so that a percent sign in it is not read as a
                        // format.
                        ImGui::SetTooltip("%s", std::string(address).c_str());
                    }
                    if (ImGui::IsItemClicked()) (void)platform::open_in_browser(address);
                    i = end + 1;
                    continue;
                }
            }
        }
        plain.push_back(text[i]);
        ++i;
    }
    flush();
    // With no marker and no text nothing has been drawn, and the line would otherwise take no
    // height at all.
    if (first) ImGui::NewLine();
}

// The wrap position is set once around all runs of the line, since the runs themselves do not push
// one.
void draw_markdown_inline(ui::Frame& frame, std::string_view marker, std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    draw_markdown_runs(frame, marker, text);
    ImGui::PopTextWrapPos();
}

// Works line by line: the classifier gives each line a kind, and bold, code and links are looked
// for only in bullets, numbered lines and paragraphs. A heading's text is drawn as it stands.
void draw_markdown(ui::Frame& frame, std::string_view text) {
    using Kind = PanelTextLine::Kind;
    for (const PanelTextLine& line : classify_panel_text_lines(text)) {
        switch (line.kind) {
        case Kind::Heading: {
            ui::add_vertical_space(3.0f);
            static constexpr float kSizes[] = {17.0f, 15.0f, 13.5f};
            // The level indexes the three sizes, so it must be 1, 2 or 3: level 1 is drawn at 17
            // points and level 3 at 13.5.
            sized_text(frame, line.text, kSizes[line.level - 1], kLight);
            break;
        }
        case Kind::Bullet: draw_markdown_inline(frame, "\u2022", line.text); break;
        case Kind::Numbered: draw_markdown_inline(frame, "\u2013", line.text); break;
        case Kind::Blank: ui::add_vertical_space(4.0f); break;
        case Kind::Paragraph: draw_markdown_inline(frame, "", line.text); break;
        }
    }
}

// ---- tables ----

float weight_of(const std::vector<float>& widths, std::size_t i) {
    // A width counts as a share, not as points. One that is missing, zero, negative or not finite
    // counts as 1, so a sum of weights over at least one column is above zero and can be divided
    // by. Widths {2} over three columns give 2, 1 and 1: half, a quarter and a quarter.
    if (i < widths.size() && std::isfinite(widths[i]) && widths[i] > 0.0f) return widths[i];
    return 1.0f;
}

// One row of cells, left to right at the given spacing: each cell a label in a box
// of exactly its width and the row height; texts beyond the widths are not shown.
void draw_plugin_table_row_line(const std::vector<float>& widths, float row_height, float spacing,
                                const std::vector<std::string>& texts, ImFont* font, ImU32 color) {
    // SameLine() takes its gap from the style, so the column spacing is pushed there; the vertical
    // spacing keeps its value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, ImGui::GetStyle().ItemSpacing.y));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const float size = ImGui::GetFontSize();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string empty;
        // A row shorter than the table still gets an empty box for each missing cell, which keeps
        // the later rows and the row height in step.
        const std::string& text = i < texts.size() ? texts[i] : empty;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImRect box(at, ImVec2(at.x + widths[i], at.y + row_height));
        // The layout moves on before ItemAdd() decides about visibility, so skipping a cell that
        // is scrolled out of view does not shift the cells after it.
        ImGui::ItemSize(box.GetSize());
        if (!ImGui::ItemAdd(box, 0)) continue;
        const ImVec4 clip(box.Min.x, box.Min.y, box.Max.x, box.Max.y);
        // The clip rectangle cuts long text at the cell's edge instead of letting it run into the
        // next column. The 2 points above the text are half of the 4 that draw_table adds to the
        // line height.
        painter.AddText(font, size, ImVec2(at.x, at.y + 2.0f), color, text.data(), text.data() + text.size(), 0.0f,
                        &clip);
    }
    ImGui::PopStyleVar();
}

// The header row: strong text in label grey.
void draw_plugin_table_header(ui::Frame& frame, const std::vector<float>& widths, float row_height, float spacing,
                              const std::vector<std::string>& texts) {
    // The size is the current one, so the header text has the height that draw_table used for its
    // rows.
    ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
    draw_plugin_table_row_line(widths, row_height, spacing, texts, bold ? bold : ImGui::GetFont(), col(kDim));
}

// A body row: plain text in the row's colour, else the default text colour.
void draw_plugin_table_row(const std::vector<float>& widths, float row_height, float spacing,
                           const std::vector<std::string>& texts, std::optional<Color32> color) {
    draw_plugin_table_row_line(widths, row_height, spacing, texts, ImGui::GetFont(),
                               color ? col(*color) : ImGui::GetColorU32(ImGuiCol_Text));
}

void draw_table(ui::Frame& frame, const TableBlock& table, bool enabled, std::optional<PanelRequest>& slot,
                std::string_view id_source, std::size_t index) {
    // The widest of the header and all rows sets the number of columns, so a row with more cells
    // than the header still shows all of them.
    std::size_t count = table.columns.size();
    for (const Row& row : table.rows) count = std::max(count, row.cells.size());
    // Past this point there is at least one column, which makes widths[0] and the divisions below
    // valid.
    if (count == 0) return;
    constexpr float kSpacing = 10.0f;
    const float n = static_cast<float>(count);
    // The rows' inner margins (4 each side) are kept inside the available width.
    const float total = std::max(ImGui::GetContentRegionAvail().x - 8.0f - (n - 1.0f) * kSpacing, n * 24.0f);
    std::vector<float> widths(count, 0.0f);
    // One positive width is enough to share the space by weight; the contents are measured only if
    // there is none. Widths beyond the number of columns are not looked at.
    bool weighted = false;
    for (std::size_t i = 0; i < count && i < table.widths.size(); ++i) weighted = weighted || table.widths[i] > 0.0f;
    if (weighted) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < count; ++i) sum += weight_of(table.widths, i);
        for (std::size_t i = 0; i < count; ++i) widths[i] = total * weight_of(table.widths, i) / sum;
    } else {
        // A column's natural width is its widest text plus 4 points, over the header and all rows.
        auto measure = [&](std::size_t i, const std::string& text) {
            widths[i] = std::max(widths[i], ImGui::CalcTextSize(text.c_str()).x + 4.0f);
        };
        for (std::size_t i = 0; i < table.columns.size(); ++i) measure(i, table.columns[i]);
        for (const Row& row : table.rows)
            for (std::size_t i = 0; i < row.cells.size(); ++i) measure(i, row.cells[i]);
        float sum = 0.0f;
        for (float& w : widths) {
            // No column may ask for more than half the space, so one long text cannot squeeze out
            // the others. For a total of 300, measured widths 200, 50 and 30 become 150, 50 and
            // 30.
            w = std::min(w, total * 0.5f);
            sum += w;
        }
        // Space left over goes to the first column: in the example above the sum is 230, so it
        // gets 70 more and ends at 220. When the sum is too large, all are scaled alike: 150, 150
        // and 100 in 300 become 112.5, 112.5 and 75.
        if (sum < total) widths[0] += total - sum;
        else if (sum > total)
            for (float& w : widths) w *= total / sum;
    }
    const float row_height = ImGui::GetTextLineHeight() + 4.0f;
    // Adds back what was taken off for the total. With 400 points available and three columns the
    // total is 400 - 8 - 20 = 372, and the row is 372 + 20 + 8 = 400 wide again.
    const float row_width = total + (n - 1.0f) * kSpacing + 8.0f;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The index keeps two tables of one block list apart; without it their row buttons would share
    // ids.
    const std::string table_id = std::string(id_source) + "plugin-panel-table" + std::to_string(index);
    ImGui::PushID(table_id.c_str());
    if (!table.columns.empty()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x + 4.0f, at.y + 1.0f));
        draw_plugin_table_header(frame, widths, row_height, kSpacing, table.columns);
        // The cells are drawn 4 points in and 1 down, then the cursor returns to the row's corner
        // so that one item of the full row size takes the space, whatever the cells did to the
        // layout.
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(row_width, row_height + 2.0f));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const Row& row = table.rows[r];
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(row_width, row_height + 2.0f);
        const bool clickable = enabled && row.action.has_value();
        // The row's button is created only after its text, yet the fill must be painted beneath
        // that text. So the pointer is tested against the rectangle directly, before anything of
        // the row is drawn.
        const bool hovered = clickable && ui::pointer_over(ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y});
        std::optional<Color32> fill;
        // Hovering wins over the stripe. Without it every second row, starting with the second,
        // gets a fill halfway between two dark greys.
        if (hovered) fill = kRaised;
        else if (r % 2 == 1) fill = ui::lerp_color_unmultiplied(Color32{17, 17, 19, 255}, Color32{30, 30, 33, 255}, 0.5f);
        if (fill) painter.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), col(*fill), 3.0f);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 4.0f, at.y + 1.0f));
        draw_plugin_table_row(widths, row_height, kSpacing, row.cells, parse_plugin_panel_color(row.tone));
        ImGui::SetCursorScreenPos(at);
        // All row buttons are named "row", so the row number has to make their ids distinct.
        ImGui::PushID(static_cast<int>(r));
        if (clickable) {
            if (ImGui::InvisibleButton("row", size)) slot = panel_action_request(*row.action);
        } else {
            // A row that cannot be clicked takes the same space as one that can, so the table does
            // not move when the controls are disabled.
            ImGui::Dummy(size);
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}

// ---- cards ----

// A card's inside: its title in strong text (in the accent colour when known), then its blocks.
void draw_plugin_card_body(ui::Frame& frame, const CardBlock& card, std::string_view id_source, std::size_t index,
                           FormValues& values, bool enabled, std::optional<PanelRequest>& slot,
                           const TerminalDrawer& terminal) {
    // The title is optional; without it the blocks start at the top. An unknown or empty accent
    // leaves the title in the light colour.
    if (!card.title.empty()) {
        sized_text(frame, card.title, body_size(frame), parse_plugin_panel_color(card.accent).value_or(kLight),
                   ui::FontFamily::ProportionalBold);
        ui::add_vertical_space(2.0f);
    }
    // Cards may hold any blocks, further cards included. The card's index is added to the id
    // source, so equal widgets in two cards get different ids.
    draw_plugin_view_tree(frame, card.blocks, values, enabled, slot,
                          std::string(id_source) + "/card" + std::to_string(index), terminal);
}

// ---- forms and buttons ----

void draw_button(const ButtonBlock& button, bool enabled, std::optional<PanelRequest>& slot, std::size_t index) {
    std::string caption = button.label;
    // Without a label the button shows its action, or "Ask agent" when it sends a prompt.
    if (caption.empty()) caption = button.prompt.empty() ? button.action : "Ask agent";
    const auto accent = parse_plugin_panel_color(button.accent);
    // Only a quarter of the accent is mixed in. The push is matched by the pop further down, which
    // tests the same accent.
    if (accent) ImGui::PushStyleColor(ImGuiCol_Button, vec4(ui::lerp_color_unmultiplied(kRaised, *accent, 0.25f)));
    ImGui::BeginDisabled(!enabled);
    // Buttons take their id from their caption, so two with equal captions in one list need the
    // index to be told apart.
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = ImGui::Button(caption.c_str());
    ImGui::PopID();
    ImGui::EndDisabled();
    if (accent) ImGui::PopStyleColor();
    // The tooltip tells the user in advance that a prompt will be sent, and to whom. It also
    // appears while the button is disabled.
    if (!button.prompt.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Sends a prompt to %s", button.agent.empty() ? "the selected agent" : button.agent.c_str());
    if (!clicked) return;
    // A plain button sends just its action. One with a prompt sends a request under a fixed action
    // name instead, with the button's own action carried along in the "then" entry.
    if (button.prompt.empty()) {
        slot = panel_action_request(button.action);
        return;
    }
    PanelRequest request;
    request.action = "polvane:prompt";
    request.form["agent"] = button.agent;
    request.form["prompt"] = button.prompt;
    request.form["then"] = button.action;
    slot = std::move(request);
}

void draw_plugin_form_body(const FormBlock& form, FormValues& values, bool enabled, std::optional<PanelRequest>& slot,
                           std::size_t index) {
    // Draws the fields and the submit button, and builds a request from the typed values when it
    // is pressed. The edits are made in values, not in the form, which stays as the plugin sent
    // it.
    ImGui::PushID(static_cast<int>(index));
    ImGui::PushID(form.id.c_str());
    ImGui::BeginDisabled(!enabled);
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const Field& field = form.fields[i];
        // The input edits this stored string in place, so text survives from frame to frame. A
        // field that was never seeded starts empty, and two fields of one name in a form share one
        // value.
        std::string& value = values[form_value_key(form.id, field.name)];
        if (!field.label.empty()) ImGui::TextUnformatted(field.label.c_str());
        // Every input is called "##field", so its position in the form gives it its own id.
        ImGui::PushID(static_cast<int>(i));
        if (field.kind == "multiline") {
            // Width -1 reaches to 1 point before the right edge. The height is three text lines
            // plus the padding above and below.
            input_text("##field", value, ImGuiInputTextFlags_Multiline,
                       ImVec2(-1.0f, ImGui::GetTextLineHeight() * 3.0f + ImGui::GetStyle().FramePadding.y * 2.0f));
        } else {
            ImGui::SetNextItemWidth(-1.0f);
            // A secret field differs from a plain one only in that its characters are hidden on
            // screen; its value is kept and sent in the same way.
            input_text("##field", value, field.kind == "secret" ? ImGuiInputTextFlags_Password : 0, ImVec2(0, 0));
        }
        ImGui::PopID();
    }
    const bool clicked = ImGui::Button(form.submit.empty() ? "Submit" : form.submit.c_str());
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
    if (!clicked) return;
    PanelRequest request;
    request.action = form.id;
    // Only the form's own fields are copied, under their bare names. The seeds and the values of
    // other forms in the same map stay out of the request.
    for (const Field& field : form.fields) {
        const auto found = values.find(form_value_key(form.id, field.name));
        request.form[field.name] = found == values.end() ? std::string() : found->second;
    }
    slot = std::move(request);
}

// ---- badges and images ----

// In one row from `left` about the middle line `mid`: the dot "●" at 12 points
// in `colour`, 5 points, then `text` at 10 points in the badge text colour.
void draw_colored_dot_chip(ui::Frame& frame, ImDrawList& painter, ImVec2 left_mid, Color32 colour,
                           std::string_view text) {
    // Both texts are centred on the middle line by their own heights, so the 12 point dot and the
    // 10 point label line up although their sizes differ.
    const ImVec2 dot = text_extent(frame, "●", 12.0f);
    const ImVec2 label = text_extent(frame, text, 10.0f);
    paint_text(frame, painter, ImVec2(left_mid.x, left_mid.y - dot.y * 0.5f), "●", 12.0f, colour);
    paint_text(frame, painter, ImVec2(left_mid.x + dot.x + 5.0f, left_mid.y - label.y * 0.5f), text, 10.0f, kLight);
}

void draw_plugin_badges(ui::Frame& frame, const BadgesBlock& badges) {
    // The right edge is taken once, before the first badge, because the space reported later
    // depends on where the cursor then stands.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    bool first = true;
    for (const Badge& badge : badges.items) {
        const Color32 tone = parse_plugin_panel_color(badge.tone).value_or(kDim);
        const ImVec2 dot = text_extent(frame, "●", 12.0f);
        const ImVec2 label = text_extent(frame, badge.text, 10.0f);
        // The sum follows the chip's layout: 7 before the dot, 5 between dot and label, 7 after
        // the label. A change to the gap in draw_colored_dot_chip must be made here too.
        const ImVec2 size(7.0f + dot.x + 5.0f + label.x + 7.0f, 3.0f + std::max(dot.y, label.y) + 3.0f);
        if (!first) {
            const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
            // A badge stays on the line only if it fits whole. If the last one ends at 300, the
            // spacing is 8 and the right edge is 400, a badge 80 wide ends at 388 and stays, while
            // one 100 wide starts a new line.
            if (x + size.x <= right) ImGui::SameLine();
        }
        first = false;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        painter.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                              col(ui::lerp_color_unmultiplied(kRaised, tone, 0.22f)), 3.0f);
        draw_colored_dot_chip(frame, painter, ImVec2(at.x + 7.0f, at.y + size.y * 0.5f), tone, badge.text);
        // The painting above adds no items, so this one reserves the space, and it is the item
        // whose right edge the next badge measures from.
        ImGui::Dummy(size);
    }
}

// The number of pictures remembered before a new one makes store_plugin_image empty the whole
// store.
constexpr std::size_t kMaxCachedImages = 64;

// Every picture's outcome, under one slot of the window's memory: the 64-bit
// key of a picture cannot meet another widget's id.
struct PluginImages {
    std::unordered_map<std::uint64_t, PluginImageEntry> entries;
};
constexpr std::uint32_t kPluginImagesSlot = 0x504C494Du;  // "PLIM"

constexpr std::string_view kPanelImageFormats = "The image is not PNG, JPEG, WebP or GIF";

// A panel shows PNG, JPEG, WebP and GIF pictures only, told by their first bytes;
// the shared decoder also reads other formats.
bool panel_image_format(std::span<const std::uint8_t> b) {
    // Compares the bytes at an offset with a signature; data too short to hold it does not match.
    // The signature is cast because a plain char may be signed, and 0x89 would then compare as a
    // negative number.
    const auto starts = [&](std::string_view magic, std::size_t at = 0) {
        if (b.size() < at + magic.size()) return false;
        for (std::size_t i = 0; i < magic.size(); ++i)
            if (b[at + i] != static_cast<std::uint8_t>(magic[i])) return false;
        return true;
    };
    // A WebP file starts with "RIFF", four bytes of length and then "WEBP", hence the second test
    // at offset 8.
    return starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a") ||
           (starts("RIFF") && starts("WEBP", 8));
}

void draw_image(ui::Frame& frame, const ImageBlock& image) {
    auto dim = [&](const std::string& text) { sized_text(frame, text, body_size(frame), kDim); };
    // With no data there is nothing to decode: the alternative text stands in, or else a note with
    // the path.
    if (image.data.empty()) {
        dim(image.alt.empty() ? "image unavailable: " + image.path : image.alt);
        return;
    }
    ui::TextureCache* textures = frame.textures();
    const std::uint64_t id = plugin_image_id(image.data);
    // Looked up before any decoding, so the costly steps below run once for a picture and not in
    // each frame.
    std::optional<PluginImageEntry> found = read_plugin_image(frame, id);
    if (!found) {
        PluginImageEntry entry;
        const auto bytes = decode_base64(image.data);
        // Failures are stored like successes, so a broken picture is not decoded again in each
        // frame and keeps showing its error.
        if (!bytes) {
            entry.error = "image data is not valid base64";
        } else {
            const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
            auto decoded = panel_image_format(raw) ? ui::decode_image(raw)
                                                   : Result<ui::RgbaImage>(fail(std::string(kPanelImageFormats)));
            if (!decoded) {
                entry.error = "image could not be decoded: " + decoded.error();
            } else if (textures) {
                // The whole id names the texture, so two pictures never share one.
                char name[40];
                std::snprintf(name, sizeof name, "plugin-image-%016llX", static_cast<unsigned long long>(id));
                const ui::Texture& t = textures->upload(name, *decoded);
                entry.texture = name;
                entry.width = t.width;
                entry.height = t.height;
            }
        }
        // Without a texture cache (no window) nothing is stored, so a later frame uploads it.
        if (entry.error.empty() && entry.texture.empty()) {
            dim(image.alt.empty() ? image.path : image.alt);
            return;
        }
        // A copy is stored, because the entry is then moved into found for drawing. The texture
        // was uploaded before this call, but its entry is not yet in the store, so an emptying of
        // the store does not release it.
        store_plugin_image(frame, id, entry);
        found = std::move(entry);
    }
    const PluginImageEntry& entry = *found;
    // The entry holds only the texture's name, so it is looked up again in each frame. If the
    // cache no longer has it, the text below is shown instead.
    const ui::Texture* texture = textures && !entry.texture.empty() ? textures->find(entry.texture) : nullptr;
    if (!texture) {
        if (!entry.error.empty()) dim(image.alt.empty() ? entry.error : image.alt + " (" + entry.error + ")");
        else dim(image.alt.empty() ? image.path : image.alt);
        return;
    }
    const float own = static_cast<float>(texture->width);
    float width = image.width ? static_cast<float>(*image.width) : own;
    // The requested width, or the picture's own, is limited to the space available and is at least
    // 1. The height follows in proportion: an 800 by 600 picture in 400 points is drawn 400 by
    // 300.
    width = std::max(std::min(width, ImGui::GetContentRegionAvail().x), 1.0f);
    const float height = static_cast<float>(texture->height) * width / std::max(own, 1.0f);
    ImGui::Image(reinterpret_cast<ImTextureID>(texture->id), ImVec2(width, height));
    if (!image.alt.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", image.alt.c_str());
}

// ---- the header and the tab ----

void draw_plugin_panel_header(ui::Frame& frame, const PanelDrawState& state, std::optional<PanelRequest>& slot) {
    // The view's own title wins; the label serves until a view arrives, or when the view has no
    // title.
    const std::string& title = state.view && !state.view->title.empty() ? state.view->title : state.label;
    sized_text(frame, title, 17.0f, kLight);
    if (state.busy) {
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float t = static_cast<float>(ImGui::GetTime());
        // An arc of 4.2 radians, about two thirds of a circle, turned by the clock at 6 radians a
        // second. Its centre lies in the middle of the 16 by 16 item reserved below.
        ImGui::GetWindowDrawList()->PathArcTo(ImVec2(at.x + 8.0f, at.y + 8.0f), 6.0f, t * 6.0f, t * 6.0f + 4.2f, 16);
        ImGui::GetWindowDrawList()->PathStroke(col(kLight), 0, 2.0f);
        ImGui::Dummy(ImVec2(16.0f, 16.0f));
        // Asks for another frame at once, so the arc keeps turning while no input arrives.
        frame.repaint().request_now();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(state.busy);
    // A default-built request stands for a refresh, while an empty slot means that nothing was
    // pressed. The header is drawn first, so a control of the view that writes to the slot later
    // replaces it.
    if (ImGui::Button("Refresh")) slot = PanelRequest{};
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Asks the plugin for its view again");
    if (state.view && state.view->refresh_every != 0) {
        ImGui::SameLine();
        sized_text(frame, "live · every " + std::to_string(state.view->refresh_every) + " s", 11.0f, kDim);
    }
}

void draw_plugin_error_text(ui::Frame& frame, std::string_view error) {
    sized_text(frame, error, body_size(frame), kErrorText);
}

void draw_plugin_panel_error(ui::Frame& frame, std::string_view error) {
    ui::add_vertical_space(4.0f);
    {
        // As in panel_frame, the slot is opened before the text and filled once the size is known,
        // so the opaque fill ends up beneath the error.
        ui::ShapeSlots slots(*ImGui::GetWindowDrawList(), 1);
        ui::FrameScope scope(ui::Margin{12, 12, 10, 10}, true);
        draw_plugin_error_text(frame, error);
        const ui::Rect r = scope.end();
        slots.fill(1, [&](ImDrawList& painter) {
            paint_shadow(painter, r, 10.0f, Color32{41, 20, 20, 41}, 0.0f, 18.0f, 1.0f);
            painter.AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom),
                                  col(ui::lerp_color_unmultiplied(kSurface, kErrorText, 0.08f)), 10.0f);
            // (255, 128, 128) at alpha 217, premultiplied.
            ui::stroke_rect_inside(painter, r, 10.0f, Color32{217, 109, 109, 217}, 1.4f);
        });
    }
    ui::add_vertical_space(4.0f);
}

}  // namespace

// The whole text is hashed: pictures of one size often share their first and
// last bytes.
std::uint64_t plugin_image_id(std::string_view data) { return std::hash<std::string_view>{}(data); }

// Returns a copy, so the caller's entry stays usable after store_plugin_image has emptied the map.
// Reading creates nothing: the store comes into being with the first picture kept.
std::optional<PluginImageEntry> read_plugin_image(ui::Frame& frame, std::uint64_t id) {
    const PluginImages* images = frame.memory().find<PluginImages>(kPluginImagesSlot);
    if (!images) return std::nullopt;
    const auto found = images->entries.find(id);
    if (found == images->entries.end()) return std::nullopt;
    return found->second;
}

// Keeps one outcome per picture and owns the release of the textures its entries name. At 64
// entries a new id empties the store first, so the 65th picture leaves just one entry; replacing a
// known id never does.
void store_plugin_image(ui::Frame& frame, std::uint64_t id, PluginImageEntry entry) {
    PluginImages& images = frame.memory().get_or_insert<PluginImages>(kPluginImagesSlot);
    if (!images.entries.contains(id) && images.entries.size() >= kMaxCachedImages) {
        // A plugin that keeps sending new pictures does not grow the memory without bound.
        if (ui::TextureCache* textures = frame.textures())
            for (const auto& [key, old] : images.entries)
                if (!old.texture.empty()) textures->release(old.texture);
        // Cleared only after the textures are released, because the entries hold the names needed
        // to release them.
        images.entries.clear();
    }
    images.entries.insert_or_assign(id, std::move(entry));
}

std::string form_value_key(std::string_view form_id, std::string_view field_name) {
    std::string key(form_id);
    // The null character marks where the form's id ends. Without it form "ab" with field "c" and
    // form "a" with field "bc" would share the key "abc".
    key.push_back('\0');
    key.append(field_name);
    return key;
}

// Takes a colour name or "#rrggbb", in any letter case. Anything else, the empty string included,
// gives no colour, and the caller picks its own default.
std::optional<Color32> parse_plugin_panel_color(std::string_view name) {
    // Cut like any text of the panel: Unicode white space at both ends.
    std::string s(base::trim_unicode_white_space(name));
    // Only ASCII letters are lowered. That is enough for the names below, and it lets the digit
    // loop handle just a to f.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Named {
        std::string_view name;
        Color32 color;
    };
    static constexpr Named kNames[] = {
        {"ok", {144, 238, 144, 255}},  {"green", {144, 238, 144, 255}}, {"red", {255, 128, 128, 255}},
        {"error", {255, 128, 128, 255}}, {"dim", {160, 160, 170, 255}}, {"muted", {160, 160, 170, 255}},
        {"cyan", {0, 237, 255, 255}},    {"pink", {255, 74, 196, 255}},  {"warn", {255, 255, 0, 255}},
        {"yellow", {255, 255, 0, 255}},  {"violet", {182, 83, 255, 255}}, {"purple", {182, 83, 255, 255}},
        {"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}},
    };
    for (const Named& n : kNames)
        if (s == n.name) return n.color;
    // The length must be exact, so short forms such as "#fff" are refused. Six digits need 24
    // bits, which the 32-bit number holds.
    if (s.size() == 7 && s[0] == '#') {
        std::uint32_t v = 0;
        for (std::size_t i = 1; i < 7; ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else return std::nullopt;
            // Each digit shifts the earlier ones up by four bits: "#10" followed by "0000" builds
            // 1, 16, 256 and so on up to 0x100000.
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return Color32::rgb(v);
    }
    return std::nullopt;
}

// Draws the blocks from top to bottom, each by the type it holds; a type with no branch here draws
// nothing. All nested calls share values and slot, so a button deep inside a card reports in the
// same way as one at the top.
void draw_plugin_view_tree(ui::Frame& frame, const std::vector<Block>& blocks, FormValues& values, bool enabled,
                           std::optional<PanelRequest>& slot, std::string_view id_source,
                           const TerminalDrawer& terminal) {
    // The copy supplies the terminating null that PushID needs and a string_view does not promise.
    // The matching PopID stands after the loop, so a branch may skip a block but must not return.
    ImGui::PushID(std::string(id_source).c_str());
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const Block& block = blocks[index];
        if (const auto* b = std::get_if<HeadingBlock>(&block.value)) {
            ui::add_vertical_space(4.0f);
            sized_text(frame, b->text, 15.0f, parse_plugin_panel_color(b->accent).value_or(kLight),
                       ui::FontFamily::ProportionalBold);
        } else if (const auto* b = std::get_if<TextBlock>(&block.value)) {
            // An unknown size name falls back to the body size. The accent below is passed on as
            // it is, so text without one keeps the default text colour instead of the light one
            // that headings use.
            const float size = b->size == "small" ? 11.0f : b->size == "large" ? 17.0f : body_size(frame);
            sized_text(frame, b->text, size, parse_plugin_panel_color(b->accent),
                       b->mono ? ui::FontFamily::Monospace : ui::FontFamily::Proportional);
        } else if (const auto* b = std::get_if<MarkdownBlock>(&block.value)) {
            draw_markdown(frame, b->text);
        } else if (const auto* b = std::get_if<StatusBlock>(&block.value)) {
            sized_text(frame, b->text, body_size(frame), parse_plugin_panel_color(b->tone).value_or(kLight));
        } else if (const auto* b = std::get_if<TableBlock>(&block.value)) {
            draw_table(frame, *b, enabled, slot, id_source, index);
        } else if (const auto* b = std::get_if<ButtonBlock>(&block.value)) {
            draw_button(*b, enabled, slot, index);
        } else if (const auto* b = std::get_if<TerminalBlock>(&block.value)) {
            // The drawer is supplied by the caller and may be empty, in which case the block takes
            // no space. Without a height of its own a terminal gets 260 points.
            if (terminal) terminal(frame, *b, b->height ? static_cast<float>(*b->height) : 260.0f);
        } else if (const auto* b = std::get_if<FileBlock>(&block.value)) {
            sized_text(frame, "File · " + b->path + " · shown on the host", body_size(frame), kDim);
        } else if (const auto* b = std::get_if<ChartBlock>(&block.value)) {
            // The chart function is not told the block's index, so the index goes on the id stack
            // here to keep two charts in one list apart.
            ImGui::PushID(static_cast<int>(index));
            draw_plugin_chart(frame, *b);
            ImGui::PopID();
        } else if (const auto* b = std::get_if<CanvasBlock>(&block.value)) {
            draw_plugin_canvas(frame, *b);
        } else if (const auto* b = std::get_if<FormBlock>(&block.value)) {
            panel_frame(kBorder, 1.0f, [&] { draw_plugin_form_body(*b, values, enabled, slot, index); });
        } else if (std::get_if<DividerBlock>(&block.value)) {
            ui::add_vertical_space(3.0f);
            ImGui::Separator();
            ui::add_vertical_space(3.0f);
        } else if (const auto* b = std::get_if<CardBlock>(&block.value)) {
            // A known accent colours the border and widens it from 1 to 1.2 points; otherwise the
            // card looks like any other frame.
            const auto accent = parse_plugin_panel_color(b->accent);
            panel_frame(accent ? ui::gamma_multiply(*accent, 0.7f) : kBorder, accent ? 1.2f : 1.0f, [&] {
                draw_plugin_card_body(frame, *b, id_source, index, values, enabled, slot, terminal);
            });
        } else if (const auto* b = std::get_if<ColumnsBlock>(&block.value)) {
            // With no columns there would be no weights to add up, and nothing to draw.
            if (b->columns.empty()) continue;
            const float spacing = ImGui::GetStyle().ItemSpacing.x;
            const float n = static_cast<float>(b->columns.size());
            // The gaps come off first, and the rest is kept from going below zero when the space
            // is very narrow.
            const float width = std::max(ImGui::GetContentRegionAvail().x - (n - 1.0f) * spacing, 0.0f);
            float sum = 0.0f;
            for (std::size_t c = 0; c < b->columns.size(); ++c) sum += weight_of(b->widths, c);
            for (std::size_t c = 0; c < b->columns.size(); ++c) {
                if (c > 0) ImGui::SameLine(0.0f, spacing);
                ImGui::BeginGroup();
                // With 610 points available, a spacing of 10 and weights 2 and 1, the width to
                // share is 600, and the columns get 400 and 200.
                ui::WidthScope scope(width * weight_of(b->widths, c) / sum);
                // The id source names both the block and the column, so equal widgets in two
                // columns stay distinct. The group around the call makes the column one item,
                // beside which SameLine() can place the next.
                draw_plugin_view_tree(frame, b->columns[c], values, enabled, slot,
                                      std::string(id_source) + "/col" + std::to_string(index) + "-" +
                                          std::to_string(c),
                                      terminal);
                // Ended before the group, in reverse order of their beginning.
                scope.end();
                ImGui::EndGroup();
            }
        } else if (const auto* b = std::get_if<ImageBlock>(&block.value)) {
            draw_image(frame, *b);
        } else if (const auto* b = std::get_if<MeterBlock>(&block.value)) {
            ui::draw_labeled_gauge_bar(frame, b->label, b->fraction, b->detail);
        } else if (const auto* b = std::get_if<BadgesBlock>(&block.value)) {
            draw_plugin_badges(frame, *b);
        }
    }
    ImGui::PopID();
}

// Draws the whole panel for one frame and returns the request made in it, if any. Each early
// return still hands back the slot, since Refresh in the header may have filled it already.
std::optional<PanelRequest> draw_plugin_panel(ui::Frame& frame, const PanelDrawState& state, FormValues& values,
                                              const TerminalDrawer& terminal) {
    frame.begin_widgets();
    std::optional<PanelRequest> slot;
    draw_plugin_panel_header(frame, state, slot);
    // An error does not hide a view: with both present the error stands on top and the view is
    // drawn below it. Only without a view does the panel end here.
    if (!state.error.empty()) {
        draw_plugin_panel_error(frame, state.error);
        if (state.offer_retry) {
            const bool pressed = ImGui::Button("Retry");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Starts the plugin again");
            // Retry is reported through the pointer and not as a request. The flag is only ever
            // set here, so the caller has to clear it.
            if (pressed && state.retry) *state.retry = true;
        }
        if (!state.view) return slot;
    }
    if (!state.view) {
        sized_text(frame, "Waiting for the plugin's view…", body_size(frame), kDim);
        return slot;
    }
    const View& view = *state.view;
    // A view with page content or an address is shown as a notice, and its blocks are not drawn.
    if (!view.html.empty() || !view.url.empty()) {
        panel_frame(kBorder, 1.0f, [&] { draw_remote_page_notice(frame, view); });
        return slot;
    }
    if (view.cut) sized_text(frame, kViewCutText, body_size(frame), kViewCutColor);
    // Says so in words, since an empty block list would otherwise leave a blank panel.
    if (view.blocks.empty()) sized_text(frame, "The plugin returned an empty view.", body_size(frame), kDim);
    // An automatic refresh does not lock the controls: a view that refreshes
    // itself every second or two would otherwise be disabled most of the time.
    draw_plugin_view_tree(frame, view.blocks, values, !state.busy || state.automatic, slot, "root", terminal);
    return slot;
}

void draw_plugin_panel_body(ui::Frame& frame, const PanelDrawState& state, FormValues& values,
                            const TerminalDrawer& terminal, std::optional<PanelRequest>& action, bool show_retry,
                            bool& retry) {
    // Retry stands right under the error that offers it, not below a long view;
    // an offered Retry always has its error (a stopped worker has its own text).
    PanelDrawState panel = state;
    // The changes are made to a copy, because the caller's state is const. The given retry flag
    // replaces any pointer the state already held.
    panel.offer_retry = show_retry;
    panel.retry = &retry;
    // The caller's action is replaced only when this frame made a request, so one set earlier is
    // kept.
    if (auto request = draw_plugin_panel(frame, panel, values, terminal)) action = std::move(request);
}

// Describes a terminal in one line of text and returns its id in the frame in which "Open
// terminal" is pressed, and nothing otherwise.
std::optional<std::uint64_t> draw_remote_terminal_node(ui::Frame& frame, const TerminalBlock& terminal) {
    std::string text = "Terminal · " + terminal.id + " · " + terminal.command;
    for (const std::string& arg : terminal.args) text += " " + arg;
    std::optional<std::uint64_t> open;
    // Several terminals have a button with the same caption, so the terminal's own id separates
    // them.
    ImGui::PushID(terminal.id.c_str());
    sized_text(frame, text, body_size(frame), kDim);
    ImGui::SameLine();
    // Until an id is known there is nothing to open, so a note stands where the button will be.
    if (terminal.terminal_id) {
        if (ImGui::Button("Open terminal")) open = terminal.terminal_id;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shows this terminal from the host");
    } else {
        sized_text(frame, "starting on the host…", body_size(frame), kDim);
    }
    ImGui::PopID();
    return open;
}

void draw_remote_page_notice(ui::Frame& frame, const View& view) {
    sized_text(frame, "This tab is a page, shown in a browser surface on the host.", body_size(frame), std::nullopt);
    // A page given without an address has nothing to link to, so the notice alone is shown.
    if (view.url.empty()) return;
    ImGui::TextUnformatted("Address:");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 237, 255, 255));
    ImGui::TextUnformatted(view.url.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Makes the plain text act as a link; the result of opening the browser is deliberately
    // dropped.
    if (ImGui::IsItemClicked()) (void)platform::open_in_browser(view.url);
}

std::string format_axis_number(double x) {
    if (std::isnan(x)) return "NaN";
    // Infinities say so rather than saturating to the largest integer.
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    if (std::fabs(x) >= 1000.0 || x == std::trunc(x)) {
        const double r = std::round(x);
        // As a double this constant rounds up to 2 to the power 63, one more than the largest
        // 64-bit integer. The limits must therefore be caught with >= and <=, because casting a
        // value out of range is undefined.
        constexpr double kMax = 9223372036854775807.0;
        const std::int64_t v = r >= kMax ? std::numeric_limits<std::int64_t>::max()
                               : r <= -kMax ? std::numeric_limits<std::int64_t>::min()
                                            : static_cast<std::int64_t>(r);
        return std::to_string(v);
    }
    char buffer[64];
    // Values here are below 1000 in size, so the buffer is ample.
    std::snprintf(buffer, sizeof buffer, "%.2f", x);
    // The point is always present after "%.2f" and stops the removal of zeros, so 100.001 goes
    // from "100.00" to "100." and then to "100", not to "1".
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A small negative rounds to zero, written without its sign.
    if (s == "-0") s = "0";
    return s;
}

// Builds the values for a new view from its forms and the earlier values. Only fields found in the
// new view are copied, so those of removed forms drop out. Each field gets two entries: its
// current text and, as its seed, the text the plugin sent.
FormValues seed_plugin_form_values(const std::vector<Block>& blocks, const FormValues& previous, bool keep_edits) {
    FormValues next;
    // A lambda cannot name itself, so it is handed to itself as the first argument. It goes into
    // cards and columns just as draw_plugin_view_tree does, so nested forms are seeded too.
    auto walk = [&](auto& self, const std::vector<Block>& list) -> void {
        for (const Block& block : list) {
            if (const auto* form = std::get_if<FormBlock>(&block.value)) {
                for (const Field& field : form->fields) {
                    const std::string key = form_value_key(form->id, field.name);
                    // The null is built with a count, because appending the literal "\0" would add
                    // an empty C string and nothing else.
                    const std::string seed = key + std::string(1, '\0') + "seed";
                    const auto value = previous.find(key);
                    const auto old_seed = previous.find(seed);
                    // An edit is kept only while the plugin still sends the same starting text. If
                    // it sent "a" and the user typed "ab", another "a" leaves "ab" in place, but a
                    // "c" replaces it.
                    const bool keep = keep_edits && value != previous.end() && old_seed != previous.end() &&
                                      old_seed->second == field.value;
                    next[key] = keep ? value->second : field.value;
                    // Stored even when an edit is kept, so the next view can be compared with what
                    // the plugin sent last and not with what was typed.
                    next[seed] = field.value;
                }
            } else if (const auto* card = std::get_if<CardBlock>(&block.value)) {
                self(self, card->blocks);
            } else if (const auto* columns = std::get_if<ColumnsBlock>(&block.value)) {
                for (const auto& column : columns->columns) self(self, column);
            }
        }
    };
    walk(walk, blocks);
    return next;
}

void reseed_plugin_form_values(const View& view, FormValues& values, bool keep_edits) {
    // The old values are moved aside first, since the new map is built by reading them and then
    // takes their place.
    FormValues previous = std::move(values);
    values = seed_plugin_form_values(view.blocks, previous, keep_edits);
}

}  // namespace vantoril::plugins::view
