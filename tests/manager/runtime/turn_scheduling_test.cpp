// Manager turns as the loop schedules them: runs ended when their work is
// done, scheduled checks once per period slot, turns only for a ready manager
// without open deliveries, within the minute, run and day budgets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../state_test_support.h"
#include "manager/manager_deliveries.h"
#include "manager/runtime/manager_decisions.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

// Manager 9 (workspace 1) running and ready; worker 10 in room 2.
ManagerSnapshot ready_state() {
    ManagerSnapshot s = manager::testing::base_state();
    s.groups.push_back(GroupRecord{2, 1, "Room"});
    for (AgentRecord& a : s.agents) {
        a.session_id = "session-" + std::to_string(a.id);
        a.generation = 1;
    }
    s.managers[0].state = ManagerRunState::Running;
    // This 3 has to come back in the decision identity that a later test reads out of the prompt.
    s.managers[0].role_revision = 3;
    return s;
}

// Builds an event for manager 9 that names no delivery and has not been taken by a control
// delivery, so unless acknowledged is passed it is waiting for a turn.
PendingManagerEvent event(std::uint64_t id, std::string summary, bool acknowledged = false) {
    PendingManagerEvent e;
    e.id = id;
    e.manager_id = 9;
    e.summary = std::move(summary);
    e.acknowledged = acknowledged;
    return e;
}

// Collects manager 9's control deliveries in whatever state, finished ones included, so the count
// grows with each turn. The pointers refer into the snapshot's list; fetch them again after a call
// that may change it.
std::vector<const Delivery*> controls(const ManagerSnapshot& s) {
    std::vector<const Delivery*> out;
    for (const Delivery& d : s.deliveries)
        if (d.target_agent_id == 9 && d.kind == DeliveryKind::Control) out.push_back(&d);
    return out;
}

// Lists summaries in stored order, for all managers and with acknowledged events included. A
// notice added last is therefore found at back().
std::vector<std::string> summaries(const ManagerSnapshot& s) {
    std::vector<std::string> out;
    for (const PendingManagerEvent& e : s.pending_events) out.push_back(e.summary);
    return out;
}

// The turn that began ends: its control delivery finished, its decision released.
void end_turn(ManagerRuntime& rt) {
    for (std::size_t i = 0; i < rt.state.deliveries.size(); ++i)
        if (rt.state.deliveries[i].kind == DeliveryKind::Control)
            rt.state.deliveries.edit(i).state = DeliveryState::Finished;
    // The events of the turn are left acknowledged, so the next turn does not take them again.
    rt.state.managers[0].active_decision_id.reset();
}

// Derives the minute and the day from one clock value, so the three arguments cannot disagree. A
// now of 600 gives minute 10 and day 0; 660 gives minute 11.
void schedule(ManagerRuntime& rt, std::uint64_t now) {
    schedule_manager_turns(rt, now, now / 60, static_cast<std::int64_t>(now / 86400));
}

