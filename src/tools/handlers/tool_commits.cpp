/*
 * Records in the manager state what became of a tool call, with receipts and, for some tools,
 * outcomes that can be replayed. A call with an effect outside the state first passes
 * await_saved_intent, which stores an Uncertain receipt and answers busy until durable_state holds
 * it. After the effect, a commit function settles the same call as Applied, or
 * settle_intent_failure settles it as Failed or Uncertain. Intents are found by caller, namespace,
 * call id and request digest, outcomes by caller and receipt id.
 */
#include "tools/handlers/tool_commits.h"

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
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

// The body must be JSON text, because replay_recorded_outcome parses it to answer a repeated call.
void record_outcome(ManagerSnapshot& state, std::uint64_t caller, const HandlerCall& call, std::string_view body,
                    std::size_t retention) {
    manager::append_command_outcome(state, manager::CommandOutcome{caller, call.receipt_id, call.call_id,
                                                                   call.canonical_request, true, std::string(body)});
    // Drops from the front, where the oldest entries are: with a retention of 2, adding C to A and
    // B removes A.
    if (state.outcomes.size() > retention) state.outcomes.erase_front(state.outcomes.size() - retention);
}

// Ties an intent to the request's content as well as its call id, so a reused id with other
// arguments does not normally match.
std::string canonical_digest(const HandlerCall& call) { return base::fnv1a_hex_digest(call.canonical_request); }

}  // namespace

// Searches durable_state and not state: an intent that is still waiting to be saved is not
// reported.
std::optional<manager::ToolIntent> find_saved_intent(const ManagerRuntime& runtime, const HandlerCaller& caller,
                                                     const HandlerCall& call) {
    return manager::find_tool_intent(runtime.durable_state, caller.agent_id.value(), caller.receipt_namespace,
                                     call.call_id, canonical_digest(call));
}

bool intent_recorded_in_this_run(const ManagerRuntime& runtime, const HandlerCall& call) {
    return runtime.intents_recorded.contains(call.receipt_id);
}

// Has three cases. An intent already durable lets the caller go on, one found only in state
// answers busy without a second write, and one found in neither is written first and then answers
// busy.
Result<void> await_saved_intent(ManagerRuntime& runtime, const HandlerCaller& caller, const HandlerCall& call,
                                const PlannedChange& plan) {
    // The body is built from the plan alone, so a repeated call must pass the same what, reply and
    // effect to be recognised. A changed plan yields other text and is recorded anew.
    const std::string body = manager::write_tool_intent_body(
        manager::ToolIntent{plan.what + " admitted; its outcome was not recorded", plan.reply, plan.effect});
    // Compared as written text: a value read back may hold its numbers in another kind.
    const auto held = [&](const ManagerSnapshot& state) {
        auto intent = manager::find_tool_intent(state, caller.agent_id.value(), caller.receipt_namespace,
                                                call.call_id, canonical_digest(call));
        return intent && manager::write_tool_intent_body(*intent) == body;
    };
    if (held(runtime.durable_state)) return {};
    if (!held(runtime.state)) {
        VANTORIL_TRY(run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
            manager::settle_tool_receipt(state, caller.agent_id.value(), caller.receipt_namespace, call.call_id,
                                         call.canonical_request, ReceiptClass::Uncertain, body);
            return {};
        }));
        // Reached only if the gated change succeeded, so a refused write does not mark the intent
        // as recorded in this run.
        runtime.intents_recorded.insert(call.receipt_id);
    }
    // settle_intent_failure recognises the wait by this code and this text together; changing
    // either here alone would make it settle a call that is still waiting.
    return fail(FailureCode::busy, std::string(kIntentSaving));
}

Result<json::Value> settle_intent_failure(ManagerRuntime& runtime, const HandlerCaller& caller,
                                          const HandlerCall& call, Result<json::Value> result) {
    // A success and the wait for the intent pass through untouched. A busy failure with any other
    // text is settled like the rest.
    if (result || (result.code() == FailureCode::busy && result.error() == kIntentSaving)) return result;
    // Looks in state, not durable_state, so an intent whose save is still pending is settled too.
    // Calls that never recorded an intent keep their result and gain no receipt.
    if (!manager::find_tool_intent(runtime.state, caller.agent_id.value(), caller.receipt_namespace, call.call_id,
                                   canonical_digest(call)))
        return result;
    std::string body;
    // Quoted and escaped as a JSON string, so the receipt body stays valid JSON whatever the error
    // text contains.
    json::append_json_string(body, result.error());
    const ReceiptClass receipt_class =
        result.code() == FailureCode::uncertain ? ReceiptClass::Uncertain : ReceiptClass::Failed;
    (void)run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::settle_tool_receipt(state, caller.agent_id.value(), caller.receipt_namespace, call.call_id,
                                     call.canonical_request, receipt_class, body);
        return {};
    });
    // The caller gets the original failure even when the settling change itself is refused.
    return result;
}

