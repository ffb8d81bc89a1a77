/*
 * Lays out the window's top bar from its right end and draws it. The texts are measured first,
 * top_bar_places turns their widths into left edges, and the draw functions then work from those
 * edges, skipping an optional part that was given none. That order matters, because the widths
 * decide which counters are shown at all. Clicks and the left edges the caller needs for its own
 * placement are collected in one TopBarActions.
 */
#include "shell/view/top_bar.h"

#include <imgui.h>

#include <span>
#include <string>

#include "ui/brand.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "shell/view/workspace_menu.h"
#include "shell/window_chrome.h"

namespace vantoril::window::view {

// Steps back from the inner right edge by the whole group's width, then fills left to right
// without gaps. For a bar ending at 1000 and three buttons 34 wide, the first starts at 1000 - 12
// - 102 = 886 and the last ends at 988. A count of zero gives an empty list.
std::vector<ui::Rect> caption_button_rects(ui::Rect bar, std::size_t count) {
    std::vector<ui::Rect> out;
    float left = bar.right - kTopBarMarginX - ui::kCaptionButtonWidth * static_cast<float>(count);
    for (std::size_t i = 0; i < count; ++i, left += ui::kCaptionButtonWidth)
        out.push_back({left, bar.top, left + ui::kCaptionButtonWidth, bar.top + ui::kCaptionButtonHeight});
    return out;
}

// Works in two passes: it adds up what each group needs to decide which counters to show, then
// moves `right` leftwards and records an edge as it passes each part. A changed gap or a new part
// has to be entered in both passes.
TopBarPlaces top_bar_places(ui::Rect bar, std::size_t captions, const TopBarWidths& w, float keep_clear) {
    TopBarPlaces out;
    out.captions = caption_button_rects(bar, captions);
    // One gap left of the first caption button, or of the margin when there are no buttons. With
    // the first button at 886, the content starts from 877.
    const float start = (out.captions.empty() ? bar.right - kTopBarMarginX : out.captions.front().left) - kTopBarSpacing;
    // The room the counters take, each with its separator.
    const float capacity = w.capacity > 0.0f ? w.capacity + 2 * kTopBarSpacing + 1.0f : 0.0f;
    // Both texts, the gap between them, and the gap and 1-point rule to their left: texts of 50
    // and 40 points need 50 + 9 + 40 + 9 + 1 = 109.
    const float counts = w.active + kTopBarSpacing + w.rooms + kTopBarSpacing + 1.0f;
    // A control of zero width takes no gap either, while the menu button is always counted.
    const float controls = (w.new_tab > 0.0f ? kTopBarSpacing + w.new_tab : 0.0f) +
                           (w.add_agent > 0.0f ? kTopBarSpacing + w.add_agent : 0.0f) + kTopBarSpacing +
                           kWorkspaceMenuButtonWidth;
    const float free = start - controls;
    // The counters are tested with the capacity included, the capacity without the counters, so
    // the counters go first. With `free` 300, `capacity` 80, `counts` 120 and `keep_clear` 150,
    // the counters fail at 100 but the capacity passes at 220.
    const bool show_counts = free - capacity - counts >= keep_clear;
    const bool show_capacity = w.capacity > 0.0f && (show_counts || free - capacity >= keep_clear);
    float right = start;
    if (show_capacity) {
        // From 877 with a text 60 wide, the text starts at 817, its rule at 807, and the next part
        // ends at 798.
        right -= w.capacity;
        out.capacity = right;
        right -= kTopBarSpacing + 1.0f;
        out.capacity_rule = right;
        right -= kTopBarSpacing;
    }
    if (show_counts) {
        right -= w.active;
        out.active = right;
        right -= kTopBarSpacing + w.rooms;
        out.rooms = right;
    }
    // The separator before the controls stays.
    right -= kTopBarSpacing + 1.0f;
    // Has a value even when the counters are left out; whether they are shown is told by `active`
    // and `rooms`, which are set together.
    out.counts_rule = right;
    if (w.new_tab > 0.0f) {
        right -= kTopBarSpacing + w.new_tab;
        out.new_tab = right;
    }
    if (w.add_agent > 0.0f) {
        right -= kTopBarSpacing + w.add_agent;
        out.add_agent = right;
    }
    right -= kTopBarSpacing + kWorkspaceMenuButtonWidth;
    out.menu = right;
    return out;
}

namespace {

// A 1 × 18 separator with a 12-point line through its middle.
void paint_title_bar_rule(ImDrawList& painter, float x, float centre, ui::Color32 color) {
    painter.AddRectFilled(ImVec2(x, centre - 6.0f), ImVec2(x + 1.0f, centre + 6.0f), col(color));
}

// The workspace's controls of the bar: its actions menu, "＋ agent", "＋ tab"
// and the agent counters with their rule, at the places laid out for them.
struct WorkspaceControlsLayout {
    // References into the caller's locals, so a layout must not outlive the call it is built for.
    const TopBarPlaces& places;
    float centre;
    const ui::Galley& active;
    const ui::Galley& rooms;
    ui::Vec2 add_agent;
    float new_tab;
    // Not const, unlike the other galleys, because its sections are recoloured to match the
    // button's state.
    ui::Galley& tab_rest;
};

// `content_left` is a field of the same `actions` passed beside it. Each control sets an absolute
// cursor position, so none depends on where the one before it ended.
void draw_workspace_top_bar_controls(ui::Frame& frame, const WorkspaceControlsLayout& layout, const TopBarModel& model,
                                     float& content_left, TopBarActions& actions) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const TopBarPlaces& places = layout.places;
    const float centre = layout.centre;
    const ui::Galley& active = layout.active;
    const ui::Galley& rooms = layout.rooms;
    const ui::Vec2 add_agent = layout.add_agent;
    const float new_tab = layout.new_tab;
    ui::Galley& tab_rest = layout.tab_rest;
    draw_workspace_agent_counts(frame, places, active, rooms, centre);
    if (places.add_agent) {
        ImGui::SetCursorScreenPos(ImVec2(*places.add_agent, centre - add_agent.y * 0.5f));
        // The model's optional can be dereferenced because this place exists only for a width
        // above zero, and draw_top_bar_row passes zero when there is no menu model.
        draw_add_agent_button(frame, "top-bar-add-agent", *model.add_agent, actions.add_agent);
    }
    if (places.new_tab) {
        // A text action, drawn as draw_text_action_button draws one (muted, white when hovered, the
        // accent and underlined while its window is open) but here, since the font has no glyph for
        // the fullwidth plus and the plus is painted.
        const ui::Rect r{*places.new_tab, centre - 9.0f, *places.new_tab + new_tab, centre + 9.0f};
        ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
        const bool clicked = ImGui::InvisibleButton("top-bar-new-tab", ImVec2(r.width(), r.height()));
        // Refers to the last submitted item, so it must be read before another widget follows the
        // invisible button.
        const bool hovered = ImGui::IsItemHovered();
        // The open window takes precedence over hovering, so the accent stays while the pointer is
        // on the button.
        const ui::Color32 colour = model.new_tab_open ? kNewTabAccent : hovered ? ui::WHITE : ui::TEXT_MUTED;
        const float em = kNewTabTextSize;
        paint_fullwidth_plus(painter, {r.left + 2.0f, centre - em / 2, r.left + 2.0f + em, centre + em / 2}, colour);
        // The text was laid out in the muted colour before the state was known; recolouring leaves
        // its measured size valid.
        for (auto& section : tab_rest.sections) section.color = colour;
        ui::paint_galley(painter, {r.left + 2.0f + em, centre - tab_rest.size.y / 2}, tab_rest, frame.fonts());
        // A 1-point underline just above the button's foot, inset 2 points at each side and
        // fainter when it only marks hovering.
        if (model.new_tab_open || hovered)
            painter.AddRectFilled(ImVec2(r.left + 2.0f, r.bottom - 2.5f), ImVec2(r.right - 2.0f, r.bottom - 1.5f),
                                  col(ui::at_percent(kNewTabAccent, model.new_tab_open ? 95 : 55)));
        if (hovered) ImGui::SetTooltip("%s", std::string(kNewTabHover).c_str());
        if (clicked) actions.open_new_tab = true;
    }
    // Placed and drawn in every case; without a workspace, `has_workspace` tells the button so.
    ImGui::SetCursorScreenPos(ImVec2(places.menu, centre - kWorkspaceMenuButtonHeight * 0.5f));
    actions.menu_item = draw_workspace_menu_button(frame, "top-bar", model.has_workspace);
    // Where these controls end, for the caller's own placement.
    content_left = places.menu;
}

}  // namespace

