/*
 * Drives the delivery functions on hand-built snapshots and checks what each call returns and what
 * it leaves behind. A delivery is queued, taken for its agent as Dispatching, then marked sent or
 * failed before send; an uncertain one may be retried explicitly, and finished work is archived.
 * The calls share no state but the ManagerSnapshot passed in, so a test can start anywhere in that
 * path by writing states straight into it. Many checks look past the delivery itself, at the task,
 * manager, agent or pending event that has to change with it. Agent 10 is the usual target and
 * agent 9 the usual manager.
 */
#include <gtest/gtest.h>

#include "manager/manager_agents.h"
#include "manager/manager_deliveries.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::queued_delivery;

// Sets the state directly, without the transitions that normally lead to it, so a test can begin
// with a delivery that is already Sent or Uncertain. The defaults put it in workspace 1 with agent
// 10 as target.
Delivery in_state(std::uint64_t id, DeliveryState state, std::uint64_t workspace = 1, std::uint64_t target = 10) {
    Delivery d = queued_delivery(id, workspace, target);
    d.state = state;
    return d;
}

TEST(ManagerDeliveries, QueueLimits) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> setup;
        std::size_t payload;
        std::uint64_t workspace;
        // Compared with the whole error text, so rewording a message in the queue code breaks the
        // row.
        std::string error;  // empty: queued
    };
    // The limits are inclusive on the allowed side: 64 * 1024 = 65536 bytes pass and 65537 are
    // refused. The two record limits refuse once the count has been reached, so 256 pending
    // records already block the next one.
    const std::vector<Row> rows = {
        {"64 KiB payload", [](ManagerSnapshot&) {}, 65536, 1, ""},
        {"one byte over", [](ManagerSnapshot&) {}, 65537, 1, "Delivery exceeds 64 KiB"},
        {"history of open and uncertain",
         [](ManagerSnapshot& s) {
             // These records sit in workspace 2 while the new delivery is for workspace 1, so the
             // per-workspace limit cannot be what refuses it. As Uncertain is not terminal, there
             // is also nothing the queue could drop to make room.
             for (std::uint64_t i = 0; i < 4096; ++i)
                 s.deliveries.push_back(in_state(1000 + i, DeliveryState::Uncertain, 2));
         },
         1, 1, "Delivery history reached 4096 records; resolve or archive uncertain deliveries before queuing more"},
        {"256 cancelling",
         [](ManagerSnapshot& s) {
             // Cancelling still counts as pending, since the delivery has not settled. 256 records
             // are far below the history limit of 4096, so only the workspace limit can apply.
             for (std::uint64_t i = 0; i < 256; ++i) s.deliveries.push_back(in_state(1000 + i, DeliveryState::Cancelling));
         },
         1, 1, "Workspace delivery queue reached 256 pending records"},
        {"uncertain ones do not count",
         [](ManagerSnapshot& s) {
             // Same count and same workspace as the row before, with only the state changed: this
             // isolates the rule that uncertain records fill the history but not the pending
             // queue.
             for (std::uint64_t i = 0; i < 256; ++i) s.deliveries.push_back(in_state(1000 + i, DeliveryState::Uncertain));
         },
         1, 1, ""},
        {"target of another workspace", [](ManagerSnapshot&) {}, 1, 3,
         "Delivery target is not a registered workspace agent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh snapshot for each row, because setup and a successful queue call both change it.
        ManagerSnapshot s = base_state();
        row.setup(s);
        auto r = queue_delivery(s, row.workspace, 10, std::nullopt, 0, DeliveryKind::UserInstruction,
                                std::string(row.payload, 'p'), std::nullopt);
        if (row.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            // The new delivery is appended at the end of the list and the returned value is its
            // id.
            EXPECT_EQ(s.deliveries.back().id, r.value());
            EXPECT_EQ(s.deliveries.back().state, DeliveryState::Queued);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), row.error);
            // A full history leaves its tool call's receipt uncertain.
            EXPECT_EQ(r.code() == FailureCode::uncertain, row.error.find("uncertain") != std::string::npos);
        }
    }
}

