// A manager's worker launch is checked against the window in a fixed order
// before anything is taken; each refusal has its own text.
#include <gtest/gtest.h>

#include <functional>

#include "desks/view/desk_service.h"

namespace vantoril::app {
namespace {

// Workspace and room ids for the passing case. The default launch names this pair, and the
// constructor also derives the second workspace's ids from it.
constexpr std::uint64_t kWorkspace = 1;
constexpr std::uint64_t kRoom = 11;

// Starts as a launch that passes, so a case only has to change the one thing it is about. The
// board begins with no agents, pending starts or terminals.
struct Launch {
    window::DeskBoard board;
    storage::Settings settings;
    std::array<std::optional<providers::Command>, 5> clis;
    WorkerLaunch launch{3, kWorkspace, kRoom, "Helper", providers::ProviderCli::Codex, "", false};

    Launch() {
        for (std::uint64_t w : {kWorkspace, kWorkspace + 1}) {
            storage::Workspace workspace;
            workspace.id = storage::WorkspaceId{w};
            workspace.name = "Docks " + std::to_string(w);
            workspace.groups = {"Main"};
            // Workspace 1 gets room 11 + 1 - 1 = 11 and workspace 2 gets room 12. So kRoom + 1 is
            // a room that exists but belongs to the other workspace, while 99 exists nowhere.
            workspace.group_ids = {storage::GroupId{kRoom + w - 1}};
            settings.workspaces.push_back(std::move(workspace));
        }
        // The array is indexed by the provider's enum value. Only the Codex slot is filled, so
        // switching the launch to ClaudeCode finds an empty slot.
        clis[static_cast<std::size_t>(providers::ProviderCli::Codex)] =
            providers::Command{"/usr/bin/codex", {}};
    }
    // Ids and names come from the board's current size, so repeated calls keep them unique. The
    // names run "Worker 0", "Worker 1" and so on, and do not collide with the launch's "Helper"
    // until a case renames one.
    void agents(std::size_t n, std::uint64_t workspace = kWorkspace) {
        for (std::size_t i = 0; i < n; ++i) {
            window::AgentSession a;
            a.facts.agent_id = 100 + board.agents.size();
            a.facts.workspace_id = storage::WorkspaceId{workspace};
            a.facts.name = "Worker " + std::to_string(board.agents.size());
            board.agents.push_back(std::move(a));
        }
    }
    Result<void> check() const { return check_worker_launch(board, settings, clis, launch); }
};

TEST(WorkerLaunchChecks, EachCheckRefusesWithItsOwnText) {
    struct Case {
        std::string_view what;
        std::function<void(Launch&)> arrange;
        // Empty means the launch must be accepted.
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {"all checks pass", [](Launch&) {}, std::nullopt},
        {"workspace gone", [](Launch& l) { l.launch.workspace_id = 9; }, kLaunchWorkspaceRemoved},
        {"room gone", [](Launch& l) { l.launch.group_id = 99; }, kLaunchRoomRemoved},
        {"room of another workspace", [](Launch& l) { l.launch.group_id = kRoom + 1; }, kLaunchRoomRemoved},
        {"31 agents running", [](Launch& l) { l.agents(31); }, std::nullopt},
        {"32 agents running", [](Launch& l) { l.agents(32); }, kGlobalAgentCapacity},
        {"31 agents and a terminal start",
         [](Launch& l) {
             l.agents(31);
             // 31 agents plus this one pending start make 32, the count that is refused; 31 agents
             // alone still pass.
             l.board.pending.emplace_back();
         },
         kGlobalAgentCapacity},
        {"31 agents and a running terminal",
         [](Launch& l) {
             l.agents(31);
             l.board.terminals.emplace_back();
         },
         kGlobalAgentCapacity},
        {"32 agents, one of them closed",
         [](Launch& l) {
             l.agents(32);
             // Closed agents stay on the board but do not count: 32 entries leave 31 in use.
             l.board.agents[0].facts.closed = true;
         },
         std::nullopt},
        {"name taken in the workspace",
         [](Launch& l) {
             l.agents(1);
             l.board.agents[0].facts.name = "Helper";
         },
         kAgentNameExists},
        {"name taken only in another workspace",
         [](Launch& l) {
             l.agents(1, kWorkspace + 1);
             l.board.agents[0].facts.name = "Helper";
         },
         std::nullopt},
        {"name differs in case only",
         [](Launch& l) {
             l.agents(1);
             l.board.agents[0].facts.name = "helper";
         },
         std::nullopt},
        {"provider not located", [](Launch& l) { l.launch.provider = providers::ProviderCli::ClaudeCode; },
         kLocateTemplateProvider},
        {"capacity before the name",
         [](Launch& l) {
             // Two refusals apply here, a full window and a taken name. The text that comes back
             // shows which check runs first.
             l.agents(32);
             l.board.agents[0].facts.name = "Helper";
         },
         kGlobalAgentCapacity},
        {"the room before the capacity",
         [](Launch& l) {
             l.agents(32);
             l.launch.group_id = 99;
         },
         kLaunchRoomRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case keeps one case's agents and ids out of the next.
        Launch l;
        c.arrange(l);
        const Result<void> checked = l.check();
        if (c.refusal) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), *c.refusal);
        } else {
            EXPECT_TRUE(checked) << checked.error();
        }
    }
}

}  // namespace
}  // namespace vantoril::app
