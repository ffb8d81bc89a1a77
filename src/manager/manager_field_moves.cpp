/*
 * Switches one text field of a task between inline text and a reference into a plan file. Both
 * functions compare the expected revision before they write, then raise the revision and append an
 * audit record. The move also validates the whole snapshot and restores a backup if that fails.
 */
#include "manager/manager_field_moves.h"

#include <string>

#include "base/text.h"
#include "json/record.h"
#include "manager/manager_audit.h"
#include "manager/manager_task_results.h"

namespace vantoril::manager {
namespace {

// Any field other than Description means the acceptance criteria. reference_of must make the same
// choice, or the text and the reference of different fields would be changed together.
std::string& text_of(ManagedTask& t, TaskField f) {
    return f == TaskField::Description ? t.description : t.acceptance_criteria;
}

std::optional<PlanFieldReference>& reference_of(ManagedTask& t, TaskField f) {
    return f == TaskField::Description ? t.description_ref : t.acceptance_criteria_ref;
}

std::string audit_detail(std::uint64_t task, TaskField f) {
    return "task=" + std::to_string(task) + " field=" + std::string(json::display_name(f));
}

}  // namespace

Result<void> apply_task_field_move_to_plan(ManagerSnapshot& state, ManagerActor actor, std::uint64_t task_id,
                                           std::uint64_t expected_revision, TaskField field,
                                           const PlanFieldReference& reference,
                                           const ManagerNeighbourChecks& neighbours) {
    ManagedTask* found = find_task(state, task_id);
    if (!found) return fail("Task not found");
    // The plan file is already written at this point, so a mismatch is reported as uncertain
    // although the snapshot is unchanged.
    if (found->revision != expected_revision)
        return fail(FailureCode::uncertain, "Task revision changed; the plan file may be an orphan and must be "
                                            "re-linked or removed explicitly");
    // Taken before the first write, so that it holds the state without the move.
    ManagerSnapshot backup = state;
    ManagedTask& task = *find_task(state, task_id);
    text_of(task, field).clear();
    reference_of(task, field) = reference;
    task.revision = saturating_next(task.revision);
    append_audit_record(state, actor_audit_text(actor), "move_field_to_plan", audit_detail(task_id, field));
    // Runs after the audit record is appended, so restoring the backup also removes the record of
    // a move that did not hold.
    if (auto valid = validate_manager_snapshot(state, neighbours); !valid) {
        state = std::move(backup);
        return valid;
    }
    return {};
}

Result<void> apply_task_field_reinline(ManagerSnapshot& state, ManagerActor actor, std::uint64_t task_id,
                                       std::uint64_t expected_revision, TaskField field, std::string_view text) {
    // The size is in bytes: 65536 passes and 65537 is refused. Blank text takes the same refusal,
    // so its message can show a size below the limit.
    if (base::is_blank(text) || text.size() > kTaskFieldLimit)
        return fail(FailureCode::gate_limit, "refused, no effect: task_field gate limit=" +
                                                 std::to_string(kTaskFieldLimit) +
                                                 " actual=" + std::to_string(text.size()));
    ManagedTask* task = find_task(state, task_id);
    if (!task) return fail("Task not found");
    if (task->revision != expected_revision) return fail("Task revision changed");
    text_of(*task, field) = std::string(text);
    // Cleared along with the text being set, so the field does not keep pointing at the plan file.
    reference_of(*task, field).reset();
    task->revision = saturating_next(task->revision);
    append_audit_record(state, actor_audit_text(actor), "reinline_task_field", audit_detail(task_id, field));
    return {};
}

}  // namespace vantoril::manager