// `buttons` and `places.captions` are matched by index, so there must be a rectangle for each
// button.
float draw_title_bar_controls(ui::Frame& frame, const TopBarPlaces& places, std::span<const ui::TitleBarAction> buttons,
                              const ui::Galley& capacity, std::optional<ui::TitleBarAction>& action) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Rightmost first: close, maximise or restore, minimise.
    float left = places.captions.empty() ? 0.0f : places.captions.front().left;
    // The test compares before it decrements, so the unsigned index covers size - 1 down to 0 and
    // an empty span is skipped.
    for (std::size_t i = buttons.size(); i-- > 0;) {
        const ui::Rect& at = places.captions[i];
        ImGui::SetCursorScreenPos(ImVec2(at.left, at.top));
        ui::Response r = ui::draw_title_bar_button(frame, buttons[i]);
        if (r.hovered) ImGui::SetTooltip("%s", std::string(caption_button_hover(buttons[i])).c_str());
        if (r.clicked) action = buttons[i];
    }
    // Without a capacity the group ends at the first caption button, or at 0 if there are none.
    if (!places.capacity) return left;
    const float centre = (places.captions.empty() ? 0.0f : places.captions.front().top) + ui::kCaptionButtonHeight * 0.5f;
    const ui::Rect spot{*places.capacity, centre - capacity.size.y * 0.5f, *places.capacity + capacity.size.x,
                        centre + capacity.size.y * 0.5f};
    ui::paint_galley(painter, {spot.left, spot.top}, capacity, frame.fonts());
    // The label is only painted and is no ImGui item, so its hover is tested against the rectangle
    // it covers.
    if (ImGui::IsMouseHoveringRect(ImVec2(spot.left, spot.top), ImVec2(spot.right, spot.bottom)))
        ImGui::SetTooltip("%s", std::string(kCapacityHover).c_str());
    // `capacity_rule` is set in the same branch as `capacity`, so the check above covers this one
    // too.
    paint_title_bar_rule(painter, *places.capacity_rule, centre, ui::Color32::rgb(0x202024));
    left = *places.capacity_rule;
    return left;
}

