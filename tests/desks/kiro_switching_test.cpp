// Moving a Kiro agent to another account: its session's files are imported
// into the selected account's Kiro home first, the new session loads them
// from there, and an import that cannot be made leaves the agent as it was.
// An OpenCode agent's session moves by its id alone.
// The scripted ACP agent on the real SDK stands in for the Kiro CLI.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/agent_frame.h"
#include "agents/acp/acp_scripted_agent.h"
#include "desks/agent_adapters.h"
#include "desks/conversation_sessions.h"
#include "desks/provider_switching.h"
#include "providers/accounts.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

struct KiroAccounts {
    test::TempDir dir;
    test::ScopedEnv env;
    fs::path root;
    window::test::EditorWorld world;
    window::DeskBoard board;
    window::AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;

    KiroAccounts() {
        env.set("HOME", dir.path());
        env.unset("XDG_DATA_HOME");
        env.unset("XDG_CONFIG_HOME");
        env.unset("KIRO_HOME");
        root = *providers::provider_accounts_root();
        world.settings = window::test::two_workspaces(dir.path());
        world.settings.accounts = {{false, 1, "First", ProviderCli::KiroCli}, {false, 2, "Second", ProviderCli::KiroCli}};
    }
    window::AgentStartContext context() const { return {clis, false}; }
    fs::path store(std::uint64_t account) const {
        return root / providers::account_home_name(providers::ProviderCli::KiroCli, account) / "sessions" / "cli";
    }
    bool frames_until(const std::function<bool()>& done) {
        return test::wait_until(
            [&] {
                world.agents = board.agent_facts();
                window::WorkspaceEditor editor = world.editor();
                vantoril::test::agent_frame(board, records, editor, context());
                return done();
            },
            std::chrono::seconds(60), std::chrono::milliseconds(10));
    }
    Result<void> switch_to(std::uint64_t account) {
        world.agents = board.agent_facts();
        window::WorkspaceEditor editor = world.editor();
        return switch_agent_account(board, records, editor, context(), 0, account);
    }
    ~KiroAccounts() {
        for (std::size_t i = 0; i < board.agents.size(); ++i) (void)window::stop_agent_session(board, i);
    }
};

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The session "scripted-1" as the first account's Kiro keeps it: its JSON, event log and artifacts.
void write_session(const fs::path& store) {
    write(store / "scripted-1.json", R"({"session_id":"scripted-1"})");
    write(store / "scripted-1.jsonl", "{\"event\":1}\n");
    write(store / "scripted-1" / "notes" / "plan.md", "plan");
}

