// The remote agent inspector's side panel under a headless pointer: its fill
// and margins, its close tab, the grip that resizes it within its bounds,
// and when it opens for the agent the view shows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "core/inspector_card.h"
#include "features/remote_workspace/view/remote_workspace_page.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::app {
namespace {

class RemoteInspectorPanelTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
        window_size_ = ImVec2(1200, 800);
        state_.inspector_open = true;
        state_.inspected_agent = 7;
    }
    // The panel where the body's split puts it, from the state's width.
    ui::Rect panel() const {
        return window::split_for_inspector(kBody, state_.inspector_width, window::kChatInspectorMinWidth).inspector;
    }
    void frame(ImVec2 pointer, bool down, const std::function<void()>& content = {}) {
        run_frame([&](ImDrawList&) { draw_remote_inspector_panel(*frame_, panel(), state_, content); }, pointer, down);
    }
    static constexpr ui::Rect kBody{200, 60, 1150, 760};
    RemoteWindowFocus state_;
};

// The content's background is the panel: a gradient from #080809 tinted
// toward violet (#080809 → #B653FF at 0.06) down to #050505, and a 2-point
// rail on its left edge from #343438 to #202024; no flat fill.
TEST_F(RemoteInspectorPanelTest, ThePanelIs430WideOnItsGradientAndRailAndItsContentKeepsItsMargins) {
    EXPECT_EQ(RemoteWindowFocus{}.inspector_width, 430.0f);
    const ui::Rect p = panel();
    EXPECT_EQ(p.width(), 430.0f);
    EXPECT_EQ(p.right, kBody.right);
    ImVec2 cursor, room;
    ui::testing::Bounds flat, top, bottom, rail_top, rail_bottom;
    const ui::Color32 tinted = ui::lerp_color_unmultiplied(ui::Color32::rgb(0x080809), ui::Color32::rgb(0xB653FF), 0.06f);
    frame(ImVec2(-1, -1), false, [&] {
        cursor = ImGui::GetCursorScreenPos();
        room = ImGui::GetContentRegionAvail();
        const ImDrawList& painter = *ImGui::GetCurrentWindow()->ParentWindow->DrawList;
        flat = ui::testing::bounds_of(painter, ui::SURFACE_1);
        top = ui::testing::bounds_of(painter, tinted);
        bottom = ui::testing::bounds_of(painter, ui::Color32::rgb(0x050505));
        rail_top = ui::testing::bounds_of(painter, ui::Color32::rgb(0x343438));
        rail_bottom = ui::testing::bounds_of(painter, ui::Color32::rgb(0x202024));
    });
    EXPECT_NE(tinted, ui::Color32::rgb(0x080809)) << "the tint shows";
    EXPECT_EQ(flat.count, 0) << "no flat fill";
    ASSERT_GT(top.count, 0);
    ASSERT_GT(bottom.count, 0);
    EXPECT_FLOAT_EQ(top.left, p.left);
    EXPECT_FLOAT_EQ(top.right, p.right);
    EXPECT_FLOAT_EQ(top.top, p.top);
    EXPECT_FLOAT_EQ(top.bottom, p.top) << "the tinted colour only at the top corners";
    EXPECT_FLOAT_EQ(bottom.left, p.left);
    EXPECT_FLOAT_EQ(bottom.right, p.right);
    EXPECT_FLOAT_EQ(bottom.top, p.bottom);
    EXPECT_FLOAT_EQ(bottom.bottom, p.bottom);
    ASSERT_GT(rail_top.count, 0);
    ASSERT_GT(rail_bottom.count, 0);
    EXPECT_FLOAT_EQ(rail_top.left, p.left);
    EXPECT_FLOAT_EQ(rail_top.right, p.left + 2.0f);
    EXPECT_FLOAT_EQ(rail_top.top, p.top);
    EXPECT_FLOAT_EQ(rail_bottom.bottom, p.bottom);
    EXPECT_FLOAT_EQ(rail_bottom.right, p.left + 2.0f);
    EXPECT_FLOAT_EQ(cursor.x, p.left + 14.0f);
    EXPECT_FLOAT_EQ(cursor.y, p.top + 12.0f);
    EXPECT_FLOAT_EQ(room.x, p.width() - 28.0f);
    EXPECT_FLOAT_EQ(room.y, p.height() - 24.0f);
}

TEST_F(RemoteInspectorPanelTest, AClickOnTheCloseTabClosesTheInspector) {
    const ui::Rect tab = window::close_tab_rect({panel().left, panel().top});
    const ImVec2 at(tab.center().x, tab.center().y);
    frame(at, false);
    frame(at, true);
    EXPECT_TRUE(state_.inspector_open) << "closes on release";
    frame(at, false);
    EXPECT_FALSE(state_.inspector_open);
    EXPECT_EQ(state_.inspector_width, 430.0f);
    // A click in the panel itself leaves it open.
    state_.inspector_open = true;
    const ImVec2 inside(panel().left + 100.0f, panel().top + 100.0f);
    frame(inside, false);
    frame(inside, true);
    frame(inside, false);
    EXPECT_TRUE(state_.inspector_open);
}

