/*
 * Draws the collaboration board, the agent cards with their links popup, the link details panel,
 * the route banner and the destination window in immediate mode, laying out and reading input
 * again on each call. Edits collect in drafts inside CollaborationEditors, and a drawing function
 * returns at most one command for its caller to run. The board and the canvas editors both refresh
 * the editor state first, then draw the details panel, and step the destination picker last if no
 * command exists yet. Layout functions compute rectangles apart from painting, so drawing,
 * scrolling and hit tests share the same numbers.
 */
#include "features/campus/view/collaboration_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "features/campus/campus.h"
#include "collaboration/collaboration_tool.h"
#include "features/campus/view/collaboration_art.h"
#include "ui/panel.h"
#include "ui/input_events.h"
#include "ui/text_field.h"

namespace vantoril::campus::view {
namespace {

using window::view::col;
using window::view::colour;
using window::view::im;

// Escape this frame, left for the other views to see.
bool escape_pressed() { return ImGui::IsKeyPressed(ui::key::ESCAPE, false); }

constexpr ui::Color32 kGrey = ui::Color32::rgb(0xA0A0AA);
constexpr ui::Color32 kCardFill = ui::Color32::rgb(0x080809);
constexpr ui::Color32 kCardStroke = ui::Color32::rgb(0x202024);
constexpr ui::Color32 kPausedLink = ui::Color32::rgb(0x55555C);

// The end pointer is passed explicitly because a string_view need not end in a zero.
void text_at(ImDrawList& p, ui::Vec2 at, float size, ui::Color32 c, std::string_view text) {
    p.AddText(ImGui::GetFont(), size, im(at), col(c), text.data(), text.data() + text.size());
}

// Text centred on x, its middle at y, clipped to `clip`.
void text_centred(ImDrawList& p, float x, float y, float size, ui::Color32 c, std::string_view text, ui::Rect clip) {
    // Measured with no width limit and no wrapping, so the text stays on one line; what sticks out
    // of `clip` is cut off on both sides.
    const ImVec2 s = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec4 clip4{clip.left, clip.top, clip.right, clip.bottom};
    p.AddText(ImGui::GetFont(), size, ImVec2(x - s.x / 2, y - s.y / 2), col(c), text.data(),
              text.data() + text.size(), 0.0f, &clip4);
}

// Emphasised text: the bold face at the body size.
void strong_text(ui::Frame& frame, ui::Color32 c, std::string_view text) {
    // Without a bold face the current font stays in use. The push and the pop hang on the same
    // test, which keeps ImGui's font stack balanced.
    ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
    if (bold) ImGui::PushFont(bold);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (bold) ImGui::PopFont();
}

}  // namespace

void draw_saved_rule_card(ui::Frame& frame, const LinkRule& rule) {
    strong_text(frame, kTileText, "Current saved rule \u00b7 " + format_rule_trigger_label(rule));
    // The rule's text goes through "%s", so a percent sign typed by a user is printed and not read
    // as a format.
    ImGui::TextWrapped("%s", rule.text.c_str());
}

namespace {

// Small text, wrapped at the window's edge.
void small_text(ui::Frame& frame, ui::Color32 c, std::string_view text) {
    ImFont* small = frame.fonts().font(frame.fonts().text_style(ui::TextStyle::Small));
    if (small) ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
}

// A separator with `spacing` points of room shared above and below it.
void spaced_separator(float spacing) {
    ImGui::Dummy(ImVec2(0.0f, spacing / 2));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, spacing / 2));
}

