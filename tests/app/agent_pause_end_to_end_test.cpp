// A paused agent in the real program's window on a virtual X server: the real
// Codex CLI, against a scripted model on loopback, reaches its account's
// usage limit on its first turn; with automatic switching on and no other
// account, the desk pauses its queued work and says so above the
// conversation. The next prompt the user sends lets it go on, and the notice
// goes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/inspector_card.h"
#include "desks/provider_switching.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "storage/settings_json.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;
using test::type_text;

using vantoril::test::codex_cli;
constexpr const char* kPauseReply = "The quay is clear again.";

class AgentPauseEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    std::atomic<int> turns_{0};
    // The first turn meets the usage limit; later ones are answered.
    test::ModelEndpoint model_{[this](const test::ModelRequest& request) -> test::ModelAnswer {
        if (!test::is_post_to(request, "/responses")) return {};
        if (turns_++ == 0)
            return {"429 Too Many Requests", "application/json",
                    R"({"error":{"type":"usage_limit_reached","message":"The usage limit has been reached",)"
                    R"("plan_type":"plus","resets_in_seconds":3600}})"};
        return test::responses_message_answer(kPauseReply);
    }};
    fs::path project_;
};

TEST_F(AgentPauseEndToEnd, AnAgentPausedAtItsUsageLimitShowsItsNoticeAndGoesOnWithTheNextPrompt) {
    if (HasFatalFailure()) return;
    storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}});
    settings.conversations[0].runtime.switch_.automatic = true;
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots();
    const ui::Rect region = window::view::inspector_region(central);
    // A stretch of the notice's first line where, once the notice is gone, the
    // console toolbar's row writes nothing (between its state word and its mode).
    const ui::Rect notice{region.left + 40.0f, region.top, region.left + 108.0f,
                          region.top + window::view::kPausedNoticeTextSize + 2.0f};
    auto notice_pixels = [&](const ui::RgbaImage& shot) { return test::count_near(shot, notice, ui::TEXT_DIM, 40); };
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();
    test::Drive run = drive(
        {
            click(test::single_agent_row(settings, "Codex 7"), "desk"),
            test::desk_idle("desk-settled"),
            click(console.composer, "field"),
            type_text("Is the quay clear?", "typed"),
            press_key("Return", "sent"),
            test::watch_screen([&](const ui::RgbaImage& shot) { return notice_pixels(shot) > 12; }, "paused"),
            click(console.composer, "field-again"),
            type_text("Look again, please", "typed-again"),
            press_key("Return", "sent-again"),
            test::desk_idle("resumed", [&] { return turns_ >= 2; }),
            click(stop, "stopped"),
        },
        "agent-pause");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("paused"));
    EXPECT_GT(notice_pixels(run.shots.at("paused")), 12) << "the paused notice";
    ASSERT_TRUE(run.shots.contains("resumed"));
    EXPECT_LT(notice_pixels(run.shots.at("resumed")), 4) << "the notice went with the prompt";
    EXPECT_GE(turns_.load(), 2) << "the second prompt reached the model";
}

// Without automatic switching the limit leaves the agent unpaused (only the
// automatic switch pauses it); its header's status line and its campus desk
// say "Account limit", the campus offers "Switch account", its identity card
// shows the error the turn left, and its team row, which names how far its
// session has come, says "Ready".
TEST_F(AgentPauseEndToEnd, AnAgentAtItsUsageLimitWithoutAutomaticSwitchingStaysUnpausedAndItsHeaderAndCampusSayAccountLimit) {
    if (HasFatalFailure()) return;
    const storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}});
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots();
    const ui::Rect region = window::view::inspector_region(central);
    const ui::Rect notice{region.left + 40.0f, region.top, region.left + 108.0f,
                          region.top + window::view::kPausedNoticeTextSize + 2.0f};
    auto notice_pixels = [&](const ui::RgbaImage& shot) { return test::count_near(shot, notice, ui::TEXT_DIM, 40); };
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    // The header names the state alone: on a line of its own beside the
    // identity card, else ahead of the provider's text.
    const ui::Vec2 at = desk.beside ? desk.status : desk.detail;
    // (The separator's small dot may stay below the text colour.)
    const float word = measure.width("Account limit", 14.0f);
    const ui::Rect status_line{at.x, at.y, at.x + desk.line_width, at.y + 16.0f};
    const float slack = desk.beside ? 6.0f : 12.0f;
    const float ready = measure.width("Ready", 11.0f);
    // Once the failed turn has ended: the header and campus say the limit, the
    // team row the session's own state.
    auto says_limit = [&](const ui::RgbaImage& shot) {
        return std::abs(test::lit_span(shot, status_line, ui::TEXT_DIM) - word) <= slack &&
               std::abs(test::lit_span(shot, test::team_row_detail(settings, "Codex 7"), ui::TEXT_MUTED) - ready) <=
                   5.0f &&
               test::count_near(shot, test::page_beside_agent_desk(), ui::Color32::rgb(0xFFB20A), 30) > 60;
    };
    test::Drive run = drive(
        {
            click(test::single_agent_row(settings, "Codex 7"), "desk"),
            test::desk_idle("desk-settled"),
            click(console.composer, "field"),
            type_text("Is the quay clear?", "typed"),
            press_key("Return", "sent"),
            test::watch_screen(says_limit, "limited"),
            click(desk.first_button.center(), "stopped"),
        },
        "agent-limit-one-state");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("limited"));
    const ui::RgbaImage& shot = run.shots.at("limited");
    EXPECT_LT(notice_pixels(shot), 4) << "no paused notice: automatic switching is off";
    EXPECT_NEAR(test::lit_span(shot, status_line, ui::TEXT_DIM), word, slack) << "the header says \"Account limit\"";
    EXPECT_GT(test::count_near(shot, status_line, ui::WARN_AMBER, 40), 20) << "and then the provider's text";
    // The team row's second line names the session's own state.
    EXPECT_NEAR(test::lit_span(shot, test::team_row_detail(settings, "Codex 7"), ui::TEXT_MUTED), ready, 5.0f)
        << "the team list says \"Ready\"";
    // The identity card's state is the provider's error (its ring), not idle (its dot).
    const ui::Rect card_state{desk.status_dot.x - 8.0f, desk.status_dot.y - 8.0f, desk.status_dot.x + 60.0f,
                              desk.status_dot.y + 10.0f};
    EXPECT_GT(test::count_near(shot, card_state, window::identity_state_color(window::IdentityState::Error), 12), 6)
        << "the card says \"error\"";
    EXPECT_EQ(test::count_near(shot, card_state, window::identity_state_color(window::IdentityState::Idle), 12), 0);
    // The campus beside the desk offers the switch.
    EXPECT_GT(test::count_near(shot, test::page_beside_agent_desk(), ui::Color32::rgb(0xFFB20A), 30), 60)
        << "the campus's \"Switch account\"";
}

}  // namespace
}  // namespace vantoril
