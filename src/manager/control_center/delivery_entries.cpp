// Deliveries: failed and uncertain items, delivery entries, message records and
// their exchanges by correlation id.
#include <algorithm>
#include <map>

#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Object;
using json::Value;

bool is_nonterminal_delivery_state(std::string_view state) {
    return state == "queued" || state == "dispatching" || state == "sent" || state == "accepted" ||
           state == "cancelling";
}

namespace {

Value provider_request_sent(const Value& delivery, std::string_view state) {
    if (state == "queued" || state == "dispatching") return Value(false);
    if (state == "sent" || state == "accepted" || state == "finished") return Value(true);
    if (state == "failed" || state == "cancelled") return Value(member_set(delivery, "request_id"));
    return Value();
}

Value provider_turn_started(const Value& delivery, std::string_view state) {
    if (member_set(delivery, "provider_turn_id")) return Value(true);
    if (state == "accepted") return Value(true);
    if (state == "queued" || state == "sent" || state == "dispatching") return Value(false);
    return Value();
}

Value clipped_error(const Value& delivery) {
    const std::string* error = member_text(delivery, "last_error");
    return error ? Value(truncate_utf8_owned(*error, kReasonTextBytes)) : Value();
}

}  // namespace

Value project_delivery(const Value& delivery) {
    const std::string_view state = state_text(delivery);
    const std::uint64_t id = id_or_zero(delivery, "id");
    Value acknowledgement = make_object({
        {"context_included", member_set(delivery, "context_included_at_ms") ? Value(true) : Value()},
        {"detail", Value("Accepted/provider_turn_started proves only that a provider turn started against this "
                         "Delivery; it never proves comprehension or handling.")},
        {"durable", Value(true)},
        {"failed", Value(state == "failed")},
        {"handled", Value()},
        {"provider_request_sent", provider_request_sent(delivery, state)},
        {"provider_turn_started", provider_turn_started(delivery, state)},
        {"uncertain", Value(state == "uncertain")},
    });
    return make_object({
        {"acknowledgement", std::move(acknowledgement)},
        {"correlation_hop", copied(delivery, "correlation_hop")},
        {"correlation_id", copied(delivery, "correlation_id")},
        {"follow_up", make_section_read_hint("deliveries", id)},
        {"id", Value(id)},
        {"kind", copied(delivery, "kind")},
        {"last_error", clipped_error(delivery)},
        {"reply_to_delivery_id", copied(delivery, "reply_to_delivery_id")},
        {"retry_of", copied(delivery, "retry_of")},
        {"sender_agent_id", copied(delivery, "sender_agent_id")},
        {"state", copied(delivery, "state")},
        {"target_agent_id", copied(delivery, "target_agent_id")},
        {"task_attempt", copied(delivery, "task_attempt")},
        {"task_id", copied(delivery, "task_id")},
    });
}

Value run_delivery_pass(const Value& state_view, const ProjectionBudget& budget, Array& needs_me,
                        std::uint64_t& message_record_count) {
    const Array& deliveries = member_array(state_view, "deliveries");
    std::vector<const Value*> messages;
    for (const Value& delivery : deliveries) {
        const std::string_view state = state_text(delivery);
        if (state == "failed" || state == "uncertain") {
            const bool failed = state == "failed";
            const std::uint64_t id = id_or_zero(delivery, "id");
            const std::string* error = member_text(delivery, "last_error");
            std::string reason = error ? truncate_utf8_owned(*error, kReasonTextBytes)
                                       : "Delivery is " + std::string(state) + "; no structured error was retained.";
            needs_me.push_back(make_object({
                {"action", Value("Inspect the delivery and related task before retrying or resolving it.")},
                {"action_required_at_ms", Value()},
                {"age_ms", Value()},
                {"follow_up", make_section_read_hint("deliveries", id)},
                {"kind", Value(failed ? "failed_delivery" : "uncertain_delivery")},
                {"reason", Value(std::move(reason))},
                {"severity", Value(failed ? "high" : "critical")},
                {"subject_id", Value(id)},
                {"subject_revision", Value()},
                {"subject_type", Value("delivery")},
            }));
        }
        const std::string* kind = member_text(delivery, "kind");
        if (kind != nullptr && *kind == "message") messages.push_back(&delivery);
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Value* a, const Value* b) { return control_center_record_precedes(*a, *b); });

    // Exchanges by correlation id text, in byte order; each keeps the sorted order.
    std::map<std::string_view, std::vector<const Value*>> groups;
    std::uint64_t pending = 0, failed_or_uncertain = 0, correlated = 0;
    for (const Value* message : messages) {
        const std::string_view state = state_text(*message);
        if (is_nonterminal_delivery_state(state)) ++pending;
        if (state == "failed" || state == "uncertain") ++failed_or_uncertain;
        if (const std::string* correlation = member_text(*message, "correlation_id")) {
            groups[*correlation].push_back(message);
            ++correlated;
        }
    }
    const std::uint64_t total = messages.size();
    message_record_count = total;

    Array exchanges;
    for (const auto& [correlation, records] : groups) {
        if (exchanges.size() >= budget.communication_limit) break;
        auto exchange_hint = [&] {
            return make_object({{"correlation_id", Value(correlation)},
                                {"offset", Value(0)},
                                {"section", Value("deliveries")}});
        };
        Array shown;
        std::uint64_t replies = 0;
        for (const Value* record : records) {
            if (member_set(*record, "reply_to_delivery_id")) ++replies;
            if (shown.size() < budget.detail_limit) shown.push_back(project_delivery(*record));
        }
        exchanges.push_back(make_object({
            {"correlation_id", Value(correlation)},
            {"follow_up", exchange_hint()},
            {"handled_count", Value()},
            {"handling_quality", Value("unknown_without_explicit_handled_acknowledgement")},
            {"message_count", Value(static_cast<std::uint64_t>(records.size()))},
            {"messages", make_bounded_list(std::move(shown), records.size(), budget.detail_limit, exchange_hint())},
            {"reply_observed_count", Value(replies)},
        }));
    }
    Array records;
    for (std::size_t i = 0; i < messages.size() && i < budget.communication_limit; ++i)
        records.push_back(project_delivery(*messages[i]));

    return make_object({
        {"correlated_count", Value(correlated)},
        {"correlated_or_handled_count", Value(correlated)},
        {"detail", Value("Message-kind Delivery records use one transport authority. Structured "
                         "sender/correlation/reply and exact acknowledgement evidence are shown when recorded. "
                         "Accepted/provider_turn_started means a provider turn started, never comprehension. handled "
                         "remains unknown without an explicit acknowledgement.")},
        {"exchanges", make_bounded_list(std::move(exchanges), groups.size(), budget.communication_limit,
                                        make_object({{"correlation_id", Value("<exchange correlation_id>")},
                                                     {"offset", Value(0)},
                                                     {"section", Value("deliveries")}}))},
        {"failed_or_uncertain_count", Value(failed_or_uncertain)},
        {"handled_count", Value()},
        {"legacy_record_count", Value(total - correlated)},
        {"pending_count", Value(pending)},
        {"quality", Value(total > correlated ? "structured_with_legacy_records" : "structured_correlation_and_transport")},
        {"records", make_bounded_list(std::move(records), total, budget.communication_limit,
                                      make_section_read_hint("deliveries"))},
    });
}

}  // namespace vantoril::manager::control_center
