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

// Any state not listed, "uncertain" and unknown ones included, is left out of the pending total in
// run_delivery_pass.
bool is_nonterminal_delivery_state(std::string_view state) {
    return state == "queued" || state == "dispatching" || state == "sent" || state == "accepted" ||
           state == "cancelling";
}

namespace {

// Gives true, false, or null for not known. For "failed" and "cancelled" the state does not tell,
// so a recorded request_id decides; "cancelling" and "uncertain" fall through to null.
Value provider_request_sent(const Value& delivery, std::string_view state) {
    if (state == "queued" || state == "dispatching") return Value(false);
    if (state == "sent" || state == "accepted" || state == "finished") return Value(true);
    if (state == "failed" || state == "cancelled") return Value(member_set(delivery, "request_id"));
    return Value();
}

// A recorded turn id outranks the state, so the order of the tests matters: a "queued" delivery
// with provider_turn_id set reports true. "finished" or "failed" without that id gives null.
Value provider_turn_started(const Value& delivery, std::string_view state) {
    if (member_set(delivery, "provider_turn_id")) return Value(true);
    if (state == "accepted") return Value(true);
    if (state == "queued" || state == "sent" || state == "dispatching") return Value(false);
    return Value();
}

// The cut keeps one long error from using up the response budget. Without error text the result is
// null, not an empty string.
Value clipped_error(const Value& delivery) {
    json::TextRef error = member_text(delivery, "last_error");
    return error ? Value(truncate_utf8_owned(*error, kReasonTextBytes)) : Value();
}

}  // namespace

// The result depends on the record alone. ListItems relies on this when it caches a delivery's
// size by address, so output that varied with the budget would need another key.
Value project_delivery(const Value& delivery) {
    const std::string_view state = state_text(delivery);
    const std::uint64_t id = id_or_zero(delivery, "id");
    // context_included is true or null and handled is null throughout: missing evidence is never
    // reported as false.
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

// Makes two independent selections: failed or uncertain deliveries go to needs_me, and those
// flagged as messages go to pass.messages, so one delivery can be in both. The totals cover
// messages alone. The pass keeps pointers and string views into the records, which must outlive
// it.
DeliveryPass run_delivery_pass(const std::vector<RecordFacts>& deliveries, std::vector<PendingItem>& needs_me) {
    DeliveryPass pass;
    for (const RecordFacts& facts : deliveries) {
        const Value& delivery = *facts.record;
        const std::string_view state = facts.state;
        if (state == "failed" || state == "uncertain") {
            const bool failed = state == "failed";
            const std::uint64_t id = facts.id;
            const char* kind = failed ? "failed_delivery" : "uncertain_delivery";
            // The ordering members are made now and the object only when build is called, so items
            // past needs_me_limit are never built. The lambda outlives the loop: its reference is
            // bound to the record itself, id and failed are copies, and kind points to a string
            // literal. It ignores the budget, which suits the index-only cache key in document_of.
            needs_me.push_back({attention_order_members(failed ? "high" : "critical", kind, Value(id)), [&delivery, id, failed,
                                                                            kind](const ProjectionBudget&) {
                                    json::TextRef error = member_text(delivery, "last_error");
                                    // The reason is never null: without error text a failed
                                    // delivery reads "Delivery is failed; no structured error was
                                    // retained."
                                    std::string reason =
                                        error ? truncate_utf8_owned(*error, kReasonTextBytes)
                                              : std::string("Delivery is ") + (failed ? "failed" : "uncertain") +
                                                    "; no structured error was retained.";
                                    return make_object({
                                        {"action", Value("Inspect the delivery and related task before retrying or "
                                                         "resolving it.")},
                                        {"action_required_at_ms", Value()},
                                        {"age_ms", Value()},
                                        {"follow_up", make_section_read_hint("deliveries", id)},
                                        {"kind", Value(kind)},
                                        {"reason", Value(std::move(reason))},
                                        {"severity", Value(failed ? "high" : "critical")},
                                        {"subject_id", Value(id)},
                                        {"subject_revision", Value()},
                                        {"subject_type", Value("delivery")},
                                    });
                                }});
        }
        if (facts.message) pass.messages.push_back(&delivery);
    }
    // Has to precede the grouping, which appends in list order. Records that compare equal stay in
    // the order of the view.
    std::stable_sort(pass.messages.begin(), pass.messages.end(),
                     [](const Value* a, const Value* b) { return control_center_record_precedes(*a, *b); });

    // Exchanges by correlation id text, in byte order; each keeps the sorted order.
    std::map<std::string_view, std::vector<const Value*>> groups;
    // Messages with correlation ids b, a, b and none give group a with one record and b with two,
    // and correlated becomes 3. The fourth stays in messages but joins no exchange.
    for (const Value* message : pass.messages) {
        const std::string_view state = state_text(*message);
        if (is_nonterminal_delivery_state(state)) ++pass.pending;
        if (state == "failed" || state == "uncertain") ++pass.failed_or_uncertain;
        if (json::TextRef correlation = member_text(*message, "correlation_id")) {
            groups[*correlation].push_back(message);
            ++pass.correlated;
        }
    }
    // Moves the record vectors out without copying them, so groups must not be read after this.
    pass.exchanges.assign(std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()));
    return pass;
}

