// The paused notice of an agent's desk drawn headless: clicked down its
// column, the handoff section opens and copies the handoff into the composer,
// and "Enable queued work for this agent" lets queued work go again.
#include "desks/view/agent_inspector.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class PausedNoticeViewTest : public ui::testing::HeadlessPainters {
protected:
    // Clicks each point down the notice's column until `done`; the bottom the
    // notice reported in the last frame.
    float click_down(AgentSessionState& s, const std::function<bool()>& done) {
        const ui::Rect region{ui::testing::kOrigin, ui::testing::kOrigin, 600.0f, 400.0f};
        float bottom = 0.0f;
        auto frame_at = [&](ImVec2 at, bool down) {
            run_frame([&](ImDrawList&) { bottom = draw_paused_notice(*frame_, region, s); }, at, down);
        };
        for (float y = region.top + 2.0f; y < region.bottom && !done(); y += 3.0f) {
            frame_at(ImVec2(region.left + 20.0f, y), false);
            frame_at(ImVec2(region.left + 20.0f, y), true);
            frame_at(ImVec2(region.left + 20.0f, y), false);
        }
        frame_at(ImVec2(-1, -1), false);
        return bottom;
    }
};

TEST_F(PausedNoticeViewTest, WithoutAHandoffTheNoticeIsItsLabelAndTheButtonThatEnablesQueuedWork) {
    AgentSessionState s;
    s.dispatch_paused = true;
    s.composer.draft = "my draft";
    const float bottom = click_down(s, [&] { return !s.dispatch_paused; });
    EXPECT_FALSE(s.dispatch_paused);
    EXPECT_EQ(s.composer.draft, "my draft");
    // The label's line and one button: no handoff section between them.
    EXPECT_LT(bottom - ui::testing::kOrigin, kPausedNoticeTextSize + 6.0f + 2.0f * ImGui::GetFontSize() + 8.0f);
}

TEST_F(PausedNoticeViewTest, TheSavedHandoffOpensAndIsCopiedIntoThePromptBeforeQueuedWorkIsEnabled) {
    AgentSessionState s;
    s.dispatch_paused = true;
    s.switch_handoff = "Continue the harbour survey from the east quay.";
    s.composer.draft = "my draft";
    bool copied_while_paused = false;
    click_down(s, [&] {
        if (s.dispatch_paused && s.composer.draft == s.switch_handoff) copied_while_paused = true;
        return !s.dispatch_paused;
    });
    EXPECT_TRUE(copied_while_paused) << "the copy comes above the button";
    EXPECT_EQ(s.composer.draft, "Continue the harbour survey from the east quay.");
    EXPECT_FALSE(s.dispatch_paused);
    EXPECT_TRUE(s.pending_instruction == std::nullopt) << "nothing is sent";
}

}  // namespace
}  // namespace vantoril::window::view
