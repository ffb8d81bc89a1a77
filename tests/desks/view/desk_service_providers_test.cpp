// What the desks read of the providers: an installer running holds back
// starts, the saved accounts a live agent, a terminal desk or a pending
// start uses are in use, and the background search for the provider CLIs
// hands its list to the frame or reports a worker that ended without one.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/agent_frame.h"
#include "agents/codex/codex_session.h"
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "desks/agent_sessions.h"
#include "desks/approval_desks.h"
#include "support/approval_model_server.h"
#include "desks/terminal_desks.h"
#include "core/inspector_card.h"
#include "desks/view/desk_service.h"
#include "support/files.h"
#include "support/quiet_agent_client.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

// An installer that runs until the test ends it.
struct HeldInstaller final : providers::InstallerProcess {
    std::shared_ptr<std::optional<providers::InstallerEnd>> end;
    std::string screen() override { return {}; }
    std::optional<providers::InstallerEnd> poll() override { return *end; }
    Result<void> kill() override { return {}; }
    Result<void> stop() override { return {}; }
};

TEST(DeskServiceProviders, AnInstallerRunningHoldsBackStarts) {
    test::TempDir dir;
    const fs::path bin = fs::path(dir.path()) / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"bash", "curl"}) fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("PATH", bin.string());
    auto end = std::make_shared<std::optional<providers::InstallerEnd>>();
    providers::ProviderMaintenance maintenance(
        [end](const providers::InstallPlan&) -> Result<std::unique_ptr<providers::InstallerProcess>> {
            auto process = std::make_unique<HeldInstaller>();
            process->end = end;
            return std::unique_ptr<providers::InstallerProcess>(std::move(process));
        });
    DeskService desks;
    desks.set_parts({.maintenance = &maintenance});
    EXPECT_FALSE(desks.activity().installer_running);
    ASSERT_TRUE(maintenance.start_provider_cli_update(providers::ProviderCli::Cursor, "linux", dir.path(), true));
    EXPECT_TRUE(desks.activity().installer_running);
    *end = providers::InstallerEnd{false, "Exited with code 1"};
    ASSERT_TRUE(maintenance.poll_update());
    EXPECT_FALSE(desks.activity().installer_running);
}

TEST(DeskServiceProviders, AccountsInUseAreThoseOfLiveAgentsTerminalsAndPendingStarts) {
    DeskService desks;
    window::DeskBoard& board = desks.board();
    auto agent = [&](std::uint64_t account, bool exited) {
        window::AgentSession session;
        session.state = std::make_unique<window::AgentSessionState>();
        session.state->account = account;
        session.facts.exited = exited;
        board.agents.push_back(std::move(session));
    };
    agent(3, false);
    agent(4, true);  // exited: its account is free again
    window::TerminalDesk terminal;
    terminal.state = std::make_unique<window::TerminalDeskState>();
    terminal.state->launch.account = 5;
    board.terminals.push_back(std::move(terminal));
    window::PendingTerminalStart pending;
    pending.state = std::make_unique<window::PendingStartState>();
    pending.state->launch.account = 6;
    board.pending.push_back(std::move(pending));
    window::TerminalDesk own_login;
    own_login.state = std::make_unique<window::TerminalDeskState>();
    board.terminals.push_back(std::move(own_login));
    EXPECT_EQ(desks.accounts_in_use(), (std::set<std::uint64_t>{3, 5, 6}));
}

using providers::ProviderCli;

// The desks' steps of one window frame, in the frame's order.
void desk_frame(DeskService& desks, window::WorkspaceEditor& editor) {
    for (DeskStep step : {DeskStep::ProviderDiscovery, DeskStep::StartupRestore, DeskStep::ConversationStartups,
                          DeskStep::Agents, DeskStep::TerminalStarts, DeskStep::Terminals})
        desks.upkeep(step, editor);
    desks.commit_stale_renames(editor);
}

