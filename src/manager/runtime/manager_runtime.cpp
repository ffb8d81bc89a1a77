/*
 * Keeps the live manager state beside the last state known to be saved, and lets work out only
 * after a save has succeeded. A change enters through the storage gate or through mark_changed,
 * which makes the state dirty; a dirty state is handed to persistence, and its acknowledgement
 * queues the deliveries, launches and interrupts found in it. At most one save is in flight. A
 * storage error closes the gate and stops further dispatch passes, and a failed save also puts the
 * durable state back. The generation counter ties each measured size to the state it was measured
 * on.
 */
#include "manager/runtime/manager_runtime.h"

#include <limits>

#include "manager/delivery_payloads.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_provider_events.h"
#include "manager/manager_state.h"

namespace vantoril::manager::runtime {
namespace {

std::uint64_t saturating_add_one(std::uint64_t v) {
    return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

ProviderTurnEvent provider_event_of(const SessionEvent& e) {
    ProviderTurnEvent p;
    switch (e.kind) {
        case SessionEventKind::TurnStarted: p.kind = static_cast<std::uint8_t>(ProviderEventKind::TurnStarted); break;
        case SessionEventKind::TurnEnded: p.kind = static_cast<std::uint8_t>(ProviderEventKind::TurnEnded); break;
        case SessionEventKind::SessionClosed: p.kind = static_cast<std::uint8_t>(ProviderEventKind::SessionLost); break;
        // The value 255 stands for no provider event kind; enqueue_session_event drops Other, so
        // queued events do not take this branch.
        case SessionEventKind::Other: p.kind = 255; break;
    }
    p.agent_id = e.agent_id;
    p.generation = e.generation;
    p.session_id = e.session_id;
    p.native_tools = e.native_tools;
    p.delivery_id = e.delivery_id;
    p.provider_turn_id = e.provider_turn_id;
    p.outcome = static_cast<std::uint8_t>(e.end_status);  // same order: completed .. unknown
    p.final_text = e.reply;
    p.reason = e.reason;
    return p;
}

void take_acknowledgements(ManagerRuntime& rt) {
    for (ManagerCommitResult& ack : rt.persistence->drain()) {
        // An acknowledgement that does not match the save in flight changes no state and leaves
        // that save pending, but the error it records closes the gate.
        if (!rt.save_in_flight || *rt.save_in_flight != ack.sequence) {
            rt.storage_error = std::string(kUnexpectedAck);
            continue;
        }
        rt.save_in_flight.reset();
        if (const auto* bytes = std::get_if<std::uint64_t>(&ack.outcome)) {
            rt.persisted_size = MeasuredSize{rt.saving_generation, *bytes};
            rt.last_gate_refusal.clear();
            // The former durable state is kept aside so that the loop can tell which cancellations
            // are new; an agent is interrupted once, not after every save that still shows its
            // delivery as Cancelling.
            ManagerSnapshot before = std::move(rt.durable_state);
            rt.durable_state = rt.state;
            for (const Delivery& d : rt.durable_state.deliveries) {
                if (d.state == DeliveryState::Cancelling) {
                    bool already = false;
                    for (const Delivery& old : before.deliveries)
                        if (old.id == d.id && old.state == DeliveryState::Cancelling) already = true;
                    if (!already) rt.agents_to_interrupt.push_back(d.target_agent_id);
                } else if (d.state == DeliveryState::Dispatching) {
                    // There is no comparison with the former state here: each successful save
                    // queues whatever is still Dispatching. Both save paths therefore wait until
                    // the send and launch queues are empty before they start another save.
                    rt.deliveries_to_send.push_back(d);
                }
            }
            for (const LaunchIntent& l : rt.durable_state.launches)
                if (l.state == DeliveryState::Dispatching) rt.launches_to_start.push_back({l.id, l.effect});
        } else {
            const std::string& error = std::get<std::string>(ack.outcome);
            rt.storage_error = std::string(kSaveFailedPrefix) + error;
            rt.last_gate_refusal = error;
            // Passed by value, so durable_state stays intact. The flag is cleared because the
            // state again equals what was last acknowledged.
            roll_back(rt, rt.durable_state);
            rt.dirty = false;
        }
    }
}

void apply_session_events(ManagerRuntime& rt) {
    while (!rt.session_events.empty()) {
        SessionEvent event = std::move(rt.session_events.front());
        rt.session_events.pop_front();
        // A copy per event limits a rollback to the event that failed. That event has already left
        // the queue; the ones behind it stay there, and the changes of earlier events are kept.
        ManagerSnapshot copy = rt.state;
        auto changed = apply_provider_event(rt.state, provider_event_of(event));
        if (!changed) {
            rt.storage_error = changed.error();
            roll_back(rt, std::move(copy));
            return;
        }
        if (!*changed) continue;
        if (event.kind == SessionEventKind::TurnEnded && event.manager_turn && event.delivery_id)
            complete_control_turn(rt, event);
        // Runs after complete_control_turn, so the payload eviction and the new generation cover
        // what the finished turn changed as well.
        mark_changed(rt);
    }
}

}  // namespace

std::unique_ptr<ManagerRuntime> new_manager_runtime(const Result<std::filesystem::path>& path,
                                                    PersistenceServices services, bool persistence_allowed) {
    auto rt = std::make_unique<ManagerRuntime>();
    rt->services = std::move(services);
    Result<ManagerSnapshot> loaded = path ? load_manager_state(path.value(), rt->services)
                                          : Result<ManagerSnapshot>(fail(std::string(kNoStateDirectory)));
    ManagerSnapshot chosen;
    if (!loaded) {
        // persistence stays null on this branch, so no save can start and the unread file is not
        // overwritten by the default state.
        chosen = default_manager_state();
        rt->storage_error = std::string(kPreservedPrefix) + loaded.error();
        rt->unread_state = loaded.error();
    } else {
        chosen = std::move(loaded).value();
        if (!persistence_allowed) {
            rt->storage_error = std::string(kSavingDisabled);
        } else {
            auto started = start_manager_persistence(path.value(), rt->services);
            if (started) rt->persistence = std::move(started).value();
            else rt->storage_error = started.error();
        }
    }
    // Generation 0 is also the runtime's starting generation, so the gauge has an exact size
    // before the first change. If the check fails, the size is left unset.
    if (auto size = check_manager_snapshot_size(chosen)) rt->committed_size = MeasuredSize{0, *size};
    rt->state = chosen;
    rt->durable_state = std::move(chosen);
    return rt;
}

bool storage_gate_open(const ManagerRuntime& rt) {
    return rt.persistence && !rt.save_in_flight && rt.storage_error.empty();
}

bool contains_gate_limit(std::string_view text) { return text.find(" gate limit=") != std::string_view::npos; }

Result<void> run_gated_change(ManagerRuntime& rt, const std::function<Result<void>(ManagerSnapshot&)>& mutation) {
    if (!storage_gate_open(rt)) return fail(std::string(kGateClosed));
    ManagerSnapshot copy = rt.state;
    // The steps share one lambda so that a refusal by the mutation, the validation or the size
    // check ends in the same restore below. Eviction comes first, so the payloads it drops are not
    // counted in the size.
    auto attempt = [&]() -> Result<std::uint64_t> {
        VANTORIL_TRY(mutation(rt.state));
        evict_delivery_payloads(rt.state);
        VANTORIL_TRY(validate_manager_snapshot(rt.state, rt.neighbours()));
        return fit_manager_snapshot_size(rt.state);
    };
    auto size = attempt();
    // Advances for a refused change too, so a generation number is not used again for a different
    // state.
    rt.generation = saturating_add_one(rt.generation);
    if (!size) {
        // The state before is put back as it was: a rollback is never refused.
        rt.state = std::move(copy);
        // Only the gates' own refusals count: a text that merely quotes
        // " gate limit=" (an agent's name, say) is no limit refusal.
        if (size.code() == FailureCode::gate_limit && contains_gate_limit(size.error()))
            rt.last_gate_refusal = size.error();
        return size.failure();
    }
    rt.dirty = true;
    // Pairs the size with the new generation: a change from 7 to 8 stores {8, size}, and the gauge
    // trusts it until the generation moves to 9.
    rt.committed_size = MeasuredSize{rt.generation, *size};
    rt.last_gate_refusal.clear();
    return {};
}

Result<void> archive_completed_work(ManagerRuntime& rt, std::uint64_t workspace_id) {
    return run_gated_mutation(rt, [&](ManagerSnapshot& state) -> Result<void> {
        manager::archive_completed_work(state, workspace_id);
        return {};
    });
}

// For changes made outside the gate: nothing is validated or measured, so committed_size no longer
// matches and the gauge stops using it.
void mark_changed(ManagerRuntime& rt) {
    evict_delivery_payloads(rt.state);
    rt.generation = saturating_add_one(rt.generation);
    rt.dirty = true;
}

// Put back whole, unchecked: the state before may no longer pass its
// neighbours' checks, and a rollback is never refused.
void roll_back(ManagerRuntime& rt, ManagerSnapshot copy) {
    rt.state = std::move(copy);
    // The counter goes forward even though the state goes back; otherwise a size measured on the
    // discarded state could pass for that of the restored one.
    rt.generation = saturating_add_one(rt.generation);
}

void enqueue_session_event(ManagerRuntime& rt, SessionEvent event) {
    if (event.kind == SessionEventKind::Other) return;
    // With 4096 events waiting, the next one is dropped and the error stops dispatch, because the
    // state can no longer follow the sessions completely.
    if (rt.session_events.size() >= kSessionEventCapacity) {
        rt.storage_error = std::string(kEventCapacity);
        return;
    }
    rt.session_events.push_back(std::move(event));
}

namespace {

// Callers must have checked that persistence exists and no save is in flight. If the enqueue
// fails, dirty stays set and the error blocks further saves.
void start_save(ManagerRuntime& rt) {
    auto ticket = rt.persistence->enqueue(rt.state);
    if (!ticket) {
        rt.storage_error = ticket.error();
        return;
    }
    rt.save_in_flight = *ticket;
    // The acknowledgement brings only a byte count, so the generation it belongs to is noted now.
    // A change made during the save sets dirty again and gets a save of its own.
    rt.saving_generation = rt.generation;
    rt.dirty = false;
    rt.saves_queued = saturating_add_one(rt.saves_queued);
}

bool work_released(const ManagerRuntime& rt) {
    return !rt.deliveries_to_send.empty() || !rt.launches_to_start.empty() || !rt.agents_to_interrupt.empty();
}

}  // namespace

bool advance_saves(ManagerRuntime& rt) {
    if (!rt.persistence) return false;
    if (rt.save_in_flight) take_acknowledgements(rt);
    // Released work holds back the next save until the window has emptied the queues, so this
    // keeps returning true until then.
    if (work_released(rt)) return true;
    if (!rt.save_in_flight && rt.dirty && rt.storage_error.empty()) start_save(rt);
    return false;
}

void run_manager_dispatch(ManagerRuntime& rt, std::uint64_t now_seconds) {
    if (!rt.persistence) return;
    take_acknowledgements(rt);
    if (rt.save_in_flight || !rt.storage_error.empty() || !rt.deliveries_to_send.empty() ||
        !rt.launches_to_start.empty())
        return;
    apply_session_events(rt);
    // Checked again because applying the events may have failed, and scheduling must not build on
    // that.
    if (!rt.storage_error.empty()) return;
    finish_launch_setups(rt);
    // Minute and day are whole units since the clock's zero: 172860 seconds give minute 2881 and
    // day 2.
    schedule_manager_turns(rt, now_seconds, now_seconds / 60, static_cast<std::int64_t>(now_seconds / 86400));
    dispatch_worker_deliveries(rt, now_seconds);
    dispatch_queued_launches(rt);
    // One save covers everything this pass changed; the work it marked Dispatching is queued only
    // when that save is acknowledged.
    if (rt.dirty) start_save(rt);
}

// Does not ask the gate, since the send has already been tried and its result must be recorded
// even during a save. A request id is stored as decimal text.
void record_delivery_send_outcome(ManagerRuntime& rt, std::uint64_t delivery_id,
                                  const Result<std::uint64_t>& outcome) {
    Result<void> recorded = outcome ? mark_delivery_sent(rt.state, delivery_id, std::to_string(*outcome))
                                    : fail_delivery_before_send(rt.state, delivery_id, outcome.error(), true);
    if (!recorded) rt.storage_error = recorded.error();
    mark_changed(rt);
}

// Neither sets dirty nor advances the generation; that is left to the caller. An unknown id
// changes nothing, and a failure to queue the event is ignored while the new state stays.
void mark_manager_needs_attention(ManagerRuntime& rt, std::uint64_t manager_agent_id, std::string_view reason) {
    for (ManagerRecord& m : rt.state.managers) {
        if (m.agent_id != manager_agent_id) continue;
        m.state = ManagerRunState::NeedsAttention;
        m.active_decision_id.reset();
        (void)enqueue_manager_event_flagged(rt.state, manager_agent_id, "Needs attention: " + std::string(reason));
        return;
    }
}

SnapshotGauge measure_snapshot_gauge(const ManagerRuntime& rt) {
    SnapshotGauge gauge;
    gauge.limit = kSnapshotGateLimit;
    // The committed size is exact only for its own generation. Otherwise the last saved size is
    // shown: at generation 9, a save of generation 7 gives its bytes with pending true, and one of
    // 9 gives pending false. With neither, bytes stays empty.
    if (rt.committed_size && rt.committed_size->generation == rt.generation) {
        gauge.bytes = rt.committed_size->bytes;
        gauge.pending = false;
        return gauge;
    }
    gauge.pending = true;
    if (rt.persisted_size) {
        gauge.bytes = rt.persisted_size->bytes;
        gauge.pending = rt.persisted_size->generation != rt.generation;
    }
    return gauge;
}

json::Value write_snapshot_gauge(const SnapshotGauge& gauge) {
    json::Object o;
    // An unknown size is written as null, so the key is present either way and differs from a size
    // of 0.
    o.set("bytes", gauge.bytes ? json::Value(*gauge.bytes) : json::Value(nullptr));
    o.set("limit", gauge.limit);
    o.set("pending", gauge.pending);
    return o;
}

}  // namespace vantoril::manager::runtime
