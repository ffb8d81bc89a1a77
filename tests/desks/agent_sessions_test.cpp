// Structured agents at the window's desks: the start's checks and identity,
// the kept records, the start-up restore, stop and retirement. The real Codex
// CLI of the build's npm folder runs against a scripted model server on
// loopback with its own CODEX_HOME.
#include "support/agent_frame.h"
#include "desks/agent_sessions.h"
#include "agents/claude/claude_cli_support.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_model_server.h"
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_session.h"
#include "agents/codex/codex_start_worker.h"
#include "providers/accounts.h"
#include "providers/session_keys.h"
#include "storage/profile.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "desks/agent_naming.h"
#include "desks/terminal_desks.h"
#include "support/workspace_editor_fixture.h"
#include "desks/agent_adapters.h"
#include "commands/workspace_commands.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

using vantoril::test::codex_cli;
using vantoril::test::npm_bin;

// The window's agent desks over a world of two workspaces (Harbour 10 with
// Docks 11 and Lighthouse 12; Quarry 20), next identity 100.
struct AgentDesks {
    // Declared first and so destroyed last: the folder outlives the board and the agents that work
    // in it. The constructor also needs its path for the settings.
    vantoril::test::TempDir project;
    test::EditorWorld world;
    DeskBoard board;
    AgentDeskRecords records;
    // One place per provider, indexed by ProviderCli, with Codex at 0. An empty place means that
    // provider's CLI has not been located.
    std::array<std::optional<providers::Command>, 5> clis;
    // Handed on in the context: true stands for a running installation, during which starts and
    // restarts are refused.
    bool installer = false;

    AgentDesks() { world.settings = test::two_workspaces(project.path()); }

    // The editor over the desks as they stand now.
    WorkspaceEditor editor() {
        // The world's facts about agents, pending starts and terminals are refreshed only here, so
        // the helpers below ask for an editor per call and do not keep one.
        world.agents = board.agent_facts();
        world.pending = board.pending_facts();
        world.terminals = board.terminal_facts();
        return world.editor();
    }
    providers::LaunchKeys keys;  // none typed, the system's credential store
    // Built for each call from the fields as they stand, so a test can change clis, installer or
    // keys between two calls and the next one uses the new values.
    AgentStartContext context() const {
        AgentStartContext c{clis, installer};
        c.keys = keys;
        return c;
    }
    // Workspace and room are positions, not ids: 0 and 0 is Harbour's Docks, 0 and 1 its
    // Lighthouse. The result is the new agent's id, and the account is left open.
    Result<std::uint64_t> start(ProviderCli provider, std::size_t workspace = 0, std::size_t room = 0) {
        WorkspaceEditor e = editor();
        return start_structured_agent(board, records, e, context(), provider, workspace, room, std::nullopt);
    }
    Result<void> restart(std::size_t index) {
        WorkspaceEditor e = editor();
        return restart_agent_session(board, records, e, context(), index);
    }
    Result<void> retire(std::size_t index) {
        WorkspaceEditor e = editor();
        return retire_agent_session(board, e, index);
    }
    // Runs one frame and drops its answer; tests that need to know whether records were to be
    // saved call agent_frame themselves.
    void upkeep() {
        WorkspaceEditor e = editor();
        vantoril::test::agent_frame(board, records, e, context());
    }
    // Frames every 20 ms until `done` or 60 s.
    template <class Done>
    bool frames_until(Done done) {
        // The frame comes before the check, so the condition sees what that frame brought. At
        // least one frame runs even if the condition held before.
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    }
};

// A desk without a protocol client: its process counts as gone.
// Harbour's Docks unless told (test::two_workspaces).
AgentSession bare_session(std::uint64_t agent_id, std::string name, std::uint64_t workspace = 10,
                          std::uint64_t room = 11) {
    // The desk id is the agent id, which lets tests write DeskId{101} for agent 101. The session
    // counts as exited, so a test that needs a running agent has to clear that flag itself.
    AgentSession s;
    s.state = std::make_unique<AgentSessionState>();
    s.facts.name = std::move(name);
    s.facts.agent_id = agent_id;
    s.facts.generation = 1;
    s.facts.workspace_id = storage::WorkspaceId{workspace};
    s.facts.room_id = storage::GroupId{room};
    s.facts.exited = true;
    s.facts.desk = DeskId{agent_id};
    return s;
}

storage::ConversationProfile kept_profile(std::uint64_t agent_id, std::string name, bool restore = true) {
    // The place is kept twice: as positions 0 and 1 and as ids 10 and 12, which is Harbour's
    // Lighthouse. bare_session sits in the Docks unless told, so tests that pair the two pass 10
    // and 12 to it.
    storage::ConversationProfile p;
    p.agent_id = agent_id;
    p.name = std::move(name);
    p.workspace = 0;
    p.workspace_id = 10;
    p.group = 1;
    p.group_id = 12;
    p.runtime.restore = restore;
    return p;
}

bool process_gone(pid_t pid) {
    // An empty stat means the kernel has no entry for the process any more. A process that has
    // ended but has not been waited for still has one, so this is true only once it has been
    // reaped too.
    const std::string stat = vantoril::test::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty();
}

// ---- the start's checks, in their order

TEST(AgentStart, RefusesInOrderBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::size_t active;
        bool installer;
        std::string sentence;
        FailureCode code;
    };
    // No CLI is located in any case, so the sentence shows which check comes first: the installer
    // before the CLI, the limit before the CLI, and only at 31 active the CLI itself. The missing
    // CLI is the one refusal with a code of its own.
    const Case cases[] = {
        {"installer running", 0, true, "Wait for installation to finish.", FailureCode::none},
        {"32 active", 32, false, "Stop an agent before starting another (32 active maximum).", FailureCode::none},
        // 31 active processes pass the limit and reach the CLI check.
        {"31 active", 31, false, "Install or locate Codex first.", FailureCode::provider_cli_missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentDesks desks;
        desks.installer = c.installer;
        // The starts in flight are in the other workspace: the room keeps its seats.
        for (std::size_t i = 0; i < c.active; ++i) desks.board.pending.emplace_back().facts.workspace_id = storage::WorkspaceId{20};
        // A copy of the whole settings, so the comparison after the refusal finds any change, the
        // identity counter included.
        const storage::Settings before = desks.world.settings;
        auto started = desks.start(ProviderCli::Codex);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.sentence);
        EXPECT_EQ(started.code(), c.code);
        std::string status;
        WindowState window;
        EXPECT_EQ(apply_structured_start(window, status, desks.board, started),
                  c.code == FailureCode::provider_cli_missing)
            << "only the missing CLI opens the provider setup";
        EXPECT_EQ(desks.world.settings, before);
        EXPECT_EQ(desks.world.writes, 0);
        EXPECT_TRUE(desks.board.agents.empty());
    }
}

TEST(AgentStart, AMissingCliAsksToInstallOrLocateItAndOpensTheProviderSetup) {
    const std::pair<ProviderCli, const char*> cases[] = {
        {ProviderCli::Codex, "Install or locate Codex first."},
        {ProviderCli::KiroCli, "Install or locate Kiro CLI first."},
        {ProviderCli::Cursor, "Install or locate Cursor first."},
        {ProviderCli::OpenCode, "Install or locate OpenCode first."},
        {ProviderCli::ClaudeCode, "Install or locate Claude Code first."},
    };
    // Codex is tried with only OpenCode located, the others with only Codex located. A check
    // satisfied by whichever CLI is there would let these starts through.
    for (const auto& [provider, sentence] : cases) {
        SCOPED_TRACE(sentence);
        AgentDesks desks;
        // Another provider's CLI is located; this one's is not.
        desks.clis[static_cast<std::size_t>(provider == providers::ProviderCli::Codex
                                                ? providers::ProviderCli::OpenCode
                                                : providers::ProviderCli::Codex)] = providers::Command{"/bin/true", {}};
        auto started = desks.start(provider);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), sentence);
        EXPECT_EQ(desks.world.settings.next_identity, 100u);  // no identity taken

        std::string status;
        WindowState window;
        // Something is selected beforehand, so that a refusal which cleared or moved the selection
        // would be noticed.
        window.selected_terminal = DeskId{3};
        EXPECT_TRUE(apply_structured_start(window, status, desks.board, started));
        EXPECT_EQ(status, sentence);
        EXPECT_EQ(window.selected_terminal, DeskId{3});  // a refusal selects nothing
    }
}

// The launch runs on the start's worker: its failure stops the new desk with
// the launch's sentence.
TEST(AgentStart, TheIdentityIsTakenAndSavedBeforeTheLaunchAndStaysTakenWhenTheLaunchFails) {
    AgentDesks desks;
    // The place for Codex is filled, so the start's checks pass, but the path names no file. The
    // start therefore succeeds and the failure arrives later from the launch.
    desks.clis[0] = providers::Command{(fs::path(desks.project.path()) / "no-such-codex").string(), {}};
    auto started = desks.start(ProviderCli::Codex);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(desks.world.settings.next_identity, 101u);
    // No frame has run yet, so this one write belongs to the start itself: the counter went from
    // 100 to 101 on disk before the launch's outcome was known.
    EXPECT_EQ(desks.world.writes, 1);
    ASSERT_TRUE(desks.world.written);
    EXPECT_EQ(desks.world.written->next_identity, 101u);
    ASSERT_EQ(desks.board.agents.size(), 1u);
    ASSERT_TRUE(desks.frames_until([&] { return desks.board.agents[0].facts.exited; }));
    const AgentDeskContent content = agent_desk_content(desks.board.agents[0], desks.world.settings);
    EXPECT_FALSE(content.detail.empty());
    EXPECT_EQ(content.status_line, "Stopped");
    // The failed launch does not give 100 back: the next agent would get 101.
    EXPECT_EQ(desks.world.settings.next_identity, 101u);
}

