// What the tool handlers read of the window's desks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/claude/claude_conversation.h"
#include "commands/refusing_effects.h"
#include "core/window_state.h"
#include "support/harbour_manager.h"
#include "commands/workspace_actions.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/desk_tool_host.h"

namespace vantoril::window {
namespace {

using tools::handlers::DeskEntry;
using tools::handlers::WorkspaceId;

// Which desks the host asked to interrupt or stop, by name.
struct WatchedEffects : vantoril::test::RefusingEffects {
    explicit WatchedEffects(const DeskBoard& board) : board(board) {}
    Result<void> interrupt_agent(storage::AgentId agent) override {
        interrupted.push_back(name_of(agent));
        return {};
    }
    Result<void> stop_agent(storage::AgentId agent) override {
        stopped.push_back(name_of(agent));
        return {};
    }
    std::string name_of(storage::AgentId agent) const {
        for (const AgentSession& a : board.agents)
            if (a.facts.agent_id == agent.value() && !a.facts.closed) return a.facts.name;
        ADD_FAILURE() << "no desk holds agent " << agent;
        return {};
    }
    const DeskBoard& board;
    std::vector<std::string> interrupted, stopped;
};

// Agents A, B and C (ids 1, 2, 3), each in its first run.
void add_desks(DeskBoard& board) {
    std::uint64_t id = 0;
    for (const char* name : {"A", "B", "C"}) {
        AgentSession desk;
        desk.facts.name = name;
        desk.facts.agent_id = ++id;
        desk.facts.generation = 1;
        desk.facts.desk = board.take_desk_id();
        board.agents.push_back(std::move(desk));
    }
}

// A desk with a live conversation carries its provider; a stopped one is marked.
TEST(DeskToolHost, ALiveDeskCarriesItsProviderAndAStoppedOneIsMarked) {
    DeskBoard board;
    for (const char* name : {"Writer", "Idle"}) {
        AgentSession desk;
        desk.facts.name = name;
        desk.facts.provider = providers::ProviderCli::ClaudeCode;
        desk.state = std::make_unique<AgentSessionState>();
        if (std::string_view(name) == "Writer") desk.state->client = make_claude_client(agents::ClaudeConversation{});
        board.agents.push_back(std::move(desk));
    }
    board.agents[1].facts.exited = true;
    DeskToolHost host(board, nullptr, nullptr, false);
    const auto desks = host.desks();
    ASSERT_EQ(desks.size(), 2u);
    EXPECT_EQ(desks[0].provider, providers::ProviderCli::ClaudeCode);
    EXPECT_FALSE(desks[0].stopped);
    EXPECT_EQ(desks[1].provider, std::nullopt) << "no client yet";
    EXPECT_TRUE(desks[1].stopped);
}

// A call read the desks, then a desk before B left: the host acts on B.
TEST(DeskToolHost, InterruptAndStopReachTheNamedDeskAfterAnEarlierOneLeft) {
    DeskBoard board;
    add_desks(board);
    WatchedEffects effects(board);
    DeskToolHost host(board, nullptr, &effects, false);
    const DeskEntry b = host.desks()[1];
    board.agents.erase(board.agents.begin());
    auto interrupted = host.interrupt_desk_turn(b.run());
    ASSERT_TRUE(interrupted.ok()) << interrupted.error();
    auto stopped = host.stop_desk_session(b.run());
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(effects.interrupted, std::vector<std::string>{"B"});
    EXPECT_EQ(effects.stopped, std::vector<std::string>{"B"});
}

// Only a stop that reached the desk keeps it from starting with the program.
TEST(DeskToolHost, AStopThatReachedTheDeskHoldsItsStartup) {
    struct Stopping : WatchedEffects {
        using WatchedEffects::WatchedEffects;
        Result<void> stop_agent(storage::AgentId agent) override {
            if (name_of(agent) == "C") return fail("Provider is not ready");
            return WatchedEffects::stop_agent(agent);
        }
    };
    DeskBoard board;
    add_desks(board);
    for (AgentSession& desk : board.agents) desk.state = std::make_unique<AgentSessionState>();
    Stopping effects(board);
    DeskToolHost host(board, nullptr, &effects, false);
    ASSERT_TRUE(host.stop_desk_session(host.desks()[1].run()).ok());
    (void)host.stop_desk_session(host.desks()[2].run());
    using Hold = AgentSessionState::StartupHold;
    EXPECT_EQ(board.agents[0].state->startup_hold, Hold::None);
    EXPECT_EQ(board.agents[1].state->startup_hold, Hold::Asked);
    EXPECT_EQ(board.agents[2].state->startup_hold, Hold::None) << "its stop was refused";
}

// A kept agent's stop is in the settings file before its receipt can be
// saved: a restart never brings back an agent whose stop was answered.
TEST(DeskToolHost, AKeptAgentsStopIsWrittenToTheSettingsAtOnce) {
    DeskBoard board;
    add_desks(board);
    for (AgentSession& desk : board.agents) {
        desk.state = std::make_unique<AgentSessionState>();
        desk.facts.workspace_id = storage::WorkspaceId{10};
        desk.facts.room_id = storage::GroupId{11};
    }
    storage::Settings settings = vantoril::test::harbour_settings("/srv/harbour", 4);
    WindowState window;
    std::string status;
    const manager::ManagerSnapshot manager;
    std::vector<storage::Settings> written;
    WorkspaceEditor editor{settings, window, status, manager, {}, true, false,
                           [&](const storage::Settings& s) -> Result<void> {
                               written.push_back(s);
                               return {};
                           },
                           nullptr};
    WatchedEffects effects(board);
    DeskToolHost host(board, &editor, &effects, false);
    EXPECT_EQ(host.kept_agent(tools::handlers::AgentId{2}), std::nullopt);
    ASSERT_TRUE(host.stop_desk_session(host.desks()[1].run()).ok());
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].conversations.size(), 1u);
    EXPECT_EQ(written[0].conversations[0].agent_id, 2u);
    EXPECT_TRUE(written[0].conversations[0].runtime.startup_disabled);
    EXPECT_EQ(host.kept_agent(tools::handlers::AgentId{2}), (tools::handlers::KeptAgent{11, true}));
    EXPECT_EQ(host.kept_agent(tools::handlers::AgentId{1}), std::nullopt) << "never saved";
}

