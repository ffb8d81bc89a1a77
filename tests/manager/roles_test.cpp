// Manager roles given, moved and removed for one scope, and paused by scope.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_roles.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

using testing::room;
using testing::workspace;

// Workspace manager 9 reviews task 1 (awaiting review, assignee 10); agents
// 11 (room 2), 12 (room 3) and 20 (workspace 4).
ManagerSnapshot role_state() {
    // The refusal table edits agent 11 as `agents[2]`, so the order of these pushes matters: the
    // base state supplies two agents, and 11 must be the first one added after them.
    ManagerSnapshot s = base_state();
    s.agents.push_back(testing::live_agent(11));
    s.agents.push_back(testing::live_agent(12, 1, 3));
    s.agents.push_back(testing::live_agent(20, 4, 5));
    s.tasks[0].reviewer_id = 9;
    s.tasks[0].assignee_id = 10;
    s.tasks[0].state = ManagedTaskState::AwaitingReview;
    return s;
}

// Every row breaks one rule of `assign_manager_role` and must leave the snapshot exactly as it
// was. The message is compared in full, so a row also shows which rule refused it.
TEST(ManagerRoles, Refusals) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        ManagerScope scope;
        std::optional<std::uint64_t> manager, reviewer;
        std::string error;
    };
    // For rows where the starting state already breaks the rule and only the arguments matter.
    auto nothing = [](ManagerSnapshot&) {};
    const std::vector<Row> rows = {
        {"unknown agent", nothing, room(), 55, {}, "Manager must be an active structured agent"},
        {"stopped agent",
         [](ManagerSnapshot& s) {
             s.agents[2].status.status_revision = 2;
             s.agents[2].status.phase = AgentPhase::Stopped;
         },
         room(), 11, {}, "Manager must be an active structured agent"},
        {"agent of another room", nothing, room(), 12, {},
         "Manager must belong to the selected workspace and group scope"},
        {"agent of another workspace", nothing, workspace(), 20, {},
         "Manager must belong to the selected workspace and group scope"},
        {"already manages elsewhere", [](ManagerSnapshot& s) { s.managers.push_back(testing::room_manager(12, 1, 3)); },
         workspace(), 12, 11, "One agent cannot hold more than one manager role"},
        {"orphaned review", nothing, workspace(), {}, {},
         "Changing this manager would orphan active reviews; choose a replacement reviewer or cancel those tasks"},
        {"replacement elsewhere", nothing, workspace(), 11, 20,
         "Replacement reviewer is not eligible in this workspace"},
        {"replacement elsewhere without reviews to hand over", nothing, room(3), 12, 20,
         "Replacement reviewer is not eligible in this workspace"},
        {"replacement reviews its own work", nothing, workspace(), 11, 10,
         "A replacement reviewer cannot review its own assignment"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = role_state();
        row.change(s);
        // Copied after the row's own change, so the comparison at the end sees only what the call
        // did.
        const ManagerSnapshot before = s;
        auto r = assign_manager_role(s, row.scope, row.manager, row.reviewer);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.error);
        // Each of these refuses before anything has been handed over.
        EXPECT_EQ(s, before);
    }
}