TEST(TurnScheduling, RunsEndOnlyWhenTheirWorkIsDone) {
    struct Case {
        const char* name;
        ManagerMode mode;
        std::uint32_t turns_this_run;
        bool active_decision;
        std::optional<ManagedTaskState> run_task;  // task 1 in the run
        std::optional<DeliveryState> launch;  // a launch of another manager
        bool acknowledged_event;
        bool pending_event;
        std::optional<ManagedTaskState> objective;  // task 2 as the objective
        bool ends;
    };
    // An on-demand run ends once it has had a turn and has no open decision, open task, queued or
    // dispatching launch, or waiting event. Failed and Cancelled tasks count as closed,
    // AwaitingReview does not. An until-complete run goes by its objective and by waiting events:
    // with the objective Done it ends even without a turn and with a launch still queued. An
    // always-available run goes on although both of its tasks are Done.
    const std::vector<Case> cases = {
        {"on demand, work done", ManagerMode::OnDemand, 1, false, ManagedTaskState::Done, {}, true, false, {}, true},
        {"on demand, task failed", ManagerMode::OnDemand, 2, false, ManagedTaskState::Failed, {}, false, false, {}, true},
        {"on demand, task cancelled", ManagerMode::OnDemand, 2, false, ManagedTaskState::Cancelled, {}, false, false,
         {}, true},
        {"on demand, no turn yet", ManagerMode::OnDemand, 0, false, {}, {}, false, false, {}, false},
        {"on demand, decision open", ManagerMode::OnDemand, 1, true, {}, {}, false, false, {}, false},
        {"on demand, task open", ManagerMode::OnDemand, 1, false, ManagedTaskState::AwaitingReview, {}, false, false,
         {}, false},
        {"on demand, launch queued", ManagerMode::OnDemand, 1, false, {}, DeliveryState::Queued, false, false, {},
         false},
        {"on demand, launch dispatching", ManagerMode::OnDemand, 1, false, {}, DeliveryState::Dispatching, false,
         false, {}, false},
        {"on demand, launch finished", ManagerMode::OnDemand, 1, false, {}, DeliveryState::Finished, false, false, {},
         true},
        {"on demand, event waiting", ManagerMode::OnDemand, 1, false, {}, {}, false, true, {}, false},
        {"until complete, objective done", ManagerMode::UntilComplete, 0, false, {}, DeliveryState::Queued, false,
         false, ManagedTaskState::Done, true},
        {"until complete, objective running", ManagerMode::UntilComplete, 3, false, {}, {}, false, false,
         ManagedTaskState::Running, false},
        {"until complete, event waiting", ManagerMode::UntilComplete, 3, false, {}, {}, false, true,
         ManagedTaskState::Done, false},
        {"always available never ends", ManagerMode::AlwaysAvailable, 3, false, ManagedTaskState::Done, {}, false,
         false, ManagedTaskState::Done, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = ready_state();
        ManagerRecord& m = s.managers[0];
        m.policy.mode = c.mode;
        m.turns_this_run = c.turns_this_run;
        // Cleared first, so the true expected after a run end must have been set by the scheduler.
        m.wake_on_report = false;
        // Without a session the manager is not ready, so no turn muddies the run end.
        s.agents[0].session_id.reset();
        if (c.active_decision) m.active_decision_id = "decision-5";
        if (c.run_task) {
            m.run_task_ids = {1};
            s.tasks[0].state = *c.run_task;
        }
        if (c.objective) {
            m.policy.objective_task_id = 2;
            s.tasks[1].state = *c.objective;
        }
        // The launch is requested by 44, not by manager 9, and still holds an on-demand run open
        // while it is Queued or Dispatching.
        if (c.launch) {
            LaunchIntent l;
            l.id = 80;
            l.state = *c.launch;
            l.requested_by = 44;
            l.effect.value = LaunchWorkerEffect{30, 2, "Worker", std::nullopt};
            s.launches.push_back(l);
        }
        // An acknowledged event must not hold the run open; a pending one must.
        if (c.acknowledged_event) s.pending_events.push_back(event(70, "Old news", true));
        if (c.pending_event) s.pending_events.push_back(event(71, "Task 1 needs review"));
        RuntimeFixture f;
        f.start(s);
        const std::uint64_t generation = f.rt->generation;
        schedule(*f.rt, 600);
        const ManagerRecord& after = f.rt->state.managers[0];
        if (c.ends) {
            EXPECT_EQ(after.state, ManagerRunState::Paused);
            EXPECT_TRUE(after.wake_on_report);
            EXPECT_FALSE(after.active_decision_id);
            // The run end counts as one change, however many fields of the record it touches.
            EXPECT_EQ(f.rt->generation, generation + 1);
            EXPECT_TRUE(f.rt->dirty);
        } else {
            EXPECT_EQ(after.state, ManagerRunState::Running);
            EXPECT_FALSE(after.wake_on_report);
            EXPECT_EQ(f.rt->generation, generation);
        }
    }
}

TEST(TurnScheduling, ScheduledChecksComeOncePerPeriodSlot) {
    ManagerSnapshot s = ready_state();
    s.managers[0].policy.mode = ManagerMode::AlwaysAvailable;
    // Five minutes are 300 seconds: 600 / 300 and 899 / 300 both give slot 2, and 900 / 300 opens
    // slot 3. The slot number is part of the summary, which is how the checks are told apart
    // below.
    s.managers[0].policy.schedule_minutes = 5;
    s.managers[0].policy.max_turns_per_minute = 10;
    RuntimeFixture f;
    f.start(s);

    schedule(*f.rt, 600);
    EXPECT_EQ(summaries(f.rt->state), (std::vector<std::string>{"Scheduled check 2"}));
    // The check is taken by a turn in the same frame.
    ASSERT_EQ(controls(f.rt->state).size(), 1u);
    EXPECT_TRUE(f.rt->state.pending_events[0].acknowledged);
    EXPECT_EQ(f.rt->state.pending_events[0].control_delivery_id, controls(f.rt->state)[0]->id);

    // The turn has to end first. Its open delivery would itself hold back a further check, and the
    // call at 899 would then prove nothing about slots.
    end_turn(*f.rt);
    const std::uint64_t generation = f.rt->generation;
    schedule(*f.rt, 899);  // same slot: an acknowledged check still counts
    EXPECT_EQ(summaries(f.rt->state), (std::vector<std::string>{"Scheduled check 2"}));
    EXPECT_EQ(controls(f.rt->state).size(), 1u);
    EXPECT_EQ(f.rt->generation, generation);

    schedule(*f.rt, 900);
    // The old check stays in the list after it was acknowledged; the new slot adds a second check,
    // and that brings a second turn.
    EXPECT_EQ(summaries(f.rt->state), (std::vector<std::string>{"Scheduled check 2", "Scheduled check 3"}));
    EXPECT_EQ(controls(f.rt->state).size(), 2u);
}

// Each row takes away one condition. The time and the 5-minute schedule are those at which the
// test before got "Scheduled check 2", so an empty list is due to the missing condition and not to
// the clock.
TEST(TurnScheduling, ScheduledChecksNeedAReadyAlwaysAvailableManager) {
    struct Case {
        const char* name;
        ManagerMode mode;
        bool session;
        bool running;
        bool open_delivery;
    };
    for (const Case& c : std::vector<Case>{{"on demand", ManagerMode::OnDemand, true, true, false},
                                           {"until complete", ManagerMode::UntilComplete, true, true, false},
                                           {"no session", ManagerMode::AlwaysAvailable, false, true, false},
                                           {"paused", ManagerMode::AlwaysAvailable, true, false, false},
                                           {"open delivery", ManagerMode::AlwaysAvailable, true, true, true}}) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = ready_state();
        s.managers[0].policy.mode = c.mode;
        s.managers[0].policy.schedule_minutes = 5;
        if (c.mode == ManagerMode::UntilComplete) s.managers[0].policy.objective_task_id = 2;
        if (!c.session) s.agents[0].session_id.reset();
        if (!c.running) s.managers[0].state = ManagerRunState::Paused;
        if (c.open_delivery) {
            // One queued message to the manager is enough to hold back the check; it need not be a
            // control delivery.
            Delivery d = manager::testing::queued_delivery(50, 1, 9);
            d.kind = DeliveryKind::Message;
            s.deliveries.push_back(d);
        }
        RuntimeFixture f;
        f.start(s);
        schedule(*f.rt, 600);
        EXPECT_TRUE(f.rt->state.pending_events.empty());
    }
}

