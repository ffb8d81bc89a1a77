// Room-manager administration by the running workspace manager, and the room
// membership tests it resolves names with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_admin.h"
#include "manager/manager_policy.h"
#include "manager/manager_roles.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

// The launch tool and the room-manager tool find a room by name so.
TEST(RoomNames, RoomsOfTheWorkspaceMatchIgnoringAsciiCaseOnly) {
    // Room 10 belongs to workspace 7. The rows vary one thing at a time: the case of ASCII
    // letters, the case of the accented letter, the workspace, and a name that is only the
    // beginning of the room's name.
    const GroupRecord room{10, 7, "Build \u00C9quipe"};
    struct Row {
        std::uint64_t workspace;
        std::string_view name;
        bool want;
    };
    const Row rows[] = {{7, "build \u00C9quipe", true}, {7, "BUILD \u00C9QUIPE", true}, {7, "build \u00E9quipe", false},
                        {8, "Build \u00C9quipe", false}, {7, "Build", false}};
    for (const Row& r : rows) EXPECT_EQ(room_name_matches(room, r.workspace, r.name), r.want) << r.name;
}

using testing::base_state;

// Running workspace manager 9; room 2 "Review" with agents 10 "Builder" and
// 11 "Checker"; room 3 "Docs" with agent 12 "Writer"; template 40 of room 3.
ManagerSnapshot admin_state() {
    ManagerSnapshot s = base_state();
    // Administration is refused unless the workspace manager is running, so the tests need this as
    // their starting point.
    s.managers[0].state = ManagerRunState::Running;
    s.groups = {GroupRecord{2, 1, "Review"}, GroupRecord{3, 1, "Docs"}};
    s.agents[1].display_name = "Builder";
    AgentRecord checker = testing::live_agent(11);
    checker.display_name = "Checker";
    AgentRecord writer = testing::live_agent(12, 1, 3);
    writer.display_name = "Writer";
    // Later tests reach these agents by position: agents[2] is Checker and agents[3] is Writer.
    // Inserting another agent before them would change what those tests do.
    s.agents.push_back(checker);
    s.agents.push_back(writer);
    // The template belongs to room 3, so a policy for room 2 that allows it has to be refused.
    s.templates = {WorkerTemplate{40, 1, 3, "t", ProviderCli::Codex, "m", false}};
    return s;
}

// The defaults suit a room that has no manager yet: revision 0 is what an assignment there must
// expect. The lower-case name also relies on rooms being matched without regard to ASCII case.
RoomManagerRequest request(RoomManagerOperation op, std::string room = "review", std::uint64_t revision = 0) {
    RoomManagerRequest r;
    r.operation = op;
    r.room = std::move(room);
    r.expected_revision = revision;
    return r;
}