TEST(ManagerDeliveries, QueueRemovesTheOldestTerminalAndRefreshesTheTarget) {
    ManagerSnapshot s = base_state();
    // With the counter at 0 the new delivery gets id 1, as checked below, and not 0.
    s.next_id = 0;
    // Agent 10 is given a generation and a session that the test does not pass to the queue call,
    // so finding them on the delivery shows that they were read from the target agent.
    s.agents[1].generation = 7;
    s.agents[1].session_id = "thread";
    // Ids run from 1000, so position 3999 holds id 4999. It is the one terminal record in a full
    // list and therefore the only one that may be dropped.
    for (std::uint64_t i = 0; i < 4096; ++i)
        s.deliveries.push_back(in_state(1000 + i, i == 3999 ? DeliveryState::Finished : DeliveryState::Uncertain, 2));
    auto r = queue_delivery(s, 1, 10, 1, 1, DeliveryKind::Assignment, "work", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), 1u);
    // One record removed and one appended: 4096 - 1 + 1 = 4096.
    EXPECT_EQ(s.deliveries.size(), 4096u);
    EXPECT_EQ(find_delivery(s, 4999), nullptr);
    const Delivery& d = s.deliveries.back();
    EXPECT_EQ(d.process_generation, 7u);
    EXPECT_EQ(d.session_id, "thread");
    // Queuing also changes the target agent, whose phase moves to Queued along with the new
    // delivery.
    EXPECT_EQ(find_agent(s, 10)->status.phase, AgentPhase::Queued);
}

TEST(ManagerDeliveries, FullHistoryGivesUpItsOldestTerminalDelivery) {
    const std::string refused =
        "Delivery history reached 4096 records; resolve or archive uncertain deliveries before queuing more";
    struct Row {
        const char* name;
        std::size_t size;                                          // deliveries before queuing
        // Positions not listed here stay Uncertain. An id is 1000 plus the position, so position
        // 10 is id 1010.
        std::vector<std::pair<std::size_t, DeliveryState>> terminal;  // positions that are terminal
        std::optional<std::uint64_t> removed;                      // id gone afterwards
        bool queued;
    };
    // Oldest means nearest the front of the list. The rows place the terminal record at the front,
    // in the middle and at the end, so a search that stops one short at either edge would show.
    const std::vector<Row> rows = {
        {"terminal one last", 4096, {{4095, DeliveryState::Failed}}, 1000 + 4095, true},
        {"terminal one first", 4096, {{0, DeliveryState::Cancelled}}, 1000, true},
        {"none terminal", 4096, {}, std::nullopt, false},
        {"only the oldest of two goes", 4096, {{10, DeliveryState::Finished}, {20, DeliveryState::Finished}}, 1010,
         true},
        // One removal still leaves 4096: refused, and the removal stays.
        {"over-full list", 4097, {{4096, DeliveryState::Finished}}, 1000 + 4096, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = base_state();
        // Workspace 2 again, which keeps workspace 1's own pending limit out of the result.
        for (std::uint64_t i = 0; i < row.size; ++i) s.deliveries.push_back(in_state(1000 + i, DeliveryState::Uncertain, 2));
        for (const auto& [at, state] : row.terminal) s.deliveries.edit(at).state = state;
        auto r = queue_delivery(s, 1, 10, std::nullopt, 0, DeliveryKind::UserInstruction, "p", std::nullopt);
        if (row.queued) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(s.deliveries.back().id, r.value());
            EXPECT_EQ(s.deliveries.size(), row.size);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), refused);
            // A refusal does not mean an unchanged list. Starting from 4097 the removal leaves
            // 4096, which is still at the limit, so the call fails with the list one shorter; with
            // no terminal record the size stays as it was.
            EXPECT_EQ(s.deliveries.size(), row.removed ? row.size - 1 : row.size);
        }
        if (row.removed) EXPECT_EQ(find_delivery(s, *row.removed), nullptr);
        // Terminal records other than the removed one must survive: with positions 10 and 20
        // terminal, 1010 goes and 1020 stays, so one call drops no more than it needs.
        for (const auto& [at, state] : row.terminal)
            if (1000 + at != row.removed) EXPECT_NE(find_delivery(s, 1000 + at), nullptr);
    }
}

