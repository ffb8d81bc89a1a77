// Submitted results, reviews, cancellations, amendments and reopening, each
// through the transaction: refusals leave the state as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/digests.h"
#include "manager/assignment_prompt.h"
#include "manager/manager_operations.h"
#include "manager/manager_task_results.h"
#include "manager/manager_tasks.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;
using testing::run;

using testing::kRevision;

// Task 1 running at revision 3, attempt 1, assignee 10, reviewer 9 (the
// workspace manager), with an implementation plan and a finished journal.
ManagerSnapshot submitting_state() {
    ManagerSnapshot s = base_state();
    ManagedTask& t = s.tasks[0];
    t.assignee_id = 10;
    t.reviewer_id = 9;
    t.state = ManagedTaskState::Running;
    t.revision = 3;
    // The link's ImplementationSpec role is what a submission needs. Turning the same link into
    // Evidence, as one refusal row does, makes the task count as having no implementation plan.
    t.plan_links = {PlanLink{"spec", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, kRevision, 1, 0}};
    // One step is Done and one Skipped, so the fixture covers both step states that a submission
    // accepts as resolved. The refusal rows clear this journal or set the second step to Failed,
    // so keep one journal with at least two steps.
    s.task_step_journals = {TaskStepJournal{1,
                                            1,
                                            10,
                                            3,
                                            {TaskStep{"a", TaskStepState::Done, 5}, TaskStep{"b", TaskStepState::Skipped, 6}},
                                            false}};
    return s;
}

// One refused command. The change is applied to a freshly built state, then the actor issues the
// command, and the reply must equal the error text exactly. An actor of std::nullopt is the user,
// and a number is the id of an agent.
struct RefusalRow {
    const char* name;
    std::function<void(ManagerSnapshot&)> change;
    ManagerActor actor;
    ManagerCommand command;
    std::string error;
};

// Runs the rows one after another against a state builder. The builder is passed as a function,
// not as a finished snapshot, so that each row starts from its own copy and one row's change
// cannot leak into the next.
void expect_refusals(const std::vector<RefusalRow>& rows, ManagerSnapshot (*state)()) {
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = state();
        row.change(s);
        // The state is serialised after the row's change and before the command, so the later
        // comparison sees just what the command did. A refusal that had already written part of
        // its work would show up as a difference in the text.
        const std::string before = write_manager_snapshot(s);
        auto r = run(s, row.actor, row.command);
        // A command that unexpectedly succeeds ends this helper at once, so the rows after it are
        // not run. The check has to stop here because the next line reads the error, which a
        // successful result does not hold.
        ASSERT_FALSE(r.ok()) << r->message;
        EXPECT_EQ(r.error(), row.error);
        EXPECT_EQ(write_manager_snapshot(s), before);
    }
}

// For rows where the unmodified fixture is already enough and the actor or the command alone
// causes the refusal.
auto nothing = [](ManagerSnapshot&) {};

// The defaults match submitting_state: task 1, attempt 1, revision 3. The evidence is sent with
// its last flag set to true so that the success test can show the claim is not taken over from the
// assignee.
ManagerCommand submit(std::uint64_t revision = 3, std::uint32_t attempt = 1) {
    return ManagerCommand{SubmitResultCommand{1, attempt, revision, "Done it", {EvidenceReference{"test", "ctest", true}}}};
}

// Each row breaks one condition and leaves the others valid, so its message can be tied to that
// condition. The last row concerns notification, not the work itself: the reviewer becomes agent
// 11, who has no manager role to receive the event, and the whole submission is refused with the
// state unchanged.
TEST(TaskResults, SubmitRefusals) {
    expect_refusals(
        {
            {"user", nothing, std::nullopt, submit(), "Use user review controls to record a human result"},
            {"not the assignee", nothing, 11, submit(),
             "Worker report caller mismatch: caller agent 11 is not the current assignee"},
            {"stale revision", nothing, 10, submit(1), "Worker report revision mismatch: expected 3, supplied 1"},
            {"no implementation plan", [](ManagerSnapshot& s) { s.tasks[0].plan_links[0].role = PlanLinkRole::Evidence; },
             10, submit(), "Submit refused: task has no linked implementation_spec plan"},
            {"no journal", [](ManagerSnapshot& s) { s.task_step_journals.clear(); }, 10, submit(),
             "Submit refused: no step journal was declared for this attempt"},
            {"failed step",
             [](ManagerSnapshot& s) { s.task_step_journals[0].steps[1].state = TaskStepState::Failed; }, 10, submit(),
             "Submit refused: every declared step must be done or skipped; failed, in-progress, and not-started "
             "steps remain unresolved"},
            {"reviewer without a manager role", [](ManagerSnapshot& s) { s.tasks[0].reviewer_id = 11; }, 10, submit(),
             "Trigger target manager role not found"},
        },
        submitting_state);
}