TEST(TurnScheduling, OpenDeliveriesHoldTheTurnUnlessAnEventNamesThem) {
    struct Case {
        const char* name;
        DeliveryKind kind;
        DeliveryState state;
        bool named;
        bool turn;
    };
    // Sent, Accepted, Queued, Dispatching and Cancelling hold the turn back, while Finished and
    // Uncertain do not. An uncertain delivery thus cannot block the manager for good. The same
    // queued message that blocks in one row lets the turn through in another, where the waiting
    // event carries its id.
    const std::vector<Case> cases = {
        {"control sent", DeliveryKind::Control, DeliveryState::Sent, false, false},
        {"control accepted", DeliveryKind::Control, DeliveryState::Accepted, false, false},
        {"message queued", DeliveryKind::Message, DeliveryState::Queued, false, false},
        {"message dispatching", DeliveryKind::Message, DeliveryState::Dispatching, false, false},
        {"message cancelling", DeliveryKind::Message, DeliveryState::Cancelling, false, false},
        {"message queued for the turn", DeliveryKind::Message, DeliveryState::Queued, true, true},
        {"message finished", DeliveryKind::Message, DeliveryState::Finished, false, true},
        {"message uncertain", DeliveryKind::Message, DeliveryState::Uncertain, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = ready_state();
        Delivery d = manager::testing::queued_delivery(50, 1, 9);
        d.kind = c.kind;
        d.state = c.state;
        s.deliveries.push_back(d);
        // A waiting event gives every row a reason for a turn, so the delivery alone decides
        // whether one comes.
        PendingManagerEvent e = event(70, "Message from Agent 10");
        if (c.named) e.delivery_id = 50;
        s.pending_events.push_back(e);
        RuntimeFixture f;
        f.start(s);
        schedule(*f.rt, 600);
        // controls() also counts the control delivery put in above. "control sent" therefore
        // expects 1 + 0, and "message finished" expects 0 + 1.
        const std::size_t before = c.kind == DeliveryKind::Control ? 1 : 0;
        EXPECT_EQ(controls(f.rt->state).size(), before + (c.turn ? 1 : 0));
        EXPECT_EQ(f.rt->state.pending_events[0].acknowledged, c.turn);
        EXPECT_EQ(f.rt->state.managers[0].active_decision_id.has_value(), c.turn);
    }
}

TEST(TurnScheduling, TurnsNeedAnActiveIdleManagerWithASession) {
    struct Case {
        const char* name;
        bool active;
        bool busy;
        bool session;
        ManagerRunState state;
    };
    // One condition fails in each row while an event is waiting, so a missing check for that
    // condition would start a turn.
    for (const Case& c : std::vector<Case>{{"inactive", false, false, true, ManagerRunState::Running},
                                           {"busy", true, true, true, ManagerRunState::Running},
                                           {"no session", true, false, false, ManagerRunState::Running},
                                           {"paused", true, false, true, ManagerRunState::Paused},
                                           {"needs attention", true, false, true, ManagerRunState::NeedsAttention}}) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = ready_state();
        s.agents[0].active = c.active;
        s.agents[0].busy = c.busy;
        if (!c.session) s.agents[0].session_id.reset();
        s.managers[0].state = c.state;
        s.pending_events.push_back(event(70, "Task 1 needs review"));
        RuntimeFixture f;
        f.start(s);
        const std::uint64_t generation = f.rt->generation;
        schedule(*f.rt, 600);
        EXPECT_TRUE(controls(f.rt->state).empty());
        EXPECT_FALSE(f.rt->state.pending_events[0].acknowledged);
        EXPECT_EQ(f.rt->state.managers[0].turns_this_run, 0u);
        // An unready manager is passed over without a trace: no turn counted, no event
        // acknowledged and no new generation. The event is still there for a later pass.
        EXPECT_EQ(f.rt->generation, generation);
    }
}

