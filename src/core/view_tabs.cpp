#include "core/view_tabs.h"

#include <algorithm>

namespace vantoril::window {

CentralView plugin_tab_view(std::size_t plugin_position) {
    return static_cast<CentralView>(kPluginTabBase + plugin_position);
}

std::optional<std::size_t> plugin_tab_position(CentralView view) {
    auto number = static_cast<std::uint32_t>(view);
    if (number < kPluginTabBase) return std::nullopt;
    return number - kPluginTabBase;
}

CentralView drawn_central_page(CentralView view) {
    auto number = static_cast<std::uint32_t>(view);
    if (number > static_cast<std::uint32_t>(CentralView::PluginsPage) && number < kPluginTabBase)
        return CentralView::Campus;
    return view;
}

std::vector<ViewTab> build_view_tabs(std::span<const NamedTab> named_tabs, bool highlight, CentralView current,
                                     std::span<const ExtraTab> extra_tabs) {
    std::vector<ViewTab> tabs;
    for (const NamedTab& named : named_tabs) tabs.push_back({named.label, named.icon, ViewTabAccent::Cyan, named.view, false});
    for (const ExtraTab& extra : extra_tabs) tabs.push_back({extra.label, ViewTabIcon::Extra, ViewTabAccent::Pink, extra.view, false});
    for (ViewTab& tab : tabs) tab.selected = highlight && tab.view == current;
    return tabs;
}

std::optional<CentralView> chosen_view(std::span<const ViewTab> tabs, std::span<const bool> clicked) {
    std::optional<CentralView> chosen;
    for (std::size_t i = 0; i < tabs.size() && i < clicked.size(); ++i)
        if (clicked[i]) chosen = tabs[i].view;
    return chosen;
}

std::vector<ViewTabEntry> view_tab_entries(std::span<const ViewTab> tabs) {
    std::vector<ViewTabEntry> entries;
    entries.reserve(tabs.size());
    for (const ViewTab& tab : tabs) entries.push_back({tab.label, tab.icon, tab.accent, tab.selected});
    return entries;
}

std::vector<SettingsPageTab> settings_page_tabs(SettingsPage current) {
    std::vector<SettingsPageTab> tabs = {{"settings", SettingsPage::Settings}, {"connections", SettingsPage::Connections}};
    for (SettingsPageTab& tab : tabs) tab.selected = tab.page == current;
    return tabs;
}

std::vector<ExtraTab> plugin_tabs(const storage::Workspace& workspace) {
    std::vector<ExtraTab> out;
    for (std::size_t i = 0; i < workspace.plugins.size(); ++i) {
        const storage::WorkspacePlugin& plugin = workspace.plugins[i];
        if (plugin.enabled && plugin.panel) out.push_back({plugin_tab_view(i), plugin.server.name});
    }
    return out;
}

}  // namespace vantoril::window
