#pragma once
// The window's own frame: the fixed sizes of its areas, the order in which a
// frame creates them, the workspace band, the caption buttons and the eight
// resize regions along the edge.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "window/geometry.h"

namespace vantoril::window {

inline constexpr float kTitleBarHeight = 41.0f;
inline constexpr float kSidebarWidth = 232.0f;
inline constexpr float kWorkspaceBandHeight = 40.0f;
inline constexpr float kTerminalInspectorWidth = 510.0f;
inline constexpr float kTerminalInspectorMinWidth = 330.0f;

// The top-level areas of one frame, in creation order.
enum class FrameArea : std::uint8_t {
    TitleBar,
    Sidebar,
    RemoteBand,
    RemoteCentral,
    Inspectors,
    WorkspaceDialogs,
    LocalBand,
    NotificationCentre,
    CentralPanel,
    ReleaseNotes,
    PageTabWebViews,
    LocalAgentWindow,
    VersionChecks,
};
// While a remote workspace is open only its band and central area follow the
// sidebar; the local steps wait until it is closed.
std::vector<FrameArea> frame_areas(bool remote_workspace_open);

struct WorkspaceBand {
    Rect rect;
    bool screen_edge_inside = false;  // the screen's right edge lies left of the free area's
    bool operator==(const WorkspaceBand&) const = default;
};
// The band over the title bar, from the free area's left edge to the nearer of
// the screen's and the free area's right edges; none when that is not wide.
std::optional<WorkspaceBand> workspace_band(Rect free_area, float screen_top, float screen_right);

// ---- caption buttons

enum class CaptionButton : std::uint8_t { Maximise = 0, Restore = 1, Minimise = 2, RestoreAlt = 3, Close = 4 };
std::optional<CaptionButton> caption_button_from_kind(int kind);
std::string_view caption_button_hover(CaptionButton button);
// The restore glyph serves kinds 1 and 3.
bool caption_button_shows_restore(CaptionButton button);

enum class ViewportCommand : std::uint8_t { Maximise, LeaveMaximised, Minimise, Close };
std::optional<ViewportCommand> viewport_command(std::optional<CaptionButton> clicked);

inline constexpr float kCaptionButtonWidth = 34.0f;
inline constexpr float kCaptionButtonHeight = 40.0f;
inline constexpr Color kCaptionHoverFill = Color::rgb(0x1E1E21);
inline constexpr Color kCaptionCloseHoverFill = Color::rgb(0x9A485B);

// ---- resize regions

enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };
enum class ResizeCursor : std::uint8_t { Vertical, Horizontal, DiagonalNeSw, DiagonalNwSe };
ResizeCursor resize_cursor(ResizeDirection direction);

struct ResizeRegion {
    ResizeDirection direction = ResizeDirection::North;
    Rect rect;
    bool operator==(const ResizeRegion&) const = default;
};
inline constexpr float kResizeCorner = 14.0f;
inline constexpr float kResizeEdge = 6.0f;
// Corners first (north-west, north-east, south-west, south-east), then the
// north, south, west and east edges.
std::array<ResizeRegion, 8> resize_regions(Rect window);
// The first region that holds the point.
std::optional<ResizeDirection> resize_direction_at(const std::array<ResizeRegion, 8>& regions, Point p);

}  // namespace vantoril::window
