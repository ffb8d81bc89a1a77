// Pending manager events and triggers, source errors, collaboration counts and
// the fixed notes on what legacy data cannot answer.
#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Value;

namespace {

Value strings(std::initializer_list<const char*> texts) {
    Array out;
    for (const char* t : texts) out.emplace_back(t);
    return Value(std::move(out));
}

// Used for both the plan error entry and the list around it, so the two point the reader at the
// same tool call.
Value plan_tool_hint() { return make_object({{"operation", Value("list")}, {"tool", Value("quarryden_plan")}}); }

}  // namespace

// Walks the events once for two results: the totals in the returned object, and one item appended
// to needs_me for each event not yet acknowledged. Take three events: one triggered and
// acknowledged, one triggered and blocked, one with no trigger. The result is recorded_count 2,
// wake_blocked_count 1 and two new items.
Value run_event_pass(const Value& state_view, std::vector<PendingItem>& needs_me) {
    std::uint64_t recorded = 0, wake_blocked = 0;
    for (const Value& event : member_array(state_view, "events")) {
        const Value* found[5];
        // The names must stay in ascending byte order, because members() passes over both
        // sequences only once. The slots follow that order, so adding a name shifts the found
        // indexes used below.
        members(event, {"acknowledged", "id", "subject_id", "trigger_kind", "wake_blocked_reason"}, found);
        // A missing member and an explicit null both mean that no trigger was recorded; a value of
        // another type still counts as one.
        const bool triggered = found[3] != nullptr && !found[3]->is_null();
        const bool blocked = found[4] != nullptr && !found[4]->is_null();
        if (triggered) ++recorded;
        // A wake_blocked_reason without a trigger_kind is not counted here, although it still
        // selects the wake gate wording in the item.
        if (triggered && blocked) ++wake_blocked;
        // Only a boolean true drops the event; a missing or non-boolean value leaves it pending.
        // The check comes after the counting, so the totals include acknowledged events.
        if (found[0] != nullptr && found[0]->is_bool() && found[0]->as_bool()) continue;

        // An event without a usable id reads as 0, which then appears in the read hint and, when
        // there is no subject_id, as the subject.
        const std::uint64_t id = read_id(found[1]).value_or(0);
        const Value* subject = found[2];
        // A trigger_kind that is set but is not a string falls back to the generic kind, while the
        // event still counts as triggered.
        const std::string_view kind = found[3] && found[3]->is_string() ? std::string_view(found[3]->as_string())
                                                                        : std::string_view("pending_manager_event");
        // Each item pairs the members it is ordered by with a function that builds its full
        // object. Severity, kind and subject_id are written in both places and must match, or the
        // item would be sorted by values it doesn't show. The function holds references and
        // pointers into state_view, which must therefore outlive the items in needs_me and stay
        // unchanged until they are built.
        needs_me.push_back({attention_order_members("high", kind, subject ? *subject : Value(id)), [&event, id, kind, subject, triggered,
                                                                     blocked](const ProjectionBudget&) {
                                const Value* occurrences = event.find("occurrence_count");
                                // This sentence remains when neither the blocked reason nor the
                                // summary is a string. The blocked reason is tried first, so it
                                // hides the summary when both are present.
                                std::string reason = "Pending manager event has no summary.";
                                if (json::TextRef text = member_text(event, "wake_blocked_reason"))
                                    reason = truncate_utf8_owned(*text, kReasonTextBytes);
                                else if (json::TextRef summary = member_text(event, "summary"))
                                    reason = truncate_utf8_owned(*summary, kReasonTextBytes);
                                return make_object({
                                    {"action", Value(blocked ? "Resolve the recorded wake gate, then resume the "
                                                               "manager; the event remains pending."
                                                             : "Inspect and handle the pending manager event.")},
                                    {"action_required_at_ms", copied(event, "last_triggered_at_ms")},
                                    {"age_ms", Value()},
                                    {"delivery_id", copied(event, "delivery_id")},
                                    {"follow_up", make_section_read_hint("events", id)},
                                    {"kind", Value(kind)},
                                    {"occurrence_count", occurrences ? *occurrences : Value(0)},
                                    {"reason", Value(std::move(reason))},
                                    {"severity", Value("high")},
                                    {"subject_id", subject ? *subject : Value(id)},
                                    {"subject_revision", copied(event, "subject_revision")},
                                    {"subject_type", Value(triggered ? "trigger_subject" : "event")},
                                });
                            }});
    }
    // Only the two counts depend on the events; the remaining members are fixed text and are
    // returned even when there are no events.
    return make_object({
        {"deliberate_non_triggers", strings({"delivery_queued", "delivery_sent", "delivery_accepted",
                                             "delivery_finished", "plain_audit_or_scheduled_event"})},
        {"detail", Value("Owned changes are persisted as coalesced PendingManagerEvent records. Automatically paused "
                         "managers may wake once; explicit user pause, active-turn fencing, and configured "
                         "run/rate/daily budgets retain the event rather than creating another turn. "
                         "Queued/Sent/Accepted/Finished transport alone does not wake because Accepted is only "
                         "provider-turn start evidence. A process crash before the state transition and trigger event "
                         "are durably saved can leave only recovery/transport evidence; no exactly-once wake guarantee "
                         "is claimed.")},
        {"quality", Value("canonical_scoped_pending_events")},
        {"recorded_count", Value(recorded)},
        {"wake_blocked_count", Value(wake_blocked)},
        {"wake_events", strings({"message_received", "worker_report", "task_state_changed",
                                 "delivery_failed_or_uncertain"})},
    });
}

