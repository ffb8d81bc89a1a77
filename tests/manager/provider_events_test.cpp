/*
 * Drives `apply_provider_event` and `reclaim_agent_work` over small hand-built snapshots and
 * checks which records move and which stay. One helper builds a snapshot with a worker, a task and
 * its assignment delivery, and another builds an event that matches it, so a test changes a field
 * or two to reach its case. The usual path is to build the snapshot, shape the event, apply it,
 * and then compare deliveries, task, agent status and pending events. Table tests build a new
 * snapshot for each row, so no row sees the effects of an earlier one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "manager/manager_agents.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_provider_events.h"
#include "manager/manager_reclaim.h"
#include "manager/manager_receipts.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::queued_delivery;

// Worker 10 (generation 2, session "s") running assignment 20 for task 1, reviewed by 9.
ManagerSnapshot running_state(DeliveryState delivery_state = DeliveryState::Sent) {
    // The indexes rely on the layout of `base_state`: `agents[0]` is manager 9, `agents[1]` is
    // worker 10 and `tasks[0]` is task 1. A change of order there would point these edits at the
    // wrong records.
    ManagerSnapshot s = base_state();
    s.agents[1].generation = 2;
    s.agents[1].session_id = "s";
    s.tasks[0].assignee_id = 10;
    s.tasks[0].reviewer_id = 9;
    // The task stays Queued even when the caller asks for an Accepted delivery. Tests that need a
    // running task set that state themselves.
    s.tasks[0].state = ManagedTaskState::Queued;
    Delivery d = queued_delivery(20, 1, 10);
    // Generation and session repeat the agent's values. `event()` uses them too, so its default
    // event counts as coming from the agent's current process.
    d.process_generation = 2;
    d.session_id = "s";
    d.task_id = 1;
    // This ties the delivery to the task's first attempt. A test that sets the task's attempt to 2
    // thereby makes this delivery stale for it.
    d.task_attempt = 1;
    d.state = delivery_state;
    s.deliveries = {d};
    return s;
}

// Matches `running_state()` in agent, generation, session and delivery, so it takes effect unless
// a test alters one of those. Outcome, final text and reason keep their defaults.
ProviderTurnEvent event(ProviderEventKind kind) {
    ProviderTurnEvent e;
    // The event holds its kind as a plain byte, which lets tests also put in bare numbers such as
    // 5 or 255.
    e.kind = static_cast<std::uint8_t>(kind);
    e.agent_id = 10;
    e.generation = 2;
    e.session_id = "s";
    e.delivery_id = 20;
    e.provider_turn_id = "turn-9";
    return e;
}

TEST(ManagerProviderEvents, TurnStartedAndEndedByOutcome) {
    ManagerSnapshot s = running_state();
    ASSERT_TRUE(apply_provider_event(s, event(ProviderEventKind::TurnStarted)).value());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Accepted);
    EXPECT_EQ(s.deliveries[0].provider_turn_id, "turn-9");
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Running);
    EXPECT_EQ(s.tasks[0].revision, 2u);
    EXPECT_EQ(find_agent(s, 10)->status.phase, AgentPhase::Busy);

    // `outcome` and `prior` are the inputs: the byte put in the event and the task's state before
    // it. The other fields are expected results, with `summary` being the text of the first
    // pending event.
    struct Row {
        std::uint8_t outcome;
        ManagedTaskState prior;
        DeliveryState delivery;
        ManagedTaskState task;
        std::string summary;
    };
    // Outcome 1 is listed twice because the task's prior state decides its end: Running becomes
    // Blocked, Cancelling becomes Cancelled, while the delivery is Cancelled both times. Outcome 3
    // shows that delivery and task can part ways: the delivery is Finished but the task Failed.
    const std::vector<Row> rows = {
        {0, ManagedTaskState::Running, DeliveryState::Finished, ManagedTaskState::AwaitingReview,
         "Task 1 has session-harvested narration awaiting review; this is not an assignee submission"},
        {1, ManagedTaskState::Running, DeliveryState::Cancelled, ManagedTaskState::Blocked,
         "Task 1 interrupted; evidence retained and manager reassignment available"},
        {1, ManagedTaskState::Cancelling, DeliveryState::Cancelled, ManagedTaskState::Cancelled,
         "Task 1 changed to Cancelled"},
        {2, ManagedTaskState::Running, DeliveryState::Failed, ManagedTaskState::Failed, "Task 1 changed to Failed"},
        {3, ManagedTaskState::Running, DeliveryState::Finished, ManagedTaskState::Failed, "Task 1 changed to Failed"},
        {4, ManagedTaskState::Running, DeliveryState::Uncertain, ManagedTaskState::Uncertain,
         "Task 1 changed to Uncertain"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.outcome));
        ManagerSnapshot t = running_state(DeliveryState::Accepted);
        t.tasks[0].state = row.prior;
        // The cancelling row needs a record to complete: the checks below dereference it and
        // expect `completed_at` to have been filled in.
        if (row.prior == ManagedTaskState::Cancelling) t.tasks[0].cancellation = CancellationRecord{};
        ProviderTurnEvent e = event(ProviderEventKind::TurnEnded);
        e.outcome = row.outcome;
        e.final_text = "did it";
        ASSERT_TRUE(apply_provider_event(t, e).value());
        EXPECT_EQ(t.deliveries[0].state, row.delivery);
        EXPECT_EQ(t.tasks[0].state, row.task);
        EXPECT_EQ(t.tasks[0].revision, 2u);
        ASSERT_FALSE(t.pending_events.empty());
        EXPECT_EQ(t.pending_events[0].summary, row.summary);
        // A delivery that ends Failed or Uncertain raises its own event after the task's event.
        // Outcome 2 therefore gives two events, while outcome 3 gives one, since its delivery is
        // Finished although its task failed.
        const bool raises = row.delivery == DeliveryState::Failed || row.delivery == DeliveryState::Uncertain;
        EXPECT_EQ(t.pending_events.size(), raises ? 2u : 1u);
        // With outcome 0 the turn's final text becomes the task's result, and its provenance marks
        // it as harvested from the session, not submitted by the assignee.
        if (row.outcome == 0) {
            ASSERT_TRUE(t.tasks[0].result.has_value());
            EXPECT_EQ(t.tasks[0].result->summary, "did it");
            EXPECT_EQ(t.tasks[0].result->provenance.value,
                      (decltype(t.tasks[0].result->provenance.value){SessionHarvested{10, 1, 20}}));
        }
        if (row.prior == ManagedTaskState::Cancelling) {
            EXPECT_TRUE(t.tasks[0].cancellation->completed_at.has_value());
        }
        if (row.outcome == 4) {
            EXPECT_EQ(t.deliveries[0].last_error,
                      "Provider reported an outcome this client could not classify and the turn event carries no "
                      "reason; the effect may exist. Read that conversation's private provider diagnostics.");
        }
        // The agent returns to Ready whatever the outcome, so a failed or unclassified turn does
        // not keep it from being ready for more work.
        EXPECT_EQ(find_agent(t, 10)->status.phase, AgentPhase::Ready);
    }
}

TEST(ManagerProviderEvents, IgnoredEvents) {
    struct Row {
        const char* name;
        // Applied to a matching TurnStarted event, so the edited fields alone account for the
        // event being ignored.
        std::function<void(ProviderTurnEvent&)> change;
    };
    const std::vector<Row> rows = {
        {"older generation", [](ProviderTurnEvent& e) { e.generation = 1; }},
        {"other session", [](ProviderTurnEvent& e) { e.session_id = "t"; }},
        {"unknown delivery", [](ProviderTurnEvent& e) { e.delivery_id = 99; }},
        {"unknown agent", [](ProviderTurnEvent& e) { e.agent_id = 77; }},
        {"unused kind of an unknown agent", [](ProviderTurnEvent& e) {
             // Kind 5 from the current process reports a change, as the next test shows. The false
             // result here means that an unknown agent rules the event out whatever its kind.
             e.kind = 5;
             e.agent_id = 77;
         }},
        {"unused kind of an older generation", [](ProviderTurnEvent& e) {
             // The same holds for generation: 1 is behind the agent's 2, so the event is ignored
             // before its unused kind can count as a change.
             e.kind = 5;
             e.generation = 1;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = running_state();
        ProviderTurnEvent e = event(ProviderEventKind::TurnStarted);
        row.change(e);
        // Comparing whole snapshots also catches a partial write to a record that no single check
        // would name. Calling `value()` on the result shows that an ignored event is a normal
        // false, not an error.
        const ManagerSnapshot before = s;
        EXPECT_FALSE(apply_provider_event(s, e).value());
        EXPECT_EQ(s, before);
    }
}

// An event of a kind the core does not act on, from the agent's current
// process, leaves every record as it was and still reports a change.
TEST(ManagerProviderEvents, UnusedKindOfTheCurrentProcessReportsAChange) {
    for (const std::uint8_t kind : {std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{12}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ManagerSnapshot s = running_state();
        ProviderTurnEvent e = event(ProviderEventKind::TurnStarted);
        e.kind = kind;
        const ManagerSnapshot before = s;
        // True means that the event was taken as current, not that a record differs, so a caller
        // cannot use it as proof of a modification.
        EXPECT_TRUE(apply_provider_event(s, e).value());
        EXPECT_EQ(s, before);
    }
}

TEST(ManagerProviderEvents, SessionBoundOpensTheSessionNamespace) {
    ManagerSnapshot s = running_state();
    // Without a session to begin with, the agent can get its session id only from the event.
    s.agents[1].session_id.reset();
    ProviderTurnEvent e = event(ProviderEventKind::SessionBound);
    // The identity is built from three parts, but the agent's record and the receipt namespace
    // lookup below use the first part alone.
    e.session_id = provider_session_identity(std::string("codex-thread"), std::string("acp"), std::string("saved"));
    e.native_tools = true;
    ASSERT_TRUE(apply_provider_event(s, e).value());
    EXPECT_EQ(find_agent(s, 10)->session_id, "codex-thread");
    EXPECT_EQ(find_agent(s, 10)->status.native_tools, true);
    // The namespace is opened while the same event is applied; no separate call is made for it.
    EXPECT_TRUE(find_receipt_namespace_by_session(s, 10, "codex-thread").has_value());
}

TEST(ManagerProviderEvents, SessionLostReclaimsAndSettles) {
    ManagerSnapshot s = running_state(DeliveryState::Accepted);
    s.tasks[0].state = ManagedTaskState::Running;
    // Deliveries 21 and 22 are user instructions, not assignments, so they show what happens to
    // the agent's other work when its session goes.
    Delivery other = queued_delivery(21, 1, 10);
    other.process_generation = 2;
    other.kind = DeliveryKind::UserInstruction;
    other.state = DeliveryState::Accepted;
    // Copied from `other` and changed in id and state alone, so the different endings below come
    // from how far each delivery got: Accepted turns Uncertain, Queued turns Cancelled.
    Delivery queued = other;
    queued.id = 22;
    queued.state = DeliveryState::Queued;
    s.deliveries.push_back(other);
    s.deliveries.push_back(queued);
    ProviderTurnEvent e = event(ProviderEventKind::SessionLost);
    e.reason = "Session closed";
    ASSERT_TRUE(apply_provider_event(s, e).value());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Uncertain);
    // The task is reopened, not failed, although its delivery is Uncertain, so it can be assigned
    // again.
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Todo);
    EXPECT_EQ(s.deliveries[1].state, DeliveryState::Uncertain);
    // The event's reason leads the error text, and the rest depends on whether the delivery had
    // reached Accepted.
    EXPECT_EQ(s.deliveries[1].last_error,
              "Session closed; provider turn started because Delivery reached Accepted; this is not evidence of "
              "comprehension");
    EXPECT_EQ(s.deliveries[2].state, DeliveryState::Cancelled);
    EXPECT_EQ(s.deliveries[2].last_error,
              "Session closed; no Delivery reached Accepted, so no provider turn was observed to start");
    const AgentRecord* a = find_agent(s, 10);
    EXPECT_EQ(a->status.phase, AgentPhase::SessionLost);
    EXPECT_EQ(a->status.reason, "Session closed");
    // Delivery 21 was Accepted as well, but the interrupted work recorded on the agent is the
    // assignment, delivery 20.
    ASSERT_TRUE(a->status.interrupted_work.has_value());
    EXPECT_EQ(a->status.interrupted_work->delivery_id, 20u);
    EXPECT_FALSE(a->active);
}

// The delivery-failed triggers in the order they were raised, by delivery id.
std::vector<std::uint64_t> delivery_failed_subjects(const ManagerSnapshot& s) {
    // Other trigger kinds and events without a subject are left out, while repeats are kept: a
    // failure raised twice for delivery 20 would give {20, 20} and break an exact comparison.
    std::vector<std::uint64_t> ids;
    for (const PendingManagerEvent& e : s.pending_events)
        if (e.trigger_kind == ManagerTriggerKind::DeliveryFailed && e.subject_id) ids.push_back(*e.subject_id);
    return ids;
}

// A repeated start still reports a change, but it moves only the agent's phase. The whole-record
// comparisons also show that the event's turn id is not written to a delivery that is already
// Accepted.
TEST(ManagerProviderEvents, TurnStartedOnAnAcceptedDeliveryOnlyRefreshes) {
    ManagerSnapshot s = running_state(DeliveryState::Accepted);
    s.tasks[0].state = ManagedTaskState::Running;
    const Delivery delivery = s.deliveries[0];
    const ManagedTask task = s.tasks[0];
    ASSERT_TRUE(apply_provider_event(s, event(ProviderEventKind::TurnStarted)).value());
    EXPECT_EQ(s.deliveries[0], delivery);
    EXPECT_EQ(s.tasks[0], task);
    EXPECT_EQ(find_agent(s, 10)->status.phase, AgentPhase::Busy);
}

// The delivery takes its outcome; a task that already holds a submission, or
// has moved on to another attempt or assignee, is not changed.
TEST(ManagerProviderEvents, TurnEndedLeavesTaskThatMovedOnAlone) {
    // `change` moves the task on before the turn ends, and `failed` lists the deliveries expected
    // to raise a delivery-failed event.
    struct Row {
        const char* name;
        std::function<void(ManagedTask&)> change;
        std::uint8_t outcome;
        DeliveryState delivery;
        std::vector<std::uint64_t> failed;
    };
    // The first two rows keep attempt and assignee, so the state and the held result protect the
    // task. The last two stay Running and differ from the delivery instead: attempt 2 against its
    // 1, or assignee 9 against its recipient 10. `failed` holds 20 just where the delivery ends
    // Failed or Uncertain.
    const std::vector<Row> rows = {
        {"submitted result awaiting review",
         [](ManagedTask& t) {
             t.state = ManagedTaskState::AwaitingReview;
             t.result = TaskResult{};
             // Outcome 0 would otherwise harvest the final text "narration" as the result, so this
             // text must survive for the comparison to hold.
             t.result->summary = "submitted";
         },
         0, DeliveryState::Finished, {}},
        {"done with a result, failed turn",
         [](ManagedTask& t) {
             t.state = ManagedTaskState::Done;
             t.result = TaskResult{};
         },
         2, DeliveryState::Failed, {20}},
        {"another attempt", [](ManagedTask& t) { t.attempt = 2; }, 4, DeliveryState::Uncertain, {20}},
        {"another assignee", [](ManagedTask& t) { t.assignee_id = 9; }, 1, DeliveryState::Cancelled, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = running_state(DeliveryState::Accepted);
        s.tasks[0].state = ManagedTaskState::Running;
        row.change(s.tasks[0]);
        // Copied after `change` has run, so the baseline is the task that moved on.
        const ManagedTask task = s.tasks[0];
        ProviderTurnEvent e = event(ProviderEventKind::TurnEnded);
        e.outcome = row.outcome;
        e.final_text = "narration";
        ASSERT_TRUE(apply_provider_event(s, e).value());
        EXPECT_EQ(s.deliveries[0].state, row.delivery);
        EXPECT_EQ(s.tasks[0], task);
        EXPECT_EQ(delivery_failed_subjects(s), row.failed);
        // A task left alone must not be announced as changed either, even when its delivery raises
        // an event.
        for (const PendingManagerEvent& p : s.pending_events)
            EXPECT_NE(p.trigger_kind, ManagerTriggerKind::TaskStateChanged);
        EXPECT_EQ(find_agent(s, 10)->status.phase, AgentPhase::Ready);
    }
}

// The general text is a fallback for a turn that failed with no error recorded. An error already
// on the delivery stays, so a more specific cause is not overwritten.
TEST(ManagerProviderEvents, FailedTurnKeepsAnEarlierError) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        ManagerSnapshot s = running_state(DeliveryState::Accepted);
        if (earlier) s.deliveries.edit(0).last_error = "Transport closed mid-turn";
        ProviderTurnEvent e = event(ProviderEventKind::TurnEnded);
        e.outcome = 2;
        ASSERT_TRUE(apply_provider_event(s, e).value());
        EXPECT_EQ(s.deliveries[0].state, DeliveryState::Failed);
        EXPECT_EQ(s.deliveries[0].last_error,
                  earlier ? "Transport closed mid-turn"
                          : "Provider reported a failed turn and the turn event carries no reason; read that "
                            "conversation's private provider diagnostics for the cause.");
    }
}

// Manager 9's control turn 30 carries message 31 (still open) and message 32
// (already finished).
TEST(ManagerProviderEvents, ControlTurnSharesItsFateWithItsOpenMessages) {
    ManagerSnapshot s = base_state();
    s.agents[0].generation = 2;
    Delivery control = queued_delivery(30, 1, 9);
    control.kind = DeliveryKind::Control;
    control.process_generation = 2;
    control.state = DeliveryState::Sent;
    Delivery open = queued_delivery(31, 1, 9);
    open.kind = DeliveryKind::Message;
    open.process_generation = 2;
    open.state = DeliveryState::Sent;
    Delivery done = open;
    done.id = 32;
    done.state = DeliveryState::Finished;
    s.deliveries = {control, open, done};
    // These records tie the messages to the control turn: `delivery_id` names the message and
    // `control_delivery_id` names turn 30. The provider events below mention delivery 30 alone.
    // The event ids come out as 71 and 72, clear of the delivery ids.
    for (std::uint64_t id : {31u, 32u}) {
        PendingManagerEvent carried;
        carried.id = 40 + id;
        carried.manager_id = 9;
        carried.summary = "Message " + std::to_string(id);
        carried.trigger_kind = ManagerTriggerKind::MessageReceived;
        carried.subject_id = id;
        carried.delivery_id = id;
        carried.control_delivery_id = 30;
        s.pending_events.push_back(carried);
    }
    // Built by hand because `event()` is fixed to worker 10 and delivery 20.
    ProviderTurnEvent started;
    started.kind = static_cast<std::uint8_t>(ProviderEventKind::TurnStarted);
    started.agent_id = 9;
    started.generation = 2;
    started.delivery_id = 30;
    started.provider_turn_id = "control-turn";
    ASSERT_TRUE(apply_provider_event(s, started).value());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Accepted);
    EXPECT_EQ(s.deliveries[1].state, DeliveryState::Accepted);
    EXPECT_EQ(s.deliveries[1].provider_turn_id, "control-turn");
    EXPECT_EQ(s.deliveries[2].state, DeliveryState::Finished);

    // Copying the start event keeps agent, generation, delivery and turn id the same, so this ends
    // the very turn that began above.
    ProviderTurnEvent ended = started;
    ended.kind = static_cast<std::uint8_t>(ProviderEventKind::TurnEnded);
    ended.outcome = 4;
    ASSERT_TRUE(apply_provider_event(s, ended).value());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Uncertain);
    EXPECT_EQ(s.deliveries[1].state, DeliveryState::Uncertain);
    EXPECT_EQ(s.deliveries[1].provider_turn_id, "control-turn");
    EXPECT_EQ(s.deliveries[2].state, DeliveryState::Finished);
    // Message 32 is linked to the turn just like 31, but being Finished already it keeps its state
    // and never receives the turn id.
    EXPECT_FALSE(s.deliveries[2].provider_turn_id);
    // The control delivery is reported first, then its open message; the finished message raises
    // nothing.
    EXPECT_EQ(delivery_failed_subjects(s), (std::vector<std::uint64_t>{30, 31}));
}

TEST(ManagerProviderEvents, ReclaimByHowFarTheAssignmentGot) {
    const std::string reopened =
        "Task 1 reopened and unassigned after its agent disappeared. Its assignment Delivery reached Accepted, which "
        "proves a provider turn started but not that anything was understood. Inspect possible partial effects; the "
        "durable step checkpoint is unknown.";
    // `informed` covers two things: whether the call returns interrupted work and whether any
    // pending event is raised.
    struct Row {
        const char* name;
        DeliveryState delivery;
        std::optional<std::uint64_t> reviewer;
        DeliveryState settled;
        const char* error;
        const char* action;
        bool informed;
    };
    // The last two rows differ only in the reviewer. Without one, the events are still expected at
    // manager 9.
    const std::vector<Row> rows = {
        {"sent only", DeliveryState::Sent, 9, DeliveryState::Cancelled,
         "Gone; reclaimed before any assignment delivery reached Accepted, so no provider turn was observed to start",
         "reclaim_unstarted_assignment", false},
        {"accepted, reviewer informed", DeliveryState::Accepted, 9, DeliveryState::Uncertain,
         "Gone; provider turn had started because this delivery reached Accepted; this is not evidence of "
         "comprehension",
         "reclaim_started_assignment", true},
        {"accepted, covering manager informed", DeliveryState::Accepted, std::nullopt, DeliveryState::Uncertain,
         "Gone; provider turn had started because this delivery reached Accepted; this is not evidence of "
         "comprehension",
         "reclaim_started_assignment", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The task is Queued in all rows, so the delivery's state alone decides whether the
        // assignment counts as started.
        ManagerSnapshot s = running_state(row.delivery);
        s.tasks[0].reviewer_id = row.reviewer;
        // Gives the task a result to lose; without it the check that reclaiming clears the result
        // would prove nothing.
        s.tasks[0].result = TaskResult{};
        auto work = reclaim_agent_work(s, 10, 2, "Gone");
        ASSERT_TRUE(work.ok()) << work.error();
        EXPECT_EQ(s.deliveries[0].state, row.settled);
        EXPECT_EQ(s.deliveries[0].last_error, row.error);
        const ManagedTask& t = s.tasks[0];
        EXPECT_EQ(t.state, ManagedTaskState::Todo);
        EXPECT_FALSE(t.assignee_id);
        EXPECT_FALSE(t.result);
        // Reopening the task, dropping its assignee and clearing its result together count as one
        // revision, the same number that the pending event carries.
        EXPECT_EQ(t.revision, 2u);
        EXPECT_EQ(s.audit.back(), (AuditRecord{1, "engine", row.action, "task 1 from agent 10"}));
        EXPECT_EQ(work.value().has_value(), row.informed);
        if (!row.informed) {
            EXPECT_TRUE(s.pending_events.empty());
            // The remaining checks dereference the returned work, which is empty for an assignment
            // that never started.
            continue;
        }
        EXPECT_EQ(work.value()->delivery_id, 20u);
        // The task's event comes first, followed by the delivery-failed event for delivery 20,
        // which ended Uncertain.
        ASSERT_EQ(s.pending_events.size(), 2u);
        EXPECT_EQ(s.pending_events[0].manager_id, 9u);
        EXPECT_EQ(s.pending_events[0].trigger_kind, ManagerTriggerKind::TaskStateChanged);
        EXPECT_EQ(s.pending_events[0].subject_revision, 2u);
        EXPECT_EQ(s.pending_events[0].summary, reopened);
        EXPECT_EQ(delivery_failed_subjects(s), (std::vector<std::uint64_t>{20}));
    }
}

}  // namespace
}  // namespace vantoril::manager
