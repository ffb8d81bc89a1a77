/*
 * Keeps agent records in step with observed processes and with the deliveries addressed to them.
 * An observation creates or updates the record, reclaims work from an ended process, and then
 * either derives a live status from open deliveries or proposes Stopped. Both routes end in the
 * same apply step, the place where `active` and `busy` are set from the phase. Records live in a
 * vector, so pointers to them are fetched again after calls that may alter the state.
 */
#include "manager/manager_agents.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/text.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_receipts.h"
#include "manager/manager_reclaim.h"
#include "manager/manager_validation.h"

namespace vantoril::manager {

// Null when the id is unknown. The pointer is good only until `state.agents` grows or shrinks.
AgentRecord* find_agent(ManagerSnapshot& state, std::uint64_t agent_id) {
    for (AgentRecord& a : state.agents)
        if (a.id == agent_id) return &a;
    return nullptr;
}

const AgentRecord* find_agent(const ManagerSnapshot& state, std::uint64_t agent_id) {
    for (const AgentRecord& a : state.agents)
        if (a.id == agent_id) return &a;
    return nullptr;
}

Result<bool> apply_agent_status(ManagerSnapshot& state, std::uint64_t agent_id, const ProposedAgentStatus& proposal) {
    AgentRecord* agent = find_agent(state, agent_id);
    if (!agent) return fail("Agent status target is not registered");
    const bool changed = VANTORIL_TRY(validate_agent_status(agent->status, proposal));
    // The phase is read from the record after the merge, not from the proposal. Without a change
    // both flags keep their values.
    if (changed) {
        const AgentPhase phase = agent->status.phase;
        // Paused counts as active though not busy. A phase outside this list, such as Stopped or
        // SessionLost, clears `active`.
        agent->active = phase == AgentPhase::Starting || phase == AgentPhase::Ready || phase == AgentPhase::Queued ||
                        phase == AgentPhase::Busy || phase == AgentPhase::Paused;
        agent->busy = phase == AgentPhase::Busy;
    }
    return changed;
}

AgentWorkRef work_ref_of_delivery(const Delivery& delivery) {
    AgentWorkRef ref;
    switch (delivery.kind) {
        case DeliveryKind::UserInstruction: ref.kind = AgentWorkKind::UserTurn; break;
        case DeliveryKind::Assignment: ref.kind = AgentWorkKind::TaskAttempt; break;
        case DeliveryKind::Message: ref.kind = AgentWorkKind::Message; break;
        case DeliveryKind::Control: ref.kind = AgentWorkKind::ManagerControlTurn; break;
        case DeliveryKind::Review: ref.kind = AgentWorkKind::ProviderOperation; break;
    }
    ref.task_id = delivery.task_id;
    // Attempt 0 means no attempt, so the field stays unset.
    if (delivery.task_attempt != 0) ref.attempt = delivery.task_attempt;
    ref.delivery_id = delivery.id;
    ref.provider_turn_id = delivery.provider_turn_id;
    // Task 12 on its second attempt gives "task 12, attempt 2"; without a task the label is built
    // from the delivery kind and the delivery id.
    if (delivery.task_id)
        ref.label = "task " + std::to_string(*delivery.task_id) + ", attempt " + std::to_string(delivery.task_attempt);
    else
        ref.label = std::string(json::display_name(delivery.kind)) + " delivery " + std::to_string(delivery.id);
    ref.progress = WorkProgress{};
    ref.progress.knowledge = ProgressKnowledge::Unknown;
    ref.progress.detail = std::string(kNoCheckpointDetail);
    return ref;
}

std::optional<std::string> provider_session_identity(const std::optional<std::string>& codex_thread_id,
                                                     const std::optional<std::string>& acp_session_id,
                                                     const std::optional<std::string>& saved_session_id) {
    // Presence decides, not content: an id that is present but empty still wins over the later
    // ones.
    if (codex_thread_id) return codex_thread_id;
    if (acp_session_id) return acp_session_id;
    return saved_session_id;
}

std::vector<std::uint64_t> collect_flagged_entry_ids(std::span<const AgentObservation> observations) {
    std::vector<std::uint64_t> out;
    for (const AgentObservation& o : observations)
        if (o.dispatch_paused.value_or(false)) out.push_back(o.agent_id);
    return out;
}

Result<bool> observe_agent(ManagerSnapshot& state, const AgentObservation& o) {
    // Zero ids are reserved as invalid. The name limit counts bytes, so 100 pass and 101 fail, and
    // non-ASCII names reach it with fewer characters.
    if (o.agent_id == 0 || o.workspace_id == 0 || o.group_id == 0 || base::is_blank(o.display_name) ||
        o.display_name.size() > 100)
        return fail("Invalid structured agent observation");
    if (o.session_id) VANTORIL_TRY(open_receipt_namespace(state, o.agent_id, *o.session_id));
    // Looked up after the namespace call, which has write access to the state.
    AgentRecord* agent = find_agent(state, o.agent_id);
    // A late report from an earlier process must not overwrite a newer one: with generation 5 on
    // record, 4 is ignored, while 5 and 6 go on.
    if (agent && o.generation < agent->generation) return false;
    const bool inserted = !agent;
    if (!agent) {
        // The limit guards only new live agents. With 64 live, a 65th is refused, but known agents
        // still update and a stopped one can still be recorded.
        if (!o.stopped) {
            std::size_t live = 0;
            for (const AgentRecord& a : state.agents)
                if (is_live_agent(a)) ++live;
            if (live >= kLiveAgentLimit) return fail("Structured active-agent limit reached (64)");
        }
        // Taking over the observed generation here keeps the reclaim step below from running for
        // an agent just added.
        AgentRecord fresh;
        fresh.id = o.agent_id;
        fresh.workspace_id = o.workspace_id;
        fresh.group_id = o.group_id;
        fresh.display_name = o.display_name;
        fresh.provider = o.provider;
        fresh.generation = o.generation;
        fresh.session_id = o.session_id;
        fresh.status = default_agent_status();
        state.agents.push_back(std::move(fresh));
        // Taken after the insertion, because growth of the vector may move the records.
        agent = &state.agents.back();
    }
    // Work of the old process is reclaimed under the old generation, so this must come before the
    // record takes the new one.
    if (agent->generation != o.generation) {
        VANTORIL_TRY(reclaim_agent_work(state, o.agent_id, agent->generation,
                                        "Agent process generation changed before work completed"));
        agent = find_agent(state, o.agent_id);
    }
    // A rename or a move alone is a change too, not only a new status.
    const bool record_changed = inserted || agent->workspace_id != o.workspace_id || agent->group_id != o.group_id ||
                                agent->display_name != o.display_name || agent->provider != o.provider ||
                                agent->generation != o.generation || agent->session_id != o.session_id;
    agent->workspace_id = o.workspace_id;
    agent->group_id = o.group_id;
    agent->display_name = o.display_name;
    agent->provider = o.provider;
    agent->generation = o.generation;
    agent->session_id = o.session_id;
    // An unknown value keeps what was learned earlier.
    if (o.native_tools) agent->status.native_tools = o.native_tools;
    if (!o.stopped) {
        const bool status_changed = VANTORIL_TRY(
            refresh_agent_status(state, o.agent_id, o.busy, o.dispatch_paused, o.observed_at_ms, std::nullopt));
        return status_changed || record_changed;
    }

    // Reclaiming comes first because the Stopped proposal carries the interrupted work it returns.
    auto reclaimed =
        VANTORIL_TRY(reclaim_agent_work(state, o.agent_id, o.generation, "Provider process was observed stopped"));
    ProposedAgentStatus p;
    p.phase = AgentPhase::Stopped;
    p.quality = StatusQuality::Canonical;
    p.interrupted_work = std::move(reclaimed);
    p.reason = "Provider process is stopped; this observation does not distinguish explicit user stop from process exit.";
    p.observed_at_ms = o.observed_at_ms;
    const bool status_changed = VANTORIL_TRY(apply_agent_status(state, o.agent_id, p));
    return status_changed || record_changed;
}

bool retain_referenced_agents(ManagerSnapshot& state, const std::set<std::uint64_t>& keep) {
    // Finished tasks do not hold an agent, nor do settled deliveries. An Uncertain delivery does,
    // although it is not open, since its outcome still concerns its target.
    auto referenced = [&](const AgentRecord& a) {
        if (keep.contains(a.id)) return true;
        for (const ManagerRecord& m : state.managers)
            if (m.agent_id == a.id) return true;
        for (const ManagedTask& t : state.tasks) {
            if (t.state == ManagedTaskState::Done || t.state == ManagedTaskState::Failed ||
                t.state == ManagedTaskState::Cancelled)
                continue;
            if (t.assignee_id == a.id || t.reviewer_id == a.id) return true;
        }
        for (const Delivery& d : state.deliveries)
            if (d.target_agent_id == a.id &&
                (is_open_delivery_state(d.state) || d.state == DeliveryState::Uncertain))
                return true;
        return false;
    };
    const std::size_t before = state.agents.size();
    std::erase_if(state.agents, [&](const AgentRecord& a) { return !referenced(a); });
    return state.agents.size() != before;
}

Result<bool> refresh_agent_status(ManagerSnapshot& state, std::uint64_t agent_id, std::optional<bool> busy,
                                  std::optional<bool> dispatch_paused, std::uint64_t now_ms,
                                  std::optional<std::string> reason) {
    const AgentRecord* agent = find_agent(state, agent_id);
    if (!agent) return fail("Agent status target is not registered");
    const AgentStatus& status = agent->status;
    // Tests whether `busy` was given, not its value. A stopped or lost agent stays so when nothing
    // was observed, while even an observed false lets it return to a live phase.
    if ((status.phase == AgentPhase::Stopped || status.phase == AgentPhase::SessionLost) &&
        (status.status_revision != 0 || !agent->active) && !busy)
        return false;
    // Reuses earlier unattributed work so its start time survives: busy seen at 1000 and again at
    // 5000 still reports a start at 1000.
    std::optional<AgentWorkRef> operation;
    if (status.current_work && status.current_work->kind == AgentWorkKind::ProviderOperation &&
        !status.current_work->delivery_id && status.current_work->label == kUnattributedWorkLabel)
        operation = status.current_work;

    std::vector<const Delivery*> open;
    for (const Delivery& d : state.deliveries)
        if (d.target_agent_id == agent_id && is_open_delivery_state(d.state)) open.push_back(&d);
    // Order by id makes the choices below independent of storage order.
    std::sort(open.begin(), open.end(), [](const Delivery* a, const Delivery* b) { return a->id < b->id; });

    const Delivery* accepted = nullptr;
    for (const Delivery* d : open)
        if (d->state == DeliveryState::Accepted) {
            accepted = d;
            break;
        }
    ProposedAgentStatus p;
    // An accepted delivery makes the agent Busy even when `busy` is false; this value matters only
    // without one.
    const bool is_busy = busy ? *busy : status.phase == AgentPhase::Busy;
    if (accepted) {
        p.current_work = work_ref_of_delivery(*accepted);
    } else if (is_busy) {
        if (operation) {
            p.current_work = operation;
        } else {
            AgentWorkRef work;
            work.kind = AgentWorkKind::ProviderOperation;
            work.label = std::string(kUnattributedWorkLabel);
            work.started_at_ms = now_ms;
            work.progress = WorkProgress{};
            work.progress.knowledge = ProgressKnowledge::Unknown;
            work.progress.detail = std::string(kNoCheckpointDetail);
            p.current_work = std::move(work);
        }
    }
    // With 5 accepted and 7 and 9 open, current is 5, next is 7 and the count is 2. A second
    // accepted delivery would be counted as queued.
    std::uint64_t queued = 0;
    for (const Delivery* d : open) {
        if (d == accepted) continue;
        if (!p.next_work) p.next_work = work_ref_of_delivery(*d);
        ++queued;
    }
    // Clamped before narrowing, so a huge count cannot wrap to a small one.
    p.queued_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(queued, std::numeric_limits<std::uint32_t>::max()));
    p.dispatch_paused = dispatch_paused ? *dispatch_paused : status.dispatch_paused;
    // The order sets precedence: running work shows as Busy even while dispatch is paused, and a
    // pause hides a waiting queue.
    p.phase = p.current_work      ? AgentPhase::Busy
              : p.dispatch_paused ? AgentPhase::Paused
              : p.next_work       ? AgentPhase::Queued
                                  : AgentPhase::Ready;
    p.quality = StatusQuality::Canonical;
    p.observed_at_ms = now_ms;
    p.reason = std::move(reason);
    return apply_agent_status(state, agent_id, p);
}