TEST(KiroAccountSwitch, TheSessionIsImportedIntoTheSelectedAccountAndLoadedFromThere) {
    auto command = agents::scripted::agent_command("kiro");
    if (!command) return;
    KiroAccounts kiro;
    kiro.clis[static_cast<std::size_t>(providers::ProviderCli::KiroCli)] = *command;
    window::WorkspaceEditor start_editor = kiro.world.editor();
    auto started = window::start_structured_agent(kiro.board, kiro.records, start_editor, kiro.context(),
                                                  ProviderCli::KiroCli, 0, 0, 1);
    ASSERT_TRUE(started) << started.error();
    window::AgentSessionState& state = *kiro.board.agents[0].state;
    ASSERT_TRUE(kiro.frames_until([&] {
        return state.client->session_id() && !state.client->busy() &&
               !state.client->as<window::ReportedSettings>()->settings_pending();
    })) << state.client->read_stderr();

    // Once a prompt went out, the session is no longer fresh: without its file nothing changes.
    ASSERT_TRUE(window::submit_agent_instruction(kiro.board.agents[0], "stop end_turn"));
    ASSERT_TRUE(kiro.frames_until([&] { return !state.client->busy() && !kiro.board.agents[0].facts.busy; }))
        << state.client->read_stderr();
    EXPECT_EQ(kiro.switch_to(2).error(),
              "The original Kiro session file is unavailable; the existing account and session were kept.");
    EXPECT_EQ(state.account, 1u);

    write_session(kiro.store(1));
    // A different copy in the selected account's store is never overwritten.
    write(kiro.store(2) / "scripted-1.json", R"({"session_id":"scripted-1","other":true})");
    EXPECT_EQ(kiro.switch_to(2).error(),
              "The selected account already has a divergent copy of session scripted-1. Both copies were preserved; "
              "no session was overwritten.");
    EXPECT_EQ(state.account, 1u);
    EXPECT_EQ(test::read_file(kiro.store(2) / "scripted-1.json"), R"({"session_id":"scripted-1","other":true})");
    fs::remove(kiro.store(2) / "scripted-1.json");

    // A delivery to the agent whose outcome has not come back keeps it where it is.
    const std::uint64_t agent_id = kiro.board.agents[0].facts.agent_id;
    using manager::DeliveryState;
    for (DeliveryState pending :
         {DeliveryState::Dispatching, DeliveryState::Sent, DeliveryState::Accepted, DeliveryState::Uncertain}) {
        kiro.world.manager.deliveries.assign(1, manager::Delivery{});
        kiro.world.manager.deliveries.edit(0).target_agent_id = agent_id;
        kiro.world.manager.deliveries.edit(0).state = pending;
        EXPECT_EQ(kiro.switch_to(2).error(),
                  "The previous task outcome is still pending. Switching will not duplicate it.")
            << static_cast<int>(pending);
        EXPECT_EQ(state.account, 1u);
    }
    // Nor does it move while the manager's state is still being saved.
    {
        kiro.world.agents = kiro.board.agent_facts();
        window::WorkspaceEditor editor = kiro.world.editor();
        window::AgentStartContext saving = kiro.context();
        saving.manager_settled = false;
        EXPECT_EQ(switch_agent_account(kiro.board, kiro.records, editor, saving, 0, 2).error(),
                  "Wait for current state to finish saving before switching.");
        EXPECT_EQ(state.account, 1u);
    }
    // Settled ones, and those to other agents, do not.
    kiro.world.manager.deliveries.edit(0).state = DeliveryState::Finished;
    kiro.world.manager.deliveries.push_back(manager::Delivery{});
    kiro.world.manager.deliveries.edit(1).target_agent_id = agent_id + 1;
    kiro.world.manager.deliveries.edit(1).state = DeliveryState::Dispatching;

    ASSERT_TRUE(kiro.switch_to(2)) << kiro.world.status;
    EXPECT_EQ(state.account, 2u);
    ASSERT_FALSE(state.console.rows.empty());
    EXPECT_EQ(state.console.rows.back().display_text,
              "Loading the original ACP session with the selected account. If that account cannot access it, loading "
              "stops with an error; no new conversation or handoff is created.");
    const std::string imported = (kiro.store(2) / "scripted-1.json").string();
    EXPECT_EQ(state.session_file, imported);
    EXPECT_EQ(state.account_switch.rollout_path, imported);
    EXPECT_EQ(state.account_switch.previous_session, "scripted-1");
    EXPECT_EQ(test::read_file(kiro.store(2) / "scripted-1.jsonl"), "{\"event\":1}\n");
    EXPECT_EQ(test::read_file(kiro.store(2) / "scripted-1" / "notes" / "plan.md"), "plan");
    ASSERT_TRUE(kiro.world.written);
    ASSERT_EQ(kiro.world.written->conversations.size(), 1u);
    EXPECT_EQ(kiro.world.written->conversations[0].runtime.account_id, 2u);
    EXPECT_EQ(kiro.world.written->conversations[0].thread_id, "scripted-1");

    // The new session loads the imported file from the second account's home;
    // the agent's standard error, read on its own thread, may come after.
    ASSERT_TRUE(kiro.frames_until([&] {
        return state.resume_asked && state.client->session_id() && !state.client->busy() &&
               state.client->read_stderr().find("request session/load ") != std::string::npos;
    })) << state.client->read_stderr();
    EXPECT_EQ(state.client->last_error(), "");
    std::istringstream lines(state.client->read_stderr());
    std::string load;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("request session/load ")) load = line;
    // Its standard error hides the launch environment's values, the Kiro home among them.
    EXPECT_NE(load.find(R"("_kiro.dev/session_file":")"), std::string::npos) << load;
    EXPECT_EQ(state.client->session_id(), "scripted-1");
    const agents::AcpConversation* acp = window::acp_of(*state.client);
    ASSERT_NE(acp, nullptr);
    EXPECT_EQ(acp->kiro_home, (kiro.root / providers::account_home_name(providers::ProviderCli::KiroCli, 2)).string());

    // A restart after the CLI was updated keeps the account and says what resumes.
    kiro.world.agents = kiro.board.agent_facts();
    window::WorkspaceEditor editor = kiro.world.editor();
    ASSERT_TRUE(restart_after_provider_update(kiro.board, kiro.records, editor, kiro.context(), 0)) << kiro.world.status;
    EXPECT_EQ(state.account, 2u);
    EXPECT_EQ(state.console.rows.back().display_text,
              "Resuming the saved conversation with the updated provider. Previous commands are not replayed.");
}

}  // namespace
}  // namespace vantoril::app

