/*
 * Turns one provider event into changes of deliveries, tasks, triggers and agent status in the
 * ManagerSnapshot. apply_provider_event first drops events that belong to another process
 * generation, another session or a delivery that is not in a turn; what passes goes by kind to the
 * start, end or loss handling. A false result means the event was ignored, true that it counts as
 * a change. A turn moves a delivery to Accepted and then to a final state, and an assignment's
 * task or a control delivery's carried messages follow it. Triggers are raised after the records
 * they describe have been updated.
 */
#include "manager/manager_provider_events.h"

#include <utility>
#include <vector>

#include "base/clock.h"
#include "manager/manager_agents.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_inbox.h"
#include "manager/manager_receipts.h"
#include "manager/manager_reclaim.h"

namespace vantoril::manager {

namespace {

// Cancelling is included so that the end of a turn being cancelled still reaches its delivery; a
// delivery in a state outside these four takes no turn events.
bool in_turn_state(DeliveryState s) {
    return s == DeliveryState::Dispatching || s == DeliveryState::Sent || s == DeliveryState::Accepted ||
           s == DeliveryState::Cancelling;
}

// The generation must match as well as the id, so a restarted agent cannot move a delivery of its
// earlier process. The scan reads through const access and calls edit only for the match.
Delivery* find_turn_delivery(ManagerSnapshot& state, std::uint64_t id, std::uint64_t agent, std::uint64_t generation) {
    for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
        const Delivery& d = state.deliveries[i];
        if (d.id == id && d.target_agent_id == agent && d.process_generation == generation)
            return &state.deliveries.edit(i);
    }
    return nullptr;
}

// A control delivery's messages are found through the pending events that name it. Ids are
// returned instead of pointers, so callers can edit the deliveries as they go.
std::vector<std::uint64_t> carried_messages(const ManagerSnapshot& state, std::uint64_t control_id) {
    std::vector<std::uint64_t> ids;
    for (const PendingManagerEvent& e : state.pending_events)
        if (e.control_delivery_id == control_id && e.delivery_id) ids.push_back(*e.delivery_id);
    return ids;
}

// Outcomes 0 and 3 both finish the delivery, though turn_ended sets the task to AwaitingReview for
// 0 and to Failed for 3. A value above 3 becomes Uncertain.
DeliveryState delivery_outcome(std::uint8_t outcome) {
    switch (outcome) {
        case 0: return DeliveryState::Finished;
        case 1: return DeliveryState::Cancelled;
        case 2: return DeliveryState::Failed;
        case 3: return DeliveryState::Finished;
        default: return DeliveryState::Uncertain;
    }
}

Result<bool> refresh(ManagerSnapshot& state, std::uint64_t agent, bool busy) {
    VANTORIL_TRY(refresh_agent_status(state, agent, busy, std::nullopt, base::now_unix_ms(), std::nullopt));
    return true;
}

Result<bool> turn_ended(ManagerSnapshot& state, const ProviderTurnEvent& e) {
    Delivery* d = nullptr;
    for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
        const Delivery& x = state.deliveries[i];
        if (x.id == *e.delivery_id && x.target_agent_id == e.agent_id && x.process_generation == e.generation &&
            is_open_delivery_state(x.state)) {
            d = &state.deliveries.edit(i);
            break;
        }
    }
    // No open delivery matches, so there is nothing to close and only the agent is refreshed as
    // not busy.
    if (!d) return refresh(state, e.agent_id, false);
    const DeliveryState final_state = delivery_outcome(e.outcome);
    d->provider_turn_id = e.provider_turn_id;
    d->state = final_state;
    // An error recorded earlier is kept, since it may say more than this general text.
    if (!d->last_error && final_state == DeliveryState::Failed)
        d->last_error = "Provider reported a failed turn and the turn event carries no reason; read that "
                        "conversation's private provider diagnostics for the cause.";
    if (!d->last_error && final_state == DeliveryState::Uncertain)
        d->last_error = "Provider reported an outcome this client could not classify and the turn event carries no "
                        "reason; the effect may exist. Read that conversation's private provider diagnostics.";
    // The copy keeps the id, kind and task readable while the calls below work on the state that d
    // points into.
    const Delivery delivery = *d;
    finish_inbox_turn(state, delivery.id, final_state);

