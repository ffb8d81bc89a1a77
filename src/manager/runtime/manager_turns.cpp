// The loop's per-frame steps: control turns completed and started, queued
// deliveries and launches moved to dispatching, launched workers set up.
#include <algorithm>
#include <utility>

#include "base/text.h"
#include "json/text_reader.h"
#include "manager/manager_admin.h"
#include "manager/manager_agents.h"
#include "manager/manager_control.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_operations.h"
#include "manager/manager_policy.h"
#include "manager/manager_roles.h"
#include "manager/manager_state.h"
#include "manager/manager_task_results.h"
#include "manager/runtime/manager_decisions.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::manager::runtime {
namespace {


// A queued delivery is not in flight. dispatch_worker_deliveries uses this both to keep an agent
// to one delivery at a time and to count the assignments that use up max_active_workers.
bool in_flight(DeliveryState s) {
    return s == DeliveryState::Dispatching || s == DeliveryState::Sent || s == DeliveryState::Accepted ||
           s == DeliveryState::Cancelling;
}

// schedule_manager_turns leaves such deliveries out when it looks for open work addressed to a
// manager, so an open delivery that an event reports on does not hold back the turn that would
// read the event.
bool named_by_event(const ManagerSnapshot& state, std::uint64_t delivery_id) {
    return std::any_of(state.pending_events.begin(), state.pending_events.end(),
                       [&](const PendingManagerEvent& e) { return e.delivery_id == delivery_id; });
}

// The message that set up the launch of the worker it goes to.
bool is_launch_first_prompt(const ManagerSnapshot& state, const Delivery& d) {
    // The correlation text must match the one finish_launch_setups writes, character for
    // character: launch 7 gives "launch:7". If the two drift apart, workers launched by a run that
    // ended by itself stay held.
    if (d.kind != DeliveryKind::Message || !d.correlation_id) return false;
    return std::any_of(state.launches.begin(), state.launches.end(), [&](const LaunchIntent& l) {
        return l.agent_id == d.target_agent_id && *d.correlation_id == "launch:" + std::to_string(l.id);
    });
}

// Accepts null, so the result of find_agent can be passed straight in. A busy agent is not ready
// even though its session is open.
bool agent_ready(const AgentRecord* a) { return a && a->active && !a->busy && a->session_id; }

// Busy is left out on purpose of this test: a workspace manager in the middle of a turn still
// counts as live. Its agent must also still belong to the workspace of its scope.
bool is_live_manager_agent(const ManagerSnapshot& state, const ManagerRecord& m) {
    const AgentRecord* a = find_agent(state, m.agent_id);
    return a && a->workspace_id == workspace_of(m.scope) && a->active && a->session_id;
}

bool is_workspace_manager_of(const ManagerSnapshot& state, std::uint64_t agent_id, std::uint64_t workspace) {
    return std::any_of(state.managers.begin(), state.managers.end(), [&](const ManagerRecord& m) {
        const auto* w = std::get_if<WorkspaceScope>(&m.scope.value);
        return m.agent_id == agent_id && w && w->workspace_id == workspace;
    });
}

// A room manager governs the agents in its room whether or not its own agent is live, but not an
// agent that manages the whole workspace. A workspace manager governs the agents of its workspace,
// itself included, only while its own agent is live. One worker can therefore have several
// governing managers.
bool governs(const ManagerSnapshot& state, const ManagerRecord& g, const AgentRecord& a) {
    if (const auto* room = std::get_if<GroupScope>(&g.scope.value))
        return room->workspace_id == a.workspace_id && room->group_id == a.group_id &&
               !is_workspace_manager_of(state, a.id, a.workspace_id);
    return workspace_of(g.scope) == a.workspace_id && is_live_manager_agent(state, g);
}

// Done, Failed and Cancelled are among the states left out, so finished work does not cause a
// follow-up event in complete_control_turn.
bool actionable(ManagedTaskState s) {
    return s == ManagedTaskState::Todo || s == ManagedTaskState::AwaitingReview ||
           s == ManagedTaskState::ChangesRequested;
}

// A room scope needs both ids to match; a workspace scope takes in the tasks of all its rooms.
bool in_scope(const ManagedTask& t, const ManagerScope& scope) {
    if (const auto* g = std::get_if<GroupScope>(&scope.value))
        return t.workspace_id == g->workspace_id && t.group_id == g->group_id;
    return t.workspace_id == workspace_of(scope);
}

void note(ManagerRuntime& rt, std::uint64_t agent, ConsoleNoteKind kind, std::string text) {
    rt.console_notes.push_back({agent, kind, std::move(text)});
}

// Blank replies and decision envelopes are kept off the console as agent text. What remains is
// prose the agent wrote for a reader.
void reply_note(ManagerRuntime& rt, std::uint64_t agent, std::string_view reply) {
    if (!base::trim_unicode_white_space(reply).empty() && !is_decision_envelope(reply))
        note(rt, agent, ConsoleNoteKind::AgentText, std::string(reply));
}

// The counters stop at UINT32_MAX. Wrapping to 0 would put a manager that has used up its
// allowance back under its limits.
void charge_turn(ManagerRecord& m) {
    auto up = [](std::uint32_t& v) {
        if (v != UINT32_MAX) ++v;
    };
    up(m.turns_this_run);
    up(m.turns_this_minute);
    up(m.turns_today);
}

}  // namespace

