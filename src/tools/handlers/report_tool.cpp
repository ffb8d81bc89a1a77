/*
 * Handles a worker's report on its task: declaring steps, updating a step, submitting the result
 * or reading review feedback. execute_report_tool_call parses the request and divides the work. A
 * feedback read is answered straight from the runtime's state and leaves no receipt; the other
 * kinds go through submit_worker_report_call, which changes the state and records receipt and
 * outcome in one gated mutation. A plan named in a declaration is read from disk before that
 * mutation and linked to the task inside it, ahead of the declaration. run_report picks the
 * handler by the kind the report holds.
 */
#include "tools/handlers/report_tool.h"

#include <chrono>

#include "json/writer.h"
#include "manager/manager_audit.h"
#include "manager/manager_digests.h"
#include "manager/manager_operations.h"
#include "manager/manager_receipts.h"
#include "manager/manager_reports.h"
#include "manager/manager_task_results.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;
using manager::ManagerSnapshot;

namespace {

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx. In C3 A9 the second byte
// gives A9 & C0 = 80 and counts; the first gives C0 and does not.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

Result<Value> declare_steps(ManagerSnapshot& state, std::uint64_t caller, const manager::DeclareStepsReport& r) {
    std::vector<std::string> labels;
    for (const auto& step : r.steps) labels.push_back(step.label);
    const manager::TaskStepSummary progress = VANTORIL_TRY(
        manager::declare_task_steps(state, caller, r.task_id, r.attempt, r.expected_task_revision, labels));
    // The task is looked up after the declaration, so the reply carries its revision as it stands
    // now, ready for the worker's next report.
    const manager::ManagedTask* task = manager::find_task(state, r.task_id);
    if (!task) return fail("Task disappeared after step declaration");
    return Value(Object::from_entries({{"detail", Value("Worker-reported steps are durable but unverified.")},
                                       {"progress", manager::write_task_step_summary_to_value(progress)},
                                       {"status", Value("steps_declared")},
                                       {"task_id", Value(r.task_id)},
                                       {"task_revision", Value(task->revision)}}));
}

Result<Value> update_step(ManagerSnapshot& state, std::uint64_t caller, const manager::UpdateStepReport& r,
                          std::uint64_t now) {
    // The zeros are placeholders that never reach update_task_step: if one of the three values is
    // missing, the branch below sets all three.
    std::uint64_t task_id = r.task_id.value_or(0);
    std::uint32_t attempt = r.attempt.value_or(0);
    std::uint64_t revision = r.expected_task_revision.value_or(0);
    // The current assignment fills in only what the worker left out. With just attempt 2 given, an
    // assignment of task 12, attempt 3, revision 8 yields task 12, attempt 2, revision 8. A
    // supplied task must equal the inferred one, or the call fails before any step changes.
    if (!r.task_id || !r.attempt || !r.expected_task_revision) {
        const manager::ReportableAssignment inferred =
            VANTORIL_TRY(manager::current_reportable_assignment(state, caller));
        if (r.task_id && *r.task_id != inferred.task_id)
            return fail("Supplied task " + std::to_string(*r.task_id) + " is not this agent's reportable assignment " +
                        std::to_string(inferred.task_id));
        task_id = inferred.task_id;
        attempt = r.attempt.value_or(inferred.attempt);
        revision = r.expected_task_revision.value_or(inferred.revision);
    }
    const manager::TaskStepSummary progress =
        VANTORIL_TRY(manager::update_task_step(state, caller, task_id, attempt, revision, r.step_index, r.state, now));
    // `verified` is a fixed false, since this path records only what the worker says about its own
    // step.
    return Value(Object::from_entries({{"done", Value(static_cast<std::uint64_t>(progress.done))},
                                       {"state", json::write_to_value(r.state)},
                                       {"step", Value(r.step_index)},
                                       {"total", Value(static_cast<std::uint64_t>(progress.total))},
                                       {"verified", Value(false)}}));
}

Result<Value> submit(ManagerSnapshot& state, std::uint64_t caller, const manager::SubmitReport& r,
                     const manager::ManagerNeighbourChecks& neighbours) {
    manager::SubmitResultCommand command;
    command.task_id = r.task_id;
    command.attempt = r.attempt;
    command.expected_task_revision = r.expected_task_revision;
    command.summary = r.summary;
    for (const auto& e : r.evidence) command.evidence.push_back(manager::EvidenceReference{e.label, e.reference, false});
    const manager::AppliedCommand applied = VANTORIL_TRY(
        manager::apply_core_manager_command(state, caller, manager::ManagerCommand{std::move(command)}, neighbours));
    // Read after the command has been applied, so that `task_revision` in the reply is the current
    // one and not the one the worker expected.
    const manager::ManagedTask* task = manager::find_task(state, r.task_id);
    if (!task) return fail("Task disappeared after report");
    return Value(Object::from_entries({{"detail", Value(applied.message)},
                                       {"status", Value("awaiting_review")},
                                       {"task_id", Value(r.task_id)},
                                       {"task_revision", Value(task->revision)}}));
}

Result<Value> read_feedback(const ManagerSnapshot& state, std::uint64_t caller, const manager::ReadFeedbackReport& r) {
    const manager::ManagedTask* task = manager::find_task(state, r.task_id);
    if (!task) return fail("Task not found");
    if (task->assignee_id != caller) return fail("Only the current task assignee may read its review feedback");
    const auto& review = task->last_review;
    // Only a review that was not accepted counts as feedback, and it must be the one the caller
    // refers to. A missing review, an accepted one and one for another task revision share the
    // same message.
    if (!review || review->accepted || review->task_revision != r.review_task_revision)
        return fail("Review feedback changed or is unavailable; use the reference from the current assignment");
    const std::string& text = review->rationale;
    // The digest holds the pages of one text together. If the rationale changed between two reads,
    // an old offset would point into different text, so the read is refused instead.
    const std::string revision = manager::fnv1a_hex_digest_of_text(text);
    if (revision != r.expected_feedback_revision)
        return fail("Review feedback revision changed; use the reference from the current assignment");
    const std::uint64_t length = text.size();
    const std::uint64_t offset = r.offset;
    // An offset equal to the length is allowed and gives an empty final page. Any other offset has
    // to start a character: in a text that is just the two-byte é, offset 1 is refused.
    if (offset > length || (offset > 0 && offset < length && is_continuation(text[offset])))
        return fail("Invalid review feedback offset");
    // A UTF-8 character takes up to 4 bytes, so a requested limit below 4 is raised to 4; with a
    // limit of 1, a longer character could never fit and paging would not move on.
    const std::uint64_t limit = r.limit ? std::min(std::max<std::uint64_t>(*r.limit, 4), kFeedbackPageLimit)
                                        : kFeedbackPageLimit;
    // The page end moves back to the start of a character. For "abcé", 5 bytes long, offset 0 and
    // limit 4 put the end at 4, inside é; it steps back to 3, so the page is "abc" and
    // `next_offset` is 3.
    std::uint64_t end = std::min(offset + limit, length);
    while (end < length && end > 0 && is_continuation(text[end])) --end;
    const bool eof = end == length;
    return Value(Object::from_entries({
        {"content", Value(text.substr(offset, end > offset ? end - offset : 0))},
        {"detail", Value(eof ? "Complete." : "Pass next_offset to continue with the same feedback revision.")},
        {"effective_limit", Value(limit)},
        {"eof", Value(eof)},
        {"feedback_revision", Value(revision)},
        {"next_offset", eof ? Value() : Value(end)},
        {"offset", Value(offset)},
        {"review_task_revision", Value(review->task_revision)},
        // The user's review names reviewer 0, as the assignment brief does.
        {"reviewer_id", Value(review->reviewer_id.value_or(0))},
        {"task_id", Value(r.task_id)},
        {"total_bytes", Value(length)},
    }));
}

Result<Value> run_report(ManagerSnapshot& state, std::uint64_t caller, const manager::WorkerReport& report,
                         std::uint64_t now, const manager::ManagerNeighbourChecks& neighbours) {
    return std::visit(
        [&](const auto& r) -> Result<Value> {
            using R = std::decay_t<decltype(r)>;
            // The last branch takes the remaining kind, ReadFeedbackReport. A new kind in the
            // variant would land there as well and not compile unless it converts to that type, so
            // it needs a branch of its own.
            if constexpr (std::is_same_v<R, manager::DeclareStepsReport>) return declare_steps(state, caller, r);
            else if constexpr (std::is_same_v<R, manager::UpdateStepReport>) return update_step(state, caller, r, now);
            else if constexpr (std::is_same_v<R, manager::SubmitReport>) return submit(state, caller, r, neighbours);
            else return read_feedback(state, caller, r);
        },
        report.value);
}

// The pinned plan becomes the task's implementation spec; the declaration
// then expects the task's revision after the link. The report record carries
// the implementation plan with declare_steps, so the link is made there.
Result<void> link_pinned_plan(ManagerSnapshot& state, std::uint64_t caller, manager::DeclareStepsReport& r,
                              const PinnedPlan& plan, const manager::ManagerNeighbourChecks& neighbours) {
    // The caller, attempt and expected revision go through this check before the plan index is
    // touched. The revision it returns is the one the link command must expect.
    const std::uint64_t revision = VANTORIL_TRY(
        manager::worker_report_task_revision(state, r.task_id, caller, r.attempt, r.expected_task_revision));
    const std::uint64_t workspace = manager::find_task(state, r.task_id)->workspace_id;
    // The index has to take in the plan's title and revision before the entry is looked up,
    // because the link below expects the entry's metadata revision as it stands after this step.
    VANTORIL_TRY(plans::observe_plan_metadata(state.plans, workspace, plan.name, plan.title, plan.revision));
    const manager::PlanMetadata* entry = plans::find_plan_index_entry(state.plans, workspace, plan.name);
    if (!entry) return fail("Implementation plan metadata disappeared");
    manager::PlanLinkCommand link;
    link.action = manager::PlanLinkAction::Add;
    link.task_id = r.task_id;
    link.expected_task_revision = revision;
    link.name = plan.name;
    link.role = manager::PlanLinkRole::ImplementationSpec;
    link.requirement = manager::PlanLinkRequirement::Required;
    link.expected_content_revision = plan.revision;
    link.expected_metadata_revision = entry->metadata_revision;
    // The link's time is in seconds: 1700000000123 ms becomes 1700000000.
    link.recorded_at = now_ms() / 1000;
    VANTORIL_TRY(manager::apply_core_manager_command(state, caller, manager::ManagerCommand{std::move(link)}, neighbours));
    const manager::ManagedTask* task = manager::find_task(state, r.task_id);
    if (!task) return fail("Task disappeared after implementation plan link");
    // The report is changed in place, since run_report declares the steps from the same object
    // next. If the link takes the task from revision 5 to 6, a declaration still expecting 5 would
    // be out of date.
    r.expected_task_revision = task->revision;
    return {};
}

}  // namespace