    std::vector<std::uint64_t> failed_ids = {delivery.id};
    if (delivery.kind == DeliveryKind::Control)
        for (std::uint64_t id : carried_messages(state, delivery.id)) {
            Delivery* m = find_delivery(state, id);
            if (!m || !is_open_delivery_state(m->state)) continue;
            m->state = final_state;
            m->provider_turn_id = e.provider_turn_id;
            failed_ids.push_back(id);
        }

    if (delivery.kind == DeliveryKind::Assignment && delivery.task_id) {
        for (ManagedTask& t : state.tasks) {
            if (t.id != *delivery.task_id) continue;
            // A late end must not touch work handed on since: a delivery for attempt 2 leaves a
            // task at attempt 3 as it is.
            if (t.attempt != delivery.task_attempt || t.assignee_id != e.agent_id) break;
            const bool reviewed = t.state == ManagedTaskState::AwaitingReview ||
                                  t.state == ManagedTaskState::ChangesRequested || t.state == ManagedTaskState::Done;
            // A result already under review or settled stays; narration harvested from the session
            // must not replace it.
            if (reviewed && t.result) break;
            // Read before the switch overwrites the state. Outcome 1 gives Cancelled when a
            // cancellation was under way and Blocked otherwise, and the completion time below is
            // set whatever the outcome.
            const bool was_cancelling = t.state == ManagedTaskState::Cancelling;
            switch (e.outcome) {
                case 0: {
                    t.state = ManagedTaskState::AwaitingReview;
                    TaskResult r;
                    r.summary = e.final_text.value_or("");
                    r.provenance.value = SessionHarvested{e.agent_id, t.attempt, delivery.id};
                    t.result = std::move(r);
                    break;
                }
                case 1: t.state = was_cancelling ? ManagedTaskState::Cancelled : ManagedTaskState::Blocked; break;
                case 2:
                case 3: t.state = ManagedTaskState::Failed; break;
                default: t.state = ManagedTaskState::Uncertain; break;
            }
            t.revision = saturating_next(t.revision);
            if (was_cancelling && t.cancellation) t.cancellation->completed_at = base::now_unix_seconds();
            if (t.reviewer_id) {
                std::string summary;
                if (e.outcome == 0)
                    summary = "Task " + std::to_string(t.id) +
                              " has session-harvested narration awaiting review; this is not an assignee submission";
                else if (t.state == ManagedTaskState::Blocked)
                    summary = "Task " + std::to_string(t.id) +
                              " interrupted; evidence retained and manager reassignment available";
                else
                    summary = "Task " + std::to_string(t.id) + " changed to " + std::string(json::display_name(t.state));
                // Comes after the revision was raised, so the trigger carries the revision that
                // the task now has.
                VANTORIL_TRY(record_manager_trigger(state, *t.reviewer_id, ManagerTriggerKind::TaskStateChanged, t.id,
                                                    t.revision, summary, std::nullopt));
            }
            break;
        }
    }
    for (std::uint64_t id : failed_ids) {
        const Delivery* x = find_delivery(std::as_const(state), id);
        // The list holds every delivery this event closed; this test leaves out those that ended
        // Finished or Cancelled.
        if (x && (x->state == DeliveryState::Failed || x->state == DeliveryState::Uncertain))
            VANTORIL_TRY(raise_delivery_failed_trigger(state, id));
    }
    return refresh(state, e.agent_id, false);
}

