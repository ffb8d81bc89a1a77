/*
 * Checks that a worker may report on a task and keeps the step journal of each task attempt. Both
 * journal writers first pass through check_worker_report, then find the journal by task id and
 * attempt, change it, add an audit record and return a summary. Steps must be declared once for an
 * attempt before they can be updated. Neither writer assigns to the task's revision, so a worker
 * can send several step updates with the revision it already holds.
 */
#include "manager/manager_reports.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "base/text.h"
#include "json/record.h"
#include "manager/manager_audit.h"

namespace vantoril::manager {
namespace {

// Returns a pointer into the journal container, so look the journal up again after adding or
// erasing entries.
TaskStepJournal* find_journal(ManagerSnapshot& state, std::uint64_t task_id, std::uint32_t attempt) {
    for (TaskStepJournal& j : state.task_step_journals)
        if (j.task_id == task_id && j.attempt == attempt) return &j;
    return nullptr;
}

}  // namespace

// Checks run from identity to freshness: task, assignee, attempt, state, then revision. The first
// mismatch decides the error text, so a stale attempt is reported as such even if its revision is
// wrong too.
Result<std::size_t> check_worker_report(const ManagerSnapshot& state, std::uint64_t task_id, std::uint64_t caller,
                                        std::uint32_t attempt, std::uint64_t revision) {
    auto it = std::find_if(state.tasks.begin(), state.tasks.end(), [&](const ManagedTask& t) { return t.id == task_id; });
    if (it == state.tasks.end()) return fail("Task not found");
    const ManagedTask& task = *it;
    if (task.assignee_id != caller)
        return fail("Worker report caller mismatch: caller agent " + std::to_string(caller) +
                    " is not the current assignee");
    if (task.attempt != attempt)
        return fail("Worker report attempt mismatch: expected attempt " + std::to_string(task.attempt) + ", supplied " +
                    std::to_string(attempt));
    bool accepted = false;
    if (task.state == ManagedTaskState::Running)
        accepted = revision == task.revision || (task.revision > 0 && revision == task.revision - 1);
    else if (task.state == ManagedTaskState::Queued)
        accepted = revision == task.revision;
    else
        return fail("Worker report state mismatch: task is " + std::string(json::display_name(task.state)) +
                    "; expected Queued or Running");
    if (!accepted)
        return fail("Worker report revision mismatch: expected " + std::to_string(task.revision) + ", supplied " +
                    std::to_string(revision));
    // An index rather than a pointer, so callers holding a mutable state can use the result of
    // this const check.
    return static_cast<std::size_t>(it - state.tasks.begin());
}

// Gives the task's own revision, which can be one ahead of the supplied one: a running task at 7
// answers 7 to a report sent with 6.
Result<std::uint64_t> worker_report_task_revision(const ManagerSnapshot& state, std::uint64_t task_id,
                                                  std::uint64_t caller, std::uint32_t attempt,
                                                  std::uint64_t revision) {
    const std::size_t at = VANTORIL_TRY(check_worker_report(state, task_id, caller, attempt, revision));
    return state.tasks[at].revision;
}

Result<TaskStepSummary> declare_task_steps(ManagerSnapshot& state, std::uint64_t caller, std::uint64_t task_id,
                                           std::uint32_t attempt, std::uint64_t revision,
                                           const std::vector<std::string>& labels) {
    const std::size_t at = VANTORIL_TRY(check_worker_report(state, task_id, caller, attempt, revision));
    const ManagedTask& task = state.tasks[at];
    const bool has_spec = std::any_of(task.plan_links.begin(), task.plan_links.end(),
                                      [](const PlanLink& l) { return l.role == PlanLinkRole::ImplementationSpec; });
    if (!has_spec) return fail("Declare steps only after linking an implementation_spec plan");
    // A declared list cannot be replaced within its attempt; a different list needs a new attempt.
    if (find_journal(state, task_id, attempt)) return fail("Steps were already declared for this task attempt");
    if (labels.empty() || labels.size() > kJournalStepLimit)
        return fail("Declare between 1 and " + std::to_string(kJournalStepLimit) + " implementation steps");
    std::vector<TaskStep> steps;
    // Holds views, not copies, so the text behind them must outlive the loop.
    std::set<std::string_view> seen;
    for (const std::string& label : labels) {
        // Trimming comes before the checks, so " build " and "build" are duplicates. The limit
        // counts bytes: 40 three-byte characters make 120 and pass, 41 make 123 and fail. No
        // journal has been touched yet, so a bad label leaves the state unchanged.
        const std::string_view trimmed = base::trim_unicode_white_space(label);
        if (trimmed.empty() || trimmed.size() > kStepLabelLimit || !seen.insert(trimmed).second)
            return fail("Step labels must be unique, nonempty, and at most " + std::to_string(kStepLabelLimit) +
                        " bytes");
        // The position in this vector is the step_index that update_task_step expects.
        steps.push_back(TaskStep{std::string(trimmed), TaskStepState::NotStarted, std::nullopt});
    }
    // The previous attempt's journal stays for the next brief; older ones go.
    auto& journals = state.task_step_journals;
    // Declaring attempt 3 drops this task's journals for attempts 0 and 1 and keeps attempt 2.
    // Without the test for attempt above 0, attempt 0 would wrap to a huge bound and drop nearly
    // every journal of the task.
    journals.erase(std::remove_if(journals.begin(), journals.end(),
                                  [&](const TaskStepJournal& j) {
                                      return j.task_id == task_id && attempt > 0 && j.attempt < attempt - 1;
                                  }),
                   journals.end());
    // Stores the task's current revision, not the supplied one, which may be one behind.
    journals.push_back(TaskStepJournal{task_id, attempt, caller, task.revision, std::move(steps), false});
    append_audit_record(state, "Agent(" + std::to_string(caller) + ")", "declare_task_steps",
                        "task=" + std::to_string(task_id) + " attempt=" + std::to_string(attempt));
    const TaskStepJournal* journal = find_journal(state, task_id, attempt);
    if (!journal) return fail("Declared task journal disappeared");
    return summarise_step_journal(*journal);
}

// A step may move from any state to any other, backwards included; no order between steps is
// enforced.
Result<TaskStepSummary> update_task_step(ManagerSnapshot& state, std::uint64_t caller, std::uint64_t task_id,
                                         std::uint32_t attempt, std::uint64_t revision, std::uint64_t step_index,
                                         TaskStepState new_state, std::uint64_t now_ms) {
    VANTORIL_TRY(check_worker_report(state, task_id, caller, attempt, revision));
    TaskStepJournal* journal = find_journal(state, task_id, attempt);
    if (!journal) return fail("No steps were declared for this task attempt");
    // Indexes start at 0, so a journal of three steps takes 0 to 2.
    if (step_index >= journal->steps.size()) return fail("Step index is outside the declared journal");
    TaskStep& step = journal->steps[step_index];
    // Repeating the current state succeeds but changes nothing: the old time, the verification
    // flag and the audit trail stay as they were.
    if (step.state != new_state) {
        step.state = new_state;
        step.changed_at_ms = now_ms;
        // One changed step withdraws verification from the whole journal, not just from that step.
        journal->claims_verified = false;
        append_audit_record(state, "Agent(" + std::to_string(caller) + ")", "update_task_step",
                            "task=" + std::to_string(task_id) + " attempt=" + std::to_string(attempt) +
                                " step=" + std::to_string(step_index) +
                                " state=" + std::string(json::display_name(new_state)));
    }
    journal = find_journal(state, task_id, attempt);
    if (!journal) return fail("Updated task journal disappeared");
    return summarise_step_journal(*journal);
}

// Lets a caller leave out the task id when there is no doubt which task is meant. The returned
// values are copied from the task, so they pass check_worker_report as long as the task has not
// changed since.
Result<ReportableAssignment> current_reportable_assignment(const ManagerSnapshot& state, std::uint64_t caller) {
    std::vector<const ManagedTask*> found;
    for (const ManagedTask& t : state.tasks)
        if (t.assignee_id == caller && (t.state == ManagedTaskState::Queued || t.state == ManagedTaskState::Running))
            found.push_back(&t);
    if (found.empty()) return fail("This agent has no queued or running assignment to report progress against");
    // With several matches the text names the first two in task order, even if there are more.
    if (found.size() > 1)
        return fail("This agent has more than one reportable assignment (" + std::to_string(found[0]->id) + " and " +
                    std::to_string(found[1]->id) + "); name task_id explicitly");
    return ReportableAssignment{found[0]->id, found[0]->attempt, found[0]->revision};
}

// Read-only counterpart of find_journal for other files; null means no journal is kept for that
// attempt.
const TaskStepJournal* find_task_journal(const ManagerSnapshot& state, std::uint64_t task_id, std::uint32_t attempt) {
    for (const TaskStepJournal& j : state.task_step_journals)
        if (j.task_id == task_id && j.attempt == attempt) return &j;
    return nullptr;
}

}  // namespace vantoril::manager