TEST(ManagerDeliveries, SentAndFailedBeforeSend) {
    ManagerSnapshot s = base_state();
    // A control delivery goes to the manager itself, agent 9, and can carry pending events that
    // refer to other deliveries.
    Delivery control = in_state(20, DeliveryState::Dispatching, 1, 9);
    control.kind = DeliveryKind::Control;
    s.deliveries = {control, in_state(21, DeliveryState::Queued), in_state(22, DeliveryState::Sent),
                    in_state(23, DeliveryState::Queued)};
    // Both events travel with control delivery 20. The first names 21, which is still Queued, and
    // the second names 22, which was already Sent; the difference decides which of them the
    // control turn may settle.
    PendingManagerEvent e1;
    e1.id = 50;
    e1.manager_id = 9;
    e1.control_delivery_id = 20;
    e1.delivery_id = 21;
    PendingManagerEvent e2 = e1;
    e2.id = 51;
    e2.delivery_id = 22;
    s.pending_events = {e1, e2};
    // Only a Dispatching delivery can be marked sent. The refused call must leave 21 Queued, or
    // the check after the control turn would prove nothing.
    EXPECT_EQ(mark_delivery_sent(s, 21, "1").error(), "Delivery was not persisted as dispatching");
    EXPECT_EQ(mark_delivery_sent(s, 99, "1").error(), "Delivery not found");
    ASSERT_TRUE(mark_delivery_sent(s, 20, "77").ok());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Sent);
    // Delivery 21 went out inside the control turn, so it becomes Sent with that turn's request id
    // and a context time. Without this it would remain queued and could be sent a second time.
    EXPECT_EQ(s.deliveries[1].state, DeliveryState::Sent);
    EXPECT_EQ(s.deliveries[1].request_id, "77");
    EXPECT_TRUE(s.deliveries[1].context_included_at_ms.has_value());
    // Delivery 22 had been sent before, so the control turn must not put its own request id on it.
    EXPECT_FALSE(s.deliveries[2].request_id.has_value());
    // No event names 23, so it did not travel with the control turn and still has to be sent.
    EXPECT_EQ(s.deliveries[3].state, DeliveryState::Queued);

    // A failed control turn leaves its manager needing attention.
    ManagerSnapshot f = base_state();
    f.managers[0].state = ManagerRunState::Running;
    // A decision must be active beforehand, or the check that the failure clears it would pass
    // without any work being done.
    f.managers[0].active_decision_id = "d";
    f.deliveries = {control};
    ASSERT_TRUE(fail_delivery_before_send(f, 20, "gone", false).ok());
    EXPECT_EQ(f.deliveries[0].state, DeliveryState::Failed);
    EXPECT_EQ(f.managers[0].state, ManagerRunState::NeedsAttention);
    EXPECT_FALSE(f.managers[0].active_decision_id.has_value());
    // The first call moved the delivery to Failed, so a repeat is refused: this path accepts a
    // delivery only while it is Dispatching.
    EXPECT_EQ(fail_delivery_before_send(f, 20, "x", true).error(),
              "Only an unambiguously unsent dispatch may fail before send");

    // An uncertain assignment: the task follows and its reviewer hears of it.
    ManagerSnapshot a = base_state();
    a.tasks[0].reviewer_id = 9;
    Delivery assignment = in_state(30, DeliveryState::Dispatching);
    assignment.task_id = 1;
    // The attempt has to match the task's current one for the failure to reach the task; a later
    // test covers the mismatch.
    assignment.task_attempt = 1;
    a.deliveries = {assignment};
    // The last argument says whether the outcome is in doubt: true gives Uncertain, false gives
    // Failed.
    ASSERT_TRUE(fail_delivery_before_send(a, 30, "timeout", true).ok());
    EXPECT_EQ(a.tasks[0].state, ManagedTaskState::Uncertain);
    EXPECT_EQ(a.tasks[0].revision, 2u);
    // Two events, in this order: first the task change for the reviewer, then the trigger for the
    // delivery itself. If the first cannot be raised, the second is not reached.
    ASSERT_EQ(a.pending_events.size(), 2u);
    EXPECT_EQ(a.pending_events[0].summary, "Task 1 changed to Uncertain after delivery failure");
    EXPECT_EQ(a.pending_events[1].trigger_kind, ManagerTriggerKind::DeliveryFailed);
    // The trigger's revision follows the delivery's state and is 2 for Uncertain, while a Failed
    // one gives 1 in the next test.
    EXPECT_EQ(a.pending_events[1].subject_revision, 2u);
}

TEST(ManagerDeliveries, FailedTriggerTargets) {
    ManagerSnapshot s = base_state();
    s.deliveries = {in_state(20, DeliveryState::Finished), in_state(21, DeliveryState::Failed)};
    // A delivery that did not fail is no error: the call succeeds and raises nothing. Only an
    // unknown id makes it fail.
    ASSERT_TRUE(raise_delivery_failed_trigger(s, 20).ok());
    EXPECT_TRUE(s.pending_events.empty());
    ASSERT_TRUE(raise_delivery_failed_trigger(s, 21).ok());
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].manager_id, 9u);
    EXPECT_EQ(s.pending_events[0].subject_revision, 1u);
    EXPECT_EQ(s.pending_events[0].summary,
              "Delivery 21 became Failed; inspect transport evidence before retrying. Accepted proves only that a "
              "provider turn started, never comprehension.");
    EXPECT_EQ(raise_delivery_failed_trigger(s, 99).error(), "Delivery trigger target not found");

    ManagerSnapshot none = base_state();
    // With no manager to tell, the trigger is dropped and the call still succeeds, so a workspace
    // without a manager can record failures.
    none.managers.clear();
    none.deliveries = {in_state(21, DeliveryState::Failed)};
    ASSERT_TRUE(raise_delivery_failed_trigger(none, 21).ok());
    EXPECT_TRUE(none.pending_events.empty());
}

