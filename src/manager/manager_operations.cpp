/*
 * Routes a manager command to the function that carries it out. apply_core_manager_command builds
 * a CoreManagerOperations and hands it to the shared transaction, whose apply_variant visits the
 * command's variant with Apply. The handlers change the snapshot they are given and report through
 * an AppliedCommand or a failure.
 */
#include "manager/manager_operations.h"

#include "manager/manager_messages.h"
#include "manager/manager_plan_commands.h"
#include "manager/manager_task_results.h"
#include "manager/manager_tasks.h"

namespace vantoril::manager {
namespace {

// One overload per command type. An alternative that no overload accepts makes std::visit fail to
// compile, so a new command cannot go unhandled unnoticed.
struct Apply {
    ManagerSnapshot& state;
    ManagerActor actor;
    // Needed only by the reopen, plan link and plan status overloads, which pass it on to their
    // handlers.
    const ManagerNeighbourChecks& plans;
    Result<AppliedCommand> operator()(const CreateTaskCommand& c) const { return create_task(state, actor, c); }
    Result<AppliedCommand> operator()(const AssignTaskCommand& c) const { return assign_task(state, actor, c); }
    Result<AppliedCommand> operator()(const LaunchWorkerCommand& c) const { return launch_worker(state, actor, c); }
    Result<AppliedCommand> operator()(const SendMessageCommand& c) const { return send_message(state, actor, c); }
    Result<AppliedCommand> operator()(const SubmitResultCommand& c) const { return submit_result(state, actor, c); }
    Result<AppliedCommand> operator()(const ReviewResultCommand& c) const { return review_result(state, actor, c); }
    Result<AppliedCommand> operator()(const RequestHelpCommand& c) const { return request_help(state, actor, c); }
    Result<AppliedCommand> operator()(const CancelTaskCommand& c) const { return cancel_task(state, actor, c); }
    Result<AppliedCommand> operator()(const AmendTaskCommand& c) const { return amend_task(state, actor, c); }
    Result<AppliedCommand> operator()(const TaskLifecycleCommand& c) const {
        return reopen_task(state, actor, c, plans);
    }
    Result<AppliedCommand> operator()(const PlanLinkCommand& c) const {
        return change_plan_link(state, actor, c, plans);
    }
    Result<AppliedCommand> operator()(const PlanStatusCommand& c) const {
        return change_plan_status(state, actor, c, plans);
    }
};

}  // namespace

Result<AppliedCommand> CoreManagerOperations::apply_variant(ManagerSnapshot& state, ManagerActor actor,
                                                            ManagerCommand&& command) const {
    // The variant is visited as an lvalue and the overloads take const references, so the command
    // is not moved from.
    return std::visit(Apply{state, actor, plans_}, command.value);
}

Result<AppliedCommand> apply_core_manager_command(ManagerSnapshot& state, ManagerActor actor, ManagerCommand command,
                                                  const ManagerNeighbourChecks& neighbours) {
    // Keeps a reference to neighbours, which is enough because operations lives only for this
    // call. The same checks also go to the transaction itself.
    const CoreManagerOperations operations(neighbours);
    return apply_manager_command_transaction(state, actor, std::move(command), operations, neighbours);
}

}  // namespace vantoril::manager