// Yields at most one entry, taken from the error text stored under plans. Without such a text the
// result is still a bounded list, with no items and a total of 0.
Value build_source_errors(const Value& state_view, const ProjectionBudget& budget) {
    Array entries;
    if (const Value* plans = state_view.find("plans"))
        if (json::TextRef error = member_text(*plans, "error"))
            entries.push_back(make_object({
                {"affected_fields", make_bounded_list(Array{Value("plan status and drift")}, 1, 8, plan_tool_hint())},
                {"error", Value(truncate_utf8_owned(*error, kReasonTextBytes))},
                {"follow_up", plan_tool_hint()},
                {"quality", Value("unknown_not_empty")},
                {"source", Value("plans_metadata")},
            }));
    // Read into a variable before the move: the order in which call arguments are evaluated is
    // unspecified, so a size() call beside std::move(entries) could see an emptied array.
    const std::uint64_t total = entries.size();
    return make_bounded_list(std::move(entries), total, budget.detail_limit, plan_tool_hint());
}

// Reports sizes only and leaves the contents to the read hint. A missing graph, or a part of the
// wrong type, counts as 0 instead of failing.
Value build_collaboration_counts(const Value& state_view) {
    std::uint64_t links = 0, rules = 0, specialties = 0;
    if (const Value* graph = state_view.find("collaboration"); graph != nullptr && graph->is_object()) {
        links = member_array(*graph, "links").size();
        rules = member_array(*graph, "rules").size();
        // Specialties are held as an object, so the count is its number of keys. Reading them
        // through member_array, as for the links and rules, would give 0.
        if (const Value* s = graph->find("specialties"); s != nullptr && s->is_object()) specialties = s->as_object().size();
    }
    return make_object({{"follow_up", make_section_read_hint("collaboration")},
                        {"link_count", Value(links)},
                        {"rule_count", Value(rules)},
                        {"specialty_agent_count", Value(specialties)}});
}

// The first entry depends on the count, and the other two are added regardless. With a count of 0
// and a detail limit of 1, the list shows the blocker rationale entry alone, with shown_count 1,
// total_count 2 and truncated true.
Value build_legacy_limitations(std::uint64_t legacy_agent_count, const ProjectionBudget& budget) {
    Array entries;
    if (legacy_agent_count > 0)
        entries.push_back(make_object({
            {"count", Value(legacy_agent_count)},
            {"detail", Value("These records have not received a canonical observation; stopped versus session-lost "
                             "intent and last-seen time remain unknown.")},
            {"field", Value("legacy agent lifecycle records")},
            {"quality", Value("legacy")},
        }));
    entries.push_back(make_object({
        {"detail", Value("Dependency states are exact, but Blocked/Failed tasks have no structured rationale in the "
                         "legacy task record.")},
        {"field", Value("blocker rationale")},
        {"quality", Value("partial")},
    }));
    entries.push_back(make_object({
        {"detail", Value("Structured correlation, sender, reply linkage, transport state, provider-turn start, and "
                         "exact runtime context inclusion are available for new message records. "
                         "Handling/comprehension remains unavailable unless a future explicit handled acknowledgement "
                         "is recorded; reply linkage alone is not handling.")},
        {"field", Value("communications handling")},
        {"quality", Value("unknown")},
    }));
    // Counted before the list is cut to the budget, so the reader can tell that entries were left
    // out.
    const std::uint64_t total = entries.size();
    return make_bounded_list(std::move(entries), total, budget.detail_limit,
                             make_object({{"view", Value("control_center")}}));
}

}  // namespace vantoril::manager::control_center