// Retained terminals limit terminal desks only: with 64 of them, all exited,
// a structured agent still starts.
TEST(AgentStart, SixtyFourRetainedTerminalsLeaveRoomForAStructuredAgent) {
    AgentDesks desks;
    // The terminals are in the other workspace and have exited, yet the board still counts all 64
    // as retained. If they counted against agents, the start below would be refused.
    for (std::uint64_t i = 0; i < 64; ++i) {
        TerminalDesk& desk = desks.board.terminals.emplace_back();
        desk.facts.name = "Old " + std::to_string(i);
        desk.facts.workspace_id = storage::WorkspaceId{20};
        desk.facts.exited = true;
        desk.facts.desk = desks.board.take_desk_id();
    }
    ASSERT_EQ(desks.board.retained_terminals(), 64u);
    // A path without a file is enough: the point is that the start is accepted and gets its desk.
    // The launch then fails, and the test waits for that so no start is left under way.
    desks.clis[0] = providers::Command{(fs::path(desks.project.path()) / "no-such-codex").string(), {}};
    auto started = desks.start(ProviderCli::Codex);
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(desks.board.agents.size(), 1u);
    EXPECT_EQ(desks.board.agents[0].facts.agent_id, *started);
    ASSERT_TRUE(desks.frames_until([&] { return desks.board.agents[0].facts.exited; }));
}

