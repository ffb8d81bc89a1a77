#include "manager/manager_reclaim.h"

#include <string>
#include <vector>

#include "manager/manager_agents.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_inbox.h"

namespace vantoril::manager {

namespace {

bool reclaimable(ManagedTaskState s) {
    return s == ManagedTaskState::Queued || s == ManagedTaskState::Running || s == ManagedTaskState::ChangesRequested ||
           s == ManagedTaskState::Blocked || s == ManagedTaskState::Cancelling;
}

struct PreparedTrigger {
    std::uint64_t manager_id;
    std::uint64_t task_id;
    std::uint64_t revision;
    std::string summary;
};

}  // namespace

Result<std::optional<AgentWorkRef>> reclaim_agent_work(ManagerSnapshot& state, std::uint64_t agent_id,
                                                       std::uint64_t generation, std::string_view reason) {
    // The turn ids are copied out first because finish_inbox_turn receives the whole mutable
    // state, while these loops are still walking its inboxes and deliveries.
    std::vector<std::uint64_t> turns;
    for (const PeerInboxBatch& batch : state.peer_inboxes) {
        if (batch.actor != agent_id) continue;
        for (const Delivery& d : state.deliveries)
            if (d.id == batch.turn && d.process_generation == generation) turns.push_back(batch.turn);
    }
    for (std::uint64_t turn : turns) finish_inbox_turn(state, turn, DeliveryState::Uncertain);

    std::optional<AgentWorkRef> interrupted;
    std::vector<PreparedTrigger> triggers;
    std::vector<std::uint64_t> remembered;
    for (ManagedTask& task : state.tasks) {
        if (task.assignee_id != agent_id || !reclaimable(task.state)) continue;
        auto is_assignment = [&](const Delivery& d) {
            return d.kind == DeliveryKind::Assignment && d.target_agent_id == agent_id &&
                   d.process_generation == generation && d.task_id == task.id && d.task_attempt == task.attempt;
        };
        // One Accepted assignment of this generation and attempt is enough to treat the task as
        // started. Only the first such delivery of the whole pass becomes the returned work
        // reference.
        bool started = false;
        for (const Delivery& d : state.deliveries) {
            if (!is_assignment(d) || d.state != DeliveryState::Accepted) continue;
            started = true;
            if (!interrupted) interrupted = work_ref_of_delivery(d);
            break;
        }
        for (std::size_t i = 0; i < state.deliveries.size(); ++i) {
            if (!is_assignment(state.deliveries[i]) || !is_open_delivery_state(state.deliveries[i].state)) continue;
            Delivery& d = state.deliveries.edit(i);
            // A started turn may have left effects, so the open deliveries become Uncertain and
            // are noted for a failure trigger; with no start observed, Cancelled is a definite
            // answer and no trigger follows.
            if (started) {
                d.state = DeliveryState::Uncertain;
                d.last_error = std::string(reason) +
                               "; provider turn had started because this delivery reached Accepted; this is not "
                               "evidence of comprehension";
                remembered.push_back(d.id);
            } else {
                d.state = DeliveryState::Cancelled;
                d.last_error = std::string(reason) +
                               "; reclaimed before any assignment delivery reached Accepted, so no provider turn was "
                               "observed to start";
            }
        }
        task.state = ManagedTaskState::Todo;
        task.assignee_id.reset();
        task.result.reset();
        // Raised before the trigger is prepared, so the manager is given the revision of the
        // reopened task: from revision 4 the trigger carries 5.
        task.revision = saturating_next(task.revision);
        if (started) {
            std::optional<std::uint64_t> manager_id = task.reviewer_id;
            if (!manager_id)
                if (const ManagerRecord* m = covering_manager(state, task.workspace_id, task.group_id))
                    manager_id = m->agent_id;
            if (manager_id)
                triggers.push_back({*manager_id, task.id, task.revision,
                                    "Task " + std::to_string(task.id) +
                                        " reopened and unassigned after its agent disappeared. Its assignment "
                                        "Delivery reached Accepted, which proves a provider turn started but not "
                                        "that anything was understood. Inspect possible partial effects; the "
                                        "durable step checkpoint is unknown."});
        }
        append_audit_record(state, "engine",
                            started ? "reclaim_started_assignment" : "reclaim_unstarted_assignment",
                            "task " + std::to_string(task.id) + " from agent " + std::to_string(agent_id));
    }
    std::optional<Failure> first_error;
    // A failed trigger does not stop the remaining ones. The first failure is returned at the end,
    // and the task and delivery changes already made stay in `state`.
    for (const PreparedTrigger& t : triggers) {
        auto r = record_manager_trigger(state, t.manager_id, ManagerTriggerKind::TaskStateChanged, t.task_id,
                                        t.revision, t.summary, std::nullopt);
        if (!r && !first_error) first_error = r.failure();
    }
    for (std::uint64_t id : remembered) {
        auto r = raise_delivery_failed_trigger(state, id);
        if (!r && !first_error) first_error = r.failure();
    }
    if (first_error) return *first_error;
    return interrupted;
}

}  // namespace vantoril::manager