// Matches the ended turn to the manager's active decision, then shows, applies or repairs the
// reply. An event for an agent with no role or no active decision is ignored. The caller must pass
// an event that carries a delivery_id, since it is read without a test once a decision is active.
void complete_control_turn(ManagerRuntime& rt, const SessionEvent& event) {
    ManagerRecord* found = role_of(rt.state, event.agent_id);
    if (!found || !found->active_decision_id) return;
    // The copy keeps the scope, policy and counters as they were when the turn ended. Applying the
    // decision changes rt.state, so found is not used after that point and the record is looked up
    // again.
    const ManagerRecord m = *found;
    const std::uint64_t agent = m.agent_id;
    const Delivery* control = find_delivery(std::as_const(rt.state), *event.delivery_id);
    if (!control) return;
    const std::string payload = control->payload;
    auto identity = read_prompt_decision_identity(payload);
    // A late turn must not touch the current decision. If the payload names decision 4 while 5 is
    // active, or an older role revision, the function returns and leaves 5 active.
    if (!identity || identity->decision_id != *m.active_decision_id || identity->role_revision != m.role_revision)
        return;
    const std::string reply = event.reply.value_or("");
    // A manager that stopped during its turn gets its reply shown but not applied. The decision is
    // released because one left active would keep schedule_manager_turns from ending a later
    // on-demand run.
    if (m.state != ManagerRunState::Running) {
        found->active_decision_id.reset();
        note(rt, agent, ConsoleNoteKind::ManagerNotice,
             std::string("Control turn ended while the manager was ") + std::string(json::display_name(m.state)) +
                 "; its decision was released");
        reply_note(rt, agent, reply);
        return;
    }
    // A turn that did not complete gets no repair prompt, since its reply may be cut short; the
    // manager is flagged for attention instead.
    if (event.end_status != TurnEndStatus::Completed) {
        mark_manager_needs_attention(rt, agent, "Control turn ended " + std::string(display_name(event.end_status)));
        return;
    }
    // With native tools the reply is not a decision to parse, so it is only shown and the decision
    // released. A payload without a readable JSON line falls through to the decision path.
    if (auto line = first_json_line(payload)) {
        auto input = json::parse(*line);
        if (input && prompt_uses_native_tools(*input)) {
            found->active_decision_id.reset();
            reply_note(rt, agent, reply);
            return;
        }
    }
    // Both steps return through one Result, so a reply that fails validation and a decision that
    // fails to apply take the same repair path below. Validation comes first, so an unreadable
    // reply changes no state.
    auto applied = [&]() -> Result<ValidatedDecisionResult> {
        auto decision = validate_control_decision(reply, *m.active_decision_id, m.role_revision, rt.neighbours());
        if (!decision) return decision.failure();
        auto result = apply_validated_decision(rt.state, agent, *decision, rt.neighbours());
        if (!result) return result.failure();
        std::string text = result->summary;
        // A command that failed is listed as an outcome, yet the decision as a whole still counts
        // as applied and is not repaired.
        for (const CommandOutcome& o : result->outcomes)
            text += (o.success ? "\n\u2713 " : "\nFailed \u00b7 ") + o.message;
        note(rt, agent, ConsoleNoteKind::ManagerNotice, std::move(text));
        return result;
    }();
    if (applied) {
        if (applied->next == DecisionNext::RequestReview)
            mark_manager_needs_attention(rt, agent, "Manager requested human review");
        // The tasks are read after the decision was applied, so changes made by its own commands
        // are already taken into account.
        const bool remaining = std::any_of(rt.state.tasks.begin(), rt.state.tasks.end(), [&](const ManagedTask& t) {
            return actionable(t.state) && in_scope(t, m.scope);
        });
        // The follow-up needs both command outcomes and open tasks. A decision that ran no
        // commands queues nothing, which keeps a manager with nothing to do from waking itself
        // turn after turn.
        if (!applied->outcomes.empty() && remaining)
            (void)enqueue_manager_event_flagged(rt.state, agent,
                                                "Review remaining actionable tasks and the previous command outcomes");
        return;
    }
    const std::string failure = applied.error();
    if (Delivery* d = find_delivery(rt.state, *event.delivery_id)) d->last_error = failure;
    note(rt, agent, ConsoleNoteKind::ManagerNotice, "Manager response could not be applied: " + failure);
    const ManagerPolicy& p = m.policy;
    // A repair is a further turn and must fit the same limits: with max_turns_per_run at 10 and
    // turns_this_run at 10 there is none. A second bad reply while repair_used is set goes to a
    // person.
    if (m.repair_used || m.turns_this_run >= p.max_turns_per_run || m.turns_today >= p.daily_turn_allowance ||
        m.turns_this_minute >= p.max_turns_per_minute) {
        mark_manager_needs_attention(rt, agent, failure);
        return;
    }
    const std::string repair = build_repair_prompt(failure, reply, payload);
    ManagerRecord* live = role_of(rt.state, agent);
    // The repair is marked and charged before it is queued, so a failure to queue still uses it
    // up.
    live->repair_used = true;
    charge_turn(*live);
    // active_decision_id stays set here, because dispatch_worker_deliveries cancels a control
    // prompt whose identity does not match the active decision.
    auto queued = queue_delivery(rt.state, workspace_of(m.scope), agent, std::nullopt, 0, DeliveryKind::Control,
                                 repair, std::nullopt);
    if (!queued) mark_manager_needs_attention(rt, agent, queued.error());
}

