// What the window knows, carried into the manager state once a frame: live
// agents, rooms, launch results and failed sends.
#include <algorithm>

#include "manager/manager_agents.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_export.h"
#include "manager/manager_roles.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::manager::runtime {
namespace {

// With status revision 0 the active flag decides; with any other revision the phase alone does, so
// revision 3 with a phase outside these five counts as absent whatever active says.
bool present(const AgentRecord& a) {
    if (a.status.status_revision == 0) return a.active;
    const AgentPhase p = a.status.phase;
    return p == AgentPhase::Starting || p == AgentPhase::Ready || p == AgentPhase::Queued || p == AgentPhase::Busy ||
           p == AgentPhase::Paused;
}

// The first role that governs the agent, as a retry limit reads it.
const ManagerRecord* governing_role(const ManagerSnapshot& s, const AgentRecord& target) {
    const bool holds_workspace_role = std::any_of(s.managers.begin(), s.managers.end(), [&](const ManagerRecord& m) {
        return m.agent_id == target.id && std::holds_alternative<WorkspaceScope>(m.scope.value) &&
               workspace_of(m.scope) == target.workspace_id;
    });
    // A workspace manager's own room manager does not govern it.
    for (const ManagerRecord* m : collect_managers_covering_room(s, target.workspace_id, target.group_id))
        if (!holds_workspace_role || !std::holds_alternative<GroupScope>(m->scope.value)) return m;
    return nullptr;
}

}  // namespace

// The paused set follows the observations even while the gate is closed; everything after the gate
// check waits for an open gate.
void sync_manager_agents(ManagerRuntime& rt, const std::vector<AgentObservation>& observations,
                         const std::set<std::uint64_t>& conversation_agent_ids) {
    const std::vector<std::uint64_t> paused = collect_flagged_entry_ids(observations);
    rt.dispatch_paused_agents = std::set<std::uint64_t>(paused.begin(), paused.end());
    std::set<std::uint64_t> observed;
    for (const AgentObservation& o : observations) observed.insert(o.agent_id);
    if (!storage_gate_open(rt)) return;
    for (const AgentRecord& a : rt.state.agents) {
        // Runs before the retain step, since the event takes its generation and session id from
        // the record. Records already not present are skipped, so an ended session gets no second
        // close.
        if (!present(a) || observed.count(a.id)) continue;
        SessionEvent closed;
        closed.kind = SessionEventKind::SessionClosed;
        closed.agent_id = a.id;
        closed.generation = a.generation;
        closed.session_id = a.session_id;
        closed.reason = "Agent removed from the quarryden";
        enqueue_session_event(rt, std::move(closed));
    }
    // Agents in conversation_agent_ids are kept even when unobserved, though the loop above has
    // still queued a close for those whose record was present.
    std::set<std::uint64_t> keep = observed;
    keep.insert(conversation_agent_ids.begin(), conversation_agent_ids.end());
    if (retain_referenced_agents(rt.state, keep)) mark_changed(rt);
    for (const AgentObservation& o : observations) {
        auto changed = observe_agent(rt.state, o);
        if (!changed) {
            // The first failing observation stops the pass: earlier ones stay applied and marked,
            // later ones are not applied in this call.
            rt.storage_error = changed.error();
            return;
        }
        if (*changed) mark_changed(rt);
    }
}

void sync_manager_rooms(ManagerRuntime& rt, const std::vector<GroupRecord>& rooms) {
    // Equality compares the whole vector, so the same rooms in another order count as a change. An
    // unchanged list returns here and marks nothing.
    if (!storage_gate_open(rt) || rt.state.groups == rooms) return;
    rt.state.groups = rooms;
    for (ManagerRecord& m : rt.state.managers) {
        const auto* g = std::get_if<GroupScope>(&m.scope.value);
        if (!g) continue;
        const bool kept = std::any_of(rooms.begin(), rooms.end(), [&](const GroupRecord& r) {
            // Both ids must match: a role over room 5 of workspace 1 loses it when room 5 is now
            // listed under workspace 2.
            return r.id == g->group_id && r.workspace_id == g->workspace_id;
        });
        if (!kept) {
            m.state = ManagerRunState::NeedsAttention;
            m.active_decision_id.reset();
        }
    }
    mark_changed(rt);
}

