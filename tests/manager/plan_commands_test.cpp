// Plan links on tasks and plan lifecycle changes through the transaction,
// against a stand-in of the plans services.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_operations.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;
using testing::run;

// The one content revision shared by plans, links and commands, so a revision conflict in these
// tests comes from the metadata revision.
const std::string kRev = "0123456789abcdef";

// Builds a plan of workspace 1 without an owner room. Its metadata revision 4 and content kRev are
// what link() and status() expect by default, so an unchanged command passes the conflict check. A
// complete plan also gets a completion that has not been invalidated.
PlanMetadata plan(std::string name, PlanStatus status = PlanStatus::Active) {
    PlanMetadata p;
    p.workspace_id = 1;
    p.name = std::move(name);
    p.status = status;
    p.metadata_revision = 4;
    p.last_seen_content_revision = kRev;
    if (status == PlanStatus::Complete) p.completion = PlanCompletion{"user", 1, kRev, "", {}, {}};
    return p;
}

// Task 1 running, assigned to worker 10; room manager 11 of room 2; plans
// "spec" (active), "done-plan" (complete) and "gone" (orphaned).
ManagerSnapshot plan_state() {
    // Tests reach the plans by position: 0 is "spec", 1 is "done-plan", 2 is "gone". Room 2
    // belongs to workspace 1 like the plans, while room 5 belongs to workspace 3 and serves as an
    // owner that must be refused.
    ManagerSnapshot s = base_state();
    s.agents.push_back(testing::live_agent(11));
    s.managers.push_back(testing::room_manager(11));
    s.groups = {GroupRecord{2, 1, "Room"}, GroupRecord{5, 3, "Elsewhere"}};
    // Both this state and the assignee matter: worker 10 may link a plan while the task is running
    // and its own. Changing the state alone takes that right away.
    s.tasks[0].state = ManagedTaskState::Running;
    s.tasks[0].assignee_id = 10;
    PlanMetadata gone = plan("gone");
    gone.orphaned = true;
    s.plans.plans = {plan("spec"), plan("done-plan", PlanStatus::Complete), gone};
    return s;
}

// Builds a command that fits a fresh plan_state. An accepted change raises the task's revision, so
// a second command on the same task has to pass 2, a third 3. Leaving out the requirement lets the
// operation choose one by role.
PlanLinkCommand link(PlanLinkAction action, std::string name, PlanLinkRole role,
                     std::optional<PlanLinkRequirement> requirement = std::nullopt, std::uint64_t revision = 1) {
    PlanLinkCommand c;
    c.action = action;
    c.task_id = 1;
    c.expected_task_revision = revision;
    c.name = std::move(name);
    c.role = role;
    c.requirement = requirement;
    c.expected_content_revision = kRev;
    c.expected_metadata_revision = 4;
    c.recorded_at = 50;
    return c;
}

// The recorded time is 60 here and 50 in link(), which shows in stored records which kind of
// command wrote them.
PlanStatusCommand status(PlanStatusAction action, std::string name = "spec") {
    PlanStatusCommand c;
    c.action = action;
    c.workspace_id = 1;
    c.name = std::move(name);
    c.expected_content_revision = kRev;
    c.expected_metadata_revision = 4;
    c.recorded_at = 60;
    return c;
}