// Follows an accepted submission from the task to the event that its reviewer receives. The
// assignee's word is stored but marked as unverified, in the result and in the event summary
// alike.
TEST(TaskResults, SubmitStoresUnverifiedResultAndTellsTheReviewer) {
    ManagerSnapshot s = submitting_state();
    // The task is at revision 3, yet a report that names revision 2 is accepted, while the refusal
    // rows show that revision 1 is not. A change to the revision check has to keep both outcomes.
    auto r = run(s, 10, submit(2));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Task 1 is awaiting review");
    EXPECT_FALSE(r->follow_up);
    const ManagedTask& t = s.tasks[0];
    EXPECT_EQ(t.state, ManagedTaskState::AwaitingReview);
    EXPECT_EQ(t.revision, 4u);
    ASSERT_TRUE(t.result);
    // Sent as true, stored as false: the submission cannot mark its own evidence as verified.
    EXPECT_EQ(t.result->evidence, (std::vector<EvidenceReference>{{"test", "ctest", false}}));
    EXPECT_FALSE(t.result->claims_verified);
    EXPECT_EQ(t.result->provenance.value, (TaskResultProvenance{AssigneeSubmitted{10, 1}}.value));
    // Asserted before the first element is read, since indexing an empty list would be undefined
    // behaviour. Exactly one event is expected for one submission.
    ASSERT_EQ(s.pending_events.size(), 1u);
    const PendingManagerEvent& e = s.pending_events[0];
    EXPECT_EQ(e.manager_id, 9u);
    EXPECT_EQ(e.trigger_kind, ManagerTriggerKind::WorkerReport);
    EXPECT_EQ(e.subject_id, 1u);
    // The event carries the revision after the submission, 3 + 1 = 4, which is the revision the
    // task now holds and so the one a review has to name.
    EXPECT_EQ(e.subject_revision, 4u);
    EXPECT_EQ(e.summary,
              "Task 1 has an assignee-submitted result awaiting review; submission authorship is attested, but "
              "claims and evidence remain unverified");
    EXPECT_TRUE(s.audit.empty());
}

// The revision stays at 3 here because the state is set directly and not by a submit command,
// which is why review() defaults to 3 and not to 4.
ManagerSnapshot review_state() {
    ManagerSnapshot s = submitting_state();
    s.tasks[0].state = ManagedTaskState::AwaitingReview;
    return s;
}

ManagerCommand review(bool accept, std::uint64_t revision = 3) {
    return ManagerCommand{ReviewResultCommand{1, revision, accept, "Looks right"}};
}

// Besides the single conditions, the rows fix an order of checks. With a child still waiting,
// revision 99 gets the child message and not the stale one, so children are checked before the
// revision. In the own-work rows agent 9 is both reviewer and assignee, which passes the reviewer
// check and is then refused for accepting and rejecting alike.
TEST(TaskResults, ReviewRefusals) {
    // Makes the second task a child of task 1 that has not been accepted yet. This blocks
    // acceptance of the parent; both rows that use it send an accepting review.
    auto child_waiting = [](ManagerSnapshot& s) {
        s.tasks[1].parent_task_id = 1;
        s.tasks[1].state = ManagedTaskState::AwaitingReview;
    };
    expect_refusals(
        {
            {"child unfinished", child_waiting, std::nullopt, review(true),
             "Accept child task results before accepting their parent objective"},
            {"child unfinished before the lookup", [&](ManagerSnapshot& s) { child_waiting(s); }, std::nullopt,
             ManagerCommand{ReviewResultCommand{1, 99, true, "x"}},
             "Accept child task results before accepting their parent objective"},
            {"no task", nothing, std::nullopt, ManagerCommand{ReviewResultCommand{77, 3, false, "x"}}, "Task not found"},
            {"stale", nothing, std::nullopt, review(true, 2), "Task is not awaiting review at this revision"},
            {"not awaiting", [](ManagerSnapshot& s) { s.tasks[0].state = ManagedTaskState::Running; }, std::nullopt,
             review(false), "Task is not awaiting review at this revision"},
            {"other agent", nothing, 10, review(true), "Only the assigned reviewer or user may review this result"},
            {"own work, accept", [](ManagerSnapshot& s) { s.tasks[0].assignee_id = 9; }, 9, review(true),
             "An agent cannot accept its own implementation"},
            {"own work, reject", [](ManagerSnapshot& s) { s.tasks[0].assignee_id = 9; }, 9, review(false),
             "An agent cannot accept its own implementation"},
        },
        review_state);
}

