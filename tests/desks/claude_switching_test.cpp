// Moving a Claude Code agent to another account: before its first prompt it
// starts afresh on the new account; afterwards its transcript is handed over
// and the new account's CLI resumes the conversation from that file, and a
// conversation whose transcript is gone stays where it is.
// The real Claude CLI of the npm peers runs against a scripted model on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/agent_frame.h"
#include "agents/claude/claude_cli_support.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_history.h"
#include "agents/claude/claude_model_server.h"
#include "agents/claude/claude_restore.h"
#include "desks/agent_adapters.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "desks/provider_switching.h"
#include "providers/accounts.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

// Every API-key account's key is the scripted endpoint's.
struct EndpointKeys final : providers::AccountKeyStore {
    Result<std::string> read_account_key(std::uint64_t) override {
        return std::string("test-key-for-the-scripted-endpoint");
    }
};

// One desk's world with two accounts of the same provider. The destructor body runs before the
// members are destroyed, so agents are stopped while their keys, environment and directory still
// exist.
struct ClaudeAccounts {
    test::TempDir dir;
    test::ScopedEnv env;
    window::test::EditorWorld world;
    window::DeskBoard board;
    window::AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;
    EndpointKeys keys;

    explicit ClaudeAccounts(const std::string& base_url) {
        // The environment comes first, so that whatever is started later sees the temporary
        // directory and the scripted endpoint instead of the person's own Claude setup.
        test::set_offline_claude_env(env, dir.path(), base_url);
        world.settings = window::test::two_workspaces(dir.path());
        world.settings.accounts = {{true, 1, "First", ProviderCli::ClaudeCode}, {true, 2, "Second", ProviderCli::ClaudeCode}};
        clis[static_cast<std::size_t>(ProviderCli::ClaudeCode)] =
            providers::Command{test::claude_program().string(), {}};
    }
    window::AgentStartContext context() {
        window::AgentStartContext c{clis, false};
        // The context borrows the fixture's key store by pointer and must not outlive the fixture.
        c.keys.stored = &keys;
        return c;
    }
    // Each pass refreshes the desk facts, builds an editor on them, runs one frame and then asks
    // whether it is done, so the condition sees the state after the frame. It gives up after 120
    // seconds.
    bool frames_until(const std::function<bool()>& done) {
        return test::wait_until(
            [&] {
                world.agents = board.agent_facts();
                window::WorkspaceEditor editor = world.editor();
                vantoril::test::agent_frame(board, records, editor, context());
                return done();
            },
            std::chrono::seconds(120), std::chrono::milliseconds(20));
    }
    bool ready() {
        return frames_until([&] { return window::agent_status_label(board.agents.at(0)) == "Ready"; });
    }
    // This asks for the switch and runs no frames. What it set can be checked straight after it;
    // for the new CLI to come up, the caller must go on with ready() or frames_until().
    Result<void> switch_to(std::uint64_t account) {
        world.agents = board.agent_facts();
        window::WorkspaceEditor editor = world.editor();
        return switch_agent_account(board, records, editor, context(), 0, account);
    }
    ~ClaudeAccounts() {
        for (std::size_t i = 0; i < board.agents.size(); ++i) (void)window::stop_agent_session(board, i);
    }
};

