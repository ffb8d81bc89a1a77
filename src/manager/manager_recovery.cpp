/*
 * Turns a state loaded at start-up into one that fits a process with no running work. The steps
 * share one state value and depend on their order: inbox message ids are collected before the
 * batches are cleared, and the loaded version is kept before it is overwritten. Agents are first
 * scanned into marks, and only then is each marked agent's work reclaimed and its status moved to
 * SessionLost. Deliveries follow, and failure triggers are raised once the delivery pass is over.
 */
#include "manager/manager_recovery.h"

#include <set>
#include <string>
#include <vector>

#include "manager/agent_status_rules.h"
#include "manager/delivery_payloads.h"
#include "manager/manager_agents.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_reclaim.h"

namespace vantoril::manager {

namespace {

// Phases that count as alive for the marks and flags below. SessionLost is not among them, so in a
// version 2 state an agent already in that phase is not marked again.
bool before_stopped(AgentPhase p) {
    return p == AgentPhase::Starting || p == AgentPhase::Ready || p == AgentPhase::Queued || p == AgentPhase::Busy ||
           p == AgentPhase::Paused;
}

// Values copied from an agent before its work is reclaimed, so step 9 does not depend on what the
// record holds by then.
struct SessionLossMark {
    std::uint64_t id;
    std::uint64_t generation;
    StatusQuality quality;
    std::optional<AgentWorkRef> current_work;
};

// Busy wins over active: busy gives Busy, active alone gives Ready, neither gives Stopped. Must
// run before the caller rewrites both flags from the phase.
void migrate_legacy_status(AgentRecord& agent) {
    ProposedAgentStatus p;
    p.phase = agent.busy ? AgentPhase::Busy : agent.active ? AgentPhase::Ready : AgentPhase::Stopped;
    p.quality = StatusQuality::Legacy;
    if (agent.busy) {
        AgentWorkRef work;
        work.kind = AgentWorkKind::UnknownLegacyTurn;
        work.label = std::string(kLegacyWorkLabel);
        work.progress = WorkProgress{};
        work.progress.knowledge = ProgressKnowledge::Unknown;
        work.progress.detail = std::string(kNoCheckpointDetail);
        p.current_work = std::move(work);
    }
    p.reason = std::string(kMigratedReason);
    (void)validate_agent_status(agent.status, p);
}

}  // namespace

ManagerSnapshot recover_manager_state_after_restart(ManagerSnapshot state) {
    // 1. Tool inbox exchanges end with the process.
    std::set<std::uint64_t> inbox_messages;
    // Step 10 matches these ids against delivery ids, so they are taken before the clear.
    for (const PeerInboxBatch& batch : state.peer_inboxes) inbox_messages.insert(batch.messages.begin(), batch.messages.end());
    state.peer_inboxes.clear();

    // 2. Remote commands that were executing.
    for (Receipt& r : state.remote_commands)
        if (r.outcome == ReceiptState::Executing) {
            r.outcome = ReceiptState::Uncertain;
            r.detail = std::string(kRemoteRestartDetail);
        }

    // 3, 4. Policy defaults of older states.
    if (!state.daily_defaults_applied) {
        for (ManagerRecord& m : state.managers)
            if (m.policy.daily_turn_allowance == 100) {
                // Only a value of exactly 100 is raised; 250 stays 250. The flag set below keeps a
                // later choice of 100 from being raised at the next restart.
                m.policy.daily_turn_allowance = 10000;
                m.role_revision = saturating_next(m.role_revision);
            }
        state.daily_defaults_applied = true;
    }
    if (!state.capacity_defaults_applied) {
        for (ManagerRecord& m : state.managers)
            if (m.policy.max_active_workers == 4) {
                m.policy.max_active_workers = 32;
                m.role_revision = saturating_next(m.role_revision);
            }
        state.capacity_defaults_applied = true;
    }

    // 5. Version.
    const std::uint32_t loaded_version = state.version;
    state.version = 2;

    // 6. Launches that may have happened.
    for (LaunchIntent& l : state.launches)
        if (l.state == DeliveryState::Dispatching) {
            l.state = DeliveryState::Uncertain;
            l.error = std::string(kLaunchRestartError);
        }

    // 7. Agents.
    std::vector<SessionLossMark> marks;
    for (AgentRecord& agent : state.agents) {
        if (agent.status.status_revision == 0) migrate_legacy_status(agent);
        // A version 1 state marks every agent, even a stopped one; otherwise only live phases are
        // marked.
        if (loaded_version == 1 || before_stopped(agent.status.phase))
            marks.push_back({agent.id, agent.generation, agent.status.quality, agent.status.current_work});
        agent.active = before_stopped(agent.status.phase);
        agent.busy = agent.status.phase == AgentPhase::Busy;
    }

    // 8. Managers.
    for (ManagerRecord& m : state.managers) {
        // A pause that was waiting for a report ends here; a plain pause survives the restart.
        if (m.state == ManagerRunState::Paused && m.wake_on_report) {
            m.state = ManagerRunState::Running;
            m.wake_on_report = false;
        }
        m.active_decision_id.reset();
    }

    // 9. Session loss.
    for (const SessionLossMark& mark : marks) {
        auto reclaimed = reclaim_agent_work(state, mark.id, mark.generation, kRestartReclaimReason);
        ProposedAgentStatus p;
        p.phase = AgentPhase::SessionLost;
        p.quality = mark.quality;
        // When the reclaim fails the field stays unset, and the work copied into the mark fills
        // it.
        if (reclaimed) p.interrupted_work = reclaimed.value();
        // Work the agent was doing stays on record even when no assignment names it.
        if (!p.interrupted_work) p.interrupted_work = mark.current_work;
        p.reason = std::string(kSessionLostReason);
        (void)apply_agent_status(state, mark.id, p);
    }

    // 10. Deliveries.
    std::vector<std::uint64_t> raised;
    for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
        const Delivery& seen = state.deliveries[i];
        // Checked through a const reference, so entries that need no change never go through edit.
        if (!inbox_messages.contains(seen.id) && is_settled_delivery_state(seen.state)) continue;
        Delivery& d = state.deliveries.edit(i);
        // Inbox membership is tested first and overrides even a settled state.
        if (inbox_messages.contains(d.id)) {
            d.state = DeliveryState::Uncertain;
            d.last_error = std::string(kInboxRestartError);
            // Ids are kept for later so that no trigger changes the state while a reference into
            // the deliveries is held.
            raised.push_back(d.id);
        } else if (is_settled_delivery_state(d.state)) {
        } else if (d.state == DeliveryState::Accepted) {
            d.state = DeliveryState::Uncertain;
            d.last_error = std::string(kAcceptedRestartError);
            raised.push_back(d.id);
        } else {
            // Whatever is neither settled nor Accepted is cancelled, and no trigger is raised for
            // it.
            d.state = DeliveryState::Cancelled;
            d.last_error = std::string(kUnstartedRestartError);
        }
    }

    // 11. The responsible managers hear of the uncertain ones.
    for (std::uint64_t id : raised) (void)raise_delivery_failed_trigger(state, id);

    // 12.
    evict_delivery_payloads(state);
    return state;
}

}  // namespace vantoril::manager