TEST(TurnScheduling, AMinuteAtItsTurnLimitWaitsForTheNextMinute) {
    ManagerSnapshot s = ready_state();
    s.managers[0].policy.max_turns_per_minute = 1;
    s.pending_events.push_back(event(70, "First"));
    RuntimeFixture f;
    f.start(s);
    schedule(*f.rt, 600);
    ASSERT_EQ(controls(f.rt->state).size(), 1u);
    // Copied as a string, because end_turn clears the optional it is read from.
    const std::string first = *f.rt->state.managers[0].active_decision_id;
    EXPECT_EQ(first, "decision-100");

    end_turn(*f.rt);
    f.rt->state.pending_events.push_back(event(71, "Second"));
    // The whole record is kept for comparison, so a full minute must not move the manager to
    // NeedsAttention as a spent run or day budget does.
    const ManagerRecord before = f.rt->state.managers[0];
    const std::uint64_t generation = f.rt->generation;
    // 659 / 60 is still minute 10, whose single turn was used at 600.
    schedule(*f.rt, 659);
    EXPECT_EQ(f.rt->state.managers[0], before) << "waiting changes nothing";
    EXPECT_EQ(f.rt->generation, generation);
    EXPECT_FALSE(f.rt->state.pending_events[1].acknowledged);

    schedule(*f.rt, 660);
    const ManagerRecord& m = f.rt->state.managers[0];
    EXPECT_EQ(m.state, ManagerRunState::Running);
    ASSERT_TRUE(m.active_decision_id);
    EXPECT_NE(*m.active_decision_id, first);
    // 660 / 60 = 11 opens a new minute. The minute's counter starts again at 1, while the counter
    // of the run goes on to 2.
    EXPECT_EQ(m.minute_bucket, 11u);
    EXPECT_EQ(m.turns_this_minute, 1u);
    EXPECT_EQ(m.turns_this_run, 2u);
    EXPECT_TRUE(f.rt->state.pending_events[1].acknowledged);
}