Result<PinnedPlan> pin_implementation_plan(const std::filesystem::path& workspace_folder,
                                           const manager::WorkerImplementationPlan& plan) {
    // Two failures are kept apart: a summary that cannot be read returns its own error, while an
    // empty result means that there is no such plan.
    const std::optional<plans::PlanSummary> summary = VANTORIL_TRY(plans::read_plan_summary(workspace_folder, plan.name));
    if (!summary)
        return fail("Implementation plan was not found; create plans/<name>.md with quarryden_plan or ordinary file "
                    "tools first");
    if (!summary->revision) return fail("Implementation plan revision is unavailable");
    // The expected revision is optional. Without it, whatever revision the file has now is pinned.
    if (plan.expected_revision && *plan.expected_revision != *summary->revision)
        return fail("Implementation plan revision changed: current=" + *summary->revision +
                    " expected=" + *plan.expected_revision);
    return PinnedPlan{summary->name, summary->title, *summary->revision};
}

Result<json::Value> handle_report_tool(ManagerSnapshot& state, std::uint64_t caller,
                                       const manager::WorkerReport& report, std::uint64_t now,
                                       const manager::ManagerNeighbourChecks& neighbours) {
    return run_report(state, caller, report, now, neighbours);
}

Result<json::Value> submit_worker_report_call(manager::runtime::ManagerRuntime& runtime, manager::WorkerReport report,
                                         std::uint64_t caller, const std::optional<PinnedPlan>& pinned,
                                         const std::string& receipt_namespace, const HandlerCall& call) {
    // The time is taken once, before the gate, and handed to the step update, so it does not
    // depend on when the mutation runs.
    const std::uint64_t now = now_ms();
    return manager::runtime::run_gated_mutation<Value>(runtime, [&](ManagerSnapshot& state) -> Result<Value> {
        // The link must come before run_report because it changes the revision the declaration
        // expects. A failure in either returns from the lambda before a receipt or outcome is
        // recorded.
        if (auto* declare = std::get_if<manager::DeclareStepsReport>(&report.value); declare && pinned)
            VANTORIL_TRY(link_pinned_plan(state, caller, *declare, *pinned, runtime.neighbours()));
        Value result = VANTORIL_TRY(run_report(state, caller, report, now, runtime.neighbours()));
        // The receipt and the command outcome store the same text, so the two records of this call
        // agree.
        const std::string body = json::write_compact(result);
        manager::record_tool_receipt(state, caller, receipt_namespace, call.call_id, call.canonical_request,
                                     manager::ReceiptClass::Applied, body);
        manager::append_command_outcome(
            state, manager::CommandOutcome{caller, call.receipt_id, call.call_id, call.canonical_request, true, body});
        return result;
    });
}