TEST(AgentStart, AStartWorkerThatEndsWithoutAnOutcomeStopsTheDeskAsDisconnected) {
    AgentDesks desks;
    AgentSession session = bare_session(7, "Codex 7");
    // bare_session marks the desk as exited; left so, the wait below would end at its first frame
    // without showing anything.
    session.facts.exited = false;
    session.facts.provider = ProviderCli::Codex;
    // The worker's function returns at once and its sender is destroyed with it, so the channel
    // closes without an outcome. The frame has to tell this from a launch that is merely slow, or
    // the desk would stay at starting for good.
    session.state->client = make_starting_codex_client(
        std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
    desks.board.agents.push_back(std::move(session));
    ASSERT_TRUE(desks.frames_until([&] { return desks.board.agents[0].facts.exited; }));
    const AgentDeskContent content = agent_desk_content(desks.board.agents[0], desks.world.settings);
    EXPECT_EQ(content.detail, "Conversation startup disconnected");
    EXPECT_EQ(content.status_line, "Stopped");
    EXPECT_EQ(content.status, DeskStatus::Offline);
    // The sentence also goes to the window's status line, not only to the desk.
    EXPECT_EQ(desks.world.status, "Conversation startup disconnected");
}

// The inspector's account row says when the account reached its limit.
TEST(AgentDeskContent, TheAccountRowSaysWhenTheLimitWasHit) {
    storage::Settings settings;
    storage::ProviderAccount work;
    work.id = 5;
    work.name = "Work";
    settings.accounts = {work};
    struct Case {
        std::optional<std::uint64_t> account;
        bool limited;
        std::string row;
    } cases[] = {
        {5, false, "Work"},
        {5, true, "Limit hit \u00b7 Work"},
        {std::nullopt, true, "Limit hit \u00b7 Existing provider login"},
        {std::nullopt, false, "Existing provider login"},
    };
    for (const Case& c : cases) {
        AgentSession session = bare_session(7, "Codex 7");
        session.state->account = c.account;
        session.facts.provider_limited = c.limited;
        const AgentDeskContent content = agent_desk_content(session, settings);
        EXPECT_EQ(content.account_row, c.row);
        // The account itself never carries the prefix, so it is cut from the expected row. The
        // length is in bytes, as substr counts: the dot takes two in UTF-8, which makes the prefix
        // 13 bytes long for 12 characters.
        EXPECT_EQ(content.account, c.row.substr(c.limited ? std::string("Limit hit \u00b7 ").size() : 0));
    }
}

TEST(AgentStart, AFailedIdentitySaveLeavesTheCounterWhereItWas) {
    AgentDesks desks;
    // A located program gets the start past the CLI check and as far as saving the identity, where
    // this test makes it fail.
    desks.clis[0] = providers::Command{"/bin/true", {}};
    desks.world.write_failure = "disk full";
    auto started = desks.start(ProviderCli::Codex);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Could not persist agent identity before launch: disk full");
    // The number was raised for the save and put back when the save failed, so memory does not run
    // ahead of the disk, and no desk was made for it.
    EXPECT_EQ(desks.world.settings.next_identity, 100u);
    EXPECT_TRUE(desks.board.agents.empty());
}

TEST(AgentStart, DuringADemoTheIdentityIsTakenInMemoryOnly) {
    AgentDesks desks;
    // In a demo nothing may be written, so the counter moves from 100 to 101 in memory while the
    // number of writes stays at 0.
    desks.world.demo = true;
    desks.clis[0] = providers::Command{(fs::path(desks.project.path()) / "no-such-codex").string(), {}};
    ASSERT_TRUE(desks.start(ProviderCli::Codex));
    ASSERT_TRUE(desks.frames_until([&] { return desks.board.agents.at(0).facts.exited; }));
    EXPECT_EQ(desks.world.settings.next_identity, 101u);
    EXPECT_EQ(desks.world.writes, 0);
}

TEST(AgentStart, AnAccountOfAnotherProviderIsNotUsedAndAnApiKeyAccountNeedsTheCredentialStore) {
    storage::Settings settings = test::two_workspaces();
    // Account 7 belongs to Codex and has no key in the store; id 8 is not in the list at all. The
    // calls below use both ids to reach the different refusals.
    settings.accounts.push_back({true, 7, "Work key", ProviderCli::Codex});
    providers::Command program{"/bin/true", {}};
    auto keyed = providers::resolve_launch_account_environment(settings, 7, providers::ProviderCli::Codex, program, "/tmp");
    ASSERT_FALSE(keyed);
    EXPECT_EQ(keyed.error(), "Reconnect needed: no saved key is available for this account");
    // The account has no saved key either, but the provider is what gets reported, so the match of
    // provider is checked before a key is looked for.
    auto other = providers::resolve_launch_account_environment(settings, 7, providers::ProviderCli::ClaudeCode, program, "/tmp");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Provider account does not match this agent.");
    // An unknown account is an error and does not turn into the provider's own login, which would
    // run the agent under a login nobody chose.
    auto missing = providers::resolve_launch_account_environment(settings, 8, providers::ProviderCli::Codex, program, "/tmp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Saved provider account is missing. Select an account explicitly; no fallback was used.");
    // No account at all is different from an unknown one: it adds nothing to the environment, and
    // the CLI uses the login it already has.
    auto own_login = providers::resolve_launch_account_environment(settings, std::nullopt, providers::ProviderCli::Codex, program, "/tmp");
    ASSERT_TRUE(own_login);
    EXPECT_TRUE(own_login->empty());
}

// ---- kept records

TEST(KeptAgents, EverySessionWithAnIdentityIsKeptOnceAndUpdatedInPlace) {
    storage::Settings settings = test::two_workspaces();
    AgentSession session = bare_session(105, "Codex 105", 10, 12);
    session.state->resumed_session_id = "thread-1";
    // The answer is true when the settings changed and need saving. This first pass makes the
    // agent's record and, because its session id is known, an entry in the history.
    ASSERT_TRUE(refresh_console_rollout_path(session, settings));
    ASSERT_EQ(settings.conversations.size(), 1u);
    const storage::ConversationProfile& p = settings.conversations[0];
    EXPECT_EQ(p.agent_id, 105u);
    EXPECT_EQ(p.name, "Codex 105");
    EXPECT_EQ(p.workspace_id, 10u);
    // The record's position 1 goes with room id 12: the session holds only the ids, so the pass
    // finds the position in the settings.
    EXPECT_EQ(p.group, 1u);
    EXPECT_EQ(p.group_id, 12u);
    EXPECT_EQ(p.thread_id, "thread-1");
    EXPECT_TRUE(p.runtime.restore);
    ASSERT_EQ(settings.session_history.size(), 1u);
    EXPECT_EQ(settings.session_history[0].session_id, "thread-1");
    EXPECT_EQ(settings.session_history[0].label, "Codex 105");

    // Nothing changed: nothing to save.
    EXPECT_FALSE(refresh_console_rollout_path(session, settings));
    // A rename reaches the record in the next pass, and nothing else changes.
    session.facts.name = "Builder";
    // The whole record is compared with a copy in which only the name differs, so a field that
    // changed along with it would fail the test.
    const storage::ConversationProfile before = settings.conversations[0];
    ASSERT_TRUE(refresh_console_rollout_path(session, settings));
    EXPECT_EQ(settings.conversations.size(), 1u);
    storage::ConversationProfile expected = before;
    expected.name = "Builder";
    EXPECT_EQ(settings.conversations[0], expected);
}

// An agent restored to start a new session is recorded once its session is
// known, so the next start resumes that session; until then it stays marked.
TEST(KeptAgents, RecordingTheNewSessionClearsItsPendingMark) {
    storage::Settings settings = test::two_workspaces();
    AgentSession session = bare_session(105, "Codex 105", 10, 12);
    session.state->account_switch.new_session_pending = true;
    // Without a session id the record is made anyway, with an empty thread and the mark still set,
    // so a program that ended now would start a new session again.
    ASSERT_TRUE(refresh_console_rollout_path(session, settings));
    ASSERT_EQ(settings.conversations.size(), 1u);
    EXPECT_TRUE(settings.conversations[0].runtime.switch_.new_session_pending);
    EXPECT_EQ(settings.conversations[0].thread_id, "");

    session.state->resumed_session_id = "thread-2";
    // One pass does all three: it stores the thread and clears the mark in the session and in the
    // record. If the thread were stored with the mark left on, the next start would not know to
    // resume it.
    ASSERT_TRUE(refresh_console_rollout_path(session, settings));
    EXPECT_FALSE(session.state->account_switch.new_session_pending);
    EXPECT_FALSE(settings.conversations[0].runtime.switch_.new_session_pending);
    EXPECT_EQ(settings.conversations[0].thread_id, "thread-2");
}

TEST(KeptAgents, AFailedSaveOfTheRecordsIsUndoneInMemoryAndWrittenAgainInALaterFrame) {
    AgentDesks desks;
    // The record names thread-old and still has its mark, while the session already runs
    // thread-new. This difference is what each frame below tries to save.
    storage::ConversationProfile kept = kept_profile(105, "Codex 105");
    kept.thread_id = "thread-old";
    kept.runtime.switch_.new_session_pending = true;
    desks.world.settings.conversations = {kept};
    AgentSession session = bare_session(105, "Codex 105", 10, 12);
    session.state->resumed_session_id = "thread-new";
    session.state->account_switch.new_session_pending = true;
    desks.board.agents.push_back(std::move(session));

    desks.world.write_failure = "disk full";
    const storage::Settings before = desks.world.settings;
    {
        WorkspaceEditor e = desks.editor();
        // The frame answers true because there were records to save, even though the write failed.
        EXPECT_TRUE(vantoril::test::agent_frame(desks.board, desks.records, e, desks.context()));
    }
    // The counter counts attempts, failed ones too: it goes 1, 2 and then 3 with the write that
    // succeeds.
    EXPECT_EQ(desks.world.writes, 1);
    EXPECT_EQ(desks.world.status, "Could not save workspace: disk full");
    EXPECT_EQ(desks.world.settings, before);  // thread-old, still pending, no history entry
    EXPECT_EQ(desks.world.settings.conversations[0].thread_id, "thread-old");

    // Still failing: tried again, still nothing kept in memory that is not on disk.
    {
        WorkspaceEditor e = desks.editor();
        // The retry works because the failed frame put the old records back: session and record
        // differ again and the frame sees work to do. Had memory kept thread-new, this frame would
        // find nothing to save and the disk would stay behind.
        EXPECT_TRUE(vantoril::test::agent_frame(desks.board, desks.records, e, desks.context()));
    }
    EXPECT_EQ(desks.world.writes, 2);
    EXPECT_EQ(desks.world.settings, before);

    // Only the fault is removed; neither session nor record is touched. The next frame finds the
    // same difference and saves it.
    desks.world.write_failure.reset();
    desks.world.status.clear();
    {
        WorkspaceEditor e = desks.editor();
        EXPECT_TRUE(vantoril::test::agent_frame(desks.board, desks.records, e, desks.context()));
    }
    EXPECT_EQ(desks.world.writes, 3);
    EXPECT_EQ(desks.world.status, "");
    ASSERT_TRUE(desks.world.written);
    ASSERT_EQ(desks.world.written->conversations.size(), 1u);
    EXPECT_EQ(desks.world.written->conversations[0].thread_id, "thread-new");
    EXPECT_FALSE(desks.world.written->conversations[0].runtime.switch_.new_session_pending);
    EXPECT_EQ(desks.world.settings, *desks.world.written);

    // Nothing left to record: no write.
    {
        WorkspaceEditor e = desks.editor();
        // Record and session agree now, so the frame answers false and the count of writes stays
        // at 3. A frame that always saved would write to disk many times a second.
        EXPECT_FALSE(vantoril::test::agent_frame(desks.board, desks.records, e, desks.context()));
    }
    EXPECT_EQ(desks.world.writes, 3);
}

TEST(KeptAgents, ASixtyFifthAgentRunsWithoutARecordUntilOneIsFreed) {
    storage::Settings settings = test::two_workspaces();
    // Ids 200 to 263 make 64 records, and 300 is not among them. The full list turns the new agent
    // away and keeps its old records; no earlier one is pushed out.
    for (std::uint64_t id = 200; id < 264; ++id) settings.conversations.push_back(kept_profile(id, "Kept"));
    AgentSession session = bare_session(300, "Codex 300");
    EXPECT_FALSE(refresh_console_rollout_path(session, settings));
    EXPECT_EQ(settings.conversations.size(), 64u);
    settings.conversations.pop_back();
    // Nothing about the session has changed: each pass tries again, so the agent gets its record
    // as soon as there is a free place.
    EXPECT_TRUE(refresh_console_rollout_path(session, settings));
    EXPECT_EQ(settings.conversations.back().agent_id, 300u);
}

TEST(KeptAgents, AProviderSessionIdBeyondWhatTheSettingsAcceptIsNotWritten) {
    storage::Settings settings = test::two_workspaces();
    AgentSession session = bare_session(105, "Codex 105");
    // An id of 201 characters is more than the settings accept. The agent is still kept, but with
    // an empty thread and without a history entry, so one odd id from a provider cannot make the
    // settings invalid.
    session.state->resumed_session_id = std::string(201, 'a');
    ASSERT_TRUE(refresh_console_rollout_path(session, settings));
    EXPECT_EQ(settings.conversations.at(0).thread_id, "");
    EXPECT_TRUE(settings.session_history.empty());
}

TEST(KeptAgents, ATemporaryAgentIsRecordedInTheHistoryButNotKept) {
    storage::Settings settings = test::two_workspaces();
    AgentSession session = bare_session(105, "From history");
    // An agent opened from the history is not kept: it leaves no record to restore, but its
    // conversation stays in the history. The pass still answers true, as the new history entry has
    // to be saved.
    session.state->kept = false;
    session.state->resumed_session_id = "thread-9";
    EXPECT_TRUE(refresh_console_rollout_path(session, settings));
    EXPECT_TRUE(settings.conversations.empty());
    EXPECT_EQ(settings.session_history.size(), 1u);
}

// A Kiro CLI session without a known file is looked for in the sessions
// folder of each account it tried; only one such file is taken, and only an
// id of letters, digits and "-" builds paths.
TEST(KeptAgents, AKiroSessionFileIsTheOneFoundUnderTheAccountsItTried) {
    vantoril::test::TempDir root;
    const fs::path data(root.path());
    vantoril::test::ScopedEnv env;
    // These must be set before the program's folders are resolved, or the files would be put under
    // the user's own home.
    env.set("HOME", (data / "home").string());
    env.set("XDG_DATA_HOME", data.string());
    env.set("XDG_CONFIG_HOME", (data / "config").string());
    const fs::path local = storage::resolve_program_directories().value().local_data;
    auto put = [&](std::uint64_t account, const std::string& name) {
        // A name may contain a folder, as "x/sess-1.json" does, so the parent of the full path is
        // created and not just the account's folder.
        const fs::path folder = local / "accounts" / ("kiro-" + std::to_string(account)) / "sessions" / "cli";
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name) << "{}";
        return (folder / name).string();
    };
    const std::string one = put(3, "sess-1.json");
    // The same file name under accounts 4 and 5 makes sess-2 ambiguous once both were tried.
    put(4, "sess-2.json");
    put(5, "sess-2.json");
    // Files that ids with "." or "/" would reach.
    put(3, "a.b.json");
    put(3, "x/sess-1.json");
    // One folder above "cli", exactly where the id "../sess-1" would lead if it were put into a
    // path unchecked.
    fs::create_directories(local / "accounts" / "kiro-3" / "sessions");
    std::ofstream(local / "accounts" / "kiro-3" / "sessions" / "sess-1.json") << "{}";
    // The first case finds its file although account 4, tried first, has none. The third shows
    // that only tried accounts are searched: the file exists under account 3, but only 4 was
    // tried. For the last three ids a file does lie where each would lead, so finding none proves
    // the id was refused, not that the file was missing.
    struct Case {
        std::string id;
        std::vector<std::uint64_t> attempted;
        std::optional<std::string> file;
    } cases[] = {
        {"sess-1", {4, 3}, one},
        {"sess-2", {4, 5}, std::nullopt},  // two accounts hold it
        {"sess-1", {4}, std::nullopt},
        {"a.b", {3}, std::nullopt},
        {"../sess-1", {3}, std::nullopt},
        {"x/sess-1", {3}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        storage::Settings settings = test::two_workspaces();
        AgentSession session = bare_session(105, "Kiro 105");
        session.facts.provider = ProviderCli::KiroCli;
        session.state->resumed_session_id = c.id;
        session.state->account_switch.attempted = c.attempted;
        (void)refresh_console_rollout_path(session, settings);
        EXPECT_EQ(session.state->session_file, c.file);
        // The conversation is recorded in the history either way; only the path of its file is
        // left out when none was settled on.
        ASSERT_EQ(settings.session_history.size(), 1u);
        EXPECT_EQ(settings.session_history[0].rollout_path, c.file);
    }
}

// ---- stop and retire

TEST(RetireAgent, RemovesTheDeskAndItsKeptRecordButKeepsTheProviderHistory) {
    AgentDesks desks;
    for (std::uint64_t id : {101, 102, 103}) {
        desks.board.agents.push_back(bare_session(id, "Agent " + std::to_string(id)));
        desks.board.agents.back().state->resumed_session_id = "thread-" + std::to_string(id);
    }
    // One frame gives all three agents their records and history entries, which the retirements
    // below then take apart.
    desks.upkeep();
    ASSERT_EQ(desks.world.settings.conversations.size(), 3u);
    ASSERT_EQ(desks.world.settings.session_history.size(), 3u);
    // The selection is a desk id, not a position: when 102 is removed, 103 moves from position 2
    // to 1 and stays selected.
    desks.world.window.selected_agent = DeskId{103};

    WorkspaceEditor editor = desks.editor();
    ASSERT_TRUE(retire_agent_session(desks.board, editor, 1));
    ASSERT_EQ(desks.board.agents.size(), 2u);
    EXPECT_EQ(desks.board.agents[0].facts.agent_id, 101u);
    EXPECT_EQ(desks.board.agents[1].facts.agent_id, 103u);
    EXPECT_EQ(desks.world.window.selected_agent, DeskId{103}) << "an earlier agent leaves the selection on the same one";
    std::vector<std::uint64_t> kept;
    for (const auto& c : desks.world.settings.conversations) kept.push_back(c.agent_id);
    EXPECT_EQ(kept, (std::vector<std::uint64_t>{101, 103}));
    // The entry of the retired agent stays in the history, so its conversation can still be opened
    // from there.
    EXPECT_EQ(desks.world.settings.session_history.size(), 3u);
    ASSERT_TRUE(desks.world.written);
    EXPECT_EQ(desks.world.written->conversations.size(), 2u);

    // Position 1 again, but it is 103 now, because the list closed up after the first removal.
    ASSERT_TRUE(retire_agent_session(desks.board, editor, 1));
    EXPECT_FALSE(desks.world.window.selected_agent) << "the retired agent was the selected one";
    ASSERT_EQ(desks.board.agents.size(), 1u);

    // Positions past the end are refused.
    EXPECT_EQ(retire_agent_session(desks.board, editor, 1).error(), "Agent no longer exists");
    EXPECT_EQ(stop_agent_session(desks.board, 5).error(), "Agent no longer exists");
    // A desk without a provider session cannot be stopped.
    EXPECT_EQ(stop_agent_session(desks.board, 0).error(), "Provider is not ready");
}

// A save for a workspace command first brings every agent's records up to
// date with its session and session file, in list order.
TEST(HostSettingsSave, TheAgentsRecordsFollowTheirSessionsBeforeTheWrite) {
    AgentDesks desks;
    for (std::uint64_t id : {101, 102}) {
        desks.board.agents.push_back(bare_session(id, "Agent " + std::to_string(id)));
        desks.board.agents.back().state->resumed_session_id = "thread-" + std::to_string(id);
        desks.board.agents.back().state->session_file = "/h/rollout-" + std::to_string(id) + ".jsonl";
    }
    desks.board.agents[1].facts.name = "Builder";
    WorkspaceEditor editor = desks.editor();
    // The save reaches the agents through this pointer; it is the step that lets their records
    // follow before the settings are written.
    editor.upkeep = &desks.board;
    ASSERT_EQ(persist_host_settings(editor).kind, OutcomeClass::Applied);
    ASSERT_TRUE(desks.world.written);
    const storage::Settings& written = *desks.world.written;
    ASSERT_EQ(written.conversations.size(), 2u);
    EXPECT_EQ(written.conversations[0].agent_id, 101u);
    EXPECT_EQ(written.conversations[1].name, "Builder");
    ASSERT_EQ(written.session_history.size(), 2u);
    std::vector<std::string> paths;
    for (const storage::ProviderSessionRecord& r : written.session_history) paths.push_back(r.rollout_path.value_or(""));
    // Sorted because the test asks only that both files were recorded, not in which order the
    // history lists them.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/h/rollout-101.jsonl", "/h/rollout-102.jsonl"}));

    // Without storage nothing is brought up to date.
    desks.board.agents[0].facts.name = "Scout";
    desks.world.demo = true;
    WorkspaceEditor demo = desks.editor();
    // The board is connected as before, so the name stays "Agent 101" because storage is refused
    // first, not because the agents were out of reach.
    demo.upkeep = &desks.board;
    EXPECT_EQ(persist_host_settings(demo), WorkspaceCommandOutcome::refused("Host settings persistence is unavailable"));
    EXPECT_EQ(desks.world.settings.conversations[0].name, "Agent 101");
}

// ---- renaming

TEST(AgentRename, NamesAreOneToAHundredBytesAndUniqueByExactBytesWithinTheWorkspace) {
    DeskBoard board;
    board.agents.push_back(bare_session(101, "Scout"));
    board.agents.push_back(bare_session(102, "Mason"));
    // In workspace 20, so that its name is free for an agent of workspace 10.
    board.agents.push_back(bare_session(103, "Other", 20, 21));
    const std::string hundred_bytes(100, 'a');
    std::string hundred_chars;
    // 100 characters of two bytes are 200 bytes. A check that counted characters would accept this
    // name.
    for (int i = 0; i < 100; ++i) hundred_chars += "\xC3\xA9";  // é: two bytes each
    struct Row {
        const char* name;
        std::string new_name;
        const char* error;
    };
    // The rows sit at the edges: 0 and 100 bytes, the agent's own name, a name that differs only
    // in case. nullptr means that the name is accepted.
    const Row rows[] = {
        {"empty", "", "Agent names must contain 1\u2013100 bytes."},
        {"exactly 100 bytes", hundred_bytes, nullptr},
        {"100 characters over 100 bytes", hundred_chars, "Agent names must contain 1\u2013100 bytes."},
        {"own name", "Scout", nullptr},
        {"another agent's name", "Mason", "Another agent in this workspace already uses that name."},
        {"differs only in case", "mason", nullptr},
        {"a name used in another workspace", "Other", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The agent is named by its position, 0, and left out of the comparison; otherwise keeping
        // the name "Scout" would be refused as already used.
        auto checked = check_agent_rename(board, RenameTarget::Console, 0, storage::WorkspaceId{10}, "Scout", r.new_name);
        if (r.error) EXPECT_EQ(checked.error(), r.error);
        else EXPECT_TRUE(checked);
    }
}

TEST(AgentRename, TheKeptRecordOfItsThreadAndTheLegacyTasksFollowAndAFailedSavePutsAllBack) {
    AgentDesks desks;
    desks.board.agents.push_back(bare_session(101, "Scout"));
    desks.board.agents.back().state->resumed_session_id = "thread-7";
    // The kept record still has an older name: its thread finds it.
    storage::ConversationProfile kept = kept_profile(101, "Old scout");
    kept.thread_id = "thread-7";
    // This record has the agent's present name but another thread. Looking it up by name would
    // rename it in place of the right one.
    storage::ConversationProfile unrelated = kept_profile(102, "Scout");
    unrelated.thread_id = "thread-8";
    desks.world.settings.conversations = {kept, unrelated};
    // Tasks name their agent by its text only, together with a workspace. The second task has the
    // same assignee in the other workspace and must keep it.
    storage::Task task;
    task.workspace = 0;
    task.assignee = "Scout";
    storage::Task elsewhere = task;
    elsewhere.workspace = 1;
    desks.world.settings.tasks = {task, elsewhere};

    desks.world.write_failure = "disk full";
    WorkspaceEditor editor = desks.editor();
    const Result<void> unsaved = rename_agent(desks.board, editor, RenameTarget::Console, 0, "Scout", "Pathfinder");
    EXPECT_EQ(unsaved.error(), "Could not save workspace: disk full");
    EXPECT_EQ(unsaved.code(), FailureCode::save_failed);
    // The desk, its record and the task change together or not at all. If one kept the new name
    // after a failed save, it would no longer match the others.
    EXPECT_EQ(desks.board.agents[0].facts.name, "Scout");
    EXPECT_EQ(desks.world.settings.conversations[0].name, "Old scout");
    EXPECT_EQ(desks.world.settings.tasks[0].assignee, "Scout");

    desks.world.write_failure.reset();
    ASSERT_TRUE(rename_agent(desks.board, editor, RenameTarget::Console, 0, "Scout", "Pathfinder"));
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder");
    EXPECT_EQ(desks.world.settings.conversations[0].name, "Pathfinder");
    EXPECT_EQ(desks.world.settings.conversations[1].name, "Scout");
    EXPECT_EQ(desks.world.settings.tasks[0].assignee, "Pathfinder");
    EXPECT_EQ(desks.world.settings.tasks[1].assignee, "Scout");
    ASSERT_TRUE(desks.world.written);
    EXPECT_EQ(desks.world.written->conversations[0].name, "Pathfinder");

    // Without storage the rename stays in memory and nothing is written.
    desks.world.storage_available = false;
    // The count includes the failed attempt above, so it is compared with its own earlier value
    // and not with a fixed number.
    const int writes = desks.world.writes;
    WorkspaceEditor offline = desks.editor();
    ASSERT_TRUE(rename_agent(desks.board, offline, RenameTarget::Console, 0, "Pathfinder", "Ranger"));
    EXPECT_EQ(desks.board.agents[0].facts.name, "Ranger");
    EXPECT_EQ(desks.world.writes, writes);
}

TEST(AgentRename, TheInlineRenameTrimsOnCommitKeepsTheNameOnCancelAndReportsARefusal) {
    AgentDesks desks;
    desks.board.agents.push_back(bare_session(101, "Scout"));
    desks.board.agents.push_back(bare_session(102, "Mason"));
    WorkspaceEditor editor = desks.editor();

    // The two texts are the name before the edit and the draft. The draft's spaces and tab are cut
    // before the name is checked and stored.
    std::optional<InlineAgentRename> rename = InlineAgentRename{{RenameTarget::Console, DeskId{101}}, "Scout", "  Pathfinder \t"};
    commit_inline_agent_rename(desks.board, editor, rename, rename->target, false, desks.world.status);
    EXPECT_FALSE(rename);
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder");

    rename = InlineAgentRename{{RenameTarget::Console, DeskId{101}}, "Pathfinder", "Anything"};
    // The true marks a cancelled edit: the draft is dropped without being checked.
    commit_inline_agent_rename(desks.board, editor, rename, rename->target, true, desks.world.status);
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder");

    rename = InlineAgentRename{{RenameTarget::Console, DeskId{101}}, "Pathfinder", "Mason"};
    // A refused name is told in the status line, and the desk keeps the one it had.
    commit_inline_agent_rename(desks.board, editor, rename, rename->target, false, desks.world.status);
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder");
    EXPECT_EQ(desks.world.status, "Another agent in this workspace already uses that name.");

    // The rename follows its desk: an earlier desk that is gone changes nothing.
    desks.board.agents.insert(desks.board.agents.begin(), bare_session(100, "Early"));
    // With the early desk in front, Mason is at position 2; once it is gone, at 1. The rename
    // holds the desk's id, so it still reaches Mason; a stored position would now point past the
    // end of the list.
    rename = InlineAgentRename{{RenameTarget::Console, DeskId{102}}, "Mason", "Builder"};
    desks.board.agents.erase(desks.board.agents.begin());
    commit_inline_agent_rename(desks.board, editor, rename, rename->target, false, desks.world.status);
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder");
    EXPECT_EQ(desks.board.agents[1].facts.name, "Builder");
    rename = InlineAgentRename{{RenameTarget::Console, DeskId{100}}, "Early", "Late"};
    commit_inline_agent_rename(desks.board, editor, rename, rename->target, false, desks.world.status);
    // The edit is closed even though its desk is gone; otherwise it would stay open with nothing
    // to apply to.
    EXPECT_FALSE(rename);
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder") << "a desk that is gone renames nothing";

    // The end of another desk's rename, or of a terminal with the same id,
    // leaves this one as it is.
    rename = InlineAgentRename{{RenameTarget::Console, DeskId{101}}, "Pathfinder", "Ranger"};
    // Both parts of the target have to match: the first has the right kind but another desk, the
    // second the right id but a terminal.
    for (const InlineRenameTarget other :
         {InlineRenameTarget{RenameTarget::Console, DeskId{102}}, InlineRenameTarget{RenameTarget::Terminal, DeskId{101}}}) {
        commit_inline_agent_rename(desks.board, editor, rename, other, false, desks.world.status);
        // Still open, with its draft: the end of a different edit must not throw away what is
        // being typed here.
        ASSERT_TRUE(rename);
        EXPECT_EQ(rename->draft, "Ranger");
        EXPECT_EQ(rename->previous, "Pathfinder");
    }
    EXPECT_EQ(desks.board.agents[0].facts.name, "Pathfinder");
}

TEST(AgentResume, OnlyAMissingCliAsksForTheProviderSetup) {
    struct Case {
        const char* name;
        std::uint64_t group_id;
        bool opens_setup;
        const char* status;
    };
    // No CLI is located in either case, so the second sentence shows that the room is looked up
    // before the CLI. Room 99 does not exist in this world.
    const Case cases[] = {
        {"no Codex located", 12, true, "Locate Codex before resuming."},
        {"room gone", 99, false, "Cannot restore Scout: its saved room is unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentDesks desks;
        storage::ConversationProfile profile = kept_profile(101, "Scout");
        profile.group_id = c.group_id;
        WorkspaceEditor editor = desks.editor();
        // The answer tells the window whether to open the provider setup, which could not help
        // with a room that is gone.
        EXPECT_EQ(resume_agent_and_select(desks.board, desks.records, editor, desks.context(), profile),
                  c.opens_setup);
        EXPECT_EQ(desks.world.status, c.status);
        EXPECT_TRUE(desks.board.agents.empty());
    }
}

// ---- temporary agents from the conversation history

TEST(HistoryAgents, RefusalsComeBeforeAnIdentityIsTakenAndAFailedSaveGivesItBack) {
    AgentDesks desks;
    storage::ProviderSessionRecord entry;
    entry.provider = ProviderCli::Codex;
    entry.session_id = "thread-1";
    entry.label = "Earlier chat";
    entry.workspace_id = 10;

    desks.world.storage_available = false;
    WorkspaceEditor offline = desks.editor();
    EXPECT_EQ(open_temporary_agent_from_history(desks.board, desks.records, offline, desks.context(), entry).error(),
              "Workspace storage is unavailable; session launch was not attempted.");
    desks.world.storage_available = true;

    // The entry's workspace is looked up before an identity is taken, so the counter still stands
    // at 100 afterwards.
    storage::ProviderSessionRecord gone = entry;
    gone.workspace_id = 99;
    WorkspaceEditor editor = desks.editor();
    EXPECT_EQ(open_temporary_agent_from_history(desks.board, desks.records, editor, desks.context(), gone).error(),
              "This session's project workspace is unavailable. Its provider conversation was not deleted.");
    EXPECT_EQ(desks.world.settings.next_identity, 100u);

    // The workspace is fine this time, so the identity is taken and saved. The save fails and the
    // counter returns to 100.
    desks.world.write_failure = "read-only";
    EXPECT_EQ(open_temporary_agent_from_history(desks.board, desks.records, editor, desks.context(), entry).error(),
              "Could not allocate temporary agent: read-only");
    EXPECT_EQ(desks.world.settings.next_identity, 100u);

    // Saved, the identity stays taken even though no Codex is located.
    desks.world.write_failure.reset();
    EXPECT_EQ(open_temporary_agent_from_history(desks.board, desks.records, editor, desks.context(), entry).error(),
              "Locate Codex before resuming.");
    // The CLI is looked for only after the identity has been saved, so this refusal costs the
    // number 100.
    EXPECT_EQ(desks.world.settings.next_identity, 101u);
    EXPECT_TRUE(desks.board.agents.empty());

    // A running agent already on that conversation, same provider and
    // account, is answered instead; another account is not the same agent.
    desks.board.agents.push_back(bare_session(55, "Holder"));
    // Only a running agent can stand in for a new one; bare_session starts out as exited.
    desks.board.agents.back().facts.exited = false;
    desks.board.agents.back().state->resumed_session_id = "thread-1";
    // Answered with the running agent's id and no new identity: the counter stays at 101. Two
    // agents on one conversation are avoided this way.
    EXPECT_EQ(*open_temporary_agent_from_history(desks.board, desks.records, editor, desks.context(), entry), 55u);
    EXPECT_EQ(desks.world.settings.next_identity, 101u);
    storage::ProviderSessionRecord other_account = entry;
    // The conversation is the same but the account differs, so agent 55 is not the answer and the
    // call goes on to the CLI check.
    other_account.account_id = 7;
    EXPECT_EQ(
        open_temporary_agent_from_history(desks.board, desks.records, editor, desks.context(), other_account).error(),
        "Locate Codex before resuming.");
}

TEST(AgentDeskControls, CloseLeavesTheDeskAndARefusalGoesToTheStatusLine) {
    AgentDesks desks;
    desks.board.agents.push_back(bare_session(101, "Agent 101"));
    desks.world.window.selected_agent = DeskId{101};
    WorkspaceEditor editor = desks.editor();
    // Closing only clears the selection; the agent stays on the board, unlike with retiring.
    apply_agent_desk_request(desks.board, desks.records, editor, desks.context(), 0, AgentDeskRequest::Close);
    EXPECT_FALSE(desks.world.window.selected_agent);
    EXPECT_EQ(desks.board.agents.size(), 1u);

    apply_agent_desk_request(desks.board, desks.records, editor, desks.context(), 4, AgentDeskRequest::Stop);
    EXPECT_EQ(desks.world.status, "Agent no longer exists");
    // Starts under way count towards the limit of 32 just as running agents do, so the restart is
    // refused although the desk's own process is gone.
    for (int i = 0; i < 32; ++i) desks.board.pending.emplace_back();
    apply_agent_desk_request(desks.board, desks.records, editor, desks.context(), 0, AgentDeskRequest::Restart);
    EXPECT_EQ(desks.world.status, "Stop a running process before restarting another (32 maximum).");
    // The 32 pending starts are still there, so the new sentence shows that the installer is
    // checked before the limit.
    desks.installer = true;
    apply_agent_desk_request(desks.board, desks.records, editor, desks.context(), 0, AgentDeskRequest::Restart);
    EXPECT_EQ(desks.world.status, "Wait for the provider update to finish before restarting.");
}

// ---- the start-up restore

TEST(StartupRestore, DropsRecordsNotMarkedForRestoreAndResumesTheRestOnePerFrame) {
    AgentDesks desks;
    // The record in the middle is the one to be dropped, so the test also sees that its neighbours
    // stay.
    desks.world.settings.conversations = {kept_profile(101, "First"), kept_profile(102, "Gone", false),
                                          kept_profile(103, "Second")};
    WorkspaceEditor editor = desks.editor();
    // Dropping happens while the queue is built and is saved in a single write, before any agent
    // is resumed.
    build_restore_queue(desks.records, editor);
    ASSERT_EQ(desks.world.settings.conversations.size(), 2u);
    EXPECT_EQ(desks.world.writes, 1);
    ASSERT_TRUE(desks.records.restore_queue);
    EXPECT_EQ(desks.records.restore_queue->size(), 2u);

    // No Codex located: each resume fails on its own frame, in order.
    desks.upkeep();
    EXPECT_EQ(desks.world.status, "Locate Codex before resuming.");
    EXPECT_EQ(desks.records.restore_queue->size(), 1u);
    // Cleared so that the same sentence below can only come from the second resume.
    desks.world.status.clear();
    desks.upkeep();
    EXPECT_EQ(desks.world.status, "Locate Codex before resuming.");
    // A failed resume is not put back: its entry leaves the queue, so the frames do not try it
    // forever.
    EXPECT_TRUE(desks.records.restore_queue->empty());
    // Built once per run.
    desks.world.settings.conversations.push_back(kept_profile(104, "Later"));
    // An empty queue is not the same as none. Once built it is not built again, so the record
    // added here, 104, is not resumed in this run.
    build_restore_queue(desks.records, editor);
    EXPECT_TRUE(desks.records.restore_queue->empty());
}

TEST(StartupRestore, AKeptAgentWhoseStartupIsOffStaysKeptButIsNotResumed) {
    AgentDesks desks;
    storage::ConversationProfile off = kept_profile(102, "Stopped by its manager");
    // Different from a record not marked for restore: that one is deleted, this one stays and is
    // only left out of the queue. That is why nothing has to be written here.
    off.runtime.startup_disabled = true;
    desks.world.settings.conversations = {kept_profile(101, "First"), off, kept_profile(103, "Second")};
    WorkspaceEditor editor = desks.editor();
    build_restore_queue(desks.records, editor);
    EXPECT_EQ(desks.world.settings.conversations.size(), 3u) << "its record stays";
    EXPECT_EQ(desks.world.writes, 0);
    ASSERT_TRUE(desks.records.restore_queue);
    ASSERT_EQ(desks.records.restore_queue->size(), 2u);
    EXPECT_EQ(desks.records.restore_queue->at(0).agent_id, 101u);
    EXPECT_EQ(desks.records.restore_queue->at(1).agent_id, 103u);
}

// A manager's stop outlasts the program: the kept record's startup goes off
// with the next sync, and a restart at the desk gives back what the stop took.
TEST(StartupRestore, AManagersStopKeepsTheAgentFromStartingWithTheProgramUntilItIsRestartedHere) {
    struct Case {
        const char* name;
        bool off_before;       // the user had turned startup off already
        bool off_after_restart;
    };
    // The last two columns agree in each case: the restart takes back only what the manager's stop
    // added and leaves a choice the user had made before it.
    for (const Case c : {Case{"startup on", false, false}, Case{"startup turned off by the user", true, true}}) {
        SCOPED_TRACE(c.name);
        AgentDesks desks;
        desks.clis[0] = providers::Command{"/bin/true", {}};
        storage::ConversationProfile kept = kept_profile(101, "Worker");
        kept.runtime.startup_disabled = c.off_before;
        desks.world.settings.conversations = {kept};
        desks.board.agents.push_back(bare_session(101, "Worker", 10, 12));
        // Brings the record up to date first and then reads it, so each call shows what the next
        // save would store.
        auto startup_off = [&] {
            (void)refresh_console_rollout_path(desks.board.agents[0], desks.world.settings);
            return desks.world.settings.conversations.at(0).runtime.startup_disabled;
        };
        EXPECT_EQ(startup_off(), c.off_before) << "nothing changes it before the stop";
        // The hold is set on the session; the record follows with the next pass, which the call of
        // startup_off below makes.
        hold_agent_startup(desks.board.agents[0]);
        EXPECT_TRUE(startup_off());
        EXPECT_FALSE(refresh_console_rollout_path(desks.board.agents[0], desks.world.settings))
            << "the record is current";
        // The next start leaves it on the campus's saved list, not running.
        WorkspaceEditor editor = desks.editor();
        // New records stand for a new run of the program, because the queue is built only once for
        // each.
        AgentDeskRecords next_run;
        build_restore_queue(next_run, editor);
        ASSERT_TRUE(next_run.restore_queue);
        EXPECT_TRUE(next_run.restore_queue->empty());

        ASSERT_TRUE(desks.restart(0).ok());
        EXPECT_EQ(startup_off(), c.off_after_restart);
        // Asked twice, because the first call has written the record: a later pass must not bring
        // the hold back.
        EXPECT_EQ(startup_off(), c.off_after_restart) << "and it stays so";
    }
}

TEST(StartupRestore, NothingIsDroppedOrRestoredWhileStorageIsNotWritable) {
    AgentDesks desks;
    desks.world.storage_available = false;
    // Not marked for restore, so with storage available this record would be deleted. Here the
    // deletion could not be saved, so the record stays.
    desks.world.settings.conversations = {kept_profile(101, "First", false)};
    WorkspaceEditor editor = desks.editor();
    build_restore_queue(desks.records, editor);
    EXPECT_EQ(desks.world.settings.conversations.size(), 1u);
    // Unset, not empty: the queue does not count as built.
    EXPECT_FALSE(desks.records.restore_queue);
}

TEST(StartupRestore, AKeptAgentWhoseRoomIsGoneSaysSo) {
    AgentDesks desks;
    storage::ConversationProfile p = kept_profile(101, "Wanderer");
    // The record still has its position 1, where there is a room. The id decides, so the agent is
    // not put into whatever room now has that position.
    p.group_id = 99;
    WorkspaceEditor editor = desks.editor();
    auto resumed = resume_conversation_profile(desks.board, desks.records, editor, desks.context(), p, true);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), "Cannot restore Wanderer: its saved room is unavailable.");
}

TEST(StartupRestore, AResumedAgentKeepsTheDeskOfItsExitedRecordAndANewOneGetsAFreshDesk) {
    AgentDesks desks;
    desks.clis[0] = providers::Command{"/bin/true", {}};
    desks.board.agents.push_back(bare_session(101, "Earlier", 10, 12));
    // The board hands out this id itself, so a later desk gets a different one; the id set by
    // bare_session is unknown to the board.
    desks.board.agents[0].facts.desk = desks.board.take_desk_id();
    const DeskId earlier = desks.board.agents[0].facts.desk;
    WorkspaceEditor editor = desks.editor();
    auto resumed =
        resume_conversation_profile(desks.board, desks.records, editor, desks.context(), kept_profile(101, "A"), true);
    ASSERT_TRUE(resumed) << resumed.error();
    // Same agent id and an exited session: the resumed agent takes over that entry, so there is no
    // second desk for it. The selection and whatever else names the desk stay right.
    ASSERT_EQ(desks.board.agents.size(), 1u);
    EXPECT_EQ(desks.board.agents[0].facts.name, "A");
    EXPECT_EQ(desks.board.agents[0].facts.desk, earlier);

    auto other =
        resume_conversation_profile(desks.board, desks.records, editor, desks.context(), kept_profile(102, "B"), true);
    ASSERT_TRUE(other) << other.error();
    ASSERT_EQ(desks.board.agents.size(), 2u);
    // No entry for 102 exists, so the board gives it a desk id of its own, neither the earlier one
    // nor the empty default.
    EXPECT_NE(desks.board.agents[1].facts.desk, earlier);
    EXPECT_NE(desks.board.agents[1].facts.desk, DeskId{});
}

TEST(StartupRestore, ResumingAtTheCapacityLimitIsRefused) {
    AgentDesks desks;
    for (int i = 0; i < 32; ++i) desks.board.pending.emplace_back();
    // A located CLI rules out the other refusal, so the sentence below can come only from the
    // limit.
    desks.clis[0] = providers::Command{"/bin/true", {}};
    WorkspaceEditor editor = desks.editor();
    auto resumed =
        resume_conversation_profile(desks.board, desks.records, editor, desks.context(), kept_profile(101, "A"), true);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), "Agent capacity reached; stop an agent first.");
}

