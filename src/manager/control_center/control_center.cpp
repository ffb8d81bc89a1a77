#include "manager/control_center/control_center.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/digests.h"
#include "json/writer.h"
#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Object;
using json::Value;

namespace {

Value continuation_hints() {
    return make_object({{"records", Value(Array{make_section_read_hint("tasks"), make_section_read_hint("agents"),
                                                make_section_read_hint("deliveries"), make_section_read_hint("events")})}});
}

std::uint64_t beyond(std::uint64_t total, std::uint64_t limit) { return total > limit ? total - limit : 0; }

}  // namespace

Value build_control_center_document(const Value& state_view, const ProjectionBudget& budget) {
    const Array& agents = member_array(state_view, "agents");
    const Array& tasks = member_array(state_view, "tasks");
    const Array& deliveries = member_array(state_view, "deliveries");

    Array needs_me;
    AgentPass agent_pass = run_agent_pass(state_view, budget, needs_me);
    const RecordIndex agent_index = index_records_by_id(agents);
    TaskPass task_pass = run_task_pass(state_view, agent_index, budget, needs_me);
    std::uint64_t message_records = 0;
    Value communications = run_delivery_pass(state_view, budget, needs_me, message_records);
    Value triggers = run_event_pass(state_view, needs_me);

    sort_action_items(task_pass.blockers);
    sort_action_items(needs_me);
    std::stable_sort(task_pass.cancelled.begin(), task_pass.cancelled.end(),
                     [](const Value& a, const Value& b) { return id_or_zero(a, "id") < id_or_zero(b, "id"); });

    Value source_errors = build_source_errors(state_view, budget);
    Value legacy_limitations = build_legacy_limitations(agent_pass.legacy_count, budget);

    std::uint64_t active_compatibility = 0;
    for (const Value& agent : agents)
        if (member_flag(agent, "active")) ++active_compatibility;
    std::vector<Object::Entry> phases;
    for (const auto& [phase, count] : agent_pass.by_phase) phases.emplace_back(phase, Value(count));

    const std::uint64_t blocked_total = task_pass.blockers.size();
    const std::uint64_t needs_me_total = needs_me.size();
    const std::uint64_t cancelled_total = task_pass.cancelled.size();
    const JournalIndex journals = index_step_journals(member_array(state_view, "task_step_journals"));

    Value workload = make_object({
        {"agents", make_object({{"active_compatibility_count", Value(active_compatibility)},
                                {"by_phase", make_object(std::move(phases))},
                                {"canonical_count", Value(agent_pass.canonical_count)},
                                {"legacy_count", Value(agent_pass.legacy_count)},
                                {"total_count", Value(static_cast<std::uint64_t>(agents.size()))}})},
        {"cancelled_tasks", make_bounded_list(std::move(task_pass.cancelled), cancelled_total, budget.detail_limit,
                                              make_section_read_hint("tasks"))},
        {"deliveries", make_object({{"by_state", count_by_state(deliveries)},
                                    {"total_count", Value(static_cast<std::uint64_t>(deliveries.size()))}})},
        {"ownership", make_object({{"agents_without_attributed_work_count",
                                    Value(agent_pass.agents_without_attributed_work_count)},
                                   {"assigned_task_count", Value(task_pass.assigned_task_count)},
                                   {"missing_assignee_record_count", Value(task_pass.missing_assignee_record_count)}})},
        {"tasks", make_object({{"by_state", count_by_state(tasks)},
                               {"progress", make_bounded_list(build_task_progress_entries(tasks, journals,
                                                                                          budget.detail_limit),
                                                              tasks.size(), budget.detail_limit,
                                                              make_section_read_hint("tasks"))},
                               {"total_count", Value(static_cast<std::uint64_t>(tasks.size()))}})},
    });

    const std::uint64_t omitted_blocked = beyond(blocked_total, budget.blocked_limit);
    const std::uint64_t omitted_needs_me = beyond(needs_me_total, budget.needs_me_limit);
    const std::uint64_t omitted_messages = beyond(message_records, budget.communication_limit);
    const bool any_omitted = omitted_blocked + omitted_needs_me + omitted_messages > 0;

    const char* status_quality = agent_pass.canonical_count == 0 ? "legacy"
                                 : agent_pass.legacy_count == 0  ? "canonical"
                                                                 : "canonical_with_legacy_records";
    const std::uint64_t agent_total = agents.size();

    return make_object({
        {"agents", make_bounded_list(std::move(agent_pass.entries), agent_total, agent_total,
                                     make_section_read_hint("agents"))},
        {"blocked", make_bounded_list(std::move(task_pass.blockers), blocked_total, budget.blocked_limit,
                                      make_section_read_hint("tasks"))},
        {"collaboration", build_collaboration_counts(state_view)},
        {"communications", std::move(communications)},
        {"legacy_limitations", std::move(legacy_limitations)},
        {"needs_me", make_bounded_list(std::move(needs_me), needs_me_total, budget.needs_me_limit,
                                       continuation_hints())},
        {"omitted", make_object({{"blocked_count", Value(omitted_blocked)},
                                 {"communication_count", Value(omitted_messages)},
                                 {"continuation", continuation_hints()},
                                 {"needs_me_count", Value(omitted_needs_me)},
                                 {"reason", Value(any_omitted ? "deterministic category limit or response budget"
                                                              : "none")}})},
        {"ordering", make_object({{"action_required_timestamp_quality", Value("unavailable_legacy")},
                                  {"detail", Value("Legacy records carry no action-required timestamps, so stable "
                                                   "kind/ID ordering is used after severity.")},
                                  {"keys", Value(Array{Value("severity"), Value("kind"), Value("subject_id"),
                                                       Value("secondary_id")})}})},
        {"scope_quality", Value("workspace_legacy")},
        {"source_errors", std::move(source_errors)},
        {"status_quality", Value(status_quality)},
        {"triggers", std::move(triggers)},
        {"view", Value("control_center")},
        {"workload", std::move(workload)},
        {"workspace", copied(state_view, "workspace")},
        {"workspace_configuration_revision", copied(state_view, "workspace_configuration_revision")},
    });
}

