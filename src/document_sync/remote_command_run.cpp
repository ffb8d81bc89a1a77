/*
 * Runs a command whose receipt in the ledger is still accepted and writes the outcome back to that
 * receipt. execute_ledger_command finds the receipt, rebuilds the command from it, repeats the
 * checks of identity and target, and passes the action to execute_manager_state_action, or queues
 * it directly when it is a message. The helpers change the caller's snapshot in place and can fail
 * halfway, so a copy taken just before the run is put back on failure. The receipt is then looked
 * up again by identity, because a pointer into the snapshot may not survive such a change.
 */
#include "document_sync/remote_command_run.h"

#include <type_traits>

#include "base/text.h"
#include "document_sync/prompt_bindings.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_host_roles.h"
#include "manager/manager_policy.h"

namespace vantoril::document_sync {
namespace {

using manager::ReceiptState;
using workspace_net::Action;

// Counted in bytes, as size() does: a reason of 16384 passes and one of 16385 is refused.
constexpr std::size_t kCancelReasonLimit = 16384;
constexpr std::string_view kOnlyQueuedCancel = "Only queued delivery can be cancelled, with a bounded reason";

Result<ExecutorResult> apply_command(manager::ManagerSnapshot& state, manager::ManagerCommand command,
                                     const ManagerRules& rules) {
    auto applied = manager::apply_manager_command_transaction(state, std::nullopt, std::move(command),
                                                              rules.operations, rules.neighbours);
    if (!applied.ok()) return applied.failure();
    const manager::AppliedCommand& a = applied.value();
    // Work the command left queued (a delivery to send, a worker to launch) is tracked elsewhere.
    const bool follow_up = (a.follow_up && std::holds_alternative<manager::DispatchFollowUp>(a.follow_up->value)) ||
                           (a.effect && std::holds_alternative<manager::CommandEffect::LaunchWorker>(a.effect->value));
    // Completed also covers a follow-up or an effect of another kind; just a dispatch or a worker
    // launch leaves the command queued.
    return ExecutorResult{follow_up ? ReceiptState::Queued : ReceiptState::Completed, a.message};
}

// Retries or cancels one delivery. An error can come after the delivery was already changed, so
// the caller must restore its copy of the state.
Result<ExecutorResult> run_delivery(manager::ManagerSnapshot& state, const Action::Delivery& d, std::uint64_t now_s,
                                    const ManagerRules& rules) {
    manager::Delivery* delivery = manager::find_delivery(state, d.delivery);
    if (!delivery) return fail("Delivery no longer exists");
    // Guards retry and cancel alike: the viewer decided on the state it last saw, and a delivery
    // that has moved on since then needs a new decision.
    if (delivery->state != d.expected_state) return fail("Delivery state changed; refresh before acting");
    if (d.retry) {
        auto retried = manager::retry_uncertain_delivery(state, d.delivery);
        if (!retried.ok()) return retried.failure();
        // The number in the text is the one the retry returned, not d.delivery, so the viewer can
        // follow the new attempt.
        return ExecutorResult{ReceiptState::Queued, "Explicit retry queued as delivery " +
                                                        std::to_string(retried.value()) +
                                                        "; earlier uncertain work may already have run"};
    }
    // Matching the expected state is not enough to cancel. A delivery that the viewer saw in a
    // later state, and that is still in it, passes the check above and stops here.
    if (delivery->state != manager::DeliveryState::Queued) return fail(std::string(kOnlyQueuedCancel));
    // An assignment is cancelled through its task, so the task's own rules apply and the delivery
    // is not touched directly here. This path needs a reason that is not blank; the other kinds
    // accept an empty one.
    if (delivery->kind == manager::DeliveryKind::Assignment) {
        if (base::is_blank(d.reason) || d.reason.size() > kCancelReasonLimit) return fail(std::string(kOnlyQueuedCancel));
        if (!delivery->task_id || !d.expected_task_revision)
            return fail("Assignment cancellation needs the current task revision");
        // The command is dated with now_s here because this path does not go through run_manager,
        // which stamps the commands that viewers send.
        manager::ManagerCommand cancel{
            manager::ManagerCommand::CancelTask{*delivery->task_id, *d.expected_task_revision, d.reason, now_s}};
        auto applied = apply_command(state, std::move(cancel), rules);
        if (!applied.ok()) return applied.failure();
        // Reports Completed even where apply_command found queued follow-up work; just its message
        // is passed on.
        return ExecutorResult{ReceiptState::Completed, applied.value().message};
    }
    if (d.reason.size() > kCancelReasonLimit) return fail(std::string(kOnlyQueuedCancel));
    delivery->state = manager::DeliveryState::Cancelled;
    if (delivery->kind == manager::DeliveryKind::Control) {
        // Cancelling a control delivery also stops its target manager. If that fails, the delivery
        // is already marked cancelled, and the caller's restore undoes it.
        VANTORIL_TRY(manager::set_manager_running(state, delivery->target_agent_id, false));
        return ExecutorResult{ReceiptState::Completed, "Queued control cancelled; manager paused"};
    }
    return ExecutorResult{ReceiptState::Completed, "Queued delivery cancelled"};
}

Result<ExecutorResult> run_manager(manager::ManagerSnapshot& state, manager::ManagerCommand command,
                                   std::uint64_t now_s, const ManagerRules& rules) {
    using M = manager::ManagerCommand;
    // Plan commands leave the state unchanged here. Executing marks the receipt as waiting for a
    // result that is recorded later.
    if (std::holds_alternative<M::PlanLink>(command.value) || std::holds_alternative<M::PlanStatus>(command.value))
        return ExecutorResult{ReceiptState::Executing, "Host plan revision check pending"};
    // The host's clock dates these records, not the viewer's.
    if (auto* c = std::get_if<M::CancelTask>(&command.value)) c->recorded_at = now_s;
    if (auto* c = std::get_if<M::AmendTask>(&command.value)) c->recorded_at = now_s;
    if (auto* c = std::get_if<M::TaskLifecycle>(&command.value)) c->recorded_at = now_s;
    return apply_command(state, std::move(command), rules);
}

}  // namespace

// Picks the handler by the action's type at compile time. An action type without a branch of its
// own falls to the last one and is reported as executing, so a new action that changes the manager
// state needs a branch here or it will compile and change nothing.
Result<ExecutorResult> execute_manager_state_action(manager::ManagerSnapshot& state, std::uint64_t workspace,
                                                    const workspace_net::Action& action, std::uint64_t now_s,
                                                    const ManagerRules& rules) {
    return std::visit(
        [&](const auto& a) -> Result<ExecutorResult> {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::ArchiveCompleted>) {
                manager::archive_completed_work(state, workspace);
                return ExecutorResult{ReceiptState::Completed, "Host archived completed tasks and deliveries"};
            } else if constexpr (std::is_same_v<T, Action::PauseWorkspace>) {
                auto paused = manager::pause_workspace_roles(state, workspace, a.roles);
                if (!paused.ok()) return paused.failure();
                return ExecutorResult{ReceiptState::Completed, "Workspace manager dispatch paused"};
            } else if constexpr (std::is_same_v<T, Action::Delivery>) {
                return run_delivery(state, a, now_s, rules);
            } else if constexpr (std::is_same_v<T, Action::CancelLaunch>) {
                for (auto& launch : state.launches) {
                    if (launch.id != a.launch) continue;
                    // A launch that has left the queue is refused rather than marked cancelled,
                    // since its work may have begun.
                    if (launch.state != manager::DeliveryState::Queued) return fail("Launch is no longer queued");
                    launch.state = manager::DeliveryState::Cancelled;
                    return ExecutorResult{ReceiptState::Completed, "Queued host launch cancelled"};
                }
                return fail("Launch no longer exists");
            } else if constexpr (std::is_same_v<T, Action::Message>) {
                // The binding that the delivery returns is dropped here, as ExecutorResult has no
                // place for it. execute_ledger_command needs it and so handles messages itself.
                auto binding = deliver_user_message(state, a.agent, a.text);
                if (!binding.ok()) return binding.failure();
                return ExecutorResult{ReceiptState::Queued, std::string(kMessageQueued)};
            } else if constexpr (std::is_same_v<T, Action::Manager>) {
                // The command is passed by value: the action is const, and run_manager overwrites
                // the dates in its copy.
                return run_manager(state, a.command, now_s, rules);
            } else if constexpr (std::is_same_v<T, Action::Role>) {
                auto applied = manager::apply_role_request(
                    state, workspace, manager::RoleRequest{a.scope, a.expected_revision, a.agent, a.policy});
                if (!applied.ok()) return applied.failure();
                return ExecutorResult{ReceiptState::Completed, "Host role updated"};
            } else if constexpr (std::is_same_v<T, Action::RoleRunning>) {
                auto applied = manager::apply_role_running(state, workspace, a.agent, a.expected_revision, a.running);
                if (!applied.ok()) return applied.failure();
                return ExecutorResult{ReceiptState::Completed, "Host role state updated"};
            } else {
                return ExecutorResult{ReceiptState::Executing, std::string(kAwaitingObservedResult)};
            }
        },
        action.value);
}

