/*
 * Runs the workspace and room commands against an in-memory EditorWorld and checks what they
 * return, what they change and what they leave alone. A test arranges settings, desks, pending
 * starts, manager records and window state in the world, takes a WorkspaceEditor from it, calls a
 * command, and reads the effects back from the same world. Three conditions steer most outcomes:
 * whether storage is available, whether a demo runs, and whether the write fails. Refusals and
 * failed saves are mostly checked by comparing the whole settings value with a fresh
 * two_workspaces(), so a partial change shows up too. Tests that switch those conditions midway
 * take a new editor after each switch.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/record_revisions.h"
#include "commands/workspace_actions.h"
#include "commands/workspace_commands.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

using test::EditorWorld;
using test::two_workspaces;

// The scope alternative decides the role: WorkspaceScope makes the agent manager of the whole
// workspace, and such an agent takes no seat in that workspace's rooms. The other fields keep
// their defaults.
manager::ManagerRecord workspace_manager(std::uint64_t agent, std::uint64_t workspace) {
    manager::ManagerRecord r;
    r.agent_id = agent;
    r.scope.value = manager::WorkspaceScope{workspace};
    return r;
}

// GroupScope carries both ids. An agent with this role still takes a seat and still keeps its room
// occupied, unlike the holder of a workspace-wide role.
manager::ManagerRecord room_manager(std::uint64_t agent, std::uint64_t workspace, std::uint64_t room) {
    manager::ManagerRecord r;
    r.agent_id = agent;
    r.scope.value = manager::GroupScope{workspace, room};
    return r;
}

// The desk id is set to the agent id, so a test can name an agent's desk directly: agent 3 sits at
// DeskId{3}. An exited agent keeps its desk, and whether that desk matters depends on the command
// under test.
AgentDeskFacts agent_at(std::uint64_t id, std::uint64_t workspace, std::uint64_t room, bool exited = false) {
    AgentDeskFacts a;
    a.agent_id = id;
    a.workspace_id = storage::WorkspaceId{workspace};
    a.room_id = storage::GroupId{room};
    a.exited = exited;
    a.desk = DeskId{id};
    return a;
}

// No desk id is set here. A test that selects terminals by desk has to assign distinct ids itself,
// as the workspace deletion test does with 50 and 51.
TerminalDeskFacts terminal_at(std::uint64_t workspace, std::uint64_t room, bool exited = false) {
    TerminalDeskFacts t;
    t.workspace_id = storage::WorkspaceId{workspace};
    t.room_id = storage::GroupId{room};
    t.exited = exited;
    return t;
}

// Occupancy is the sum of terminals, agents and pending starts in one room, addressed by workspace
// and room position rather than by id. Position 1, 0 is room 21 of workspace 20.
TEST(RoomOccupancy, CountsDesksAgentsAndStartsButNotTheWorkspaceManager) {
    EditorWorld w;
    w.settings = two_workspaces();
    w.terminals = {terminal_at(20, 21, true), terminal_at(20, 22), terminal_at(10, 11)};
    w.agents = {agent_at(7, 20, 21), agent_at(8, 20, 21, true), agent_at(9, 20, 21)};
    // A start that has not produced a desk yet already holds its place; otherwise two launches
    // could be given the same last seat. One start goes to each room of workspace 20.
    w.pending = {{storage::WorkspaceId{20}, storage::GroupId{21}}, {storage::WorkspaceId{20}, storage::GroupId{22}}};
    // Agent 9 is left out of the count because its role covers workspace 20. Agent 7 manages only
    // room 21 and is counted, so the agents add 2 (7 and 8) and not 3.
    w.manager.managers = {workspace_manager(9, 20), room_manager(7, 20, 21)};
    // Exited desks count; the workspace manager sits in the room without a desk.
    EXPECT_EQ(count_room_agents(w.editor(), 1, 0), 1u + 2u + 1u);
    // Room 22 holds one running terminal and one pending start, which gives 2.
    EXPECT_EQ(count_room_agents(w.editor(), 1, 1), 2u);
    // The only desk in workspace 10 is in room 11, at position 0, so position 1 counts nothing.
    EXPECT_EQ(count_room_agents(w.editor(), 0, 1), 0u);
}

// The exemption from taking a seat needs three matches at once: the same agent, a workspace-wide
// scope, and the same workspace id. The rows break one of these at a time.
TEST(RoomOccupancy, AWorkspaceManagerRoleCountsOnlyForItsOwnWorkspace) {
    struct Row {
        const char* name;
        manager::ManagerRecord role;
        std::uint64_t asked_workspace;
        bool holds;
    };
    const Row rows[] = {
        {"its workspace", workspace_manager(9, 10), 10, true},
        {"another workspace", workspace_manager(9, 10), 20, false},
        {"a room's manager", room_manager(9, 10, 11), 10, false},
        {"another agent's role", workspace_manager(8, 10), 10, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        manager::ManagerSnapshot state;
        state.managers = {r.role};
        // The agent asked about is 9 in all rows, so the last row, where the role belongs to agent
        // 8, must answer false.
        EXPECT_EQ(holds_workspace_manager_role(state, r.asked_workspace, 9), r.holds);
    }
    // A manager of Harbour seated in a room of Quarry takes a desk there.
    EditorWorld w;
    w.settings = two_workspaces();
    // Agent 9 sits in workspace 20 while its role covers workspace 10, so the exemption does not
    // apply and the room counts 1.
    w.agents = {agent_at(9, 20, 21)};
    w.manager.managers = {workspace_manager(9, 10)};
    EXPECT_EQ(count_room_agents(w.editor(), 1, 0), 1u);
}

// A room has space while its occupants are fewer than its seats: the flags of
// Quarry (id 20, rooms Pit 21 and Office 22), by room, in room order.
TEST(RoomSpaceFlags, OneFlagPerRoomWhileOccupantsAreFewerThanSeats) {
    // One row is a full arrangement of workspace 20: its seat counts, whatever occupies its rooms,
    // the manager roles, the number of rooms asked about and the flags expected for them.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> seats;
        std::vector<TerminalDeskFacts> terminals;
        std::vector<AgentDeskFacts> agents;
        std::vector<PendingStartFacts> pending;
        std::vector<manager::ManagerRecord> managers;
        // The caller passes the room count separately from the seats. It sets the length of the
        // answer: 2 rooms with a single seat count give two flags, the second false, and 0 rooms
        // give an empty list.
        std::size_t rooms;
        std::vector<bool> flags;
    };
    // The comparison is strict. With seats {2, 1} and occupants 2 and 1 both flags are false; with
    // seats {3, 2} and the same occupants both are true. Overfull rooms, such as 2 terminals on 1
    // seat, also answer false.
    const Case cases[] = {
        {"empty rooms", {4, 4}, {}, {}, {}, {}, 2, {true, true}},
        {"occupants equal to seats", {2, 1}, {terminal_at(20, 21)}, {agent_at(7, 20, 21), agent_at(8, 20, 22)}, {}, {},
         2, {false, false}},
        {"one seat free", {3, 2}, {terminal_at(20, 21)}, {agent_at(7, 20, 21), agent_at(8, 20, 22)}, {}, {}, 2,
         {true, true}},
        {"more occupants than seats", {1, 4}, {terminal_at(20, 21), terminal_at(20, 21, true)}, {}, {}, {}, 2,
         {false, true}},
        {"exited desks and pending starts take seats", {2, 2}, {terminal_at(20, 22, true)}, {agent_at(7, 20, 21, true)},
         {{storage::WorkspaceId{20}, storage::GroupId{21}}, {storage::WorkspaceId{20}, storage::GroupId{22}}}, {}, 2, {false, false}},
        {"the workspace manager takes no seat", {1, 1}, {}, {agent_at(9, 20, 21)}, {}, {workspace_manager(9, 20)}, 2,
         {true, true}},
        {"a room manager takes its seat", {1, 1}, {}, {agent_at(9, 20, 21)}, {}, {room_manager(9, 20, 21)}, 2,
         {false, true}},
        {"another workspace's desks sit elsewhere", {1, 1}, {terminal_at(10, 11)}, {agent_at(7, 10, 12)},
         {{storage::WorkspaceId{10}, storage::GroupId{11}}}, {}, 2, {true, true}},
        {"a room without a seat count", {1}, {}, {}, {}, {}, 2, {true, false}},
        {"no rooms", {}, {}, {}, {}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWorld w;
        w.settings = two_workspaces();
        // Only the workspace at position 1 gets the row's seats. The one at position 0 keeps the
        // fixture's, so a lookup of the wrong workspace would tend to show up in the flags.
        w.settings.workspaces[1].seats = c.seats;
        w.terminals = c.terminals;
        w.agents = c.agents;
        w.pending = c.pending;
        w.manager.managers = c.managers;
        // The editor is taken after the world is arranged, and its desks supply the occupants for
        // the check.
        const WorkspaceEditor e = w.editor();
        EXPECT_EQ(collect_room_has_space_flags(w.settings.workspaces, storage::WorkspaceId{20}, c.rooms, e.desks, w.manager), c.flags);
    }
}

// This variant addresses the workspace by position and takes a half-open room range, first
// included and last excluded, so the answer has last minus first flags when the range is valid.
TEST(RoomSpaceFlags, FreeSlotFlagsCoverTheGivenRoomRangeOfAWorkspacePosition) {
    EditorWorld w;
    w.settings = two_workspaces();
    w.settings.workspaces[1].seats = {1, 2};
    w.terminals = {terminal_at(20, 21), terminal_at(20, 22)};
    const WorkspaceEditor e = w.editor();
    struct Case {
        std::size_t workspace, first, last;
        std::vector<bool> flags;
    };
    // Seats are {1, 2} with one terminal in each room, so room 0 is full (1 of 1) and room 1 has
    // one free (1 of 2). An empty range, a reversed range and a workspace position past the end
    // all give no flags instead of failing.
    const Case cases[] = {
        {1, 0, 2, {false, true}},  // room 0: one desk, one occupant
        {1, 1, 2, {true}},
        {1, 0, 3, {false, true, false}},  // a room beyond the desk counts has none free
        {1, 1, 1, {}},
        {1, 2, 1, {}},
        {2, 0, 2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room_free_slot_flags(w.settings.workspaces, e.desks, w.manager, c.workspace, c.first, c.last), c.flags)
            << c.workspace << " " << c.first << "-" << c.last;
}

// Both workspaces have the same seats and only room 22 is occupied, so the two answers differ only
// if the id leads to the right workspace: {true, false} for 20 and {true, true} for 10.
TEST(RoomSpaceFlags, TheWorkspaceIsFoundByItsIdAndAnUnknownOneHasNoFlags) {
    EditorWorld w;
    w.settings = two_workspaces();
    w.settings.workspaces[0].seats = {1, 1};
    w.settings.workspaces[1].seats = {1, 1};
    w.terminals = {terminal_at(20, 22)};
    const WorkspaceEditor e = w.editor();
    EXPECT_EQ(collect_room_has_space_flags(w.settings.workspaces, storage::WorkspaceId{20}, 2, e.desks, w.manager),
              (std::vector<bool>{true, false}));
    EXPECT_EQ(collect_room_has_space_flags(w.settings.workspaces, storage::WorkspaceId{10}, 2, e.desks, w.manager),
              (std::vector<bool>{true, true}));
    // An unknown id gives an empty list and not two false flags, so a caller must not index the
    // result by room without checking its size.
    EXPECT_TRUE(collect_room_has_space_flags(w.settings.workspaces, storage::WorkspaceId{30}, 2, e.desks, w.manager).empty());
    // A workspace without rooms, like one that names none.
    w.settings.workspaces[1].groups.clear();
    // Names, ids and seat counts of rooms are parallel lists indexed by room position. They have
    // to shrink together, or a position would pair one room's name with another's id.
    w.settings.workspaces[1].group_ids.clear();
    w.settings.workspaces[1].seats.clear();
    EXPECT_TRUE(collect_room_has_space_flags(w.settings.workspaces, storage::WorkspaceId{20}, 0, e.desks, w.manager).empty());
}

// A row of a desk-count table: the count asked for, the storage and demo
// conditions, the save's failure, and what follows.
struct SeatRow {
    const char* name;
    // The count's meaning depends on the test that uses the row: the seats already present when
    // reserving a slot, and the new count asked for when setting the desk count.
    std::uint64_t count;
    bool storage;
    bool demo;
    // The failure is what the simulated write reports, while the error is the message the command
    // must return. An empty error means the command succeeds.
    std::optional<std::string> failure;
    std::optional<std::string> error;
    // Write attempts are counted, not successes, so a failed save still expects 1.
    int writes;
    std::uint64_t seats_after;
};

// Docks' (room 1 of workspace 0) count after the row's change.
void expect_seat_row(const EditorWorld& w, const Result<void>& changed, const SeatRow& r) {
    // Success is expected exactly when the row has no error. The message is compared only in the
    // error case, and the write and seat counts are checked in both, which shows that a refusal or
    // failed save leaves the old number behind.
    EXPECT_EQ(changed.ok(), !r.error);
    if (r.error) {
        EXPECT_EQ(changed.error(), *r.error);
    }
    EXPECT_EQ(w.writes, r.writes);
    EXPECT_EQ(w.settings.workspaces[0].seats.at(1), r.seats_after);
}

// Reserving makes sure the room has seats for its occupants plus the number of new agents. Two
// terminals occupy the room, one of them exited, so one more agent needs 3: a count of 4 already
// suffices, and a count of 1 is raised to 3.
TEST(RoomSlots, ReservingRaisesTheDeskCountAndSavesByTheRule) {
    const SeatRow rows[] = {
        {"enough desks: nothing written", 4, true, false, {}, {}, 0, 4},
        {"raised and saved", 1, true, false, {}, {}, 1, 3},
        {"demo keeps it in memory", 1, false, true, {}, {}, 0, 3},
        {"no storage: refused", 1, false, false, {}, "Resolve workspace storage before adding agent slots", 0, 1},
        {"failed save", 1, true, false, "disk full", "Could not save agent slot: disk full", 1, 1},
    };
    for (const SeatRow& r : rows) {
        SCOPED_TRACE(r.name);
        EditorWorld w;
        w.settings = two_workspaces();
        // Set before the editor is taken, this is the count the command starts from and the one it
        // must return to when the save fails.
        w.settings.workspaces[0].seats[1] = r.count;
        w.storage_available = r.storage;
        w.demo = r.demo;
        w.write_failure = r.failure;
        w.terminals = {terminal_at(10, 12), terminal_at(10, 12, true)};
        WorkspaceEditor e = w.editor();
        // The arguments after the editor are workspace position, room position and the number of
        // agents to make room for.
        expect_seat_row(w, reserve_room_agent_slot(e, 0, 1, 1), r);
    }
    EditorWorld w;
    w.settings = two_workspaces();
    WorkspaceEditor e = w.editor();
    // Asking for 200 would push the room past the limit of 128 desks, so the command refuses and
    // the settings stay equal to the fixture's.
    auto too_many = reserve_room_agent_slot(e, 0, 0, 200);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(), "Each room keeps 1\u2013128 desks");
    EXPECT_EQ(w.settings, two_workspaces());
}

// The campus's desk count: no fewer than the room's occupants, saved by the
// storage rule, kept in memory without storage or during a demo, and put back
// when the save fails.
TEST(RoomDeskCount, TheCampusCountIsCheckedAgainstTheOccupantsAndSavedByTheRule) {
    // The room starts with 4 seats and 3 occupants, so 3 is the lowest count accepted. The range
    // of 1 to 128 is checked before the occupants: 0 is also below 3, yet it gets the range
    // message. Without storage this command keeps the new count in memory, where reserving a slot
    // is refused.
    const SeatRow rows[] = {
        {"raised and saved", 6, true, false, {}, {}, 1, 6},
        {"lowered to the occupants", 3, true, false, {}, {}, 1, 3},
        {"below the occupants", 2, true, false, {}, "This room needs at least 3 desks for occupied or reserved agents",
         0, 4},
        {"none at all", 0, true, false, {}, "Each room keeps 1\u2013128 desks", 0, 4},
        {"more than 128", 129, true, false, {}, "Each room keeps 1\u2013128 desks", 0, 4},
        {"no storage: kept in memory", 5, false, false, {}, {}, 0, 5},
        {"demo: kept in memory", 5, true, true, {}, {}, 0, 5},
        {"failed save puts the count back", 5, true, false, "disk full", "Could not save desk count: disk full", 1, 4},
    };
    for (const SeatRow& r : rows) {
        SCOPED_TRACE(r.name);
        EditorWorld w;
        w.settings = two_workspaces();
        w.settings.workspaces[0].seats[1] = 4;
        w.storage_available = r.storage;
        w.demo = r.demo;
        w.write_failure = r.failure;
        // A terminal, an agent and a pending start occupy the room.
        w.terminals = {terminal_at(10, 12)};
        w.agents = {agent_at(7, 10, 12)};
        // The pending start is what makes the minimum 3. Without it the row asking for 2 desks
        // would be accepted.
        w.pending = {{storage::WorkspaceId{10}, storage::GroupId{12}}};
        WorkspaceEditor e = w.editor();
        expect_seat_row(w, set_desk_count(e, 0, 1, r.count), r);
    }
    EditorWorld w;
    w.settings = two_workspaces();
    WorkspaceEditor e = w.editor();
    // A room position past the end must be refused before it is used as an index into the seats.
    EXPECT_FALSE(set_desk_count(e, 0, 9, 4).ok()) << "a room that is not there";
    EXPECT_EQ(w.settings, two_workspaces());
}

// Each kind of manager record that can tie up a room has its own message, and the rows show which
// states count. An empty result means that the manager does not stand in the way of the deletion.
TEST(RoomDeletionBlocker, TheFirstManagerUseOfTheRoomInOrder) {
    using manager::DeliveryState;
    using manager::ManagedTaskState;
    auto task = [](std::uint64_t room, ManagedTaskState state) {
        manager::ManagedTask t;
        t.group_id = room;
        t.state = state;
        return t;
    };
    // A delivery names its target agent but not a room. The room is found through the agent's
    // record, so the rows also need an AgentRecord that places agent 5 in room 21.
    auto delivery = [](std::uint64_t agent, DeliveryState state) {
        manager::Delivery d;
        d.workspace_id = 20;
        d.target_agent_id = agent;
        d.state = state;
        return d;
    };
    manager::AgentRecord in_pit;
    in_pit.id = 5;
    in_pit.workspace_id = 20;
    in_pit.group_id = 21;
    manager::WorkerTemplate pit_template;
    pit_template.id = 3;
    pit_template.group_id = 21;
    // The launch refers to template 3, the id of the template above. It is tied to the room
    // through that template, as the rows on launches show.
    auto launch = [](DeliveryState state) {
        manager::LaunchIntent l;
        l.state = state;
        l.effect.value = manager::CommandEffect::LaunchWorker{3, 21, "w", std::nullopt};
        return l;
    };
    struct Row {
        const char* name;
        manager::ManagerSnapshot m;
        std::optional<std::string> blocker;
    };
    // The snapshot is copied into the row on each push, so a block can go on adding to the same
    // variable and build a blocked case from the unblocked one before it.
    std::vector<Row> rows;
    rows.push_back({"nothing", {}, std::nullopt});
    {
        manager::ManagerSnapshot m;
        m.managers = {workspace_manager(1, 20)};
        rows.push_back({"a workspace-scoped role does not block", m, std::nullopt});
        m.managers.push_back(room_manager(2, 20, 21));
        rows.push_back({"room role", m, "Remove or reassign this room's manager role first"});
    }
    {
        manager::ManagerSnapshot m;
        m.templates = {pit_template};
        rows.push_back({"template", m, "Remove or move this room's worker templates in Manager first"});
    }
    {
        manager::ManagerSnapshot m;
        // Done, failed and cancelled tasks are settled and do not hold the room, and the running
        // task belongs to room 22. Adding one blocked task in room 21 is enough to change the
        // answer.
        m.tasks = {task(21, ManagedTaskState::Done), task(21, ManagedTaskState::Failed),
                   task(21, ManagedTaskState::Cancelled), task(22, ManagedTaskState::Running)};
        rows.push_back({"settled tasks and other rooms' tasks", m, std::nullopt});
        m.tasks.push_back(task(21, ManagedTaskState::Blocked));
        rows.push_back({"blocked task", m, "Resolve or reassign this room's managed tasks first"});
    }
    {
        manager::ManagerSnapshot m;
        m.agents = {in_pit};
        // Deliveries that are cancelling or finished do not hold the room, and the queued one is
        // for agent 6, who has no record here. An uncertain delivery to agent 5 does hold it,
        // since its outcome is not settled.
        m.deliveries = {delivery(5, DeliveryState::Cancelling), delivery(5, DeliveryState::Finished),
                        delivery(6, DeliveryState::Queued)};
        rows.push_back({"cancelling, finished, or to another agent", m, std::nullopt});
        m.deliveries.push_back(delivery(5, DeliveryState::Uncertain));
        rows.push_back({"uncertain delivery", m, "Wait for this room's pending or uncertain manager deliveries"});
    }
    {
        manager::ManagerSnapshot m;
        // Even a queued launch does not block while its template is missing from the snapshot.
        m.launches = {launch(DeliveryState::Queued)};
        rows.push_back({"launch without its template", m, std::nullopt});
        m.templates = {pit_template};
        // Here the template is back, and the expected message is the template's own: templates are
        // reported ahead of launches, and a template blocks whatever state its launches are in.
        m.launches = {launch(DeliveryState::Cancelling)};
        rows.push_back({"cancelling launch", m, "Remove or move this room's worker templates in Manager first"});
    }
    const storage::Settings settings = two_workspaces();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(room_deletion_blocker(settings, r.m, 1, 0), r.blocker);
    }
    manager::ManagerSnapshot m;
    m.managers = {room_manager(2, 20, 21)};
    // Positions out of range give no blocker even though the snapshot has a room role. The missing
    // room itself is reported elsewhere, by delete_room with "Room no longer exists".
    EXPECT_EQ(room_deletion_blocker(settings, m, 5, 0), std::nullopt) << "positions out of range";
    EXPECT_EQ(room_deletion_blocker(settings, m, 1, 9), std::nullopt);
}

// delete_room returns nothing to check; its refusals are read from the status line. The blocks go
// from occupancy through manager use and missing rooms to a failed save, and the settings stay
// untouched where they are compared.
TEST(DeleteRoom, RefusalsGoToTheStatusLineInOrder) {
    {
        EditorWorld w;
        w.settings = two_workspaces();
        // The room has both an agent and a managed task, so this shows that occupancy is reported
        // before manager use.
        w.agents = {agent_at(7, 20, 21)};
        w.manager.tasks.resize(1);
        w.manager.tasks[0].group_id = 21;
        WorkspaceEditor e = w.editor();
        delete_room(e, 1, 0);
        EXPECT_EQ(w.status, "Move or stop every occupied or reserved agent before deleting this room.");
        EXPECT_EQ(w.settings, two_workspaces());
    }
    {
        EditorWorld w;
        w.settings = two_workspaces();
        // The same task without the agent. Its state is left at the default, which counts as
        // unsettled, and the refusal also switches the central view to the manager's tasks, where
        // the user can resolve it.
        w.manager.tasks.resize(1);
        w.manager.tasks[0].group_id = 21;
        WorkspaceEditor e = w.editor();
        delete_room(e, 1, 0);
        EXPECT_EQ(w.status, "Resolve or reassign this room's managed tasks first");
        EXPECT_EQ(w.window.central_view, core::pages::kManagerTasks);
        EXPECT_EQ(w.settings, two_workspaces());
    }
    {
        EditorWorld w;
        w.settings = two_workspaces();
        WorkspaceEditor e = w.editor();
        delete_room(e, 1, 7);
        EXPECT_EQ(w.status, "Room no longer exists");
    }
    {
        EditorWorld w;
        w.settings = two_workspaces();
        // The last room is removed from all three parallel lists, which leaves one room. The copy
        // taken afterwards is the reference, because the settings no longer match the fixture.
        w.settings.workspaces[1].groups.pop_back();
        w.settings.workspaces[1].group_ids.pop_back();
        w.settings.workspaces[1].seats.pop_back();
        const storage::Settings before = w.settings;
        WorkspaceEditor e = w.editor();
        delete_room(e, 1, 0);
        EXPECT_EQ(w.status, "Keep at least one room in each workspace");
        EXPECT_EQ(w.settings, before);
    }
    {
        EditorWorld w;
        w.settings = two_workspaces();
        w.write_failure = "disk full";
        WorkspaceEditor e = w.editor();
        delete_room(e, 1, 0);
        EXPECT_EQ(w.status, "Could not delete room: disk full");
        EXPECT_EQ(w.settings, two_workspaces());
        // Upkeep must run only after a successful save. Otherwise other records would already have
        // been moved out of a room that still exists.
        EXPECT_TRUE(w.upkeep.calls.empty());
    }
}

// Deletes room 21 at position 0 while room 22 stays. It checks which conversations survive, how
// positions are renumbered, and that a selection held by id does not drift when the room behind it
// moves from position 1 to 0.
TEST(DeleteRoom, KeptAgentsMoveToTheNeighbourAndDesksToTheFirstRoom) {
    EditorWorld w;
    w.settings = two_workspaces();
    // A conversation stores its place twice, as ids and as positions. Both have to be updated on
    // deletion, because the position of a room changes when an earlier one goes while its id does
    // not.
    auto conversation = [](std::uint64_t agent, std::string name, std::uint64_t workspace_id, std::uint64_t workspace,
                           std::uint64_t group, std::uint64_t group_id) {
        storage::ConversationProfile c;
        c.agent_id = agent;
        c.name = std::move(name);
        c.workspace_id = workspace_id;
        c.workspace = workspace;
        c.group = group;
        c.group_id = group_id;
        return c;
    };
    w.settings.conversations = {
        conversation(9, "Lead", 20, 1, 0, 21),      // seated in the deleted room (the workspace manager)
        conversation(40, "Scout", 20, 1, 0, 21),    // seated in the other room of the workspace
        conversation(41, "Ghost", 20, 1, 0, 21),    // no desk anywhere
        conversation(42, "Visitor", 20, 1, 0, 21),  // a desk in another workspace only
        conversation(43, "Clerk", 20, 1, 1, 22),    // already in the other room
    };
    // The workspace manager's agent does not keep the room occupied.
    w.agents = {agent_at(9, 20, 21), agent_at(40, 20, 22, true), agent_at(42, 10, 11)};
    // This role lets the deletion through: agent 9 has a desk in the deleted room but does not
    // count as an occupant. Agent 40 sits in the other room and agent 42 in another workspace, so
    // they do not occupy it either.
    w.manager.managers = {workspace_manager(9, 20)};
    w.window.selected_workspace = storage::WorkspaceId{20};
    w.window.selected_room = storage::GroupId{22};  // Office, after the deleted room
    w.window.room_popup = RoomPopup{storage::WorkspaceId{20}, storage::GroupId{21}, "Pit"};
    WorkspaceEditor e = w.editor();
    delete_room(e, 1, 0);
    EXPECT_EQ(w.status, "");
    EXPECT_EQ(w.settings.workspaces[1].groups, (std::vector<std::string>{"Office"}));
    // Seated agents keep their conversations in the neighbouring room; the others go with the room.
    std::vector<std::string> kept;
    // A single expectation fits all survivors. Lead and Scout move from room 21 to room 22, and
    // Clerk stays in room 22 but its position drops from 1 to 0. Ghost and Visitor are gone
    // because neither has a desk in workspace 20.
    for (const auto& c : w.settings.conversations) {
        kept.push_back(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.group, 0u);
        EXPECT_EQ(c.group_id, 22u);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"Lead", "Scout", "Clerk"}));
    EXPECT_EQ(w.writes, 1);
    // One upkeep call with the workspace, the old room and the new room is expected, so that
    // records outside the settings can follow the move.
    EXPECT_EQ(w.upkeep.calls, (std::vector<std::string>{"room 20/21 to 22"}));
    EXPECT_EQ(w.window.selected_workspace, storage::WorkspaceId{20});
    EXPECT_EQ(w.window.selected_room, storage::GroupId{22}) << "the selected room stays selected";
    // The popup was showing the deleted room and has to close with it.
    EXPECT_FALSE(w.window.room_popup);
}

// The opposite case: the deleted room is the later one, so the remaining room keeps position 0 and
// id 21, and the conversation takes over both values. An exited desk in the remaining room is
// enough to keep Scout.
TEST(DeleteRoom, DeletingALaterRoomMovesSeatedAgentsToRoomZero) {
    EditorWorld w;
    w.settings = two_workspaces();
    storage::ConversationProfile kept;
    kept.agent_id = 40;
    kept.name = "Scout";
    kept.workspace_id = 20;
    kept.workspace = 1;
    kept.group = 1;
    kept.group_id = 22;
    storage::ConversationProfile unseated = kept;
    unseated.agent_id = 41;
    unseated.name = "Ghost";
    w.settings.conversations = {kept, unseated};
    w.agents = {agent_at(40, 20, 21, true)};
    WorkspaceEditor e = w.editor();
    delete_room(e, 1, 1);
    EXPECT_EQ(w.status, "");
    ASSERT_EQ(w.settings.conversations.size(), 1u);
    EXPECT_EQ(w.settings.conversations[0].name, "Scout");
    EXPECT_EQ(w.settings.conversations[0].group, 0u);
    EXPECT_EQ(w.settings.conversations[0].group_id, 21u);
}

// The row in the window holds a draft name. On success it closes and clears and the new room is
// selected; on refusal or failure it stays open with the text exactly as typed, spaces included,
// so the user can correct it.
TEST(CreateRoomRow, SelectsTheNewRoomOrKeepsTheRowOpen) {
    struct Row {
        const char* name;
        std::string draft;
        bool storage;
        std::optional<std::string> failure;
        std::optional<std::string> error;
        int writes;
    };
    // Names are trimmed before they are checked and stored, so three spaces count as empty. The
    // comparison ignores case, so "docks" collides with "Docks".
    const Row rows[] = {
        {"saved", "  Review ", true, {}, {}, 1},
        {"not writable: refused, so it never looks saved", "Review", false, {},
         "Room changes unavailable: local settings storage needs repair.", 0},
        {"empty name", "   ", true, {}, "Enter a room name up to 100 bytes", 0},
        {"taken name", "docks", true, {}, "A room with that name already exists", 0},
        {"failed save", "Review", true, "disk full", "Could not create room: disk full", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EditorWorld w;
        w.settings = two_workspaces();
        w.storage_available = r.storage;
        w.write_failure = r.failure;
        w.window.add_room_open = true;
        // No workspace is selected in this test, and the room is added to the one at position 0,
        // which becomes the selected workspace along with its new room.
        w.window.room_name_draft = r.draft;
        WorkspaceEditor e = w.editor();
        auto created = create_room_from_row(e);
        EXPECT_EQ(w.writes, r.writes);
        if (r.error) {
            ASSERT_FALSE(created.ok());
            EXPECT_EQ(created.error(), *r.error);
            EXPECT_EQ(w.settings, two_workspaces()) << "nothing changes";
            EXPECT_TRUE(w.window.add_room_open);
            EXPECT_EQ(w.window.room_name_draft, r.draft);
            EXPECT_EQ(w.window.selected_room, storage::kNoGroup);
        } else {
            ASSERT_TRUE(created.ok()) << created.error();
            EXPECT_EQ(w.settings.workspaces[0].groups, (std::vector<std::string>{"Docks", "Lighthouse", "Review"}));
            // The id comes from the settings' running identity counter, which stands at 100 in the
            // fixture. Ids are not derived from the room's position.
            EXPECT_EQ(w.settings.workspaces[0].group_ids.back(), storage::GroupId{100});
            EXPECT_FALSE(w.window.add_room_open);
            EXPECT_EQ(w.window.room_name_draft, "");
            EXPECT_EQ(w.window.selected_workspace, storage::WorkspaceId{10});
            EXPECT_EQ(w.window.selected_room, storage::GroupId{100});
        }
    }
}

// Covers the checks on name and folder, then the full result of one successful creation: ids,
// default rooms, seats and selection.
TEST(CreateWorkspace, ChecksTheFieldsThenAddsItsThreeRooms) {
    // The folder check looks at the real file system, so the valid rows need a folder that exists
    // on the machine running the test.
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Row {
        const char* name;
        std::string typed;
        std::string folder;
        std::optional<std::string> error;
    };
    // The limit is in bytes and inclusive: 100 passes and 101 is refused. Blank folders and
    // folders that do not exist get different messages, and the latter includes the path.
    const Row rows[] = {
        {"100 bytes", std::string(100, 'n'), folder, {}},
        {"101 bytes", std::string(101, 'n'), folder, "Enter a workspace name up to 100 bytes"},
        {"spaces only", "   ", folder, "Enter a workspace name up to 100 bytes"},
        {"ASCII case", "harbour", folder, "A workspace with that name already exists"},
        {"no folder", "Mill", "  ", "Choose a project folder"},
        {"missing folder", "Mill", "/no/such/folder", "Project folder is not an existing folder: /no/such/folder"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EditorWorld w;
        w.settings = two_workspaces();
        WorkspaceEditor e = w.editor();
        auto created = create_workspace(e, r.typed, r.folder);
        EXPECT_EQ(created.ok(), !r.error);
        if (r.error) {
            EXPECT_EQ(created.error(), *r.error);
            EXPECT_EQ(w.settings, two_workspaces());
        }
    }

    EditorWorld w;
    w.settings = two_workspaces();
    // The existing name and the new one differ only in the case of an accented letter. That letter
    // is outside ASCII, so the two names count as different and creation succeeds.
    w.settings.workspaces[0].name = "\xC3\x89t\xC3\xA9";  // Été: only ASCII letters fold
    w.window.selected_terminal = DeskId{2};
    WorkspaceEditor e = w.editor();
    ASSERT_TRUE(create_workspace(e, "  \xC3\xA9t\xC3\xA9 ", " " + folder + " ").ok());
    // The reference points into the workspaces list and stays valid only while nothing is added to
    // or removed from it, which holds for the rest of the test.
    const storage::Workspace& made = w.settings.workspaces.back();
    EXPECT_EQ(made.name, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(made.directory, folder);
    EXPECT_EQ(made.id, storage::WorkspaceId{100});
    EXPECT_EQ(made.groups, (std::vector<std::string>{"Build", "Review", "Research"}));
    // Ids are handed out in order from the shared counter: 100 for the workspace, then 101, 102
    // and 103 for its rooms, which leaves 104 as the next. Workspaces and rooms therefore never
    // share an id taken here.
    EXPECT_EQ(made.group_ids, (std::vector<storage::GroupId>{storage::GroupId{101}, storage::GroupId{102}, storage::GroupId{103}}));
    EXPECT_EQ(made.seats, (std::vector<std::uint64_t>{4, 4, 6}));
    EXPECT_EQ(w.settings.next_identity, 104u);
    EXPECT_EQ(w.writes, 1);
    EXPECT_EQ(w.window.selected_workspace, storage::WorkspaceId{100});
    EXPECT_EQ(w.window.selected_room, storage::kNoGroup);
    // A terminal selected earlier belongs to another workspace, so the selection is cleared when
    // the new workspace becomes the selected one.
    EXPECT_FALSE(w.window.selected_terminal);
}

// The same valid request runs under three conditions: a demo adds the workspace without writing, a
// failed save undoes it, and missing storage refuses it before anything changes.
TEST(CreateWorkspace, DemoKeepsItInMemoryAndAFailedSaveKeepsNothing) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    EditorWorld demo;
    demo.settings = two_workspaces();
    demo.demo = true;
    WorkspaceEditor e = demo.editor();
    ASSERT_TRUE(create_workspace(e, "Mill", folder).ok());
    EXPECT_EQ(demo.settings.workspaces.size(), 3u);
    EXPECT_EQ(demo.writes, 0);

    EditorWorld failing;
    failing.settings = two_workspaces();
    failing.write_failure = "disk full";
    WorkspaceEditor f = failing.editor();
    auto created = create_workspace(f, "Mill", folder);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "Could not create workspace: disk full");
    // The whole settings value is compared, including next_identity, so an undo that only removed
    // the workspace and left the counter at 104 would fail here.
    EXPECT_EQ(failing.settings, two_workspaces()) << "identities taken are given back";

    EditorWorld unwritable;
    unwritable.settings = two_workspaces();
    unwritable.storage_available = false;
    WorkspaceEditor u = unwritable.editor();
    auto refused = create_workspace(u, "Mill", folder);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Settings storage is unavailable.");
    EXPECT_EQ(unwritable.settings, two_workspaces()) << "nothing looks created";
}

// Without the settings storage a room is neither added nor deleted in memory:
// the window would show a change the file never gets.
TEST(RoomChanges, WithoutTheSettingsStorageAreRefusedAndChangeNothing) {
    // Creating reports the refusal in its result and deleting reports it on the status line, with
    // the same text. No write may even be attempted.
    EditorWorld w;
    w.settings = two_workspaces();
    w.storage_available = false;
    WorkspaceEditor e = w.editor();
    auto created = create_room(e, 0, "Review");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "Room changes unavailable: local settings storage needs repair.");
    delete_room(e, 0, 1);
    EXPECT_EQ(w.status, "Room changes unavailable: local settings storage needs repair.");
    EXPECT_EQ(w.settings, two_workspaces());
    EXPECT_EQ(w.writes, 0);

    EditorWorld demo;
    demo.settings = two_workspaces();
    demo.storage_available = false;
    // The demo flag takes precedence over missing storage, since a demo is not expected to reach
    // the file at all.
    demo.demo = true;
    WorkspaceEditor d = demo.editor();
    ASSERT_TRUE(create_room(d, 0, "Review").ok()) << "a demo keeps its rooms in memory";
    EXPECT_EQ(demo.writes, 0);
}

// Name problems and an empty folder share one message, while a folder that does not exist gets its
// own. The settings change only when the save succeeds.
TEST(WorkspaceSettingsDialog, SavesNameAndFolderOrRestores) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string refusal = "Choose a unique workspace name (1\u2013100 bytes) and project folder";
    struct Row {
        const char* name;
        std::size_t workspace;
        std::string typed;
        std::string folder;
        std::optional<std::string> error;
    };
    // The uniqueness check skips the workspace being edited, so it may change the case of its own
    // name, while the other workspace may not take that name. The accented letter takes 2 bytes in
    // UTF-8: 98 + 2 = 100 is accepted and 99 + 2 = 101 is refused.
    const Row rows[] = {
        {"own name in another case", 0, "HARBOUR", folder, {}},
        {"another workspace's name", 1, "harbour", folder, refusal},
        {"100 bytes", 0, std::string(100, 'x'), folder, {}},
        {"101 bytes", 0, std::string(101, 'x'), folder, refusal},
        {"100 bytes ending in a character", 0, std::string(98, 'x') + "\u00e9", folder, {}},
        {"101 bytes ending inside a character", 0, std::string(99, 'x') + "\u00e9", folder, refusal},
        {"spaces only", 0, "   ", folder, refusal},
        {"empty folder", 0, "Harbour", " ", refusal},
        {"missing folder", 0, "Harbour", "/no/such", "Project folder is not an existing folder: /no/such"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EditorWorld w;
        w.settings = two_workspaces();
        WorkspaceEditor e = w.editor();
        auto saved = save_workspace_dialog(e, r.workspace, r.typed, r.folder);
        EXPECT_EQ(saved.ok(), !r.error);
        if (r.error) {
            EXPECT_EQ(saved.error(), *r.error);
            EXPECT_EQ(w.settings, two_workspaces());
        } else {
            EXPECT_EQ(w.settings.workspaces[r.workspace].name, r.typed);
            EXPECT_EQ(w.writes, 1);
        }
    }
    // Unlike the desk count, which is kept in memory without storage, a name or folder edit is
    // refused outright.
    EditorWorld unwritable;
    unwritable.settings = two_workspaces();
    unwritable.storage_available = false;
    WorkspaceEditor u = unwritable.editor();
    auto refused = save_workspace_dialog(u, 0, "Dock", folder);
    ASSERT_FALSE(refused.ok()) << "an edit that cannot be saved never looks saved";
    EXPECT_EQ(refused.error(), "Settings storage is unavailable.");
    EXPECT_EQ(unwritable.settings, two_workspaces());
    EXPECT_EQ(unwritable.writes, 0);

    // Here the edit is tried and the write fails, so the old name and folder must be put back.
    EditorWorld failing;
    failing.settings = two_workspaces();
    failing.write_failure = "disk full";
    WorkspaceEditor f = failing.editor();
    auto saved = save_workspace_dialog(f, 0, "Dock", folder);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Could not save workspace: disk full");
    EXPECT_EQ(failing.settings, two_workspaces());
}

// The checks here differ from those for a room. A cancelling delivery blocks a workspace but not a
// room, and an uncertain one blocks a room but not a workspace, so the two rules cannot be swapped
// for one another.
TEST(DeleteWorkspace, ManagerUseAndLiveDesksRefuse) {
    const std::string manager_refusal =
        "Remove manager roles/templates and resolve pending tasks, deliveries, or launches before deleting this "
        "workspace.";
    auto delivery = [](std::uint64_t workspace, manager::DeliveryState state) {
        manager::Delivery d;
        d.workspace_id = workspace;
        d.state = state;
        return d;
    };
    struct Row {
        const char* name;
        // Each row changes the prepared world in place. The rows that build deliveries capture the
        // local helper by reference, which works because the table and its use stay within this
        // test.
        std::function<void(EditorWorld&)> arrange;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {"room role", [](EditorWorld& w) { w.manager.managers = {room_manager(1, 20, 21)}; }, manager_refusal},
        {"open launch of another workspace",
         [](EditorWorld& w) { w.manager.launches.resize(1); }, manager_refusal},
        {"cancelling delivery",
         [&](EditorWorld& w) { w.manager.deliveries = {delivery(20, manager::DeliveryState::Cancelling)}; },
         manager_refusal},
        {"uncertain delivery",
         [&](EditorWorld& w) { w.manager.deliveries = {delivery(20, manager::DeliveryState::Uncertain)}; }, {}},
        {"running terminal", [](EditorWorld& w) { w.terminals = {terminal_at(20, 21)}; },
         "Stop every process in this workspace before deleting it."},
        {"starting terminal", [](EditorWorld& w) { w.pending = {{storage::WorkspaceId{20}, storage::GroupId{22}}}; },
         "Stop every process in this workspace before deleting it."},
        {"exited desks", [](EditorWorld& w) {
             // Exited desks do not stop the deletion of a workspace, although they count as
             // occupants when a room is measured or deleted. Only running processes and pending
             // starts hold a workspace.
             w.terminals = {terminal_at(20, 21, true)};
             w.agents = {agent_at(3, 20, 22, true)};
         }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EditorWorld w;
        w.settings = two_workspaces();
        r.arrange(w);
        // The dialog starts open in all rows. It must end up closed after a deletion and still
        // open after a refusal, so closing it belongs after the checks.
        w.launch_dialog_open = true;
        WorkspaceEditor e = w.editor();
        auto deleted = delete_workspace(e, 1);
        EXPECT_EQ(deleted.ok(), !r.error);
        EXPECT_EQ(w.launch_dialog_open, r.error.has_value()) << "a refused deletion keeps the add-agent dialog";
        if (r.error) {
            EXPECT_EQ(deleted.error(), *r.error);
            EXPECT_EQ(w.settings, two_workspaces());
        }
    }
}

// Deletes the workspace at position 0 while the one at position 1 is selected. The window refers
// to workspaces, rooms and desks by id, so whatever belongs to the remaining workspace stays and
// whatever belongs to the deleted one is cleared.
TEST(DeleteWorkspace, RemovesItAndKeepsTheWindowConsistent) {
    EditorWorld w;
    w.settings = two_workspaces();
    w.terminals = {terminal_at(10, 11, true), terminal_at(20, 21, true)};
    // The two terminals need different desk ids, because the selected terminal is looked up by its
    // desk to find which workspace it is in.
    w.terminals[0].desk = DeskId{50};
    w.terminals[1].desk = DeskId{51};
    // All desks have exited, in both workspaces. A live one in workspace 10 would have the
    // deletion refused.
    w.agents = {agent_at(3, 10, 11, true), agent_at(4, 20, 21, true), agent_at(5, 20, 22, true)};
    w.window.selected_workspace = storage::WorkspaceId{20};          // Quarry, after the deleted Harbour: stays selected
    w.window.selected_room = storage::GroupId{22};
    w.window.selected_terminal = DeskId{51};  // in Quarry: kept
    w.window.selected_agent = DeskId{3};      // in the deleted workspace: cleared
    w.window.room_deletion = RoomKey{storage::WorkspaceId{10}, storage::GroupId{12}};
    w.window.room_popup = RoomPopup{storage::WorkspaceId{20}, storage::GroupId{21}, "Pit"};
    w.window.workspace_settings_open = true;
    w.launch_dialog_open = true;  // launching into Quarry: closed all the same
    WorkspaceEditor e = w.editor();
    ASSERT_TRUE(delete_workspace(e, 0).ok());
    EXPECT_EQ(w.settings.workspaces.size(), 1u);
    EXPECT_EQ(w.settings.workspaces[0].name, "Quarry");
    EXPECT_EQ(w.window.selected_workspace, storage::WorkspaceId{20});
    EXPECT_EQ(w.window.selected_room, storage::GroupId{22});
    EXPECT_EQ(w.window.selected_terminal, DeskId{51});
    EXPECT_FALSE(w.window.selected_agent);
    EXPECT_FALSE(w.window.room_deletion) << "it asked about a room of the deleted workspace";
    ASSERT_TRUE(w.window.room_popup) << "another workspace's room window stays";
    EXPECT_EQ(w.window.room_popup->room, storage::GroupId{21});
    EXPECT_FALSE(w.window.workspace_settings_open);
    EXPECT_FALSE(w.launch_dialog_open);
    // Upkeep is told the id of the deleted workspace, not its position, which by now belongs to
    // the remaining one.
    EXPECT_EQ(w.upkeep.calls, (std::vector<std::string>{"workspace 10"}));
    EXPECT_EQ(w.writes, 1);

    // Only one workspace is left after the first deletion, so a second one is refused whatever
    // state that workspace is in.
    WorkspaceEditor again = w.editor();
    auto last = delete_workspace(again, 0);
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error(), "Keep at least one workspace");

    EditorWorld demo;
    demo.settings = two_workspaces();
    // Creating a workspace during a demo expects 0 writes, while deleting one expects 1, so the
    // two commands do not share the same saving rule.
    demo.demo = true;  // deleting writes even during a demo
    demo.window.selected_workspace = storage::WorkspaceId{20};
    demo.window.selected_room = storage::GroupId{22};
    WorkspaceEditor d = demo.editor();
    ASSERT_TRUE(delete_workspace(d, 1).ok());
    EXPECT_EQ(demo.writes, 1);
    // The selected workspace was the deleted one, so the selection falls back to a remaining
    // workspace. The room selection is reset because room 22 went with it.
    EXPECT_EQ(demo.window.selected_workspace, storage::WorkspaceId{10}) << "the last workspace is selected";
    EXPECT_EQ(demo.window.selected_room, storage::kNoGroup) << "with its first room";

    EditorWorld failing;
    failing.settings = two_workspaces();
    failing.write_failure = "disk full";
    failing.launch_dialog_open = true;
    WorkspaceEditor f = failing.editor();
    auto deleted = delete_workspace(f, 1);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "Could not delete workspace: disk full");
    // After a failed save the workspace is still there, so the dialog stays open as it does after
    // a refusal.
    EXPECT_TRUE(failing.launch_dialog_open);
    EXPECT_EQ(failing.settings, two_workspaces());
}

// This way of saving has no result to check and never undoes the edit. Missing storage passes
// silently, and only a write that was tried and failed replaces the status text.
TEST(SettingsSaving, ReportingFailureLeavesTheEditInMemory) {
    EditorWorld w;
    w.settings = two_workspaces();
    w.storage_available = false;
    w.status = "earlier";
    WorkspaceEditor e = w.editor();
    save_settings_reporting_failure(e);
    EXPECT_EQ(w.writes, 0);
    // The earlier status text is there to show that neither a skipped save nor a successful one
    // overwrites it.
    EXPECT_EQ(w.status, "earlier");

    w.storage_available = true;
    w.demo = true;  // saves also while a demo runs
    WorkspaceEditor d = w.editor();
    save_settings_reporting_failure(d);
    EXPECT_EQ(w.writes, 1);
    EXPECT_EQ(w.status, "earlier");

    w.write_failure = "disk full";
    WorkspaceEditor f = w.editor();
    save_settings_reporting_failure(f);
    EXPECT_EQ(w.status, "Could not save workspace: disk full");
}

// A command needs to know how sure the result is. Refused means no write was tried, uncertain
// means a write was tried and failed, and applied means it was saved. Unlike the reporting variant
// above, a demo is refused here.
TEST(SettingsSaving, PersistingForACommandReportsAnOutcome) {
    EditorWorld w;
    w.settings = two_workspaces();
    w.demo = true;
    WorkspaceEditor demo = w.editor();
    EXPECT_EQ(persist_host_settings(demo), WorkspaceCommandOutcome::refused("Host settings persistence is unavailable"));
    EXPECT_EQ(w.writes, 0);
    w.demo = false;
    w.storage_available = false;
    WorkspaceEditor unavailable = w.editor();
    EXPECT_EQ(persist_host_settings(unavailable).kind, OutcomeClass::Refused);
    w.storage_available = true;
    w.write_failure = "disk full";
    // A change is made before the failing save to show that it is not rolled back, which fits an
    // uncertain outcome better than a refusal would.
    w.settings.workspaces[0].name = "Changed";
    WorkspaceEditor failing = w.editor();
    EXPECT_EQ(persist_host_settings(failing), WorkspaceCommandOutcome::uncertain("disk full"));
    EXPECT_EQ(w.settings.workspaces[0].name, "Changed") << "the change stays in memory";
    w.write_failure.reset();
    WorkspaceEditor saving = w.editor();
    EXPECT_EQ(persist_host_settings(saving).kind, OutcomeClass::Applied);
    // Two attempts in total: the failed write and the successful one. The two refusals added
    // nothing.
    EXPECT_EQ(w.writes, 2);
}

// A digest serves as a revision of a record: equal records give equal text and a changed field
// gives a different one. The form is 64 lowercase hexadecimal digits, which callers can compare as
// plain strings.
TEST(RecordRevisions, ExactDigestsOfTheCompactForm) {
    const storage::Workspace a = two_workspaces().workspaces[0];
    storage::Workspace b = a;
    const std::string ra = workspace_json_digest_hex(a);
    EXPECT_EQ(ra.size(), 64u);
    EXPECT_EQ(ra.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ra, workspace_json_digest_hex(b));
    // The copy gave the same digest just before, so the difference can only come from this one
    // seat count.
    b.seats[1] = 5;
    EXPECT_NE(ra, workspace_json_digest_hex(b));
    storage::LaunchProfile p;
    p.name = "shell";
    storage::LaunchProfile q = p;
    q.name = "shell2";
    EXPECT_NE(launch_profile_json_digest_hex(p), launch_profile_json_digest_hex(q));
    // For these two record types only the length is checked. The last call passes a
    // default-constructed profile, so a record with nothing filled in must also give a full
    // digest.
    storage::ProviderSessionRecord s;
    s.session_id = "x";
    EXPECT_EQ(provider_session_json_digest_hex(s).size(), 64u);
    EXPECT_EQ(conversation_profile_json_digest_hex({}).size(), 64u);
}

}  // namespace
}  // namespace vantoril::window
