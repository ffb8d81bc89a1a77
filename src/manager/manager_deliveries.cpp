/*
 * Moves deliveries from queue to outcome and keeps tasks and managers in step with them.
 * queue_delivery appends a record as Queued, take_next_delivery_for_agent claims it as
 * Dispatching, and the claim must come before mark_delivery_sent or fail_delivery_before_send,
 * which refuse other states. A failure ends in raise_delivery_failed_trigger, which picks the
 * manager to tell. Uncertain deliveries survive both history trimming and archiving, and
 * retry_uncertain_delivery answers one by queuing a new delivery linked to it.
 */
#include "manager/manager_deliveries.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "manager/delivery_payloads.h"
#include "base/clock.h"
#include "manager/manager_audit.h"

#include "manager/manager_agents.h"
#include "manager/manager_events.h"
#include "manager/manager_export.h"

namespace vantoril::manager {

// Two passes make a group match win wherever it stands in the list. In a single pass, a workspace
// manager listed earlier would hide the group's own manager.
const ManagerRecord* covering_manager(const ManagerSnapshot& state, std::uint64_t workspace_id, std::uint64_t group_id) {
    for (const ManagerRecord& m : state.managers)
        if (const auto* g = std::get_if<GroupScope>(&m.scope.value))
            if (g->workspace_id == workspace_id && g->group_id == group_id) return &m;
    for (const ManagerRecord& m : state.managers)
        if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value))
            if (w->workspace_id == workspace_id) return &m;
    return nullptr;
}

// Queued counts as open although nothing has been sent yet, so waiting work also blocks a retry
// and keeps its task from being archived.
bool is_open_delivery_state(DeliveryState s) {
    return s == DeliveryState::Queued || s == DeliveryState::Dispatching || s == DeliveryState::Sent ||
           s == DeliveryState::Accepted || s == DeliveryState::Cancelling;
}

bool is_settled_delivery_state(DeliveryState s) {
    return s == DeliveryState::Finished || s == DeliveryState::Failed || s == DeliveryState::Cancelled ||
           s == DeliveryState::Uncertain;
}

// Just the matching record goes through edit(), so passing over the others does not claim their
// chunks.
Delivery* find_delivery(ManagerSnapshot& state, std::uint64_t delivery_id) {
    for (std::size_t i = 0; i < state.deliveries.size(); ++i)
        if (state.deliveries[i].id == delivery_id) return &state.deliveries.edit(i);
    return nullptr;
}

const Delivery* find_delivery(const ManagerSnapshot& state, std::uint64_t delivery_id) {
    for (const Delivery& d : state.deliveries)
        if (d.id == delivery_id) return &d;
    return nullptr;
}

namespace {

// Narrower than is_settled_delivery_state: Uncertain is left out, because such a delivery may have
// run. Trimming and archiving use this test, so they do not drop it.
bool is_terminal(DeliveryState s) {
    return s == DeliveryState::Finished || s == DeliveryState::Failed || s == DeliveryState::Cancelled;
}

}  // namespace