// Runs the frame's upkeep until the discovery is no longer pending.
bool upkeep_until_discovered(DeskService& desks, window::test::EditorWorld& world) {
    const bool ended = test::wait_until([&] {
        window::WorkspaceEditor editor = world.editor();
        desk_frame(desks, editor);
        return !desks.provider_discovery_running();
    });
    // The check itself may have taken the worker's end; the next frame hands
    // over what it found.
    window::WorkspaceEditor editor = world.editor();
    desk_frame(desks, editor);
    return ended;
}

TEST(DeskServiceProviders, AWorkerThatEndsWithoutAListIsReportedInTheStatusLine) {
    // The window's own lookups find nothing; the worker's search fails.
    const std::thread::id window_thread = std::this_thread::get_id();
    struct Case {
        const char* name;
        std::function<std::optional<providers::Command>(ProviderCli)> fail;
    };
    const std::vector<Case> cases = {
        {"throws a runtime error", [](ProviderCli) -> std::optional<providers::Command> {
             throw std::runtime_error("search failed");
         }},
        {"throws a non-exception midway", [](ProviderCli cli) -> std::optional<providers::Command> {
             if (cli == ProviderCli::Cursor) throw 7;
             return providers::Command{"/bin/x", {}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window::test::EditorWorld world;
        world.status = "before";
        DeskService desks([&](ProviderCli cli) -> std::optional<providers::Command> {
            if (std::this_thread::get_id() == window_thread) return std::nullopt;
            return c.fail(cli);
        });
        desks.start_provider_discovery_worker();
        ASSERT_TRUE(upkeep_until_discovered(desks, world));
        EXPECT_EQ(world.status, "Provider discovery worker disconnected");
        // Reported once; a later search starts afresh.
        world.status.clear();
        window::WorkspaceEditor editor = world.editor();
        desk_frame(desks, editor);
        EXPECT_EQ(world.status, "");
        desks.start_provider_discovery_worker();
        EXPECT_TRUE(upkeep_until_discovered(desks, world));
        EXPECT_EQ(world.status, "Provider discovery worker disconnected");
        for (const auto& cli : desks.installed_clis()) EXPECT_FALSE(cli.has_value()) << "the list is kept";
    }
}

TEST(DeskServiceProviders, DiscoverySweepsTheFiveKindsOnceAndReplacesTheList) {
    std::mutex mutex;
    std::vector<ProviderCli> asked;
    std::atomic<bool> release = false;
    std::atomic<int> generation = 0;
    DeskService desks([&](ProviderCli cli) -> std::optional<providers::Command> {
        while (generation.load() > 0 && !release.load()) std::this_thread::yield();
        {
            std::lock_guard lock(mutex);
            asked.push_back(cli);
        }
        if (generation.load() == 0) return std::nullopt;  // the first search finds nothing
        if (cli == ProviderCli::OpenCode) return std::nullopt;
        return providers::Command{"/opt/" + std::string(providers::display_name(cli)), {"--flag"}};
    });
    window::test::EditorWorld world;
    for (const auto& cli : desks.installed_clis()) EXPECT_FALSE(cli.has_value());
    ASSERT_TRUE(upkeep_until_discovered(desks, world));
    for (const auto& cli : desks.installed_clis()) EXPECT_FALSE(cli.has_value());
    {
        std::lock_guard lock(mutex);
        asked.clear();
    }
    generation = 1;
    // Started twice before the result is read: one worker, held until released.
    desks.start_provider_discovery_worker();
    desks.start_provider_discovery_worker();
    EXPECT_TRUE(desks.provider_discovery_running());
    release = true;
    ASSERT_TRUE(upkeep_until_discovered(desks, world));
    EXPECT_EQ(world.status, "");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked, (std::vector<ProviderCli>{ProviderCli::Codex, ProviderCli::KiroCli, ProviderCli::Cursor,
                                                   ProviderCli::OpenCode, ProviderCli::ClaudeCode}));
    }
    const auto& clis = desks.installed_clis();
    for (ProviderCli cli : providers::all_provider_clis) {
        const auto& found = clis[static_cast<std::size_t>(cli)];
        if (cli == ProviderCli::OpenCode) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value()) << providers::display_name(cli);
        EXPECT_EQ(found->executable, "/opt/" + std::string(providers::display_name(cli)));
    }
}

