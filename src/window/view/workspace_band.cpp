/*
 * Turns the view tabs into strip entries, draws them and maps the clicked position back to its
 * view.
 */
#include "window/view/workspace_band.h"

#include <vector>

#include "ui/chrome.h"

namespace vantoril::window::view {

std::optional<CentralView> draw_workspace_view_tabs(ui::Frame& frame, std::string_view workspace_name,
                                                    bool highlight, CentralView current,
                                                    std::span<const ExtraTab> extra_tabs) {
    const std::vector<ViewTab> tabs = build_view_tabs(highlight, current, extra_tabs);
    std::vector<ui::ViewTabEntry> entries;
    entries.reserve(tabs.size());
    // One entry per tab in the same order, which is what lets the clicked index be used on tabs
    // below.
    for (const ViewTab& tab : tabs) entries.push_back({tab.label, tab.icon, tab.accent, tab.selected});
    auto clicked = ui::draw_view_tab_strip(frame, workspace_name, entries);
    if (!clicked) return std::nullopt;
    return tabs[*clicked].view;
}

}  // namespace vantoril::window::view