TEST(ManagerDeliveries, ExplicitRetries) {
    // Allowance 2: the first, its retry and the retry's retry; no third.
    ManagerSnapshot s = base_state();
    s.managers[0].policy.retry_attempts = 2;
    Delivery first = in_state(20, DeliveryState::Uncertain);
    first.kind = DeliveryKind::Assignment;
    first.task_id = 1;
    // The retry counts on from the delivery's attempt, 3 + 1 = 4, and the task is set to the same
    // number. The two must agree, since later failures are matched to the task by attempt.
    first.task_attempt = 3;
    first.payload = "do it";
    s.deliveries = {first};
    auto r1 = retry_uncertain_delivery(s, 20);
    ASSERT_TRUE(r1.ok()) << r1.error();
    // This points into the snapshot's list, so it is read before the next retry may append to that
    // list; later steps look deliveries up again by id.
    const Delivery* fresh = find_delivery(s, r1.value());
    EXPECT_EQ(fresh->task_attempt, 4u);
    EXPECT_EQ(fresh->retry_of, 20u);
    EXPECT_EQ(fresh->payload,
              "Explicit retry, current attempt 4. Prior attempt may have run; inspect existing work before editing.\n"
              "do it");
    EXPECT_EQ(s.tasks[0].attempt, 4u);
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Queued);
    // The original stays Uncertain, since the retry settles nothing about what the first attempt
    // did. Its state alone would thus permit another retry, and the link from the newer delivery
    // is what prevents it.
    EXPECT_EQ(find_delivery(s, 20)->state, DeliveryState::Uncertain);

    EXPECT_EQ(retry_uncertain_delivery(s, r1.value()).error(), "Only an uncertain delivery can be retried explicitly");
    // Making the retry uncertain takes it out of the target's pending work, so the refusal below
    // can only come from the existing retry. It also makes the retry itself eligible for the next
    // step.
    find_delivery(s, r1.value())->state = DeliveryState::Uncertain;
    EXPECT_EQ(retry_uncertain_delivery(s, 20).error(),
              "This delivery already has an explicit retry; inspect that retry instead");
    auto r2 = retry_uncertain_delivery(s, r1.value());
    ASSERT_TRUE(r2.ok()) << r2.error();
    find_delivery(s, r2.value())->state = DeliveryState::Uncertain;
    // This delivery has two predecessors, 20 and its first retry, so its depth of 2 has used up
    // the allowance of 2.
    EXPECT_EQ(retry_uncertain_delivery(s, r2.value()).error(), "Explicit retry allowance reached");

    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        std::string error;
    };
    // Each row changes one thing in a snapshot whose only delivery is the uncertain 20, so the
    // error can be traced to that single condition.
    const std::vector<Row> rows = {
        {"no retries allowed", [](ManagerSnapshot& t) { t.managers[0].policy.retry_attempts = 0; },
         "Explicit retry allowance reached"},
        {"control", [](ManagerSnapshot& t) { t.deliveries.edit(0).kind = DeliveryKind::Control; },
         "Resume the manager to create a fresh control snapshot; uncertain control decisions are not replayed"},
        {"missing target", [](ManagerSnapshot& t) { t.deliveries.edit(0).target_agent_id = 77; }, "Target missing"},
        {"pending work", [](ManagerSnapshot& t) { t.deliveries.push_back(in_state(21, DeliveryState::Sent)); },
         "Target already has pending work"},
        {"busy target", [](ManagerSnapshot& t) { t.agents[1].busy = true; },
         "Resume the target agent and wait until idle before explicitly retrying"},
        {"unknown", [](ManagerSnapshot& t) { t.deliveries.edit(0).id = 5; }, "Delivery not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot t = base_state();
        t.deliveries = {in_state(20, DeliveryState::Uncertain)};
        row.change(t);
        EXPECT_EQ(retry_uncertain_delivery(t, 20).error(), row.error);
    }
}