// The first need of the CLIs starts the search on the discovery worker and
// answers at once that none is located; the start-up restore waits for the
// result and runs in the upkeep after it, whoever took it in.
TEST(DeskServiceProviders, TheFirstLookupRunsOnTheWorkerAndNothingIsLocatedUntilItsResult) {
    struct Search {
        std::mutex mutex;
        std::condition_variable released_cv;
        bool released = false;
        bool on_window_thread = false;
        std::vector<std::thread::id> threads;
    };
    auto search = std::make_shared<Search>();
    const std::thread::id window_thread = std::this_thread::get_id();
    DeskService desks([search, window_thread](ProviderCli cli) -> std::optional<providers::Command> {
        std::unique_lock lock(search->mutex);
        if (std::this_thread::get_id() == window_thread) search->on_window_thread = true;
        else search->released_cv.wait(lock, [&] { return search->released; });
        search->threads.push_back(std::this_thread::get_id());
        return providers::Command{"/opt/" + std::string(providers::display_name(cli)), {}};
    });
    window::test::EditorWorld world;
    storage::ConversationProfile dropped;  // not kept for a restore: the restore removes it
    dropped.agent_id = 7;
    dropped.runtime.restore = false;
    world.settings.conversations.push_back(dropped);

    for (const auto& cli : desks.installed_clis()) EXPECT_FALSE(cli.has_value());
    for (const window::LocatedProvider& p : desks.located_providers()) EXPECT_FALSE(p.executable.has_value());
    EXPECT_FALSE(desks.located_provider_cli("codex").has_value());
    EXPECT_TRUE(desks.provider_discovery_running());
    {
        window::WorkspaceEditor editor = world.editor();
        desks.upkeep(DeskStep::RestoreAtStartup, editor);
        desk_frame(desks, editor);
    }
    EXPECT_EQ(world.settings.conversations.size(), 1u) << "the restore waits for the search";
    EXPECT_EQ(world.writes, 0);

    {
        std::lock_guard lock(search->mutex);
        search->released = true;
    }
    search->released_cv.notify_all();
    ASSERT_TRUE(test::wait_until([&] { return !desks.provider_discovery_running(); }));
    window::WorkspaceEditor editor = world.editor();
    desk_frame(desks, editor);
    EXPECT_TRUE(world.settings.conversations.empty());
    EXPECT_EQ(world.writes, 1);
    for (ProviderCli cli : providers::all_provider_clis) {
        const auto& found = desks.installed_clis()[static_cast<std::size_t>(cli)];
        ASSERT_TRUE(found.has_value()) << providers::display_name(cli);
        EXPECT_EQ(found->executable, "/opt/" + std::string(providers::display_name(cli)));
    }
    std::lock_guard lock(search->mutex);
    EXPECT_FALSE(search->on_window_thread);
    EXPECT_EQ(search->threads.size(), 5u);
}