// ---- with the real Codex CLI

class RealCodexDesks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantoril::test::require_peer(codex_cli.string())) return;
        fs::create_directories(home_ / "codex");
        // With approvals off and a read-only sandbox a turn runs to its end without waiting for
        // anyone. No retries means that a failing model request shows at once. The port is known
        // already, since the server was built with the fixture.
        std::ofstream(home_ / "codex" / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
               "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
               "base_url = \"http://127.0.0.1:"
            << model_.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
        // Both are set, so neither the CLI's own files nor other files under the home folder come
        // from the user.
        env_.set("HOME", home_.string());
        env_.set("CODEX_HOME", (home_ / "codex").string());
    }

    static void expect_ready(AgentDesks& desks, std::size_t index) {
        ASSERT_TRUE(desks.frames_until([&] {
            // The agent is looked up by its index in every frame; a reference could go stale if
            // the list changed in between.
            return desks.board.agents[index].facts.console_status == DeskStatus::Ready;
        })) << desks.board.agents[index].facts.activity;
    }
    static std::vector<pid_t> tree_of(const AgentSession& session) {
        // Needs a session that has started: while the start is under way there is no Codex session
        // to ask. Tests take the list before they stop the agent, since afterwards the ids could
        // not be asked for.
        return codex_of(*session.state)->process.job->processes();
    }
    static void expect_tree_gone(const std::vector<pid_t>& pids) {
        // An empty list would pass without checking a single process.
        ASSERT_FALSE(pids.empty());
        for (pid_t pid : pids) EXPECT_TRUE(process_gone(pid)) << pid;
    }

    vantoril::test::ScriptedModelServer model_{"Hello from the scripted model"};
    vantoril::test::TempDir dir_;
    // Follows dir_ because it is made from its path; members are initialised in the order they are
    // declared.
    fs::path home_ = fs::path(dir_.path());
    vantoril::test::ScopedEnv env_;
};