// Moves the layout cursor to the rectangle and submits an item without any look of its own; the
// caller paints it. ImGui rejects a button of zero size, hence the minimum of 1. Hover queries
// right after the call refer to this button.
bool area_button(const char* id, ui::Rect r) {
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    return ImGui::InvisibleButton(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
}

void place(ui::Rect r) { ImGui::SetCursorScreenPos(ImVec2(r.left, r.top)); }

// The list starts with the empty role, so it holds at least one entry even for an agent missing
// from the graph. Callers size the grid by this list and the grid draws it in the same order,
// which is what makes tile i stand for role i.
std::vector<std::optional<Specialty>> tile_roles(const Graph& graph, AgentId agent) {
    std::vector<std::optional<Specialty>> roles{std::nullopt};
    if (auto it = graph.specialties.find(agent); it != graph.specialties.end())
        for (Specialty s : it->second.items()) roles.emplace_back(s);
    return roles;
}

// The role tiles at the given rectangles; a click sets `selected` and reports it,
// the selected tile too. The rectangles come from grid_tiles (a row ends after
// its 1 to 4 columns) rather than a toolkit grid, so that the popup's layout can
// move them with the window and size the window around them.
// "Any role" first, then the agent's specialties in the graph.
bool draw_role_tile_grid(ui::Frame& frame, const char* grid_id, const std::vector<ui::Rect>& tiles,
                         std::optional<Specialty>& selected, const Graph& graph, AgentId agent, bool enabled) {
    const std::vector<std::optional<Specialty>> roles = tile_roles(graph, agent);
    ImDrawList& p = *ImGui::GetWindowDrawList();
    bool clicked = false;
    ImGui::PushID(grid_id);
    // Disabled tiles are still painted, but their buttons report no click, so `selected` cannot
    // change.
    ImGui::BeginDisabled(!enabled);
    // Stops at the shorter list: the tiles were laid out earlier in the frame, and the agent's
    // roles may have changed since.
    for (std::size_t i = 0; i < roles.size() && i < tiles.size(); ++i) {
        const ui::Rect r = tiles[i];
        ImGui::PushID(static_cast<int>(i));
        if (area_button("##tile", r)) {
            selected = roles[i];
            clicked = true;
        }
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const std::size_t role = role_index(roles[i]);
        // Painted after the button has been read, so a clicked tile shows as selected in the same
        // frame.
        paint_role_tile(p, r, role_color(role), selected == roles[i], hovered);
        const float cx = (r.left + r.right) / 2;
        paint_role_icon(frame, p, {cx - 23, r.top + 6, cx + 23, r.top + 52}, role, ui::Color32::rgb(0xFFFFFF));
        text_centred(p, cx, r.bottom - 13, 11.0f, kTileText, specialty_display_name(roles[i]), r);
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    return clicked;
}

std::vector<ui::Rect> grid_tiles(ui::Rect area, std::size_t count) {
    // Columns come from the width in steps of 84, with one gap added because the last column needs
    // none: 258 gives 264 / 84, so 3 columns. A width of 50 still gives 1 and a width of 1000
    // stops at 4. In 3 columns, tile 4 goes to column 1 of row 1.
    const int columns = std::clamp(static_cast<int>(std::floor((area.width() + 6.0f) / 84.0f)), 1, 4);
    std::vector<ui::Rect> tiles;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = area.left + static_cast<float>(static_cast<int>(i) % columns) * (kRoleTileWidth + 6.0f);
        const float y = area.top + static_cast<float>(static_cast<int>(i) / columns) * (kRoleTileHeight + 6.0f);
        tiles.push_back({x, y, x + kRoleTileWidth, y + kRoleTileHeight});
    }
    return tiles;
}

float grid_height(float width, std::size_t count) {
    // The same formula as in grid_tiles; if one changes without the other, the reserved height no
    // longer fits the tiles.
    const int columns = std::clamp(static_cast<int>(std::floor((width + 6.0f) / 84.0f)), 1, 4);
    // Rounds up: 5 tiles in 3 columns need 2 rows with one gap of 6 between them. A count of 0
    // gives 0 rows, and the max below then keeps the gap from turning negative.
    const int rows = (static_cast<int>(count) + columns - 1) / columns;
    return static_cast<float>(rows) * kRoleTileHeight + static_cast<float>(std::max(rows - 1, 0)) * 6.0f;
}

float text_width(std::string_view text, float size) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// A heading's width on one line at 14 points.
float measure_heading_width(std::string_view text) { return text_width(text, 14.0f); }
// A role chip's width: its text at 12 points and 24 of padding.
float measure_role_chip_width(std::string_view text) { return text_width(text, 12.0f) + 24.0f; }

// Finds the width at which the popup's link rows show their names and labels uncut, as far as the
// display allows. The widest link decides, and links that do not touch the subject are ignored
// because the popup does not list them.
float links_popup_width(const CollaborationViewInput& input, AgentId subject, const Graph& draft) {
    float width = kPopupMinWidth;
    for (const Link& l : draft.links) {
        if (l.from != subject && l.to != subject) continue;
        auto name_width = [&](AgentId a) {
            const CollaborationCandidate* c = candidate_of_agent(input, a);
            return c ? measure_role_chip_width(c->name) : 136.0f;
        };
        const float a = name_width(l.from), b = name_width(l.to);
        // Both endpoint tiles are equally wide, so the longer name counts twice: name widths of
        // 100 and 160 ask for 2 * 160 + 94 = 414. A label 200 wide asks for 350, so this link
        // needs 414.
        width = std::max({width, 2 * std::max(a, b) + 94.0f, measure_heading_width(l.label) + 150.0f});
    }
    const float window = ImGui::GetIO().DisplaySize.x;
    // A margin of 40 is kept from the display's width: a display of 500 allows 460. Below 160 the
    // floor of 120 takes over.
    return std::min(width, std::max(window - 40.0f, 120.0f));
}

// The rule's correction-attempt limit: checking sets it to 3, unchecking
// clears it; while set, a field of 1 to 100 and the host's note.
void draw_correction_attempt_limit(ui::Frame& frame, LinkRule& draft) {
    // The checkbox needs a plain bool, while the optional in the draft is the real state. The copy
    // is written back through set_attempt_limit when it is clicked.
    bool limited = draft.max_attempts.has_value();
    if (ImGui::Checkbox("Limit correction attempts", &limited)) set_attempt_limit(draft, limited);
    // Tested after the checkbox, so the number field appears or vanishes in the frame of the
    // click.
    if (!draft.max_attempts) return;
    int value = *draft.max_attempts;
    // The bounds given to DragInt govern dragging, but a number can also be typed into the field.
    // The clamp covers that case, so a typed 500 is stored as 100, and the cast to 16 bits cannot
    // wrap.
    if (ImGui::DragInt("##attempts", &value, 0.25f, 1, 100))
        draft.max_attempts = static_cast<std::uint16_t>(std::clamp(value, 1, 100));
    small_text(frame, kGrey, "The host enforces this limit; the default is three attempts.");
}

// The endpoint tiles of a link row in a card's links popup, with the kind
// glyph (46 x 74) between them.
void draw_link_ends(ui::Frame& frame, ImDrawList& p, ui::Rect row, const CollaborationViewInput& input, const Link& link) {
    const ui::Vec2 glyph_size{46.0f, 74.0f};
    // The ends share what the glyph and two gaps of 6 leave: a row of 400 gives (400 - 46 - 12) /
    // 2 = 171 each. In a very narrow row the minimum of 30 wins and the tiles run past the row.
    const float w = std::max((row.width() - glyph_size.x - 2 * 6.0f) / 2, 30.0f);
    const ui::Rect from{row.left, row.top, row.left + w, row.top + 88};
    const float glyph_top = row.top + (88 - glyph_size.y) / 2;
    const ui::Rect glyph{from.right + 6, glyph_top, from.right + 6 + glyph_size.x, glyph_top + glyph_size.y};
    const ui::Rect to{glyph.right + 6, row.top, glyph.right + 6 + w, row.top + 88};
    // `from` is drawn on the left here whatever the direction seen from the card's agent, so a
    // handoff needs just the right-pointing head and kind 2 does not occur.
    paint_link_kind_glyph(p, glyph, link.kind == LinkKind::Handoff ? 1 : 0, kAccent);
    auto end = [&](ui::Rect r, AgentId agent, std::optional<Specialty> role) {
        // These tiles are painted and not submitted as ImGui items, so hover is tested by hand. It
        // affects their look alone.
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool hovered = mouse.x >= r.left && mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom;
        const std::size_t index = role_index(role);
        paint_role_tile(p, r, role_color(index), false, hovered);
        const float cx = (r.left + r.right) / 2;
        if (role) paint_role_icon(frame, p, {cx - 20, r.top + 5, cx + 20, r.top + 45}, index, ui::Color32::rgb(0xFFFFFF));
        const ui::Rect clip{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
        text_centred(p, cx, r.top + 55, 12.0f, kTileText, agent_display_name(input, agent), clip);
        text_centred(p, cx, r.bottom - 12, 10.0f, role_color(index), specialty_display_name(role), clip);
    };
    end(from, link.from, link.from_role);
    end(to, link.to, link.to_role);
}

// ---- the LINK DETAILS panel

inline constexpr ui::Color32 kDetailsBorder{0, 119, 128, 128};  // premultiplied
inline constexpr float kEndIcon = 48.0f;
inline constexpr ui::Vec2 kEndGlyph{70.0f, 58.0f};

// The panel's two ends of `link`: each a 48 x 48 role icon (the no-role
// mosaic without a role) and a framed block with the agent's name over its
// role's name; the kind glyph between them. Returns the row's height.
float draw_panel_link_ends(ui::Frame& frame, ImDrawList& p, ui::Vec2 at, float width,
                           const CollaborationViewInput& input, const Link& link) {
    const float gap = 6.0f;
    // At a width of 560 each end gets (560 - 70 - 12) / 2 = 239. The minimum of 94 keeps the icon,
    // the gap and 40 for the text block.
    const float end_width = std::max((width - kEndGlyph.x - 2 * gap) / 2, kEndIcon + gap + 40.0f);
    const float height = kEndGlyph.y;
    ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, 13.0f);
    auto end = [&](float left, AgentId agent, std::optional<Specialty> role) {
        const float icon_top = at.y + (height - kEndIcon) / 2;
        paint_role_icon(frame, p, {left, icon_top, left + kEndIcon, icon_top + kEndIcon}, role_index(role),
                        ui::Color32::rgb(0xFFFFFF));
        const ui::Rect block{left + kEndIcon + gap, at.y + 4, left + end_width, at.y + height - 4};
        p.AddRectFilled(im({block.left, block.top}), im({block.right, block.bottom}), col(kCardFill), 6.0f);
        p.AddRect(im({block.left, block.top}), im({block.right, block.bottom}), col(kCardStroke), 6.0f, 0, 1.0f);
        const ImVec4 clip{block.left + 6, block.top, block.right - 6, block.bottom};
        const std::string name = agent_display_name(input, agent);
        p.AddText(bold ? bold : ImGui::GetFont(), 13.0f, ImVec2(block.left + 8, block.top + 6), col(kTileText),
                  name.data(), name.data() + name.size(), 0.0f, &clip);
        const std::string_view role_name = specialty_display_name(role);
        p.AddText(ImGui::GetFont(), 11.0f, ImVec2(block.left + 8, block.top + 28), col(rule_participant_colour(role)),
                  role_name.data(), role_name.data() + role_name.size(), 0.0f, &clip);
    };
    end(at.x, link.from, link.from_role);
    const float glyph_left = at.x + end_width + gap;
    paint_link_kind_glyph(p, {glyph_left, at.y, glyph_left + kEndGlyph.x, at.y + kEndGlyph.y},
                          link.kind == LinkKind::Handoff ? 1 : 0, kAccent);
    end(glyph_left + kEndGlyph.x + gap, link.to, link.to_role);
    // Painting into a draw list does not move the layout cursor, so the caller needs this height
    // to reserve the space.
    return height;
}


std::optional<CollaborationCommand> draw_link_details_panel(ui::Frame& frame, ui::Rect area, CollaborationEditors& editors,
                                                            const CollaborationViewInput& input) {
    // The refresh may drop the details, so the test for them has to follow it and not precede it.
    refresh_link_details(editors, input);
    if (!editors.details) return std::nullopt;
    // A reference into the optional that owns the panel's state. Closing is therefore collected in
    // `close` and carried out at the very end, as the code in between keeps reading `state`.
    LinkDetailsState& state = *editors.details;
    std::optional<CollaborationCommand> command;
    bool close = false;

    ImGui::SetNextWindowPos(ImVec2(area.left, area.top));
    ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(kPanelFill));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(kDetailsBorder));
    ImGui::Begin("##link-details", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // The window took these values over in Begin. Popping them at once keeps the widgets inside
    // from inheriting the panel's border and padding.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    ImDrawList& p = *ImGui::GetWindowDrawList();

    // The separator along the top edge: dragging it resizes the panel.
    {
        const ImVec2 content = ImGui::GetCursorScreenPos();
        // The grip lies on the window's top edge, outside the normal flow, so the cursor is saved
        // before it and put back afterwards. Otherwise the heading would start below the grip.
        ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
        ImGui::InvisibleButton("##link-details-resize", ImVec2(std::max(area.width(), 1.0f), kDetailsResizeGrip));
        const bool dragging = ImGui::IsItemActive();
        if (dragging || ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        // Measured from where the button went down, not from the pointer's
        // place on the frame before the press.
        if (ImGui::IsItemActivated()) editors.details_height_at_press = area.height();
        // Dragging upwards gives a negative y and so a taller panel: 240 at the press and 30 up
        // makes 240 + 30 = 270. A press without movement stores nothing, which keeps the default
        // height in force. The limits are applied when link_details_panel_height reads the value.
        if (dragging && ImGui::GetMouseDragDelta(0, 0.0f).y != 0.0f)
            editors.details_height = editors.details_height_at_press - ImGui::GetMouseDragDelta(0, 0.0f).y;
        p.AddLine(ImVec2(area.left, area.top + 0.5f), ImVec2(area.right, area.top + 0.5f),
                  dragging || ImGui::IsItemHovered() ? col(kAccent) : col(kDetailsBorder), 1.0f);
        ImGui::SetCursorScreenPos(content);
    }

    {
        ImFont* heading = frame.fonts().font(frame.fonts().text_style(ui::TextStyle::Heading));
        if (heading) ImGui::PushFont(heading);
        ImGui::TextColored(colour(kAccent), "LINK DETAILS");
        if (heading) ImGui::PopFont();
    }
    ImGui::SameLine();
    if (ImGui::Button("Close")) close = true;
    // Escape closes it, unless a list or a field of it takes the key first.
    if (escape_pressed() && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        close = true;

    const Link& link = state.draft.link;
    const ImVec2 ends_at = ImGui::GetCursorScreenPos();
    const float ends_width = std::min(ImGui::GetContentRegionAvail().x, 560.0f);
    // The argument is evaluated first, so the ends are painted at ends_at and the Dummy then
    // reserves exactly the height they report.
    ImGui::Dummy(ImVec2(ends_width, draw_panel_link_ends(frame, p, {ends_at.x, ends_at.y}, ends_width, input, link)));
    if (!link.label.empty()) ImGui::TextColored(colour(kTileText), "%s", label_with_author(input, link).c_str());

    // Looked up in the input's graph and not in the draft, so the saved rule stays visible for
    // comparison while it is edited below.
    if (const LinkRule* saved = find_link_rule(input.graph, link)) {
        // A group frame with an inner margin of 6 around the saved rule.
        ImDrawList& w = *ImGui::GetWindowDrawList();
        // The frame's size is known only after the text has been laid out, yet it must lie beneath
        // the text. The text goes to channel 1, the frame later to channel 0, and merging puts
        // channel 0 underneath.
        w.ChannelsSplit(2);
        w.ChannelsSetCurrent(1);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 6));
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x - 6);
        draw_saved_rule_card(frame, *saved);
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        const ImVec2 bottom = ImGui::GetItemRectMax();
        // The frame reaches to the content's edge, or further if a line of the rule is wider than
        // that.
        const float right = std::max(bottom.x, top.x + ImGui::GetContentRegionAvail().x - 6) + 6;
        w.ChannelsSetCurrent(0);
        w.AddRectFilled(top, ImVec2(right, bottom.y + 6), col(kCardFill), 4.0f);
        w.AddRect(top, ImVec2(right, bottom.y + 6), col(kCardStroke), 4.0f, 0, 1.0f);
        w.ChannelsMerge();
        // The group ended inside the frame's margin. Going back to the left edge below the frame
        // and submitting an item of its width makes the layout count the margin too.
        ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y + 6));
        ImGui::Dummy(ImVec2(right - top.x, 0.0f));
    } else {
        ImGui::TextDisabled("Default automatic rule \u00b7 %s", format_rule_trigger_label(state.draft).c_str());
    }
    small_text(frame, kGrey, "Typed rules automatically route future task outcomes. Existing completed work is not "
                             "replayed.");
    // Worked out once per frame and used both for the warning and for disabling the controls. The
    // draft itself stays on display, so its text can still be read after access is lost.
    const bool editable = link_details_editable(state, input);
    if (!editable)
        ImGui::TextColored(colour(kWarning), "Workspace changed or editing access was lost. Close and reopen this "
                                             "link; your draft is still visible below.");
    if (ImGui::CollapsingHeader("Edit rule")) {
        ImGui::BeginDisabled(!editable);
        ImGui::TextUnformatted("Trigger");
        const std::string current(rule_trigger_label(state.draft.trigger));
        if (ImGui::BeginCombo("##rule-trigger", current.c_str())) {
            for (RuleTrigger t : kTriggerChoices) {
                // The labels arrive as string views; ImGui reads up to a zero, hence the copy.
                const std::string label(rule_trigger_label(t));
                if (ImGui::Selectable(label.c_str(), t == state.draft.trigger)) choose_rule_trigger(state.draft, t);
            }
            ImGui::EndCombo();
        }
        std::string text = state.draft.text;
        // The field edits a copy of the draft's text in place. Spare capacity lets ordinary typing
        // fit without a resize, and the buffer size passed to ImGui is the capacity plus the
        // closing zero.
        text.reserve(text.size() + 256);
        ImGui::InputTextMultiline("##rule-text", text.data(), text.capacity() + 1, ImVec2(-1.0f, 72.0f),
                                  ImGuiInputTextFlags_CallbackResize,
                                  [](ImGuiInputTextCallbackData* data) {
                                      if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                                          auto* s = static_cast<std::string*>(data->UserData);
                                          // ImGui asks for this when the text changes length. The
                                          // string may move its storage on growing, so the new
                                          // address must be handed back before the callback
                                          // returns, or ImGui would go on writing to the old one.
                                          s->resize(static_cast<std::size_t>(data->BufTextLen));
                                          data->Buf = s->data();
                                      }
                                      return 0;
                                  },
                                  &text);
        if (text.empty() && !ImGui::IsItemActive())
            ImGui::GetWindowDrawList()->AddText(
                ImVec2(ImGui::GetItemRectMin().x + 4, ImGui::GetItemRectMin().y + 3), col(kGrey),
                "Describe when to use this link and what information to pass\u2026");
        // Cut to the limit before the comparison below, so typing past the limit, which leaves the
        // same text after the cut, does not count as an edit.
        keep_first_characters(text, kRuleTextChars);
        // An edit resets the rule to a draft, so it must be reported only when the wording really
        // differs and not on each frame the field is shown.
        if (text != state.draft.text) edit_rule_text(state.draft, text);
        small_text(frame, kGrey, "Editing the wording returns it to a draft. Select a trigger explicitly to confirm "
                                 "its intended meaning.");
        if (ImGui::CollapsingHeader("Advanced limits")) draw_correction_attempt_limit(frame, state.draft);
        spaced_separator(6.0f);
        strong_text(frame, kTileText, "Interpretation");
        ImGui::TextWrapped("%s", std::string(rule_interpretation_text(state.draft.trigger)).c_str());
        // Read after the combo and the text field, so the warning and the button's caption match a
        // change made in this frame.
        const bool custom = state.draft.trigger == RuleTrigger::Custom;
        if (custom)
            ImGui::TextColored(colour(kWarning), "Draft only: free text is not interpreted as executable conditions.");
        else
            ImGui::TextUnformatted(
                "Requires a matching task outcome; ordinary messages and finished turns are not handoffs.");
        if (ImGui::Button(custom ? "Save draft" : "Save automatic rule")) {
            // A rule that builds becomes the returned command and closes the panel. A failure
            // leaves the panel and the draft as they are and shows the reason beneath the form.
            if (auto built = build_rule_save_command(input, state)) {
                command = std::move(*built);
                close = true;
            } else {
                state.message = built.error();
            }
        }
        ImGui::EndDisabled();
    }
    if (!state.message.empty()) ImGui::TextColored(colour(kWarning), "%s", state.message.c_str());
    ImGui::End();
    // Must follow the last use of `state` and `link`, since closing may remove the object both
    // refer to.
    store_or_forget_link_details_state(editors, close);
    return command;
}