// The manager told: a sending manager, else the task's reviewer, else the
// covering manager (the room's role before the workspace's).
TEST(ManagerDeliveries, FailedTriggerChoosesItsManager) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> sender;
        std::optional<std::uint64_t> task;
        std::optional<std::uint64_t> reviewer;
        std::uint64_t told;
    };
    // Each row removes the preferred choice and shows the next one taking over. Sender 10 exists
    // but holds no manager role, and task 55 does not exist; both fall through instead of failing.
    const std::vector<Row> rows = {
        {"sending manager", 11, 1, 12, 11},
        {"sender that is no manager", 10, 1, 12, 12},
        {"task reviewer", std::nullopt, 1, 12, 12},
        {"task without reviewer", std::nullopt, 1, std::nullopt, 13},
        {"task gone", std::nullopt, 55, 12, 13},
        {"no task", std::nullopt, std::nullopt, 12, 13},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = base_state();
        for (std::uint64_t a : {11u, 12u, 13u}) s.agents.push_back(testing::live_agent(a));
        // Managers 11 and 12 belong to workspaces 5 and 6, so they can be chosen only as sender or
        // reviewer, not as covering manager. Of the two that cover the target, 9 is listed before
        // 13, so an answer of 13 shows that the room role wins over list order.
        s.managers = {testing::workspace_manager(9), testing::workspace_manager(11, 5),
                      testing::workspace_manager(12, 6), testing::room_manager(13)};
        for (ManagerRecord& m : s.managers) m.state = ManagerRunState::Running;
        s.tasks[0].reviewer_id = row.reviewer;
        Delivery d = in_state(21, DeliveryState::Uncertain);
        d.sender_agent_id = row.sender;
        d.task_id = row.task;
        s.deliveries = {d};
        ASSERT_TRUE(raise_delivery_failed_trigger(s, 21).ok());
        ASSERT_EQ(s.pending_events.size(), 1u);
        EXPECT_EQ(s.pending_events[0].manager_id, row.told);
        EXPECT_EQ(s.pending_events[0].trigger_kind, ManagerTriggerKind::DeliveryFailed);
        EXPECT_EQ(s.pending_events[0].subject_id, 21u);
        EXPECT_EQ(s.pending_events[0].subject_revision, 2u);
    }
}

TEST(ManagerDeliveries, FailBeforeSendChangesStayWhenTheReviewerCannotBeTold) {
    ManagerSnapshot s = base_state();
    s.tasks[0].reviewer_id = 77;  // no manager role
    Delivery assignment = in_state(30, DeliveryState::Dispatching);
    assignment.task_id = 1;
    assignment.task_attempt = 1;
    s.deliveries = {assignment};
    // An error from this call does not mean that nothing changed. The delivery and its task have
    // already moved to Failed and are not rolled back, so a caller must not treat the snapshot as
    // untouched.
    EXPECT_EQ(fail_delivery_before_send(s, 30, "refused", false).error(), "Trigger target manager role not found");
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Failed);
    EXPECT_EQ(s.deliveries[0].last_error, "refused");
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Failed);
    EXPECT_EQ(s.tasks[0].revision, 2u);
    // The reviewer's event is kept; the delivery trigger did not run.
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].trigger_kind, ManagerTriggerKind::TaskStateChanged);
    EXPECT_EQ(s.pending_events[0].summary, "Task 1 changed to Failed after delivery failure");

    // A delivery of an older attempt leaves the task alone.
    ManagerSnapshot old = base_state();
    // The task has moved on to attempt 2 while the delivery belongs to attempt 1; its failure must
    // not overwrite the state of the newer attempt.
    old.tasks[0].attempt = 2;
    // The local assignment is still Dispatching, because the call above changed only the copy held
    // in the other snapshot.
    old.deliveries = {assignment};
    ASSERT_TRUE(fail_delivery_before_send(old, 30, "refused", true).ok());
    EXPECT_EQ(old.tasks[0].state, ManagedTaskState::Todo);
    EXPECT_EQ(old.tasks[0].revision, 1u);
    ASSERT_EQ(old.pending_events.size(), 1u);
    EXPECT_EQ(old.pending_events[0].trigger_kind, ManagerTriggerKind::DeliveryFailed);
    EXPECT_EQ(old.pending_events[0].manager_id, 9u);
}