// After an installer's end every CLI is looked for again on the worker: the
// window thread never searches, and the list found before stays until the
// new one replaces it.
TEST(DeskServiceProviders, SearchingAgainAfterAnInstallRunsOnTheWorkerAndKeepsTheOldListMeanwhile) {
    struct Search {
        std::mutex mutex;
        std::condition_variable cv;
        int round = 1;
        bool hold = false;
        bool on_window_thread = false;
    };
    auto search = std::make_shared<Search>();
    const std::thread::id window_thread = std::this_thread::get_id();
    DeskService desks([search, window_thread](ProviderCli cli) -> std::optional<providers::Command> {
        std::unique_lock lock(search->mutex);
        if (std::this_thread::get_id() == window_thread) search->on_window_thread = true;
        search->cv.wait(lock, [&] { return !search->hold; });
        return providers::Command{"/round" + std::to_string(search->round) + "/" + std::string(providers::display_name(cli)), {}};
    });
    (void)desks.installed_clis();
    ASSERT_TRUE(test::wait_until([&] { return !desks.provider_discovery_running(); }));
    {
        std::lock_guard lock(search->mutex);
        search->round = 2;
        search->hold = true;
    }
    desks.rediscover_provider_clis();
    EXPECT_TRUE(desks.provider_discovery_running());
    EXPECT_EQ(desks.installed_clis()[static_cast<std::size_t>(ProviderCli::Codex)]->executable, "/round1/" + std::string(providers::display_name(ProviderCli::Codex)))
        << "the earlier list until the new one";
    {
        std::lock_guard lock(search->mutex);
        search->hold = false;
    }
    search->cv.notify_all();
    ASSERT_TRUE(test::wait_until([&] { return !desks.provider_discovery_running(); }));
    EXPECT_EQ(desks.installed_clis()[static_cast<std::size_t>(ProviderCli::Codex)]->executable, "/round2/" + std::string(providers::display_name(ProviderCli::Codex)));
    std::lock_guard lock(search->mutex);
    EXPECT_FALSE(search->on_window_thread);
}

// The queued resumes of the start-up restore wait while a later search runs
// (after an installation), and go on once it has found the CLIs.
TEST(DeskServiceProviders, QueuedRestoresWaitForASearchAfterAnInstall) {
    struct Search {
        std::mutex mutex;
        std::condition_variable cv;
        bool hold = false;
    };
    auto search = std::make_shared<Search>();
    DeskService desks([search](ProviderCli) -> std::optional<providers::Command> {
        std::unique_lock lock(search->mutex);
        search->cv.wait(lock, [&] { return !search->hold; });
        return std::nullopt;
    });
    window::test::EditorWorld world;
    for (std::uint64_t agent : {7, 8}) {
        storage::ConversationProfile kept;
        kept.agent_id = agent;
        kept.name = "Kept " + std::to_string(agent);
        kept.workspace = 3;  // no such workspace: its resume fails and says so
        kept.runtime.restore = true;
        world.settings.conversations.push_back(kept);
    }
    {
        window::WorkspaceEditor editor = world.editor();
        desks.upkeep(DeskStep::RestoreAtStartup, editor);
    }
    ASSERT_TRUE(test::wait_until([&] { return !desks.provider_discovery_running(); }));
    {
        window::WorkspaceEditor editor = world.editor();
        desk_frame(desks, editor);  // one resume a frame: the first
    }
    ASSERT_FALSE(world.status.empty()) << "the first restore ran";
    {
        std::lock_guard lock(search->mutex);
        search->hold = true;
    }
    desks.rediscover_provider_clis();
    world.status.clear();
    for (int frame = 0; frame < 3; ++frame) {
        window::WorkspaceEditor editor = world.editor();
        desk_frame(desks, editor);
    }
    EXPECT_EQ(world.status, "") << "no resume while the search runs";
    {
        std::lock_guard lock(search->mutex);
        search->hold = false;
    }
    search->cv.notify_all();
    ASSERT_TRUE(upkeep_until_discovered(desks, world));
    EXPECT_FALSE(world.status.empty()) << "the second restore ran after the search";
}

// A run that forgets the located CLIs drops a search still running: its
// result never brings them back.
TEST(DeskServiceProviders, ForgettingTheLocatedProvidersDropsARunningSearch) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<int>>(0);
    DeskService desks([released, finished](ProviderCli) -> std::optional<providers::Command> {
        while (!released->load()) std::this_thread::yield();
        ++*finished;
        return providers::Command{"/opt/cli", {}};
    });
    window::test::EditorWorld world;
    (void)desks.installed_clis();
    EXPECT_TRUE(desks.provider_discovery_running());
    desks.forget_located_providers();
    EXPECT_FALSE(desks.provider_discovery_running());
    *released = true;
    ASSERT_TRUE(test::wait_until([&] { return finished->load() == 5; }));
    window::WorkspaceEditor editor = world.editor();
    desk_frame(desks, editor);
    for (const auto& cli : desks.installed_clis()) EXPECT_FALSE(cli.has_value());
    EXPECT_EQ(world.status, "");
}