// ---- the route banner and the destination window

constexpr std::string_view kRouteBannerHint = "Choose an agent on the canvas \u00b7 hover to preview";

void draw_route_banner(ui::Frame& frame, ui::Rect row, CollaborationEditors& editors) {
    if (!editors.builder) return;
    ImDrawList& p = *ImGui::GetWindowDrawList();
    // Uses the same layout function that draw_collaboration_editors calls to size the banner
    // window, so a wrapped row fits the window made for it.
    const RouteBannerLayout l = route_banner_layout(row, editors.builder->source_role.has_value());
    if (l.icon)
        paint_role_icon(frame, p, *l.icon, role_index(editors.builder->source_role), ui::Color32::rgb(0xFFFFFF));
    text_at(p, {l.hint.left, l.hint.top}, 13.0f, kAccent, kRouteBannerHint);
    ImGui::SetCursorScreenPos(ImVec2(l.cancel.left, l.cancel.top));
    // Ending the route comes last, because the lines above still read the builder.
    if (ImGui::Button("Cancel link")) editors.builder.reset();
}

// Draws the destination window when a target is set and then advances the picker's state once. The
// choice is an optional inside an optional: an empty outer value means no tile was clicked in this
// frame, while an empty inner value means "Any role" was clicked.
std::optional<CollaborationCommand> draw_route_destination_picker(ui::Frame& frame, CollaborationEditors& editors,
                                                                  const CollaborationViewInput& input) {
    // The window of the target picked in an earlier frame; its choices apply in this frame's step.
    std::optional<std::optional<Specialty>> chosen;
    bool cancel = false, another = false;
    // A route begun in another workspace has a different key and shows no window here.
    if (editors.builder && editors.builder->target && editors.builder->snapshot.key == input.key) {
        const RouteBuilderState& b = *editors.builder;
        const CollaborationCandidate* target = candidate_of_agent(input, *b.target);
        // Size and place are set just when the window appears, so that the user can move it
        // afterwards. A height of 0 lets ImGui fit it to the content.
        ImGui::SetNextWindowSize(ImVec2(380, 0), ImGuiCond_Appearing);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (target && ImGui::Begin("Choose destination role###route-builder-destination", nullptr,
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
            strong_text(frame, kTileText, target->name);
            ImGui::TextColored(colour(kGrey), "%s", target->room_name.c_str());
            small_text(frame, kGrey, "Click a role to connect");
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const std::size_t tiles = tile_roles(input.graph, *b.target).size();
            const float width = ImGui::GetContentRegionAvail().x;
            // The grid's height is worked out beforehand, because the buttons below are placed by
            // it and not by the tiles' own positions.
            const ui::Rect grid{at.x, at.y, at.x + width, at.y + grid_height(width, tiles)};
            std::optional<Specialty> selected = b.target_role;
            if (draw_role_tile_grid(frame, "destination-tiles", grid_tiles(grid, tiles), selected, input.graph,
                                    *b.target, true))
                chosen = selected;
            ImGui::SetCursorScreenPos(ImVec2(grid.left, grid.bottom + 8));
            if (!b.message.empty()) ImGui::TextColored(colour(kWarning), "%s", b.message.c_str());
            if (ImGui::Button("Choose another agent")) another = true;
            ImGui::SameLine();
            if (ImGui::Button("Cancel")) cancel = true;
            ImGui::End();
        } else if (target) {
            // ImGui wants an End for each Begin, also when Begin returns false. Without a target
            // the condition above stops before Begin, so no End may follow in that case.
            ImGui::End();
        }
    }
    // Called on each pass, with or without the window, so that a pick made on the canvas is taken
    // up as well.
    return step_route_destination_picker(editors, input, chosen, cancel, another).command;
}

// ---- the WORKFLOW LINKS popup of a card

// The route form under "Add route" or "Edit route": the source role, the
// direction, the route name and "Choose target on canvas", which starts the builder.
void draw_route_form(ui::Frame& frame, ImDrawList& p, const WorkflowPopupLayout& l, CollaborationEditors& editors,
                     const CollaborationViewInput& input, const AgentCardCollaborationState& card) {
    // The subject must be set; draw_agent_card_collaboration checks it before the popup is drawn.
    // The index operator creates an empty form the first time an agent's popup opens.
    const AgentId subject = *input.subject;
    RouteForm& form = editors.forms[subject];
    text_at(p, {l.add_heading.left, l.add_heading.top + 20}, 12.0f, kGrey, "From this role");

    ImGui::BeginDisabled(!input.can_edit);
    // The tiles follow the card's draft, so a specialty that was toggled a moment ago can be seen
    // here before it is saved.
    draw_role_tile_grid(frame, "source-role", l.role_tiles, form.source_role, card.draft, subject, input.can_edit);
    static constexpr const char* kDirections[] = {"Collaborate", "Hand off", "Receive"};
    for (int d = 0; d < 3; ++d) {
        // The index d serves as button id, as RouteDirection, as glyph kind and as caption index,
        // so these four orders have to agree.
        const ui::Rect t = l.directions[d];
        ImGui::PushID(d);
        if (area_button("##direction", t)) form.direction = static_cast<RouteDirection>(d);
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        paint_role_tile(p, t, kAccent, form.direction == static_cast<RouteDirection>(d), hovered);
        paint_link_kind_glyph(p, {t.left + 6, t.top + 8, t.right - 6, t.top + 42}, d, kAccent);
        text_centred(p, (t.left + t.right) / 2, t.bottom - 14, 12.0f, kTileText, kDirections[d], t);
    }
    place(l.label_field);
    limit_route_label(form.label);
    ui::draw_text_field("##route-label", form.label, "Route name, e.g. Plan review", l.label_field.width());
    // The route is opened from the input's graph, not from the card's draft. Until both are equal
    // and nothing is pending, the button stays disabled; otherwise the route would start from a
    // graph without the card's latest change.
    const bool in_sync = !card.pending && card.draft == input.graph;
    place(l.choose_button);
    ImGui::BeginDisabled(!in_sync);
    if (ImGui::Button("Choose target on canvas", ImVec2(l.choose_button.width(), kChooseButtonHeight))) {
        open_route_draft(editors, form, input);
        // The popup closes so that the canvas is free for picking the target.
        editors.links_open[subject] = false;
    }
    ImGui::EndDisabled();
    ImGui::EndDisabled();
}

void draw_workflow_links_section(ui::Frame& frame, ui::Rect button, CollaborationEditors& editors, const CollaborationViewInput& input,
                               AgentCardCollaborationState& card) {
    const AgentId subject = *input.subject;
    RouteForm& form = editors.forms[subject];
    // Holds positions in draft.links and not copies. A link's position in this list selects its
    // rectangle, while the stored value serves as its ImGui id.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < card.draft.links.size(); ++i)
        if (card.draft.links[i].from == subject || card.draft.links[i].to == subject) rows.push_back(i);
    const auto roles = tile_roles(card.draft, subject);
    const float width = links_popup_width(input, subject, card.draft);
    ImVec2 display = ImGui::GetIO().DisplaySize;
    // A positive limit from the caller shortens the usable height; 0 means the whole display
    // counts.
    if (input.popup_bottom > 0.0f) display.y = std::min(display.y, input.popup_bottom);
    const WorkflowPopupLayout l =
        workflow_popup_layout(button, width, rows.size(), roles.size(), {display.x, display.y});

    ImGui::SetNextWindowPos(ImVec2(l.window.left, l.window.top));
    ImGui::SetNextWindowSize(ImVec2(l.window.width(), l.window.height()));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(kCardFill));
    ImGui::Begin("##workflow-links", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImDrawList& p = *ImGui::GetWindowDrawList();
    text_at(p, {l.heading.left, l.heading.top}, 18.0f, kAccent, "WORKFLOW LINKS");
    text_at(p, {l.heading.left, l.heading.top + 24}, 12.0f, kGrey, "Choose a specialty. Build its route on the canvas.");

    std::optional<Link> removed;
    // The child window is opened only when there are rows, and EndChild further down hangs on the
    // same test, so both must change together.
    if (!rows.empty()) {
        place(l.links_area);
        ImGui::BeginChild("##workflow-rows", ImVec2(l.links_area.width(), std::max(l.links_area.height(), 1.0f)), false,
                          ImGuiWindowFlags_NoBackground);
    }
    // Rows are laid out unscrolled; the child's cursor carries its scroll.
    const ImVec2 rows_origin = ImGui::GetCursorScreenPos();
    // Inside the child this is the child's own draw list, which is clipped to the scroll area.
    // Painting rows through the popup's list would let them spill over the heading and the form.
    ImDrawList& rp = *ImGui::GetWindowDrawList();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Link link = card.draft.links[rows[r]];
        // The cursor's origin moves up as the child scrolls, so the difference to the planned top
        // is the scroll offset: scrolled by 50, dy is -50 and each row is painted 50 higher.
        const float dy = rows_origin.y - l.links_area.top;
        const ui::Rect row{l.link_rows[r].left, l.link_rows[r].top + dy, l.link_rows[r].right, l.link_rows[r].bottom + dy};
        ImDrawList& p = rp;
        ImGui::PushID(static_cast<int>(rows[r]));
        p.AddRectFilled(im({row.left, row.top}), im({row.right, row.bottom}), col(kPanelFill));
        p.AddRect(im({row.left, row.top}), im({row.right, row.bottom}), col(kCardStroke));
        std::string heading = label_with_author(input, link);
        if (heading.empty()) heading = link.kind == LinkKind::Collaborate ? "Collaboration" : "Handoff";
        text_at(p, {row.left + 8, row.top + 10}, 14.0f, kTileText, heading);
        // The three buttons end 8 inside the row, however wide their labels.
        const ImGuiStyle& style = ImGui::GetStyle();
        // Two gaps between three buttons, plus each label with its padding on both sides. It is
        // measured with the current font and style, so the row of buttons stays right-aligned when
        // these change.
        float buttons = 2 * style.ItemSpacing.x;
        for (const char* b : {"Rules", "Edit", "Remove"}) buttons += ImGui::CalcTextSize(b).x + 2 * style.FramePadding.x;
        ImGui::SetCursorScreenPos(ImVec2(row.right - 8 - buttons, row.top + 6));
        ImGui::BeginDisabled(!input.can_edit);
        if (ImGui::SmallButton("Rules")) request_link_details(editors, input.key, link);
        ImGui::SameLine();
        if (ImGui::SmallButton("Edit")) form = edit_form_for(link, subject);
        ImGui::SameLine();
        // Remembered and carried out after the loop: removing a link now would shift the positions
        // in `rows` that the remaining passes rely on.
        if (ImGui::SmallButton("Remove")) removed = link;
        ImGui::EndDisabled();
        draw_link_ends(frame, p, {row.left + 8, row.top + 32, row.right - 8, row.top + 120}, input, link);
        if (!link_endpoints_hold_specialties(card.draft, link))
            text_at(p, {row.left + 8, row.top + 124}, 12.0f, kWarning, "Paused \u00b7 an endpoint role is no longer assigned");
        ImGui::PopID();
    }
    if (!rows.empty()) {
        ImGui::SetCursorScreenPos(rows_origin);
        // The rows are painted at fixed places, so this one item tells the child how tall its
        // content is and thereby how far it can scroll. Each row takes its height plus 6, and the
        // last gap is taken off again.
        ImGui::Dummy(ImVec2(l.links_area.width(), static_cast<float>(rows.size()) * (kLinkRowHeight + 6) - 6));
        ImGui::EndChild();
    }
    // Changes the card's draft, not the stored graph; the change leaves the card through
    // card_command later in the same call chain.
    if (removed) remove_draft_link(card.draft, *removed, form);

    p.AddLine(im({l.add_heading.left, l.add_heading.top - 6}), im({l.add_heading.right, l.add_heading.top - 6}),
              col(kCardStroke));
    text_at(p, {l.add_heading.left, l.add_heading.top}, 14.0f, kTileText, form.edited_link ? "Edit route" : "Add route");
    draw_route_form(frame, p, l, editors, input, card);
    ImGui::SetCursorScreenPos(ImVec2(l.footer.left, l.footer.top));
    // The wrap position is counted from the window's left edge, hence the subtraction from a
    // screen coordinate.
    ImGui::PushTextWrapPos(l.footer.right - l.window.left);
    ImGui::TextColored(colour(kGrey), "Preview the chain in Team / Preview flow. Handoffs keep the normal review and "
                                      "manager permissions.");
    ImGui::PopTextWrapPos();
    // A popup: Escape or a click anywhere but on it or its button closes it.
    const bool over_popup = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                   ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The button toggles when the mouse is released. If the press on it closed the popup here, the
    // release would open it again, so the button's rectangle is left out.
    const bool over_button = mouse.x >= button.left && mouse.x < button.right && mouse.y >= button.top &&
                             mouse.y < button.bottom;
    if (ImGui::IsKeyPressed(ui::key::ESCAPE, false) || (ImGui::IsMouseClicked(0) && !over_popup && !over_button))
        editors.links_open[subject] = false;
    ImGui::End();
}