TEST(ManagerDeliveries, SentMessageTakesTheGivenRequest) {
    ManagerSnapshot s = base_state();
    Delivery message = in_state(20, DeliveryState::Dispatching);
    message.kind = DeliveryKind::Message;
    message.request_id = "old";
    s.deliveries = {message};
    // The given request replaces the stored one even when there is none: "old" is cleared, so a
    // stale id cannot be taken for that of the new turn.
    ASSERT_TRUE(mark_delivery_sent(s, 20, std::nullopt).ok());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Sent);
    EXPECT_FALSE(s.deliveries[0].request_id.has_value());
    EXPECT_TRUE(s.deliveries[0].context_included_at_ms.has_value());
}

TEST(ManagerDeliveries, RetriedMessageKeepsItsConversation) {
    ManagerSnapshot s = base_state();
    Delivery message = in_state(20, DeliveryState::Uncertain);
    message.kind = DeliveryKind::Message;
    message.payload = "hi";
    message.sender_agent_id = 9;
    message.correlation_id = "chain";
    message.correlation_hop = 3;
    message.reply_to_delivery_id = 5;
    // Set here so that its absence on the retry means something: the context time belongs to one
    // sending, and the retry has not been sent yet.
    message.context_included_at_ms = 123;
    s.deliveries = {message};
    auto r = retry_uncertain_delivery(s, 20);
    ASSERT_TRUE(r.ok()) << r.error();
    const Delivery* fresh = find_delivery(s, r.value());
    // Unlike an assignment, a retried message gets no notice in front of its text and keeps its
    // attempt number.
    EXPECT_EQ(fresh->payload, "hi");
    EXPECT_EQ(fresh->task_attempt, 1u);
    EXPECT_EQ(fresh->state, DeliveryState::Queued);
    EXPECT_EQ(fresh->sender_agent_id, 9u);
    EXPECT_EQ(fresh->correlation_id, "chain");
    EXPECT_EQ(fresh->correlation_hop, 3u);
    EXPECT_EQ(fresh->reply_to_delivery_id, 5u);
    EXPECT_FALSE(fresh->context_included_at_ms.has_value());
}

// The depth of a retry chain against the allowance; a retry whose predecessor
// is gone counts as one.
TEST(ManagerDeliveries, RetryChainDepth) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> allowance;  // none: no manager covers the target
        std::vector<std::optional<std::uint64_t>> chain;  // retry_of of deliveries 20, 21, ...; the last is retried
        bool allowed;
    };
    // A retry is allowed while its depth is below the allowance. The chain {7} has depth 1 though
    // 7 is not in the list, so 1 < 1 refuses and 1 < 2 allows. Without a manager the allowance is
    // 2: depth 1 passes, and the third delivery at depth 2 does not.
    const std::vector<Row> rows = {
        {"predecessor gone, one allowed", 1, {7}, false},
        {"predecessor gone, two allowed", 2, {7}, true},
        {"first delivery, one allowed", 1, {std::nullopt}, true},
        {"no manager allows two", std::nullopt, {std::nullopt, 20}, true},
        {"no manager allows no third", std::nullopt, {std::nullopt, 20, 21}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = base_state();
        if (row.allowance) s.managers[0].policy.retry_attempts = *row.allowance;
        else s.managers.clear();
        for (std::size_t i = 0; i < row.chain.size(); ++i) {
            // The whole chain is Uncertain, so no member counts as pending work on the shared
            // target and only the depth can refuse.
            Delivery d = in_state(20 + std::uint64_t{i}, DeliveryState::Uncertain);
            d.retry_of = row.chain[i];
            s.deliveries.push_back(d);
        }
        // Retries the last of the chain: for three entries 20 + 3 - 1 = 22.
        auto r = retry_uncertain_delivery(s, 20 + row.chain.size() - 1);
        if (row.allowed) EXPECT_TRUE(r.ok()) << r.error();
        else EXPECT_EQ(r.error(), "Explicit retry allowance reached");
    }
}

// Builds a launch that archiving may remove: finished, with its assignment complete and no error.
// It holds a room but no workspace, so its workspace has to be found through the room's group
// record.
LaunchIntent finished_launch(std::uint64_t room, std::uint64_t id = 0) {
    LaunchIntent launch;
    launch.id = id;
    launch.effect.value = CommandEffect::LaunchWorker{1, room, "Worker", std::nullopt};
    launch.state = DeliveryState::Finished;
    launch.assignment_complete = true;
    return launch;
}