// After an update that ran under an agent, the agent's desk (local, or as a
// viewer sees it) offers "Restart and resume" once the agent is idle with its
// session, and not while a prompt of it still waits.
TEST(DeskServiceProviders, AfterAnUpdateTheDeskOffersARestartOnlyWhileItsAgentIsIdleWithItsSession) {
    namespace fx = window::approval_fixture;
    if (!test::require_peer((fx::npm_bin / "codex").string())) return;
    test::TempDir dir;
    const fs::path bin = fs::path(dir.path()) / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"bash", "curl", "node"}) fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
    // A Cursor CLI that is there before and after its vendor's installer ran.
    test::write_file(bin / "cursor-agent", "#!/bin/sh\n");
    fs::permissions(bin / "cursor-agent", fs::perms::owner_all);
    test::ToolCallModelServer model(test::ToolCallModelServer::Wire::Responses, "Done");
    fx::write_codex_home(dir.path(), model.address());
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("CODEX_HOME", (fs::path(dir.path()) / "codex").string());
    env.set("PATH", bin.string());

    auto end = std::make_shared<std::optional<providers::InstallerEnd>>();
    providers::ProviderMaintenance maintenance(
        [end](const providers::InstallPlan&) -> Result<std::unique_ptr<providers::InstallerProcess>> {
            auto process = std::make_unique<HeldInstaller>();
            process->end = end;
            return std::unique_ptr<providers::InstallerProcess>(std::move(process));
        },
        [](ProviderCli, const fs::path&) -> Result<providers::CliVersionCheck> { return fail("Not checked here"); });
    DeskService desks;
    desks.set_parts({.maintenance = &maintenance});

    window::test::EditorWorld world;
    world.settings = window::test::two_workspaces(dir.path());
    window::AgentDeskRecords records;
    std::array<std::optional<providers::Command>, 5> clis;
    clis[static_cast<std::size_t>(ProviderCli::Codex)] = providers::Command{(fx::npm_bin / "codex").string(), {}};
    window::WorkspaceEditor editor = world.editor();
    auto started = window::start_structured_agent(desks.board(), records, editor, {clis, false},
                                                  ProviderCli::Codex, 0, 0, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    window::AgentSession& agent = desks.board().agents.at(0);
    ASSERT_TRUE(test::wait_until(
        [&] {
            world.agents = desks.board().agent_facts();
            window::WorkspaceEditor e = world.editor();
            vantoril::test::agent_frame(desks.board(), records, e, {clis, false});
            return agent.state->client && agent.state->client->session_id() && !agent.state->client->busy();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)))
        << window::agent_session_setup_error(agent).value_or("");

    // The agents an update of a CLI in an environment asks to restart.
    const std::vector<std::uint64_t> only_this{agent.facts.agent_id};
    EXPECT_EQ(desks.agents_using_provider(ProviderCli::Codex, "windows", world.settings), only_this);
    EXPECT_TRUE(desks.agents_using_provider(ProviderCli::Codex, "wsl:ubuntu", world.settings).empty());
    EXPECT_TRUE(desks.agents_using_provider(ProviderCli::Cursor, "windows", world.settings).empty());

    // Whether a restart may run is told apart from whether one is needed.
    auto before = desks.provider_controls(storage::AgentId{agent.facts.agent_id});
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->restart_required);
    EXPECT_TRUE(before->can_restart) << "idle with its session";
    ASSERT_TRUE(
        maintenance.start_provider_cli_update(ProviderCli::Cursor, "linux", dir.path(), true, {agent.facts.agent_id}));
    auto during = desks.provider_controls(storage::AgentId{agent.facts.agent_id});
    ASSERT_TRUE(during);
    EXPECT_FALSE(during->can_restart) << "an update runs";
    *end = providers::InstallerEnd{true, "Exited with code 0"};
    ASSERT_TRUE(maintenance.poll_update());
    ASSERT_TRUE(maintenance.restart_required().contains(agent.facts.agent_id)) << maintenance.status_text();

    auto after = desks.provider_controls(storage::AgentId{agent.facts.agent_id});
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->restart_required);
    EXPECT_TRUE(after->can_restart);
    agent.state->pending_instruction = "Waiting to be sent";
    EXPECT_FALSE(desks.provider_controls(storage::AgentId{agent.facts.agent_id})->can_restart) << "a prompt waits";
    agent.state->pending_instruction.reset();

    // The desk's buttons: update before cancel before restart.
    world.agents = desks.board().agent_facts();
    window::WorkspaceEditor e = world.editor();
    window::ProviderControlRequests cancel;
    cancel.cancel_clicked = 1;
    EXPECT_EQ(desks.apply_provider_maintenance_action(e, 0, cancel).error(), "No provider update is running");
    window::ProviderControlRequests all;
    all.update_clicked = all.cancel_clicked = all.restart_clicked = 1;
    const Result<void> updated = desks.apply_provider_maintenance_action(e, 0, all);
    EXPECT_NE(updated ? std::string() : updated.error(), "No provider update is running") << "the update went first";
    EXPECT_TRUE(maintenance.restart_required().contains(agent.facts.agent_id)) << "no restart ran";
    ASSERT_FALSE(maintenance.update_running()) << "Codex's check has no result here";
    window::ProviderControlRequests restart;
    restart.restart_clicked = 1;
    // Nothing was said yet, so there is no saved conversation to resume: the
    // restart is refused and the desk still asks for one.
    const Result<void> restarted = desks.apply_provider_maintenance_action(e, 0, restart);
    EXPECT_EQ(restarted ? std::string() : restarted.error(),
              "The original Codex rollout is unavailable; the existing session was kept.");
    EXPECT_TRUE(maintenance.restart_required().contains(agent.facts.agent_id));
}

}  // namespace
}  // namespace vantoril::app

