// An agent's question in the notification strip, drawn headless at the
// program's window sizes: its row is "OK" and "Open", each half the card's
// content, whatever answers the question carries. "Open" opens the agent;
// "OK" only takes the click, so the card body does not react to it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "shell/notification_strip.h"
#include "shell/view/notification_strip.h"
#include "shell/window_chrome.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

using ui::testing::bounds_of;

class StripQuestionCardTest : public ui::testing::HeadlessPainters {
protected:
    // Runs the body directly between NewFrame and Render, so the strip has to open its own
    // windows. The draw lists stay filled after Render, which is what cards_painter() reads.
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    // Hovers, presses and releases at one point, a frame each. Only the result of the release
    // frame is returned; what the two earlier frames report is overwritten.
    StripActions click(const std::function<StripActions()>& body, ImVec2 at) {
        StripActions last;
        for (bool down : {false, true, false}) frame([&] { last = body(); }, at, down);
        return last;
    }
    // ImGui builds a child window's name from its parent's name, its own and an id, hence the
    // search for a part of the name. The list belongs to ImGui and is rebuilt by the next frame
    // that draws the window, so measure it before clicking. With no match the failure is recorded
    // and the first window's list serves only to have something to return.
    const ImDrawList& cards_painter() {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("##notification-cards") != std::string_view::npos)
                return *window->DrawList;
        ADD_FAILURE() << "no card list";
        return *GImGui->Windows.front()->DrawList;
    }
};

Notice agent_question(std::vector<PermissionOption> options) {
    Notice n;
    n.key = "approval:7:2:feed";
    n.kind = NoticeKind::Question;
    n.title = "Scout \u00b7 Answer the agent";
    n.body = "The agent has a question";
    n.icon = "!";
    RequestNoticeSource source;
    source.agent = {7, 2};
    source.session_id = "thread";
    source.request_id = "4";
    source.options = std::move(options);
    n.source = std::move(source);
    return n;
}

TEST_F(StripQuestionCardTest, AQuestionCardOffersOkAndOpenAtHalfTheContentEach) {
    struct Case {
        const char* name;
        std::vector<PermissionOption> options;
    };
    const Case cases[] = {
        {"a single-choice question's answers", {{"Red", "Red"}, {"Green", "Green"}, {"Blue", "Blue"}}},
        {"a question with no answers listed", {}},
    };
    // Each screen size is run with both option lists, so neither the width nor the number of
    // answers may change the row.
    for (const ui::Rect screen : {ui::Rect{0, 0, 1380, 850}, ui::Rect{0, 0, 960, 600}}) {
        ImGui::GetIO().DisplaySize = ImVec2(screen.width(), screen.height());
        // The strip is optional because a remote window has none; with `remote` false it is
        // present and can be dereferenced. At 1380 by 850 it runs from 232 to 1380, so the layout
        // below gets 1148 less the margin on both sides.
        const ui::Rect strip = *frame_layout(screen, false).strip;
        const StripLayout layout = layout_notification_strip(strip.width() - 2 * kStripMarginX, 0, false, false);
        const StripAreas areas = strip_areas(strip, layout);
        for (const Case& with : cases) {
            SCOPED_TRACE(std::string(with.name) + " at " + std::to_string(static_cast<int>(screen.width())));
            const std::vector<Notice> notices = {agent_question(with.options)};
            StripModel model;
            model.notices = notices;
            auto draw = [&] { return draw_notification_strip(*frame_, strip, model); };
            frame([&] { draw(); });

            // Two chips on one line, across the card's content.
            const ui::testing::Bounds chips = bounds_of(cards_painter(), kChipFill);
            // Chips and card are told apart by fill colour alone, and their bounds mean something
            // only once the counts below are above zero.
            const ui::testing::Bounds card = bounds_of(cards_painter(), kCardFill);
            ASSERT_GT(chips.count, 0);
            ASSERT_GT(card.count, 0);
            EXPECT_NEAR(card.right - card.left, layout.item_width, 1.0f) << "the card keeps its width";
            // The chips together must reach from one inner padding of the card to the other, hence
            // the item width less the padding twice.
            EXPECT_NEAR(chips.right - chips.left, layout.item_width - 2 * kStripCardPadX, 1.0f);
            EXPECT_LE(card.bottom, areas.inner.bottom + 0.5f);

            // Two equal label sizes are enough here, as only the horizontal centres of the two
            // buttons are taken from this layout. The height to click at comes from the chips
            // actually drawn.
            const std::vector<ui::Vec2> sizes(2, ui::Vec2{10, 14});
            const StripDecisionLayout d =
                strip_decision_card_layout({areas.list.left, areas.list.top}, layout.item_width, sizes);
            const float middle = (chips.top + chips.bottom) * 0.5f;
            const ImVec2 ok(d.buttons[0].center().x, middle);
            const ImVec2 open(d.buttons[1].center().x, middle);

            const StripActions on_ok = click(draw, ok);
            EXPECT_FALSE(on_ok.answer) << "OK answers nothing";
            EXPECT_FALSE(on_ok.open_source);
            EXPECT_FALSE(on_ok.card_body) << "the button took the click";
            const StripActions on_open = click(draw, open);
            EXPECT_FALSE(on_open.answer);
            ASSERT_TRUE(on_open.open_source);
            // The model holds a single notice, so the source to open is at index 0.
            EXPECT_EQ(*on_open.open_source, 0u);
            EXPECT_FALSE(on_open.card_body);
        }
    }
}

}  // namespace
}  // namespace vantoril::window::view