// For each manager this first ends a run that has nothing left to do, then adds a scheduled event
// if one is due, and last begins a turn and queues its prompt. The order matters: a scheduled
// event added here can be picked up by the turn begun right after it.
void schedule_manager_turns(ManagerRuntime& rt, std::uint64_t now_seconds, std::uint64_t minute, std::int64_t day) {
    // The loop walks a copy because its steps change the managers. Writes must go through role_of
    // or a helper that takes the agent id; a change to m would be lost.
    const std::vector<ManagerRecord> managers = rt.state.managers;
    for (const ManagerRecord& m : managers) {
        const std::uint64_t agent = m.agent_id;
        const bool unacknowledged =
            std::any_of(rt.state.pending_events.begin(), rt.state.pending_events.end(),
                        [&](const PendingManagerEvent& e) { return e.manager_id == agent && !e.acknowledged; });
        bool run_over = false;
        // turns_this_run must be above 0, or a run just started would end before its first turn.
        if (m.policy.mode == ManagerMode::OnDemand && m.state == ManagerRunState::Running && !m.active_decision_id &&
            m.turns_this_run > 0) {
            // A task id that no longer resolves counts as closed, so a removed task cannot keep
            // the run open for good.
            const bool tasks_open = std::any_of(m.run_task_ids.begin(), m.run_task_ids.end(), [&](std::uint64_t id) {
                const ManagedTask* t = find_task(std::as_const(rt.state), id);
                return t && t->state != ManagedTaskState::Done && t->state != ManagedTaskState::Failed &&
                       t->state != ManagedTaskState::Cancelled;
            });
            // Launches are not filtered by manager: one still queued or dispatching keeps the run
            // open whoever asked for it.
            const bool launches_open =
                std::any_of(rt.state.launches.begin(), rt.state.launches.end(), [](const LaunchIntent& l) {
                    return l.state == DeliveryState::Queued || l.state == DeliveryState::Dispatching;
                });
            run_over = !unacknowledged && !tasks_open && !launches_open;
        } else if (m.policy.mode == ManagerMode::UntilComplete && m.state == ManagerRunState::Running) {
            // Only an objective in state Done ends this mode. A missing, failed or cancelled
            // objective leaves the run going.
            const ManagedTask* objective =
                m.policy.objective_task_id ? find_task(std::as_const(rt.state), *m.policy.objective_task_id) : nullptr;
            run_over = !unacknowledged && objective && objective->state == ManagedTaskState::Done;
        }
        if (run_over) {
            (void)set_manager_running(rt.state, agent, false);
            // Marks the stop as one the run reached by itself. dispatch_worker_deliveries reads
            // the flag to let a launched worker's first prompt through.
            if (ManagerRecord* live = role_of(rt.state, agent)) live->wake_on_report = true;
            mark_changed(rt);
            continue;
        }
        const bool ready = m.state == ManagerRunState::Running && agent_ready(find_agent(rt.state, agent));
        // An open delivery to the manager puts off its next turn, so control prompts do not pile
        // up for an agent that has not yet taken the last one.
        const bool open = std::any_of(rt.state.deliveries.begin(), rt.state.deliveries.end(), [&](const Delivery& d) {
            return d.target_agent_id == agent && is_open_delivery_state(d.state) && !named_by_event(rt.state, d.id);
        });
        if (open || !ready) continue;
        if (m.policy.mode == ManagerMode::AlwaysAvailable && m.policy.schedule_minutes) {
            const std::uint64_t period = std::uint64_t{*m.policy.schedule_minutes} * 60;
            // The number names the time window, and the text serves as the key against duplicates.
            // With 30 minutes the period is 1800 seconds, so any time from 5400 to 7199 gives
            // "Scheduled check 3" and adds one event, not one per frame.
            const std::string text = "Scheduled check " + std::to_string(now_seconds / period);
            const bool had = std::any_of(rt.state.pending_events.begin(), rt.state.pending_events.end(),
                                         [&](const PendingManagerEvent& e) {
                                             return e.manager_id == agent && e.summary == text;
                                         });
            if (!had) {
                (void)enqueue_manager_event_flagged(rt.state, agent, text);
                mark_changed(rt);
            }
        }
        auto turn = begin_manager_control_turn(rt.state, agent, minute, day);
        if (!turn) {
            mark_manager_needs_attention(rt, agent, turn.error());
            mark_changed(rt);
            continue;
        }
        // An empty turn is no error: there is nothing to start now, and the state is not marked as
        // changed.
        if (!*turn) continue;
        const ControlTurn& t = **turn;
        auto prompt = build_manager_prompt(rt.state, agent, t.decision_id, t.events);
        if (!prompt) {
            mark_manager_needs_attention(rt, agent, prompt.error());
        } else {
            auto queued = queue_delivery(rt.state, workspace_of(m.scope), agent, std::nullopt, 0,
                                         DeliveryKind::Control, *prompt, std::nullopt);
            if (!queued) {
                mark_manager_needs_attention(rt, agent, queued.error());
            } else {
                // Events are acknowledged only once the prompt carrying them is queued. If
                // building or queuing fails they stay unacknowledged. The match is by id because
                // t.events is a separate list from the pending events in the state.
                for (PendingManagerEvent& e : rt.state.pending_events)
                    for (const PendingManagerEvent& selected : t.events)
                        if (e.id == selected.id) {
                            e.acknowledged = true;
                            e.control_delivery_id = *queued;
                        }
            }
        }
        mark_changed(rt);
    }
}