void run_automatic_handoffs(ManagerRuntime& rt, std::uint64_t now_seconds, const WorkspaceGraphs& graphs) {
    if (!storage_gate_open(rt) || now_seconds == rt.last_handoff_second) return;
    // One pass at most per value of now_seconds, however many frames share it. A closed gate
    // returns before this, so it does not use up the second.
    rt.last_handoff_second = now_seconds;
    if (!handoffs_need_pass(rt.state, graphs)) return;
    auto pass = run_gated_mutation(rt, [&](ManagerSnapshot& state) {
        return manager::route_automatic_handoffs(state, graphs, rt.neighbours());
    });
    if (!pass) rt.storage_error = "Automatic handoff: " + pass.error();
}

// All items share one mutation, and a failed enqueue returns its error for the whole batch. A
// launch keeps its delivery state; the error text and assignment_complete are set. The requester
// is told even when no launch has the id.
Result<void> report_failed_provider_setups(ManagerRuntime& rt, const std::vector<FailedProviderSetup>& items) {
    return run_gated_mutation(rt, [&](ManagerSnapshot& state) -> Result<void> {
        for (const FailedProviderSetup& item : items) {
            for (LaunchIntent& l : state.launches) {
                if (l.id != item.launch_id) continue;
                l.error = "Provider setup failed; initial prompt not sent: " + item.detail;
                l.assignment_complete = true;
            }
            if (item.requested_by)
                VANTORIL_TRY(enqueue_manager_event_flagged(state, *item.requested_by,
                                                           "Launch " + std::to_string(item.launch_id) +
                                                               ": provider setup failed; initial prompt not sent: " +
                                                               item.detail));
        }
        return {};
    });
}

// An unknown launch id changes nothing. Otherwise the launch is settled first, then the task its
// worker effect names, and then that task's reviewer is told.
void record_launch_result(ManagerRuntime& rt, std::uint64_t launch_id, const Result<std::uint64_t>& result) {
    LaunchIntent* launch = nullptr;
    for (LaunchIntent& l : rt.state.launches)
        if (l.id == launch_id) launch = &l;
    if (!launch) return;
    if (result) {
        launch->state = DeliveryState::Finished;
        launch->agent_id = *result;
    } else {
        launch->state = DeliveryState::Failed;
        launch->error = result.error();
    }
    const CommandEffect effect = launch->effect;
    mark_changed(rt);
    const auto* worker = std::get_if<LaunchWorkerEffect>(&effect.value);
    if (!worker || !worker->task_id) return;
    for (ManagedTask& t : rt.state.tasks) {
        if (t.id != *worker->task_id) continue;
        // A started launch leaves the task's state and revision alone. A failed one raises the
        // revision, so a field move still holding the old number is refused; at UINT64_MAX the
        // counter stays put instead of wrapping to 0.
        if (!result) {
            t.state = ManagedTaskState::Failed;
            if (t.revision != UINT64_MAX) ++t.revision;
        }
        if (t.reviewer_id) {
            const std::string id = std::to_string(launch_id);
            const std::string summary =
                result ? "Worker launch " + id + " started; initial prompt will be delivered when its session is ready"
                       : "Worker launch " + id + " failed: " + result.error();
            (void)enqueue_manager_event_flagged(rt.state, *t.reviewer_id, summary);
        }
        return;
    }
}

// True means the delivery was queued again, false that it went to mark_delivery_failed. With no
// governing role and failures at seconds 100, 101 and 106, the first sets retry_after to 101, the
// second to 106, and the third finds unsent_retries at 2 and fails the delivery.
bool record_delivery_send_failure(ManagerRuntime& rt, std::uint64_t delivery_id, std::string_view error,
                                  bool retryable, std::uint64_t now_seconds) {
    Delivery* d = find_delivery(rt.state, delivery_id);
    if (retryable && d) {
        // A role's retry_attempts can lower this limit but not raise it: 0 fails the delivery at
        // once, 1 allows one retry, and 7 still gives two.
        std::uint32_t limit = 2;
        if (const AgentRecord* target = find_agent(std::as_const(rt.state), d->target_agent_id))
            if (const ManagerRecord* role = governing_role(rt.state, *target))
                limit = std::min<std::uint32_t>(2, role->policy.retry_attempts);
        if (d->state == DeliveryState::Dispatching && d->unsent_retries < limit) {
            const std::uint64_t delay = d->unsent_retries == 0 ? 1 : 5;
            ++d->unsent_retries;
            d->retry_after = now_seconds + delay;
            d->state = DeliveryState::Queued;
            d->last_error = "Not sent; retrying in " + std::to_string(delay) + "s: " + std::string(error);
            mark_changed(rt);
            return true;
        }
    }
    auto failed = mark_delivery_failed(rt.state, delivery_id, error);
    if (!failed) rt.storage_error = failed.error();
    mark_changed(rt);
    return false;
}

}  // namespace vantoril::manager::runtime
