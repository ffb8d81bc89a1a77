/*
 * Moves an existing task through submission, review, cancellation, amendment and reopening. Each
 * operation finds the task in the snapshot, compares the caller's expected revision with the
 * current one, checks who is asking, then changes the record and raises its revision, so a command
 * based on an older view is refused. Some failures can come after the first write, so the
 * operations rely on running on a working copy that the transaction drops on refusal. Cancelling
 * also changes the task's deliveries, and reopening reaches into the linked plans.
 */
#include "manager/manager_task_results.h"

#include <algorithm>
#include <string>

#include "base/digests.h"
#include "manager/assignment_prompt.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_reports.h"
#include "manager/manager_tasks.h"

namespace vantoril::manager {
namespace {

// Leaves the follow-up and the effect empty: none of the operations here asks the caller for
// further work.
AppliedCommand applied(ManagerActor actor, std::string message) {
    AppliedCommand a;
    a.message = std::move(message);
    a.actor = actor;
    return a;
}

// The journal the next brief of `attempt` carries forward.
std::optional<TaskStepJournal> prior_journal(const ManagerSnapshot& state, std::uint64_t task_id,
                                             std::uint32_t attempt) {
    // Picks the highest attempt below the given one, and the later entry on a tie. For attempt 4
    // with journals of attempts 1, 3 and 2, the journal of attempt 3 is returned.
    std::optional<TaskStepJournal> prior;
    for (const TaskStepJournal& j : state.task_step_journals)
        if (j.task_id == task_id && j.attempt < attempt && (!prior || j.attempt >= prior->attempt)) prior = j;
    return prior;
}

}  // namespace

// The pointer leads into state.tasks, so it must not be used after tasks are added or removed.
// Null means that no task has this id.
ManagedTask* find_task(ManagerSnapshot& state, std::uint64_t task_id) {
    for (ManagedTask& t : state.tasks)
        if (t.id == task_id) return &t;
    return nullptr;
}

const ManagedTask* find_task(const ManagerSnapshot& state, std::uint64_t task_id) {
    for (const ManagedTask& t : state.tasks)
        if (t.id == task_id) return &t;
    return nullptr;
}

// Turns an agent's finished attempt into a result awaiting review. The report must come for the
// right attempt and revision, the task needs an implementation spec plan, and the attempt's step
// journal must have no unresolved step. Nothing is written until all of these hold.
Result<AppliedCommand> submit_result(ManagerSnapshot& state, ManagerActor actor, const SubmitResultCommand& c) {
    if (!actor) return fail("Use user review controls to record a human result");
    // Yields the task's index in state.tasks, so no second lookup or null check is needed.
    const std::size_t at =
        VANTORIL_TRY(check_worker_report(state, c.task_id, *actor, c.attempt, c.expected_task_revision));
    ManagedTask& task = state.tasks[at];
    if (std::none_of(task.plan_links.begin(), task.plan_links.end(),
                     [](const PlanLink& l) { return l.role == PlanLinkRole::ImplementationSpec; }))
        return fail("Submit refused: task has no linked implementation_spec plan");
    const TaskStepJournal* journal = find_task_journal(state, c.task_id, c.attempt);
    if (!journal) return fail("Submit refused: no step journal was declared for this attempt");
    for (const TaskStep& step : journal->steps)
        if (step.state != TaskStepState::Done && step.state != TaskStepState::Skipped)
            return fail(
                "Submit refused: every declared step must be done or skipped; failed, in-progress, and not-started "
                "steps remain unresolved");
    TaskResult result;
    result.summary = c.summary;
    result.evidence = c.evidence;
    // A worker's own claims are never taken as verified.
    for (EvidenceReference& e : result.evidence) e.verified = false;
    result.claims_verified = false;
    // Ties the result to the agent and the attempt that produced it, so it can be told apart from
    // one of another attempt.
    result.provenance.value = AssigneeSubmitted{*actor, c.attempt};
    task.result = std::move(result);
    task.state = ManagedTaskState::AwaitingReview;
    task.revision = saturating_next(task.revision);
    // Copied out so that nothing below reads through `task` once record_manager_trigger has been
    // given the mutable state.
    const std::uint64_t task_id = task.id, revision = task.revision;
    const std::optional<std::uint64_t> reviewer = task.reviewer_id;
    // Without a reviewer no trigger is recorded, and the result simply waits in AwaitingReview. If
    // recording fails, the task has already changed here and the transaction has to discard it.
    if (reviewer)
        VANTORIL_TRY(record_manager_trigger(state, *reviewer, ManagerTriggerKind::WorkerReport, task_id, revision,
                                            "Task " + std::to_string(task_id) +
                                                " has an assignee-submitted result awaiting review; submission "
                                                "authorship is attested, but claims and evidence remain unverified",
                                            std::nullopt));
    return applied(actor, "Task " + std::to_string(task_id) + " is awaiting review");
}

// Closes a submitted result as Done or sends it back as ChangesRequested. The attempt number stays
// as it is; assign_task raises it when the work is handed out again.
Result<AppliedCommand> review_result(ManagerSnapshot& state, ManagerActor actor, const ReviewResultCommand& c) {
    // Only acceptance waits for the children; changes can be requested at any time. The test is
    // for Done alone, so a cancelled or failed child also holds its parent back.
    if (c.accept)
        for (const ManagedTask& t : state.tasks)
            if (t.parent_task_id == c.task_id && t.state != ManagedTaskState::Done)
                return fail("Accept child task results before accepting their parent objective");
    ManagedTask* task = find_task(state, c.task_id);
    if (!task) return fail("Task not found");
    if (c.expected_task_revision != task->revision || task->state != ManagedTaskState::AwaitingReview)
        return fail("Task is not awaiting review at this revision");
    if (actor) {
        // The user skips both checks. A task without a reviewer never equals a present actor, so
        // no agent can review it and the decision is left to the user.
        if (task->reviewer_id != actor) return fail("Only the assigned reviewer or user may review this result");
        if (task->assignee_id == actor) return fail("An agent cannot accept its own implementation");
    }
    // Records the revision that was reviewed, not the one the review creates: a result reviewed at
    // revision 5 is stored with 5 while the task moves on to 6.
    task->last_review = ReviewRecord{actor, c.accept, c.rationale, c.expected_task_revision};
    task->state = c.accept ? ManagedTaskState::Done : ManagedTaskState::ChangesRequested;
    task->revision = saturating_next(task->revision);
    const std::string id = std::to_string(task->id);
    return applied(actor, c.accept ? "Task " + id + " accepted"
                                   : "Changes requested for task " + id + "; assign a new explicit attempt");
}

// Records who cancelled the task and why, then stops its open deliveries. The task ends as
// Cancelled at once when none of them had left the queue, and otherwise stays Cancelling until
// they are settled.
Result<AppliedCommand> cancel_task(ManagerSnapshot& state, ManagerActor actor, const CancelTaskCommand& c) {
    ManagedTask* task = find_task(state, c.task_id);
    if (!task) return fail("Task not found");
    if (actor) VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, task->workspace_id, task->group_id));
    const ManagedTaskState s = task->state;
    // Cancelling is not among the refused states, so a repeated cancel at the current revision is
    // accepted and moves the earlier record into the history.
    if (c.expected_task_revision != task->revision || s == ManagedTaskState::Done || s == ManagedTaskState::Failed ||
        s == ManagedTaskState::Cancelled)
        return fail("Task cannot be cancelled at this revision");
    // Looked up before the delivery loop below changes the states, as the assignment may no longer
    // count as open afterwards.
    std::optional<std::uint64_t> assignment;
    for (const Delivery& d : state.deliveries)
        if (d.task_id == c.task_id && d.kind == DeliveryKind::Assignment && is_open_delivery_state(d.state)) {
            assignment = d.id;
            break;
        }
    // The current record counts as well, because it is about to join the history. With 63 earlier
    // records and one current the sum is 64 and the command is refused; with 62 and one it passes
    // and the total becomes 64.
    if (task->prior_cancellations.size() + (task->cancellation ? 1 : 0) >= kTaskHistoryLimit)
        return fail("Task cancellation history capacity reached");
    if (task->cancellation) {
        task->prior_cancellations.push_back(std::move(*task->cancellation));
        task->cancellation.reset();
    }
    // Keeps the state the task was cancelled from, which the next line overwrites. The completion
    // time stays empty until no delivery is left to wait for.
    task->cancellation =
        CancellationRecord{actor_audit_text(actor), c.reason, c.recorded_at, s, assignment, std::nullopt};
    task->state = ManagedTaskState::Cancelling;
    task->revision = saturating_next(task->revision);
    bool turns_left = false;
    // Goes by index because changes are made through edit(i), which is called only for deliveries
    // that really change.
    for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
        if (state.deliveries[i].task_id != c.task_id || !is_open_delivery_state(state.deliveries[i].state)) continue;
        Delivery& d = state.deliveries.edit(i);
        // A queued delivery can be dropped on the spot. Any other open one is already on its way,
        // so it is only marked, and it keeps the task from being finished here.
        if (d.state == DeliveryState::Queued) {
            d.state = DeliveryState::Cancelled;
        } else {
            d.state = DeliveryState::Cancelling;
            turns_left = true;
        }
    }
    if (!turns_left) {
        task->state = ManagedTaskState::Cancelled;
        task->cancellation->completed_at = c.recorded_at;
    }
    append_audit_record(state, actor_audit_text(actor), "cancel_task",
                        "task=" + std::to_string(c.task_id) + " reason=" + c.reason);
    return applied(actor, "Task " + std::to_string(c.task_id) + " cancellation recorded: " + c.reason);
}