Result<std::uint64_t> queue_delivery(ManagerSnapshot& state, std::uint64_t workspace_id, std::uint64_t target_agent_id,
                                     std::optional<std::uint64_t> task_id, std::uint32_t task_attempt,
                                     DeliveryKind kind, std::string_view payload,
                                     std::optional<std::uint64_t> retry_of) {
    // Checked before anything is evicted, so an oversized payload leaves the snapshot unchanged.
    // Exactly 65536 bytes still pass.
    if (payload.size() > kDeliveryPayloadLimit) return fail("Delivery exceeds 64 KiB");
    evict_delivery_payloads(state);
    // A full history gives up one record, the first terminal one in list order, which makes room
    // for the one being added. If the list holds nothing but open and uncertain deliveries, there
    // is nothing to remove and the call is refused.
    if (state.deliveries.size() >= kDeliveryHistoryLimit) {
        auto oldest = std::find_if(state.deliveries.begin(), state.deliveries.end(),
                                   [](const Delivery& d) { return is_terminal(d.state); });
        const bool found = oldest != state.deliveries.end();
        if (found) {
            const auto at = static_cast<std::size_t>(oldest - state.deliveries.begin());
            state.deliveries.erase_where([&](std::size_t i) { return i == at; });
        }
        // The size is tested again because a list already above the limit is still too long after
        // losing one record.
        if (!found || state.deliveries.size() >= kDeliveryHistoryLimit)
            return fail(FailureCode::uncertain,
                        "Delivery history reached 4096 records; resolve or archive uncertain deliveries before "
                        "queuing more");
    }
    if (count_open_workspace_deliveries(state.deliveries, workspace_id) >= kWorkspaceOpenLimit)
        return fail("Workspace delivery queue reached 256 pending records");
    const AgentRecord* target = find_agent(state, target_agent_id);
    if (!target || target->workspace_id != workspace_id)
        return fail("Delivery target is not a registered workspace agent");
    Delivery d;
    d.id = allocate_id(state);
    d.workspace_id = workspace_id;
    d.target_agent_id = target_agent_id;
    // Generation and session are copied from the agent as it is now, so the delivery records what
    // it was queued for even if the agent changes later.
    d.process_generation = target->generation;
    d.session_id = target->session_id;
    d.task_id = task_id;
    d.task_attempt = task_attempt;
    d.kind = kind;
    d.state = DeliveryState::Queued;
    d.payload = std::string(payload);
    d.retry_of = retry_of;
    const std::uint64_t id = d.id;
    state.deliveries.push_back(std::move(d));
    VANTORIL_TRY(
        refresh_agent_status(state, target_agent_id, std::nullopt, std::nullopt, base::now_unix_ms(), std::nullopt));
    return id;
}

Result<void> mark_delivery_sent(ManagerSnapshot& state, std::uint64_t delivery_id,
                                std::optional<std::string> request_id) {
    Delivery* d = find_delivery(state, delivery_id);
    if (!d) return fail("Delivery not found");
    // Requires the claim made by take_next_delivery_for_agent; a delivery still queued, or already
    // sent, is refused.
    if (d->state != DeliveryState::Dispatching) return fail("Delivery was not persisted as dispatching");
    const std::uint64_t now = base::now_unix_ms();
    d->state = DeliveryState::Sent;
    d->request_id = request_id;
    if (d->kind == DeliveryKind::Message) d->context_included_at_ms = now;
    if (d->kind != DeliveryKind::Control) return {};
    // A control delivery also carries the deliveries linked to its events. Those are skipped by
    // select_next and never claimed on their own, so they go from Queued straight to Sent here
    // with the same request id. The ids are collected first and the records changed afterwards.
    std::vector<std::uint64_t> carried;
    for (const PendingManagerEvent& e : state.pending_events)
        if (e.control_delivery_id == delivery_id && e.delivery_id) carried.push_back(*e.delivery_id);
    for (std::uint64_t id : carried) {
        Delivery* m = find_delivery(state, id);
        // One that has left the queue in the meantime, such as by cancellation, keeps its state.
        if (!m || m->state != DeliveryState::Queued) continue;
        m->state = DeliveryState::Sent;
        m->request_id = request_id;
        m->context_included_at_ms = now;
    }
    return {};
}