Result<json::Value> execute_report_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                             const HandlerCaller& caller, const HandlerCall& call) {
    manager::WorkerReport report = VANTORIL_TRY(manager::read_worker_report_request(call.arguments));
    // Feedback changes nothing, so it skips the gated mutation and is answered from the current
    // state.
    if (std::holds_alternative<manager::ReadFeedbackReport>(report.value))
        return handle_report_tool(runtime.state, caller.agent_id.value(), report, now_ms(), runtime.neighbours());
    std::optional<PinnedPlan> pinned;
    // The plan's file is read here so that no disk access for it happens inside the mutation; only
    // the pinned name, title and revision go in.
    if (const auto* declare = std::get_if<manager::DeclareStepsReport>(&report.value);
        declare && declare->implementation_plan) {
        const storage::Workspace* workspace = host.workspace(caller.workspace);
        // A missing workspace is reported in the same words as a missing plan, since there is no
        // folder to look in.
        if (!workspace) return fail("Implementation plan was not found; create plans/<name>.md with quarryden_plan or "
                                    "ordinary file tools first");
        pinned = VANTORIL_TRY(pin_implementation_plan(workspace->directory, *declare->implementation_plan));
    }
    return submit_worker_report_call(runtime, std::move(report), caller.agent_id.value(), pinned,
                                caller.receipt_namespace, call);
}

}  // namespace vantoril::tools::handlers