Result<bool> session_lost(ManagerSnapshot& state, const ProviderTurnEvent& e) {
    // Runs while the lost process's deliveries have not yet been closed by the loop below, and its
    // result becomes interrupted_work in the status.
    auto reclaimed = VANTORIL_TRY(reclaim_agent_work(state, e.agent_id, e.generation, e.reason));
    std::vector<std::uint64_t> uncertain;
    for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
        const Delivery& x = state.deliveries[i];
        if (x.target_agent_id != e.agent_id || x.process_generation != e.generation || !is_open_delivery_state(x.state))
            continue;
        Delivery& d = state.deliveries.edit(i);
        // Accepted means a turn had started, so its effects may exist and the delivery becomes
        // Uncertain. The other open states are cancelled and raise no trigger.
        if (d.state == DeliveryState::Accepted) {
            d.state = DeliveryState::Uncertain;
            d.last_error = e.reason + "; provider turn started because Delivery reached Accepted; this is not evidence "
                                      "of comprehension";
            uncertain.push_back(d.id);
        } else {
            d.state = DeliveryState::Cancelled;
            d.last_error = e.reason + "; no Delivery reached Accepted, so no provider turn was observed to start";
        }
    }
    for (std::uint64_t id : uncertain) VANTORIL_TRY(raise_delivery_failed_trigger(state, id));
    ProposedAgentStatus p;
    p.phase = AgentPhase::SessionLost;
    p.quality = StatusQuality::Canonical;
    p.interrupted_work = std::move(reclaimed);
    p.reason = e.reason;
    p.observed_at_ms = base::now_unix_ms();
    VANTORIL_TRY(apply_agent_status(state, e.agent_id, p));
    return true;
}

}  // namespace

Result<bool> apply_provider_event(ManagerSnapshot& state, const ProviderTurnEvent& e) {
    const auto kind = static_cast<ProviderEventKind>(e.kind);
    if ((kind == ProviderEventKind::TurnStarted || kind == ProviderEventKind::TurnEnded) && e.delivery_id) {
        // A repeated TurnEnded stops here: the first one made the delivery final, so in_turn_state
        // is false and the task is not changed twice.
        const Delivery* d = find_turn_delivery(state, *e.delivery_id, e.agent_id, e.generation);
        if (!d || !in_turn_state(d->state)) return false;
    }
    if (kind == ProviderEventKind::SessionBound && e.session_id)
        VANTORIL_TRY(open_receipt_namespace(state, e.agent_id, *e.session_id));
    AgentRecord* agent = find_agent(state, e.agent_id);
    if (!agent || agent->generation != e.generation) return false;
    // Session ids clash only when both sides have one, so the first bind, with none stored yet,
    // passes.
    if (agent->session_id && e.session_id && *agent->session_id != *e.session_id) return false;

    switch (kind) {
        case ProviderEventKind::SessionBound:
            agent->session_id = e.session_id;
            if (e.native_tools) agent->status.native_tools = e.native_tools;
            return refresh(state, e.agent_id, false);
        case ProviderEventKind::TurnStarted:
            if (e.delivery_id) {
                // The pointer cannot be null: the same lookup succeeded at the top and no delivery
                // was removed since.
                Delivery* d = find_turn_delivery(state, *e.delivery_id, e.agent_id, e.generation);
                // A Cancelling delivery is not set back to Accepted, and a repeated start does not
                // raise the task's revision again.
                if (d->state == DeliveryState::Dispatching || d->state == DeliveryState::Sent) {
                    d->state = DeliveryState::Accepted;
                    d->provider_turn_id = e.provider_turn_id;
                    if (d->kind == DeliveryKind::Assignment && d->task_id)
                        for (ManagedTask& t : state.tasks)
                            if (t.id == *d->task_id) {
                                t.state = ManagedTaskState::Running;
                                t.revision = saturating_next(t.revision);
                                break;
                            }
                }
                if (d->kind == DeliveryKind::Control)
                    for (std::uint64_t id : carried_messages(state, d->id)) {
                        Delivery* m = find_delivery(state, id);
                        if (m && (m->state == DeliveryState::Dispatching || m->state == DeliveryState::Sent)) {
                            m->state = DeliveryState::Accepted;
                            m->provider_turn_id = e.provider_turn_id;
                        }
                    }
            }
            return refresh(state, e.agent_id, true);
        case ProviderEventKind::TurnEnded:
            if (!e.delivery_id) return refresh(state, e.agent_id, false);
            return turn_ended(state, e);
        case ProviderEventKind::SessionLost: return session_lost(state, e);
    }
    // Another kind from the agent's current process changes no record but
    // still counts as a change.
    return true;
}

}  // namespace vantoril::manager
