// A kept Claude Code agent across a restart of the real program on a virtual X
// server: the real Claude CLI (on the program's PATH, against a scripted model
// on loopback) answers a prompt; on the next start the agent resumes its
// session by id and its console shows the earlier turn, restored from the
// CLI's own history file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_history.h"
#include "agents/claude/claude_model_server.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;


// Both tests start the program twice inside one test body, and the fixture is what lasts between
// the two starts: the profile under root_, the project folder, and model_, whose request log
// covers both runs. GoogleTest builds a new fixture for each test, so nothing carries over from
// one test to the other.
class AgentClaudeResumeEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        // The return leaves only SetUp. A model server that failed to start records no failure
        // here, so each test asserts model_.ok() again before relying on the environment set
        // below.
        if (HasFatalFailure() || !test::require_peer(test::claude_cli.string()) || !model_.ok()) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
        // PATH is replaced, not extended, with the linked folder first, so a claude installed
        // elsewhere on the machine is not picked up instead.
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        env_["ANTHROPIC_BASE_URL"] = model_.base_url();
        env_["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
        env_["DISABLE_AUTOUPDATER"] = "1";
        // The profile's Claude folder: the key comes from a helper, since
        // inherited keys are withheld from provider children.
        const fs::path config = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
        fs::create_directories(config);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any program can read it.
        std::ofstream(config / "settings.json") << R"({"apiKeyHelper": "echo test-key-for-the-scripted-endpoint"})";
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    // Builds a new value on every call and writes nothing. The same content goes into the settings
    // file and into the row's position, so the click lands on the agent that was really seeded.
    storage::Settings seeded() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, "Claude 7"}});
        s.conversations[0].provider = providers::ProviderCli::ClaudeCode;
        return s;
    }

    // Reads what the program left on disk. A failed read is a non-fatal failure and yields default
    // settings, so callers assert the number of conversations before they index the first one.
    storage::Settings saved() {
        auto read = storage::read_settings(test::read_file(settings_file()));
        EXPECT_TRUE(read) << (read ? "" : read.error());
        return read ? *read : storage::Settings{};
    }

    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Claude 7");
    }

    test::ClaudeModelServer model_{"The harbour lights are on"};
    fs::path project_;
};

TEST_F(AgentClaudeResumeEndToEnd, AKeptClaudeAgentResumesItsSessionWithTheTranscriptRestored) {
    if (HasFatalFailure()) return;
    ASSERT_TRUE(model_.ok());
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots(providers::ProviderCli::ClaudeCode);
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();
    const ui::Vec2 row = agent_row(seeded());

    // Declared outside the two blocks because the second run's record is compared with the id the
    // first run stored.
    std::string session;
    {
        // The composer is clicked before typing so that the keys go to it. The agent is stopped
        // last, since closing the window while one runs brings up a question.
        test::Drive run = drive({click(row, "desk"), test::desk_idle("settled"), click(console.composer, "field"),
                                 test::type_text("Are the harbour lights on?", "typed"), press_key("Return", "sent"),
                                 test::desk_idle("reply", [&] {
                                     // An idle desk alone does not prove that a turn ran, so the
                                     // log must also hold a message request. "POST
                                     // /v1/messages/count_tokens" shares the prefix but only
                                     // counts tokens, so it is passed over.
                                     for (const std::string& line : model_.requests())
                                         if (line.starts_with("POST /v1/messages") &&
                                             line.find("count_tokens") == std::string::npos)
                                             return true;
                                     return false;
                                 }),
                                 click(stop, "stopped")},
                                "agent-claude-resume-first");
        EXPECT_EQ(run.program_code, 0) << run.err;
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        session = after.conversations[0].thread_id;
        // Fatal, because with an empty id the comparison after the second run could pass as empty
        // against empty.
        ASSERT_FALSE(session.empty()) << "the kept record names the session";
        // Checked before the restart, so a history file that was never written is told apart from
        // one that was not restored.
        EXPECT_TRUE(agents::locate_claude_transcript(root_ / "profile" / "data" / "provider-defaults" / "claude-0",
                                                     project_.string(), session))
            << "the CLI kept its history file";
    }
    {
        // Until the console shows the earlier turn again.
        auto restored = [&](const ui::RgbaImage& shot) {
            // This run types no prompt, so text-coloured pixels in the transcript area cannot come
            // from a new instruction.
            return test::count_near(shot, console.transcript, ui::TEXT, 40) > 100;
        };
        test::Drive run = drive({click(row, "desk"), test::watch_screen(restored, "restored"), click(stop, "stopped")},
                                "agent-claude-resume-second");
        EXPECT_EQ(run.program_code, 0) << run.err;
        const ui::RgbaImage& shot = run.shots["restored"];
        EXPECT_GT(test::count_near(shot, console.transcript, ui::TEXT, 40), 100) << "the earlier instruction and reply";
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        // Restored text alone would not show which session is running; the unchanged id does.
        EXPECT_EQ(after.conversations[0].thread_id, session) << "the same session was resumed";
    }
}

