/*
 * Paints the visible rows of a structured console's transcript and turns the mouse over them into
 * selection, folding, copying and link opening. draw_structured_transcript reads the input once,
 * then for each row gets its rectangle and colours, paints the background and header, and lays out
 * the output lines inside the clip area. While painting, it notes the text position and tool group
 * under the pointer, and applies both after the loop. Link spans and the ordered selection are
 * kept in the frame's memory per console, so unchanged rows are not searched again.
 */
#include "desks/view/transcript_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "conversation/console_display.h"
#include "conversation/transcript_find.h"
#include "conversation/transcript_measure.h"
#include "platform/browser.h"
#include "storage/media_paths.h"
#include "ui/brand.h"
#include "ui/button_behavior.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/repaint.h"
#include "ui/textures.h"
#include "providers/provider_table.h"
#include "ui/widget_memory.h"
#include "ui/panel.h"
#include "desks/view/transcript_text.h"

namespace vantoril::window::view {

namespace {

using conversation::Author;
using conversation::ConsoleEntry;
using conversation::ConsoleLayout;
using conversation::Panel;
using conversation::Severity;
using conversation::StructuredConsole;
using conversation::TextSpan;

// Shared by the Assistant layout's labels, its meta lines and the output text of Local rows.
constexpr ui::Color32 kLabelGrey = ui::Color32::rgb(0xA7A7B1);
constexpr ui::Color32 kBubbleFill = ui::Color32::rgb(0x2B2B2F);
constexpr ui::Color32 kToolCardOutline = ui::Color32::rgb(0x404046);
constexpr ui::Color32 kCopyHover = ui::Color32::rgb(0x26262B);

ui::Color32 author_accent(Author author) {
    switch (author) {
        case Author::Agent: return ui::ACCENT_PINK;
        case Author::User: return ui::ACCENT_VIOLET;
        case Author::Local: return ui::ACCENT_CYAN;
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return ui::ACCENT_CYAN;
}

ui::Color32 severity_color(Severity severity) {
    switch (severity) {
        case Severity::Neutral: return ui::TEXT_MUTED;
        case Severity::Ok: return ui::OK_GREEN;
        case Severity::Warn: return ui::WARN_AMBER;
        case Severity::Bad: return ui::ERROR_ROSE;
    }
    return ui::TEXT_MUTED;
}

// Each severity has its own shape, so a row's state can be read without its colour. The characters
// are a dot, a circle, a triangle and a square.
std::string_view severity_glyph(Severity severity) {
    switch (severity) {
        case Severity::Neutral: return "\u00B7";
        case Severity::Ok: return "\u25CF";
        case Severity::Warn: return "\u25B2";
        case Severity::Bad: return "\u25A0";
    }
    return "\u00B7";
}

// By the provider's stored name.
ui::Color32 provider_color(std::string_view provider) {
    // A name the provider table does not know gives no value here, and the next line then uses a
    // fixed colour instead of a table entry.
    const std::optional<providers::ProviderCli> cli = providers::provider_cli_from_stored_kind(provider);
    return ui::Color32::rgb(cli ? providers::provider_info(*cli).transcript_rgb : 0x6054F6);
}

// The factor must lie between 0 and 1, or the rounded result may not fit the byte. For example,
// 200 at 0.85 gives 170.
std::uint8_t scaled(std::uint8_t byte, float f) { return static_cast<std::uint8_t>(std::lround(byte * f)); }

// The accent colours the badge and the name chip, while the fill and border are the row's
// background in the layouts that paint one.
struct RowColors {
    ui::Color32 accent;
    ui::Color32 fill;
    ui::Color32 border;
};

// Tints are applied in sequence: the author's accent over the surface, then the severity's over
// that result. A severity other than Neutral also replaces the accent, so the badge and name chip
// of a failed row take the error colour whoever wrote it.
RowColors row_colors(const ConsoleEntry& row) {
    RowColors c;
    c.accent = author_accent(row.author);
    c.fill = ui::lerp_color_unmultiplied(ui::SURFACE_1, c.accent, row.author == Author::User ? 0.13f : 0.16f);
    if (row.severity != Severity::Neutral) {
        c.accent = severity_color(row.severity);
        c.fill = ui::lerp_color_unmultiplied(c.fill, c.accent, row.severity == Severity::Bad ? 0.26f : 0.2f);
    }
    // Mixed last, from the final fill and accent, so the border follows a severity tint as well.
    c.border = ui::lerp_color_unmultiplied(c.fill, c.accent, 0.22f);
    return c;
}

ImVec2 at(float x, float y) { return ImVec2(x, y); }

// The link spans of a row's text, kept per console while the row's text stays.
struct SpanMemory {
    // Keyed by row id. The number beside the spans is the row revision they were found at.
    std::unordered_map<std::string, std::pair<std::uint64_t, std::vector<TextSpan>>> rows;
};

// Returns the web and image links of a row, searching its text only when its revision differs from
// the stored one. The reference points into the memory and holds until the next call for the same
// console, which may clear the map or replace the entry.
const std::vector<TextSpan>& row_link_spans(ui::Frame& frame, const StructuredConsole& console, const ConsoleEntry& row) {
    SpanMemory& memory = frame.memory().get_or_insert<SpanMemory>(console_widget_id("transcript-link-spans", console.uid));
    // Bounds the memory for long transcripts: past 1024 entries everything is dropped, and the
    // rows still drawn are searched again.
    if (memory.rows.size() > 1024) memory.rows.clear();
    auto& slot = memory.rows[row.id];
    // A new slot starts at revision 0 with no spans, which looks the same as a row at revision 0
    // without links. The second test makes such a slot get searched instead of being taken as
    // known, so a link-free row at revision 0 is searched on each call.
    if (slot.first != row.revision || (slot.first == 0 && slot.second.empty())) {
        std::vector<TextSpan> paths;
        // Image paths are stored with the url flag false; the click handling uses that flag to
        // choose between the browser and a media request.
        for (storage::MediaPathSpan& span : storage::find_image_paths(row.display_text))
            paths.push_back({span.start, span.end, std::move(span.path), false});
        slot = {row.revision, conversation::merge_link_spans(conversation::find_url_spans(row.display_text), paths)};
    }
    return slot.second;
}

// X of the boundary before character `index` of a one-row galley.
float char_x(const ui::Galley& galley, std::size_t index) {
    // A line without glyphs has its only boundary at 0.
    if (galley.rows.empty() || galley.rows.front().glyphs.empty()) return 0.0f;
    const auto& glyphs = galley.rows.front().glyphs;
    if (index < glyphs.size()) return glyphs[index].position.x;
    // An index at or past the end gives the right edge of the last glyph, which lets a selection
    // rectangle cover the final character.
    return glyphs.back().position.x + glyphs.back().advance;
}

// The character whose cell holds x, and the boundary nearest to x.
std::size_t char_under(const ui::Galley& galley, float x) {
    if (galley.rows.empty()) return 0;
    const auto& glyphs = galley.rows.front().glyphs;
    for (std::size_t k = 0; k < glyphs.size(); ++k)
        if (x < glyphs[k].position.x + glyphs[k].advance) return k;
    // Past the last glyph the result equals the glyph count. The caller compares it with the
    // line's length, so blank space right of the text never opens a link.
    return glyphs.size();
}
// Unlike char_under, this switches at a glyph's middle. With a glyph at 10 that is 8 wide, x = 13
// gives the boundary before it and x = 15 the one after it.
std::size_t boundary_near(const ui::Galley& galley, float x) {
    if (galley.rows.empty()) return 0;
    const auto& glyphs = galley.rows.front().glyphs;
    for (std::size_t k = 0; k < glyphs.size(); ++k)
        if (x < glyphs[k].position.x + glyphs[k].advance * 0.5f) return k;
    return glyphs.size();
}

// The right and bottom edges are excluded, so a point on the edge shared by two stacked lines
// belongs to the lower one only.
bool contains(const ui::Rect& r, ImVec2 p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The left button and pointer as read once per draw, so every row is tested against the same
// state. `pressed` and `clicked` are set only in the frame of the press or release, `held` for as
// long as the button is down.
struct FrameInput {
    bool has_pointer = false;
    ImVec2 pointer;
    bool shift = false;
    bool pressed = false;
    bool held = false;
    bool clicked = false;
};

FrameInput read_frame_input(const TranscriptArea& area) {
    const ImGuiIO& io = ImGui::GetIO();
    FrameInput in;
    in.pointer = io.MousePos;
    // A held area keeps the pointer even when it is no longer hovered, so a drag that began inside
    // goes on selecting.
    in.has_pointer = ImGui::IsMousePosValid(&io.MousePos) && (area.hovered || area.held);
    in.shift = io.KeyShift;
    in.pressed = io.MouseClicked[0];
    in.held = io.MouseDown[0];
    // A release counts as a click only if the pointer stayed within 4 pixels of the press (16 is
    // the squared distance). Ending a drag selection on a link or header therefore neither opens
    // nor folds anything.
    in.clicked = io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < 16.0f;
    return in;
}

void paint_badge(ui::Frame& frame, ImDrawList& painter, const StructuredConsole& console, const ConsoleEntry& row,
                 const RowColors& colors, float x, float top) {
    // The box is 14 by 14 and ends 18 from the row's left edge; the header text starts at 22,
    // which leaves a gap of 4.
    const ui::Rect badge{x + 4, top + 2, x + 18, top + 16};
    if (row.author == Author::Agent) {
        // An agent row shows the provider's logo when one can be loaded; otherwise a tile in the
        // provider's colour with the author's initials is drawn below.
        if (auto logo = ui::load_provider_logo(frame, console.provider)) {
            painter.AddImage(reinterpret_cast<ImTextureID>(logo->texture.id), at(badge.left, badge.top),
                             at(badge.right, badge.bottom), ImVec2(0, 0), ImVec2(1, 1), col(ui::WHITE));
            return;
        }
        const ui::Color32 provider = provider_color(console.provider);
        painter.AddRectFilled(at(badge.left, badge.top), at(badge.right, badge.bottom),
                              col(ui::lerp_color_unmultiplied(colors.fill, provider, 0.45f)), 3.0f);
        // The channels are scaled by the same factor as the alpha: 0.85 of 255 is about 217. The
        // two colours of the square further down pair 0.35 with 89 and 0.8 with 204 in the same
        // way, so factor and alpha must change together.
        const ui::Color32 border{scaled(provider.r, 0.85f), scaled(provider.g, 0.85f), scaled(provider.b, 0.85f), 217};
        painter.AddRect(at(badge.left + 0.5f, badge.top + 0.5f), at(badge.right - 0.5f, badge.bottom - 0.5f),
                        col(border), 3.0f, 0, 1.0f);
        const std::string name = row.name.empty() ? console.display_name : row.name;
        const ui::Galley initials = layout_author_initials(frame, name);
        ui::paint_galley(painter,
                         {badge.left + (badge.width() - initials.size.x) / 2, badge.top + (badge.height() - initials.size.y) / 2},
                         initials, frame.fonts());
        return;
    }
    // Authors other than the agent get a plain 10 by 10 square in the row's accent.
    const ui::Rect square{badge.left + 2, badge.top + 2, badge.right - 2, badge.bottom - 2};
    const ui::Color32 a = colors.accent;
    painter.AddRectFilled(at(square.left, square.top), at(square.right, square.bottom),
                          col({scaled(a.r, 0.35f), scaled(a.g, 0.35f), scaled(a.b, 0.35f), 89}), 3.0f);
    painter.AddRect(at(square.left + 0.5f, square.top + 0.5f), at(square.right - 0.5f, square.bottom - 0.5f),
                    col({scaled(a.r, 0.8f), scaled(a.g, 0.8f), scaled(a.b, 0.8f), 204}), 3.0f, 0, 1.0f);
}

// Lays the header out from left to right, with `cursor` as the next free x and `limit` as the
// right end. Badge, name chip, fold sign, meta line and title share one line of height h.
void draw_console_header(ui::Frame& frame, ImDrawList& painter, const StructuredConsole& console,
                         const ConsoleEntry& row, const RowColors& colors, const ui::Rect& rect, float h) {
    const float top = rect.top;
    paint_badge(frame, painter, console, row, colors, rect.left, top);
    float cursor = rect.left + 22;
    const float limit = rect.right - 8;
    if (!row.name.empty()) {
        const ui::Galley label = layout_row_label(frame, row.name);
        // The chip is as wide as the name but never wider than what is left of the line; zero or
        // less leaves the name out.
        const float chip = std::min(label.size.x, std::max(limit - cursor, 0.0f));
        if (chip > 0) {
            const ui::Rect box{cursor, top + (h - 15) / 2, cursor + chip + 10, top + (h - 15) / 2 + 15};
            painter.AddRectFilled(at(box.left, box.top), at(box.right, box.bottom),
                                  col(ui::lerp_color_unmultiplied(colors.fill, colors.accent, 0.34f)), 3.0f);
            painter.AddRect(at(box.left + 0.5f, box.top + 0.5f), at(box.right - 0.5f, box.bottom - 0.5f),
                            col(ui::lerp_color_unmultiplied(colors.fill, colors.accent, 0.55f)), 3.0f, 0, 1.0f);
            // A name longer than its chip is cut at the box instead of running into the text after
            // it.
            painter.PushClipRect(at(box.left, box.top), at(box.right, box.bottom), true);
            ui::paint_galley(painter, {cursor + 5, box.top + (15 - label.size.y) / 2}, label, frame.fonts());
            painter.PopClipRect();
            cursor = box.right + 6;
        }
    }
    // The order sets what survives in a narrow row: the fold sign comes first, then the meta line,
    // and the title is the first to be dropped.
    std::vector<std::pair<std::string, ui::Color32>> chips;
    if (row.panel != Panel::Text)
        chips.emplace_back(console.expanded_tool_groups.contains(row.id) ? "\u2212" : "+", ui::TEXT_MUTED);
    if (auto meta = conversation::tool_row_meta_line(row))
        chips.emplace_back(std::string(severity_glyph(row.severity)) + " " + *meta, severity_color(row.severity));
    if (!row.title.empty()) chips.emplace_back(conversation::tool_row_group_title(row), ui::TEXT);
    for (const auto& [text, color] : chips) {
        if (cursor >= limit) break;
        // Each chip is shortened to the space that remains, with 8 as the smallest width asked
        // for.
        const ui::Galley chip = layout_truncated_chip(frame, text, color, std::max(limit - cursor, 8.0f));
        ui::paint_galley(painter, {cursor, top + (h - chip.size.y) / 2}, chip, frame.fonts());
        cursor += chip.size.x + 6;
    }
}

// Tool rows get a fold arrow and their group title, or "Tool activity" without one. Text rows join
// author, title and meta line with dots, so a user row titled "Plan" reads "You · Plan".
std::string assistant_label(const StructuredConsole& console, const ConsoleEntry& row) {
    if (row.panel != Panel::Text) {
        const std::string title = conversation::tool_row_group_title(row);
        return std::string(console.expanded_tool_groups.contains(row.id) ? "\u25BE" : "\u25B8") + "  " +
               (title.empty() ? std::string("Tool activity") : title);
    }
    std::string label = row.author == Author::User ? std::string("You")
                        : !row.name.empty()        ? row.name
                                                   : console.display_name;
    // A title equal to the name is left out so that it does not appear twice.
    if (!row.title.empty() && row.title != label) label += " \u00B7 " + row.title;
    if (auto meta = conversation::tool_row_meta_line(row)) label += " \u00B7 " + *meta;
    return label;
}

// Only Warn and Bad stand out; Ok stays grey like Neutral.
ui::Color32 assistant_label_color(Severity severity) {
    if (severity == Severity::Warn) return ui::WARN_AMBER;
    if (severity == Severity::Bad) return ui::ERROR_ROSE;
    return kLabelGrey;
}

// The Copy button and label lines of a row in the Assistant layout; returns the button's rectangle.
ui::Rect draw_assistant_header(ui::Frame& frame, ImDrawList& painter, const StructuredConsole& console,
                               const ConsoleEntry& row, const ui::Rect& rect, float header_height) {
    // The button takes the last 48 of the row's width over the full header height. In a narrower
    // row it starts at the row's left edge instead of reaching past it.
    const ui::Rect copy{std::max(rect.left, rect.right - 48), rect.top, rect.right, rect.top + header_height};
    const ImGuiID copy_id = console_row_widget_id("assistant-copy-row", console.uid, row.id);
    const ImRect copy_bb(at(copy.left, copy.top), at(copy.right, copy.bottom));
    // The box has to be registered as an ImGui item under this id before the button behaviour
    // runs, and the keyboard focus test below compares against the same id.
    ImGui::ItemAdd(copy_bb, copy_id);
    bool hovered = false, held = false;
    const bool pressed = ui::button_behavior(copy_bb, copy_id, &hovered, &held);
    if (hovered)
        painter.AddRectFilled(at(copy.left + 3, copy.top + 3), at(copy.right - 3, copy.bottom - 3), col(kCopyHover), 5.0f);
    const ui::Galley copy_text = layout_line(frame, "Copy", 11.0f, ui::TEXT);
    ui::paint_galley(painter,
                     {copy.left + (copy.width() - copy_text.size.x) / 2, copy.top + (copy.height() - copy_text.size.y) / 2},
                     copy_text, frame.fonts());
    const bool focused = GImGui->NavId == copy_id;
    // Activation keys are consumed only while this button has the focus, so other widgets still
    // receive them. The row's whole text is copied, including lines that are folded away.
    if (pressed || (focused && consume_activation_keys(frame))) ImGui::SetClipboardText(row.display_text.c_str());

    const std::string label = assistant_label(console, row);
    // Leaves a margin of 12 on each side between the row's edge and the button; the floor of 1
    // keeps the wrap width positive in very narrow rows.
    const float label_width = std::max(copy.left - rect.left - 24, 1.0f);
    ui::LayoutJob job;
    // A tool row's label keeps the normal text colour because its severity is shown by the meta
    // line below it; a text row carries the severity in the label itself.
    job.sections.push_back({label, {ui::FontFamily::Proportional, 12.5f},
                            row.panel != Panel::Text ? ui::TEXT : assistant_label_color(row.severity), false});
    job.wrap_width = label_width;
    job.max_rows = 1;
    const ui::Galley galley = layout_prepared_job(frame, job);
    ui::paint_galley(painter, {rect.left + 12, rect.top + 5}, galley, frame.fonts());
    const ImGuiID label_id = console_row_widget_id("assistant-row-label", console.uid, row.id);
    const ImRect label_bb(at(rect.left + 12, rect.top + 5), at(rect.left + 12 + galley.size.x, rect.top + 5 + galley.size.y));
    // The hover test below refers to the item added last, so no other item may be added between
    // the two.
    ImGui::ItemAdd(label_bb, label_id);
    // The label is held to one row and may be cut, so the tooltip gives it in full. The "%s"
    // format keeps percent signs in a label from being read as format codes.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label.c_str());
    if (row.panel != Panel::Text) {
        if (auto meta = conversation::tool_row_meta_line(row)) {
            const ui::Color32 color = row.severity == Severity::Warn ? ui::WARN_AMBER
                                      : row.severity == Severity::Bad ? ui::ERROR_ROSE
                                                                      : kLabelGrey;
            ui::LayoutJob meta_job;
            meta_job.sections.push_back({*meta, {ui::FontFamily::Proportional, 11.5f}, color, false});
            meta_job.wrap_width = label_width;
            meta_job.max_rows = 1;
            ui::paint_galley(painter, {rect.left + 12, rect.top + 26}, layout_prepared_job(frame, meta_job), frame.fonts());
        }
    }
    // The caller needs this rectangle to keep clicks on Copy from also folding the group or moving
    // the selection.
    return copy;
}

// The ordered selection together with the values it was computed from; `valid` tells a freshly
// created entry from one computed for an empty console.
struct SelectionMemory {
    bool valid = false;
    std::uint64_t change_count = 0;
    std::size_t rows = 0;
    std::optional<conversation::ConsoleSelection> selection;
    std::optional<conversation::OrderedSelection> ordered;
};

}  // namespace

// Puts the console's selection in row order and reuses the result while the change count, row
// count and selection are all the same. Without a selection it returns early and leaves the stored
// entry alone.
std::optional<conversation::OrderedSelection> cached_console_selection(ui::Frame& frame,
                                                                       const StructuredConsole& console) {
    if (!console.selection) return std::nullopt;
    SelectionMemory& memory =
        frame.memory().get_or_insert<SelectionMemory>(console_widget_id("transcript-selection-rows", console.uid));
    if (!memory.valid || memory.change_count != console.change_count || memory.rows != console.rows.size() ||
        memory.selection != console.selection) {
        memory = {true, console.change_count, console.rows.size(), console.selection,
                  conversation::ordered_console_selection(console)};
    }
    return memory.ordered;
}

// Gives a row's rectangle from its stored top and line count. The index must be valid for both
// rows and row_tops, as neither is checked here. A row of 5 lines at a line height of 18 is 90
// high.
ui::Rect transcript_row_rect(const StructuredConsole& console, std::size_t index, ui::Vec2 origin, float width) {
    const ConsoleEntry& row = console.rows[index];
    const float h = conversation::transcript_line_height(console);
    const float top = origin.y + console.row_tops[index];
    const float height = static_cast<float>(row.line_count) * h;
    float left = origin.x, row_width = width;
    switch (conversation::console_layout(console)) {
        case ConsoleLayout::Console: break;
        case ConsoleLayout::Chat:
            // Chat rows take 78% of the width, and user rows are shifted by the other 22% to end
            // at the right edge: at width 1000 they run from 220 to 1000.
            row_width = 0.78f * width;
            if (row.author == Author::User) left = origin.x + 0.22f * width;
            break;
        case ConsoleLayout::Assistant: {
            const float wrap = console.wrap_width;
            // The 24 is the text margin of 12 on both sides. At width 800 and wrap 500 the column
            // is 524 wide and, being centred, starts at 138.
            const float column = std::max(std::min(width, wrap + 24), 1.0f);
            const float column_left = origin.x + (width - column) / 2;
            if (row.author == Author::User) {
                // A user bubble holds 86% of the wrap width plus margins, but never more than the
                // column. With wrap 500 that is 430 + 24 = 454, so in a column from 138 to 662 it
                // starts at 208.
                row_width = std::min(std::max(0.86f * wrap, 36.0f) + 24, column);
                left = column_left + column - row_width;
            } else {
                left = column_left;
                row_width = column;
            }
            break;
        }
    }
    return {left, top, left + row_width, top + height};
}

// `first` and `last` are row indices, both included. The console is changed only by clicks and
// selection: a media request during the loop, the fold state and the selection after it.
void draw_structured_transcript(ui::Frame& frame, StructuredConsole& console, const TranscriptArea& area,
                                ui::Vec2 origin, float width, std::uint64_t first, std::uint64_t last) {
    if (console.rows.empty()) return;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const FrameInput in = read_frame_input(area);
    const ConsoleLayout layout = conversation::console_layout(console);
    const bool assistant = layout == ConsoleLayout::Assistant;
    const float h = conversation::transcript_line_height(console);
    // Taken before this pass handles the mouse, so the highlight shows the selection as it stood
    // when drawing began.
    const auto selection = cached_console_selection(frame, console);
    std::optional<conversation::SelectionEnd> point;
    // Noted here and applied after the loop, so all rows of one pass are drawn with the same fold
    // state.
    std::optional<std::string> toggle_group;
    // Cannot wrap below zero, because an empty console has already returned.
    last = std::min<std::uint64_t>(last, console.rows.size() - 1);
    for (std::uint64_t i = first; i <= last; ++i) {
        // A row is drawn only when row_tops also holds the entry after its own.
        if (i + 1 >= console.row_tops.size()) break;
        const ConsoleEntry& row = console.rows[i];
        if (row.hidden || row.line_count == 0) continue;
        if (assistant && conversation::assistant_skips_row(row)) continue;
        const ui::Rect rect = transcript_row_rect(console, i, origin, width);
        // One pixel is left free at top and bottom, which puts a gap of two between neighbouring
        // backgrounds. Hit tests use the full rectangle, so the gap still reacts to the mouse.
        const ui::Rect paint{rect.left, rect.top + 1, rect.right, rect.bottom - 1};
        const RowColors colors = row_colors(row);
        const bool text_row = row.panel == Panel::Text;
        const std::uint64_t header_lines = conversation::row_header_lines(console, row);
        const float header_height = static_cast<float>(header_lines) * h;

        // In the Assistant layout user rows get a filled bubble and tool rows an outlined card,
        // while other text rows stand directly on the background.
        if (assistant) {
            if (row.author == Author::User)
                painter.AddRectFilled(at(paint.left, paint.top + 2), at(paint.right, paint.bottom - 12), col(kBubbleFill), 16.0f);
            else if (!text_row)
                painter.AddRect(at(paint.left + 0.5f, paint.top + 2.5f), at(paint.right - 0.5f, paint.bottom - 12.5f),
                                col(kToolCardOutline), 8.0f, 0, 1.0f);
        } else if (!(layout == ConsoleLayout::Chat && row.author == Author::Agent && text_row)) {
            // Covers every row of the Console layout and the Chat rows other than the agent's
            // text, which get no box.
            painter.AddRectFilled(at(paint.left, paint.top), at(paint.right, paint.bottom), col(colors.fill));
            painter.AddRect(at(paint.left + 0.5f, paint.top + 0.5f), at(paint.right - 0.5f, paint.bottom - 0.5f),
                            col(colors.border), 0.0f, 0, 1.0f);
        }

        // The header is drawn before the hit test below because drawing it yields the Copy
        // rectangle; in the other layouts the rectangle stays unused.
        ui::Rect copy_rect{};
        if (assistant) copy_rect = draw_assistant_header(frame, painter, console, row, rect, header_height);
        else draw_console_header(frame, painter, console, row, colors, rect, h);

        const ui::Rect header{rect.left, rect.top, rect.right, rect.top + header_height};
        // Copy sits on the header line; a click on it copies and neither folds
        // the group nor moves the selection.
        if (in.has_pointer && contains(header, in.pointer) && !(assistant && contains(copy_rect, in.pointer))) {
            // A point without an offset stands for the row's header rather than a place in its
            // text.
            if (in.pressed || in.held) point = conversation::SelectionEnd{row.id, std::nullopt};
            if (!text_row && in.clicked) toggle_group = row.id;
        }

        // Output lines.
        const conversation::RowLayoutCache& lines = row.layout;
        // The smaller count wins, so a row's wish to show more lines than the layout has never
        // reads past line_starts.
        const std::size_t shown = std::min<std::size_t>(row.shown_output_lines, lines.line_starts.size());
        // Nothing is left to do for a fully folded row, and its links are not searched either.
        if (shown == 0) continue;
        const std::vector<TextSpan>& spans = row_link_spans(frame, console, row);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        ranges.reserve(spans.size());
        for (const TextSpan& span : spans) ranges.emplace_back(span.start, span.end);
        const ui::FontSpec font = font_of(conversation::row_output_font(console, row));
        const ui::Color32 text_color = assistant && row.author == Author::Local ? kLabelGrey : ui::TEXT;
        const float line_x = rect.left + (assistant ? 12.0f : 4.0f);
        // Output begins below the header. An Assistant tool row uses two lines there, one for the
        // label and one for the meta line; other rows use one.
        const std::uint64_t first_line = assistant && !text_row ? 2 : 1;
        // The selected part of this row in character offsets; equal values mean none. If a
        // selection runs from offset 5 in row 2 to offset 3 in row 4, row 2 is marked from 5 to
        // its end, row 3 whole, and row 4 from 0 to 3. An end on a header counts as offset 0.
        std::uint64_t sel_from = 0, sel_to = 0;
        if (selection && i >= selection->start_row && i <= selection->end_row) {
            sel_from = i == selection->start_row ? selection->start.offset.value_or(0) : 0;
            sel_to = i == selection->end_row ? selection->end.offset.value_or(0) : row.display_chars;
        }
        const float clip_top = painter.GetClipRectMin().y, clip_bottom = painter.GetClipRectMax().y;
        for (std::size_t j = 0; j < shown; ++j) {
            const float y = rect.top + h * static_cast<float>(j + first_line);
            // Skipped lines are not laid out, so a very long row costs only its visible part.
            if (y + h < clip_top || y > clip_bottom) continue;  // outside the view
            // Bytes cut the line out of the text, while line starts, link spans and selection
            // offsets count characters. The two must not be mixed, as they differ once the text
            // has multi-byte characters.
            const auto [byte_from, byte_to] = lines.line_bytes[j];
            std::string_view text = std::string_view(row.display_text).substr(byte_from, byte_to - byte_from);
            // The carriage return of a Windows line ending would otherwise be laid out as a
            // character of the line.
            if (text.ends_with('\r')) text.remove_suffix(1);
            const std::uint64_t line_start = lines.line_starts[j];
            const ui::Galley galley = layout_line_with_find_matches(frame, text, line_start, ranges, font, text_color);
            const std::size_t length = galley.rows.empty() ? 0 : galley.rows.front().glyphs.size();
            const float text_y = y;
            if (sel_from < sel_to) {
                // Cuts the selection to this line and makes it relative to the line's start. For a
                // line starting at 40 with 20 characters, a selection from 35 to 50 gives 0 to 10;
                // a line outside the selection gives two equal values and no rectangle.
                const std::uint64_t a = std::clamp<std::uint64_t>(sel_from, line_start, line_start + length) - line_start;
                const std::uint64_t b = std::clamp<std::uint64_t>(sel_to, line_start, line_start + length) - line_start;
                if (a < b)
                    painter.AddRectFilled(at(line_x + char_x(galley, a), y), at(line_x + char_x(galley, b), y + h),
                                          col(kSelectionColor));
            }
            // Painted after the selection rectangle so that the text stays on top of it.
            ui::paint_galley(painter, {line_x, text_y}, galley, frame.fonts());
            const ui::Rect line_rect{rect.left, y, rect.right, y + h};
            if (!in.has_pointer || !contains(line_rect, in.pointer)) continue;
            const std::size_t under = char_under(galley, in.pointer.x - line_x);
            if (under < length) {
                const std::uint64_t c = line_start + under;
                for (const TextSpan& span : spans) {
                    // The span's end is excluded, so the character right after a link is not part
                    // of it.
                    if (c < span.start || c >= span.end) continue;
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    // Web links open in the browser; media paths go to the console's owner.
                    if (in.clicked && span.url) (void)platform::open_in_browser(span.text);
                    else if (in.clicked) console.media_open_request = conversation::MediaOpenRequest{span.text, row.cwd};
                    break;
                }
            }
            // Both a press and a drag supply the nearest boundary; update_console_selection
            // receives it after the loop.
            if (in.pressed || in.held)
                point = conversation::SelectionEnd{row.id, line_start + boundary_near(galley, in.pointer.x - line_x)};
        }
    }

    if (toggle_group) {
        // erase reports how many entries it removed, so zero means the group was folded and is now
        // added as expanded.
        if (!console.expanded_tool_groups.erase(*toggle_group)) console.expanded_tool_groups.insert(*toggle_group);
        // This frame already shows the old fold state, so another one is needed to show the
        // change.
        frame.repaint().request_now();
    }
    // Called in each pass that gets this far, even with no point under the pointer, so the button
    // state is passed on also when the mouse is beside the text.
    const bool placed = conversation::update_console_selection(
        console, {in.pressed, in.held, in.shift, point});
    // Only a placed selection makes this transcript the active one and gives it the focus.
    if (placed) {
        remember_active_transcript(frame, console.uid);
        focus_structured_transcript(console.uid);
    }
}

}  // namespace vantoril::window::view
