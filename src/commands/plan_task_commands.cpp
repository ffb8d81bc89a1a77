/*
 * Runs plan and task commands against a project folder and the manager runtime, and reports each
 * as applied, refused or uncertain. The functions check what the viewer last saw or which
 * workspace a task belongs to, then hand the work to the plan or runtime layer and turn its result
 * into an outcome. None of them changes anything without a runtime. Uncertain is kept apart from
 * refused for plan file commands and task field moves, where a failure may still have had an
 * effect.
 */
#include "commands/plan_task_commands.h"

#include <type_traits>
#include <variant>

#include "base/clock.h"
#include "commands/saved_lookups.h"
#include "manager/manager_operations.h"
#include "manager/manager_task_results.h"
#include "manager/runtime/existing_plan_links.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/manager_runtime.h"
#include "manager/runtime/manager_window_operations.h"
#include "manager/runtime/task_field_moves.h"
#include "plans/plan_commands.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::window {
namespace {

namespace rt = manager::runtime;
using Outcome = WorkspaceCommandOutcome;

Outcome gate_closed() { return Outcome::refused(std::string(rt::kGateClosed)); }

// An uncertain failure may have left an effect behind.
Outcome from_error(const Failure& failure) {
    if (failure.code == FailureCode::uncertain) return Outcome::uncertain(failure.text);
    return Outcome::refused(failure.text);
}

}  // namespace

Outcome run_plan_command(rt::ManagerRuntime* runtime, const std::filesystem::path& folder, std::uint64_t workspace_id,
                         const workspace_net::Action::Plan& action) {
    if (!runtime) return gate_closed();
    // Delete is the starting value because the visit below sets only Write and Append. A further
    // alternative needs its own branch there, or it would run as a deletion with empty content.
    plans::PlanFileAction kind = plans::PlanFileAction::Delete;
    // Only a view of text held by `action`, which outlives the command call below.
    std::string_view content;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, workspace_net::PlanAction::Write>) {
                kind = plans::PlanFileAction::Write;
                content = a.content;
            } else if constexpr (std::is_same_v<T, workspace_net::PlanAction::Append>) {
                kind = plans::PlanFileAction::Append;
                content = a.content;
            }
        },
        action.action.value);
    plans::PlanCommandEffects effects;
    // The callbacks connect the plan file command to the manager's records. They capture the
    // runtime pointer, which was checked for null above, and pass on the workspace they are called
    // with.
    effects.record_observation = [runtime](std::uint64_t workspace, const plans::PlanDocument& doc) {
        return rt::record_observed_plan_revisions(*runtime, {workspace, doc.name, doc.title, doc.revision});
    };
    effects.flag_orphaned = [runtime](std::uint64_t workspace, std::string_view name) {
        return rt::flag_manager_plan_record(*runtime, workspace, name);
    };
    const plans::PlanCommandOutcome done = plans::execute_plan_file_command(
        folder, workspace_id, runtime->state.plans, action.name, action.expected_revision, kind, content, effects);
    switch (done.kind) {
        case plans::PlanCommandOutcome::Kind::Applied: return Outcome::applied(done.text);
        case plans::PlanCommandOutcome::Kind::Uncertain: return Outcome::uncertain(done.text);
        // Leaves the switch for the shared refusal below, which still carries the text of the
        // failure.
        case plans::PlanCommandOutcome::Kind::Failed: break;
    }
    return Outcome::refused(done.text);
}