Result<void> fail_delivery_before_send(ManagerSnapshot& state, std::uint64_t delivery_id, std::string_view error,
                                      bool uncertain) {
    Delivery* d = find_delivery(state, delivery_id);
    if (!d) return fail("Delivery not found");
    if (d->state != DeliveryState::Dispatching) return fail("Only an unambiguously unsent dispatch may fail before send");
    d->state = uncertain ? DeliveryState::Uncertain : DeliveryState::Failed;
    d->last_error = std::string(error);
    // A copy, so the steps below read fixed values while they change the snapshot.
    const Delivery delivery = *d;
    if (delivery.kind == DeliveryKind::Control)
        for (ManagerRecord& m : state.managers)
            if (m.agent_id == delivery.target_agent_id) {
                // The turn is over once its control delivery fails. With the decision id cleared,
                // a decision arriving late under it has no active turn to match, and
                // apply_decision accepts it just as a complete replay.
                m.state = ManagerRunState::NeedsAttention;
                m.active_decision_id.reset();
            }
    if (delivery.kind == DeliveryKind::Assignment && delivery.task_id) {
        for (ManagedTask& t : state.tasks) {
            // The attempt must match too: if attempt 1 fails after the task has moved on to
            // attempt 2, the task is left alone.
            if (t.id != *delivery.task_id || t.attempt != delivery.task_attempt) continue;
            t.state = uncertain ? ManagedTaskState::Uncertain : ManagedTaskState::Failed;
            // Raised before the trigger is recorded, so the reviewer's event carries the new
            // revision.
            t.revision = saturating_next(t.revision);
            if (t.reviewer_id) {
                VANTORIL_TRY(record_manager_trigger(
                    state, *t.reviewer_id, ManagerTriggerKind::TaskStateChanged, t.id, t.revision,
                    "Task " + std::to_string(t.id) + " changed to " + (uncertain ? "Uncertain" : "Failed") +
                        " after delivery failure",
                    std::nullopt));
            }
            break;
        }
    }
    // Comes last because it reads the state set above and does nothing for a delivery that is
    // neither Failed nor Uncertain. Its event has another kind than the task trigger, so a
    // reviewer can receive both.
    return raise_delivery_failed_trigger(state, delivery_id);
}

// For a send known not to have reached the session: the delivery becomes Failed, not Uncertain.
Result<void> mark_delivery_failed(ManagerSnapshot& state, std::uint64_t delivery_id, std::string_view error) {
    return fail_delivery_before_send(state, delivery_id, error, false);
}

Result<std::uint64_t> retry_uncertain_delivery(ManagerSnapshot& state, std::uint64_t delivery_id) {
    const Delivery* found = find_delivery(std::as_const(state), delivery_id);
    if (!found) return fail("Delivery not found");
    if (found->state != DeliveryState::Uncertain) return fail("Only an uncertain delivery can be retried explicitly");
    if (found->kind == DeliveryKind::Control)
        return fail("Resume the manager to create a fresh control snapshot; uncertain control decisions are not "
                    "replayed");
    // Each delivery can be retried once, whatever became of the retry, so retries form a chain and
    // the next one must start from its newest link.
    for (const Delivery& d : state.deliveries)
        if (d.retry_of == delivery_id)
            return fail("This delivery already has an explicit retry; inspect that retry instead");
    // Copied because queue_delivery can erase records from the list, after which `found` could not
    // be used.
    const Delivery old = *found;
    const AgentRecord* target = find_agent(state, old.target_agent_id);
    if (!target) return fail("Target missing");
    const ManagerRecord* manager = covering_manager(state, target->workspace_id, target->group_id);
    // Without a covering manager the allowance is two retries.
    const std::uint64_t allowance = manager ? manager->policy.retry_attempts : 2;
    // Counts the retries that led to this delivery. For A, its retry B and B's retry C, retrying A
    // gives 0, B gives 1 and C gives 2, so an allowance of 2 refuses C. A link whose record is
    // gone still counts and ends the walk, and the bound on depth stops it if the links form a
    // loop.
    std::uint64_t depth = 0;
    for (std::optional<std::uint64_t> prev = old.retry_of; prev && depth <= state.deliveries.size();) {
        ++depth;
        const Delivery* p = find_delivery(std::as_const(state), *prev);
        if (!p) break;
        prev = p->retry_of;
    }
    if (depth >= allowance) return fail("Explicit retry allowance reached");
    for (const Delivery& d : state.deliveries)
        if (d.target_agent_id == old.target_agent_id && is_open_delivery_state(d.state))
            return fail("Target already has pending work");
    if (!target->active || target->busy)
        return fail("Resume the target agent and wait until idle before explicitly retrying");
    const std::uint32_t attempt = saturating_next(old.task_attempt);
    // Passing delivery_id as retry_of builds the chain that the checks above read. The new record
    // gets the agent's current generation and session, not the old ones.
    const std::uint64_t queued = VANTORIL_TRY(queue_delivery(state, old.workspace_id, old.target_agent_id, old.task_id,
                                                             attempt, old.kind, old.payload, delivery_id));
    Delivery* fresh = find_delivery(state, queued);
    // queue_delivery does not take these fields. Keeping the reply link also keeps the message in
    // the reply class when the next delivery is chosen.
    if (old.kind == DeliveryKind::Message) {
        fresh->sender_agent_id = old.sender_agent_id;
        fresh->correlation_id = old.correlation_id;
        fresh->correlation_hop = old.correlation_hop;
        fresh->reply_to_delivery_id = old.reply_to_delivery_id;
    }
    if (old.kind == DeliveryKind::Assignment && old.task_id) {
        for (ManagedTask& t : state.tasks)
            if (t.id == *old.task_id) {
                // The task takes the new delivery's attempt number, which
                // fail_delivery_before_send compares. The earlier attempt's result is dropped, as
                // the work is open again.
                t.attempt = attempt;
                t.state = ManagedTaskState::Queued;
                t.revision = saturating_next(t.revision);
                t.result.reset();
                break;
            }
        // Built on the old payload, so a second retry shows its own notice above the first one's.
        fresh->payload = "Explicit retry, current attempt " + std::to_string(attempt) +
                         ". Prior attempt may have run; inspect existing work before editing.\n" + old.payload;
    }
    return queued;
}

