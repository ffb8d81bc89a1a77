// Account switching with the real Codex CLI: an agent whose account reports its
// usage limit (a scripted model answering with the rate-limit error) is moved
// by the per-frame step to the next eligible account, with its saved
// conversation updated and its thread and rollout handed to the new session.
// Which desks the per-frame step acts on, and in what order, is checked with
// sessions that report the limit on cue.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>

#include "support/agent_frame.h"
#include "agents/codex/codex_session.h"
#include "desks/provider_switching.h"
#include "providers/accounts.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/peers.h"
#include "support/quiet_agent_client.h"
#include "support/run_program.h"
#include "support/secret_service.h"
#include "support/wait.h"
#include "desks/conversation_sessions.h"
#include "support/workspace_editor_fixture.h"
#include "desks/agent_adapters.h"
#include "desks/approval_desks.h"
#include "support/approval_model_server.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

std::string event(const char* name, const std::string& data) {
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

std::string assistant_reply(const std::string& text) {
    return event("response.created", R"({"type":"response.created","response":{"id":"resp_1"}})") +
           event("response.output_item.done",
                 R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message",)"
                 R"("role":"assistant","id":"msg_1","content":[{"type":"output_text","text":")" +
                     text + R"(","annotations":[]}]}})") +
           event("response.completed",
                 R"({"type":"response.completed","response":{"id":"resp_1","usage":{"input_tokens":11,)"
                 R"("input_tokens_details":null,"output_tokens":7,"output_tokens_details":null,"total_tokens":18}}})");
}

using LimitedCodex = ::vantoril::test::LimitedCodexSession;

struct LimitedDesks {
    window::test::EditorWorld world;
    window::DeskBoard board;
    window::AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis{};
    window::AgentStartContext context{clis, false};
    std::vector<LimitedCodex*> clients;

    explicit LimitedDesks(std::size_t count) {
        world.settings = window::test::two_workspaces();
        world.settings.accounts = {{false, 1, "First", ProviderCli::Codex}, {false, 2, "Second", ProviderCli::Codex}};
        clis[0] = providers::Command{"/bin/false", {}};
        for (std::size_t i = 0; i < count; ++i) {
            auto client = std::make_unique<LimitedCodex>();
            clients.push_back(client.get());
            board.agents.push_back(::vantoril::test::limited_codex_agent(50 + i, std::move(client)));
        }
    }
    window::AgentSessionState& state(std::size_t i) { return *board.agents[i].state; }
    bool step() {
        window::WorkspaceEditor editor = world.editor();
        return advance_account_switches(board, records, editor, context);
    }
};

// One desk a frame, the first that qualifies: a switch that fails pauses it
// with the sentence in the status line, and the next frame takes the next desk.
TEST(AutomaticAccountSwitch, ActsOnTheFirstQualifyingDeskEachFrameAndPausesOneWhoseSwitchFails) {
    LimitedDesks desks(2);
    EXPECT_TRUE(desks.step());
    EXPECT_EQ(desks.world.status, "Automatic account switch paused: Codex has no session to resume yet");
    EXPECT_TRUE(desks.state(0).dispatch_paused);
    EXPECT_FALSE(desks.state(1).dispatch_paused);
    EXPECT_EQ(desks.state(0).account, 1u);
    EXPECT_EQ(desks.world.writes, 0);

    desks.world.status.clear();
    EXPECT_TRUE(desks.step());
    EXPECT_EQ(desks.world.status, "Automatic account switch paused: Codex has no session to resume yet");
    EXPECT_TRUE(desks.state(1).dispatch_paused);
    // Paused desks are left alone.
    desks.world.status.clear();
    EXPECT_FALSE(desks.step());
    EXPECT_EQ(desks.world.status, "");
}