Result<void> commit_task_field_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                       std::string_view receipt_namespace, std::string_view call_id,
                                       std::string_view canonical_request, std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::settle_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request,
                                     ReceiptClass::Applied, body);
        return {};
    });
}

// The new group and the Applied receipt are set in one gated change, so neither is written without
// the other.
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
        // The agent is looked up again in the state being changed; if it is gone, the change fails
        // before the group or the receipt is touched.
        if (!moved) return fail("Agent disappeared after move");
        moved->group_id = new_room;
        manager::settle_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request,
                                     ReceiptClass::Applied, body);
        return {};
    });
}

Result<void> commit_collaboration_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                          std::string_view receipt_namespace, const HandlerCall& call,
                                          std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::settle_tool_receipt(state, caller, receipt_namespace, call.call_id, call.canonical_request,
                                     ReceiptClass::Applied, body);
        // Collaboration outcomes are trimmed to kOutcomeCapacity, agent control outcomes to
        // kToolOutcomeRetention. Both trim the same shared list, so either call can drop entries
        // left by the other.
        record_outcome(state, caller, call, body, manager::kOutcomeCapacity);
        return {};
    });
}

Result<void> commit_agent_control_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                          std::string_view receipt_namespace, const HandlerCall& call,
                                          std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::settle_tool_receipt(state, caller, receipt_namespace, call.call_id, call.canonical_request,
                                     ReceiptClass::Applied, body);
        record_outcome(state, caller, call, body, kToolOutcomeRetention);
        return {};
    });
}

// Writes a receipt but no outcome, so replay_recorded_outcome finds nothing for a call recorded
// only here.
Result<void> commit_applied_tool_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                         std::string_view receipt_namespace, std::string_view call_id,
                                         std::string_view canonical_request, std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::settle_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request,
                                     ReceiptClass::Applied, body);
        return {};
    });
}

// The caller chooses the class, which lets an effect that may have happened be kept apart from one
// that failed.
Result<void> record_failed_tool_receipt(ManagerRuntime& runtime, std::uint64_t caller,
                                        std::string_view receipt_namespace, std::string_view call_id,
                                        std::string_view canonical_request, ReceiptClass receipt_class,
                                        std::string_view body) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::settle_tool_receipt(state, caller, receipt_namespace, call_id, canonical_request, receipt_class,
                                     body);
        return {};
    });
}

// Uses the mutation form that yields a value, because the caller needs the flag open_inbox_batch
// returns.
Result<bool> hand_inbox_to_active_turn(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view session_id,
                                       std::string_view call_id) {
    return manager::runtime::run_gated_mutation<bool>(runtime, [&](ManagerSnapshot& state) {
        return manager::open_inbox_batch(state, agent_id, session_id, call_id);
    });
}

// Must be given the agent, session and call id that the batch was opened with.
Result<void> settle_tool_inbox_batch(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view session_id,
                                     std::string_view call_id, bool reached_provider) {
    return run_gated_change(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        manager::confirm_inbox_handoff(state, agent_id, session_id, call_id, reached_provider);
        return {};
    });
}

void restore_pre_call_state(ManagerRuntime& runtime, ManagerSnapshot snapshot) {
    // A save in flight may already hold the changed state; leave both alone.
    if (runtime.save_in_flight) return;
    (void)manager::commit_manager_state_candidate(runtime.state, snapshot, runtime.neighbours());
    // The snapshot is moved only after the commit above has used it; the other order would hand
    // over an emptied value.
    runtime.durable_state = std::move(snapshot);
    runtime.dirty = false;
    runtime.generation = manager::saturating_next(runtime.generation);
}

// Nullopt means no outcome is held for this call, including one already trimmed away. Otherwise
// the answer is the recorded one or a conflict failure.
std::optional<Result<json::Value>> replay_recorded_outcome(const ManagerSnapshot& state, std::uint64_t caller,
                                                           const HandlerCall& call) {
    for (const manager::CommandOutcome& outcome : state.outcomes) {
        if (outcome.manager_id != caller || outcome.decision_id != call.receipt_id) continue;
        // The same receipt id with a different request is a conflict: replaying the old answer
        // would report on work that was not asked for.
        if (outcome.canonical_payload != call.canonical_request)
            return Result<json::Value>(fail("Conflicting replay of a Quarryden tool call"));
        return json::parse(outcome.message);
    }
    return std::nullopt;
}

}  // namespace vantoril::tools::handlers