void archive_completed_work(ManagerSnapshot& state, std::uint64_t workspace_id) {
    // Collects the tasks that must stay: those named by an open or uncertain delivery, a manager's
    // objective, a dependency or a parent link. All workspaces are searched, since the links are
    // not limited to this one here.
    std::set<std::uint64_t> referenced;
    for (const Delivery& d : state.deliveries)
        if (d.task_id && (is_open_delivery_state(d.state) || d.state == DeliveryState::Uncertain))
            referenced.insert(*d.task_id);
    for (const ManagerRecord& m : state.managers)
        if (m.policy.objective_task_id) referenced.insert(*m.policy.objective_task_id);
    for (const ManagedTask& t : state.tasks) {
        referenced.insert(t.dependencies.begin(), t.dependencies.end());
        if (t.parent_task_id) referenced.insert(*t.parent_task_id);
    }
    // The set was built before anything was erased, so finished chains go one level per call: with
    // a done parent and its done child, this call removes the child and the next one the parent.
    std::erase_if(state.tasks, [&](const ManagedTask& t) {
        return t.workspace_id == workspace_id &&
               (t.state == ManagedTaskState::Done || t.state == ManagedTaskState::Failed ||
                t.state == ManagedTaskState::Cancelled) &&
               !referenced.contains(t.id);
    });
    // Runs after the tasks are erased, so the journals of tasks just archived go with them.
    std::erase_if(state.task_step_journals, [&](const TaskStepJournal& j) {
        return std::none_of(state.tasks.begin(), state.tasks.end(), [&](const ManagedTask& t) { return t.id == j.task_id; });
    });
    state.deliveries.erase_where([&](std::size_t i) {
        const Delivery& d = state.deliveries[i];
        return d.workspace_id == workspace_id && is_terminal(d.state);
    });
    // Only this workspace's finished launches go: an archive asked for one workspace (also by a
    // remote viewer of it) must not remove another workspace's records.
    std::erase_if(state.launches, [&](const LaunchIntent& l) {
        // A launch that ended with an error, or whose assignment is not complete, stays.
        return l.state == DeliveryState::Finished && l.assignment_complete && !l.error &&
               launch_in_workspace(state, l, workspace_id);
    });
}