TEST(RoomManagerAdministration, Refusals) {
    // The change turns the common state and request into the one refused case. The actor is the
    // agent making the request: 9 is the workspace manager, 11 a room manager.
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&, RoomManagerRequest&)> change;
        std::uint64_t actor;
        std::string error;
    };
    using Op = RoomManagerOperation;
    // Puts Checker in charge of room 2 at revision 70. Rows that need to get past the revision
    // check must also set expected_revision to 70; the stale revision row leaves it at 0.
    auto with_room_manager = [](ManagerSnapshot& s) {
        ManagerRecord m = testing::room_manager(11);
        m.role_revision = 70;
        s.managers.push_back(m);
    };
    const std::vector<Row> rows = {
        {"paused workspace manager",
         [](ManagerSnapshot& s, RoomManagerRequest&) { s.managers[0].state = ManagerRunState::Paused; }, 9,
         "Only the running workspace manager can administer room managers"},
        {"running room manager",
         [&](ManagerSnapshot& s, RoomManagerRequest&) {
             with_room_manager(s);
             // Even a running manager is refused when it manages only a room.
             s.managers[1].state = ManagerRunState::Running;
         },
         11, "Only the running workspace manager can administer room managers"},
        {"two rooms by one name",
         [](ManagerSnapshot& s, RoomManagerRequest&) { s.groups.push_back(GroupRecord{4, 1, "review"}); }, 9,
         "Room must resolve uniquely in this workspace; inspect first"},
        {"unknown room", [](ManagerSnapshot&, RoomManagerRequest& r) { r.room = "Lab"; }, 9,
         "Room must resolve uniquely in this workspace; inspect first"},
        {"stale revision", [&](ManagerSnapshot& s, RoomManagerRequest&) { with_room_manager(s); }, 9,
         "Room manager changed; inspect and retry with its current revision"},
        {"agent with pause",
         [](ManagerSnapshot&, RoomManagerRequest& r) {
             // The room has no manager here either, but the expected error is about the agent, so
             // unsuitable arguments are reported before a missing manager.
             r.operation = Op::Pause;
             r.agent = "Builder";
         },
         9, "agent is only supported for assign"},
        {"policy with assign",
         [](ManagerSnapshot&, RoomManagerRequest& r) {
             // The agent is a good choice for the room, which leaves the policy as the only thing
             // to refuse.
             r.agent = "Builder";
             r.policy = testing::valid_policy();
         },
         9, "policy is only supported for configure"},
        {"control turn in progress",
         [&](ManagerSnapshot& s, RoomManagerRequest& r) {
             with_room_manager(s);
             // An open decision marks a control turn in progress. The revision matches, so this is
             // the only reason to refuse the pause.
             s.managers[1].active_decision_id = "d1";
             r.expected_revision = 70;
             r.operation = Op::Pause;
         },
         9, "Wait for the room manager's current control turn before changing its role or policy"},
        {"assign without agent", [](ManagerSnapshot&, RoomManagerRequest&) {}, 9, "Choose an active agent in the room"},
        {"agent of another room", [](ManagerSnapshot&, RoomManagerRequest& r) { r.agent = "writer"; }, 9,
         "Agent must resolve uniquely to an active agent in this room"},
        {"two agents by one name",
         [](ManagerSnapshot& s, RoomManagerRequest& r) {
             // Checker becomes a second "builder" in room 2. The request then matches two agents,
             // and neither may be picked.
             s.agents[2].display_name = "builder";
             r.agent = "BUILDER";
         },
         9, "Agent must resolve uniquely to an active agent in this room"},
        {"the workspace manager itself",
         [](ManagerSnapshot& s, RoomManagerRequest& r) {
             // The name resolves to the workspace manager's own agent, so the refusal comes from
             // its role and not from the lookup.
             s.agents[0].display_name = "Boss";
             r.agent = "boss";
         },
         9, "The workspace manager cannot also be a room manager"},
        {"pause without room manager", [](ManagerSnapshot&, RoomManagerRequest& r) { r.operation = Op::Pause; }, 9,
         "Room has no manager"},
        {"configure without policy",
         [&](ManagerSnapshot& s, RoomManagerRequest& r) {
             with_room_manager(s);
             r.operation = Op::Configure;
             r.expected_revision = 70;
         },
         9, "Provide the complete policy from inspect, with your changes"},
        {"template of another room",
         [&](ManagerSnapshot& s, RoomManagerRequest& r) {
             // The manager and its revision are right and the policy is otherwise valid, so only
             // template 40 of room 3 stands in the way.
             with_room_manager(s);
             r.operation = Op::Configure;
             r.expected_revision = 70;
             r.policy = testing::valid_policy();
             r.policy->allowed_templates = {40};
         },
         9, "Template is outside this room"},
        {"objective of another room",
         [&](ManagerSnapshot& s, RoomManagerRequest& r) {
             with_room_manager(s);
             // Moves the objective's task out of room 2, so the policy names an existing task of
             // the wrong room.
             s.tasks[1].group_id = 3;
             r.operation = Op::Configure;
             r.expected_revision = 70;
             r.policy = testing::valid_policy();
             r.policy->objective_task_id = 2;
         },
         9, "Objective is outside this room"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = admin_state();
        // Starts as an assignment to "review" with no agent and revision 0. The row "assign
        // without agent" changes nothing and is refused for just that.
        RoomManagerRequest r = request(RoomManagerOperation::Assign);
        row.change(s, r);
        // Copied after the row's change and before the call, so the comparison below shows only
        // what the call itself did.
        const ManagerSnapshot before = s;
        auto result = administer_room_managers(s, row.actor, r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), row.error);
        // A refusal must leave the whole state as it was, not just the room manager.
        EXPECT_EQ(s, before);
    }
}