// Covers both verdicts on separate states: the reviewing agent rejects in the first, and the user
// accepts in the second.
TEST(TaskResults, ReviewVerdicts) {
    ManagerSnapshot s = review_state();
    // Rejecting a parent does not wait for its children.
    s.tasks[1].parent_task_id = 1;
    auto rejected = run(s, 9, review(false));
    ASSERT_TRUE(rejected.ok()) << rejected.error();
    EXPECT_EQ(rejected->message, "Changes requested for task 1; assign a new explicit attempt");
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::ChangesRequested);
    // The record keeps revision 3, the one that was reviewed, while the task itself moves on to 4.
    // This keeps the verdict tied to what the reviewer saw.
    EXPECT_EQ(s.tasks[0].last_review, (ReviewRecord{9, false, "Looks right", 3}));
    EXPECT_EQ(s.tasks[0].revision, 4u);

    ManagerSnapshot u = review_state();
    auto accepted = run(u, std::nullopt, review(true));
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    EXPECT_EQ(accepted->message, "Task 1 accepted");
    EXPECT_EQ(u.tasks[0].state, ManagedTaskState::Done);
    // A review by the user is stored with no reviewer id, which tells it apart from a review by an
    // agent.
    EXPECT_EQ(u.tasks[0].last_review, (ReviewRecord{std::nullopt, true, "Looks right", 3}));
    EXPECT_TRUE(u.audit.empty());
}

// Revision 1 is the one base_state gives the task. The 500 is the time of the request, which the
// cancellation record repeats.
ManagerCommand cancel(std::uint64_t revision = 1) {
    return ManagerCommand{CancelTaskCommand{1, revision, "No longer needed", 500}};
}

// A Done or an already Cancelled task gets the same message as a stale revision, so the text alone
// does not tell a caller which of them applied.
TEST(TaskResults, CancelRefusals) {
    expect_refusals(
        {
            {"no task", nothing, std::nullopt, ManagerCommand{CancelTaskCommand{77, 1, "x", 1}}, "Task not found"},
            {"outside scope", nothing, 10, cancel(), "Actor cannot operate outside its manager scope"},
            {"stale", nothing, std::nullopt, cancel(2), "Task cannot be cancelled at this revision"},
            {"done", [](ManagerSnapshot& s) { s.tasks[0].state = ManagedTaskState::Done; }, std::nullopt, cancel(),
             "Task cannot be cancelled at this revision"},
            {"already cancelled", [](ManagerSnapshot& s) { s.tasks[0].state = ManagedTaskState::Cancelled; },
             std::nullopt, cancel(), "Task cannot be cancelled at this revision"},
            {"history full",
             [](ManagerSnapshot& s) {
                 // The limit counts the current record as well as the history. Here 63 earlier
                 // records plus one current record make 64, and another cancellation would push
                 // the current one into the history, so it is refused. The next test starts with
                 // the same 63 but no current record, and there the cancellation succeeds.
                 s.tasks[0].prior_cancellations.assign(63, CancellationRecord{"User", "r", 1, ManagedTaskState::Todo});
                 s.tasks[0].cancellation = CancellationRecord{"User", "r", 1, ManagedTaskState::Todo};
                 // The state has to be one that can be cancelled again. With Cancelled the command
                 // would be refused for its state, and the capacity check would not be what the
                 // row tests.
                 s.tasks[0].state = ManagedTaskState::Cancelling;
             },
             std::nullopt, cancel(), "Task cancellation history capacity reached"},
        },
        base_state);
}