Result<manager::Receipt> execute_ledger_command(manager::ManagerSnapshot& state, const CommandAuthority& authority,
                                                std::string_view id, std::uint64_t now_ms, bool authority_valid,
                                                bool edits_enabled, const WorkspaceTargets& targets,
                                                const ManagerRules& rules) {
    manager::Receipt* receipt = find_remote_receipt(state.remote_commands, authority, id);
    if (!receipt) return fail("Unknown command");
    // This makes a command run once. After the first run the outcome is no longer Accepted, so a
    // second call returns the stored receipt and changes nothing.
    if (receipt->outcome != ReceiptState::Accepted) return *receipt;

    Result<void> admitted;
    Result<Action> action = workspace_net::read_action_from_value(receipt->command.action);
    if (!action.ok()) {
        admitted = fail("Invalid command");
    } else {
        const Command command{receipt->command.version, receipt->command.id, receipt->command.workspace,
                              receipt->command.incarnation, action.value()};
        // Time passes between admission and the run, so the authority is judged again at the
        // present now_ms. The first refusal wins: the target is checked after the identity has
        // passed, and the edits switch comes last.
        admitted = check_command_identity(authority, command, now_ms, authority_valid);
        if (admitted) admitted = check_target_in_workspace(state, receipt->workspace, command.action, targets);
        if (admitted && !edits_enabled) admitted = fail(std::string(kEditsDisabled));
    }
    if (!admitted) {
        // A refusal is a successful Result holding a Refused receipt. A failed Result, such as for
        // an unknown identity, means there is no receipt to answer with.
        receipt->outcome = ReceiptState::Refused;
        receipt->detail = fit_receipt_detail(admitted.error());
        drop_refused_payload(*receipt);
        return *receipt;
    }

    // Copied after the checks and before the first change, so it still holds this receipt as
    // Accepted. The workspace is copied out too, as the receipt pointer may not stay valid during
    // the run.
    const manager::ManagerSnapshot kept = state;
    const std::uint64_t workspace = receipt->workspace;
    std::optional<std::string> binding;
    Result<ExecutorResult> result = ExecutorResult{};
    if (const auto* m = std::get_if<Action::Message>(&action.value().value)) {
        auto bound = deliver_user_message(state, m->agent, m->text);
        if (bound.ok()) {
            binding = bound.value();
            result = ExecutorResult{ReceiptState::Queued, std::string(kMessageQueued)};
        } else {
            result = bound.failure();
        }
    } else {
        // The manager state counts in whole seconds: 65900 ms becomes 65.
        result = execute_manager_state_action(state, workspace, action.value(), now_ms / 1000, rules);
    }

    if (!result.ok()) {
        const std::string failure = result.error();
        // The restore must come before the receipt is written. It brings back the Accepted
        // receipt, so an outcome set earlier would be lost and the command could run again.
        VANTORIL_TRY(manager::commit_manager_state_candidate(state, kept, rules.neighbours));
        receipt = find_remote_receipt(state.remote_commands, authority, id);
        receipt->outcome = ReceiptState::Failed;
        receipt->detail = fit_receipt_detail(failure);
        drop_refused_payload(*receipt);
        return *receipt;
    }
    // The run may have replaced or grown the ledger, so the earlier pointer is not reused.
    receipt = find_remote_receipt(state.remote_commands, authority, id);
    receipt->outcome = result.value().outcome;
    receipt->detail = fit_receipt_detail(result.value().message);
    if (binding) receipt->prompt_binding = binding;
    drop_refused_payload(*receipt);
    return *receipt;
}

}  // namespace vantoril::document_sync
