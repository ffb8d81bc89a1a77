// The agents pass: one entry per agent record with its status (canonical or
// legacy), its attributed work and the busy-without-work item.
#include <algorithm>
#include <unordered_map>

#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Object;
using json::Value;

namespace {

using IndexesById = std::unordered_map<std::uint64_t, std::vector<std::size_t>>;

// Positions of the records whose `key` is an identifier, grouped by it, each
// group in ascending record id (stable).
IndexesById group_by_member(const Array& records, std::string_view key, bool (*keep)(const Value&)) {
    IndexesById groups;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto owner = member_id(records[i], key);
        if (owner && keep(records[i])) groups[*owner].push_back(i);
    }
    for (auto& [owner, positions] : groups)
        std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            return id_or_zero(records[a], "id") < id_or_zero(records[b], "id");
        });
    return groups;
}

bool any_record(const Value&) { return true; }

bool active_task(const Value& task) {
    const std::string_view state = state_text(task);
    return state == "queued" || state == "running" || state == "cancelling";
}

bool nonterminal_delivery(const Value& delivery) { return is_nonterminal_delivery_state(state_text(delivery)); }

const std::vector<std::size_t>& positions_of(const IndexesById& groups, std::uint64_t id) {
    static const std::vector<std::size_t> kNone;
    auto it = groups.find(id);
    return it != groups.end() ? it->second : kNone;
}

struct LegacyPhase {
    const char* phase;
    const char* detail;
};

LegacyPhase legacy_phase(bool active, bool busy, std::uint64_t deliveries) {
    if (active && busy)
        return {"busy_legacy",
                "Legacy busy=true does not identify work unless a task or delivery below provides attribution."};
    if (active && deliveries > 0)
        return {"queued_legacy", "A nonterminal delivery exists; legacy data has no canonical queue/status revision."};
    if (active)
        return {"ready_legacy", "Legacy active=true,busy=false; no last-seen or canonical lifecycle status is available."};
    if (busy)
        return {"unknown_inconsistent_legacy",
                "Legacy active=false and busy=true conflict; current data cannot distinguish a lost session from stale "
                "provider state."};
    return {"inactive_legacy", "Legacy active=false cannot distinguish user-stopped, session-lost, or restart recovery."};
}

}  // namespace

