/*
 * Checks the geometry and the lookups of the window frame: which areas are laid out, where the top
 * band goes, what a caption button does and which edge a pointer can resize. Rectangles are given
 * as left, top, right, bottom.
 */
#include <gtest/gtest.h>

#include "window/window_chrome.h"

namespace vantoril::window {
namespace {

TEST(WindowChrome, RemoteWorkspaceSkipsTheLocalAreas) {
    using A = FrameArea;
    // A remote workspace shares just the title bar and sidebar with a local one, and the order of
    // the areas is part of the result.
    EXPECT_EQ(frame_areas(true), (std::vector<A>{A::TitleBar, A::Sidebar, A::RemoteBand, A::RemoteCentral}));
    auto local = frame_areas(false);
    EXPECT_EQ(local, (std::vector<A>{A::TitleBar, A::Sidebar, A::Inspectors, A::WorkspaceDialogs, A::LocalBand,
                                     A::NotificationCentre, A::CentralPanel, A::ReleaseNotes, A::PageTabWebViews,
                                     A::LocalAgentWindow, A::VersionChecks}));
}

TEST(WindowChrome, WorkspaceBandSpansTheFreeAreaUnderTheScreenEdge) {
    struct Row {
        Rect free_area;
        float screen_right;
        std::optional<WorkspaceBand> want;
    };
    // The band starts at the free area's left side and ends at the smaller of the two right edges.
    // With 1380 against a screen edge of 1000 it stops at 1000 and the flag is set. When the right
    // edge is not beyond the left, as with 232 and 232, there is no band.
    const Row rows[] = {
        {{232, 41, 1380, 850}, 1380, WorkspaceBand{{232, 0, 1380, 40}, false}},
        {{232, 41, 870, 850}, 1380, WorkspaceBand{{232, 0, 870, 40}, false}},  // inspectors narrow it
        {{232, 41, 1380, 850}, 1000, WorkspaceBand{{232, 0, 1000, 40}, true}},
        {{232, 41, 232, 850}, 200, std::nullopt},  // narrower than the sidebar
        {{232, 41, 232, 850}, 1380, std::nullopt},
        {{232, 41, 1380, 850}, 232, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(workspace_band(r.free_area, 0.0f, r.screen_right), r.want) << r.screen_right;
}

TEST(WindowChrome, CaptionButtonsSendViewportCommands) {
    struct Row {
        int kind;
        std::optional<ViewportCommand> want;
    };
    // Kinds 1 and 3 lead to the same command; the numbers just outside 0 to 4 name no button and
    // give no command.
    const Row rows[] = {
        {0, ViewportCommand::Maximise}, {1, ViewportCommand::LeaveMaximised}, {2, ViewportCommand::Minimise},
        {3, ViewportCommand::LeaveMaximised}, {4, ViewportCommand::Close},   {-1, std::nullopt},
        {5, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(viewport_command(caption_button_from_kind(r.kind)), r.want) << r.kind;
    EXPECT_EQ(viewport_command(std::nullopt), std::nullopt);
    EXPECT_TRUE(caption_button_shows_restore(CaptionButton::RestoreAlt));
    EXPECT_FALSE(caption_button_shows_restore(CaptionButton::Maximise));
    EXPECT_EQ(caption_button_hover(CaptionButton::RestoreAlt), "Restore");
    EXPECT_EQ(caption_button_hover(CaptionButton::Minimise), "Minimise");
    EXPECT_EQ(kCaptionCloseHoverFill, Color::rgb(0x9A485B));
}

TEST(WindowChrome, ResizeRegionsAlongTheEdge) {
    using D = ResizeDirection;
    auto regions = resize_regions({0, 0, 1000, 800});
    // Corners are 14 square and edges 6 thick, filling the gap between corners: East starts at
    // 1000 - 6 = 994 and runs down from 14 to 800 - 14 = 786.
    EXPECT_EQ(regions[0], (ResizeRegion{D::NorthWest, {0, 0, 14, 14}}));
    EXPECT_EQ(regions[7], (ResizeRegion{D::East, {994, 14, 1000, 786}}));
    struct Row {
        Point p;
        std::optional<D> want;
    };
    // Right and bottom sides are outside a region: x 13 is still the corner, x 14 is North, and y
    // 6 is already past the edge strip.
    const Row rows[] = {
        {{3, 3}, D::NorthWest},   {{13, 13}, D::NorthWest}, {{500, 2}, D::North},     {{500, 6}, std::nullopt},
        {{995, 3}, D::NorthEast}, {{3, 400}, D::West},      {{997, 400}, D::East},    {{500, 797}, D::South},
        {{5, 795}, D::SouthWest}, {{995, 795}, D::SouthEast}, {{500, 400}, std::nullopt}, {{14, 2}, D::North},
    };
    for (const Row& r : rows) EXPECT_EQ(resize_direction_at(regions, r.p), r.want) << r.p.x << "," << r.p.y;
}

TEST(WindowChrome, ResizeCursorShapes) {
    using D = ResizeDirection;
    using C = ResizeCursor;
    const std::pair<D, C> rows[] = {{D::North, C::Vertical},        {D::South, C::Vertical},
                                    {D::East, C::Horizontal},       {D::West, C::Horizontal},
                                    {D::NorthEast, C::DiagonalNeSw}, {D::SouthWest, C::DiagonalNeSw},
                                    {D::NorthWest, C::DiagonalNwSe}, {D::SouthEast, C::DiagonalNwSe}};
    for (auto [d, c] : rows) EXPECT_EQ(resize_cursor(d), c);
}

}  // namespace
}  // namespace vantoril::window