// With no delivery open the task goes straight to Cancelled. With a turn already sent it stops at
// Cancelling and has no completion time yet.
TEST(TaskResults, CancelCompletesAtOnceOrWaitsForTurns) {
    ManagerSnapshot s = base_state();
    // This is the highest history that still leaves room: 63 earlier records plus the new current
    // one reach 64.
    s.tasks[0].prior_cancellations.assign(63, CancellationRecord{"User", "r", 1, ManagedTaskState::Todo});
    auto r = run(s, 9, cancel());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Task 1 cancellation recorded: No longer needed");
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Cancelled);
    EXPECT_EQ(s.tasks[0].revision, 2u);
    // The request and its completion carry the same time, 500, and no delivery id is recorded,
    // because there was no turn to wait for.
    EXPECT_EQ(s.tasks[0].cancellation,
              (CancellationRecord{"Agent(AgentId(9))", "No longer needed", 500, ManagedTaskState::Todo, std::nullopt, 500}));
    EXPECT_EQ(s.audit.back().action, "cancel_task");
    EXPECT_EQ(s.audit.back().detail, "task=1 reason=No longer needed");

    // A turn in flight keeps the task cancelling; a queued one is cancelled.
    ManagerSnapshot w = base_state();
    w.tasks[0].state = ManagedTaskState::Running;
    w.tasks[0].assignee_id = 10;
    Delivery sent = testing::queued_delivery(50);
    sent.task_id = 1;
    sent.task_attempt = 1;
    sent.state = DeliveryState::Sent;
    Delivery queued = testing::queued_delivery(51);
    queued.task_id = 1;
    queued.kind = DeliveryKind::Message;
    // The sent delivery is deliberately second in the list. The record must name delivery 50, the
    // turn being waited for, and an implementation that simply took the first delivery of the task
    // would name 51.
    w.deliveries = {queued, sent};
    auto waiting = run(w, std::nullopt, cancel());
    ASSERT_TRUE(waiting.ok()) << waiting.error();
    EXPECT_EQ(w.tasks[0].state, ManagedTaskState::Cancelling);
    EXPECT_EQ(w.tasks[0].cancellation->delivery_id, 50u);
    EXPECT_EQ(w.tasks[0].cancellation->prior_state, ManagedTaskState::Running);
    // An empty completion time goes with the Cancelling state: the request is recorded, but the
    // sent turn has not been settled.
    EXPECT_FALSE(w.tasks[0].cancellation->completed_at);
    EXPECT_EQ(w.deliveries[0].state, DeliveryState::Cancelled);
    EXPECT_EQ(w.deliveries[1].state, DeliveryState::Cancelling);

    // Cancelling again moves the current record into the history.
    auto again = run(w, std::nullopt, cancel(2));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(w.tasks[0].prior_cancellations.size(), 1u);
    // The new record takes its prior state from the moment of the second request, so it holds
    // Cancelling. That the task was Running before the first request is now found in the history.
    EXPECT_EQ(w.tasks[0].cancellation->prior_state, ManagedTaskState::Cancelling);
}

// A field passed as std::nullopt is left out of the amendment, so a test can address the
// description or the criteria alone. The 700 is the time that ends up in the amendment record.
ManagerCommand amend(std::optional<std::string> description, std::optional<std::string> criteria = std::nullopt,
                     std::uint64_t revision = 1) {
    return ManagerCommand{AmendTaskCommand{1, revision, description, criteria, "Clearer brief", 700}};
}

// The gate measures the amended brief at the revision after the amendment.
std::string long_brief_refusal() {
    // The expected text is computed with the same prompt builder and gate as the code under test,
    // because it depends on the size of the composed prompt. The description must stay identical
    // to the one in the "brief too long" row, and the revision must be 2, one above the fixture's,
    // or the two texts could differ.
    ManagedTask amended = base_state().tasks[0];
    amended.description = std::string(65536, 'd');
    amended.revision = 2;
    return composition_gate_refusal(compose_assignment_prompt(amended, 1, 3, std::nullopt).size()).text;
}