// Every regular file under the folder whose bytes hold `needle`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    // Errors end the search and do not throw: a folder that cannot be opened gives an empty list.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error) && vantoril::test::read_file(it->path()).find(needle) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

// A key typed for Codex this session reaches the CLI's processes through
// their environment only: on no command line, in no record and in no file of
// the settings, the project or the home folder, and again after a restart.
TEST_F(RealCodexDesks, AKeyTypedForThisSessionIsInTheChildsEnvironmentOnly) {
    const std::string key = "sk-session-only-7f3c9e";
    providers::SessionKeys typed;
    std::strcpy(typed.provider_key(providers::ProviderCli::Codex)->text.data(), key.c_str());
    AgentDesks desks;
    desks.clis[0] = providers::Command{codex_cli.string(), {}};
    // Only a pointer is kept, so the typed keys must live as long as the desks use them; they are
    // declared first for that reason.
    desks.keys.session = &typed;
    auto started = desks.start(ProviderCli::Codex, 0, 1);
    ASSERT_TRUE(started) << started.error();
    expect_ready(desks, 0);

    auto expect_only_in_environment = [&](const std::vector<pid_t>& tree) {
        ASSERT_FALSE(tree.empty());
        int holding = 0;
        for (pid_t pid : tree) {
            const std::string proc = "/proc/" + std::to_string(pid);
            const std::string environ = vantoril::test::read_file(proc + "/environ");
            if (environ.empty()) continue;  // ended meanwhile
            // Entries of environ end with a zero byte. Searching for it too means the whole value
            // has to match, not just its beginning.
            holding += environ.find("OPENAI_API_KEY=" + key + '\0') != std::string::npos;
            EXPECT_EQ(vantoril::test::read_file(proc + "/cmdline").find(key), std::string::npos) << pid;
        }
        // At least one process must hold the key. Otherwise the check would also pass if the key
        // had never reached the CLI.
        EXPECT_GE(holding, 1) << "the CLI's processes hold the key";
    };
    expect_only_in_environment(tree_of(desks.board.agents[0]));

    // The key is not stored anywhere, so the restart has to take it from the context again; the
    // frame in between lets the desk settle as stopped.
    ASSERT_TRUE(stop_agent_session(desks.board, 0));
    desks.upkeep();
    ASSERT_TRUE(desks.restart(0)) << desks.world.status;
    expect_ready(desks, 0);
    expect_only_in_environment(tree_of(desks.board.agents[0]));
    ASSERT_TRUE(stop_agent_session(desks.board, 0));

    ASSERT_TRUE(desks.world.written);
    // Checked in what was last written and in memory, since whatever is in memory would be on disk
    // after the next save.
    EXPECT_EQ(storage::write_settings_text(*desks.world.written).find(key), std::string::npos);
    EXPECT_EQ(storage::write_settings_text(desks.world.settings).find(key), std::string::npos);
    EXPECT_EQ(files_holding(desks.project.path(), key), std::vector<std::string>{});
    // The CLI keeps snapshots of its shell's environment in its own home; nothing else holds the key.
    std::vector<std::string> held;
    for (const std::string& file : files_holding(home_, key))
        if (file.find("/shell_snapshots/") == std::string::npos) held.push_back(file);
    EXPECT_EQ(held, std::vector<std::string>{});
}