// ---- a desk card with its collaboration section

std::optional<CollaborationCommand> draw_desk_card(ui::Frame& frame, ui::Rect r, CollaborationEditors& editors,
                                                   const CollaborationViewInput& board_input,
                                                   const CollaborationCandidate& row, double now, bool may_command) {
    // The board's input has no subject, so each card works on a copy that names its own agent.
    CollaborationViewInput input = board_input;
    input.subject = row.agent;
    ImDrawList& p = *ImGui::GetWindowDrawList();
    const DeskCardLayout l = desk_card_layout(r);
    const bool picking = editors.builder.has_value();
    // The agent a route starts from cannot be its target, so its card keeps the plain outline
    // while the others are marked as choices.
    const bool is_source = picking && editors.builder->snapshot.subject == row.agent;
    ImGui::PushID(campus_row_key_text(row.row_id).c_str());
    // The card's upper part stands for the desk: while a route is built a click picks it.
    const bool body_clicked = area_button("##desk", {r.left, r.top, r.right, l.toggles.front().top - 4});
    const bool body_hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (body_clicked && picking) hand_agent_to_route_picker(editors, row.row_id);
    const ui::Color32 stroke = picking && !is_source && body_hovered ? kAccent
                               : picking && !is_source               ? ui::Color32::rgb(0x00777F)
                                                                      : kCardStroke;
    p.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(kCardFill), 11.0f);
    p.AddRect(im({r.left, r.top}), im({r.right, r.bottom}), col(stroke), 11.0f, 0, picking && !is_source ? 2.0f : 1.0f);
    text_at(p, {l.name.left, l.name.top}, 16.0f, kTileText, shorten_with_ellipsis(row.name, 40));
    // Once the card has a state of its own, the line of roles follows its draft, so a toggled role
    // is named before it has been saved. Before that the stored graph is used.
    auto card = editors.cards.find(row.agent);
    const std::string roles = agent_specialties(card != editors.cards.end() ? card->second.draft : input.graph, row.agent);
    const std::string detail = row.room_name + " \u00b7 " + (roles.empty() ? std::string("No specialties assigned") : roles);
    text_at(p, {l.detail.left, l.detail.top}, 12.0f, kGrey, detail);
    // Spans the same width that desk_card_layout worked with, so the row layout computed again
    // inside yields the same icon size and toggles.
    const ui::Rect section{l.toggles.front().left, l.toggles.front().top, r.right - kDeskCardPadding,
                           l.toggles.front().bottom};
    return draw_agent_card_collaboration(frame, section, editors, input, now, may_command);
}