// The rows separate three reasons for which a state blocks an amendment: work in flight, a result
// under review or finished, and a Blocked task whose delivery is still open. The remaining rows
// keep the fixture's state and break scope, revision, the source of a field, history, or the text
// itself.
TEST(TaskResults, AmendRefusals) {
    // The state is captured by value because the returned function runs later, inside
    // expect_refusals, after this call has ended and its parameter is gone.
    auto state_is = [](ManagedTaskState st) { return [st](ManagerSnapshot& s) { s.tasks[0].state = st; }; };
    const std::string in_flight =
        "Task brief cannot be amended while work is in flight; cancel or reconcile the active attempt first";
    const std::string reviewed =
        "Task brief cannot be amended while under review or Done; complete an explicit review/reopen transition first";
    // The plan-backed rows capture this by reference, so it has to live until expect_refusals
    // returns.
    const PlanFieldReference ref{"spec", kRevision, 1, 10, "excerpt"};
    expect_refusals(
        {
            {"no task", nothing, std::nullopt, ManagerCommand{AmendTaskCommand{77, 1, "d", {}, "r", 1}}, "Task not found"},
            {"outside scope", nothing, 10, amend("New"), "Actor cannot operate outside its manager scope"},
            {"stale", nothing, std::nullopt, amend("New", {}, 4), "Task revision changed; current revision is 1"},
            {"queued", state_is(ManagedTaskState::Queued), std::nullopt, amend("New"), in_flight},
            {"running", state_is(ManagedTaskState::Running), std::nullopt, amend("New"), in_flight},
            {"cancelling", state_is(ManagedTaskState::Cancelling), std::nullopt, amend("New"), in_flight},
            {"uncertain", state_is(ManagedTaskState::Uncertain), std::nullopt, amend("New"), in_flight},
            {"awaiting review", state_is(ManagedTaskState::AwaitingReview), std::nullopt, amend("New"), reviewed},
            {"done", state_is(ManagedTaskState::Done), std::nullopt, amend("New"), reviewed},
            {"blocked with an open delivery",
             [](ManagerSnapshot& s) {
                 // Blocked is not among the states refused as in flight, so it is the Accepted
                 // delivery that decides this row. The delivery must point at task 1 to count
                 // against it.
                 s.tasks[0].state = ManagedTaskState::Blocked;
                 Delivery d = testing::queued_delivery(50);
                 d.task_id = 1;
                 d.state = DeliveryState::Accepted;
                 s.deliveries = {d};
             },
             std::nullopt, amend("New"), "Blocked task still has a nonterminal Delivery; reconcile it before amendment"},
            {"plan-backed description", [&](ManagerSnapshot& s) { s.tasks[0].description_ref = ref; }, std::nullopt,
             amend("New"), "Description is plan-backed; re-inline it through quarryden_task_field before amendment"},
            {"plan-backed criteria", [&](ManagerSnapshot& s) { s.tasks[0].acceptance_criteria_ref = ref; }, std::nullopt,
             amend({}, "New"),
             "Acceptance criteria are plan-backed; re-inline them through quarryden_task_field before amendment"},
            {"history full",
             [](ManagerSnapshot& s) { s.tasks[0].amendment_history.assign(64, TaskAmendmentRecord{"User", "r"}); },
             std::nullopt, amend("New"), "Task amendment history capacity reached"},
            {"same text", nothing, std::nullopt, amend("Do the work"),
             "Task amendment did not change description or acceptance criteria"},
            {"brief too long", nothing, std::nullopt, amend(std::string(65536, 'd')),
             long_brief_refusal()},
        },
        base_state);
}