void draw_workspace_agent_counts(ui::Frame& frame, const TopBarPlaces& places, const ui::Galley& active,
                                 const ui::Galley& rooms, float centre) {
    // The rule always has a position, so this return is what keeps it from being painted without
    // its counters.
    if (!places.active || !places.rooms) return;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_galley(painter, {*places.active, centre - active.size.y * 0.5f}, active, frame.fonts());
    ui::paint_galley(painter, {*places.rooms, centre - rooms.size.y * 0.5f}, rooms, frame.fonts());
    paint_title_bar_rule(painter, places.counts_rule, centre, ui::LINE);
}

namespace {

// The row of the bar's content, 40 points tall inside the bar's 12-point side
// margins, each control centred on it and 9 points from the next. It is laid
// out from the right, after the caption buttons: the bar's left belongs to the
// workspace band's tabs.
void draw_top_bar_row(ui::Frame& frame, ui::Rect bar, const TopBarModel& model, TopBarActions& actions) {
    // The caption buttons and the capacity, then the counters and the workspace actions.
    const std::vector<ui::TitleBarAction> buttons = caption_buttons(model.maximised);
    // Centres on the caption buttons' height, not the bar's, so all the controls line up with
    // those buttons.
    const float centre = bar.top + ui::kCaptionButtonHeight * 0.5f;
    ui::Galley capacity = layout_line(frame, model.capacity, kCountTextSize, ui::TEXT_MUTED);
    ui::Galley active = layout_line(frame, model.counts.active, kCountTextSize, kActiveCountColor);
    ui::Galley rooms = layout_line(frame, model.counts.rooms, kCountTextSize, kRoomCountColor);
    // A missing menu model leaves the size at zero, which the layout takes as no button; " tab"
    // below works the same way.
    const ui::Vec2 add_agent = model.add_agent ? add_agent_button_size(frame) : ui::Vec2{};
    ui::Galley tab_rest = layout_line(frame, kNewTabRest, kNewTabTextSize, ui::TEXT_MUTED);
    const float new_tab = model.new_tab ? new_tab_button_width(tab_rest.size.x) : 0.0f;
    // An empty capacity text is passed as width 0, so it gets neither a place nor a rule. Tabs
    // ending at 500 make `keep_clear` 509; without tabs it is 0.
    const TopBarPlaces places =
        top_bar_places(bar, buttons.size(),
                       {model.capacity.empty() ? 0.0f : capacity.size.x, active.size.x, rooms.size.x, add_agent.x,
                        new_tab},
                       model.band_right > 0.0f ? model.band_right + kTopBarSpacing : 0.0f);
    actions.controls_left = draw_title_bar_controls(frame, places, buttons, capacity, actions.caption);
    draw_workspace_top_bar_controls(frame, {places, centre, active, rooms, add_agent, new_tab, tab_rest}, model,
                                    actions.content_left, actions);
}

}  // namespace

TopBarActions draw_top_bar(ui::Frame& frame, ui::Rect bar, const TopBarModel& model) {
    frame.begin_widgets();
    TopBarActions actions;
    // Opened before the draw list is fetched, since ImGui returns the list of the current window.
    PanelWindow panel("##title-bar", bar);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Painted first, because later shapes in a draw list cover earlier ones and the wordmark and
    // controls must lie on top.
    ui::paint_four_corner_gradient_rect(painter, bar, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));
    ui::paint_brand_wordmark(frame, {bar.left, bar.top});

    draw_top_bar_row(frame, bar, model, actions);

    // The violet rule along the bar's foot.
    ImGui::SetCursorScreenPos(ImVec2(bar.left, bar.top + ui::kCaptionButtonHeight + ImGui::GetStyle().ItemSpacing.y));
    // Drawn after the row because the controls move the cursor, which has just been set again for
    // the rule.
    ui::paint_header_brand_rule(frame);
    return actions;
}

}  // namespace vantoril::window::view