// Moves at most one delivery per ready agent. The next delivery is only peeked at while the checks
// run; it is taken, and turns are charged, after all of them pass. A delivery that must wait stays
// queued for a later call.
void dispatch_worker_deliveries(ManagerRuntime& rt, std::uint64_t now_seconds) {
    const std::uint64_t minute = now_seconds / 60;
    // Whole days since the epoch, so the daily allowance starts afresh at midnight UTC.
    const std::int64_t day = static_cast<std::int64_t>(now_seconds / 86400);
    const std::vector<AgentRecord> agents = rt.state.agents;
    for (const AgentRecord& a : agents) {
        if (!agent_ready(&a)) continue;
        const std::optional<Delivery> next = peek_next_delivery_for_agent(rt.state, a.id);
        bool held = false;
        for (const ManagerRecord& g : rt.state.managers) {
            if (!governs(rt.state, g, a)) continue;
            // A control prompt can be held only by the manager it is meant for. Without this a
            // paused workspace manager would also stop the room managers' own turns.
            if (next && next->kind == DeliveryKind::Control && g.agent_id != a.id) continue;
            // A run that ended by itself does not keep a launched worker from its first prompt.
            if (g.state == ManagerRunState::Paused && g.wake_on_report && next &&
                is_launch_first_prompt(rt.state, *next))
                continue;
            // One governing manager that is not running is enough to hold the worker.
            if (g.state != ManagerRunState::Running) held = true;
        }
        if (next && next->retry_after > now_seconds) continue;
        // A user's instruction passes both a paused agent and a held one, but still waits for
        // retry_after and for the delivery in flight.
        const bool instruction = next && next->kind == DeliveryKind::UserInstruction;
        if (rt.dispatch_paused_agents.count(a.id) && !instruction) continue;
        if (std::any_of(rt.state.deliveries.begin(), rt.state.deliveries.end(),
                        [&](const Delivery& d) { return d.target_agent_id == a.id && in_flight(d.state); }))
            continue;
        if (held && !instruction) continue;
        if (next && next->kind == DeliveryKind::Control) {
            auto identity = read_prompt_decision_identity(next->payload);
            const ManagerRecord* own = role_of(rt.state, a.id);
            // The role or its decision may have changed while the prompt sat in the queue. A stale
            // prompt is cancelled, not just skipped, so it is not left queued to be met again on
            // the next call.
            if (!identity || !own || !own->active_decision_id || identity->decision_id != *own->active_decision_id ||
                identity->role_revision != own->role_revision) {
                if (Delivery* d = find_delivery(rt.state, next->id)) d->state = DeliveryState::Cancelled;
                mark_changed(rt);
                continue;
            }
        } else if (next && !instruction) {
            // Other worker deliveries count against each governing manager. User instructions and
            // control prompts do not pass through this budget.
            std::vector<std::uint64_t> governing;
            for (const ManagerRecord& g : rt.state.managers)
                if (governs(rt.state, g, a)) governing.push_back(g.agent_id);
            bool skip = false;
            for (std::uint64_t id : governing) {
                ManagerRecord* g = role_of(rt.state, id);
                // Counts belong to the minute and day stored beside them and must be reset before
                // the comparison, or yesterday's total would still block today's work.
                if (g->minute_bucket != minute) {
                    g->minute_bucket = minute;
                    g->turns_this_minute = 0;
                }
                if (g->utc_day != day) {
                    g->utc_day = day;
                    g->turns_today = 0;
                }
                // A spent run or daily allowance stops the manager until someone acts.
                if (g->turns_this_run >= g->policy.max_turns_per_run ||
                    g->turns_today >= g->policy.daily_turn_allowance) {
                    g->state = ManagerRunState::NeedsAttention;
                    mark_changed(rt);
                    skip = true;
                    break;
                }
                // The minute limit only waits, as the count resets with the next minute. With a
                // limit of 5, the fifth delivery passes at count 4 and the sixth is left queued.
                if (g->turns_this_minute >= g->policy.max_turns_per_minute) {
                    skip = true;
                    break;
                }
            }
            if (skip) continue;
            // Assignments must also fit max_active_workers in each governing scope. With a limit
            // of 3 and three assignments in flight there, a fourth waits.
            if (next->kind == DeliveryKind::Assignment) {
                for (std::uint64_t id : governing) {
                    const ManagerRecord* g = role_of(rt.state, id);
                    std::size_t count = 0;
                    for (const Delivery& d : rt.state.deliveries) {
                        if (d.kind != DeliveryKind::Assignment || !in_flight(d.state)) continue;
                        const AgentRecord* target = find_agent(std::as_const(rt.state), d.target_agent_id);
                        if (!target) continue;
                        if (const auto* room = std::get_if<GroupScope>(&g->scope.value)) {
                            // The same membership rule as in governs, so a workspace manager
                            // sitting in the room does not use up the room's capacity.
                            if (target->workspace_id == room->workspace_id && target->group_id == room->group_id &&
                                !is_workspace_manager_of(rt.state, target->id, room->workspace_id))
                                ++count;
                        } else if (target->workspace_id == workspace_of(g->scope)) {
                            ++count;
                        }
                    }
                    if (count >= g->policy.max_active_workers) skip = true;
                }
                if (skip) continue;
            }
            // Charging is a separate pass, made after every governing manager has agreed. Done in
            // the loop above, a refusal by the second manager would leave the first charged for
            // nothing.
            for (std::uint64_t id : governing) {
                charge_turn(*role_of(rt.state, id));
                mark_changed(rt);
            }
        }
        auto taken = take_next_delivery_for_agent(rt.state, a.id);
        if (!taken) continue;
        // Ties the delivery to the process generation and session that were found ready at the top
        // of the loop.
        if (Delivery* d = find_delivery(rt.state, taken->id)) {
            d->process_generation = a.generation;
            d->session_id = a.session_id;
        }
        mark_changed(rt);
    }
}