TEST(RoomManagerAdministration, AssignResumeAndRemove) {
    ManagerSnapshot s = admin_state();
    // Neither the room nor the agent is written in its stored case; both must still be found.
    RoomManagerRequest assign = request(RoomManagerOperation::Assign, "REVIEW");
    assign.agent = "checker";
    auto r = administer_room_managers(s, 9, assign);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "Room manager updated; inspect for current role, state and revision");
    // ASSERT, because the lines below read managers[1].
    ASSERT_EQ(s.managers.size(), 2u);
    // Read back instead of assumed, since the test does not fix the first revision of a new
    // manager.
    const std::uint64_t revision = s.managers[1].role_revision;
    EXPECT_EQ(s.managers[1].agent_id, 11u);
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Running);

    // The same request again is stale.
    EXPECT_EQ(administer_room_managers(s, 9, assign).error(),
              "Room manager changed; inspect and retry with its current revision");

    // Resuming a running manager changes only the revision.
    ASSERT_TRUE(administer_room_managers(s, 9, request(RoomManagerOperation::Resume, "Review", revision))
                    .ok());
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Running);
    // An accepted request raises the revision even when the state stays the same, so a second
    // caller still holding the old revision is refused.
    EXPECT_EQ(s.managers[1].role_revision, revision + 1);

    // Each step must name the revision left by the one before it: revision for the resume,
    // revision + 1 for the pause, revision + 2 for the removal.
    ASSERT_TRUE(administer_room_managers(s, 9, request(RoomManagerOperation::Pause, "Review", revision + 1))
                    .ok());
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Paused);

    ASSERT_TRUE(administer_room_managers(s, 9, request(RoomManagerOperation::Remove, "Review", revision + 2))
                    .ok());
    // Only the workspace manager's own record is left.
    EXPECT_EQ(s.managers.size(), 1u);
}

// A paused room manager 11 at revision 70 in room 2 "Review".
ManagerSnapshot with_paused_room_manager() {
    // The room manager is appended after the workspace manager, so tests using this state find it
    // at managers[1].
    ManagerSnapshot s = admin_state();
    ManagerRecord room = testing::room_manager(11);
    room.role_revision = 70;
    s.managers.push_back(room);
    return s;
}

TEST(RoomManagerAdministration, ConfigureReplacesThePolicyInsideTheRoom) {
    ManagerSnapshot s = with_paused_room_manager();
    // Template 41 belongs to room 2, unlike template 40, so the policy may allow it.
    s.templates.push_back(WorkerTemplate{41, 1, 2, "r", ProviderCli::Codex, "m", false});
    RoomManagerRequest r = request(RoomManagerOperation::Configure, "Review", 70);
    r.policy = testing::valid_policy();
    r.policy->instructions = "Review first";
    r.policy->allowed_templates = {41};
    r.policy->objective_task_id = 2;
    auto done = administer_room_managers(s, 9, r);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done.value(), kRoomManagerUpdated);
    // The policy is replaced as a whole; nothing of the earlier one is merged in.
    EXPECT_EQ(s.managers[1].policy, *r.policy);
    // The policy update renews the revision; it is not raised a second time.
    EXPECT_EQ(s.managers[1].role_revision, 71u);
    // Configuring does not start a paused manager; that takes a separate resume.
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Paused);
    // The request still names revision 70 while the manager is now at 71, so sending the same
    // configuration twice applies it once.
    EXPECT_EQ(administer_room_managers(s, 9, r).error(),
              "Room manager changed; inspect and retry with its current revision");
}