// Each row starts from a fresh plan_state, adjusts it, runs one command and expects an exact
// message. The rows also fix the order of the checks where a command breaks two rules at once.
TEST(PlanCommands, Refusals) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        // No value stands for the user. Otherwise it is an agent's id: 9 is the workspace manager,
        // 10 the worker of task 1, 11 the manager of room 2.
        ManagerActor actor;
        ManagerCommand command;
        std::string error;
    };
    auto nothing = [](ManagerSnapshot&) {};
    const auto add = PlanLinkAction::Add;
    const auto spec = PlanLinkRole::ImplementationSpec;
    PlanLinkCommand wrong_task = link(add, "spec", spec);
    wrong_task.task_id = 77;
    PlanLinkCommand conflict = link(add, "spec", spec);
    // The plan is at 4, so this command was prepared against an older state. The content revision
    // still matches, and the message nevertheless reports both pairs.
    conflict.expected_metadata_revision = 3;
    PlanStatusCommand other_owner = status(PlanStatusAction::Complete);
    other_owner.owner_group_id = 5;
    PlanStatusCommand outside_owner = status(PlanStatusAction::SetOwner);
    outside_owner.owner_group_id = 5;
    // Reopening "gone" reports the missing file although that plan is also not complete, so the
    // file check comes first. Likewise, a set_requirement without a requirement is reported before
    // the missing link. The worker rows each break one condition of its single right, adding an
    // implementation spec to its own running task, and share one message.
    const std::vector<Row> rows = {
        {"no task", nothing, std::nullopt, ManagerCommand{wrong_task}, "Task not found"},
        {"worker removes its link", nothing, 10, ManagerCommand{link(PlanLinkAction::Remove, "spec", spec)},
         "Actor cannot operate outside its manager scope"},
        {"worker adds a deliverable", nothing, 10, ManagerCommand{link(add, "spec", PlanLinkRole::Deliverable)},
         "Actor cannot operate outside its manager scope"},
        {"worker of a finished task", [](ManagerSnapshot& s) { s.tasks[0].state = ManagedTaskState::AwaitingReview; },
         10, ManagerCommand{link(add, "spec", spec)}, "Actor cannot operate outside its manager scope"},
        {"stale task", nothing, std::nullopt, ManagerCommand{link(add, "spec", spec, {}, 2)}, "Task revision changed"},
        {"unknown plan", nothing, std::nullopt, ManagerCommand{link(add, "other", spec)},
         "Plan metadata not found; refresh plans before linking"},
        {"orphaned plan", nothing, std::nullopt, ManagerCommand{link(add, "gone", spec)},
         "The plan file is missing; it cannot be linked until restored or re-pointed"},
        {"plan changed", nothing, std::nullopt, ManagerCommand{conflict},
         "Plan revision conflict: current metadata=4 content=0123456789abcdef; expected metadata=3 "
         "content=0123456789abcdef"},
        {"set_requirement without requirement", nothing, std::nullopt,
         ManagerCommand{link(PlanLinkAction::SetRequirement, "spec", spec)}, "set_requirement requires requirement"},
        {"set_requirement of no link", nothing, std::nullopt,
         ManagerCommand{link(PlanLinkAction::SetRequirement, "spec", spec, PlanLinkRequirement::Required)},
         "Task plan link not found"},
        {"remove of no link", nothing, std::nullopt, ManagerCommand{link(PlanLinkAction::Remove, "spec", spec)},
         "Task plan link not found"},
        {"status of an unknown plan", nothing, std::nullopt, ManagerCommand{status(PlanStatusAction::Complete, "other")},
         "Plan metadata not found; refresh plans first"},
        {"status by a worker", nothing, 10, ManagerCommand{status(PlanStatusAction::Complete)},
         "Only a manager or user may mutate plan lifecycle state"},
        {"status by another workspace's manager",
         [](ManagerSnapshot& s) { s.managers[0].scope.value = WorkspaceScope{3}; }, 9,
         ManagerCommand{status(PlanStatusAction::Complete)}, "Only a manager or user may mutate plan lifecycle state"},
        {"room manager, plan of another room", [](ManagerSnapshot& s) { s.plans.plans[0].owner_group_id = 7; }, 11,
         ManagerCommand{status(PlanStatusAction::Complete)}, "Room managers may mutate only plans owned by their room"},
        {"room manager sets the owner", [](ManagerSnapshot& s) { s.plans.plans[0].owner_group_id = 2; }, 11,
         ManagerCommand{status(PlanStatusAction::SetOwner)},
         "Only the workspace manager or user may assign plan ownership"},
        {"orphaned plan status", nothing, std::nullopt, ManagerCommand{status(PlanStatusAction::Reopen, "gone")},
         "The plan file is missing; lifecycle mutation is refused"},
        {"orphaned plan completed", nothing, 9, ManagerCommand{status(PlanStatusAction::Complete, "gone")},
         "The plan file is missing; lifecycle mutation is refused"},
        {"orphaned plan re-owned", nothing, std::nullopt, ManagerCommand{status(PlanStatusAction::SetOwner, "gone")},
         "The plan file is missing; lifecycle mutation is refused"},
        {"owner room elsewhere", nothing, std::nullopt, ManagerCommand{outside_owner},
         "Plan owner room is outside the workspace"},
        {"reopen an active plan", nothing, std::nullopt, ManagerCommand{status(PlanStatusAction::Reopen)},
         "Only a complete plan can be reopened"},
        {"complete with an unfinished required task",
         [](ManagerSnapshot& s) {
             // The link is required and task 1 is still running, so completing the plan is
             // refused. CompleteReopenAndOwner uses the same link and gets past it with a waiver.
             s.tasks[0].plan_links = {PlanLink{"spec", PlanLinkRole::Deliverable, PlanLinkRequirement::Required, kRev, 4, 0}};
         },
         std::nullopt, ManagerCommand{status(PlanStatusAction::Complete)}, "Required linked tasks are unfinished: Task 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = plan_state();
        row.change(s);
        // Copied after the row's own change, so the comparison at the end covers the command
        // alone. A refusal may leave no trace, not even a raised revision or an audit record.
        const ManagerSnapshot before = s;
        auto r = run(s, row.actor, row.command);
        // The message is read only if the assertion fails, which is when the result is a success
        // and has one.
        ASSERT_FALSE(r.ok()) << r->message;
        EXPECT_EQ(r.error(), row.error);
        EXPECT_EQ(s, before);
    }
}