Result<Value> build_control_center_projection(const Value& state_view, const std::optional<std::string>& since_revision,
                                              std::chrono::system_clock::time_point now) {
    Value document;
    std::string text;
    for (const ProjectionBudget& budget : kProjectionBudgets) {
        document = build_control_center_document(state_view, budget);
        text = json::write_compact(document);
        if (text.size() <= kResponseBudget) break;
    }
    if (text.size() > kResponseBudget)
        return fail("Control-center projection exceeds its " + std::to_string(kResponseBudget) +
                    " byte internal response budget (" + std::to_string(text.size()) + " bytes)");

    const std::chrono::nanoseconds since_epoch = now.time_since_epoch();
    if (since_epoch.count() < 0) return fail("System clock reads earlier than the Unix epoch");

    const std::string revision = base::fnv1a_hex_digest(text);
    Object& top = document.as_object();
    if (since_revision) {
        const bool changed = *since_revision != revision;
        top.set("changed_since",
                make_object({{"changed", Value(changed)},
                             {"delta_supported", Value(false)},
                             {"detail", Value("This legacy slice always returns the complete bounded projection; no "
                                              "absence is inferred from a delta.")},
                             {"requested_revision", Value(*since_revision)},
                             {"reset_required", Value(changed)}}));
    } else {
        top.set("changed_since", make_object({{"changed", Value()},
                                              {"delta_supported", Value(false)},
                                              {"requested_revision", Value()},
                                              {"reset_required", Value(false)}}));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const std::uint64_t sub_ms = static_cast<std::uint64_t>((since_epoch - seconds).count()) / 1000000;
    const std::uint64_t whole = static_cast<std::uint64_t>(seconds.count());
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t ms = whole > (kMax - sub_ms) / 1000 ? kMax : whole * 1000 + sub_ms;
    top.set("generated_at_ms", Value(ms));
    top.set("revision", Value(revision));
    return document;
}

Result<Value> build_control_center_projection(const Value& state_view, const std::optional<std::string>& since_revision) {
    return build_control_center_projection(state_view, since_revision, std::chrono::system_clock::now());
}

ControlCenterView control_center_view() {
    return [](const Value& sections, const std::optional<std::string>& since_revision) {
        return build_control_center_projection(sections, since_revision);
    };
}

}  // namespace vantoril::manager::control_center