// A task in ChangesRequested can be amended, and doing so alters the brief without moving the task
// on: state and assignee stay as they were, and just the revision rises.
TEST(TaskResults, AmendRecordsDigestsAndKeepsTheState) {
    ManagerSnapshot s = base_state();
    s.tasks[0].state = ManagedTaskState::ChangesRequested;
    s.tasks[0].assignee_id = 10;
    // Both fields are supplied, but the criteria repeat the text that is already there. The
    // command passes because the description differs; if both were the same it would be refused as
    // no change.
    auto r = run(s, 9, amend("Do the better work", "It works"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Amended task 1: Clearer brief");
    const ManagedTask& t = s.tasks[0];
    EXPECT_EQ(t.description, "Do the better work");
    EXPECT_EQ(t.state, ManagedTaskState::ChangesRequested);
    EXPECT_EQ(t.assignee_id, 10u);
    EXPECT_EQ(t.revision, 2u);
    ASSERT_EQ(t.amendment_history.size(), 1u);
    const TaskAmendmentRecord& a = t.amendment_history[0];
    EXPECT_EQ(a.actor, "Agent(AgentId(9))");
    EXPECT_EQ(a.recorded_at, 700u);
    EXPECT_EQ(a.prior_revision, 1u);
    EXPECT_EQ(a.new_revision, 2u);
    EXPECT_TRUE(a.description_changed);
    // The flag follows from comparing the texts, not from whether a value was supplied, so
    // repeated criteria count as unchanged.
    EXPECT_FALSE(a.acceptance_criteria_changed);
    // The record holds digests of the old and the new text, which lets the test match the history
    // to a wording by hashing that wording again.
    EXPECT_EQ(a.prior_description_digest, base::fnv1a_hex_digest("Do the work"));
    EXPECT_EQ(a.new_description_digest, base::fnv1a_hex_digest("Do the better work"));
    EXPECT_EQ(a.prior_acceptance_criteria_digest, a.new_acceptance_criteria_digest);
    EXPECT_EQ(s.audit.back().detail, "task=1 reason=Clearer brief");
}

// A finished task with two complete plans, one linked as Required and one as Supporting, so that a
// reopen can be seen to treat them differently. The reviewer is agent 10, who has no manager role.
ManagerSnapshot done_state() {
    ManagerSnapshot s = base_state();
    s.tasks[0].state = ManagedTaskState::Done;
    s.tasks[0].reviewer_id = 10;
    s.tasks[0].revision = 6;
    s.tasks[0].plan_links = {
        PlanLink{"needed", PlanLinkRole::Deliverable, PlanLinkRequirement::Required, kRevision, 2, 0},
        PlanLink{"extra", PlanLinkRole::Evidence, PlanLinkRequirement::Supporting, kRevision, 2, 0}};
    // Both plans are built alike and differ in name alone. Any difference after a reopen therefore
    // comes from the requirement on the link that names the plan.
    auto complete = [](std::string name) {
        PlanMetadata p;
        p.workspace_id = 1;
        p.name = std::move(name);
        p.status = PlanStatus::Complete;
        p.metadata_revision = 2;
        p.completion = PlanCompletion{"user", 1, kRevision, "", {}, {}};
        p.last_seen_content_revision = kRevision;
        return p;
    };
    // The order matters to the tests: index 0 is the required plan, which one refusal row erases,
    // and index 1 is the supporting one.
    s.plans.plans = {complete("needed"), complete("extra")};
    return s;
}

ManagerCommand reopen(std::uint64_t revision = 6) {
    return ManagerCommand{TaskLifecycleCommand{TaskLifecycleAction::Reopen, 1, revision, "Broke again", 900}};
}

// Agent 55 is refused even when named as reviewer, so being the reviewer is not enough without a
// record of the agent. When the required plan is missing, the whole reopen fails and the task
// stays Done, so a task cannot be reopened with its plan left out.
TEST(TaskResults, ReopenRefusals) {
    expect_refusals(
        {
            {"no task", nothing, std::nullopt, ManagerCommand{TaskLifecycleCommand{TaskLifecycleAction::Reopen, 77, 1, "r", 1}},
             "Task not found"},
            {"unregistered agent, no reviewer", [](ManagerSnapshot& s) { s.tasks[0].reviewer_id.reset(); }, 55,
             reopen(), "Actor cannot operate outside its manager scope"},
            {"reviewer without a record", [](ManagerSnapshot& s) { s.tasks[0].reviewer_id = 55; }, 55, reopen(),
             "Actor cannot operate outside its manager scope"},
            {"stale", nothing, std::nullopt, reopen(5), "Only a Done task at the expected revision can be reopened"},
            {"not done", [](ManagerSnapshot& s) { s.tasks[0].state = ManagedTaskState::Failed; }, std::nullopt,
             reopen(), "Only a Done task at the expected revision can be reopened"},
            {"required plan missing", [](ManagerSnapshot& s) { s.plans.plans.erase(s.plans.plans.begin()); },
             std::nullopt, reopen(), "Plan metadata not found"},
        },
        done_state);
}

// The reviewer's right to reopen does not depend on a manager role, in contrast to the agents
// refused above.
TEST(TaskResults, ReopenInvalidatesOnlyRequiredPlans) {
    ManagerSnapshot s = done_state();
    auto r = run(s, 10, reopen());  // the reviewer, without a manager role
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Reopened task 1; linked required plan completions were invalidated");
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::ChangesRequested);
    EXPECT_EQ(s.tasks[0].revision, 7u);
    // The completion is kept and marked with a reason and a time, not removed. The reason names
    // the task by id and title and ends with the text given in the command.
    EXPECT_EQ(s.plans.plans[0].completion->invalidated,
              (CompletionInvalidation{"Required linked task 1 (Task 1) was reopened: Broke again", 900}));
    // Invalidation counts as a change to the plan's metadata, so its revision goes from 2 to 3.
    EXPECT_EQ(s.plans.plans[0].metadata_revision, 3u);
    EXPECT_FALSE(s.plans.plans[1].completion->invalidated);
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "Agent(AgentId(10))", "reopen_task", "task=1 reason=Broke again"}));
}

}  // namespace
}  // namespace vantoril::manager