AgentPass run_agent_pass(const Value& state_view, const ProjectionBudget& budget, Array& needs_me) {
    const Array& agents = member_array(state_view, "agents");
    const Array& tasks = member_array(state_view, "tasks");
    const Array& deliveries = member_array(state_view, "deliveries");
    const JournalIndex journals = index_step_journals(member_array(state_view, "task_step_journals"));
    const IndexesById assigned = group_by_member(tasks, "assignee_id", any_record);
    const IndexesById active = group_by_member(tasks, "assignee_id", active_task);
    const IndexesById pending = group_by_member(deliveries, "target_agent_id", nonterminal_delivery);

    std::vector<std::size_t> order(agents.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return id_or_zero(agents[a], "id") < id_or_zero(agents[b], "id");
    });

    AgentPass pass;
    pass.entries.reserve(agents.size());
    for (std::size_t position : order) {
        const Value& agent = agents[position];
        const std::uint64_t id = id_or_zero(agent, "id");
        const bool is_active = member_flag(agent, "active");
        const bool busy = member_flag(agent, "busy");
        const auto& active_tasks = positions_of(active, id);
        const auto& open_deliveries = positions_of(pending, id);
        const std::uint64_t a = active_tasks.size();
        const std::uint64_t d = open_deliveries.size();
        const bool no_work = a + d == 0;
        if (no_work) ++pass.agents_without_attributed_work_count;

        const Value* status = agent.find("status");
        const bool canonical = status != nullptr && status->is_object() &&
                               member_id(*status, "status_revision").value_or(0) > 0;

        std::vector<Object::Entry> entry;
        std::string phase;
        bool has_current_work = false;
        if (canonical) {
            const std::string* phase_text = member_text(*status, "phase");
            const std::string* reason = member_text(*status, "reason");
            const std::string* quality = member_text(*status, "quality");
            phase = phase_text ? *phase_text : "stopped";
            const std::string status_quality = quality ? *quality : "legacy";
            has_current_work = member_set(*status, "current_work");
            if (status_quality == "canonical") ++pass.canonical_count;
            else ++pass.legacy_count;
            entry.emplace_back("phase_detail", Value(reason ? *reason : "Canonical status has no additional reason."));
            entry.emplace_back("status_quality", Value(status_quality));
            entry.emplace_back("attributed_work_quality", Value("canonical_status"));
            entry.emplace_back("changed_at_ms", copied(*status, "changed_at_ms"));
            entry.emplace_back("current_work", copied(*status, "current_work"));
            const Value* paused = status->find("dispatch_paused");
            entry.emplace_back("dispatch_paused", paused ? *paused : Value(false));
            entry.emplace_back("interrupted_work", copied(*status, "interrupted_work"));
            entry.emplace_back("last_seen_at_ms", copied(*status, "last_seen_at_ms"));
            entry.emplace_back("next_work", copied(*status, "next_work"));
            const Value* queued = status->find("queued_count");
            entry.emplace_back("queued_count", queued ? *queued : Value(d));
            entry.emplace_back("status_revision", copied(*status, "status_revision"));
        } else {
            const LegacyPhase legacy = legacy_phase(is_active, busy, d);
            phase = legacy.phase;
            ++pass.legacy_count;
            entry.emplace_back("phase_detail", Value(legacy.detail));
            entry.emplace_back("status_quality", Value("legacy"));
            entry.emplace_back("attributed_work_quality",
                               Value(no_work ? "none_found_legacy" : "legacy_task_or_delivery"));
            entry.emplace_back("changed_at_ms", Value());
            entry.emplace_back("current_work", Value());
            entry.emplace_back("dispatch_paused", Value(false));
            entry.emplace_back("interrupted_work", Value());
            entry.emplace_back("last_seen_at_ms", Value());
            entry.emplace_back("next_work", Value());
            entry.emplace_back("queued_count", Value(d));
            entry.emplace_back("status_revision", Value());
        }
        ++pass.by_phase[phase];
        entry.emplace_back("phase", Value(phase));

        bool alert;
        if (busy && no_work) alert = true;
        else if (a > 0) alert = !is_active;
        else alert = !is_active && busy;

        if (busy && no_work && !has_current_work) {
            needs_me.push_back(make_object({
                {"action", Value("Inspect the agent and its provider session; do not assume useful work or automatically "
                                 "reassign.")},
                {"action_required_at_ms", Value()},
                {"age_ms", Value()},
                {"follow_up", make_section_read_hint("agents", id)},
                {"kind", Value("busy_without_attributed_work")},
                {"reason", Value("The legacy record says busy, but no running/queued task or nonterminal delivery "
                                 "identifies the work.")},
                {"severity", Value("high")},
                {"subject_id", Value(id)},
                {"subject_revision", Value()},
                {"subject_type", Value("agent")},
            }));
        }

        Array assignment_items;
        for (std::size_t i = 0; i < active_tasks.size() && i < budget.detail_limit; ++i)
            assignment_items.push_back(project_assigned_task(tasks[active_tasks[i]], journals,
                                                             budget.include_display_text));
        Array delivery_items;
        for (std::size_t i = 0; i < open_deliveries.size() && i < budget.detail_limit; ++i)
            delivery_items.push_back(project_delivery(deliveries[open_deliveries[i]]));

        entry.emplace_back("active_assignments", make_bounded_list(std::move(assignment_items), a,
                                                                   budget.detail_limit, make_section_read_hint("tasks")));
        entry.emplace_back("alert", Value(alert));
        entry.emplace_back("all_assigned_task_count", Value(static_cast<std::uint64_t>(positions_of(assigned, id).size())));
        entry.emplace_back("follow_up", make_section_read_hint("agents", id));
        entry.emplace_back("generation", copied(agent, "generation"));
        entry.emplace_back("group_id", copied(agent, "group_id"));
        entry.emplace_back("id", Value(id));
        entry.emplace_back("legacy_active", Value(is_active));
        entry.emplace_back("legacy_busy", Value(busy));
        entry.emplace_back("nonterminal_deliveries",
                           make_bounded_list(std::move(delivery_items), d, budget.detail_limit,
                                             make_section_read_hint("deliveries")));
        entry.emplace_back("provider", copied(agent, "provider"));
        entry.emplace_back("recorded_session", Value(member_set(agent, "session_id")));
        if (budget.include_display_text) {
            const std::string* name = member_text(agent, "display_name");
            entry.emplace_back("name", Value(name ? truncate_utf8_owned(*name, kDisplayTextBytes) : std::string()));
        }
        pass.entries.push_back(make_object(std::move(entry)));
    }
    return pass;
}

}  // namespace vantoril::manager::control_center
