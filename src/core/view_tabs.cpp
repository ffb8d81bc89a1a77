/*
 * Turns pages and plugins into the tabs of the strip and finds the plugin behind a tab.
 * collect_page_tab_entries makes the extra tabs, build_view_tabs joins them to the named ones and
 * marks the selection, and view_tab_entries drops the views for drawing. Entry i therefore belongs
 * to tab i.
 */
#include "core/view_tabs.h"

#include <algorithm>

namespace vantoril::window {

CentralView plugin_tab_view(std::uint64_t plugin) {
    CentralView view(core::pages::kPluginTab);
    view.plugin = plugin;
    return view;
}

std::optional<std::uint64_t> plugin_of_tab(CentralView view) {
    // The page decides, since the plugin field means nothing with a named page.
    if (view.page != core::pages::kPluginTab) return std::nullopt;
    return view.plugin;
}

// The position counts disabled plugins and those without a panel too, so it indexes
// workspace.plugins and not the tab strip.
std::optional<std::size_t> plugin_tab_position(const storage::Workspace& workspace, CentralView view) {
    const std::optional<std::uint64_t> plugin = plugin_of_tab(view);
    if (!plugin) return std::nullopt;
    for (std::size_t i = 0; i < workspace.plugins.size(); ++i)
        if (workspace.plugins[i].id == *plugin) return i;
    return std::nullopt;
}

std::vector<ViewTab> build_view_tabs(std::span<const NamedTab> named_tabs, bool highlight, CentralView current,
                                     std::span<const ExtraTab> extra_tabs) {
    std::vector<ViewTab> tabs;
    for (const NamedTab& named : named_tabs) tabs.push_back({named.label, named.icon, ViewTabAccent::Cyan, named.view, false});
    for (const ExtraTab& extra : extra_tabs) tabs.push_back({extra.label, ViewTabIcon::Extra, ViewTabAccent::Pink, extra.view, false});
    // Views compare by page and plugin id together, so two plugin tabs with the same label are not
    // both selected.
    for (ViewTab& tab : tabs) tab.selected = highlight && tab.view == current;
    return tabs;
}

std::vector<ViewTabEntry> view_tab_entries(std::span<const ViewTab> tabs) {
    std::vector<ViewTabEntry> entries;
    entries.reserve(tabs.size());
    for (const ViewTab& tab : tabs) entries.push_back({tab.label, tab.icon, tab.accent, tab.selected});
    return entries;
}

std::vector<ExtraTab> collect_page_tab_entries(const storage::Workspace& workspace) {
    std::vector<ExtraTab> out;
    for (const storage::WorkspacePlugin& plugin : workspace.plugins)
        if (plugin.enabled && plugin.panel) out.push_back({plugin_tab_view(plugin.id), plugin.server.name});
    return out;
}

}  // namespace vantoril::window
