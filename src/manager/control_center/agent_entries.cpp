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

// Positions of the records with an owner, grouped by it, each group in
// ascending record id (stable). One grouping per list stands in for a scan
// per agent (its tasks by `assignee_id`, its open deliveries by
// `target_agent_id`, its active tasks), so a call walks each list once
// however many agents there are; owners are read as unsigned integers only.
IndexesById group_by_owner(const std::vector<RecordFacts>& records, bool (*keep)(std::string_view state)) {
    IndexesById groups;
    // A record without an owner joins no group, and the owner is tested before it is read. If one
    // owner's records at positions 0, 1 and 2 have ids 9, 4 and 4, the sort below gives 1, 2, 0.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].owner && keep(records[i].state)) groups[*records[i].owner].push_back(i);
    for (auto& [owner, positions] : groups)
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::size_t a, std::size_t b) { return records[a].id < records[b].id; });
    return groups;
}

// Keeps finished records too, for the count of all tasks ever assigned to an agent and still
// listed.
bool any_state(std::string_view) { return true; }

// The match is exact, so an empty or unknown state counts as not active.
bool active_task(std::string_view state) { return state == "queued" || state == "running" || state == "cancelling"; }

// Returns a reference to avoid copying a group; an id without records gets one shared empty
// vector. The result refers into groups, which must outlive its use.
const std::vector<std::size_t>& positions_of(const IndexesById& groups, std::uint64_t id) {
    static const std::vector<std::size_t> kNone;
    auto it = groups.find(id);
    return it != groups.end() ? it->second : kNone;
}

// Both members point at string literals, so they stay valid after the function that returns them
// ends.
struct LegacyPhase {
    const char* phase;
    const char* detail;
};

// The order of the tests sets the precedence. An active, busy agent is busy_legacy however many
// deliveries it has; active, idle and with 2 deliveries it is queued_legacy; inactive and idle
// with the same 2 it is inactive_legacy, because deliveries matter just for active agents.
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