// The links among the cards: arcs above them with the kind glyph at the top.
void draw_board_links(const CampusCollaborationOverlay& overlay, const std::map<CampusRowKey, ui::Rect>& cards,
                      CollaborationEditors& editors, const std::string& key,
                      const CollaborationViewInput& input) {
    ImDrawList& p = *ImGui::GetWindowDrawList();
    const std::optional<Link> selected = selected_link_details_link(editors, key);
    // Counts the links already drawn between two cards. The key holds both rows in sorted order,
    // so A to B and B to A share one count; the first link gets 0, the second 1, and each step
    // moves the arc 14 sideways and lifts it 16 more so that they do not cover each other.
    std::map<std::pair<CampusRowKey, CampusRowKey>, int> parallel;
    for (std::size_t i = 0; i < overlay.links.size(); ++i) {
        const OverlayLink& ol = overlay.links[i];
        auto a = cards.find(ol.from_row), b = cards.find(ol.to_row);
        // An end without a card in this view has no place to attach to, so the link is skipped.
        if (a == cards.end() || b == cards.end()) continue;
        const auto pair_key = std::minmax(ol.from_row, ol.to_row);
        const int nth = parallel[{pair_key.first, pair_key.second}]++;
        const ImVec2 from{(a->second.left + a->second.right) / 2 + nth * 14.0f, a->second.top};
        const ImVec2 to{(b->second.left + b->second.right) / 2 + nth * 14.0f, b->second.top};
        const float lift = 36.0f + nth * 16.0f;
        // A quadratic curve rises halfway to its control point, so the lift is doubled. With both
        // cards at y 300 and a lift of 36 the control point lies at 228 and the top of the arc at
        // (300 + 456 + 300) / 4 = 264, which is 36 above the cards.
        const ImVec2 control{(from.x + to.x) / 2, std::min(from.y, to.y) - lift * 2};
        const bool is_selected = selected && *selected == ol.link;
        // Being paused outranks being selected in the colour; a selected paused link still shows
        // by its thicker line.
        const ui::Color32 colour = !ol.active ? kPausedLink : is_selected ? kWarning : kAccent;
        p.AddBezierQuadratic(from, control, to, col(colour), is_selected ? 3.0f : 2.0f);
        // The curve's point halfway along, where the glyph, the click area and the caption are
        // centred.
        const ImVec2 apex{(from.x + 2 * control.x + to.x) / 4, (from.y + 2 * control.y + to.y) / 4};
        const ui::Rect glyph{apex.x - 30, apex.y - 12, apex.x + 30, apex.y + 12};
        p.AddRectFilled(im({glyph.left, glyph.top}), im({glyph.right, glyph.bottom}), col(kPanelFill), 6.0f);
        int kind = 0;
        // The arrow follows the picture and not the data: it points right when the receiving card
        // lies to the right or straight below, and left otherwise.
        if (ol.link.kind == LinkKind::Handoff) kind = from.x <= to.x ? 1 : 2;
        paint_link_kind_glyph(p, glyph, kind, colour);
        ImGui::PushID(static_cast<int>(i));
        if (area_button("##link", glyph)) request_link_details(editors, key, ol.link);
        if (ImGui::IsItemHovered()) {
            std::string tip = format_collaboration_link_summary(ol.link);
            if (auto author = label_author_of(input.authors, ol.link))
                tip += " (label by " + agent_display_name(input, *author) + ")";
            // rule_labels is keyed by the link's position in overlay.links, so i must stay the
            // index of the unfiltered list.
            if (auto rule = overlay.rule_labels.find(i); rule != overlay.rule_labels.end()) tip += "\n" + rule->second;
            if (!ol.active) tip += "\nPaused \u00b7 an endpoint role is no longer assigned";
            ImGui::SetTooltip("%s", tip.c_str());
        }
        ImGui::PopID();
        const std::string caption = label_with_author(input, ol.link);
        // The huge rectangle switches clipping off in practice, so a caption may be wider than its
        // glyph.
        if (!caption.empty()) text_centred(p, apex.x, glyph.top - 9, 11.0f, kGrey, caption, {-1e6f, -1e6f, 1e6f, 1e6f});
    }
}

}  // namespace

