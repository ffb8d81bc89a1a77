#pragma once
// What the central area shows, and the slanted strip of view tabs with which a
// workspace switches between campus, tasks, managers, plans and plugin tabs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/view_tab.h"
#include "storage/workspace.h"

namespace vantoril::window {

// The central view as its number: the named pages, and 100 + n for the tab of
// the selected workspace's plugin n. Numbers 7 to 99 show the campus.
enum class CentralView : std::uint32_t {
    Campus = 0,
    LocalTaskBoard = 1,
    Diagnostics = 2,
    ManagerTasks = 3,
    Plans = 4,
    Managers = 5,
    PluginsPage = 6,
};
inline constexpr std::uint32_t kPluginTabBase = 100;

CentralView plugin_tab_view(std::size_t plugin_position);
// The plugin position of a plugin tab's view.
std::optional<std::size_t> plugin_tab_position(CentralView view);
// The page that is drawn for the view: numbers without a page show the campus.
CentralView drawn_central_page(CentralView view);

// ---- the tab strip

struct ExtraTab {
    CentralView view = CentralView::Campus;
    std::string label;
    bool operator==(const ExtraTab&) const = default;
};

// A page's tab of the workspace's own: its label, icon and the view it shows.
struct NamedTab {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    CentralView view = CentralView::Campus;
    bool operator==(const NamedTab&) const = default;
};

struct ViewTab {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    ViewTabAccent accent = ViewTabAccent::Cyan;
    CentralView view = CentralView::Campus;
    bool selected = false;
    bool operator==(const ViewTab&) const = default;
};

// The workspace's own tabs (the registered pages' tabs) in cyan, then the
// extra tabs in the caller's order in pink. A tab is selected when the
// highlight is on and the current view is its view.
std::vector<ViewTab> build_view_tabs(std::span<const NamedTab> named_tabs, bool highlight, CentralView current,
                                     std::span<const ExtraTab> extra_tabs);
// The view of the last clicked tab in strip order; none when nothing was clicked.
std::optional<CentralView> chosen_view(std::span<const ViewTab> tabs, std::span<const bool> clicked);
// The tabs as a strip draws them, in the same order.
std::vector<ViewTabEntry> view_tab_entries(std::span<const ViewTab> tabs);

// The settings pages and the row that moves between them.
enum class SettingsPage : std::uint8_t { Settings, Connections };
struct SettingsPageTab {
    std::string label;
    SettingsPage page;
    bool selected = false;
};
std::vector<SettingsPageTab> settings_page_tabs(SettingsPage current);

// The plugins that show a tab (enabled, with a panel), labelled with their name.
std::vector<ExtraTab> plugin_tabs(const storage::Workspace& workspace);

}  // namespace vantoril::window