// Without a given requirement, an implementation spec becomes Required. The link pins the plan's
// revisions as they are now, kRev and 4, and takes its time from the command.
TEST(PlanCommands, WorkerLinksItsOwnImplementationPlan) {
    ManagerSnapshot s = plan_state();
    auto r = run(s, 10, ManagerCommand{link(PlanLinkAction::Add, "spec", PlanLinkRole::ImplementationSpec)});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Updated plan link spec on task 1");
    EXPECT_EQ(s.tasks[0].revision, 2u);
    EXPECT_EQ(s.tasks[0].plan_links,
              (std::vector<PlanLink>{{"spec", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, kRev, 4, 50}}));
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "Agent(AgentId(10))", "plan_link",
                                           "task=1 action=Add plan=spec role=ImplementationSpec"}));
    // The same link again changes nothing.
    auto same = run(s, 10, ManagerCommand{link(PlanLinkAction::Add, "spec", PlanLinkRole::ImplementationSpec, {}, 2)});
    // The repeat has to name revision 2, left by the first command. It succeeds without raising
    // the revision or adding an audit record, so sending a link twice does no harm to later
    // revision checks.
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_EQ(same->message, "Task 1 already has that plan link");
    EXPECT_EQ(s.tasks[0].revision, 2u);
    EXPECT_EQ(s.audit.size(), 1u);
}

// Evidence defaults to Supporting and a deliverable to Required. The difference matters for a
// complete plan: a required link puts its completion in doubt, a supporting one does not.
TEST(PlanCommands, DefaultRequirementsAndPromotion) {
    ManagerSnapshot s = plan_state();
    // This leaves the plan at metadata revision 4 and moves the task to 2, which is why the
    // promotion below passes 2 for the task but keeps the default 4 for the plan.
    ASSERT_TRUE(run(s, 9, ManagerCommand{link(PlanLinkAction::Add, "done-plan", PlanLinkRole::Evidence)}).ok());
    EXPECT_EQ(s.tasks[0].plan_links[0].requirement, PlanLinkRequirement::Supporting);
    EXPECT_FALSE(s.plans.plans[1].completion->invalidated);
    // Promoting the supporting link invalidates the completion and re-pins the link.
    auto promoted = run(s, 9,
                        ManagerCommand{link(PlanLinkAction::SetRequirement, "done-plan", PlanLinkRole::Evidence,
                                            PlanLinkRequirement::Required, 2)});
    ASSERT_TRUE(promoted.ok()) << promoted.error();
    // The reason names the role, the task's id and its title, and the time is the command's 50.
    EXPECT_EQ(s.plans.plans[1].completion->invalidated,
              (CompletionInvalidation{"Required Evidence link added or promoted by task 1 (Task 1)", 50}));
    EXPECT_EQ(s.plans.plans[1].metadata_revision, 5u);
    // Invalidating the completion raises the plan from 4 to 5, and the link must pin the raised
    // number. A pin left at 4 would lag behind because of the link's own change.
    EXPECT_EQ(s.tasks[0].plan_links[0].pinned_metadata_revision, 5u);
    EXPECT_EQ(s.tasks[0].revision, 3u);

    // On a fresh state the deliverable is required at once, so adding it invalidates the
    // completion in one step, without a promotion.
    ManagerSnapshot d = plan_state();
    ASSERT_TRUE(run(d, std::nullopt, ManagerCommand{link(PlanLinkAction::Add, "done-plan", PlanLinkRole::Deliverable)}).ok());
    EXPECT_EQ(d.tasks[0].plan_links[0].requirement, PlanLinkRequirement::Required);
    EXPECT_TRUE(d.plans.plans[1].completion->invalidated);
    EXPECT_EQ(d.tasks[0].plan_links[0].pinned_metadata_revision, 5u);
    // Demoting invalidates nothing further.
    PlanLinkCommand demote = link(PlanLinkAction::SetRequirement, "done-plan", PlanLinkRole::Deliverable,
                                  PlanLinkRequirement::Supporting, 2);
    // The invalidation above moved the plan to 5, so the helper's default of 4 would be refused as
    // a conflict.
    demote.expected_metadata_revision = 5;
    ASSERT_TRUE(run(d, std::nullopt, ManagerCommand{demote}).ok());
    EXPECT_EQ(d.plans.plans[1].metadata_revision, 5u);
}