namespace {

// The lower number is served first.
int priority_class(const Delivery& d) {
    if (d.kind == DeliveryKind::UserInstruction) return 0;
    if (d.kind == DeliveryKind::Message && d.reply_to_delivery_id) return 1;
    return 2;
}

// The strict comparison keeps the earlier record on a tie: with a plain message followed by two
// user instructions, the first instruction is chosen.
std::optional<std::size_t> select_next(const ManagerSnapshot& state, std::uint64_t agent_id) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
        const Delivery& d = state.deliveries[i];
        if (d.target_agent_id != agent_id || d.state != DeliveryState::Queued) continue;
        // An event holds the delivery it names whether or not it has been acknowledged; such a
        // delivery travels inside a control delivery instead.
        const bool held = std::any_of(state.pending_events.begin(), state.pending_events.end(),
                                      [&](const PendingManagerEvent& e) { return e.delivery_id == d.id; });
        if (held) continue;
        if (!best || priority_class(d) < priority_class(state.deliveries[*best])) best = i;
    }
    return best;
}

}  // namespace

// Does not look at work in flight, so it can show a delivery that take_next_delivery_for_agent
// would not hand out yet.
std::optional<Delivery> peek_next_delivery_for_agent(const ManagerSnapshot& state, std::uint64_t agent_id) {
    auto i = select_next(state, agent_id);
    if (!i) return std::nullopt;
    return state.deliveries[*i];
}

std::optional<Delivery> take_next_delivery_for_agent(ManagerSnapshot& state, std::uint64_t agent_id) {
    // One delivery at a time per agent. The states are listed here instead of using
    // is_open_delivery_state, because that counts Queued as well and the waiting delivery would
    // block its own claim.
    for (const Delivery& d : state.deliveries)
        if (d.target_agent_id == agent_id &&
            (d.state == DeliveryState::Dispatching || d.state == DeliveryState::Sent ||
             d.state == DeliveryState::Accepted || d.state == DeliveryState::Cancelling))
            return std::nullopt;
    auto i = select_next(state, agent_id);
    if (!i) return std::nullopt;
    Delivery& taken = state.deliveries.edit(*i);
    taken.state = DeliveryState::Dispatching;
    // The returned copy already says Dispatching; later changes must go through the snapshot by
    // id.
    return taken;
}

Result<void> raise_delivery_failed_trigger(ManagerSnapshot& state, std::uint64_t delivery_id) {
    const Delivery* delivery = find_delivery(std::as_const(state), delivery_id);
    if (!delivery) return fail("Delivery trigger target not found");
    if (delivery->state != DeliveryState::Failed && delivery->state != DeliveryState::Uncertain) return {};
    // Looks for the manager to tell in three steps: the sender if it is a manager, then the
    // reviewer of the delivery's task, then the manager covering the target agent. A task without
    // a reviewer falls through to the last step, and finding nobody counts as success with no
    // event.
    std::optional<std::uint64_t> manager_id;
    if (delivery->sender_agent_id)
        for (const ManagerRecord& m : state.managers)
            if (m.agent_id == *delivery->sender_agent_id) manager_id = m.agent_id;
    if (!manager_id && delivery->task_id)
        for (const ManagedTask& t : state.tasks)
            if (t.id == *delivery->task_id) {
                manager_id = t.reviewer_id;
                break;
            }
    if (!manager_id)
        if (const AgentRecord* target = find_agent(state, delivery->target_agent_id))
            if (const ManagerRecord* m = covering_manager(state, target->workspace_id, target->group_id))
                manager_id = m->agent_id;
    if (!manager_id) return {};
    const bool uncertain = delivery->state == DeliveryState::Uncertain;
    const std::string summary = "Delivery " + std::to_string(delivery_id) + " became " +
                                (uncertain ? "Uncertain" : "Failed") +
                                "; inspect transport evidence before retrying. Accepted proves only that a provider "
                                "turn started, never comprehension.";
    // The delivery is the trigger's subject, so a repeat folds into the waiting event, with 2 for
    // Uncertain ranking above 1 for Failed. The last argument stays empty, so the event does not
    // claim to carry the delivery.
    VANTORIL_TRY(record_manager_trigger(state, *manager_id, ManagerTriggerKind::DeliveryFailed, delivery_id,
                                        uncertain ? 2 : 1, summary, std::nullopt));
    return {};
}

}  // namespace vantoril::manager
