#pragma once
// The workspace band over the title bar: the selected workspace's title plate
// and its view tabs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/central_views.h"
#include "core/view_tabs.h"
#include "ui/color.h"
#include "ui/geometry.h"
#include "shell/window_chrome.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

struct BandModel {
    std::string workspace_name;
    std::vector<NamedTab> named_tabs;  // the registered pages' tabs, in strip order
    bool highlight = true;  // cleared while an application section covers the workspace
    CentralView current = core::pages::kCampus;
    std::vector<ExtraTab> extra_tabs;
    // Where the title bar's own controls begin: the plate's name is cut with
    // "…" so that the strip ends before it.
    std::optional<float> right_limit;
    // The section named after the tabs when it is not one of them, with "← campus".
    std::optional<std::string_view> crumb;
};

// How much of the crumb fits the `room` left after the tabs: all of it, "← campus" alone, or none.
enum class CrumbShown : std::uint8_t { Whole, CampusOnly, None };
CrumbShown crumb_shown(float room, float whole, float campus_only);

struct BandChoice {
    std::optional<CentralView> view;
    bool campus = false;  // "← campus" was clicked
    float right = 0.0f;   // where the band's drawing ends
};

// The crumb's colours: the section in violet, the way back in cyan.
inline constexpr ui::Color32 kCrumbSectionColor = ui::Color32::rgb(0xB653FF);
inline constexpr ui::Color32 kCrumbCampusColor = ui::Color32::rgb(0x00EDFF);
inline constexpr std::string_view kCrumbCampus = "\u2190 campus";

// What a press in the title bar's free area asks of the window.
struct TitleDragActions {
    bool start_move = false;
    bool toggle_maximized = false;
};
// The free area between the band and the bar's right-end controls, less one
// point at each side: a drag there moves the window, a double click maximizes
// or restores it. Nothing under kTitleDragMinimumWidth.
TitleDragActions draw_title_drag_area(ui::Frame& frame, ui::Rect free_area);

// The band over the title bar, as wide as what it holds (so that the title
// bar's controls beyond it stay reachable) and at most the band's width.
BandChoice draw_workspace_band(ui::Frame& frame, const WorkspaceBand& band, const BandModel& model);
// The strip's width with the whole name, before any limit.
float workspace_band_strip_width(ui::Frame& frame, const BandModel& model);

}  // namespace vantoril::window::view