TEST(ManagerDeliveries, ArchiveTouchesOnlyTheGivenWorkspace) {
    ManagerSnapshot s = base_state();
    // Room 5 lies in workspace 1 and room 6 in workspace 2; this is what ties launch 40 to the
    // first archive call and 41 and 42 to the second.
    s.groups = {GroupRecord{5, 1, "Harbour room"}, GroupRecord{6, 2, "Mill room"}};
    ManagedTask other = testing::valid_task(3);
    other.workspace_id = 2;
    other.state = ManagedTaskState::Done;
    s.tasks.push_back(other);
    s.tasks[0].state = ManagedTaskState::Done;
    s.deliveries = {in_state(20, DeliveryState::Finished, 1), in_state(21, DeliveryState::Finished, 2),
                    in_state(22, DeliveryState::Cancelled, 2)};
    // A launch that names no room belongs to no workspace and stays too.
    LaunchIntent roomless = finished_launch(0, 43);
    roomless.effect.value = CommandEffect::Dispatch{};
    s.launches = {finished_launch(5, 40), finished_launch(6, 41), finished_launch(6, 42), roomless};
    archive_completed_work(s, 1);
    std::vector<std::uint64_t> tasks, deliveries, launches;
    for (const auto& t : s.tasks) tasks.push_back(t.id);
    for (const auto& d : s.deliveries) deliveries.push_back(d.id);
    for (const auto& l : s.launches) launches.push_back(l.id);
    // Task 2 is in the archived workspace but was not marked done, so it stays; task 3 is done but
    // belongs to workspace 2.
    EXPECT_EQ(tasks, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(deliveries, (std::vector<std::uint64_t>{21, 22}));
    EXPECT_EQ(launches, (std::vector<std::uint64_t>{41, 42, 43}));
    // Archiving the other workspace then takes its own finished work.
    archive_completed_work(s, 2);
    launches.clear();
    for (const auto& l : s.launches) launches.push_back(l.id);
    EXPECT_EQ(launches, (std::vector<std::uint64_t>{43}));
    EXPECT_TRUE(s.deliveries.empty());
    ASSERT_EQ(s.tasks.size(), 1u);
    EXPECT_EQ(s.tasks[0].id, 2u);
}

TEST(ManagerDeliveries, ArchiveKeepsReferencedAndUncertainWork) {
    ManagerSnapshot s = base_state();
    s.tasks.push_back(testing::valid_task(3));
    s.tasks[0].state = ManagedTaskState::Done;  // task 2 depends on it
    // Task 2 still names task 1 as a dependency, so removing the finished task would leave a
    // reference to nothing. Task 3 is just as settled but nothing depends on it, so it goes and
    // takes its step journal along.
    s.tasks[1].dependencies = {1};
    s.tasks[2].state = ManagedTaskState::Cancelled;
    TaskStepJournal journal;
    journal.task_id = 3;
    s.task_step_journals = {journal};
    // One record for each case: 20 is uncertain and must stay for someone to resolve, 21 is
    // finished and goes, and 22 is terminal but belongs to workspace 2.
    s.deliveries = {in_state(20, DeliveryState::Uncertain), in_state(21, DeliveryState::Finished),
                    in_state(22, DeliveryState::Failed, 2)};
    s.groups = {GroupRecord{5, 1, "Room"}};
    LaunchIntent done = finished_launch(5);
    // Identical to the other launch except for the error, which alone keeps it in the list.
    LaunchIntent errored = done;
    errored.error = "x";
    s.launches = {done, errored};
    archive_completed_work(s, 1);
    std::vector<std::uint64_t> tasks, deliveries;
    for (const auto& t : s.tasks) tasks.push_back(t.id);
    for (const auto& d : s.deliveries) deliveries.push_back(d.id);
    EXPECT_EQ(tasks, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(deliveries, (std::vector<std::uint64_t>{20, 22}));
    EXPECT_TRUE(s.task_step_journals.empty());
    ASSERT_EQ(s.launches.size(), 1u);
    EXPECT_EQ(s.launches[0].error, "x");
}

TEST(ManagerDeliveries, NextDeliverySelection) {
    auto message = [](std::uint64_t id, std::optional<std::uint64_t> reply_to) {
        Delivery d = in_state(id, DeliveryState::Queued);
        d.kind = DeliveryKind::Message;
        d.reply_to_delivery_id = reply_to;
        return d;
    };
    auto of_kind = [](std::uint64_t id, DeliveryKind kind) {
        Delivery d = in_state(id, DeliveryState::Queued);
        d.kind = kind;
        return d;
    };
    struct Row {
        const char* name;
        std::vector<Delivery> deliveries;
        std::vector<std::uint64_t> taken;  // in order, until none
    };
    // Rank comes first and list position only breaks ties. The assignment row puts id 21 before 20
    // to show that position counts and not the id. A message ranks as a reply because it names a
    // delivery, here 5, even though that one is not in the list.
    const std::vector<Row> rows = {
        {"user instruction before an earlier assignment",
         {of_kind(20, DeliveryKind::Assignment), of_kind(21, DeliveryKind::UserInstruction)}, {21, 20}},
        {"reply before an older plain message", {message(20, std::nullopt), message(21, 5)}, {21, 20}},
        {"assignments in list order", {of_kind(21, DeliveryKind::Assignment), of_kind(20, DeliveryKind::Assignment)},
         {21, 20}},
        {"other agents' and settled deliveries are skipped",
         {in_state(20, DeliveryState::Queued, 1, 9), in_state(21, DeliveryState::Finished)}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = base_state();
        s.deliveries.assign(row.deliveries.begin(), row.deliveries.end());
        std::vector<std::uint64_t> taken;
        // The bound ends the test if a take ever failed to mark its delivery, since the same one
        // would then be handed out again without end.
        for (int guard = 0; guard < 10; ++guard) {
            auto next = take_next_delivery_for_agent(s, 10);
            if (!next) break;
            EXPECT_EQ(next->state, DeliveryState::Dispatching);
            // The returned delivery and the one in the snapshot must both show Dispatching; if
            // only the returned one changed, the delivery could be taken twice.
            EXPECT_EQ(find_delivery(s, next->id)->state, DeliveryState::Dispatching);
            taken.push_back(next->id);
            // Settled by hand, because a delivery left Dispatching would hold back the next one
            // and end the loop after the first.
            find_delivery(s, next->id)->state = DeliveryState::Finished;
        }
        EXPECT_EQ(taken, row.taken);
    }

    // In flight: nothing is taken, but peek still names the next one.
    ManagerSnapshot s = base_state();
    s.deliveries = {in_state(20, DeliveryState::Sent), of_kind(21, DeliveryKind::UserInstruction)};
    // Comparing the whole snapshot afterwards shows that neither the refused take nor the peek
    // changed anything, in the deliveries or elsewhere.
    const ManagerSnapshot before = s;
    EXPECT_FALSE(take_next_delivery_for_agent(s, 10).has_value());
    EXPECT_EQ(peek_next_delivery_for_agent(s, 10)->id, 21u);
    EXPECT_EQ(s, before);

    // Every state of a delivery in flight holds the agent's next one back;
    // settled and uncertain ones do not, nor another agent's in flight.
    struct Flight {
        Delivery other;
        bool blocks;
    };
    const Flight flights[] = {
        {in_state(20, DeliveryState::Dispatching), true},
        {in_state(20, DeliveryState::Sent), true},
        {in_state(20, DeliveryState::Accepted), true},
        {in_state(20, DeliveryState::Cancelling), true},
        {in_state(20, DeliveryState::Uncertain), false},
        {in_state(20, DeliveryState::Failed), false},
        {in_state(20, DeliveryState::Cancelled), false},
        {in_state(20, DeliveryState::Finished), false},
        {in_state(20, DeliveryState::Sent, 1, 9), false},
    };
    for (const Flight& f : flights) {
        SCOPED_TRACE(static_cast<int>(f.other.state));
        ManagerSnapshot fs = base_state();
        fs.deliveries = {f.other, of_kind(21, DeliveryKind::Assignment)};
        // Peek ignores what is in flight, so the answer is 21 in each row; only the take depends
        // on the other delivery.
        EXPECT_EQ(peek_next_delivery_for_agent(fs, 10)->id, 21u);
        const auto taken = take_next_delivery_for_agent(fs, 10);
        EXPECT_EQ(taken.has_value(), !f.blocks);
        EXPECT_EQ(find_delivery(fs, 21)->state, f.blocks ? DeliveryState::Queued : DeliveryState::Dispatching);
    }

    // A message held by a manager event never travels alone.
    ManagerSnapshot held = base_state();
    held.deliveries = {message(20, std::nullopt)};
    PendingManagerEvent e;
    e.id = 50;
    e.manager_id = 9;
    // This link holds the message back: it is to go out with the manager's control turn, which
    // marks it sent as well. Unlike a delivery in flight, which stops only the take, the link
    // hides the message from peek too.
    e.delivery_id = 20;
    held.pending_events = {e};
    EXPECT_FALSE(peek_next_delivery_for_agent(held, 10).has_value());
    EXPECT_FALSE(take_next_delivery_for_agent(held, 10).has_value());
}

}  // namespace
}  // namespace vantoril::manager
