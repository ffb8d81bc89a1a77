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

#include "storage/workspace.h"
#include "window/geometry.h"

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

enum class ViewTabIcon : std::uint8_t { Campus, Tasks, Managers, Plans, Extra };

struct ExtraTab {
    CentralView view = CentralView::Campus;
    std::string label;
    bool operator==(const ExtraTab&) const = default;
};

struct ViewTab {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    Color accent;
    CentralView view = CentralView::Campus;
    bool selected = false;
    bool operator==(const ViewTab&) const = default;
};

// "campus", "tasks", "managers", "plans" in cyan, then the extra tabs in the
// caller's order in pink. A tab is selected when the highlight is on and the
// current view is its view.
std::vector<ViewTab> build_view_tabs(bool highlight, CentralView current, std::span<const ExtraTab> extra_tabs);
// The view of the last clicked tab in strip order; none when nothing was clicked.
std::optional<CentralView> chosen_view(std::span<const ViewTab> tabs, std::span<const bool> clicked);

// The plugins that show a tab (enabled, with a panel), labelled with their name.
std::vector<ExtraTab> plugin_tabs(const storage::Workspace& workspace);

// ---- geometry and look of one tab

inline constexpr float kViewTabHeight = 40.0f;
inline constexpr float kViewTabSlant = 7.0f;
inline constexpr float kViewTabIconLeft = 17.5f;
inline constexpr float kViewTabLabelLeft = 40.5f;
inline constexpr float kTitlePlatePadding = 22.0f;
inline constexpr float kTitlePlateTextLeft = 14.5f;

// Label width + 51.
float view_tab_width(float label_width);
// The allocated rectangle of a tab at its top-left corner.
Rect view_tab_rect(Point top_left, float label_width);
// The parallelogram that leans right by 7 over the tab's height, limited to
// the allocated rectangle.
bool view_tab_contains(Rect allocated, Point pointer);

struct ViewTabLook {
    Color fill;
    Color top_line;
    float top_line_height = 1.0f;
    Color icon;
    bool bold_label = false;  // the label is painted twice, 0.5 apart
    bool operator==(const ViewTabLook&) const = default;
};
ViewTabLook view_tab_look(const ViewTab& tab, bool pointer_inside, bool pressed);

}  // namespace vantoril::window