void record_launch_hold(ManagerRuntime& rt, std::uint64_t launch_id, std::string_view text) {
    for (LaunchIntent& l : rt.state.launches) {
        if (l.id != launch_id) continue;
        // A launch that still waits comes here on each call. Returning on an unchanged text keeps
        // the requester to one event per new reason instead of one per frame.
        if (l.error && *l.error == text) return;
        l.error = std::string(text);
        const auto requested_by = l.requested_by;
        mark_changed(rt);
        if (requested_by)
            (void)enqueue_manager_event_flagged(rt.state, *requested_by,
                                                "Launch " + std::to_string(launch_id) + ": " + std::string(text));
        return;
    }
}

// Checks each queued launch for its template, the requester's authority, stopped managers and
// capacity, in that order. The first obstacle is recorded as a hold; the launch stays queued, so
// it is tried again on the next call.
void dispatch_queued_launches(ManagerRuntime& rt) {
    const std::vector<LaunchIntent> launches = rt.state.launches;
    for (const LaunchIntent& l : launches) {
        const auto* effect = std::get_if<LaunchWorkerEffect>(&l.effect.value);
        if (l.state != DeliveryState::Queued || !effect) continue;
        const WorkerTemplate* tmpl = nullptr;
        for (const WorkerTemplate& t : rt.state.templates)
            if (t.id == effect->template_id) tmpl = &t;
        if (!tmpl) {
            record_launch_hold(rt, l.id, "Launch template no longer exists");
            continue;
        }
        // This is a copy of the template, used from here on for the workspace and room the worker
        // will join.
        const WorkerTemplate room = *tmpl;
        if (l.requested_by) {
            // A room manager may launch only into its own room and may not launch a room manager.
            // A workspace manager may do both anywhere in its workspace. Launches without a
            // requester skip this check.
            const bool authority =
                std::any_of(rt.state.managers.begin(), rt.state.managers.end(), [&](const ManagerRecord& m) {
                    if (m.agent_id != *l.requested_by) return false;
                    if (const auto* g = std::get_if<GroupScope>(&m.scope.value))
                        return !l.room_manager && g->workspace_id == room.workspace_id && g->group_id == room.group_id;
                    return workspace_of(m.scope) == room.workspace_id;
                });
            if (!authority) {
                record_launch_hold(rt, l.id, "Requesting manager no longer has authority for this launch");
                continue;
            }
        }
        // No agent exists yet, so managers are matched against the template's room instead of
        // through governs. The pointers refer into rt.state, which is why each hold recorded below
        // is followed by continue.
        std::vector<const ManagerRecord*> governing;
        for (const ManagerRecord& m : rt.state.managers) {
            if (const auto* g = std::get_if<GroupScope>(&m.scope.value)) {
                if (g->workspace_id == room.workspace_id && g->group_id == room.group_id) governing.push_back(&m);
            } else if (workspace_of(m.scope) == room.workspace_id && is_live_manager_agent(rt.state, m)) {
                governing.push_back(&m);
            }
        }
        std::optional<std::string> waiting;
        for (const ManagerRecord* m : governing) {
            if (m->state == ManagerRunState::Running) continue;
            const auto* g = std::get_if<GroupScope>(&m->scope.value);
            // A stopped manager of the same room does not hold back a launch that is meant to fill
            // that very role.
            if (l.room_manager && g && g->group_id == room.group_id) continue;
            std::string name = "workspace";
            if (g)
                for (const GroupRecord& r : rt.state.groups)
                    if (r.id == g->group_id) name = r.display_name;
            waiting = "Waiting for " + name + " manager to resume dispatch";
            break;
        }
        if (waiting) {
            record_launch_hold(rt, l.id, *waiting);
            continue;
        }
        // Counted from the live state, not the copy, so launches this loop has just moved to
        // dispatching are included. Otherwise two launches could both take the last free place.
        const std::size_t dispatching =
            std::count_if(rt.state.launches.begin(), rt.state.launches.end(),
                          [](const LaunchIntent& x) { return x.state == DeliveryState::Dispatching; });
        bool full = false;
        for (const ManagerRecord* m : governing) {
            std::size_t count = dispatching;
            for (const AgentRecord& a : rt.state.agents) {
                // Agents with a manager role are not workers and use no capacity. With a limit of
                // 4, three active workers and one launch dispatching make 4, so the next launch
                // waits.
                if (!a.active || role_of(rt.state, a.id)) continue;
                if (const auto* g = std::get_if<GroupScope>(&m->scope.value)) {
                    if (a.workspace_id == g->workspace_id && a.group_id == g->group_id) ++count;
                } else if (a.workspace_id == workspace_of(m->scope)) {
                    ++count;
                }
            }
            if (count >= m->policy.max_active_workers) full = true;
        }
        if (full) {
            record_launch_hold(rt, l.id, "Waiting for manager worker-capacity allowance");
            continue;
        }
        for (LaunchIntent& live : rt.state.launches)
            if (live.id == l.id) {
                // The change goes to the live record, as l is a copy. Clearing the error removes
                // the old reason for waiting.
                live.state = DeliveryState::Dispatching;
                live.error.reset();
            }
        mark_changed(rt);
    }
}