// Replaces the description, the acceptance criteria or both, and keeps digests of the old and new
// texts. All checks, including the size of the next brief, run before the live task is touched.
Result<AppliedCommand> amend_task(ManagerSnapshot& state, ManagerActor actor, const AmendTaskCommand& c) {
    const ManagedTask* found = find_task(state, c.task_id);
    if (!found) return fail("Task not found");
    const ManagedTask& task = *found;
    if (actor) VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, task.workspace_id, task.group_id));
    if (c.expected_task_revision != task.revision)
        return fail("Task revision changed; current revision is " + std::to_string(task.revision));
    switch (task.state) {
        case ManagedTaskState::Queued:
        case ManagedTaskState::Running:
        case ManagedTaskState::Cancelling:
        case ManagedTaskState::Uncertain:
            return fail(
                "Task brief cannot be amended while work is in flight; cancel or reconcile the active attempt first");
        case ManagedTaskState::AwaitingReview:
        case ManagedTaskState::Done:
            return fail(
                "Task brief cannot be amended while under review or Done; complete an explicit review/reopen "
                "transition first");
        case ManagedTaskState::Blocked:
            for (const Delivery& d : state.deliveries)
                if (d.task_id == c.task_id && is_open_delivery_state(d.state))
                    return fail("Blocked task still has a nonterminal Delivery; reconcile it before amendment");
            break;
        default: break;
    }
    if (c.description && task.description_ref)
        return fail("Description is plan-backed; re-inline it through quarryden_task_field before amendment");
    if (c.acceptance_criteria && task.acceptance_criteria_ref)
        return fail(
            "Acceptance criteria are plan-backed; re-inline them through quarryden_task_field before amendment");
    if (task.amendment_history.size() >= kTaskHistoryLimit) return fail("Task amendment history capacity reached");
    // A field sent with its present text does not count as changed. One real change is enough, and
    // the record notes each field separately.
    const bool description_changed = c.description && *c.description != task.description;
    const bool criteria_changed = c.acceptance_criteria && *c.acceptance_criteria != task.acceptance_criteria;
    if (!description_changed && !criteria_changed)
        return fail("Task amendment did not change description or acceptance criteria");
    // The new texts go into a copy, so the size check below can still refuse without having
    // altered the task.
    ManagedTask amended = task;
    if (c.description) amended.description = *c.description;
    if (c.acceptance_criteria) amended.acceptance_criteria = *c.acceptance_criteria;
    amended.revision = saturating_next(task.revision);
    const ManagedTaskState s = task.state;
    // Predicts the attempt that assign_task would use for these states, so that the brief is
    // measured with the right number and prior journal. The task's own attempt is not changed.
    const bool new_attempt = s == ManagedTaskState::ChangesRequested || s == ManagedTaskState::Blocked ||
                             s == ManagedTaskState::Failed || s == ManagedTaskState::Cancelled;
    const std::uint32_t attempt = new_attempt ? saturating_next(task.attempt) : task.attempt;
    // The revision is raised twice: from 7, the amendment makes 8 and the following assignment
    // makes 9, and 9 is what that brief will carry.
    const std::string brief = compose_assignment_prompt(amended, attempt, saturating_next(amended.revision),
                                                        prior_journal(state, task.id, attempt));
    if (brief.size() > kCompositionLimit) return composition_gate_refusal(brief.size());
    // `task` still refers to the live entry, so the prior revision and digests must be read before
    // the amended copy is moved over it.
    TaskAmendmentRecord record;
    record.actor = actor_audit_text(actor);
    record.reason = c.reason;
    record.recorded_at = c.recorded_at;
    record.prior_revision = task.revision;
    record.new_revision = amended.revision;
    record.description_changed = description_changed;
    record.acceptance_criteria_changed = criteria_changed;
    record.prior_description_digest = base::fnv1a_hex_digest(task.description);
    record.new_description_digest = base::fnv1a_hex_digest(amended.description);
    record.prior_acceptance_criteria_digest = base::fnv1a_hex_digest(task.acceptance_criteria);
    record.new_acceptance_criteria_digest = base::fnv1a_hex_digest(amended.acceptance_criteria);
    amended.amendment_history.push_back(std::move(record));
    *find_task(state, c.task_id) = std::move(amended);
    append_audit_record(state, actor_audit_text(actor), "amend_task",
                        "task=" + std::to_string(c.task_id) + " reason=" + c.reason);
    return applied(actor, "Amended task " + std::to_string(c.task_id) + ": " + c.reason);
}

