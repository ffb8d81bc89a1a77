#pragma once
// The chrome's shapes apart from the toolkit: the resize regions along the
// window's edge, the caption button kinds and the slanted view tab's shape
// and look. Window models and the chrome's painters share them.
#include <array>
#include <cstdint>
#include <optional>

#include "base/view_tab.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::ui {

// ---- resize regions

enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

struct ResizeRegion {
    ResizeDirection direction = ResizeDirection::North;
    Rect rect;
    friend bool operator==(const ResizeRegion&, const ResizeRegion&) = default;
};

inline constexpr float kResizeCorner = 14.0f;
inline constexpr float kResizeEdge = 6.0f;

// The eight regions over the window's full area, corners first (north-west,
// north-east, south-west, south-east): 14 × 14 corners, then the 6-point
// north, south, west and east edges between them.
std::array<ResizeRegion, 8> window_resize_regions(Rect window);

// The window's rectangle after the pointer moved by `delta` since a resize
// began on `start`; the edges opposite the direction stay put, and the size
// keeps at least `minimum`.
Rect resized_window_rect(Rect start, ResizeDirection direction, Vec2 delta, Vec2 minimum);

// ---- caption buttons

// Kind 3 draws as restore too.
enum class TitleBarAction : std::uint8_t { Maximise = 0, Restore = 1, Minimise = 2, RestoreAlt = 3, Close = 4 };

// What a caption button or a drag area's double click asks of the native window.
enum class ViewportCommand : std::uint8_t { Maximise, LeaveMaximised, Minimise, Close };

inline constexpr float kCaptionButtonWidth = 34.0f;
inline constexpr float kCaptionButtonHeight = 40.0f;

// ---- view tabs

using vantoril::ViewTabAccent;
using vantoril::ViewTabEntry;
using vantoril::ViewTabIcon;

inline constexpr float kViewTabHeight = 40.0f;
inline constexpr float kViewTabLean = 7.0f;
inline constexpr float kViewTabIconLeft = 17.5f;
inline constexpr float kViewTabLabelLeft = 40.5f;
inline constexpr float kViewTabLabelSize = 12.5f;
inline constexpr float kTitlePlateNameSize = 13.5f;
inline constexpr float kTitlePlatePadding = 22.0f;
inline constexpr float kTitlePlateTextLeft = 14.5f;

// Label width + 51.
float view_tab_width(float label_width);

// True when `pointer` lies inside the tab allocated at `area`: the area leaning
// right by 7 over its height, cut to the area itself (edges included).
bool pointer_in_view_tab(Rect area, Vec2 pointer);

struct ViewTabLook {
    Color32 fill;
    Color32 top_line;
    float top_line_height = 1.0f;
    Color32 icon;
    bool bold_label = false;  // the label is painted twice, 0.5 apart
    friend bool operator==(const ViewTabLook&, const ViewTabLook&) = default;
};

ViewTabLook view_tab_look(bool selected, Color32 accent, bool pointer_inside, bool pressed);

// The palette's colour for an accent.
Color32 view_tab_accent_color(ViewTabAccent accent);

}  // namespace vantoril::ui
