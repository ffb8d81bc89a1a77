/*
 * Sends one agent's message to another as a single gated mutation and builds the JSON answer from
 * what that mutation left in the state. The send command runs first, then the answer is read from
 * the deliveries and pending events of the same state, and the receipt and outcome are written
 * last with that answer as their body. A failure in the command or the lookup therefore returns
 * before either record is made.
 */
#include "tools/handlers/structured_message.h"

#include "json/writer.h"
#include "manager/manager_operations.h"
#include "manager/manager_receipts.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

Result<json::Value> structured_message_result(const manager::ManagerSnapshot& state, std::uint64_t sender,
                                              std::uint64_t recipient, const std::string& correlation,
                                              std::string detail) {
    const manager::Delivery* delivery = nullptr;
    // One correlation can carry several messages between the same two agents, so the scan runs
    // from the back. If deliveries 4 and 9 both match, 9 is met first and ends the loop.
    for (auto it = state.deliveries.rbegin(); it != state.deliveries.rend(); ++it)
        if (it->kind == manager::DeliveryKind::Message && it->target_agent_id == recipient &&
            it->sender_agent_id == sender && it->correlation_id == correlation) {
            delivery = &*it;
            break;
        }
    // Everything below reads through the delivery, so a missing one ends the call as a failure.
    if (!delivery) return fail("Structured message Delivery was not retained");
    const manager::PendingManagerEvent* trigger = nullptr;
    // Having no event for the delivery is a valid result and not an error: trigger stays null.
    for (const auto& event : state.pending_events)
        if (event.delivery_id == delivery->id) {
            trigger = &event;
            break;
        }
    json::Object trigger_object;
    trigger_object.set("recorded", trigger != nullptr);
    // Null stands for two cases, no event at all or an event without a blocking reason; "recorded"
    // tells them apart.
    trigger_object.set("wake_blocked_reason", trigger && trigger->wake_blocked_reason
                                                  ? json::Value(*trigger->wake_blocked_reason)
                                                  : json::Value());
    json::Object result;
    result.set("receipt_class", "applied");
    result.set("duplicate", false);
    result.set("delivery_id", delivery->id);
    result.set("delivery_state", json::write_to_value(delivery->state));
    result.set("correlation_id", correlation);
    // This and the next two values are constants, not read from the delivery. Null leaves the
    // question open where false would answer it.
    result.set("provider_turn_started", false);
    result.set("context_included", json::Value());
    result.set("handled", json::Value());
    result.set("trigger", json::Value(std::move(trigger_object)));
    result.set("detail", std::move(detail));
    return json::Value(std::move(result));
}

void record_applied_tool_call(manager::ManagerSnapshot& state, std::uint64_t actor, std::string_view namespace_name,
                              std::string_view call_id, std::string_view canonical_request,
                              std::string_view durable_key, std::string_view body, std::size_t retention) {
    manager::record_tool_receipt(state, actor, namespace_name, call_id, canonical_request,
                                 manager::ReceiptClass::Applied, body);
    // The durable key takes the position that record_outcome in tool_commits.cpp fills with the
    // receipt id.
    state.outcomes.push_back(manager::CommandOutcome{actor, std::string(durable_key), std::string(call_id),
                                                     std::string(canonical_request), true, std::string(body)});
    // The size test must come first because the subtraction is unsigned: with 2 outcomes and a
    // retention of 3 it would wrap to a huge count. A retention of 0 drops even the outcome just
    // added.
    if (state.outcomes.size() > retention) state.outcomes.erase_front(state.outcomes.size() - retention);
}

Result<json::Value> send_structured_message(manager::runtime::ManagerRuntime& runtime, std::uint64_t sender,
                                            std::uint64_t recipient, const std::string& text,
                                            const std::string& correlation_id,
                                            std::optional<std::uint64_t> reply_to_delivery_id,
                                            std::string_view call_id, std::string_view durable_key,
                                            std::string_view canonical_request, std::string_view receipt_namespace) {
    return manager::runtime::run_gated_mutation<json::Value>(
        runtime, [&](manager::ManagerSnapshot& state) -> Result<json::Value> {
            manager::SendMessageCommand send;
            send.target_agent_id = recipient;
            send.text = text;
            // The lookup after the send searches by this same correlation, so the command has to
            // carry it unchanged.
            send.causal_chain_id = correlation_id;
            send.reply_to_delivery_id = reply_to_delivery_id;
            const manager::AppliedCommand applied = VANTORIL_TRY(manager::apply_core_manager_command(
                state, sender, manager::ManagerCommand{std::move(send)}, runtime.neighbours()));
            // A refused message left no delivery; an earlier one of the same
            // chain must not answer for it.
            if (applied.kind == manager::CommandOutcomeKind::MessageRefusedNotSent)
                return fail("Structured message Delivery was not retained");
            json::Value result =
                VANTORIL_TRY(structured_message_result(state, sender, recipient, correlation_id, applied.message));
            // The stored body is the compact text of the very value returned, so the record and
            // the caller's answer agree.
            record_applied_tool_call(state, sender, receipt_namespace, call_id, canonical_request, durable_key,
                                     json::write_compact(result), kToolOutcomeRetention);
            return result;
        });
}

}  // namespace vantoril::tools::handlers