TEST(TurnScheduling, RunAndDayBudgets) {
    struct Case {
        const char* name;
        ManagerMode mode;
        std::uint32_t turns_this_run;
        std::uint32_t turns_today;
        bool turn;
    };
    // With 100 turns today or 20 in the run the limit is already reached, and one more turn is
    // refused. The day's allowance binds the always-available manager alone: the other two modes
    // still get a turn at 150. The run budget of 20 stops both on-demand and always-available
    // managers.
    const std::vector<Case> cases = {
        {"on demand past the day's allowance", ManagerMode::OnDemand, 5, 150, true},
        {"until complete past the day's allowance", ManagerMode::UntilComplete, 5, 150, true},
        {"always available at the day's allowance", ManagerMode::AlwaysAvailable, 5, 100, false},
        {"on demand at the run budget", ManagerMode::OnDemand, 20, 0, false},
        {"always available at the run budget", ManagerMode::AlwaysAvailable, 20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = ready_state();
        ManagerRecord& m = s.managers[0];
        m.policy.mode = c.mode;
        if (c.mode == ManagerMode::UntilComplete) m.policy.objective_task_id = 2;
        m.turns_this_run = c.turns_this_run;
        m.turns_today = c.turns_today;
        // The scheduler is handed the same day, so the seeded turns_today stays in force and a
        // turn adds to it instead of starting from zero.
        m.utc_day = 0;  // the day of now = 600
        s.pending_events.push_back(event(70, "Task 1 needs review"));
        RuntimeFixture f;
        f.start(s);
        schedule(*f.rt, 600);
        const ManagerRecord& after = f.rt->state.managers[0];
        if (c.turn) {
            EXPECT_EQ(after.state, ManagerRunState::Running);
            EXPECT_EQ(controls(f.rt->state).size(), 1u);
            EXPECT_EQ(after.turns_this_run, c.turns_this_run + 1);
            EXPECT_EQ(after.turns_today, c.turns_today + 1);
            continue;
        }
        // A spent run or day budget changes the manager's state and puts a notice at the end of
        // the event list, whereas a full minute is waited out silently.
        EXPECT_EQ(after.state, ManagerRunState::NeedsAttention);
        EXPECT_FALSE(after.active_decision_id);
        EXPECT_TRUE(controls(f.rt->state).empty());
        EXPECT_FALSE(f.rt->state.pending_events[0].acknowledged) << "the events stay pending";
        EXPECT_EQ(summaries(f.rt->state).back(), "Needs attention: Manager model-turn budget reached");
        EXPECT_TRUE(f.rt->dirty);
        EXPECT_TRUE(f.rt->storage_error.empty());
    }
}

TEST(TurnScheduling, ATurnTakesTheOldestEightEvents) {
    ManagerSnapshot s = ready_state();
    for (std::uint64_t i = 0; i < 9; ++i) s.pending_events.push_back(event(70 + i, "Event " + std::to_string(i)));
    // Another manager's event and an acknowledged one are not taken.
    s.pending_events.insert(s.pending_events.begin(), event(60, "Earlier", true));
    PendingManagerEvent other = event(61, "For another manager");
    other.manager_id = 10;
    // Index 0 now holds the acknowledged event, index 1 the other manager's, 2 to 9 hold "Event 0"
    // to "Event 7", and 10 holds "Event 8". Taking the first eight places without looking at
    // manager and acknowledgement would therefore pick the wrong ones.
    s.pending_events.insert(s.pending_events.begin() + 1, other);
    RuntimeFixture f;
    f.start(s);
    schedule(*f.rt, 600);
    auto sent = controls(f.rt->state);
    ASSERT_EQ(sent.size(), 1u);
    const auto& events = f.rt->state.pending_events;
    EXPECT_FALSE(events[1].acknowledged);
    EXPECT_FALSE(events[1].control_delivery_id);
    for (std::size_t i = 2; i < 10; ++i) {
        EXPECT_TRUE(events[i].acknowledged) << events[i].summary;
        EXPECT_EQ(events[i].control_delivery_id, sent[0]->id);
    }
    EXPECT_FALSE(events[10].acknowledged) << "the ninth waits for the next turn";
    EXPECT_FALSE(events[10].control_delivery_id);
    // The prompt has to agree with the marks: "Event 7" is acknowledged and in the text, "Event 8"
    // is neither. An event marked as taken but left out of the prompt would be lost to the
    // manager.
    EXPECT_EQ(sent[0]->payload.find("Event 8"), std::string::npos);
    EXPECT_NE(sent[0]->payload.find("Event 7"), std::string::npos);
}

TEST(TurnScheduling, TheControlDeliveryCarriesThePromptOfTheDecision) {
    ManagerSnapshot s = ready_state();
    s.pending_events.push_back(event(70, "Task 1 needs review"));
    RuntimeFixture f;
    f.start(s);
    schedule(*f.rt, 600);
    auto sent = controls(f.rt->state);
    ASSERT_EQ(sent.size(), 1u);
    const Delivery& d = *sent[0];
    EXPECT_EQ(d.workspace_id, 1u);
    // Scheduling leaves the delivery queued; nothing has been sent when the call returns.
    EXPECT_EQ(d.state, DeliveryState::Queued);
    // A control delivery belongs to the manager and not to a task, so it carries no task, attempt
    // 0 and no earlier delivery that it repeats.
    EXPECT_FALSE(d.task_id);
    EXPECT_EQ(d.task_attempt, 0u);
    EXPECT_FALSE(d.retry_of);
    const ManagerRecord& m = f.rt->state.managers[0];
    // The prompt names the decision and the role revision in a form that can be read back. The id
    // in the text must be the one held as active in the record, and the 3 comes from ready_state.
    EXPECT_EQ(read_prompt_decision_identity(d.payload), (DecisionIdentity{*m.active_decision_id, 3}));
    EXPECT_NE(d.payload.find("Task 1 needs review"), std::string::npos);
    EXPECT_EQ(m.turns_this_run, 1u);
    EXPECT_EQ(m.turns_this_minute, 1u);
    EXPECT_EQ(m.turns_today, 1u);
    EXPECT_FALSE(m.repair_used);
}

TEST(TurnScheduling, AControlDeliveryThatCannotBeQueuedNeedsAttention) {
    ManagerSnapshot s = ready_state();
    // The manager's own agent sits in another workspace than its scope.
    s.agents[0].workspace_id = 4;
    // With an event waiting and the manager otherwise ready, the turn gets as far as queueing its
    // delivery. There it fails, because the agent's workspace 4 does not match the manager's
    // workspace 1.
    s.pending_events.push_back(event(70, "Task 1 needs review"));
    RuntimeFixture f;
    f.start(s);
    schedule(*f.rt, 600);
    const ManagerRecord& m = f.rt->state.managers[0];
    EXPECT_EQ(m.state, ManagerRunState::NeedsAttention);
    EXPECT_FALSE(m.active_decision_id) << "the decision is released";
    EXPECT_TRUE(controls(f.rt->state).empty());
    // No delivery carries the event, so it must stay unacknowledged and without a control delivery
    // id. Marking it before the queueing has succeeded would drop it.
    EXPECT_FALSE(f.rt->state.pending_events[0].acknowledged);
    EXPECT_FALSE(f.rt->state.pending_events[0].control_delivery_id);
    // The notice repeats the queueing error after its prefix, so the reason can be read from the
    // event list.
    EXPECT_EQ(summaries(f.rt->state).back(), "Needs attention: Delivery target is not a registered workspace agent");
    EXPECT_TRUE(f.rt->dirty);
    // The fault is reported on the manager. It leaves storage_error empty, since saving the state
    // is not affected.
    EXPECT_TRUE(f.rt->storage_error.empty());
}

}  // namespace
}  // namespace vantoril::manager::runtime
