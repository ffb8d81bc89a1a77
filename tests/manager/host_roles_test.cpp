// The managers section's role changes: the whole workspace paused against
// the roles it saw, a role given, replaced, removed or its policy replaced
// against its revision, and one role started or paused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_host_roles.h"
#include "manager/manager_policy.h"
#include "manager/manager_roles.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

using testing::room;
using testing::workspace;

// Workspace manager 9 (revision 5), room manager 11 of room 2 (revision 6),
// a manager 20 of workspace 4; agent 12 lives in room 2 too.
ManagerSnapshot roles_state() {
    // The base snapshot supplies manager 9 at index 0, and the pushes below put role 11 at index 1
    // and role 20 at index 2. The tests address the roles by these positions, so a new record
    // belongs after them. The revisions 5, 6 and 7 all differ, so a request that names the wrong
    // role cannot match by accident.
    ManagerSnapshot s = base_state();
    s.managers[0].role_revision = 5;
    s.agents.push_back(testing::live_agent(11));
    s.agents.push_back(testing::live_agent(12));
    s.agents.push_back(testing::live_agent(20, 4, 5));
    ManagerRecord r = testing::room_manager(11);
    r.role_revision = 6;
    r.state = ManagerRunState::Running;
    s.managers.push_back(r);
    ManagerRecord other = testing::workspace_manager(20, 4);
    other.role_revision = 7;
    other.state = ManagerRunState::Running;
    s.managers.push_back(other);
    return s;
}

// The pause takes the agent id and revision pairs the caller last saw and compares them with the
// roles workspace 1 has now. Order is ignored, but a changed, absent or extra pair refuses the
// whole request.
TEST(HostRoles, PausingTheWorkspaceNeedsExactlyTheRolesTheViewSaw) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> roles;
        bool accepted;
    };
    // Each refused row breaks one part of the match: revision 4 where role 9 holds 5, role 11 left
    // out, or role 20 added. Role 20's revision 7 is correct, so that row fails on the workspace
    // alone.
    const Row rows[] = {
        {"the same roles in another order", {{11, 6}, {9, 5}}, true},
        {"a stale revision", {{9, 4}, {11, 6}}, false},
        {"a role missing", {{9, 5}}, false},
        {"a role of another workspace", {{9, 5}, {11, 6}, {20, 7}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = roles_state();
        // A refused pause must leave the whole snapshot as it was, not just the run states. A
        // pause that stopped role 11 before it noticed the stale revision of role 9 would fail the
        // comparison with this copy.
        const ManagerSnapshot before = s;
        auto done = pause_workspace_roles(s, 1, row.roles);
        if (!row.accepted) {
            ASSERT_FALSE(done.ok());
            EXPECT_EQ(done.error(), kRolesChangedBeforePause);
            EXPECT_EQ(s, before);
            continue;
        }
        ASSERT_TRUE(done.ok()) << done.error();
        EXPECT_EQ(*done, "Workspace manager dispatch paused");
        // Role 11 starts out Running in the fixture, so Paused here shows that the call changed
        // it.
        EXPECT_EQ(s.managers[1].state, ManagerRunState::Paused);
        EXPECT_EQ(s.managers[2].state, ManagerRunState::Running) << "another workspace's role runs on";
    }
    // A workspace without roles pauses with an empty list only.
    ManagerSnapshot s = roles_state();
    // No role in the fixture belongs to workspace 8, so the empty list is the exact match. The
    // pair 9 and 5 is current, but for workspace 1, and counts as an extra here.
    EXPECT_TRUE(pause_workspace_roles(s, 8, {}).ok());
    EXPECT_FALSE(pause_workspace_roles(s, 8, {{9, 5}}).ok());
}

// Each row changes a fresh snapshot, sends one request and then expects either an error or a
// successful check. A request holds the scope, the revision the caller saw, the agent to put there
// and an optional policy. Leaving out the agent asks for removal.
TEST(HostRoles, RoleRequestsCheckTheRevisionAndDecision) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        RoleRequest request;
        std::string error;  // empty: accepted
        std::function<void(const ManagerSnapshot&)> check;
    };
    auto nothing = [](ManagerSnapshot&) {};
    // This policy is accepted and differs from the default in two fields, so finding it on the
    // role afterwards proves that it was stored. The second policy differs from the default just
    // in asking for 33 workers, which is past the bound.
    ManagerPolicy busy = default_manager_policy();
    busy.max_active_workers = 3;
    busy.instructions = "Ship it";
    ManagerPolicy too_many = default_manager_policy();
    too_many.max_active_workers = 33;
    // The rows are all built before they are destroyed at the closing brace; GCC 12
    // warns of their optional policies all the same (GCC bug 80635).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    const Row rows[] = {
        {"a scope without a role takes revision 0", [](ManagerSnapshot& s) { s.managers.erase(s.managers.begin() + 1); },
         {room(), 0, 12, std::nullopt}, "",
         [](const ManagerSnapshot& s) {
             // Erasing role 11 leaves two managers, and the request adds agent 12 as the third, at
             // the end. Revision 0 stands for "no role seen"; the next row sends 6 for the same
             // empty scope and is refused. Without a policy in the request the new role gets the
             // default one.
             ASSERT_EQ(s.managers.size(), 3u);
             EXPECT_EQ(s.managers.back().agent_id, 12u);
             EXPECT_EQ(s.managers.back().policy, default_manager_policy());
         }},
        {"a scope without a role and a revision", [](ManagerSnapshot& s) { s.managers.erase(s.managers.begin() + 1); },
         {room(), 6, 12, std::nullopt}, std::string(kRoleChanged), nullptr},
        {"a stale revision", nothing, {room(), 5, 12, std::nullopt}, std::string(kRoleChanged), nullptr},
        {"an active decision", [](ManagerSnapshot& s) { s.managers[1].active_decision_id = "d-1"; },
         {room(), 6, 12, std::nullopt}, std::string(kRoleChanged), nullptr},
        {"a replacement", nothing, {room(), 6, 12, std::nullopt}, "",
         [](const ManagerSnapshot& s) {
             // The replacement is looked for by content because its position in the list is not
             // part of what is tested. Agent 12 must hold the room's scope, while agent 11 must
             // hold no role at all.
             bool twelve = false, eleven = false;
             for (const ManagerRecord& m : s.managers) {
                 twelve = twelve || (m.agent_id == 12 && m.scope == room());
                 eleven = eleven || m.agent_id == 11;
             }
             EXPECT_TRUE(twelve);
             EXPECT_FALSE(eleven);
         }},
        {"a removal", nothing, {room(), 6, std::nullopt, std::nullopt}, "",
         [](const ManagerSnapshot& s) {
             for (const ManagerRecord& m : s.managers) EXPECT_FALSE(m.scope == room());
         }},
        {"the same agent with a policy changes only the policy", nothing, {room(), 6, 11, busy}, "",
         [busy](const ManagerSnapshot& s) {
             // Naming the agent that already holds the role keeps it in place and running. The
             // revision still has to rise above 6, so that another caller who saw the old policy
             // is refused as stale.
             EXPECT_EQ(s.managers[1].agent_id, 11u);
             EXPECT_EQ(s.managers[1].policy, busy);
             EXPECT_EQ(s.managers[1].state, ManagerRunState::Running);
             EXPECT_GT(s.managers[1].role_revision, 6u);
         }},
        {"a policy beyond the limits", nothing, {room(), 6, 11, too_many}, std::string(kPolicyBoundsRefusal), nullptr},
        {"a policy without an agent", nothing, {room(), 6, std::nullopt, busy}, std::string(kPolicyNeedsManager),
         nullptr},
        {"a scope of another workspace", nothing, {workspace(4), 7, std::nullopt, std::nullopt},
         std::string(kScopeOutsideWorkspace), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = roles_state();
        row.change(s);
        // The second argument is the caller's own workspace. The last row names workspace 4 with
        // its current revision 7, so the refusal comes from the scope and not from staleness.
        auto done = apply_role_request(s, 1, row.request);
        if (!row.error.empty()) {
            ASSERT_FALSE(done.ok());
            EXPECT_EQ(done.error(), row.error);
            continue;
        }
        ASSERT_TRUE(done.ok()) << done.error();
        EXPECT_EQ(*done, "Host role updated");
        if (row.check) row.check(s);
    }
}
#pragma GCC diagnostic pop

