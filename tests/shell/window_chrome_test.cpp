/*
 * Checks the window's geometry and its caption buttons as plain calculations, with no frame drawn.
 * The band and the layout are table driven: each row gives an input rectangle and the complete
 * result expected, including the cases where a part is absent or shrinks to nothing.
 */
#include <gtest/gtest.h>

#include "shell/window_chrome.h"

namespace vantoril::window {
namespace {

// The band starts at the free area's left and ends at the smaller of the free area's right and the
// screen's right. With 1380 and 1000 it ends at 1000, and that is the row whose flag is true. When
// nothing is left between the two edges, as with 232 and 232, there is no band.
TEST(WindowChrome, WorkspaceBandSpansTheFreeAreaUnderTheScreenEdge) {
    struct Row {
        ui::Rect free_area;
        float screen_right;
        std::optional<WorkspaceBand> want;
    };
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

// The title bar takes 41, the sidebar 232 and the strip the bottom 78, so a height of 850 puts the
// strip's top at 772. At a height of 100 that would be 22, above the title bar's lower edge, so
// the top is held at 41 and the central area gets no height.
TEST(WindowChrome, FrameLayoutFollowsTheFixedSizes) {
    struct Row {
        const char* name;
        ui::Rect screen;
        bool remote;
        FrameLayout want;
    };
    const Row rows[] = {
        {"local",
         {0, 0, 1380, 850},
         false,
         {{0, 0, 1380, 41},
          {0, 41, 232, 850},
          ui::Rect{232, 772, 1380, 850},
          {232, 41, 1380, 772},
          WorkspaceBand{{232, 0, 1380, 40}, false}}},
        {"remote: no strip",
         {0, 0, 1380, 850},
         true,
         {{0, 0, 1380, 41},
          {0, 41, 232, 850},
          std::nullopt,
          {232, 41 + kRemoteWindowTitleHeight, 1380, 850},
          WorkspaceBand{{232, 0, 1380, 40}, false},
          ui::Rect{232, 41, 1380, 850}}},
        {"narrower than the sidebar: no band, an empty central area",
         {0, 0, 200, 600},
         false,
         {{0, 0, 200, 41}, {0, 41, 200, 600}, ui::Rect{200, 522, 200, 600}, {200, 41, 200, 522}, std::nullopt}},
        {"shorter than the strip",
         {0, 0, 960, 100},
         false,
         {{0, 0, 960, 41},
          {0, 41, 232, 100},
          ui::Rect{232, 41, 960, 100},
          {232, 41, 960, 41},
          WorkspaceBand{{232, 0, 960, 40}, false}}},
    };
    for (const Row& r : rows) EXPECT_EQ(frame_layout(r.screen, r.remote), r.want) << r.name;
}

// Only the middle button depends on the state; the order stays the same.
TEST(WindowChrome, CaptionButtonsFollowTheMaximisedState) {
    using B = ui::TitleBarAction;
    EXPECT_EQ(caption_buttons(false), (std::vector<B>{B::Minimise, B::Maximise, B::Close}));
    EXPECT_EQ(caption_buttons(true), (std::vector<B>{B::Minimise, B::Restore, B::Close}));
    EXPECT_EQ(caption_button_hover(B::Close), "Close");
    EXPECT_EQ(caption_button_hover(B::Maximise), "Maximise");
    EXPECT_EQ(viewport_command(B::Restore), ui::ViewportCommand::LeaveMaximised);
}

}  // namespace
}  // namespace vantoril::window