bool has_activity(const agents::ClaudeConversation& c, std::string_view prefix) {
    return std::any_of(c.display.recent_activity.begin(), c.display.recent_activity.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

TEST(ClaudeAccountSwitch, TheTranscriptIsHandedOverAndResumedOnTheSelectedAccount) {
    if (!test::require_peer(test::claude_program().string())) return;
    const std::string reply = "The tide is in.";
    test::ClaudeModelServer server(reply);
    ASSERT_TRUE(server.ok());
    ClaudeAccounts claude(server.base_url());
    window::WorkspaceEditor start_editor = claude.world.editor();
    auto started = window::start_structured_agent(claude.board, claude.records, start_editor, claude.context(),
                                                  ProviderCli::ClaudeCode, 0, 0, 1);
    ASSERT_TRUE(started) << started.error();
    // This reference serves the whole test. The client is read through it afresh each time,
    // because a switch can put another one in its place.
    window::AgentSessionState& state = *claude.board.agents[0].state;
    ASSERT_TRUE(claude.ready()) << state.client->read_stderr();

    // Before the first prompt there is nothing to hand over.
    ASSERT_TRUE(claude.switch_to(2)) << claude.world.status;
    // With no prompt sent, the switch records neither a previous session nor one to resume. These
    // two fields are what tells a fresh start from the handover further down, where both hold the
    // session's ID.
    EXPECT_EQ(state.account, 2u);
    EXPECT_EQ(state.account_switch.previous_session, std::nullopt);
    EXPECT_EQ(state.resumed_session_id, std::nullopt);
    EXPECT_EQ(state.console.rows.back().display_text,
              "Account changed before the first prompt. Starting an empty session with the selected account; no "
              "conversation context was transferred or discarded.");
    ASSERT_TRUE(claude.ready()) << state.client->read_stderr();

    ASSERT_TRUE(window::submit_agent_instruction(claude.board.agents[0], "Is the tide in?"));
    // The label alone isn't enough, since the desk was already "Ready" before the prompt. Two
    // transcript entries show that the exchange has taken place.
    ASSERT_TRUE(claude.frames_until([&] {
        return window::agent_status_label(claude.board.agents[0]) == "Ready" && state.client->transcript_size() >= 2;
    })) << state.client->read_stderr();
    // The ID is copied, so it can be compared with what later sessions report after this client is
    // gone.
    const std::string identity = *state.client->session_id();
    const std::optional<std::string> transcript = state.client->locate_saved_session_file(identity);
    ASSERT_TRUE(transcript) << "the CLI of the second account keeps its history file";

    // Without its transcript the conversation stays on its account.
    const fs::path aside = fs::path(*transcript).string() + ".aside";
    // Moving the file isn't enough to make it unavailable to the test's satisfaction: the
    // remembered path is cleared too, so the switch has to look for the transcript itself and
    // finds none.
    fs::rename(*transcript, aside);
    state.account_switch.rollout_path.reset();
    EXPECT_EQ(claude.switch_to(1).error(),
              "The original Claude transcript is unavailable; the existing account and session were kept.");
    // A refused switch must change nothing: the account is still 2 and the client still holds the
    // same session, so the person can go on working.
    EXPECT_EQ(state.account, 2u);
    EXPECT_EQ(state.client->session_id(), identity);
    // The file goes back under its old name, and the same switch that was just refused now
    // succeeds.
    fs::rename(aside, *transcript);

    ASSERT_TRUE(claude.switch_to(1)) << claude.world.status;
    EXPECT_EQ(state.account, 1u);
    EXPECT_TRUE(state.dispatch_paused);
    EXPECT_EQ(state.account_switch.previous_session, identity);
    // The path was cleared above, so its presence here shows that the switch located the
    // transcript again.
    EXPECT_EQ(state.account_switch.rollout_path, transcript);
    EXPECT_EQ(state.resumed_session_id, identity);
    EXPECT_EQ(state.console.rows.back().display_text,
              "Loading the original ACP session with the selected account. If that account cannot access it, loading "
              "stops with an error; no new conversation or handoff is created.");
    // No frame has run since the switch, so the settings were written as part of it. A restart at
    // this moment would find the conversation on account 1 with its old session ID.
    ASSERT_TRUE(claude.world.written);
    ASSERT_EQ(claude.world.written->conversations.size(), 1u);
    EXPECT_EQ(claude.world.written->conversations[0].runtime.account_id, 1u);
    EXPECT_EQ(claude.world.written->conversations[0].thread_id, identity);

    // The first account's CLI resumes the same session from the handed-over file.
    const agents::ClaudeConversation* c = window::claude_of(state);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->wire.resume_target, transcript);
    // The conversation is fetched on every pass and may be null while the client is being
    // replaced. All three conditions are needed: the CLI has initialized, the resume is settled,
    // and no work is going on.
    ASSERT_TRUE(claude.frames_until([&] {
        const agents::ClaudeConversation* now = window::claude_of(state);
        return now && now->initialized && !now->wire.resume_pending && !now->busy;
    })) << state.client->read_stderr();
    // The pointer taken before the frames may be stale, so it is fetched again.
    c = window::claude_of(state);
    // The session ID can't prove a resume, because a fresh start may keep the same identity. The
    // activity lines tell the two apart: the restored text must be there and the fresh-start line
    // must not.
    EXPECT_FALSE(has_activity(*c, "Started fresh with the same identity"))
        << (c->display.recent_activity.empty() ? "" : c->display.recent_activity.back());
    EXPECT_TRUE(has_activity(*c, agents::claude_transcript_restored_text));
    EXPECT_EQ(c->session_id, identity);
}

}  // namespace
}  // namespace vantoril::app