TEST_F(RemoteInspectorPanelTest, DraggingTheLeftEdgeResizesThePanelDownTo340) {
    const struct {
        const char* name;
        float drag;  // to the right
        float width;
    } cases[] = {
        {"wider", -60.0f, 490.0f},
        {"narrower", 50.0f, 380.0f},
        {"no narrower than 340", 300.0f, 340.0f},
    };
    for (const auto& c : cases) {
        state_.inspector_width = 430.0f;
        const float y = (panel().top + panel().bottom) / 2;
        const float x = panel().left;
        frame(ImVec2(x, y), false);
        frame(ImVec2(x, y), true);
        // The pointer moves in steps, as a hand does.
        for (int step = 1; step <= 4; ++step) frame(ImVec2(x + c.drag * step / 4, y), true);
        frame(ImVec2(x + c.drag, y), false);
        EXPECT_FLOAT_EQ(state_.inspector_width, c.width) << c.name;
        EXPECT_FLOAT_EQ(panel().width(), c.width) << c.name;
        EXPECT_TRUE(state_.inspector_open) << c.name;
    }
    // A width kept below the bound, or wider than the body, is drawn within them.
    state_.inspector_width = 100.0f;
    EXPECT_EQ(panel().width(), 340.0f);
    state_.inspector_width = 5000.0f;
    EXPECT_EQ(panel().width(), kBody.width());
}

// In a narrow body the inspector takes at most half, not below 340; the kept
// width is drawn again once the body has room for it.
TEST(RemoteInspectorSplit, ANarrowBodyGivesTheInspectorAtMostHalf) {
    const struct {
        float body, kept, drawn;
    } cases[] = {
        {1149, 430, 430},  // the default window: the kept width
        {1149, 700, 574.5f},
        {729, 430, 364.5f},  // the smallest window
        {600, 430, 340},
        {300, 430, 300},  // no wider than the body
    };
    for (const auto& c : cases) {
        const window::InspectorSplit split = remote_inspector_split({231, 68, 231 + c.body, 700}, c.kept);
        EXPECT_FLOAT_EQ(split.inspector.width(), c.drawn) << c.body << " " << c.kept;
        EXPECT_FLOAT_EQ(split.page.right, split.inspector.left);
        EXPECT_FLOAT_EQ(split.inspector.right, 231 + c.body);
    }
}

// Dragging a narrowed panel starts from the width drawn.
TEST_F(RemoteInspectorPanelTest, DraggingANarrowedPanelStartsFromItsDrawnWidth) {
    state_.inspector_width = 430.0f;
    const ui::Rect narrowed = remote_inspector_split({200, 60, 929, 760}, state_.inspector_width).inspector;
    const float x = narrowed.left, y = (narrowed.top + narrowed.bottom) / 2;
    auto at = [&](ImVec2 pointer, bool down) {
        run_frame([&](ImDrawList&) { draw_remote_inspector_panel(*frame_, narrowed, state_, {}); }, pointer, down);
    };
    at(ImVec2(x, y), false);
    at(ImVec2(x, y), true);
    at(ImVec2(x - 10.0f, y), true);
    at(ImVec2(x - 10.0f, y), false);
    EXPECT_FLOAT_EQ(state_.inspector_width, narrowed.width() + 10.0f);
}

// The inspector opens for a newly shown agent and on a pick of the same
// agent; closed, it stays closed while the same agent is shown.
TEST(RemoteInspectorShown, ItOpensForAnotherAgentOrAPickAndStaysClosedOtherwise) {
    struct Step {
        std::optional<std::uint64_t> selected;
        bool requested;
        bool close_after;  // the close tab is clicked after the step
        bool shown;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing selected", {{std::nullopt, false, false, false}, {std::nullopt, true, false, false}}},
        {"an agent selected opens it", {{7, false, false, true}, {7, false, false, true}}},
        {"closed stays closed", {{7, false, true, true}, {7, false, false, false}, {7, false, false, false}}},
        {"a pick of the same agent opens it again", {{7, false, true, true}, {7, false, false, false}, {7, true, false, true}}},
        {"another agent opens it again", {{7, false, true, true}, {8, false, false, true}}},
        {"no agent then the same one", {{7, false, true, true}, {std::nullopt, false, false, false}, {7, false, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteWindowFocus state;
        for (const Step& step : c.steps) {
            EXPECT_EQ(remote_inspector_shown(state, step.selected, step.requested), step.shown);
            if (step.close_after) state.inspector_open = false;
        }
    }
}

}  // namespace
}  // namespace vantoril::app
