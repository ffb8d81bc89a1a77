// A kept agent's conversation across a restart of the real program on a
// virtual X server: the real Codex CLI (against a scripted model on loopback)
// answers a prompt; on the next start the agent resumes the same thread from
// its rollout file and its console shows the earlier turn before anything new
// is asked. A rollout that was damaged meanwhile stops the resume with its
// sentence and keeps the agent's record and the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/codex/codex_model_server.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

using vantoril::test::codex_cli;

class AgentResumeEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Codex 7"}}); }

    storage::Settings saved() {
        auto read = storage::read_settings(test::read_file(settings_file()));
        EXPECT_TRUE(read) << (read ? "" : read.error());
        return read ? *read : storage::Settings{};
    }

    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Codex 7");
    }

    // The rollout file Codex wrote for the thread, below the profile's Codex home.
    fs::path rollout_of(const std::string& thread) const {
        const fs::path sessions = root_ / "profile" / "data" / "provider-defaults" / "codex-0" / "sessions";
        std::error_code error;
        for (fs::recursive_directory_iterator it(sessions, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->path().filename().string().ends_with(thread + ".jsonl")) return it->path();
        return {};
    }

    test::ScriptedModelServer model_{"The harbour lights are on"};
    fs::path project_;
};

TEST_F(AgentResumeEndToEnd, AKeptCodexAgentComesBackWithItsEarlierTurnInItsConsole) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots();
    const ui::Vec2 row = agent_row(seeded());
    // Each run stops the agent before the program closes.
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();

    // First run: one prompt, answered.
    std::string thread;
    {
        test::Drive run = drive({click(row, "desk"), test::desk_idle("desk-settled"), click(console.composer, "field"),
                                 test::type_text("Are the harbour lights on?", "typed"), press_key("Return", "sent"),
                                 test::desk_idle("reply", [&] { return model_.responses_served() >= 1; }),
                                 click(stop, "stopped")},
                                "agent-resume-first");
        EXPECT_EQ(run.program_code, 0) << run.err;
        ASSERT_GE(model_.responses_served(), 1) << "the prompt reached the model";
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        thread = after.conversations[0].thread_id;
        ASSERT_FALSE(thread.empty()) << "the kept record names the thread";
        ASSERT_FALSE(rollout_of(thread).empty()) << "Codex kept the thread's rollout";
    }

    // Second run: nothing is typed; the transcript already shows the earlier
    // instruction and the agent's reply.
    {
        const int served = model_.responses_served();
        // Until the console shows the earlier turn again.
        auto restored = [&](const ui::RgbaImage& shot) {
            return test::count_near(shot, console.transcript, ui::TEXT, 40) > 100;
        };
        test::Drive run = drive({click(row, "desk"), test::watch_screen(restored, "restored"), click(stop, "stopped")},
                                "agent-resume-second");
        EXPECT_EQ(run.program_code, 0) << run.err;
        const ui::RgbaImage& shot = run.shots["restored"];
        EXPECT_GT(test::count_near(shot, console.transcript, ui::TEXT, 40), 100) << "the earlier instruction and reply";
        EXPECT_EQ(model_.responses_served(), served) << "the history came from the rollout, not the model";
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        EXPECT_EQ(after.conversations[0].thread_id, thread) << "the same thread was resumed";
    }
}

TEST_F(AgentResumeEndToEnd, ADamagedRolloutStopsTheResumeWithItsSentenceAndKeepsTheRecord) {
    if (HasFatalFailure()) return;
    const std::string thread = "019b2c3d-4e5f-7a60-8b71-92a3b4c5d6e7";
    const fs::path rollout = root_ / "profile" / "data" / "provider-defaults" / "codex-0" / "sessions" / "2026" / "12" /
                             "17" / ("rollout-2026-12-17T10-00-00-" + thread + ".jsonl");
    fs::create_directories(rollout.parent_path());
    std::ofstream(rollout, std::ios::binary) << "not a rollout\n";
    storage::Settings settings = seeded();
    settings.conversations[0].thread_id = thread;
    storage::ProviderSessionRecord record;
    record.provider = providers::ProviderCli::Codex;
    record.session_id = thread;
    record.label = "Codex 7";
    record.workspace_id = 10;
    record.rollout_path = rollout.string();
    settings.session_history.push_back(record);
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots();
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    const ui::Rect card_text{desk.card.left, desk.provider.y, desk.card.right, desk.first_button.top};
    // Until the desk says why it could not resume.
    auto refused = [&](const ui::RgbaImage& shot) { return test::count_near(shot, card_text, ui::WARN_AMBER, 60) > 0; };
    test::Drive run = drive({click(agent_row(settings), "desk"), test::watch_screen(refused, "refused"),
                             click(desk.first_button.center(), "stopped")},
                            "agent-resume-damaged");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(test::count_near(run.shots["refused"], console.transcript, ui::ACCENT_VIOLET, 30), 0) << "nothing was restored";
    EXPECT_GT(test::count_near(run.shots["refused"], card_text, ui::WARN_AMBER, 60), 0)
        << "the desk shows the sentence";
    EXPECT_EQ(model_.responses_served(), 0);
    const storage::Settings after = saved();
    ASSERT_EQ(after.conversations.size(), 1u);
    EXPECT_EQ(after.conversations[0].thread_id, thread) << "the kept record still names the thread";
    EXPECT_EQ(test::read_file(rollout), "not a rollout\n") << "the damaged file was left as it was";
}

}  // namespace
}  // namespace vantoril
