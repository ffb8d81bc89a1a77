// The agent inspector drawn headless while its provider is still launched:
// only the environment, a turning arc and "Starting provider…" are shown.
#include "desks/view/agent_inspector.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "agents/codex/codex_start_worker.h"
#include "desks/agent_client.h"
#include "desks/view/media_preview.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

class AgentInspectorStartingTest : public ui::testing::HeadlessPainters {};

TEST_F(AgentInspectorStartingTest, AStartingProviderShowsOnlyItsStartingNote) {
    AgentSession session;
    session.state = std::make_unique<AgentSessionState>();
    session.state->client =
        make_starting_codex_client(std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
    ASSERT_TRUE(session.state->client->starting());
    MediaPreviewSlot media;
    const ui::Rect area{0, 0, 400, 500};
    const ui::Rect region = inspector_region(area);
    InspectorOutcome outcome;
    ui::testing::Bounds arc;
    run_frame([&](ImDrawList& painter) {
        outcome = draw_agent_inspector(*frame_, area, session, nullptr, media, true);
        arc = ui::testing::bounds_of(painter, ui::ACCENT_CYAN);
    });
    EXPECT_FALSE(outcome.answer);
    EXPECT_FALSE(outcome.account_switching);
    ASSERT_GT(arc.count, 0) << "the turning arc";
    const float line = ImGui::GetTextLineHeight();
    EXPECT_GE(arc.left, region.left);
    EXPECT_LE(arc.right, region.left + line + 1.0f);
    EXPECT_LE(arc.bottom, region.top + 4 * line) << "at the top, under the environment";
}

}  // namespace
}  // namespace vantoril::window::view

namespace vantoril::window::view {
namespace {

TEST(SignInNote, NamesTheProvider) {
    EXPECT_EQ(sign_in_note("Kiro"),
              "Kiro uses its provider-owned local sign-in. ACP agents execute their own tools; Vantoril does not claim "
              "client filesystem or terminal capabilities.");
}

}  // namespace
}  // namespace vantoril::window::view