// ---- layouts

ui::Color32 rule_participant_colour(std::optional<Specialty> role) {
    // No role gives grey here, unlike role_color, whose last entry is the accent colour.
    return role ? role_color(role_index(role)) : kGrey;
}

// Lays items from left to right and starts a new line where the next would cross `right`. The left
// and right edges are settled at once, the vertical places when the line is complete and its
// tallest item known. From 0 to 100 with a gap of 8, widths 40, 50 and 30 put the first two on one
// line, ending at 98, and the third on the next.
std::vector<ui::Rect> lay_out_wrapping_row(ui::Vec2 origin, float right, const std::vector<ui::Vec2>& sizes,
                                           ui::Vec2 gap) {
    std::vector<ui::Rect> out(sizes.size());
    float top = origin.y;
    std::size_t first = 0;  // the first item of the current line
    float x = origin.x;
    float height = 0.0f;
    auto close_line = [&](std::size_t end) {
        for (std::size_t k = first; k < end; ++k) {
            // Centres each item on its line: beside an icon 28 high, text of 13 starts 7.5 below
            // the line's top.
            const float y = top + (height - sizes[k].y) * 0.5f;
            out[k] = {out[k].left, y, out[k].right, y + sizes[k].y};
        }
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The first item of a line is never moved on, so one wider than the whole row gets a line
        // to itself instead of leaving an empty one behind.
        if (i > first && x + sizes[i].x > right) {
            close_line(i);
            top += height + gap.y;
            first = i;
            x = origin.x;
            height = 0.0f;
        }
        out[i] = {x, top, x + sizes[i].x, top + sizes[i].y};
        height = std::max(height, sizes[i].y);
        x += sizes[i].x + gap.x;
    }
    // The last line has no successor to close it. With no items this does nothing and the result
    // is empty.
    close_line(sizes.size());
    return out;
}

RouteBannerLayout route_banner_layout(ui::Rect row, bool has_source_role) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 label = ImGui::CalcTextSize("Cancel link");
    std::vector<ui::Vec2> sizes;
    if (has_source_role) sizes.push_back({28.0f, 28.0f});
    sizes.push_back({text_width(kRouteBannerHint, 13.0f), 13.0f});
    sizes.push_back({label.x + 2 * style.FramePadding.x, label.y + 2 * style.FramePadding.y});
    // The results come back in the order of `sizes`: the icon if there is one, then the hint, then
    // the button. They are read back in that order below, so an item added above needs its
    // counterpart there.
    const std::vector<ui::Rect> at = lay_out_wrapping_row({row.left, row.top + 3.0f}, row.right, sizes, {8.0f, 6.0f});
    RouteBannerLayout l;
    std::size_t i = 0;
    if (has_source_role) l.icon = at[i++];
    l.hint = at[i++];
    l.cancel = at[i];
    for (const ui::Rect& r : at) l.bottom = std::max(l.bottom, r.bottom);
    return l;
}

float link_details_panel_height(float available, std::optional<float> dragged) {
    // The upper limit is six tenths of the available height, but at least 120, so the lower limit
    // always comes out as 100. With 500 available a dragged height of 900 becomes 300 and one of
    // 20 becomes 100. With 100 available the limit is still 120, more than the space itself.
    const float x = std::max(0.6f * available, 120.0f);
    return std::clamp(dragged.value_or(std::min(x, kDetailsDefaultHeight)), std::min(x, 100.0f), x);
}

BoardLayout collaboration_board_layout(ui::Rect central, std::size_t cards, bool details_open,
                                       std::optional<float> details_height) {
    BoardLayout l;
    l.board = {central.left, central.top + kBoardTopOffset, central.right, central.bottom};
    l.heading = {l.board.left + kBoardPadding, l.board.top, l.board.right - kBoardPadding,
                 l.board.top + kBoardHeadingHeight};
    const float inner = l.board.width() - 2 * kBoardPadding;
    // One gap is added to the inner width because n cards need only n - 1 gaps. At least one card
    // goes in a row, even when the board is narrower than a card.
    const std::size_t per_row = std::max<std::size_t>(
        1, static_cast<std::size_t>((inner + kDeskCardGap) / (kDeskCardWidth + kDeskCardGap)));
    for (std::size_t i = 0; i < cards; ++i) {
        // With 3 cards to a row, card 4 stands in column 1 of row 1. Above each row kArcSpace is
        // left free, which is where draw_board_links draws its arcs.
        const float x = l.board.left + kBoardPadding + static_cast<float>(i % per_row) * (kDeskCardWidth + kDeskCardGap);
        const float y = l.heading.bottom + kArcSpace +
                        static_cast<float>(i / per_row) * (kDeskCardHeight + kArcSpace);
        l.cards.push_back({x, y, x + kDeskCardWidth, y + kDeskCardHeight});
    }
    if (details_open) {
        // The panel takes the lower end of the board and covers what lies there. While it is
        // closed the rectangle keeps its default, and the board tells the two cases apart by the
        // height.
        const float height = link_details_panel_height(l.board.height(), details_height);
        l.details = {l.board.left, l.board.bottom - height, l.board.right, l.board.bottom};
    }
    return l;
}

DeskCardLayout desk_card_layout(ui::Rect card) {
    DeskCardLayout l;
    const float left = card.left + kDeskCardPadding;
    l.name = {left, card.top + kDeskCardPadding, card.right - kDeskCardPadding, card.top + kDeskCardPadding + 20};
    l.detail = {left, l.name.bottom + 4, l.name.right, l.name.bottom + 20};
    const float available = card.width() - 2 * kDeskCardPadding;
    // The same formula as in collaboration_row_layout. It is needed beforehand, because the row's
    // top is found by going up one icon height from the card's lower padding. An inner width of
    // 400 gives (400 - 112) / 8 = 36.
    const float icon = std::clamp((available - 112.0f) / 8.0f, 28.0f, 42.0f);
    const CollaborationRowLayout row =
        collaboration_row_layout({left, card.bottom - kDeskCardPadding - icon, card.right - kDeskCardPadding,
                                  card.bottom - kDeskCardPadding});
    l.icon = row.icon;
    l.toggles = row.toggles;
    l.links_button = row.links_button;
    return l;
}

