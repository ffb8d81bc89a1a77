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
#include "core/page_ids.h"
#include "storage/workspace.h"

namespace vantoril::window {

// What the central area shows: a page by the id it registered under, or the
// tab of one plugin of the selected workspace named by the plugin's id, so
// that the tab stays on its plugin while others before it come and go.
struct CentralView {
    std::string page{core::pages::kCampus};
    std::uint64_t plugin = 0;  // storage::WorkspacePlugin::id, with the plugin tab only

    CentralView() = default;
    CentralView(std::string_view named) : page(named) {}  // a named page is its view
    bool operator==(const CentralView&) const = default;
};

CentralView plugin_tab_view(std::uint64_t plugin);
// The plugin id of a plugin tab's view; none for a named page.
std::optional<std::uint64_t> plugin_of_tab(CentralView view);
// The position in the workspace's plugins of the plugin whose tab this is;
// none for a named page or a plugin the workspace does not have.
std::optional<std::size_t> plugin_tab_position(const storage::Workspace& workspace, CentralView view);

// ---- the tab strip

struct ExtraTab {
    CentralView view = core::pages::kCampus;
    std::string label;
    bool operator==(const ExtraTab&) const = default;
};

// A page's tab of the workspace's own: its label, icon and the view it shows.
struct NamedTab {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    CentralView view = core::pages::kCampus;
    bool operator==(const NamedTab&) const = default;
};

struct ViewTab {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    ViewTabAccent accent = ViewTabAccent::Cyan;
    CentralView view = core::pages::kCampus;
    bool selected = false;
    bool operator==(const ViewTab&) const = default;
};

// The workspace's own tabs (the registered pages' tabs) in cyan, then the
// extra tabs in the caller's order in pink. A tab is selected when the
// highlight is on and the current view is its view.
std::vector<ViewTab> build_view_tabs(std::span<const NamedTab> named_tabs, bool highlight, CentralView current,
                                     std::span<const ExtraTab> extra_tabs);
// The tabs as a strip draws them, in the same order.
std::vector<ViewTabEntry> view_tab_entries(std::span<const ViewTab> tabs);

// The plugins that show a tab (enabled, with a panel), labelled with their
// name, in list order. Each tab's view names its plugin by id rather than by
// list position, so a removed plugin never hands its tab to the next one.
std::vector<ExtraTab> collect_page_tab_entries(const storage::Workspace& workspace);

}  // namespace vantoril::window