namespace vantoril::app {
namespace {

// An effect names its agent and finds the agent's desk when it runs: a desk
// that closed, or a list that shifted under it, never hands the effect to
// another agent's desk.
TEST(DeskServiceAgentEffects, AnAgentWhoseDeskClosedOrMovedActsOnNoOtherDesk) {
    struct Case {
        const char* name;
        void (*change)(window::DeskBoard&);  // what happens to agent 7's desk, at the first position
    };
    const Case cases[] = {
        {"its desk closed", [](window::DeskBoard& b) { b.agents[0].facts.closed = true; }},
        {"its desk left the list", [](window::DeskBoard& b) { b.agents.erase(b.agents.begin()); }},
    };
    for (const Case& c : cases) {
        DeskService desks;
        window::DeskBoard& board = desks.board();
        for (std::uint64_t id : {7u, 8u}) {
            window::AgentSession session;
            session.state = std::make_unique<window::AgentSessionState>();
            session.state->dispatch_paused = true;
            session.facts.agent_id = id;
            session.facts.room_id = storage::GroupId{1};
            board.agents.push_back(std::move(session));
        }
        c.change(board);
        const window::AgentSession& other = board.agents.back();
        ASSERT_EQ(other.facts.agent_id, 8u) << c.name;

        const storage::AgentId gone{7};
        for (const Result<void>& r : {desks.move_agent(gone, storage::GroupId{2}), desks.stop_agent(gone), desks.interrupt_agent(gone),
                                      desks.set_account_switch(gone, storage::AccountSwitch{})}) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.code(), FailureCode::not_found) << c.name << ": " << r.error();
        }
        desks.enable_queued_work(gone);
        EXPECT_EQ(desks.agent_state(gone), nullptr) << c.name;
        EXPECT_EQ(desks.provider_revision(gone), std::nullopt) << c.name;
        EXPECT_EQ(other.facts.room_id, storage::GroupId{1}) << c.name << ": the other desk did not move";
        EXPECT_TRUE(other.state->dispatch_paused) << c.name << ": the other desk's work stays held";