Value exchange_entry(std::string_view correlation, const std::vector<const Value*>& records,
                     const ProjectionBudget& budget) {
    auto exchange_hint = [&] {
        return make_object({{"correlation_id", Value(correlation)}, {"offset", Value(0)}, {"section", Value("deliveries")}});
    };
    Array shown;
    std::uint64_t replies = 0;
    // Replies are counted over every record, while projection stops at the detail limit: ten
    // records with a limit of 8 show 8, and message_count is still 10. A limit of 0 projects none.
    for (const Value* record : records) {
        if (member_set(*record, "reply_to_delivery_id")) ++replies;
        if (shown.size() < budget.detail_limit) shown.push_back(project_delivery(*record));
    }
    const std::uint64_t count = records.size();
    Value messages = make_bounded_list(std::move(shown), count, budget.detail_limit, exchange_hint());
    Value entry = make_object({
        {"correlation_id", Value(correlation)},
        {"follow_up", exchange_hint()},
        {"handled_count", Value()},
        {"handling_quality", Value("unknown_without_explicit_handled_acknowledgement")},
        {"message_count", Value(static_cast<std::uint64_t>(records.size()))},
        {"messages", Value()},
        {"reply_observed_count", Value(replies)},
    });
    // Replaces the null put in above. Elements of a braced list are const and can only be copied
    // from, so setting the list afterwards lets the projected deliveries be moved.
    entry.as_object().set("messages", std::move(messages));
    return entry;
}

// The two arrays arrive already cut, or empty while measuring, so the shown counts are worked out
// from totals and limit instead of array sizes.
Value communications_section(const DeliveryPass& pass, const ProjectionBudget& budget, Array exchanges, Array records) {
    const std::uint64_t total = pass.messages.size();
    const std::uint64_t groups = pass.exchanges.size();
    const std::uint64_t limit = budget.communication_limit;
    std::vector<Object::Entry> entries;
    entries.reserve(11);
    entries.emplace_back("correlated_count", pass.correlated);
    entries.emplace_back("correlated_or_handled_count", pass.correlated);
    entries.emplace_back("detail",
                         "Message-kind Delivery records use one transport authority. Structured "
                         "sender/correlation/reply and exact acknowledgement evidence are shown when recorded. "
                         "Accepted/provider_turn_started means a provider turn started, never comprehension. handled "
                         "remains unknown without an explicit acknowledgement.");
    entries.emplace_back("exchanges", bounded_list_of(std::move(exchanges), std::min(groups, limit), groups,
                                                      make_object({{"correlation_id", Value("<exchange correlation_id>")},
                                                                   {"offset", Value(0)},
                                                                   {"section", Value("deliveries")}})));
    entries.emplace_back("failed_or_uncertain_count", pass.failed_or_uncertain);
    entries.emplace_back("handled_count", nullptr);
    // Cannot wrap, since correlated rises at most once per message. Five messages with three
    // correlated give 2 and the quality that mentions legacy records; no messages give 0 and the
    // other quality.
    entries.emplace_back("legacy_record_count", total - pass.correlated);
    entries.emplace_back("pending_count", pass.pending);
    entries.emplace_back("quality", total > pass.correlated ? "structured_with_legacy_records"
                                                            : "structured_correlation_and_transport");
    entries.emplace_back("records", bounded_list_of(std::move(records), std::min(total, limit), total,
                                                    make_section_read_hint("deliveries")));
    return make_object(std::move(entries));
}

}  // namespace vantoril::manager::control_center
