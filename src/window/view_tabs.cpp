/*
 * Turns plugins and click flags into a strip of view tabs and works out how each tab is hit and
 * painted. plugin_tabs makes extra tabs from the workspace's plugins, build_view_tabs puts them
 * after the four fixed ones, and chosen_view maps click flags back to a view by strip position. No
 * state is kept here, so the caller passes in the current view and the pointer each time.
 */
#include "window/view_tabs.h"

#include <algorithm>

namespace vantoril::window {

namespace {
constexpr Color kAccentCyan = Color::rgb(0x00EDFF);
constexpr Color kAccentPink = Color::rgb(0xFF4AC4);
constexpr Color kText = Color::rgb(0xF4F4F5);
constexpr Color kTextDim = Color::rgb(0xD4D4DA);
}  // namespace

CentralView plugin_tab_view(std::size_t plugin_position) {
    // The position indexes the workspace's plugin list: plugin 3 becomes view 103, and
    // plugin_tab_position takes the 100 off again.
    return static_cast<CentralView>(kPluginTabBase + plugin_position);
}

std::optional<std::size_t> plugin_tab_position(CentralView view) {
    auto number = static_cast<std::uint32_t>(view);
    if (number < kPluginTabBase) return std::nullopt;
    return number - kPluginTabBase;
}

CentralView drawn_central_page(CentralView view) {
    auto number = static_cast<std::uint32_t>(view);
    // View 42 becomes Campus, while 6 and 103 pass through unchanged.
    if (number > static_cast<std::uint32_t>(CentralView::PluginsPage) && number < kPluginTabBase)
        return CentralView::Campus;
    return view;
}

std::vector<ViewTab> build_view_tabs(bool highlight, CentralView current, std::span<const ExtraTab> extra_tabs) {
    std::vector<ViewTab> tabs = {
        {"campus", ViewTabIcon::Campus, kAccentCyan, CentralView::Campus, false},
        {"tasks", ViewTabIcon::Tasks, kAccentCyan, CentralView::ManagerTasks, false},
        {"managers", ViewTabIcon::Managers, kAccentCyan, CentralView::Managers, false},
        {"plans", ViewTabIcon::Plans, kAccentCyan, CentralView::Plans, false},
    };
    for (const ExtraTab& extra : extra_tabs) tabs.push_back({extra.label, ViewTabIcon::Extra, kAccentPink, extra.view, false});
    for (ViewTab& tab : tabs) tab.selected = highlight && tab.view == current;
    return tabs;
}

std::optional<CentralView> chosen_view(std::span<const ViewTab> tabs, std::span<const bool> clicked) {
    std::optional<CentralView> chosen;
    // Stops at the shorter span, so a tab without a flag counts as not clicked.
    for (std::size_t i = 0; i < tabs.size() && i < clicked.size(); ++i)
        if (clicked[i]) chosen = tabs[i].view;
    return chosen;
}

std::vector<ExtraTab> plugin_tabs(const storage::Workspace& workspace) {
    std::vector<ExtraTab> out;
    for (std::size_t i = 0; i < workspace.plugins.size(); ++i) {
        const storage::WorkspacePlugin& plugin = workspace.plugins[i];
        // The index counts hidden plugins too: when only the second of two plugins shows a tab,
        // its view is 101, not 100, so it still leads back to the right entry.
        if (plugin.enabled && plugin.panel) out.push_back({plugin_tab_view(i), plugin.server.name});
    }
    return out;
}

float view_tab_width(float label_width) { return label_width + 51.0f; }

Rect view_tab_rect(Point top_left, float label_width) {
    return {top_left.x, top_left.y, top_left.x + view_tab_width(label_width), top_left.y + kViewTabHeight};
}

bool view_tab_contains(Rect allocated, Point pointer) {
    if (pointer.y < allocated.top || pointer.y > allocated.bottom || !allocated.contains(pointer)) return false;
    const float g = allocated.width();
    // For a tab from (0, 0) to (100, 40) the left edge is at 7 for y = 0, at 3.5 for y = 20 and at
    // 0 for y = 40.
    const float start =
        allocated.left + kViewTabSlant * std::clamp((allocated.bottom - pointer.y) / kViewTabHeight, 0.0f, 1.0f);
    return pointer.x >= start && pointer.x <= start + g;
}

ViewTabLook view_tab_look(const ViewTab& tab, bool pointer_inside, bool pressed) {
    ViewTabLook look;
    // Selection is tested first, so a selected tab keeps its fill under the pointer and while
    // pressed.
    if (tab.selected) look.fill = Color::rgb(0x2C3031);
    else if (pointer_inside && pressed) look.fill = Color::rgb(0x1E1E21);
    else if (pointer_inside) look.fill = Color::rgb(0x2C2C30);
    else look.fill = Color::rgb(0x2A2A2D);
    look.top_line = tab.selected ? tab.accent : Color::rgb(0x414148);
    look.top_line_height = tab.selected ? 2.0f : 1.0f;
    look.icon = tab.selected || pointer_inside ? kText : kTextDim;
    look.bold_label = tab.selected;
    return look;
}

}  // namespace vantoril::window