// Moving the workspace role from 9 to 11 touches four things at once: the task under review, the
// manager record, the waiting events and the audit trail.
TEST(ManagerRoles, MoveHandsReviewsOverAndDropsEvents) {
    ManagerSnapshot s = role_state();
    // Event 60 is addressed to the outgoing manager 9 and goes with the role; event 61 is
    // addressed to 11 and stays.
    s.pending_events = {PendingManagerEvent{60, 9, "old"}, PendingManagerEvent{61, 11, "kept"}};
    // Agent 11 is both the new manager and the replacement reviewer. Without a reviewer the move
    // would leave task 1 waiting on 9, which the refusal table shows is rejected.
    ASSERT_TRUE(assign_manager_role(s, workspace(), 11, 11).ok());
    EXPECT_EQ(s.tasks[0].reviewer_id, 11u);
    EXPECT_EQ(s.tasks[0].revision, 2u);
    ASSERT_EQ(s.managers.size(), 1u);
    const ManagerRecord& m = s.managers[0];
    EXPECT_EQ(m.agent_id, 11u);
    EXPECT_EQ(m.role_revision, 100u);
    // A newly given role starts paused, so a move never leaves the new manager running by itself.
    EXPECT_EQ(m.state, ManagerRunState::Paused);
    EXPECT_EQ(m.policy, default_manager_policy());
    // The defaults are also spelled out as numbers. The comparison above uses the same function as
    // the code, so it would still hold if a default changed.
    EXPECT_EQ(m.policy.max_active_workers, 32u);
    EXPECT_EQ(m.policy.max_turns_per_run, 50u);
    EXPECT_EQ(m.policy.max_turns_per_minute, 10u);
    EXPECT_EQ(m.policy.retry_attempts, 2u);
    EXPECT_EQ(m.policy.daily_turn_allowance, 10000u);
    EXPECT_TRUE(m.policy.require_review);
    EXPECT_EQ(m.policy.max_peer_hops, 8u);
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].id, 61u);
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "user", "set_manager",
                                           "Workspace { workspace_id: WorkspaceId(1) } -> Some(AgentId(11))"}));

    // The same agent again changes nothing.
    const ManagerSnapshot before = s;
    // No reviewer is needed here because nothing is handed over. The full comparison also rules
    // out a second audit record or another task revision.
    ASSERT_TRUE(assign_manager_role(s, workspace(), 11, std::nullopt).ok());
    EXPECT_EQ(s, before);
}

TEST(ManagerRoles, RoomRoleGivenAndRemoved) {
    ManagerSnapshot s = role_state();
    ASSERT_TRUE(assign_manager_role(s, room(3), 12, std::nullopt).ok());
    EXPECT_EQ(s.managers.back().scope, room(3));
    ASSERT_TRUE(assign_manager_role(s, room(3), std::nullopt, std::nullopt).ok());
    // Only the workspace manager is left; removing the room role does not touch it.
    EXPECT_EQ(s.managers.size(), 1u);
    EXPECT_EQ(s.audit.back().detail, "Group { workspace_id: WorkspaceId(1), group_id: GroupId(3) } -> None");
    const ManagerSnapshot before = s;
    // Removing a role nobody holds succeeds and writes no audit record.
    ASSERT_TRUE(assign_manager_role(s, room(3), std::nullopt, std::nullopt).ok());
    EXPECT_EQ(s, before);
}

// The indexes used below are 0 for the workspace manager, 1 for the manager of room 2 and 2 for
// the manager of room 3.
TEST(ManagerRoles, PauseByScope) {
    ManagerSnapshot s = role_state();
    s.managers.push_back(testing::room_manager(11));
    s.managers.push_back(testing::room_manager(12, 1, 3));
    // Each manager starts running, with a wake flag and an open decision, so that the pause has
    // something to clear.
    for (ManagerRecord& m : s.managers) {
        m.state = ManagerRunState::Running;
        m.wake_on_report = true;
        m.active_decision_id = "d";
    }
    // A room scope reaches that room's manager alone; neither the workspace manager nor the
    // manager of room 2 is stopped.
    pause_managers_in_scope(s, room(3));
    EXPECT_EQ(s.managers[0].state, ManagerRunState::Running);
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Running);
    EXPECT_EQ(s.managers[2].state, ManagerRunState::Paused);
    EXPECT_FALSE(s.managers[2].wake_on_report);
    EXPECT_FALSE(s.managers[2].active_decision_id);
    s.managers.push_back(testing::room_manager(20, 4, 5));
    s.managers.back().state = ManagerRunState::Running;
    s.managers.back().wake_on_report = true;
    // A workspace scope covers its own manager and the managers of its rooms. Index 2 is paused
    // already and simply stays so.
    pause_managers_in_scope(s, workspace());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.managers[i].state, ManagerRunState::Paused) << i;
    EXPECT_EQ(s.managers[3].state, ManagerRunState::Running) << "a room of another workspace";
    EXPECT_TRUE(s.managers[3].wake_on_report);
    // Unlike giving or removing a role, pausing leaves no audit record.
    EXPECT_TRUE(s.audit.empty());
}

}  // namespace
}  // namespace vantoril::manager