// Refusals of the role and policy services come back unchanged, with the state as it was.
TEST(RoomManagerAdministration, ServiceRefusalsArePassedOn) {
    // There is no actor here, because each row is requested by the running workspace manager, 9.
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&, RoomManagerRequest&)> change;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"policy out of bounds",
         [](ManagerSnapshot&, RoomManagerRequest& r) {
             r.operation = RoomManagerOperation::Configure;
             r.policy = testing::valid_policy();
             r.policy->max_active_workers = 33;
         },
         std::string(kPolicyBoundsRefusal)},
        {"resume until complete without objective",
         [](ManagerSnapshot& s, RoomManagerRequest& r) {
             // The mode needs an objective task and the manager has none, so the resume is
             // refused, although resuming this manager otherwise works.
             s.managers[1].policy.mode = ManagerMode::UntilComplete;
             r.operation = RoomManagerOperation::Resume;
         },
         "Choose an objective task before starting Until complete"},
        {"remove while the workspace manager is the reviewed assignee",
         [](ManagerSnapshot& s, RoomManagerRequest& r) {
             // Removing room manager 11 would pass this review to workspace manager 9, who is also
             // the assignee and would then review its own work.
             s.tasks[0].reviewer_id = 11;
             s.tasks[0].assignee_id = 9;
             s.tasks[0].state = ManagedTaskState::AwaitingReview;
             r.operation = RoomManagerOperation::Remove;
         },
         "A replacement reviewer cannot review its own assignment"},
        {"assign an agent that manages another room",
         [](ManagerSnapshot& s, RoomManagerRequest& r) {
             // Writer is moved into room 2 so that the name resolves there. Without this the
             // request would already fail at the lookup, before the role check.
             s.agents[3].group_id = 2;
             // Agent 12 keeps managing room 3, so giving it room 2 as well would be a second role.
             ManagerRecord docs = testing::room_manager(12, 1, 3);
             docs.role_revision = 80;
             s.managers.push_back(docs);
             r.agent = "writer";
         },
         "One agent cannot hold more than one manager role"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = with_paused_room_manager();
        // Names the current revision, 70, so each row gets past the staleness check. Rows that
        // need an operation other than assign replace it.
        RoomManagerRequest r = request(RoomManagerOperation::Assign, "Review", 70);
        row.change(s, r);
        const ManagerSnapshot before = s;
        auto result = administer_room_managers(s, 9, r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), row.error);
        EXPECT_EQ(s, before);
    }
}

TEST(RoomManagerAdministration, ResumeStartsAPausedManager) {
    ManagerSnapshot s = with_paused_room_manager();
    ASSERT_TRUE(administer_room_managers(s, 9, request(RoomManagerOperation::Resume, "Review", 70)).ok());
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Running);
    EXPECT_EQ(s.managers[1].role_revision, 71u);
    // Pausing a paused manager changes nothing but the revision.
    s.managers[1].state = ManagerRunState::Paused;
    // The state was set by hand just above, which leaves the revision at 71. The request must
    // therefore name 71, and accepting it gives 72.
    ASSERT_TRUE(administer_room_managers(s, 9, request(RoomManagerOperation::Pause, "Review", 71)).ok());
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Paused);
    EXPECT_EQ(s.managers[1].role_revision, 72u);
}

// A task waiting for review must not lose its reviewer when the role changes hands. Both halves
// use an assignee, 12, who is neither the outgoing nor the incoming reviewer, so the rule against
// reviewing one's own work does not interfere.
TEST(RoomManagerAdministration, ReviewsPassToTheIncomingOrTheWorkspaceManager) {
    // Assign: the incoming room manager takes over the outgoing one's reviews.
    ManagerSnapshot s = with_paused_room_manager();
    s.tasks[0].reviewer_id = 11;
    s.tasks[0].assignee_id = 12;
    s.tasks[0].state = ManagedTaskState::AwaitingReview;
    RoomManagerRequest assign = request(RoomManagerOperation::Assign, "Review", 70);
    assign.agent = "builder";
    ASSERT_TRUE(administer_room_managers(s, 9, assign).ok());
    // The count stays at two: the new manager replaces the old one and is not added beside it.
    ASSERT_EQ(s.managers.size(), 2u);
    EXPECT_EQ(s.managers[1].agent_id, 10u);
    // The new manager starts running although the one it replaces was paused.
    EXPECT_EQ(s.managers[1].state, ManagerRunState::Running);
    EXPECT_NE(s.managers[1].role_revision, 70u);
    EXPECT_EQ(s.tasks[0].reviewer_id, 10u);
    EXPECT_EQ(s.tasks[0].revision, 2u);

    // Remove: the workspace manager acts, and the reviews pass to it.
    ManagerSnapshot t = with_paused_room_manager();
    t.tasks[0].reviewer_id = 11;
    t.tasks[0].assignee_id = 12;
    t.tasks[0].state = ManagedTaskState::AwaitingReview;
    ASSERT_TRUE(administer_room_managers(t, 9, request(RoomManagerOperation::Remove, "Review", 70)).ok());
    EXPECT_EQ(t.managers.size(), 1u);
    // With no room manager left, the review goes to agent 9, the workspace manager.
    EXPECT_EQ(t.tasks[0].reviewer_id, 9u);
}

