/*
 * Answers the layout and input questions of the window's own frame with pure functions. A caption
 * button travels from its number through caption_button_from_kind to viewport_command, and a
 * pointer position travels from resize_regions through resize_direction_at to resize_cursor. Each
 * call depends on its arguments alone.
 */
#include "window/window_chrome.h"

#include <algorithm>

namespace vantoril::window {

std::vector<FrameArea> frame_areas(bool remote_workspace_open) {
    if (remote_workspace_open)
        return {FrameArea::TitleBar, FrameArea::Sidebar, FrameArea::RemoteBand, FrameArea::RemoteCentral};
    return {FrameArea::TitleBar,       FrameArea::Sidebar,          FrameArea::Inspectors,
            FrameArea::WorkspaceDialogs, FrameArea::LocalBand,      FrameArea::NotificationCentre,
            FrameArea::CentralPanel,   FrameArea::ReleaseNotes,     FrameArea::PageTabWebViews,
            FrameArea::LocalAgentWindow, FrameArea::VersionChecks};
}

std::optional<WorkspaceBand> workspace_band(Rect free_area, float screen_top, float screen_right) {
    float right = std::min(screen_right, free_area.right);
    // The negated comparison also refuses a width that is not a number. With a free area from 232
    // to 1200 and the screen ending at 1000, the band runs from 232 to 1000 and the flag is true;
    // with equal right edges it is false.
    if (!(right - free_area.left > 0.0f)) return std::nullopt;
    return WorkspaceBand{{free_area.left, screen_top, right, screen_top + kWorkspaceBandHeight},
                         screen_right < free_area.right};
}

std::optional<CaptionButton> caption_button_from_kind(int kind) {
    // The cast does no check of its own, so the range must match the enum's numbers 0 to 4.
    if (kind < 0 || kind > 4) return std::nullopt;
    return static_cast<CaptionButton>(kind);
}

std::string_view caption_button_hover(CaptionButton button) {
    switch (button) {
    case CaptionButton::Maximise: return "Maximise";
    case CaptionButton::Restore:
    case CaptionButton::RestoreAlt: return "Restore";
    case CaptionButton::Minimise: return "Minimise";
    case CaptionButton::Close: return "Close";
    }
    return "";
}

bool caption_button_shows_restore(CaptionButton button) {
    return button == CaptionButton::Restore || button == CaptionButton::RestoreAlt;
}

std::optional<ViewportCommand> viewport_command(std::optional<CaptionButton> clicked) {
    // No click gives no command, so the caller can pass the frame's result on unchecked.
    if (!clicked) return std::nullopt;
    switch (*clicked) {
    case CaptionButton::Maximise: return ViewportCommand::Maximise;
    case CaptionButton::Restore:
    case CaptionButton::RestoreAlt: return ViewportCommand::LeaveMaximised;
    case CaptionButton::Minimise: return ViewportCommand::Minimise;
    case CaptionButton::Close: return ViewportCommand::Close;
    }
    return std::nullopt;
}

ResizeCursor resize_cursor(ResizeDirection direction) {
    switch (direction) {
    case ResizeDirection::North:
    case ResizeDirection::South: return ResizeCursor::Vertical;
    case ResizeDirection::East:
    case ResizeDirection::West: return ResizeCursor::Horizontal;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest: return ResizeCursor::DiagonalNeSw;
    case ResizeDirection::NorthWest:
    case ResizeDirection::SouthEast: return ResizeCursor::DiagonalNwSe;
    }
    return ResizeCursor::Vertical;
}

std::array<ResizeRegion, 8> resize_regions(Rect w) {
    const float c = kResizeCorner;
    const float e = kResizeEdge;
    using D = ResizeDirection;
    // For an 800 by 600 window at the origin, the north-west corner is 0 to 14 both ways, the
    // north edge runs from x = 14 to 786 and is 6 deep, and the west edge runs from y = 14 to 586.
    return {{
        {D::NorthWest, {w.left, w.top, w.left + c, w.top + c}},
        {D::NorthEast, {w.right - c, w.top, w.right, w.top + c}},
        {D::SouthWest, {w.left, w.bottom - c, w.left + c, w.bottom}},
        {D::SouthEast, {w.right - c, w.bottom - c, w.right, w.bottom}},
        {D::North, {w.left + c, w.top, w.right - c, w.top + e}},
        {D::South, {w.left + c, w.bottom - e, w.right - c, w.bottom}},
        {D::West, {w.left, w.top + c, w.left + e, w.bottom - c}},
        {D::East, {w.right - e, w.top + c, w.right, w.bottom - c}},
    }};
}

std::optional<ResizeDirection> resize_direction_at(const std::array<ResizeRegion, 8>& regions, Point p) {
    // The order decides where regions overlap: in a window narrower than 28 the left and right
    // corners share points, and the one listed first wins.
    for (const ResizeRegion& r : regions)
        if (r.rect.contains(p)) return r.direction;
    return std::nullopt;
}

}  // namespace vantoril::window