        // The agent that is there is found wherever its desk now sits.
        ASSERT_TRUE(desks.move_agent(storage::AgentId{8}, storage::GroupId{2}).ok()) << c.name;
        desks.enable_queued_work(storage::AgentId{8});
        EXPECT_EQ(other.facts.room_id, storage::GroupId{2}) << c.name;
        EXPECT_FALSE(other.state->dispatch_paused) << c.name;
        EXPECT_EQ(desks.agent_state(storage::AgentId{8}), other.state.get()) << c.name;
    }
}


// An interrupt of an idle agent sends nothing: a plain refusal, not an
// effect that may exist, so a manager's quarryden_agent call answers it as
// such, for every protocol.
TEST(DeskServiceAgentEffects, AnInterruptOfAnIdleAgentIsRefusedWithNoEffect) {
    struct Case {
        const char* name;
        std::unique_ptr<window::AgentClient> (*client)();
    };
    const Case cases[] = {
        {"Claude Code",
         [] {
             agents::ClaudeConversation c;
             c.initialized = true;
             c.session_id = "session-1";
             return window::make_claude_client(std::move(c));
         }},
        {"ACP",
         [] {
             agents::AcpConversation c;
             c.initialized = true;
             c.session_id = "session-1";
             return window::make_acp_client(std::move(c));
         }},
        {"Codex",
         [] {
             auto c = std::make_unique<agents::CodexSession>();
             c->state = true;
             c->thread_id = "thread-1";
             return window::make_codex_client(std::move(c));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskService desks;
        window::AgentSession session;
        session.state = std::make_unique<window::AgentSessionState>();
        session.state->client = c.client();
        session.facts.agent_id = 7;
        desks.board().agents.push_back(std::move(session));
        ASSERT_FALSE(desks.board().agents[0].state->client->turn_running());
        const Result<void> sent = desks.interrupt_agent(storage::AgentId{7});
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error(), "No turn is running");
        EXPECT_EQ(sent.code(), FailureCode::none);
    }
}

// The frame that records an agent's new session in its kept record leaves the
// account switch to the next frame: one settings write a frame, and the session
// is on disk before the agent leaves it.
TEST(DeskServiceProviders, AFrameThatRecordsTheSessionSwitchesNoAccountUntilTheNext) {
    window::test::EditorWorld world;
    world.settings = window::test::two_workspaces();
    world.settings.accounts = {{false, 1, "First", ProviderCli::Codex}, {false, 2, "Second", ProviderCli::Codex}};
    DeskService desks([](ProviderCli) -> std::optional<providers::Command> { return std::nullopt; });
    auto client = std::make_unique<test::LimitedCodexSession>();
    client->thread = "thread-7";
    client->resumable = true;  // a thread that can be resumed
    window::AgentSession a = test::limited_codex_agent(50, std::move(client));
    a.facts.name = "Codex 50";
    desks.board().agents.push_back(std::move(a));

    {
        window::WorkspaceEditor editor = world.editor();
        desk_frame(desks, editor);
    }
    EXPECT_EQ(world.writes, 1);
    ASSERT_EQ(world.settings.conversations.size(), 1u);
    EXPECT_EQ(world.settings.conversations[0].thread_id, "thread-7");
    EXPECT_FALSE(desks.board().agents[0].state->dispatch_paused);
    EXPECT_EQ(world.status, "");

    // Nothing left to record: the switch step takes the agent (its rollout is
    // not known, so the switch is refused and the agent paused).
    {
        window::WorkspaceEditor editor = world.editor();
        desk_frame(desks, editor);
    }
    EXPECT_EQ(world.writes, 1);
    EXPECT_TRUE(desks.board().agents[0].state->dispatch_paused);
    EXPECT_EQ(world.status, "Automatic account switch paused: Codex has not exposed its saved rollout yet. No account "
                            "switch or handoff was performed.");
}

}  // namespace
}  // namespace vantoril::app