// Lays the popup out below its button first, then moves the finished rectangles together if that
// place does not fit the display. Working in two steps keeps the positions within the popup
// independent of where it ends up.
WorkflowPopupLayout workflow_popup_layout(ui::Rect button, float width, std::size_t links, std::size_t source_tiles,
                                          ui::Vec2 display) {
    WorkflowPopupLayout l;
    const ui::Vec2 anchor{button.left, button.bottom + 4};
    const float left = anchor.x + kPopupPadding, right = anchor.x + width - kPopupPadding;
    float y = anchor.y + kPopupPadding + 6.0f;
    l.heading = {left, y, right, y + 42};
    y = l.heading.bottom + 8;
    // The rows scroll in their own area when the popup would not fit the display.
    const float rows_height = static_cast<float>(links) * (kLinkRowHeight + 6);
    // The height of everything except the link rows, with the gaps in the order used below: 6 + 50
    // is the space before the heading, its 42 and the 8 after it. A part whose height changes
    // below must change here too, or the scroll area is sized wrongly.
    const float fixed = 2 * kPopupPadding + 6 + 50 + 12 + 40 + grid_height(right - left, source_tiles) + 8 +
                        kDirectionTileHeight + 8 + 24 + 8 + kChooseButtonHeight + 8 + 36;
    // The rows get the height they ask for, or what the display leaves after the fixed parts and
    // margins of 8 at top and bottom. When even that is too little, one row remains visible, and
    // the popup may then be taller than the display.
    const float area_height =
        std::min(rows_height, std::max(display.y - 16 - fixed, std::min(rows_height, kLinkRowHeight + 6)));
    l.links_area = {left, y, right, y + area_height};
    // Rows are placed at full length, also past the end of links_area; the child window clips and
    // scrolls them. That is why y starts again from links_area below.
    for (std::size_t i = 0; i < links; ++i) {
        l.link_rows.push_back({left, y, right, y + kLinkRowHeight});
        y += kLinkRowHeight + 6;
    }
    y = l.links_area.bottom + 12;
    l.add_heading = {left, y, right, y + 40};
    y = l.add_heading.bottom;
    const ui::Rect grid{left, y, right, y + grid_height(right - left, source_tiles)};
    l.role_tiles = grid_tiles(grid, source_tiles);
    y = grid.bottom + 8;
    // With 300 between the paddings each tile is (300 - 12) / 3 = 96 wide.
    const float w = std::max((right - left - 2 * 6.0f) / 3, 30.0f);
    for (int d = 0; d < 3; ++d) {
        const float x = left + static_cast<float>(d) * (w + 6.0f);
        l.directions[d] = {x, y, x + w, y + kDirectionTileHeight};
    }
    y += kDirectionTileHeight + 8;
    l.label_field = {left, y, right, y + 24};
    y = l.label_field.bottom + 8;
    l.choose_button = {left, y, right, y + kChooseButtonHeight};
    y = l.choose_button.bottom + 8;
    l.footer = {left, y, right, y + 36};
    l.window = {anchor.x, anchor.y, anchor.x + width, l.footer.bottom + kPopupPadding};
    float dx = 0.0f, dy = 0.0f;
    // Below the button is the preferred place and is kept whenever the height allows.
    if (l.window.bottom <= display.y - 8) {
        // Under the button; a button near the display's right edge (an inspector's) moves it left.
        if (l.window.right <= display.x - 8) return l;
        // On a display 1000 wide, a popup of 400 starting at 700 would end at 1100. Its left edge
        // moves to 1000 - 8 - 400 = 592, so dx is -108. The left edge does not go below 8.
        dx = std::max(8.0f, display.x - 8 - width) - l.window.left;
    } else {
        // Beside the button, on the display.
        dx = button.right + 8 - l.window.left;
        // The right side of the button is tried first; if the popup would come closer than 8 to
        // the display's edge, it goes to the left side.
        if (button.right + 8 + width > display.x - 8) dx = button.left - 8 - width - l.window.left;
        // Starts level with the button, moves up as far as the lower edge requires, but not above
        // 8.
        const float top = std::max(8.0f, std::min(button.top, display.y - 8 - l.window.height()));
        dy = top - l.window.top;
    }
    // Each rectangle of the layout has to pass through this, the window included; one left out
    // would be drawn and clicked at its old place.
    auto shift = [&](ui::Rect& r) { r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    shift(l.window);
    shift(l.heading);
    shift(l.links_area);
    for (ui::Rect& r : l.link_rows) shift(r);
    shift(l.add_heading);
    for (ui::Rect& r : l.role_tiles) shift(r);
    for (ui::Rect& r : l.directions) shift(r);
    shift(l.label_field);
    shift(l.choose_button);
    shift(l.footer);
    return l;
}

// ---- the board

std::optional<CollaborationCommand> draw_collaboration_board(ui::Frame& frame, ui::Rect central, CollaborationEditors& editors,
                                                             const BoardInput& board) {
    const CollaborationViewInput& input = *board.input;
    CampusCollaborationOverlay overlay;
    // Filled before the refresh further down, which takes the overlay by reference, and before the
    // links are drawn from it.
    build_campus_collaboration_overlay(overlay, input.graph, input.candidates);
    const bool escape = escape_pressed();

    BoardLayout layout = collaboration_board_layout(central, input.candidates.size(),
                                                    link_details_is_open_for(editors, input.key), editors.details_height);
    // More desks than fit: the wheel over the board scrolls them.
    const float visible_bottom = layout.details.height() > 0 ? layout.details.top : layout.board.bottom;
    if (board.scroll) {
        // Measured on the unscrolled cards, which is why it stands before the shift. An empty
        // board has no content to scroll.
        const float content_bottom = layout.cards.empty() ? 0.0f : layout.cards.back().bottom + kDeskCardPadding;
        // It is 0 when everything fits, so the offset returns to 0 after cards disappear or the
        // visible area grows.
        const float most = std::max(0.0f, content_bottom - visible_bottom);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool over = mouse.x >= layout.board.left && mouse.x < layout.board.right &&
                          mouse.y >= layout.heading.bottom && mouse.y < visible_bottom;
        // While a widget is held, such as the panel's grip, the wheel is ignored. Turning it up
        // gives a positive value and lowers the offset, 40 for each step.
        if (over && !ImGui::IsAnyItemActive()) *board.scroll -= ImGui::GetIO().MouseWheel * 40.0f;
        *board.scroll = std::clamp(*board.scroll, 0.0f, most);
        for (ui::Rect& r : layout.cards) r = {r.left, r.top - *board.scroll, r.right, r.bottom - *board.scroll};
    }
    ImGui::SetNextWindowPos(ImVec2(layout.board.left, layout.board.top));
    ImGui::SetNextWindowSize(ImVec2(layout.board.width(), layout.board.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // Focusing the board does not bring it to the front, so a click on a link leaves the card
    // windows above it.
    ImGui::Begin("##collaboration-board", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    ImDrawList& p = *ImGui::GetWindowDrawList();
    text_at(p, {layout.heading.left, layout.heading.top + 8}, 15.0f, kAccent, "COLLABORATION");
    // The banner is drawn through this callback from within the refresh, so it appears inside the
    // board's window, which must be open at this point.
    refresh_collaboration_editor_state(editors, input, overlay, escape,
                                       [&](CollaborationEditors& e) {
                                           draw_route_banner(frame, {layout.heading.left + 170.0f, layout.heading.top, layout.heading.right, layout.heading.bottom}, e);
                                       });
    if (input.candidates.empty())
        text_at(p, {layout.heading.left, layout.heading.bottom + 8}, 13.0f, kGrey,
                "Agents of this workspace appear here once the manager knows them.");

    // Includes cards scrolled out of view, so that a link with one visible end is still drawn
    // towards the other.
    std::map<CampusRowKey, ui::Rect> card_rects;
    for (std::size_t i = 0; i < input.candidates.size(); ++i) card_rects[input.candidates[i].row_id] = layout.cards[i];
    draw_board_links(overlay, card_rects, editors, input.key, input);
    ImGui::End();

    std::optional<CollaborationCommand> command;
    // Asked again and not remembered from the layout, since the refresh and the link clicks above
    // can change what is open. The other branch keeps the details' state current without drawing a
    // panel.
    if (link_details_is_open_for(editors, input.key))
        command = draw_link_details_panel(frame, layout.details, editors, input);
    else
        refresh_link_details(editors, input);

    // Cards outside the visible strip get no window; those partly inside do. The pointers refer to
    // input.candidates, which stays unchanged while the list is in use.
    std::vector<std::pair<ui::Rect, const CollaborationCandidate*>> cards;
    for (std::size_t i = 0; i < input.candidates.size(); ++i)
        if (layout.cards[i].bottom > layout.heading.bottom && layout.cards[i].top < visible_bottom)
            cards.emplace_back(layout.cards[i], &input.candidates[i]);
    // Each card is a window of its own above the board's links; its popup is another.
    for (auto& [rect, row] : cards) {
        ImGui::SetNextWindowPos(ImVec2(rect.left, rect.top));
        // Larger than the card, because the card writes its message 16 below its row and text
        // reaching past the card's edge would otherwise be clipped.
        ImGui::SetNextWindowSize(ImVec2(rect.width() + 40, rect.height() + 24));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        const std::string id = "##desk-card-" + campus_row_key_text(row->row_id);
        ImGui::Begin(id.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PopStyleVar();
        // The first command of the frame wins. Later cards are still drawn, but are told not to
        // produce one, so their change stays in their state for a later frame instead of being
        // lost.
        auto made = draw_desk_card(frame, rect, editors, input, *row, board.now, !command);
        ImGui::End();
        if (made && !command) command = std::move(made);
    }
    // Skipped once a command exists, so that the picker's step cannot produce a second one that
    // would have to be dropped.
    if (!command) command = draw_route_destination_picker(frame, editors, input);
    return command;
}

CollaborationRowLayout collaboration_row_layout(ui::Rect row) {
    CollaborationRowLayout l;
    // The toggles grow with the row within 28 and 42: a row of 400 gives 36, which puts the third
    // toggle 2 * 39 = 78 from the left.
    l.icon = std::clamp((row.width() - 112.0f) / 8.0f, 28.0f, 42.0f);
    for (std::size_t i = 0; i < kSpecialtyCount; ++i) {
        const float x = row.left + static_cast<float>(i) * (l.icon + 3.0f);
        l.toggles.push_back({x, row.top, x + l.icon, row.top + l.icon});
    }
    const float button_left = l.toggles.back().right + 8.0f;
    l.links_button = {button_left, row.top, button_left + kLinksButtonWidth, row.top + l.icon};
    return l;
}

std::optional<CollaborationCommand> draw_agent_card_collaboration(ui::Frame& frame, ui::Rect row, CollaborationEditors& editors,
                                                                  const CollaborationViewInput& input, double now,
                                                                  bool may_command) {
    if (!input.subject) return std::nullopt;
    const AgentId subject = *input.subject;
    // A card's state is created the first time its agent is drawn. Its draft then starts as the
    // stored graph with the matching revision, so a new card has no change to send.
    auto [it, created] = editors.cards.try_emplace(subject);
    AgentCardCollaborationState& card = it->second;
    if (created) card = AgentCardCollaborationState{input.revision, input.graph, std::nullopt, 0.0, {}};
    refresh_card_state(card, input, now);

    ImDrawList& p = *ImGui::GetWindowDrawList();
    const CollaborationRowLayout l = collaboration_row_layout(row);
    ImGui::PushID("agent-card-collaboration");
    // The subject's id keeps the widgets of different cards apart, as these functions also run for
    // several cards in one frame.
    ImGui::PushID(static_cast<int>(subject.value()));
    ImGui::BeginDisabled(!input.can_edit);
    for (std::size_t i = 0; i < kSpecialtyCount; ++i) {
        const ui::Rect t = l.toggles[i];
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = area_button("##role", t);
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // Changes the draft before it is looked up below, so the icon takes its new brightness in
        // the frame of the click.
        if (clicked) toggle_draft_role(card.draft, subject, kAllSpecialties[i]);
        auto held = card.draft.specialties.find(subject);
        const bool on = held != card.draft.specialties.end() && held->second.contains(kAllSpecialties[i]);
        // A held role is shown unchanged. Otherwise the picture is dimmed by lowering its colours
        // and alpha together, less so under the pointer.
        const ui::Color32 tint = on ? ui::Color32::rgb(0xFFFFFF) : hovered ? ui::Color32{184, 184, 184, 184}
                                                                            : ui::Color32{82, 82, 82, 82};
        paint_role_icon(frame, p, {t.left + 1, t.top + 1, t.right - 1, t.bottom - 1}, i, tint);
        if (hovered) ImGui::SetTooltip("%s", std::string(specialty_display_name(kAllSpecialties[i])).c_str());
    }
    ImGui::EndDisabled();

    // The links button with its caret.
    std::size_t count = 0;
    for (const Link& link : card.draft.links)
        if (link.from == subject || link.to == subject) ++count;
    // The trailing spaces widen the centred label so that the caret painted over the button's
    // right end does not touch the number.
    const std::string label = "Links \u00b7 " + std::to_string(count) + "     ";
    place(l.links_button);
    // Refers to the entry in the shared map, so the popup closing itself through links_open and
    // this function see the same flag.
    bool& open = editors.links_open[subject];
    if (ImGui::Button(label.c_str(), ImVec2(l.links_button.width(), l.links_button.height()))) open = !open;
    const float mid = (l.links_button.top + l.links_button.bottom) / 2, right = l.links_button.right;
    const ImVec2 caret[] = {{right - 12, mid - 2}, {right - 9, mid + 2}, {right - 6, mid - 2}};
    p.AddPolyline(caret, 3, col(kGrey), 0, 1.4f);
    if (card.pending) {
        // The arc turns 6 radians a second, a little over one second for a full turn. It covers
        // 4.2 radians, which leaves a gap that makes the motion visible.
        const float t = static_cast<float>(now) * 6.0f;
        const ImVec2 c{l.links_button.right + 14, mid};
        p.PathArcTo(c, 6, t, t + 4.2f, 12);
        p.PathStroke(col(kAccent), 0, 2.0f);
    }
    ImGui::PopID();
    ImGui::PopID();
    if (!card.message.empty()) text_at(p, {row.left, row.bottom + 16}, 12.0f, kWarning, card.message);

    // While a route is being built for this workspace the popup stays shut, so it cannot cover the
    // targets.
    if (collaboration_editor_is_open_for(editors, input.key)) open = false;
    // Drawn before the command is asked for, so a link removed in the popup is already part of the
    // draft that card_command looks at.
    if (open) draw_workflow_links_section(frame, l.links_button, editors, input, card);

    // Leaves before card_command is called, so the change is not marked as sent and can be offered
    // again in a later frame.
    if (!may_command) return std::nullopt;
    return card_command(card, input, now);
}

// The canvas counterpart of draw_collaboration_board: it opens its own windows over a canvas drawn
// elsewhere, and writes what the canvas has to show or leave free into `overlay`.
std::optional<CollaborationCommand> draw_collaboration_editors(ui::Frame& frame, ui::Rect central, CollaborationEditors& editors,
                                                               const CollaborationViewInput& input,
                                                               CampusCollaborationOverlay& overlay) {
    refresh_collaboration_editor_state(
        editors, input, overlay, escape_pressed(), [&](CollaborationEditors& e) {
            // Right of the canvas's workspace manager card.
            const float left = std::min(central.left + kManagerCardWidth + 16.0f, central.right);
            ui::Rect banner{left, central.top, central.right, central.top + kBoardHeadingHeight};
            // The row lies 10 inside the banner on both sides. The same row is used for measuring
            // and for drawing, so both wrap at the same place.
            const ui::Rect row{banner.left + 10.0f, banner.top, banner.right - 10.0f, banner.bottom};
            if (e.builder)  // grown to the lines the row wraps to
                banner.bottom = std::max(banner.bottom, route_banner_layout(row, e.builder->source_role.has_value()).bottom + 3.0f);
            ImGui::SetNextWindowPos(ImVec2(banner.left, banner.top));
            ImGui::SetNextWindowSize(ImVec2(banner.width(), banner.height()));
            ImGui::Begin("##route-banner", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBackground);
            draw_route_banner(frame, row, e);
            ImGui::End();
        });
    std::optional<CollaborationCommand> command;
    if (link_details_is_open_for(editors, input.key)) {
        const float height = link_details_panel_height(central.height(), editors.details_height);
        command = draw_link_details_panel(frame, {central.left, central.bottom - height, central.right, central.bottom},
                                          editors, input);
        // Drawing the panel may just have closed it, so the canvas is told about the covered strip
        // only if the details still exist.
        if (editors.details) overlay.details_top = central.bottom - height;
    } else {
        refresh_link_details(editors, input);
    }
    // As on the board, a command from the panel takes precedence and the picker waits for the next
    // frame.
    if (!command) command = draw_route_destination_picker(frame, editors, input);
    return command;
}

}  // namespace vantoril::campus::view