// A kept agent on "Provider default" that was used comes back after a restart
// ready, on the provider's default again, not asking for a model: its desk
// settles idle, the team list says "Ready" and the campus shows no trouble;
// a prompt sent then is answered.
TEST_F(AgentClaudeResumeEndToEnd, AnAgentOnTheProvidersDefaultComesBackReadyAfterARestart) {
    if (HasFatalFailure()) return;
    ASSERT_TRUE(model_.ok());
    const storage::Settings settings = seeded();
    // An empty model stands for the provider's default. If the seed named a model, the later
    // checks for "" would test something else.
    ASSERT_TRUE(settings.conversations[0].runtime.model.empty()) << "the provider's default";
    seed_settings(storage::write_settings_text(settings));
    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots(providers::ProviderCli::ClaudeCode);
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();
    const ui::Vec2 row = agent_row(settings);
    // The returned predicate copies want, since the parameter is gone by the time the drive calls
    // it. It counts over the whole log: one turn in the first run and one in the second make 2,
    // hence answered(2) after the restart.
    auto answered = [&](std::size_t want) {
        return [this, want] {
            std::size_t turns = 0;
            for (const std::string& line : model_.requests())
                if (line.starts_with("POST /v1/messages") && line.find("count_tokens") == std::string::npos) ++turns;
            return turns >= want;
        };
    };
    {
        test::Drive run = drive({click(row, "desk"), test::desk_idle("settled"), click(console.composer, "field"),
                                 test::type_text("Are the harbour lights on?", "typed"), press_key("Return", "sent"),
                                 test::desk_idle("reply", answered(1)), click(stop, "stopped")},
                                "agent-claude-default-first");
        EXPECT_EQ(run.program_code, 0) << run.err;
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        EXPECT_EQ(after.conversations[0].runtime.model, "") << "kept on the provider's default";
        ASSERT_FALSE(after.conversations[0].thread_id.empty());
    }
    // Taken between the runs. If the first run had already made two message requests, answered(2)
    // would hold at once; requiring a longer log as well makes the wait depend on the second run.
    const std::size_t before = model_.requests().size();
    {
        test::TextMeasure measure;
        ASSERT_TRUE(measure.ok());
        const ui::Rect team = test::team_row_detail(settings, "Claude 7", providers::ProviderCli::ClaudeCode);
        // The "restarted" shot comes before anything is typed, so it shows the state the agent
        // came back in, not the state after a prompt.
        test::Drive run = drive({click(row, "desk"), test::desk_idle("restarted"), click(console.composer, "field"),
                                 test::type_text("And now?", "typed"), press_key("Return", "sent"),
                                 test::desk_idle("reply", [&] { return model_.requests().size() > before && answered(2)(); }),
                                 click(stop, "stopped")},
                                "agent-claude-default-second");
        EXPECT_EQ(run.program_code, 0) << run.err;
        ASSERT_TRUE(run.shots.contains("restarted"));
        const ui::RgbaImage& shot = run.shots.at("restarted");
        // The label is recognised by its width, not its letters: if "Ready" measures 30 points,
        // spans from 26 to 34 pass, and a clearly longer label fails.
        EXPECT_NEAR(test::lit_span(shot, team, ui::TEXT_MUTED), measure.width("Ready", 11.0f), 4.0f)
            << "the team list says \"Ready\"";
        // This check and the next expect no matching pixel at all, which a blank picture would
        // also satisfy; the "Ready" span above shows that the window was drawn.
        EXPECT_EQ(test::count_near(shot, test::page_beside_agent_desk(), ui::Color32::rgb(0xFF6A8A), 20), 0)
            << "the campus shows no \"Needs attention\"";
        EXPECT_EQ(test::count_near(shot, window::view::inspector_region(central), ui::ERROR_ROSE, 20), 0)
            << "no error on the desk";
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        // Resuming and answering a prompt must not write a concrete model name into the record.
        EXPECT_EQ(after.conversations[0].runtime.model, "") << "still on the provider's default";
    }
}

}  // namespace
}  // namespace vantoril