TEST_F(RealCodexDesks, AStartedAgentIsReadyAtItsDeskKeptAndRestoredAtTheNextStart) {
    AgentDesks first;
    first.clis[0] = providers::Command{codex_cli.string(), {}};
    auto started = first.start(ProviderCli::Codex, 0, 1);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, 100u);
    ASSERT_EQ(first.board.agents.size(), 1u);
    // Refers into the board's list. That holds because this board keeps one agent for the whole
    // test and none is added or removed.
    const AgentDeskFacts& facts = first.board.agents[0].facts;
    EXPECT_EQ(facts.name, "Codex 100");
    EXPECT_EQ(facts.generation, 1u);
    EXPECT_EQ(facts.workspace_id, storage::WorkspaceId{10});
    EXPECT_EQ(facts.room_id, storage::GroupId{12});

    std::string status;
    // A successful start answers false, as no provider setup is needed, and selects the new desk.
    EXPECT_FALSE(apply_structured_start(first.world.window, status, first.board, started));
    EXPECT_NE(facts.desk, DeskId{});
    EXPECT_EQ(first.world.window.selected_agent, facts.desk);

    expect_ready(first, 0);
    ASSERT_TRUE(first.world.written);
    ASSERT_EQ(first.world.written->conversations.size(), 1u);
    storage::ConversationProfile kept = first.world.written->conversations[0];
    EXPECT_EQ(kept.agent_id, 100u);
    EXPECT_EQ(kept.name, "Codex 100");
    EXPECT_EQ(kept.group_id, 12u);
    EXPECT_TRUE(kept.runtime.restore);
    const AgentDeskContent content = agent_desk_content(first.board.agents[0], first.world.settings);
    EXPECT_EQ(content.status, DeskStatus::Ready);
    EXPECT_EQ(content.provider, "Codex");
    EXPECT_EQ(content.account, "Existing provider login");
    EXPECT_TRUE(content.running);

    // Stopping ends the whole process tree; the desk and its record stay.
    const std::vector<pid_t> tree = tree_of(first.board.agents[0]);
    EXPECT_GE(tree.size(), 2u);  // node running the CLI's script, and the native binary it starts
    ASSERT_TRUE(stop_agent_session(first.board, 0));
    // Checked right after the stop, without a frame in between: the stop itself waits until the
    // processes are gone.
    expect_tree_gone(tree);
    first.upkeep();
    EXPECT_TRUE(first.board.agents[0].facts.exited);
    EXPECT_EQ(first.board.agents[0].facts.console_status, DeskStatus::Offline);
    EXPECT_EQ(first.world.settings.conversations.size(), 1u);

    // The next start of the program: the kept agent comes back at its desk.
    AgentDesks second;
    second.clis[0] = first.clis[0];
    // Taken from what was written, not from memory, as a new run of the program would know only
    // the file.
    second.world.settings = *first.world.written;
    WorkspaceEditor editor = second.editor();
    build_restore_queue(second.records, editor);
    // One frame takes one entry from the queue, and there is only one.
    second.upkeep();
    ASSERT_EQ(second.board.agents.size(), 1u) << second.world.status;
    EXPECT_EQ(second.board.agents[0].facts.agent_id, 100u);
    EXPECT_EQ(second.board.agents[0].facts.name, "Codex 100");
    EXPECT_EQ(second.board.agents[0].facts.room_id, storage::GroupId{12});
    EXPECT_FALSE(second.world.window.selected_agent);  // restoring leaves the selection as it was
    expect_ready(second, 0);

    // Restarting runs a new incarnation in the same desk.
    const std::vector<pid_t> before_restart = tree_of(second.board.agents[0]);
    const DeskId desk = second.board.agents[0].facts.desk;
    // The desk keeps its id while the generation goes up, so cards and answers of the earlier
    // process can be told from those of the new one.
    ASSERT_TRUE(second.restart(0));
    expect_tree_gone(before_restart);
    EXPECT_EQ(second.board.agents[0].facts.generation, 2u);
    EXPECT_EQ(second.board.agents[0].facts.desk, desk);
    expect_ready(second, 0);

    // Retiring ends the tree and drops the kept record.
    const std::vector<pid_t> running = tree_of(second.board.agents[0]);
    ASSERT_TRUE(second.retire(0));
    // Retiring ends a running agent by itself; no stop is needed first.
    expect_tree_gone(running);
    EXPECT_TRUE(second.board.agents.empty());
    EXPECT_TRUE(second.world.settings.conversations.empty());
    ASSERT_TRUE(second.world.written);
    EXPECT_TRUE(second.world.written->conversations.empty());
}