// Takes back the acceptance of a Done task and, with it, the completion of the plans that required
// it. The task becomes ChangesRequested, so its next assignment gets a new attempt.
Result<AppliedCommand> reopen_task(ManagerSnapshot& state, ManagerActor actor, const TaskLifecycleCommand& c,
                                   const ManagerNeighbourChecks& plans) {
    ManagedTask* task = find_task(state, c.task_id);
    if (!task) return fail("Task not found");
    if (actor) {
        bool registered = std::any_of(state.agents.begin(), state.agents.end(),
                                      [&](const AgentRecord& a) { return a.id == *actor; });
        // The task's reviewer may reopen it without a manager role, but only while still
        // registered as an agent. Everyone else, apart from the user, needs a role covering the
        // task's room.
        if (!registered || task->reviewer_id != actor)
            VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, task->workspace_id, task->group_id));
    }
    if (c.expected_task_revision != task->revision || task->state != ManagedTaskState::Done)
        return fail("Only a Done task at the expected revision can be reopened");
    task->state = ManagedTaskState::ChangesRequested;
    task->revision = saturating_next(task->revision);
    const std::string reason = "Required linked task " + std::to_string(task->id) + " (" + task->title +
                               ") was reopened: " + c.reason;
    const std::uint64_t workspace = task->workspace_id;
    // The links and the workspace are copied, so the loop does not depend on `task` while the
    // plans are being changed.
    const std::vector<PlanLink> links = task->plan_links;
    // Links that are not Required leave their plan alone. A refusal part way leaves earlier plans
    // and the task changed, which only the transaction undoes.
    for (const PlanLink& link : links)
        if (link.requirement == PlanLinkRequirement::Required)
            VANTORIL_TRY(plans.invalidate_plan_completion(state.plans, workspace, link.name, reason, c.recorded_at));
    append_audit_record(state, actor_audit_text(actor), "reopen_task",
                        "task=" + std::to_string(c.task_id) + " reason=" + c.reason);
    return applied(actor, "Reopened task " + std::to_string(c.task_id) +
                              "; linked required plan completions were invalidated");
}

}  // namespace vantoril::manager