std::vector<std::uint64_t> report_peers_of_agent(const ManagerSnapshot& state, std::uint64_t agent_id) {
    std::vector<std::uint64_t> keys;
    const AgentRecord* self = find_agent(state, agent_id);
    if (!self || !self->active) return keys;
    // Unknown ids are dropped here as well. The linear search removes duplicates while keeping
    // insertion order, so managers stay ahead of reviewers.
    auto add = [&](std::uint64_t id) {
        const AgentRecord* a = find_agent(state, id);
        if (!a || id == agent_id || !a->active || a->workspace_id != self->workspace_id) return;
        if (std::find(keys.begin(), keys.end(), id) == keys.end()) keys.push_back(id);
    };
    // Run state is not checked: a paused manager is still a peer if its agent is active.
    for (const ManagerRecord& m : state.managers) {
        if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value)) {
            if (w->workspace_id == self->workspace_id) add(m.agent_id);
        } else if (const auto* g = std::get_if<GroupScope>(&m.scope.value)) {
            if (g->workspace_id == self->workspace_id && g->group_id == self->group_id) add(m.agent_id);
        }
    }
    for (const ManagedTask& t : state.tasks)
        if (t.assignee_id == agent_id && t.reviewer_id) add(*t.reviewer_id);
    return keys;
}

}  // namespace vantoril::manager