// The steps share one snapshot and build on each other: refusals first, then a start, then a
// pause. Revision 5 must still be current for role 9 when the start is tried, so the refused calls
// may not change it.
TEST(HostRoles, StartingAndPausingOneRole) {
    ManagerSnapshot s = roles_state();
    s.managers[0].policy.mode = ManagerMode::OnDemand;
    // A stale revision, an unknown agent and another workspace's role are refused.
    EXPECT_EQ(apply_role_running(s, 1, 9, 4, true).error(), kRoleChangedOrDeciding);
    EXPECT_EQ(apply_role_running(s, 1, 77, 5, true).error(), kRoleChangedOrDeciding);
    // Revision 7 is current for role 20, which leaves its workspace as the reason for the refusal.
    // Agent 77 above has no role at all. Both give the same error as a stale revision.
    EXPECT_EQ(apply_role_running(s, 1, 20, 7, false).error(), kRoleChangedOrDeciding);
    // The role is marked as deciding d-2, and a queued control delivery to agent 9 carries the
    // same id in the JSON after its first line. While that delivery is open the role cannot be
    // started, even with the right revision.
    s.managers[0].active_decision_id = "d-2";
    // This reference points into the delivery list and must not be used after the list is cleared
    // below.
    Delivery& control = s.deliveries.emplace_back(testing::queued_delivery(40, 1, 9));
    control.kind = DeliveryKind::Control;
    control.payload = "Decide.\n{\"decision_id\":\"d-2\"}";
    EXPECT_EQ(apply_role_running(s, 1, 9, 5, true).error(), kRoleChangedOrDeciding) << "a decision in flight";
    s.deliveries.clear();

    // Without an open control delivery the stale decision is released and the role starts.
    auto started = apply_role_running(s, 1, 9, 5, true);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "Host role state updated");
    EXPECT_EQ(s.managers[0].state, ManagerRunState::Running);
    EXPECT_FALSE(s.managers[0].active_decision_id.has_value());
    // Calling back() on an empty list is undefined, so this has to stop the test before the event
    // is read. Starting the role leaves a coordination request for manager 9 as the newest event.
    ASSERT_FALSE(s.pending_events.empty());
    EXPECT_EQ(s.pending_events.back().summary, kCoordinationRequested);
    EXPECT_EQ(s.pending_events.back().manager_id, 9u);

    // Role 11 still answers to revision 6, so starting role 9 did not touch the revision of its
    // neighbour.
    auto paused = apply_role_running(s, 1, 11, 6, false);
    ASSERT_TRUE(paused.ok()) << paused.error();
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Paused);
}

}  // namespace
}  // namespace vantoril::manager