TEST_F(RealCodexDesks, AKeptConversationIsContinuedOnItsThread) {
    AgentDesks first;
    first.clis[0] = providers::Command{codex_cli.string(), {}};
    ASSERT_TRUE(first.start(ProviderCli::Codex));
    expect_ready(first, 0);
    // The frame upkeep creates the thread; the desk's prompt sends the turn.
    agents::CodexSession& codex = *codex_of(*first.board.agents[0].state);
    // Ready means the CLI has answered, not that a thread exists, so the thread is waited for
    // before the prompt is sent.
    ASSERT_TRUE(first.frames_until([&] { return codex.thread_id && !codex.busy; })) << codex.last_error;
    ASSERT_TRUE(submit_agent_instruction(first.board.agents[0], "Say hello").ok());
    // The count of served responses is needed: right after the submit the session could look idle
    // before its turn has begun.
    ASSERT_TRUE(first.frames_until([&] { return !codex.busy && !codex.current_turn && model_.responses_served() > 0; }))
        << codex.last_error;
    // A copy, since it is compared after the session it came from has been stopped.
    const std::string thread = *codex.thread_id;
    // The record follows the session in a frame of its own, so it is waited for too; stopping
    // earlier could leave the file without the thread.
    ASSERT_TRUE(first.frames_until([&] { return first.world.settings.conversations.at(0).thread_id == thread; }));
    ASSERT_TRUE(stop_agent_session(first.board, 0));

    AgentDesks second;
    second.clis[0] = first.clis[0];
    second.world.settings = *first.world.written;
    EXPECT_EQ(second.world.settings.conversations.at(0).thread_id, thread);
    WorkspaceEditor editor = second.editor();
    auto resumed = resume_conversation_profile(second.board, second.records, editor, second.context(),
                                               second.world.settings.conversations.at(0), true);
    ASSERT_TRUE(resumed) << resumed.error();
    AgentSession& back = second.board.agents.at(0);
    ASSERT_TRUE(second.frames_until([&] {
        // There is no Codex session while the start's worker runs, so the pointer is checked
        // before anything is read through it.
        return codex_of(*back.state) && codex_of(*back.state)->thread_id && !codex_of(*back.state)->busy;
    })) << back.facts.activity;
    EXPECT_EQ(*codex_of(*back.state)->thread_id, thread);
    EXPECT_EQ(back.facts.console_status, DeskStatus::Ready);
    EXPECT_EQ(second.world.settings.conversations.at(0).thread_id, thread);

    // A second resume of a running agent starts nothing.
    auto again = resume_conversation_profile(second.board, second.records, editor, second.context(),
                                             second.world.settings.conversations.at(0), true);
    // Resuming an agent that already runs counts as success. The list keeps one entry and the
    // generation stays at 1, which shows that no process was started or replaced.
    ASSERT_TRUE(again);
    EXPECT_EQ(second.board.agents.size(), 1u);
    EXPECT_EQ(second.board.agents[0].facts.generation, 1u);
}