// A desk qualifies only with automatic switching on, its limit reported, and
// nothing under way; the storage gate must be open.
TEST(AutomaticAccountSwitch, LeavesDesksThatDoNotQualify) {
    const struct {
        const char* name;
        std::function<void(LimitedDesks&)> make;
    } cases[] = {
        {"automatic switching off", [](LimitedDesks& d) { d.state(0).account_switch.automatic = false; }},
        {"no limit reported", [](LimitedDesks& d) { d.clients[0]->limited = false; }},
        {"paused", [](LimitedDesks& d) { d.state(0).dispatch_paused = true; }},
        {"a turn runs", [](LimitedDesks& d) { d.clients[0]->running = true; }},
        {"stopped",
         [](LimitedDesks& d) {
             d.clients[0]->gone = true;
             d.board.agents[0].facts.exited = true;
         }},
        {"not a Codex session", [](LimitedDesks& d) { d.state(0).client.reset(); }},
        {"manager saving", [](LimitedDesks& d) { d.context.manager_settled = false; }},
        {"settings not writable", [](LimitedDesks& d) { d.world.storage_available = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimitedDesks desks(1);
        c.make(desks);  // (it may drop the session its client pointer names)
        EXPECT_FALSE(desks.step());
        EXPECT_EQ(desks.world.status, "");
        EXPECT_EQ(desks.state(0).account, 1u);
        EXPECT_TRUE(desks.state(0).console.rows.empty());
    }
}

// With no untried eligible account the desk is paused and its console says
// so; nothing is written and the status line stays as it was.
TEST(AutomaticAccountSwitch, WithoutAnEligibleAccountPausesTheDeskWithTheAccountLimitRow) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> eligible, attempted;
        bool second_pays;
    } cases[] = {
        {"all tried", {1, 2}, {2}, false},
        {"only the current", {1}, {}, false},
        {"an API-key account", {2}, {}, true},
        {"an account of no candidate", {9}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimitedDesks desks(1);
        desks.state(0).account_switch.eligible = c.eligible;
        desks.state(0).account_switch.attempted = c.attempted;
        desks.world.settings.accounts[1].api_key = c.second_pays;
        EXPECT_TRUE(desks.step());
        EXPECT_TRUE(desks.state(0).dispatch_paused);
        EXPECT_EQ(desks.world.status, "");
        EXPECT_EQ(desks.world.writes, 0);
        ASSERT_EQ(desks.state(0).console.rows.size(), 1u);
        EXPECT_EQ(desks.state(0).console.rows.back().name, "Account limit");
        EXPECT_EQ(desks.state(0).console.rows.back().display_text,
                  "No untried eligible account remains. Choose an account to continue.");
        EXPECT_FALSE(desks.step());
    }
}

TEST(AccountSwitchingWithCodex, AnAccountAtItsUsageLimitIsSwitchedToTheNextWithItsSessionHandedOff) {
    const fs::path codex_cli = fs::path(test::npm_modules()) / ".bin" / "codex";
    if (!test::require_peer(codex_cli.string())) return;
    if (!test::require_secret_service()) return;

    test::LoopbackHttpServer model;
    model.answer("/v1/responses", {200, assistant_reply("First answer"), "text/event-stream"});
    test::TempDir dir;
    const fs::path home = dir.path();
    test::ScopedEnv env;
    env.set("HOME", home.string());
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_CONFIG_HOME");
    env.unset("CODEX_HOME");

    // Two sign-in accounts, each with its own Codex home pointed at the scripted model.
    auto root = providers::provider_accounts_root();
    ASSERT_TRUE(root);
    for (std::uint64_t id : {1, 2}) {
        const fs::path codex_home = *root / providers::account_home_name(providers::ProviderCli::Codex, id);
        fs::create_directories(codex_home);
        std::ofstream(codex_home / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
               "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
               "base_url = \""
            << model.address() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    }

    window::test::EditorWorld world;
    world.settings = window::test::two_workspaces(home);
    world.settings.accounts = {{false, 1, "First", ProviderCli::Codex}, {false, 2, "Second", ProviderCli::Codex}};
    window::DeskBoard board;
    window::AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;
    clis[0] = providers::Command{codex_cli.string(), {}};
    const window::AgentStartContext context{clis, false};
    auto frames_until = [&](const std::function<bool()>& done) {
        return test::wait_until(
            [&] {
                world.agents = board.agent_facts();
                window::WorkspaceEditor editor = world.editor();
                vantoril::test::agent_frame(board, records, editor, context);
                return done();
            },
            std::chrono::seconds(60), std::chrono::milliseconds(20));
    };

    window::WorkspaceEditor start_editor = world.editor();
    auto started =
        window::start_structured_agent(board, records, start_editor, context, ProviderCli::Codex, 0, 0, 1);
    ASSERT_TRUE(started) << started.error();
    window::AgentSessionState& state = *board.agents[0].state;
    state.account_switch.automatic = true;
    state.account_switch.eligible = {1, 2};
    ASSERT_TRUE(frames_until([&] { return codex_of(state) && codex_of(state)->state && !codex_of(state)->busy; }))
        << board.agents[0].facts.activity;

    // The frame upkeep makes the thread; one answered turn makes its rollout.
    agents::CodexSession* codex = codex_of(state);
    ASSERT_TRUE(frames_until([&] { return codex->thread_id && !codex->busy; })) << codex->last_error;
    ASSERT_TRUE(window::submit_agent_instruction(board.agents[0], "Say hello").ok());
    ASSERT_TRUE(frames_until([&] { return !codex->busy && !codex->current_turn; })) << codex->last_error;
    const std::string thread = *codex->thread_id;
    ASSERT_TRUE(frames_until([&] { return codex->rollout_path.has_value(); }));
    const std::string rollout = *codex->rollout_path;

    // The next turn hits the account's usage limit.
    model.answer("/v1/responses",
                 {429,
                  R"({"error":{"type":"usage_limit_reached","message":"The usage limit has been reached",)"
                  R"("plan_type":"plus","resets_in_seconds":3600}})"});
    ASSERT_TRUE(agents::start_codex_turn(*codex, "Go on", 0, std::nullopt));
    ASSERT_TRUE(frames_until([&] { return codex->usage_limit_reached && !codex->busy && !codex->current_turn; }))
        << codex->last_error;

    // The per-frame step switches it to account 2 and hands the thread over.
    world.agents = board.agent_facts();
    window::WorkspaceEditor switch_editor = world.editor();
    ASSERT_TRUE(advance_account_switches(board, records, switch_editor, context)) << world.status;
    EXPECT_EQ(world.status, "");
    // The resumed conversation takes no queued work until the user looked at
    // it, and the handoff built from it is kept for review.
    EXPECT_TRUE(state.dispatch_paused);
    EXPECT_NE(state.switch_handoff.find("Say hello"), std::string::npos) << state.switch_handoff;
    EXPECT_EQ(state.account, 2u);
    EXPECT_NE(codex_of(state), codex);  // a new session
    EXPECT_EQ(state.account_switch.attempted, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(state.account_switch.previous_session, thread);
    EXPECT_EQ(state.account_switch.rollout_path, rollout);
    // The rollout now also lies in the second account's session store, where its Codex finds the thread.
    const fs::path second_home = *root / providers::account_home_name(providers::ProviderCli::Codex, 2);
    ASSERT_TRUE(state.session_file);
    EXPECT_TRUE(state.session_file->starts_with((second_home / "sessions").string())) << *state.session_file;
    EXPECT_EQ(test::read_file(*state.session_file), test::read_file(rollout));
    EXPECT_EQ(state.resumed_session_id, thread);
    ASSERT_FALSE(state.console.rows.empty());
    EXPECT_EQ(state.console.rows.back().display_text,
              "Resuming the original Codex conversation with the selected account. Send a prompt once resume "
              "completes; previous commands are not replayed.");
    EXPECT_EQ(state.console.rows.back().name, "Account switch");
    ASSERT_TRUE(world.written);
    ASSERT_EQ(world.written->conversations.size(), 1u);
    EXPECT_EQ(world.written->conversations[0].runtime.account_id, 2u);
    EXPECT_EQ(world.written->conversations[0].thread_id, thread);
    EXPECT_TRUE(world.written->conversations[0].runtime.restore);
    // The new session runs with the second account's home.
    ASSERT_TRUE(frames_until([&] {
        return codex_of(state) && codex_of(state)->state && state.resume_asked && !codex_of(state)->busy;
    })) << board.agents[0].facts.activity;
    // The new session continues the same thread on the second account.
    EXPECT_EQ(codex_of(state)->last_error, "");
    EXPECT_EQ(codex_of(state)->thread_id, thread);

    // Nothing untried is left: once the user enabled queued work again, the
    // next limit pauses it with the sentence in its console.
    state.dispatch_paused = false;
    codex_of(state)->usage_limit_reached = true;
    world.agents = board.agent_facts();
    window::WorkspaceEditor last_editor = world.editor();
    EXPECT_TRUE(advance_account_switches(board, records, last_editor, context));
    EXPECT_EQ(world.status, "");
    EXPECT_EQ(state.account, 2u);
    EXPECT_TRUE(state.dispatch_paused);
    ASSERT_FALSE(state.console.rows.empty());
    EXPECT_EQ(state.console.rows.back().display_text, "No untried eligible account remains. Choose an account to continue.");
    EXPECT_EQ(state.console.rows.back().name, "Account limit");
    // A paused agent is left alone.
    EXPECT_FALSE(advance_account_switches(board, records, last_editor, context));
}

// After a provider update the desk offers "Restart and resume" only while a
// restart loses nothing: the real Codex agent has its thread, no turn runs, no
// prompt waits, and no update is running.
TEST(ProviderRestartWithCodex, IsOfferedOnlyWhileTheAgentIsIdleWithItsThread) {
    namespace fx = window::approval_fixture;
    if (!test::require_peer((fx::npm_bin / "codex").string())) return;
    test::ToolCallModelServer model(test::ToolCallModelServer::Wire::Responses, "Done");
    test::TempDir dir;
    fx::write_codex_home(dir.path(), model.address());
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("CODEX_HOME", (fs::path(dir.path()) / "codex").string());
    fx::Desks desks;
    desks.clis[static_cast<std::size_t>(ProviderCli::Codex)] =
        providers::Command{(fx::npm_bin / "codex").string(), {}};
    const auto allowed = [&](bool update_running) {
        return provider_restart_allowed(desks.board.agents.at(0), update_running, desks.world.manager);
    };

    window::WorkspaceEditor editor = desks.editor();
    auto started = window::start_structured_agent(desks.board, desks.records, editor, {desks.clis, false},
                                                  ProviderCli::Codex, 0, 0, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    window::AgentSession& session = desks.board.agents.at(0);
    EXPECT_FALSE(allowed(false)) << "still starting";
    ASSERT_TRUE(desks.frames_until([&] {
        return session.state->client && session.state->client->session_id() && !session.state->client->busy();
    })) << window::agent_session_setup_error(session).value_or("");
    EXPECT_TRUE(allowed(false));
    EXPECT_FALSE(allowed(true)) << "an update runs";

    // What waits on the desk itself: a prompt holds the restart back, a pause does not.
    struct Waiting {
        const char* what;
        void (*set)(window::AgentSessionState&, bool);
        bool allowed;
    } waiting[] = {
        {"a prompt waits",
         [](window::AgentSessionState& s, bool on) {
             if (on) s.pending_instruction = "Waiting to be sent";
             else s.pending_instruction.reset();
         },
         false},
        {"paused on a setting it could not apply", [](window::AgentSessionState& s, bool on) { s.paused = on; },
         true},
    };
    for (const Waiting& w : waiting) {
        w.set(*session.state, true);
        EXPECT_EQ(allowed(false), w.allowed) << w.what;
        w.set(*session.state, false);
    }

    // A turn that waits on an approval card holds the restart back until it ends.
    ASSERT_TRUE(window::submit_agent_instruction(session, "Run the approval probe").ok());
    ASSERT_TRUE(desks.frames_until([&] { return !window::pending_approval_cards(session).empty(); }));
    EXPECT_FALSE(allowed(false)) << "a turn runs";
    // A restart asked for all the same (a viewer's command) waits for the turn.
    window::WorkspaceEditor busy_editor = desks.editor();
    const auto refused = restart_after_provider_update(desks.board, desks.records, busy_editor, {desks.clis, false}, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Wait for the current turn and pending prompts to finish, or cancel the turn first.");
    EXPECT_EQ(restart_after_provider_update(desks.board, desks.records, busy_editor, {desks.clis, true}, 0).error(),
              "Wait for the provider update to finish before restarting.");
    desks.answer(window::pending_approval_cards(session).front(), "Cancel turn");
    ASSERT_TRUE(desks.frames_until([&] { return allowed(false); }));

    // Idle with its thread, the restart resumes that thread on the same account.
    const std::optional<std::string> thread = session.state->client->session_id();
    window::WorkspaceEditor idle_editor = desks.editor();
    const auto restarted = restart_after_provider_update(desks.board, desks.records, idle_editor, {desks.clis, false}, 0);
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_EQ(session.state->console.rows.back().display_text,
              "Resuming the saved conversation with the updated provider. Previous commands are not replayed.");
    ASSERT_TRUE(desks.frames_until([&] {
        return session.state->client && session.state->client->session_id() && !session.state->client->busy();
    })) << window::agent_session_setup_error(session).value_or("");
    EXPECT_EQ(session.state->client->session_id(), thread);

    session.state->client->stop();
    ASSERT_TRUE(desks.frames_until([&] { return session.facts.exited; }));
    EXPECT_FALSE(allowed(false)) << "stopped";
}

}  // namespace
}  // namespace vantoril::app

namespace vantoril::app {
namespace {

// An update affects the running desks of that CLI whose workspace folder is in
// the update's environment: a Codex desk of a WSL folder is not a Linux one.
TEST(ProviderUpdateDesks, AreTheRunningDesksOfTheCliInItsEnvironment) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].id = storage::WorkspaceId{1};
    settings.workspaces[0].directory = "/home/me/project";
    settings.workspaces[1].id = storage::WorkspaceId{2};
    settings.workspaces[1].directory = R"(\\wsl.localhost\Ubuntu\home\me\project)";
    struct DeskRow {
        std::uint64_t agent;
        ProviderCli cli;
        std::uint64_t workspace;
        bool exited;
        bool closed = false;
    };
    const DeskRow desks[] = {{10, ProviderCli::Codex, 1, false},
                             {11, ProviderCli::Codex, 2, false},
                             {12, ProviderCli::Codex, 1, true},
                             {13, ProviderCli::ClaudeCode, 1, false},
                             {14, ProviderCli::Codex, 9, false},
                             {15, ProviderCli::Codex, 1, false, true}};  // closed by the person: stopped too
    window::DeskBoard board;
    for (const DeskRow& d : desks) {
        window::AgentSession session;
        session.facts.agent_id = d.agent;
        session.facts.provider = d.cli;
        session.facts.workspace_id = storage::WorkspaceId{d.workspace};
        session.facts.exited = d.exited;
        session.facts.closed = d.closed;
        board.agents.push_back(std::move(session));
    }
    struct Case {
        ProviderCli cli;
        const char* key;
        std::vector<std::uint64_t> agents;
    };
    const Case cases[] = {
        {ProviderCli::Codex, "windows", {10, 14}},  // a desk whose workspace is gone has no folder: the local key
        {ProviderCli::Codex, "wsl:ubuntu", {11}},
        {ProviderCli::ClaudeCode, "windows", {13}},
        {ProviderCli::Cursor, "windows", {}},
        {ProviderCli::Codex, "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(agents_using_provider_environment(board, settings, c.cli, c.key), c.agents) << c.key;
}

}  // namespace
}  // namespace vantoril::app