// The refusal has to come after part of the work could already be done. The first task may pass
// from 11 to 12, but the second may not, because 12 is its assignee. If the call kept its changes
// so far, the first task would have a new reviewer although the request failed.
TEST(RoomManagerAdministration, RefusalAfterAPartialRoleChangeRestoresTheState) {
    ManagerSnapshot s = admin_state();
    ManagerRecord room = testing::room_manager(11);
    room.role_revision = 70;
    s.managers.push_back(room);
    // Room manager 11 reviews two tasks; the second is assigned to the incoming agent.
    s.tasks[0].reviewer_id = 11;
    // Assigned to Builder, so Writer could take over this review.
    s.tasks[0].assignee_id = 10;
    s.tasks[0].state = ManagedTaskState::AwaitingReview;
    s.tasks[1].reviewer_id = 11;
    // Assigned to Writer, the incoming manager, so this is the handover that must be refused.
    s.tasks[1].assignee_id = 12;
    s.tasks[1].state = ManagedTaskState::AwaitingReview;
    s.agents[3].group_id = 2;  // Writer joins the room
    s.version = 7;             // a state that no longer validates
    const ManagerSnapshot before = s;
    RoomManagerRequest assign = request(RoomManagerOperation::Assign, "Review", 70);
    assign.agent = "Writer";
    auto r = administer_room_managers(s, 9, assign);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "A replacement reviewer cannot review its own assignment");
    // Compares everything, including the first task's reviewer and the version set above, so
    // restoring the state must not depend on it being valid.
    EXPECT_EQ(s, before);
}

// Calls the lookup helpers directly. Their arguments after the agent or list are, in order, the id
// if there is one, the workspace and the room; each must match, and the refusals change one of
// them at a time.
TEST(RoomManagerAdministration, MembershipTests) {
    AgentRecord a = testing::live_agent(10);
    a.display_name = "Reviewer";
    EXPECT_TRUE(is_named_active_room_agent(a, 1, 2, "reviewer"));
    // The blank at the end counts; names are not trimmed before they are compared.
    EXPECT_FALSE(is_named_active_room_agent(a, 1, 2, "reviewer "));
    EXPECT_FALSE(is_named_active_room_agent(a, 1, 3, "Reviewer"));
    EXPECT_FALSE(is_named_active_room_agent(a, 4, 2, "Reviewer"));
    a.display_name = "\xC3\x89QUIPE";                                            // ÉQUIPE
    // The two letters differ only in their second byte, 0x89 against 0xA9. That is the same 0x20
    // that separates ASCII upper and lower case, so the comparison may fold only the bytes of
    // ASCII letters and not any byte with that difference.
    EXPECT_FALSE(is_named_active_room_agent(a, 1, 2, "\xC3\xA9quipe"));          // équipe
    EXPECT_TRUE(is_named_active_room_agent(a, 1, 2, "\xC3\x89quipe"));
    EXPECT_FALSE(is_named_active_room_agent(a, 1, 2, "\xC3\x89QUIP"));  // lengths differ
    // An inactive agent must not be found even by its exact name in its own room.
    a.active = false;
    EXPECT_FALSE(is_named_active_room_agent(a, 1, 2, "\xC3\x89QUIPE"));

    const std::vector<WorkerTemplate> templates = {WorkerTemplate{40, 1, 3}};
    EXPECT_TRUE(room_has_worker_template(templates, 40, 1, 3));
    EXPECT_FALSE(room_has_worker_template(templates, 40, 1, 2));
    // An empty list has no match and is not an error.
    EXPECT_FALSE(room_has_worker_template({}, 40, 1, 3));
    EXPECT_FALSE(room_has_worker_template(templates, 40, 2, 3));  // the same room id in another workspace
    EXPECT_FALSE(room_has_worker_template(templates, 41, 1, 3));
    // Task 5 is in workspace 1 and room 2, as the one accepted call below shows.
    const std::vector<ManagedTask> tasks = {testing::valid_task(5)};
    EXPECT_TRUE(room_has_task(tasks, 5, 1, 2));
    EXPECT_FALSE(room_has_task(tasks, 5, 2, 2));
    EXPECT_FALSE(room_has_task({}, 5, 1, 2));
    EXPECT_FALSE(room_has_task(tasks, 5, 1, 3));
    EXPECT_FALSE(room_has_task(tasks, 6, 1, 2));
}

}  // namespace
}  // namespace vantoril::manager