TEST(DeskToolHost, ADeskGoneOrRestartedIsNotFoundAndNothingHappens) {
    struct Case {
        const char* name;
        void (*change)(DeskBoard&);
    };
    const Case cases[] = {
        {"removed", [](DeskBoard& board) { board.agents.erase(board.agents.begin() + 1); }},
        {"restarted", [](DeskBoard& board) { board.agents[1].facts.generation = 2; }},
    };
    for (const Case& c : cases) {
        DeskBoard board;
        add_desks(board);
        WatchedEffects effects(board);
        DeskToolHost host(board, nullptr, &effects, false);
        const DeskEntry b = host.desks()[1];
        c.change(board);
        auto interrupted = host.interrupt_desk_turn(b.run());
        ASSERT_FALSE(interrupted.ok()) << c.name;
        EXPECT_EQ(interrupted.code(), FailureCode::not_found) << c.name;
        auto stopped = host.stop_desk_session(b.run());
        ASSERT_FALSE(stopped.ok()) << c.name;
        EXPECT_EQ(stopped.code(), FailureCode::not_found) << c.name;
        EXPECT_TRUE(effects.interrupted.empty()) << c.name;
        EXPECT_TRUE(effects.stopped.empty()) << c.name;
    }
}

// Desks name their workspace by its id; a deleted workspace is none.
TEST(DeskToolHost, WorkspacesAreFoundByIdAfterAnEarlierOneIsDeleted) {
    storage::Settings settings;
    for (std::uint64_t id : {5, 7}) {
        storage::Workspace w;
        w.id = storage::WorkspaceId{id};
        w.name = "W" + std::to_string(id);
        settings.workspaces.push_back(w);
    }
    WindowState window;
    std::string status;
    manager::ManagerSnapshot snapshot;
    WorkspaceEditor editor{settings, window, status, snapshot, {}, true, false, {}, nullptr};
    DeskBoard board;
    add_desks(board);
    board.agents[1].facts.workspace_id = storage::WorkspaceId{7};
    DeskToolHost host(board, &editor, nullptr, false);
    const DeskEntry b = host.desks()[1];
    EXPECT_EQ(b.workspace, WorkspaceId{7});

    settings.workspaces.erase(settings.workspaces.begin());
    storage::Workspace* found = host.workspace(b.workspace);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "W7");
    settings.workspaces.clear();
    EXPECT_EQ(host.workspace(b.workspace), nullptr);
}

}  // namespace
}  // namespace vantoril::window