namespace vantoril::app {
namespace {

// OpenCode loads a saved session by its id alone: the switch hands over the id
// and no file, once the agent advertises saved-session loading.
TEST(OpenCodeAccountSwitch, TheSessionIsLoadedByIdOnTheSelectedAccount) {
    struct Case {
        const char* scenario;  // "kiro" advertises saved-session loading, "agent" does not
        const char* refusal;   // empty: switched
    };
    const Case cases[] = {
        {"agent", "This ACP provider does not advertise saved-session loading; account was not switched and no "
                  "handoff was created."},
        {"kiro", ""},
    };
    for (const Case& c : cases) {
        auto command = agents::scripted::agent_command(c.scenario);
        if (!command) return;
        KiroAccounts accounts;
        accounts.world.settings.accounts = {{false, 1, "First", ProviderCli::OpenCode},
                                            {false, 2, "Second", ProviderCli::OpenCode}};
        accounts.clis[static_cast<std::size_t>(providers::ProviderCli::OpenCode)] = *command;
        window::WorkspaceEditor start_editor = accounts.world.editor();
        auto started = window::start_structured_agent(accounts.board, accounts.records, start_editor,
                                                      accounts.context(), ProviderCli::OpenCode, 0, 0, 1);
        ASSERT_TRUE(started) << started.error();
        window::AgentSessionState& state = *accounts.board.agents[0].state;
        ASSERT_TRUE(accounts.frames_until([&] {
            return state.client->session_id() && !state.client->busy() &&
                   !state.client->as<window::ReportedSettings>()->settings_pending();
        })) << state.client->read_stderr();
        if (*c.refusal) {
            // Before the first prompt nothing is handed over: the new account starts afresh.
            state.account_switch.rollout_path = "/kept/earlier.json";
            ASSERT_TRUE(accounts.switch_to(2)) << c.scenario;
            EXPECT_EQ(state.account, 2u);
            EXPECT_FALSE(state.dispatch_paused);
            EXPECT_EQ(state.account_switch.previous_session, std::nullopt);
            EXPECT_EQ(state.account_switch.rollout_path, std::nullopt);
            EXPECT_EQ(state.resumed_session_id, std::nullopt);
            EXPECT_EQ(state.console.rows.back().display_text,
                      "Account changed before the first prompt. Starting an empty session with the selected account; "
                      "no conversation context was transferred or discarded.");
            ASSERT_TRUE(accounts.frames_until([&] {
                return state.client->session_id() && !state.client->busy() &&
                       !state.client->as<window::ReportedSettings>()->settings_pending();
            })) << state.client->read_stderr();
            EXPECT_EQ(state.client->read_stderr().find("request session/load "), std::string::npos);
        }
        // After a prompt the session is handed over, when the agent can load it.
        ASSERT_TRUE(window::submit_agent_instruction(accounts.board.agents[0], "stop end_turn"));
        ASSERT_TRUE(accounts.frames_until([&] {
            return !state.client->busy() && !accounts.board.agents[0].facts.busy;
        })) << state.client->read_stderr();
        const std::string session = *state.client->session_id();
        state.account_switch.rollout_path = "/kept/earlier.json";
        const std::uint64_t from = *state.account, to = from == 1 ? 2 : 1;
        if (!*c.refusal) {
            // An account that cannot be launched is refused before anything is saved.
            const int writes = accounts.world.writes;
            const std::vector<std::uint64_t> attempted = state.account_switch.attempted;
            EXPECT_EQ(accounts.switch_to(9).error(),
                      "Saved provider account is missing. Select an account explicitly; no fallback was used.");
            EXPECT_EQ(accounts.world.writes, writes);
            EXPECT_EQ(state.account, from);
            EXPECT_EQ(state.account_switch.attempted, attempted);
            EXPECT_EQ(state.client->session_id(), session);
        }
        const Result<void> switched = accounts.switch_to(to);
        if (*c.refusal) {
            EXPECT_EQ(switched.error(), c.refusal) << c.scenario;
            EXPECT_EQ(state.account, from) << c.scenario;
            continue;
        }
        ASSERT_TRUE(switched) << switched.error();
        EXPECT_EQ(state.account, to);
        EXPECT_TRUE(state.dispatch_paused);
        EXPECT_EQ(state.account_switch.previous_session, session);
        EXPECT_EQ(state.account_switch.rollout_path, "/kept/earlier.json");  // no file: kept as it was
        EXPECT_EQ(state.resumed_session_id, session);
        ASSERT_TRUE(accounts.world.written);
        ASSERT_EQ(accounts.world.written->conversations.size(), 1u);
        EXPECT_EQ(accounts.world.written->conversations[0].thread_id, session);
        // The new session loads the same id; the agent's standard error is
        // read on its own thread, so the line is waited for.
        ASSERT_TRUE(accounts.frames_until([&] {
            return state.resume_asked && state.client->session_id() && !state.client->busy() &&
                   state.client->read_stderr().find("request session/load ") != std::string::npos;
        })) << state.client->read_stderr();
        EXPECT_EQ(state.client->session_id(), session);
    }
}

}  // namespace
}  // namespace vantoril::app
