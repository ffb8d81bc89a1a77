// A message typed at a Claude Code desk while its turn runs, in the real
// program's window on a virtual X server: the real CLI (against a loopback
// model that holds its first reply) takes it into the running turn and
// passes it on to the model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_model_server.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "support/wait.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::kScreen;

class AgentClaudeSteeringEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(test::claude_cli.string())) return;
        ASSERT_TRUE(model_.ok());
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        env_["ANTHROPIC_BASE_URL"] = model_.base_url();
        env_["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
        env_["DISABLE_AUTOUPDATER"] = "1";
        const fs::path config = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
        fs::create_directories(config);
        std::ofstream(config / "settings.json") << R"({"apiKeyHelper": "echo test-key-for-the-scripted-endpoint"})";
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, "Claude 7"}});
        s.conversations[0].provider = providers::ProviderCli::ClaudeCode;
        return s;
    }

    test::HeldFirstReplyServer model_{"Noted."};
    fs::path project_;
};

TEST_F(AgentClaudeSteeringEndToEnd, AMessageTypedWhileClaudeWorksReachesTheRunningTurn) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    auto window = open_window("agent-claude-steering");
    ASSERT_TRUE(window->ok()) << window->failure();
    const ui::Rect stop_agent = window::view::agent_desk_layout(central).first_button;
    ASSERT_TRUE(test::click_until(*window, test::single_agent_row(seeded(), "Claude 7", providers::ProviderCli::ClaudeCode),
                                  [&](const ui::RgbaImage& shot) {
                                      return test::count_near(shot, stop_agent, ui::TEXT, 40) > 20;
                                  }))
        << "the agent's desk did not open";

    // The first prompt waits as the pending instruction until the agent is
    // ready, then its turn reaches the model, which holds its reply.
    const ui::Vec2 composer = test::agent_desk_spots(providers::ProviderCli::ClaudeCode).composer;
    window->click(composer);
    window->type("Write a haiku.");
    window->key("Return");
    ASSERT_TRUE(test::wait_until([&] { return model_.asked(); }, std::chrono::seconds(90),
                                 std::chrono::milliseconds(100)))
        << "the prompt did not reach the model\n" << window->errors();

    // While the turn runs the drawer says a message now is read after the
    // current tool call.
    const ui::Rect region = window::view::inspector_region(central);
    const window::view::DrawerLayout drawer =
        window::view::conversation_drawer_layout(region, false, 0.0f, window::view::kDrawerCardHeight, false);
    const ui::Rect editor = window::view::composer_layout(drawer.composer).editor;
    auto note_pixels = [&](const ui::RgbaImage& shot) { return test::count_near(shot, drawer.note, ui::TEXT_MUTED, 30); };
    const auto working = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) { return note_pixels(shot) > 0; });
    ASSERT_TRUE(working) << "no working note while the turn runs\n" << window->errors();
    window->keep(*working, "working");
    const int note_before = note_pixels(*working);

    // Typed while the turn runs: written into that turn at once, so the
    // composer empties and the working note stays (a held-back text would
    // stay as the draft under the shorter waiting note).
    window->click(composer);
    window->type("Make it about the sea.");
    const int empty_editor = test::count_near(*working, editor, ui::TEXT, 40);  // the placeholder and caret
    int typed = 0;
    ASSERT_TRUE(test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        typed = test::count_near(shot, editor, ui::TEXT, 40);
        return typed > empty_editor + 40;
    })) << "the typed text is not in the composer";
    window->key("Return");
    const auto taken = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        const int note = note_pixels(shot);
        return test::count_near(shot, editor, ui::TEXT, 40) < (empty_editor + typed) / 2 &&
               note * 10 >= note_before * 9 && note * 10 <= note_before * 11;
    });
    if (!taken) window->keep(window->screen(), "not-taken");
    EXPECT_TRUE(taken) << "the message was not taken into the running turn";
    model_.release();
    const bool passed_on = test::wait_until([&] { return model_.seen("Make it about the sea."); },
                                            std::chrono::seconds(90), std::chrono::milliseconds(100));
    window->keep(window->screen(), "after");
    EXPECT_TRUE(passed_on) << "the message typed during the turn did not reach the model\n" << window->errors();

    // One click on "Stop agent": once stopped the button reads "Restart agent",
    // so a second click would start the agent again (and closing would ask first).
    const ui::Vec2 dot = window::view::agent_desk_layout(central).status_dot;
    window->click(stop_agent.center());
    EXPECT_TRUE(test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, dot.x, dot.y), window::identity_state_color(window::IdentityState::Stopped),
                          60);
    }, std::chrono::seconds(90))) << "the agent did not stop\n" << window->errors();
    EXPECT_EQ(window->close(), 0) << window->errors();
}

}  // namespace
}  // namespace vantoril
