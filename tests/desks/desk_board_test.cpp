#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desks/desk_board.h"
#include "storage/workspace_operations.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {
namespace desk_board_moves {

// Harbour (10: Docks 11, Lighthouse 12, Quay 13) before Quarry (20: Pit 21, Office 22).
storage::Settings harbour_and_quarry() {
    storage::Settings s = test::two_workspaces();
    storage::Workspace& harbour = s.workspaces[0];
    harbour.groups.push_back("Quay");
    harbour.group_ids.push_back(storage::GroupId{13});
    harbour.seats.push_back(4);
    return s;
}

TerminalDesk terminal(std::uint64_t workspace, std::uint64_t room) {
    TerminalDesk t;
    t.facts.workspace_id = storage::WorkspaceId{workspace};
    t.facts.room_id = storage::GroupId{room};
    t.facts.exited = true;
    return t;
}

AgentSession agent(std::uint64_t id, std::uint64_t workspace, std::uint64_t room) {
    AgentSession a;
    a.facts.agent_id = id;
    a.facts.workspace_id = storage::WorkspaceId{workspace};
    a.facts.room_id = storage::GroupId{room};
    a.facts.exited = true;
    return a;
}

// "<workspace>/<room>" of the desk in the settings, or what of it is gone.
template <class Facts>
std::string place(const storage::Settings& s, const Facts& f) {
    const auto w = storage::workspace_position(s, f.workspace_id);
    if (!w) return "no workspace";
    const auto r = storage::room_position(s.workspaces[*w], f.room_id);
    if (!r) return s.workspaces[*w].name + "/no room";
    return s.workspaces[*w].name + "/" + s.workspaces[*w].groups[*r];
}

struct Place {
    std::uint64_t workspace;
    std::uint64_t room;
};

// The board's desks through the room action: every desk stays in its room
// whatever room is deleted before or after it; the deleted room's desks (an
// occupied room can be deleted only under its workspace manager's agent) move
// to the first room the workspace has afterwards.
TEST(DeskBoard, DesksStayInTheirRoomsWhenARoomIsDeleted) {
    struct Case {
        const char* name;
        std::size_t workspace, room;  // positions of the deleted room
        std::vector<Place> terminals, pending;
        std::vector<Place> agents;  // Harbour's manager (9), agent 7, Quarry's manager (8)
        std::vector<std::string> want_terminals, want_pending, want_agents;
    };
    const Case cases[] = {
        {"the first room", 0, 0,
         {{10, 13}, {20, 21}}, {{10, 12}, {20, 22}}, {{10, 11}, {10, 13}, {20, 22}},
         {"Harbour/Quay", "Quarry/Pit"}, {"Harbour/Lighthouse", "Quarry/Office"},
         {"Harbour/Lighthouse", "Harbour/Quay", "Quarry/Office"}},
        {"a middle room", 0, 1,
         {{10, 13}, {20, 21}}, {{10, 11}, {20, 22}}, {{10, 12}, {10, 13}, {20, 22}},
         {"Harbour/Quay", "Quarry/Pit"}, {"Harbour/Docks", "Quarry/Office"},
         {"Harbour/Docks", "Harbour/Quay", "Quarry/Office"}},
        {"the last room", 0, 2,
         {{10, 11}, {20, 21}}, {{10, 11}, {20, 22}}, {{10, 13}, {10, 11}, {20, 22}},
         {"Harbour/Docks", "Quarry/Pit"}, {"Harbour/Docks", "Quarry/Office"},
         {"Harbour/Docks", "Harbour/Docks", "Quarry/Office"}},
        {"a room of the workspace after", 1, 0,
         {{10, 13}, {20, 22}}, {{10, 11}, {20, 22}}, {{10, 12}, {10, 13}, {20, 21}},
         {"Harbour/Quay", "Quarry/Office"}, {"Harbour/Docks", "Quarry/Office"},
         {"Harbour/Lighthouse", "Harbour/Quay", "Quarry/Office"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EditorWorld world;
        world.settings = harbour_and_quarry();
        DeskBoard board;
        for (const Place& p : c.terminals) board.terminals.push_back(terminal(p.workspace, p.room));
        for (const Place& p : c.pending) board.pending.emplace_back().facts = {storage::WorkspaceId{p.workspace}, storage::GroupId{p.room}};
        const std::uint64_t ids[] = {9, 7, 8};
        for (std::size_t i = 0; i < c.agents.size(); ++i)
            board.agents.push_back(agent(ids[i], c.agents[i].workspace, c.agents[i].room));
        world.manager.managers.resize(2);
        world.manager.managers[0].agent_id = 9;
        world.manager.managers[0].scope.value = manager::WorkspaceScope{10};
        world.manager.managers[1].agent_id = 8;
        world.manager.managers[1].scope.value = manager::WorkspaceScope{20};
        world.terminals = board.terminal_facts();
        world.pending = board.pending_facts();
        world.agents = board.agent_facts();
        WorkspaceEditor e = world.editor();
        e.upkeep = &board;
        delete_room(e, c.workspace, c.room);
        ASSERT_EQ(world.status, "");
        std::vector<std::string> terminals, pending, agents;
        for (const TerminalDesk& t : board.terminals) terminals.push_back(place(world.settings, t.facts));
        for (const PendingTerminalStart& p : board.pending) pending.push_back(place(world.settings, p.facts));
        for (const AgentSession& a : board.agents) agents.push_back(place(world.settings, a.facts));
        EXPECT_EQ(terminals, c.want_terminals);
        EXPECT_EQ(pending, c.want_pending);
        EXPECT_EQ(agents, c.want_agents);
    }
}

// The stopped desks of a deleted workspace go; the others keep their rooms,
// whether the deleted workspace came before theirs or after.
TEST(DeskBoard, DeletingAWorkspaceDropsOnlyItsStoppedDesks) {
    struct Case {
        const char* name;
        std::size_t deleted;  // position
        std::vector<std::string> terminals, agents;
    };
    const Case cases[] = {
        {"the workspace before the desks'", 0, {"Quarry/Office"}, {"Quarry/Pit"}},
        {"the workspace after the desks'", 1, {"Harbour/Quay"}, {"Harbour/Lighthouse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EditorWorld world;
        world.settings = harbour_and_quarry();
        DeskBoard board;
        board.terminals.push_back(terminal(10, 13));
        board.terminals.push_back(terminal(20, 22));
        board.agents.push_back(agent(7, 10, 12));
        board.agents.push_back(agent(8, 20, 21));
        world.terminals = board.terminal_facts();
        world.agents = board.agent_facts();
        WorkspaceEditor e = world.editor();
        e.upkeep = &board;
        ASSERT_TRUE(delete_workspace(e, c.deleted).ok());
        std::vector<std::string> terminals, agents;
        for (const TerminalDesk& t : board.terminals) terminals.push_back(place(world.settings, t.facts));
        for (const AgentSession& a : board.agents) agents.push_back(place(world.settings, a.facts));
        EXPECT_EQ(terminals, c.terminals);
        EXPECT_EQ(agents, c.agents);
    }
}

TEST(DeskBoard, WorkspaceRemovalsKeepTheOrderOfTheRest) {
    std::vector<TerminalDesk> terminals;
    for (std::uint64_t w : {20, 10, 20, 30}) terminals.push_back(terminal(w, 1));
    terminals[3].facts.name = "last";
    remove_workspace_terminal_desks(terminals, storage::WorkspaceId{20});
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].facts.workspace_id, storage::WorkspaceId{10});
    EXPECT_EQ(terminals[1].facts.name, "last");
    remove_workspace_terminal_desks(terminals, storage::WorkspaceId{99});
    EXPECT_EQ(terminals.size(), 2u) << "nothing matches: unchanged";

    std::vector<AgentSession> agents;
    agents.push_back(agent(1, 10, 11));
    agents.push_back(agent(2, 20, 21));
    agents.push_back(agent(3, 10, 12));
    agents.push_back(agent(4, 30, 31));
    remove_workspace_agent_sessions(agents, storage::WorkspaceId{10});
    std::vector<std::uint64_t> ids;
    for (const AgentSession& a : agents) ids.push_back(a.facts.agent_id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 4}));
}

}  // namespace desk_board_moves
}  // namespace
}  // namespace vantoril::window
