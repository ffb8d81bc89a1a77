#include "tools/handlers/tool_commits.h"

#include "json/text_reader.h"
#include "manager/manager_audit.h"
#include "manager/manager_inbox.h"
#include "manager/manager_receipts.h"
#include "manager/manager_state.h"

namespace vantoril::tools::handlers {

using manager::ManagerSnapshot;
using manager::ReceiptClass;
using manager::runtime::ManagerRuntime;
using manager::runtime::run_gated_change;

namespace {

void record_outcome(ManagerSnapshot& state, std::uint64_t caller, const HandlerCall& call, std::string_view body,
                    std::size_t retention) {
    manager::append_command_outcome(state, manager::CommandOutcome{caller, call.receipt_id, call.call_id,
                                                                   call.canonical_request, true, std::string(body)});
    if (state.outcomes.size() > retention)
        state.outcomes.erase(state.outcomes.begin(),
                             state.outcomes.begin() + static_cast<std::ptrdiff_t>(state.outcomes.size() - retention));
}

}  // namespace

Result<void> commit_applied_tool_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                         std::string_view receipt_namespace, std::string_view call_id,
                                         std::string_view canonical_request, std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::record_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request,
                                     ReceiptClass::Applied, body);
        return {};
    });
}

Result<void> commit_agent_move(ManagerRuntime& runtime, std::uint64_t agent_id, std::uint64_t new_room,
                               std::uint64_t caller, std::string_view receipt_namespace, std::string_view call_id,
                               std::string_view canonical_request, std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::AgentRecord* moved = nullptr;
        for (manager::AgentRecord& a : state.agents)
            if (a.id == agent_id) {
                moved = &a;
                break;
            }
        if (!moved) return fail("Agent disappeared after move");
        moved->group_id = new_room;
        manager::record_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request,
                                     ReceiptClass::Applied, body);
        return {};
    });
}

Result<void> commit_collaboration_change(ManagerRuntime& runtime, std::uint64_t caller,
                                         std::string_view receipt_namespace, const HandlerCall& call,
                                         std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::record_tool_receipt(state, caller, receipt_namespace, call.call_id, call.canonical_request,
                                     ReceiptClass::Applied, body);
        record_outcome(state, caller, call, body, manager::kOutcomeCapacity);
        return {};
    });
}

Result<void> commit_agent_control_request(ManagerRuntime& runtime, std::uint64_t caller,
                                          std::string_view receipt_namespace, const HandlerCall& call,
                                          std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::record_tool_receipt(state, caller, receipt_namespace, call.call_id, call.canonical_request,
                                     ReceiptClass::Applied, body);
        record_outcome(state, caller, call, body, kToolOutcomeRetention);
        return {};
    });
}

Result<void> record_failed_tool_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                        std::string_view receipt_namespace, std::string_view call_id,
                                        std::string_view canonical_request, ReceiptClass receipt_class,
                                        std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::record_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request, receipt_class,
                                     body);
        return {};
    });
}

Result<bool> hand_inbox_to_active_turn(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view session_id,
                                       std::string_view call_id) {
    return manager::runtime::run_gated_mutation<bool>(runtime, [&](ManagerSnapshot& state) {
        return manager::open_inbox_batch(state, agent_id, session_id, call_id);
    });
}

Result<void> settle_tool_inbox_batch(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view session_id,
                                     std::string_view call_id, bool reached_provider) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::confirm_inbox_handoff(state, agent_id, session_id, call_id, reached_provider);
        return {};
    });
}

void restore_manager_state(ManagerRuntime& runtime, ManagerSnapshot snapshot) {
    // A save in flight may already hold the changed state; leave both alone.
    if (runtime.save_in_flight) return;
    (void)manager::commit_manager_state_candidate(runtime.state, snapshot, runtime.neighbours());
    runtime.durable_state = std::move(snapshot);
    runtime.dirty = false;
    runtime.generation = manager::saturating_next(runtime.generation);
}

std::optional<Result<json::Value>> replay_recorded_outcome(const ManagerSnapshot& state, std::uint64_t caller,
                                                           const HandlerCall& call) {
    for (const manager::CommandOutcome& outcome : state.outcomes) {
        if (outcome.manager_id != caller || outcome.decision_id != call.receipt_id) continue;
        if (outcome.canonical_payload != call.canonical_request)
            return Result<json::Value>(fail("Conflicting replay of a Quarryden tool call"));
        return json::parse(outcome.message);
    }
    return std::nullopt;
}

}  // namespace vantoril::tools::handlers
