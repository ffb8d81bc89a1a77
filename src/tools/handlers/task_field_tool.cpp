/*
 * Moves a task's description or acceptance criteria into a plan file or back, then commits a
 * receipt for the change. Arguments, workspace and scope are checked before anything changes. A
 * move to a plan normally takes more than one call: the first records an intent and answers busy,
 * and a repeat of the same request writes the file once that intent is durable. The outer function
 * passes each result through settle_intent_failure, so a failed move also settles the intent it
 * left.
 */
#include "tools/handlers/task_field_tool.h"

#include "json/writer.h"
#include "manager/runtime/task_field_moves.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

namespace {

// Only a value held as Unsigned counts. A task_id sent as the string "7" gives nullopt, just like
// a missing one, and the caller answers "Supply task_id".
std::optional<std::uint64_t> unsigned_member(const Value& arguments, std::string_view key) {
    const Value* v = arguments.find(key);
    if (!v || v->kind() != json::Kind::Unsigned) return std::nullopt;
    return v->as_u64();
}

Result<json::Value> change_task_field(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                      const HandlerCaller& caller, const manager::ManagerScope& scope,
                                      const HandlerCall& call) {
    // Copied before any step can change the runtime, since a failed receipt commit at the end goes
    // back to this state.
    manager::ManagerSnapshot before = runtime.state;
    const Value& args = call.arguments;
    if (!args.is_object()) return fail("quarryden_task_field expects an object");
    json::TextRef action = json::member_string(args, "action");
    if (!action) return fail("Supply action");
    const auto task_id = unsigned_member(args, "task_id");
    if (!task_id) return fail("Supply task_id");
    const auto expected = unsigned_member(args, "expected_task_revision");
    if (!expected) return fail("Supply expected_task_revision");
    json::TextRef field_name = json::member_string(args, "field");
    if (!field_name || (*field_name != "acceptance_criteria" && *field_name != "description"))
        return fail("Choose description or acceptance_criteria");
    // The check above has left just two names, so whatever is not "description" must be
    // acceptance_criteria.
    const manager::TaskField field =
        *field_name == "description" ? manager::TaskField::Description : manager::TaskField::AcceptanceCriteria;

    const storage::Workspace* workspace = host.workspace(caller.workspace);
    const manager::ManagedTask* task = nullptr;
    // An unknown workspace keeps task null, so the return below also protects the later use of
    // workspace->directory.
    for (const manager::ManagedTask& t : runtime.state.tasks)
        if (workspace && t.id == *task_id && t.workspace_id == workspace->id.value()) task = &t;
    if (!task) return fail("Task not found in this workspace");
    // Only a group scope narrows access: a manager of group 4 is refused a task of group 5, while
    // another kind of scope passes.
    if (const auto* room = std::get_if<manager::GroupScope>(&scope.value); room && task->group_id != room->group_id)
        return fail("Task is outside this manager's scope");

    const std::filesystem::path folder(workspace->directory);
    Result<std::string> detail = fail("");
    // Bringing a field back does not wait for a saved intent, so it can finish within one call.
    if (*action == "reinline") {
        detail = manager::runtime::reinline_task_field_from_plan(runtime, folder, caller.agent_id.value(), *task_id,
                                                                 *expected, field);
    } else if (*action == "move_to_plan") {
        json::TextRef title = json::member_string(args, "title");
        if (!title) return fail("Supply a collision-safe new plan title");
        // The plan file is outside the manager state: it is written only once
        // the intent is saved. A run cut off after the write left the file,
        // which the same call then admits.
        std::optional<std::string> admitted;
        // A durable intent that this run did not record comes from an earlier run, which may have
        // written the file already. An intent recorded in this run skips the admission and goes on
        // to the write.
        if (find_saved_intent(runtime, caller, call) && !intent_recorded_in_this_run(runtime, call))
            admitted = VANTORIL_TRY(manager::runtime::admit_written_field_move(
                runtime, folder, caller.agent_id.value(), *task_id, *expected, field, *title));
        if (admitted) {
            detail = std::move(*admitted);
        } else {
            // Returns busy from here until the intent is durable; the write on the next line is
            // reached only after that.
            VANTORIL_TRY(await_saved_intent(runtime, caller, call, PlannedChange{"task field move", Value(), Value()}));
            detail = manager::runtime::move_task_field_to_plan_file(runtime, folder, caller.agent_id.value(),
                                                                    *task_id, *expected, field, *title);
        }
    } else {
        return fail("Choose move_to_plan or reinline");
    }
    if (!detail) return detail.failure();

    Value reply(Object::from_entries({{"detail", Value(*detail)}, {"status", Value("applied")}}));
    if (auto committed = commit_task_field_receipt(runtime, caller.agent_id.value(), caller.receipt_namespace,
                                                   call.call_id, call.canonical_request, json::write_compact(reply));
        !committed) {
        restore_pre_call_state(runtime, std::move(before));
        // The state can be put back but a written plan file stays, hence uncertain and not a plain
        // failure. settle_intent_failure keeps that class in the receipt.
        return fail(FailureCode::uncertain,
                    "uncertain, effect may exist: task field operation completed but its durable receipt was not "
                    "committed; an orphan plan may require recovery: " +
                        committed.error());
    }
    return reply;
}

}  // namespace

Result<json::Value> execute_task_field_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                 const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                 const HandlerCall& call) {
    return settle_intent_failure(runtime, caller, call, change_task_field(host, runtime, caller, scope, call));
}

}  // namespace vantoril::tools::handlers
