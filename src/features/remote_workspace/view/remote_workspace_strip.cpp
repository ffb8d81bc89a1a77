/*
 * Lays out the strip at the top of the window from left to right: the view tabs, the "⋯" menu
 * button and the drag area, with the button starting where the tabs end and the drag area where
 * the button ends. A tab click and the menu's "Refresh" change the view in place. Closing, a
 * chosen section, a window move and a double click go back to the caller in RemoteStripActions, to
 * be carried out there. All of it is redrawn per frame, so the mark that a drag has begun is kept
 * in ImGui's window storage.
 */
#include "features/remote_workspace/view/remote_workspace_strip.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kStripHeight = 40.0f;
constexpr float kLeadingSpace = 40.0f;
constexpr float kMenuButtonWidth = 28.0f;

// An empty instant reads as a refresh under way, which is why the menu clears it to ask for one.
// Whole seconds are cut, not rounded: 4.9 s shows as "4 s ago", and a negative difference shows as
// 0.
std::string refreshed_line(const std::optional<RemoteClock::time_point>& last_refresh) {
    if (!last_refresh) return "Refreshing\u2026";
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(RemoteClock::now() - *last_refresh).count();
    return "Asked for the host's documents " + std::to_string(std::max<long long>(seconds, 0)) + " s ago";
}

}  // namespace

std::optional<CentralView> draw_workspace_view_tabs(ui::Frame& frame, std::string_view workspace_name,
                                                    std::span<const NamedTab> named_tabs, bool highlight,
                                                    CentralView current, std::span<const ExtraTab> extra_tabs) {
    // The clicked value is an index into `tabs`, so view_tab_entries has to give one entry per tab
    // in the same order.
    const std::vector<ViewTab> tabs = build_view_tabs(named_tabs, highlight, current, extra_tabs);
    auto clicked = ui::draw_view_tab_strip(frame, workspace_name, view_tab_entries(tabs));
    if (!clicked) return std::nullopt;
    return tabs[*clicked].view;
}

bool run_navigation_menu(ui::Frame& frame, ui::Rect anchor, bool opened, const std::function<void()>& items) {
    return ui::run_menu_popup(frame, "remote-workspace-menu", anchor, opened, items);
}

bool remote_workspace_menu(ui::Frame& frame, ui::Rect anchor, bool opened, const RemoteViewSelector& selector,
                           std::optional<RemoteClock::time_point>& last_refresh,
                           std::optional<RemoteSection>* section) {
    bool close = false;
    run_navigation_menu(frame, anchor, opened, [&] {
        ImGui::TextDisabled("%s", refreshed_line(last_refresh).c_str());
        if (ImGui::MenuItem("Refresh")) last_refresh.reset();
        ImGui::Separator();
        // The campus tab's sections; the chosen one's documents are asked for at once.
        const std::pair<const char*, RemoteSection> sections[] = {
            {"Conversations", RemoteSection::Conversation},
            {"Terminals", RemoteSection::Terminals},
            {"Application connections", RemoteSection::Connections},
            {"Workspace settings", RemoteSection::WorkspaceSettings}};
        // MenuItem stands first in the condition so that the entry is drawn even when the caller
        // passed no `section`; a click then changes nothing.
        for (const auto& [label, shown] : sections)
            if (ImGui::MenuItem(label) && section) {
                *section = shown;
                last_refresh.reset();
            }
        ImGui::Separator();
        if (ImGui::MenuItem("Close remote view")) close = true;
    });
    (void)selector;
    return close;
}

RemoteStripActions draw_remote_workspace_strip(ui::Frame& frame, ui::Rect strip, RemoteWorkspaceView& view,
                                               std::span<const NamedTab> named_tabs, bool maximised) {
    RemoteStripActions actions;
    frame.begin_widgets();
    PanelWindow panel("##remote-workspace-strip", strip, ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    ImGui::PushID("remote-workspace-strip");

    // 40 points of space, then the tabs.
    float x = strip.left + kLeadingSpace;
    // One plugin list serves the extra tabs, the active tab and the click below, so a clicked
    // plugin tab is looked up in the same list it was drawn from.
    const std::vector<RemotePluginTab> plugins = remote_plugin_tabs(view.documents);
    const std::vector<ExtraTab> extra = remote_extra_tabs(plugins);
    const std::optional<CentralView> active = remote_active_tab(view.selector, plugins);
    ImGui::SetCursorScreenPos(ImVec2(x, strip.top));
    const ImVec2 before = ImGui::GetCursorScreenPos();
    // Without an active tab the highlight is off, and kCampus merely fills the `current` argument.
    const std::optional<CentralView> clicked =
        draw_workspace_view_tabs(frame, view.name, named_tabs, active.has_value(), active.value_or(core::pages::kCampus), extra);
    // SameLine with no spacing puts the cursor at the right edge of the last item drawn, which
    // gives the width the tabs took; the maximum keeps the button from landing left of the tabs'
    // start.
    ImGui::SameLine(0.0f, 0.0f);
    x = std::max(ImGui::GetCursorScreenPos().x, before.x);
    // The tabs of this frame are already drawn, so the new choice is highlighted from the next
    // frame on.
    if (clicked) choose_remote_tab(view, *clicked, plugins);

    // The menu button.
    ImGui::SetCursorScreenPos(ImVec2(x + 4.0f, strip.top));
    Sensed button = sense_area("remote-menu", {kMenuButtonWidth, kStripHeight});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The hover plate goes in before the dots, which would otherwise lie under it. It leaves 10
    // points free above and below: with the strip's top at 0 it spans 10 to 30.
    if (button.hovered)
        painter.AddRectFilled(im({button.rect.left, button.rect.top + 10.0f}),
                              im({button.rect.right, button.rect.bottom - 10.0f}), col(ui::SURFACE_HOVER), 4.0f);
    ui::Galley dots = layout_line(frame, "\u22EF", 15.0f, button.hovered ? ui::WHITE : ui::TEXT_MUTED);
    const ui::Vec2 c = button.rect.center();
    ui::paint_galley(painter, {c.x - dots.size.x * 0.5f, c.y - dots.size.y * 0.5f}, dots, frame.fonts());
    // The call is made in each frame, not just on a click, because an ImGui popup lives only while
    // it is submitted; the click merely opens it.
    if (remote_workspace_menu(frame, button.rect, button.clicked, view.selector, view.last_refresh, &actions.section))
        actions.close_view = true;

    // The drag area fills the rest.
    const float drag_left = button.rect.right + 4.0f;
    // InvisibleButton asserts on a zero size and takes a negative one as measured from the right
    // edge, so a strip with less than a point left gets no drag area.
    if (strip.right - drag_left >= 1.0f) {
        ImGui::SetCursorScreenPos(ImVec2(drag_left, strip.top));
        ImGui::InvisibleButton("drag-area", ImVec2(strip.right - drag_left, kStripHeight),
                               ImGuiButtonFlags_MouseButtonLeft);
        const ImGuiID id = ImGui::GetID("drag-started");
        ImGuiStorage* memory = ImGui::GetStateStorage();
        // A move is reported once per drag: the stored flag is false when the pointer first passes
        // ImGui's drag threshold and then stays true until the button is released. A press without
        // movement leaves it false and reports nothing.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            if (!memory->GetBool(id)) actions.start_move = true;
            memory->SetBool(id, true);
        } else if (!ImGui::IsItemActive()) {
            memory->SetBool(id, false);
        }
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            actions.window_command = strip_double_click_command(maximised);
    }
    ImGui::PopID();
    return actions;
}

}  // namespace vantoril::window::view
