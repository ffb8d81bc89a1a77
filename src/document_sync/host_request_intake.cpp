#include "document_sync/host_request_intake.h"

#include <utility>
#include <vector>

#include "document_sync/prompt_bindings.h"

namespace vantoril::document_sync {
namespace {

using manager::ReceiptState;
using RequestKind = HostRequest::Kind;

void answer(HostRequest& request, Reply reply) { request.reply.put(HostAnswer{std::move(reply)}); }

void refuse(HostRequest& request, std::string_view text) {
    answer(request, Reply{Reply::CommandRefused{request.id, std::string(text)}});
}

std::optional<manager::Receipt> receipt_of(IntakeWindow& window, const HostRequest& request) {
    const manager::Receipt* r =
        find_remote_receipt(window.manager_state().remote_commands, request.authority, request.id);
    if (!r) return std::nullopt;
    return *r;
}

const manager::Receipt* durable_receipt_of(IntakeWindow& window, const HostRequest& request) {
    return find_remote_receipt(window.durable_manager_state().remote_commands, request.authority, request.id);
}

// The outcome of an executing command, produced once and held until it is
// recorded.
void produce_outcome(IntakeWindow& window, IntakeState& state, const HostRequest& request,
                     const manager::Receipt& receipt, const std::string& key, std::uint64_t now, bool authority_valid) {
    const bool admin = window.administration_enabled();
    if (request.kind == RequestKind::Command) {
        if (std::holds_alternative<workspace_net::Action::Connection>(request.command.action.value) &&
            check_command_identity(request.authority, request.command, now, authority_valid).ok()) {
            if (!admin) {
                state.unrecorded_remote_outcomes[key] = {ObservedClass::Refused, std::string(kAdministrationDisabled)};
                return;
            }
            std::optional<ObservedResult> started =
                window.start_connection_operation(request.authority, request.command.action, key);
            if (started)
                state.unrecorded_remote_outcomes[key] = std::move(*started);
            else
                state.in_flight_remote_operations[key] = true;
            return;
        }
    }
    ObservedResult outcome;
    if (!admin) {
        outcome = {ObservedClass::Refused, std::string(kAdministrationDisabledBefore)};
    } else {
        std::optional<Command> command;
        if (request.kind == RequestKind::Command) {
            command = request.command;
        } else if (auto action = workspace_net::read_action_from_value(receipt.command.action); action.ok()) {
            command = Command{receipt.command.version, receipt.command.id, receipt.command.workspace,
                              receipt.command.incarnation, std::move(action).value()};
        }
        Result<void> admitted;
        if (!command)
            admitted = fail("Invalid command");
        else
            admitted = check_command_identity(request.authority, *command, now, authority_valid);
        if (!admitted)
            outcome = {ObservedClass::Refused, admitted.error()};
        else if (request.kind != RequestKind::Command && !receipt.payload_retained)
            outcome = {ObservedClass::Refused, std::string(kInputNotRetained)};
        else
            outcome = window.execute_action(request.authority.workspace, command->action);
    }
    state.unrecorded_remote_outcomes[key] = std::move(outcome);
}

// Plan, manager, task field, plan link and template commands change the
// manager state through its storage gate while they run: they wait for the
// gate rather than run behind a save (and be refused by it, a plan file
// perhaps already written).
bool runs_behind_storage_gate(const HostRequest& request, const manager::Receipt& receipt) {
    auto gated = [](const workspace_net::Action& action) {
        using workspace_net::Action;
        return std::holds_alternative<Action::Plan>(action.value) ||
               std::holds_alternative<Action::Manager>(action.value) ||
               std::holds_alternative<Action::TaskField>(action.value) ||
               std::holds_alternative<Action::LinkExistingPlan>(action.value) ||
               std::holds_alternative<Action::RecoverFieldPlan>(action.value) ||
               std::holds_alternative<Action::TemplateFromAgent>(action.value);
    };
    if (request.kind == RequestKind::Command) return gated(request.command.action);
    auto action = workspace_net::read_action_from_value(receipt.command.action);
    return action.ok() && gated(action.value());
}

enum class Step : std::uint8_t { Answered, Kept };

Step walk_lapsed(IntakeWindow& window, IntakeState& state, HostRequest& request, std::uint64_t now) {
    if (request.kind == RequestKind::Sync) {
        request.reply.put(HostAnswer{SyncSample{request.id, std::nullopt, std::string(kAuthorityLapsed)}});
        return Step::Answered;
    }
    const std::string key = remote_command_key(request.authority, request.id);
    if (state.in_flight_remote_operations.contains(key)) return Step::Kept;
    std::optional<manager::Receipt> receipt = receipt_of(window, request);
    if (receipt && receipt->outcome == ReceiptState::Executing) {
        if (window.storage_gate_open()) {
            ObservedResult result{ObservedClass::Refused, std::string(kExpiredBeforeDispatch)};
            if (auto it = state.unrecorded_remote_outcomes.find(key); it != state.unrecorded_remote_outcomes.end()) {
                result = it->second;
                if (result.result != ObservedClass::Refused && result.result != ObservedClass::Succeeded)
                    result.result = ObservedClass::Uncertain;
            }
            (void)record_remote_command_result(window, request.authority, request.id, result);
        }
        return Step::Kept;
    }
    // An admitted command whose session ended is settled now rather than left
    // accepted for a query that may never come: its run refuses it.
    if (receipt && receipt->outcome == ReceiptState::Accepted && window.storage_gate_open()) {
        auto run = run_accepted_remote_command(window, request.authority, request.id, now, false,
                                          window.administration_enabled());
        if (run.ok() && run.value().outcome != ReceiptState::Accepted) return Step::Kept;
    }
    if (receipt && receipt->outcome == ReceiptState::Accepted && !window.storage_gate_open()) return Step::Kept;
    state.unrecorded_remote_outcomes.erase(key);
    refuse(request, kAuthorityLapsedReconcile);
    return Step::Answered;
}

Step walk_request(IntakeWindow& window, IntakeState& state, HostRequest& request, std::uint64_t now, bool& sampled) {
    const bool authority_valid = request.session_still_admitted();
    if (!authority_valid || now >= request.authority.expires_at_ms) return walk_lapsed(window, state, request, now);

    switch (request.kind) {
    case RequestKind::Sync:
        if (sampled) return Step::Kept;
        sampled = true;
        request.reply.put(HostAnswer{window.sample_owner(request, now)});
        return Step::Answered;
    case RequestKind::Read: answer(request, window.read_page(request, now)); return Step::Answered;
    case RequestKind::Command:
    case RequestKind::ReceiptQuery:
    case RequestKind::Raw: break;
    }

    std::optional<manager::Receipt> receipt = receipt_of(window, request);
    if (!receipt) {
        if (!window.storage_gate_open()) return Step::Kept;
        switch (request.kind) {
        case RequestKind::Command: {
            auto admitted =
                admit_remote_command_gated(window, request.authority, request.command, now, authority_valid);
            if (!admitted.ok()) {
                refuse(request, admitted.error());
                return Step::Answered;
            }
            return Step::Kept;
        }
        case RequestKind::ReceiptQuery: refuse(request, kNoRetainedReceipt); return Step::Answered;
        default: refuse(request, kRawNotCommand); return Step::Answered;
        }
    }

    if (request.kind == RequestKind::Command) {
        Result<std::string> digest = ledger_command_digest(request.command, window.ledger_secret());
        if (!digest.ok() || digest.value() != receipt->digest) {
            refuse(request, kOtherPayload);
            return Step::Answered;
        }
    }
    const std::string key = remote_command_key(request.authority, request.id);
    switch (receipt->outcome) {
    case ReceiptState::Accepted:
        if (window.storage_gate_open())
            (void)run_accepted_remote_command(window, request.authority, request.id, now, authority_valid,
                                         window.administration_enabled());
        return Step::Kept;
    case ReceiptState::Executing:
        if (state.in_flight_remote_operations.contains(key)) return Step::Kept;
        if (!state.unrecorded_remote_outcomes.contains(key)) {
            if (!window.storage_gate_open() && runs_behind_storage_gate(request, *receipt)) return Step::Kept;
            // The effect runs once "executing" is saved: a restart before then
            // finds the command accepted and may run it.
            const manager::Receipt* durable = durable_receipt_of(window, request);
            if (!durable || durable->outcome != ReceiptState::Executing) return Step::Kept;
            produce_outcome(window, state, request, *receipt, key, now, authority_valid);
        }
        if (state.in_flight_remote_operations.contains(key)) return Step::Kept;
        if (window.storage_gate_open())
            (void)record_remote_command_result(window, request.authority, request.id, state.unrecorded_remote_outcomes[key]);
        return Step::Kept;
    default: {
        // A settled receipt is answered once it is saved.
        const manager::Receipt* durable = durable_receipt_of(window, request);
        if (!durable || durable->outcome != receipt->outcome) return Step::Kept;
        state.unrecorded_remote_outcomes.erase(key);
        answer(request, receipt_reply(*durable));
        return Step::Answered;
    }
    }
}

}  // namespace

Result<manager::Receipt> admit_remote_command_gated(IntakeWindow& window, const CommandAuthority& authority,
                                              const Command& command, std::uint64_t now_ms,
                                              bool authority_valid) {
    std::optional<manager::Receipt> receipt;
    const WorkspaceTargets targets = window.workspace_targets();
    const std::string secret(window.ledger_secret());
    auto changed = window.change_manager_state([&](manager::ManagerSnapshot& state) -> Result<void> {
        auto admitted = admit_command_to_ledger(state, authority, command, now_ms, authority_valid, secret, targets);
        if (!admitted.ok()) return admitted.failure();
        receipt = std::move(admitted).value();
        return {};
    });
    if (!changed.ok()) return changed.failure();
    return *receipt;
}

Result<manager::Receipt> run_accepted_remote_command(IntakeWindow& window, const CommandAuthority& authority,
                                                std::string_view id, std::uint64_t now_ms, bool authority_valid,
                                                bool edits_enabled) {
    std::optional<manager::Receipt> receipt;
    const WorkspaceTargets targets = window.workspace_targets();
    auto changed = window.change_manager_state([&](manager::ManagerSnapshot& state) -> Result<void> {
        auto run = execute_ledger_command(state, authority, id, now_ms, authority_valid, edits_enabled, targets,
                                          window.manager_rules());
        if (!run.ok()) return run.failure();
        receipt = std::move(run).value();
        return {};
    });
    if (!changed.ok()) return changed.failure();
    return *receipt;
}

Result<void> record_remote_command_result(IntakeWindow& window, const CommandAuthority& authority,
                                            std::string_view id, const ObservedResult& result) {
    return window.change_manager_state(
        [&](manager::ManagerSnapshot& state) { return record_ledger_external_result(state, authority, id, result); });
}

std::size_t handle_remote_viewer_commands(IntakeWindow& window, IntakeState& state, HostRequestChannel& channel) {
    while (state.pending_host_requests.size() < kMaxPendingHostRequests) {
        std::optional<HostRequest> next = channel.try_receive_host_request();
        if (!next) break;
        state.pending_host_requests.push_back(std::move(*next));
    }
    std::deque<HostRequest> walk = std::exchange(state.pending_host_requests, {});
    std::deque<HostRequest> kept;
    const std::uint64_t now = window.now_ms();
    bool sampled = false;
    for (HostRequest& request : walk)
        if (walk_request(window, state, request, now, sampled) == Step::Kept) kept.push_back(std::move(request));
    state.pending_host_requests = std::move(kept);
    return state.pending_host_requests.size();
}

void observe_operation_result(IntakeState& state, const std::string& key, ObservedResult result) {
    state.in_flight_remote_operations.erase(key);
    state.unrecorded_remote_outcomes[key] = std::move(result);
}

}  // namespace vantoril::document_sync