// The app-server launches on a worker: the desk shows "Starting" until a
// frame takes the outcome, and a launch that fails stops the desk with its
// sentence while the kept record keeps its conversation.
TEST_F(RealCodexDesks, TheStartRunsOnAWorkerAndAFailedLaunchStopsTheDeskWithItsSentence) {
    AgentDesks desks;
    desks.clis[0] = providers::Command{codex_cli.string(), {}};
    ASSERT_TRUE(desks.start(ProviderCli::Codex, 0, 1));
    {
        // No frame has run since the start and only a frame takes the worker's outcome, so the
        // desk shows "Starting" here however fast the CLI is.
        const AgentSession& starting = desks.board.agents.at(0);
        EXPECT_EQ(agent_status_label(starting), "Starting");
        EXPECT_FALSE(starting.facts.has_protocol_session);
        EXPECT_FALSE(starting.facts.exited);
        EXPECT_EQ(codex_of(*starting.state), nullptr);
    }
    expect_ready(desks, 0);
    agents::CodexSession& codex = *codex_of(*desks.board.agents[0].state);
    ASSERT_TRUE(desks.frames_until([&] { return codex.thread_id && !codex.busy; })) << codex.last_error;
    // The kept record takes the thread once its first turn wrote the rollout.
    ASSERT_TRUE(submit_agent_instruction(desks.board.agents[0], "Say hello").ok());
    // The turn has to finish before the record takes the thread, so the wait for the thread below
    // comes after this one.
    ASSERT_TRUE(desks.frames_until([&] { return !codex.busy && !codex.current_turn && model_.responses_served() > 0; }))
        << codex.last_error;
    const std::string thread = *codex.thread_id;
    ASSERT_TRUE(desks.frames_until([&] { return desks.world.settings.conversations.at(0).thread_id == thread; }));
    const std::vector<pid_t> running = tree_of(desks.board.agents[0]);

    // A restart whose launch fails ends the old incarnation too.
    const std::string gone = (fs::path(desks.project.path()) / "gone").string();
    // The restart itself is accepted; the missing folder is noticed by the launch on the worker.
    // The reference to the Codex session must not be used from here on, as the restart ends that
    // session.
    desks.world.settings.workspaces[0].directory = gone;
    ASSERT_TRUE(desks.restart(0));
    // The old processes are gone although the new launch fails, so the desk does not go back to
    // them.
    expect_tree_gone(running);
    ASSERT_TRUE(desks.frames_until([&] { return desks.board.agents[0].facts.exited; }));
    AgentDeskContent content = agent_desk_content(desks.board.agents[0], desks.world.settings);
    EXPECT_EQ(content.detail, "Project folder does not exist");
    EXPECT_EQ(content.status_line, "Stopped");
    EXPECT_EQ(content.status, DeskStatus::Offline);
    EXPECT_FALSE(content.running);
    // One more frame brings the record up to date with the stopped desk. It must not replace the
    // thread with nothing, or the conversation could not be resumed once the folder is back.
    desks.upkeep();
    EXPECT_EQ(desks.world.settings.conversations.at(0).thread_id, thread);

    // The kept agent started again in its gone folder: its desk says why it stopped.
    AgentDesks next;
    next.clis[0] = desks.clis[0];
    // The settings still name the missing folder, so the resume is accepted and fails later in its
    // launch, just as the restart did.
    next.world.settings = desks.world.settings;
    WorkspaceEditor editor = next.editor();
    auto resumed = resume_conversation_profile(next.board, next.records, editor, next.context(),
                                               next.world.settings.conversations.at(0), true);
    ASSERT_TRUE(resumed) << resumed.error();
    ASSERT_TRUE(next.frames_until([&] { return next.board.agents.at(0).facts.exited; }));
    content = agent_desk_content(next.board.agents[0], next.world.settings);
    EXPECT_EQ(content.detail, "Project folder does not exist");
    EXPECT_EQ(content.status_line, "Stopped");
    EXPECT_EQ(next.world.status, "Project folder does not exist");  // and in the status line
    EXPECT_EQ(next.world.settings.conversations.at(0).thread_id, thread);

    // Stopping and retiring a desk whose start is still under way joins its worker.
    desks.world.settings.workspaces[0].directory = desks.project.path();
    ASSERT_TRUE(desks.restart(0));
    // No frame runs between the restart and the stop, so the outcome of the start has not been
    // taken yet. The desk counts as exited at once and does not wait for a later frame.
    ASSERT_TRUE(stop_agent_session(desks.board, 0));
    EXPECT_TRUE(desks.board.agents[0].facts.exited);
    ASSERT_TRUE(desks.restart(0));
    // The same with retiring: the desk goes while its start is under way, and no worker is left
    // that could report to it.
    ASSERT_TRUE(desks.retire(0));
    EXPECT_TRUE(desks.board.agents.empty());
}

// OpenCode over the Agent Client Protocol and Claude Code over its stream-JSON
// wire, offline in an empty home; Claude Code's model endpoint is on loopback.
TEST(RealProviderDesks, AnAcpAndAClaudeCodeAgentBecomeReadyAndStopWithTheirWholeTree) {
    const std::pair<ProviderCli, const char*> cases[] = {{ProviderCli::OpenCode, "opencode"},
                                                          {ProviderCli::ClaudeCode, "claude"}};
    for (const auto& [provider, program] : cases) {
        SCOPED_TRACE(program);
        if (!vantoril::test::require_peer((npm_bin / program).string())) return;
        vantoril::test::ClaudeModelServer model("unused");
        ASSERT_TRUE(model.ok());
        vantoril::test::TempDir home;
        vantoril::test::ScopedEnv env;
        // Set before the start, because a child process takes its environment from this one when
        // it is launched.
        vantoril::test::set_offline_claude_env(env, home.path(), model.base_url());
        env.set("OPENCODE_DISABLE_AUTOUPDATE", "1");

        AgentDesks desks;
        desks.clis[static_cast<std::size_t>(provider)] =
            providers::Command{(npm_bin / program).string(), {}};
        auto started = desks.start(provider);
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(desks.frames_until([&] { return desks.board.agents[0].facts.console_status == DeskStatus::Ready; }))
            << desks.board.agents[0].facts.activity;
        EXPECT_TRUE(desks.board.agents[0].facts.has_provider_session_id)
            << "the team list says Ready as the console does";
        // The default name is the provider's display name and the new agent's id, here 100 for
        // both, since each case has desks of its own.
        EXPECT_EQ(desks.board.agents[0].facts.name,
                  std::string(provider_display_name(provider)) + " " + std::to_string(*started));
        EXPECT_EQ(desks.world.settings.conversations.at(0).provider, provider);

        AgentSessionState& state = *desks.board.agents[0].state;
        // Only one of the two clients exists for a given provider. acp_of gives null for Claude
        // Code, and then its own client is used.
        providers::ProviderProcess& process = acp_of(state) ? acp_of(state)->process : claude_of(state)->process;
        // Copied before the stop, because the list is needed afterwards to check each process.
        const std::vector<pid_t> tree = process.job->processes();
        ASSERT_FALSE(tree.empty());
        ASSERT_TRUE(stop_agent_session(desks.board, 0));
        for (pid_t pid : tree) EXPECT_TRUE(process_gone(pid)) << pid;
        // The stop ends the processes; the status shown at the desk follows with the next frame.
        desks.upkeep();
        EXPECT_EQ(desks.board.agents[0].facts.console_status, DeskStatus::Offline);
    }
}

}  // namespace
}  // namespace vantoril::window