Outcome run_manager_plan_command(rt::ManagerRuntime* runtime, const std::filesystem::path& folder,
                                 std::uint64_t workspace_id, const workspace_net::Action::Manager& action) {
    // A copy, because the host fills in fields of its own before the command is moved into the
    // runtime.
    manager::ManagerCommand command = action.command;
    std::string name, expected_content;
    bool check_content = true;
    if (auto* link = std::get_if<manager::PlanLinkCommand>(&command.value)) {
        // The host's clock replaces any time that came with the command.
        link->recorded_at = base::now_unix_seconds();
        name = link->name;
        expected_content = link->expected_content_revision;
        // Removing a link skips the content check, so it still works when the plan file is missing
        // or has changed since the viewer saw it.
        check_content = link->action != manager::PlanLinkAction::Remove;
    } else if (auto* status = std::get_if<manager::PlanStatusCommand>(&command.value)) {
        status->recorded_at = base::now_unix_seconds();
        // The host's workspace, whatever the viewer wrote.
        status->workspace_id = workspace_id;
        name = status->name;
        expected_content = status->expected_content_revision;
    } else {
        // Other manager commands stop here, before a file is read or the runtime is used.
        return Outcome::refused("This command does not need an external plan operation");
    }
    if (check_content) {
        auto plan = plans::read_plan(folder, name);
        if (!plan) return Outcome::refused(plan.error());
        // The comparison is exact: a viewer who saw "r1" is refused once the file reads as "r2",
        // so a link or status is not recorded against content the viewer has not seen.
        if (plan->revision != expected_content)
            return Outcome::refused("Plan content changed on the host; refresh before changing links or lifecycle");
    }
    // Tested after the file check, so a stale plan is reported as stale even when there is no
    // runtime.
    if (!runtime) return gate_closed();
    if (auto* link = std::get_if<manager::PlanLinkCommand>(&command.value)) {
        const manager::ManagedTask* task = manager::find_task(runtime->state, link->task_id);
        // Only a task found in another workspace is refused here. An id that finds no task goes on
        // to apply_plan_command, and any error from there becomes the refusal.
        if (task && task->workspace_id != workspace_id) return Outcome::refused("Task is outside the admitted workspace");
    }
    // `link` and `status` point into `command`, so nothing after this move may read through them.
    auto applied = rt::apply_plan_command(*runtime, std::move(command), std::nullopt);
    if (!applied) return Outcome::refused(applied.error());
    return Outcome::applied(*applied);
}

Outcome run_link_existing_plan(rt::ManagerRuntime* runtime, const std::filesystem::path& folder,
                               std::uint64_t workspace_id, const workspace_net::Action::LinkExistingPlan& action) {
    if (!runtime) return gate_closed();
    const manager::ManagedTask* task = manager::find_task(runtime->state, action.task);
    // As for plan links, an unknown task passes this test and is left to link_existing_plan.
    if (task && task->workspace_id != workspace_id) return Outcome::refused("Task is outside the admitted workspace");
    auto linked = rt::link_existing_plan(*runtime, folder, workspace_id, action.task, action.expected_revision,
                                         action.name, action.role, action.requirement);
    if (!linked) return Outcome::refused(linked.error());
    return Outcome::applied("Host linked the current plan revision to the task");
}

Outcome run_task_field(rt::ManagerRuntime* runtime, const std::filesystem::path& folder, std::uint64_t workspace_id,
                       const workspace_net::Action::TaskField& action) {
    // Checked before the plan file is written, so a closed gate leaves no file behind.
    if (!runtime || !rt::storage_gate_open(*runtime)) return gate_closed();
    const manager::ManagedTask* task = manager::find_task(runtime->state, action.task);
    // Stricter than the link commands: a missing task is refused too, with the same text as one
    // from another workspace.
    if (!task || task->workspace_id != workspace_id) return Outcome::refused("Task is outside the admitted workspace");
    // The title picks the direction. With one, the field moves out into a plan file of that title;
    // without one, the plan's text goes back into the task.
    auto done = action.title ? rt::move_task_field_to_plan_file(*runtime, folder, std::nullopt, action.task,
                                                                action.expected_revision, action.field, *action.title)
                             : rt::reinline_task_field_from_plan(*runtime, folder, std::nullopt, action.task,
                                                                 action.expected_revision, action.field);
    // Passes the whole failure, not just its text, so that an uncertain one is not shown as a
    // plain refusal.
    if (!done) return from_error(done.failure());
    return Outcome::applied(*done);
}

Outcome run_recover_field_plan(rt::ManagerRuntime* runtime, const std::filesystem::path& folder,
                               std::uint64_t workspace_id, const workspace_net::Action::RecoverFieldPlan& action) {
    if (!runtime) return gate_closed();
    // The revision is part of the key, so a record that now carries another plan revision is not
    // found and the viewer has to refresh.
    const manager::FieldMoveOrphan* found =
        find_field_move_orphan(runtime->field_move_orphans, workspace_id, action.name, action.plan_revision);
    if (!found) return Outcome::refused("Recovery record changed; refresh before recovering the plan");
    // Copied because `found` points into the runtime's own list. The calls below get that runtime
    // and may change the list, which could leave the pointer dangling.
    const manager::FieldMoveOrphan orphan = *found;
    auto done = action.relink ? rt::relink_field_move_orphan(*runtime, folder, std::nullopt, orphan)
                              : rt::remove_field_move_orphan(*runtime, folder, workspace_id, orphan);
    if (!done) return Outcome::refused(done.error());
    return Outcome::applied("Host completed plan recovery");
}

}  // namespace vantoril::window