// Walks one plan through its lifecycle. The metadata revision goes from 4 to 5 on completion, 6 on
// reopening and 7 on getting an owner, and each command must name the number left by the one
// before.
TEST(PlanCommands, CompleteReopenAndOwner) {
    ManagerSnapshot s = plan_state();
    s.tasks[0].plan_links = {PlanLink{"spec", PlanLinkRole::Deliverable, PlanLinkRequirement::Required, kRev, 4, 0}};
    PlanStatusCommand complete = status(PlanStatusAction::Complete);
    complete.note = "All in";
    // The waiver matches the link by task id and role, which lets the plan complete although task
    // 1 is running. Its actor and time are deliberately wrong: the stored waiver must carry the
    // real actor, "agent 9", and the command's time, 60.
    complete.waivers = {PlanWaiver{1, PlanLinkRole::Deliverable, "Not needed", "someone", 1}};
    auto r = run(s, 9, ManagerCommand{complete});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Updated plan spec to metadata revision 5");
    // Used up to the next command and not after it. Later checks index the snapshot again, since a
    // command may replace the stored plans.
    const PlanMetadata& p = s.plans.plans[0];
    EXPECT_EQ(p.status, PlanStatus::Complete);
    ASSERT_EQ(p.completion->waivers.size(), 1u);
    EXPECT_EQ(p.completion->waivers[0].actor, "agent 9");
    EXPECT_EQ(p.completion->waivers[0].recorded_at, 60u);
    // Status changes name the actor "agent 9", while link changes write "Agent(AgentId(10))". Both
    // forms are part of the expected audit text.
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "agent 9", "plan_status", "plan=spec action=Complete metadata_revision=5"}));

    PlanStatusCommand reopen = status(PlanStatusAction::Reopen);
    reopen.expected_metadata_revision = 5;
    reopen.reason = "More to do";
    ASSERT_TRUE(run(s, std::nullopt, ManagerCommand{reopen}).ok());
    EXPECT_EQ(s.plans.plans[0].status, PlanStatus::Active);
    // A command without an agent is recorded as "user".
    EXPECT_EQ(s.audit.back().actor, "user");

    PlanStatusCommand owner = status(PlanStatusAction::SetOwner);
    owner.expected_metadata_revision = 6;
    // Room 2 lies in the plan's workspace, and agent 9 manages that workspace, so both ownership
    // rules are met.
    owner.owner_group_id = 2;
    auto owned = run(s, 9, ManagerCommand{owner});
    ASSERT_TRUE(owned.ok()) << owned.error();
    EXPECT_EQ(s.plans.plans[0].owner_group_id, 2u);
    EXPECT_EQ(owned->message, "Updated plan spec to metadata revision 7");
    // Without an owner the command clears it.
    owner.expected_metadata_revision = 7;
    owner.owner_group_id.reset();
    ASSERT_TRUE(run(s, std::nullopt, ManagerCommand{owner}).ok());
    EXPECT_FALSE(s.plans.plans[0].owner_group_id);
}

// The plans' name check drops a trailing ".md"; the operations use the name it gives.
struct NormalisingNeighbours : FakeNeighbours {
    // Other neighbour calls keep the behaviour of FakeNeighbours. One suffix is removed: "spec.md"
    // has 7 characters and is cut to 4, while "a.md.md" would become "a.md".
    Result<std::string> validate_plan_name(std::string_view name) const override {
        std::string out(name);
        if (out.ends_with(".md")) out.resize(out.size() - 3);
        return out;
    }
};

TEST(PlanCommands, NamesAreNormalisedBeforeUse) {
    ManagerSnapshot s = plan_state();
    const NormalisingNeighbours n;
    // The operation is called directly because run() takes no neighbours argument, and this test
    // needs its own.
    auto r = apply_core_manager_command(
        s, std::nullopt, ManagerCommand{link(PlanLinkAction::Add, "spec.md", PlanLinkRole::Deliverable)}, n);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Updated plan link spec on task 1");
    // The stored link must hold the normalised name. Under "spec.md" it would not match the plan,
    // which is listed as "spec".
    EXPECT_EQ(s.tasks[0].plan_links[0].name, "spec");
    auto status_r = apply_core_manager_command(s, std::nullopt,
                                               ManagerCommand{status(PlanStatusAction::SetOwner, "spec.md")}, n);
    ASSERT_TRUE(status_r.ok()) << status_r.error();
    // The plan had no owner and the command gives none, so nothing changes and the revision stays
    // at 4. That the default 4 is accepted also shows that linking an active plan did not raise
    // it.
    EXPECT_EQ(status_r->message, "Updated plan spec to metadata revision 4");
}

}  // namespace
}  // namespace vantoril::manager