// Gives a launched worker its role, then its task or first prompt, once its agent is ready. Setup
// runs once per launch: assignment_complete is set on success and on failure alike.
void finish_launch_setups(ManagerRuntime& rt) {
    const std::vector<LaunchIntent> launches = rt.state.launches;
    for (const LaunchIntent& l : launches) {
        if (l.state != DeliveryState::Finished || l.assignment_complete || !l.agent_id) continue;
        const AgentRecord* agent = find_agent(std::as_const(rt.state), *l.agent_id);
        // An agent that is not ready yet is no failure; the launch is looked at again on a later
        // call.
        if (!agent_ready(agent)) continue;
        const auto* effect = std::get_if<LaunchWorkerEffect>(&l.effect.value);
        // Setup has several steps, and the role may be assigned before the task fails. The copy
        // lets roll_back undo them together.
        ManagerSnapshot copy = rt.state;
        auto setup = [&]() -> Result<void> {
            if (l.room_manager) {
                std::optional<std::string> room_name;
                for (const GroupRecord& g : rt.state.groups)
                    if (effect && g.id == effect->group_id) room_name = g.display_name;
                if (!l.requested_by || !room_name)
                    return fail("Room-manager launch authority or target no longer exists");
                RoomManagerRequest request;
                request.operation = RoomManagerOperation::Assign;
                request.room = *room_name;
                // The revision comes from the launch record and not from the current state, so the
                // request carries what was expected when the launch was set up.
                request.expected_revision = l.expected_manager_revision;
                request.agent = agent->display_name;
                VANTORIL_TRY(administer_room_managers(rt.state, *l.requested_by, request));
            }
            CoreManagerOperations operations(rt.neighbours());
            // A task wins over an initial prompt: if the launch has both, only the task is
            // assigned and the prompt is dropped below.
            if (effect && effect->task_id) {
                const ManagedTask* task = find_task(std::as_const(rt.state), *effect->task_id);
                if (!task) return fail("Launch task no longer exists");
                ManagerCommand command{ManagerCommand::AssignTask{*effect->task_id, task->revision, *l.agent_id}};
                VANTORIL_TRY(apply_manager_command_transaction(rt.state, std::nullopt, command, operations,
                                                               rt.neighbours()));
            } else if (l.initial_prompt) {
                // This correlation text is what is_launch_first_prompt looks for, so the two must
                // change together.
                ManagerCommand command{ManagerCommand::SendMessage{*l.agent_id, std::nullopt, *l.initial_prompt,
                                                                   "launch:" + std::to_string(l.id), 0, std::nullopt}};
                VANTORIL_TRY(apply_manager_command_transaction(rt.state, l.requested_by, command, operations,
                                                               rt.neighbours()));
            }
            return {};
        }();
        const std::string prefix = "Launch " + std::to_string(l.id);
        if (setup) {
            if (l.room_manager && l.requested_by)
                (void)enqueue_manager_event_flagged(
                    rt.state, *l.requested_by,
                    prefix + ": room-manager role assigned and objective delegated to agent " +
                        std::to_string(*l.agent_id));
        } else {
            // The rollback must come before the event and the launch update below, or it would
            // wipe out both.
            roll_back(rt, std::move(copy));
            if (l.requested_by)
                (void)enqueue_manager_event_flagged(rt.state, *l.requested_by,
                                                    prefix + " could not finish setup: " + setup.error());
        }
        for (LaunchIntent& live : rt.state.launches)
            if (live.id == l.id) {
                // Runs for either outcome and after any rollback, so a failed setup is not tried
                // again and its error stays on the launch.
                live.initial_prompt.reset();
                live.assignment_complete = true;
                live.error = setup ? std::nullopt : std::optional<std::string>(setup.error());
            }
        mark_changed(rt);
    }
}

}  // namespace vantoril::manager::runtime