// Collects the facts that agent_entry later turns into JSON. The facts keep pointers into
// state_view and to the records behind tasks and deliveries, so those must outlive the returned
// pass. Attention items are appended to needs_me, and what it already holds is kept.
AgentPass run_agent_pass(const Value& state_view, const std::vector<RecordFacts>& tasks,
                         const std::vector<RecordFacts>& deliveries, std::vector<PendingItem>& needs_me) {
    const Array& agents = member_array(state_view, "agents");
    const IndexesById assigned = group_by_owner(tasks, any_state);
    const IndexesById active = group_by_owner(tasks, active_task);
    const IndexesById pending = group_by_owner(deliveries, is_nonterminal_delivery_state);

    // Sorts small pairs of id and position instead of the records. Agents without a readable id
    // sort first under 0, and agents sharing an id keep their list order, each receiving the same
    // tasks and deliveries.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(agents.size());
    for (std::size_t i = 0; i < agents.size(); ++i) order.emplace_back(id_or_zero(agents[i], "id"), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    AgentPass pass;
    pass.agents.reserve(agents.size());
    for (const auto& [id, position] : order) {
        const Value& record = agents[position];
        AgentFacts agent;
        agent.record = &record;
        agent.id = id;
        agent.active = member_flag(record, "active");
        agent.busy = member_flag(record, "busy");
        if (agent.active) ++pass.active_compatibility_count;
        for (std::size_t i : positions_of(active, id)) agent.active_tasks.push_back(tasks[i].record);
        for (std::size_t i : positions_of(pending, id)) agent.open_deliveries.push_back(deliveries[i].record);
        // Counts tasks in any state, so it can exceed the number of active tasks.
        agent.all_assigned = positions_of(assigned, id).size();
        const std::uint64_t a = agent.active_tasks.size();
        const std::uint64_t d = agent.open_deliveries.size();
        const bool no_work = a + d == 0;
        if (no_work) ++pass.agents_without_attributed_work_count;

        const Value* status = record.find("status");
        // A status counts as canonical only if it is an object with a revision above 0. With a
        // missing or zero revision the whole status is ignored and the phase is derived from the
        // two flags.
        const bool canonical = status != nullptr && status->is_object() &&
                               member_id(*status, "status_revision").value_or(0) > 0;
        bool has_current_work = false;
        if (canonical) {
            agent.status = status;
            json::TextRef phase = member_text(*status, "phase");
            json::TextRef reason = member_text(*status, "reason");
            json::TextRef quality = member_text(*status, "quality");
            // Missing texts get fallbacks: without a phase the agent is reported as stopped, and
            // without a quality as legacy.
            agent.phase = phase ? *phase : "stopped";
            agent.phase_detail = reason ? *reason : "Canonical status has no additional reason.";
            agent.status_quality = quality ? *quality : "legacy";
            has_current_work = member_set(*status, "current_work");
            // A status with a valid revision but another quality is counted as legacy, yet its
            // fields are still used. The two counts together equal the number of agents.
            if (agent.status_quality == "canonical") ++pass.canonical_count;
            else ++pass.legacy_count;
        } else {
            // Takes the number of open deliveries but not of active tasks, so a queued task alone
            // does not make an agent queued_legacy.
            const LegacyPhase legacy = legacy_phase(agent.active, agent.busy, d);
            agent.phase = legacy.phase;
            agent.phase_detail = legacy.detail;
            agent.status_quality = "legacy";
            ++pass.legacy_count;
        }
        ++pass.by_phase[agent.phase];

        // Busy without work alerts even for an active agent. With active tasks, the alert means
        // the agent is not active. Otherwise it must be both inactive and busy: an inactive, idle
        // agent with 2 open deliveries gives no alert, but with 1 active task it does.
        if (agent.busy && no_work) agent.alert = true;
        else if (a > 0) agent.alert = !agent.active;
        else agent.alert = !agent.active && agent.busy;

        // Narrower than the alert: current work named in a canonical status suppresses this item,
        // while the alert set above stays on. For a legacy agent has_current_work is still false.
        if (agent.busy && no_work && !has_current_work) {
            // The ordering members are built now and the full item later, when the stored function
            // is called. The id is therefore captured by value; a reference would outlive the loop
            // variable it names.
            needs_me.push_back({attention_order_members("high", "busy_without_attributed_work", Value(id)),
                                [id = id](const ProjectionBudget&) {
                                    // The keys stand in ascending order, as they do in
                                    // agent_entry; put a new key in its sorted place.
                                    return make_object({
                                        {"action", Value("Inspect the agent and its provider session; do not assume "
                                                         "useful work or automatically reassign.")},
                                        {"action_required_at_ms", Value()},
                                        {"age_ms", Value()},
                                        {"follow_up", make_section_read_hint("agents", id)},
                                        {"kind", Value("busy_without_attributed_work")},
                                        {"reason", Value("The legacy record says busy, but no running/queued task or "
                                                         "nonterminal delivery identifies the work.")},
                                        {"severity", Value("high")},
                                        {"subject_id", Value(id)},
                                        {"subject_revision", Value()},
                                        {"subject_type", Value("agent")},
                                    });
                                }});
        }
        pass.agents.push_back(std::move(agent));
    }
    return pass;
}

// Assignments and deliveries arrive already built, while their totals come from the agent's own
// facts. With 12 active tasks and a detail limit of 5, the list is given 5 as the shown count and
// 12 as the total, so the caller must build its arrays to the same limit.
Value agent_entry(const AgentFacts& agent, const ProjectionBudget& budget, Array assignments, Array deliveries) {
    const Value& record = *agent.record;
    const std::uint64_t a = agent.active_tasks.size();
    const std::uint64_t d = agent.open_deliveries.size();
    std::vector<Object::Entry> entry;
    // Room for all the entries below, so adding them does not reallocate.
    entry.reserve(27);
    entry.emplace_back("active_assignments", bounded_list_of(std::move(assignments), std::min(a, budget.detail_limit), a,
                                                             make_section_read_hint("tasks")));
    entry.emplace_back("alert", Value(agent.alert));
    entry.emplace_back("all_assigned_task_count", Value(agent.all_assigned));
    // run_agent_pass sets the status pointer just for canonical statuses, so both branches emit
    // the same keys and a legacy agent gets nulls where nothing is known.
    if (agent.status != nullptr) {
        const Value& status = *agent.status;
        entry.emplace_back("attributed_work_quality", Value("canonical_status"));
        entry.emplace_back("changed_at_ms", copied(status, "changed_at_ms"));
        entry.emplace_back("current_work", copied(status, "current_work"));
        // A status without this key is reported as not paused instead of null, which keeps the
        // value the same as in the legacy branch.
        const Value* paused = status.find("dispatch_paused");
        entry.emplace_back("dispatch_paused", paused ? *paused : Value(false));
    } else {
        entry.emplace_back("attributed_work_quality", Value(a + d == 0 ? "none_found_legacy" : "legacy_task_or_delivery"));
        entry.emplace_back("changed_at_ms", Value());
        entry.emplace_back("current_work", Value());
        entry.emplace_back("dispatch_paused", Value(false));
    }
    entry.emplace_back("follow_up", make_section_read_hint("agents", agent.id));
    entry.emplace_back("generation", copied(record, "generation"));
    entry.emplace_back("group_id", copied(record, "group_id"));
    entry.emplace_back("id", Value(agent.id));
    entry.emplace_back("interrupted_work", agent.status ? copied(*agent.status, "interrupted_work") : Value());
    entry.emplace_back("last_seen_at_ms", agent.status ? copied(*agent.status, "last_seen_at_ms") : Value());
    entry.emplace_back("legacy_active", Value(agent.active));
    entry.emplace_back("legacy_busy", Value(agent.busy));
    // Without display text the name key is left out entirely. With it, a missing name becomes an
    // empty string and a long one is cut to kDisplayTextBytes.
    if (budget.include_display_text) {
        json::TextRef name = member_text(record, "display_name");
        entry.emplace_back("name", Value(name ? truncate_utf8_owned(*name, kDisplayTextBytes) : std::string()));
    }
    entry.emplace_back("next_work", agent.status ? copied(*agent.status, "next_work") : Value());
    entry.emplace_back("nonterminal_deliveries", bounded_list_of(std::move(deliveries), std::min(d, budget.detail_limit),
                                                                 d, make_section_read_hint("deliveries")));
    entry.emplace_back("phase", Value(agent.phase));
    entry.emplace_back("phase_detail", Value(agent.phase_detail));
    entry.emplace_back("provider", copied(record, "provider"));
    // The queue length stated by a canonical status wins over the counted deliveries, so it may
    // differ from the total in nonterminal_deliveries.
    const Value* queued = agent.status ? agent.status->find("queued_count") : nullptr;
    entry.emplace_back("queued_count", queued ? *queued : Value(d));
    // Tells whether a session id is recorded without passing on the id itself.
    entry.emplace_back("recorded_session", Value(member_set(record, "session_id")));
    entry.emplace_back("status_quality", Value(agent.status_quality));
    entry.emplace_back("status_revision", agent.status ? copied(*agent.status, "status_revision") : Value());
    return make_object(std::move(entry));
}

}  // namespace vantoril::manager::control_center
