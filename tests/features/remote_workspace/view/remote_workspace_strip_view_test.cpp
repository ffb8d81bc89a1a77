// The remote workspace strip under a pointer: a tab click changes the view,
// a drag on the empty part starts a window move (on a tab it does not), and
// a primary double click there maximises or restores.
#include "features/remote_workspace/view/remote_workspace_strip.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/workspace_tabs.h"
#include "ui/chrome_shapes.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

class RemoteStripTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        window_size_ = ImVec2(800, 300);
        view_.name = "Harbour";
        view_.last_refresh = RemoteClock::now();
    }
    RemoteStripActions frame(ImVec2 pointer, bool down, bool maximised = false) {
        RemoteStripActions acts;
        run_frame([&](ImDrawList&) { acts = draw_remote_workspace_strip(*frame_, kStrip, view_, window::testing::workspace_tabs(), maximised); }, pointer,
                  down);
        return acts;
    }
    // The centre of the "tasks" tab: after 40 points, the plate and "campus".
    ImVec2 tasks_tab() {
        float x = 0;
        run_frame([&](ImDrawList&) {
            x = kStrip.left + 40.0f + layout_line(*frame_, view_.name, ui::kTitlePlateNameSize, ui::WHITE).size.x +
                ui::kTitlePlatePadding +
                ui::view_tab_width(layout_line(*frame_, "campus", ui::kViewTabLabelSize, ui::WHITE).size.x) +
                ui::view_tab_width(layout_line(*frame_, "tasks", ui::kViewTabLabelSize, ui::WHITE).size.x) / 2 +
                ui::kViewTabLean / 2;
        });
        return ImVec2(x, 20);
    }
    static constexpr ui::Rect kStrip{0, 0, 800, 40};
    const ImVec2 empty_{760, 20};
    RemoteWorkspaceView view_;
};

// The "⋯" menu's items run in the frame of its button's click, and not
// before the menu is opened.
TEST_F(RemoteStripTest, TheNavigationMenuRunsItsItemsFromTheClickOn) {
    const ui::Rect anchor{10, 10, 40, 30};
    const bool opened_rows[] = {false, true, false};
    const bool ran_rows[] = {false, true, true};
    for (std::size_t i = 0; i < 3; ++i) {
        bool ran = false, items = false;
        run_frame([&](ImDrawList&) { ran = run_navigation_menu(*frame_, anchor, opened_rows[i], [&] { items = true; }); });
        EXPECT_EQ(ran, ran_rows[i]) << i;
        EXPECT_EQ(items, ran_rows[i]) << i;
    }
}

TEST_F(RemoteStripTest, ATabClickChangesTheViewAndItsCopyAndAsksAgain) {
    const ImVec2 tab = tasks_tab();
    frame(tab, false);
    frame(tab, true);
    frame(tab, false);
    EXPECT_EQ(view_.selector, (RemoteViewSelector{RemoteViewKind::Tasks}));
    EXPECT_EQ(view_.selector_copy, (RemoteViewSelector{RemoteViewKind::Tasks}));
    EXPECT_FALSE(view_.last_refresh);
}

TEST_F(RemoteStripTest, DraggingTheEmptyPartStartsOneMoveAndDraggingATabNone) {
    const struct {
        const char* name;
        bool on_tab;
        int moves;
    } cases[] = {{"empty part", false, 1}, {"tab", true, 0}};
    for (const auto& c : cases) {
        const ImVec2 from = c.on_tab ? tasks_tab() : empty_;
        int moves = 0;
        frame(from, false);
        moves += frame(from, true).start_move;
        for (int step = 1; step <= 5; ++step) moves += frame(ImVec2(from.x + 10 * step, from.y + 6 * step), true).start_move;
        moves += frame(ImVec2(from.x + 60, from.y + 40), false).start_move;
        EXPECT_EQ(moves, c.moves) << c.name;
        // Pressing and releasing without moving starts none.
        frame(from, false);
        EXPECT_FALSE(frame(from, true).start_move) << c.name;
        EXPECT_FALSE(frame(from, false).start_move) << c.name;
    }
}

TEST_F(RemoteStripTest, ADoubleClickOnTheEmptyPartMaximisesOrRestores) {
    for (const bool maximised : {false, true}) {
        std::optional<ui::ViewportCommand> command;
        for (int i = 0; i < 30; ++i) frame(empty_, false, maximised);  // past the last click's double-click time
        for (bool down : {true, false, true, false})
            if (auto acts = frame(empty_, down, maximised); acts.window_command) command = acts.window_command;
        EXPECT_EQ(command, maximised ? ui::ViewportCommand::LeaveMaximised : ui::ViewportCommand::Maximise);
    }
    // A single click does nothing to the window.
    std::optional<ui::ViewportCommand> command;
    frame(ImVec2(700, 20), false);
    for (int i = 0; i < 30; ++i) frame(ImVec2(700, 20), false);  // past the double-click time
    for (bool down : {true, false})
        if (auto acts = frame(ImVec2(700, 20), down); acts.window_command) command = acts.window_command;
    EXPECT_FALSE(command);
}

}  // namespace
}  // namespace vantoril::window::view
