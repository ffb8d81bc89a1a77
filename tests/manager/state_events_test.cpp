// The pending manager event queue: capacity, reuse, coalescing of triggers and
// the wake rule of paused managers.
// Table rows give only the members they are about.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/manager_events.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

// Times are in milliseconds, which puts kNow at 1728000300000. The budget rows below store a
// minute or day number that is compared with the current time divided by these units: at kNow the
// minute number is 28800005 and the day number is 20000.
constexpr std::uint64_t kMinute = 60000;
constexpr std::uint64_t kDay = 86400000;
// Day 20000, minute 5 of that day.
constexpr std::uint64_t kNow = 20000 * kDay + 5 * kMinute;

// Appends count events for manager 9 with ids from 1000 up, the oldest of them acknowledged:
// with_events(1000, 10) marks ids 1000 to 1009. The size checks below rely on base_state starting
// with an empty queue. Each summary carries its index, so none equals the "new" text the tests
// add.
ManagerSnapshot with_events(std::size_t count, std::size_t acknowledged) {
    ManagerSnapshot s = testing::base_state();
    for (std::size_t i = 0; i < count; ++i) {
        PendingManagerEvent e;
        e.id = 1000 + i;
        e.manager_id = 9;
        e.summary = "event " + std::to_string(i);
        e.acknowledged = i < acknowledged;
        s.pending_events.push_back(e);
    }
    return s;
}

// Two sizes matter. Once the queue holds 1000 events, an insertion drops the acknowledged ones
// first, and an insertion that would still end above 2000 is refused. Unacknowledged events are
// not dropped to make room, so 2000 of them block both plain events and triggers.
TEST(StateEvents, QueueCapacity) {
    ManagerSnapshot s = with_events(1000, 10);
    auto id = enqueue_manager_event(s, 9, "new", false);
    ASSERT_TRUE(id);
    // Pruning comes before the append: 1000 less 10 acknowledged plus 1 new is 991, and the oldest
    // survivor has id 1000 + 10.
    EXPECT_EQ(s.pending_events.size(), 991u);
    EXPECT_EQ(s.pending_events.front().id, 1010u);
    EXPECT_EQ(s.pending_events.back().id, *id);

    ManagerSnapshot full = with_events(2000, 0);
    EXPECT_EQ(enqueue_manager_event(full, 9, "new", false).error(), "Manager event queue capacity reached");
    EXPECT_EQ(record_manager_trigger(full, 9, ManagerTriggerKind::WorkerReport, 1, 1, "r", {}, kNow).error(),
              "Manager event queue capacity reached");
    EXPECT_EQ(full.pending_events.size(), 2000u);

    // 999 events are not pruned, even when acknowledged.
    ManagerSnapshot below = with_events(999, 999);
    // Pruning would have left the new event alone in the queue. A size of 1000 shows that the
    // threshold is compared with the size before the insertion.
    ASSERT_TRUE(enqueue_manager_event(below, 9, "new", false));
    EXPECT_EQ(below.pending_events.size(), 1000u);
}

// A refused event leaves the queue as it was: nothing is pruned for it.
TEST(StateEvents, RefusalPrunesNothing) {
    // Dropping the one acknowledged event would leave 2000, and the new one would still be number
    // 2001. The room therefore has to be worked out before anything is erased.
    ManagerSnapshot over = with_events(2001, 1);
    // Comparing whole events also catches a changed order or flag, which a size check would miss.
    const auto before = over.pending_events;
    EXPECT_EQ(enqueue_manager_event(over, 9, "new", false).error(), "Manager event queue capacity reached");
    EXPECT_EQ(record_manager_trigger(over, 9, ManagerTriggerKind::WorkerReport, 1, 1, "r", {}, kNow).error(),
              "Manager event queue capacity reached");
    EXPECT_EQ(over.pending_events, before);

    // Pruning is due at 1000 events, so the text bound must be tested first. Otherwise the refused
    // call would leave 990 events behind.
    ManagerSnapshot long_text = with_events(1000, 10);
    EXPECT_EQ(enqueue_manager_event(long_text, 9, std::string(65537, 's'), false).error(),
              "Manager event queue capacity reached");
    EXPECT_EQ(long_text.pending_events.size(), 1000u);
    // A trigger has its own message for oversized text, while a plain event reports it with the
    // capacity message. A caller of the plain route cannot tell the two causes apart by the error.
    EXPECT_EQ(record_manager_trigger(long_text, 9, ManagerTriggerKind::WorkerReport, 1, 1, std::string(65537, 's'), {},
                                     kNow)
                  .error(),
              "Manager trigger summary exceeds the delivery text bound");
    EXPECT_EQ(long_text.pending_events.size(), 1000u);

    // 2001 events of which 2 are acknowledged: pruning makes room.
    ManagerSnapshot fits = with_events(2001, 2);
    // 2001 less 2 plus 1 is exactly 2000, which is allowed. A queue that is already over the limit
    // can thus recover through pruning.
    ASSERT_TRUE(enqueue_manager_event(fits, 9, "new", false));
    EXPECT_EQ(fits.pending_events.size(), 2000u);
}

TEST(StateEvents, TextBounds) {
    ManagerSnapshot s = testing::base_state();
    // The bound of 65536 is inclusive and counts bytes, not characters, on both routes.
    EXPECT_TRUE(enqueue_manager_event(s, 9, std::string(65536, 's'), false));
    EXPECT_EQ(enqueue_manager_event(s, 9, std::string(65537, 's'), false).error(), "Manager event queue capacity reached");
    EXPECT_TRUE(record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 1, 1, std::string(65536, 's'), {}, kNow));
    // Subject 2 keeps this call from being a repeat of the trigger accepted just above, so the
    // refusal concerns a new event.
    EXPECT_EQ(record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 2, 1, std::string(65537, 's'), {}, kNow)
                  .error(),
              "Manager trigger summary exceeds the delivery text bound");
}

TEST(StateEvents, TextEventsAndReuse) {
    ManagerSnapshot s = testing::base_state();
    // The flagged call returns the id of an unacknowledged plain event with the same text if there
    // is one, while passing false appends regardless. New ids come from next_id, which starts at
    // 100 here, and a reuse takes none: two flagged calls leave it at 101.
    auto first = enqueue_manager_event_flagged(s, 9, "Review task 1");
    auto again = enqueue_manager_event_flagged(s, 9, "Review task 1");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(*first, 100u);
    EXPECT_EQ(s.next_id, 101u);
    auto fresh = enqueue_manager_event(s, 9, "Review task 1", false);
    EXPECT_EQ(*fresh, 101u);
    const PendingManagerEvent& e = s.pending_events.back();
    // A count of zero and no trigger kind are what set a plain event apart, since a trigger's
    // count starts at 1.
    EXPECT_EQ(e.occurrence_count, 0u);
    EXPECT_FALSE(e.trigger_kind);
    // No role check for text events; no wake.
    EXPECT_TRUE(enqueue_manager_event(s, 77, "to nobody", false));
    EXPECT_EQ(s.managers[0].state, ManagerRunState::Paused);
}

// A trigger's event with the same text is not a plain event to reuse.
TEST(StateEvents, ReuseTakesOnlyPlainEvents) {
    ManagerSnapshot s = testing::base_state();
    auto trigger = record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 5, 3, "Review task 5", {}, kNow);
    ASSERT_TRUE(trigger);
    auto plain = enqueue_manager_event_flagged(s, 9, "Review task 5");
    ASSERT_TRUE(plain);
    EXPECT_NE(*plain, *trigger);
    ASSERT_EQ(s.pending_events.size(), 2u);
    EXPECT_FALSE(s.pending_events.back().trigger_kind);
    // Both events now carry this text and the trigger's comes first in the queue, so the search
    // has to pass over it to find the plain one.
    EXPECT_EQ(*enqueue_manager_event_flagged(s, 9, "Review task 5"), *plain);
    s.pending_events.back().acknowledged = true;
    EXPECT_NE(*enqueue_manager_event_flagged(s, 9, "Review task 5"), *plain) << "an acknowledged event is not reused";
}

TEST(StateEvents, TriggersCoalesceUntilAcknowledged) {
    ManagerSnapshot s = testing::base_state();
    // A running manager is left alone by the wake rule, so the coalescing is seen by itself.
    s.managers[0].state = ManagerRunState::Running;
    auto first = record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 5, 3, "first", {}, kNow);
    // This repeat has a lower revision, a later time and a delivery id. The merged event takes the
    // new summary, time and delivery, but keeps its first time and the higher revision: of 3 and 2
    // it stays at 3. A late report therefore cannot move the revision back.
    auto second = record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 5, 2, "second", 40, kNow + 7);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    ASSERT_EQ(s.pending_events.size(), 1u);
    const PendingManagerEvent& e = s.pending_events[0];
    EXPECT_EQ(e.summary, "second");
    EXPECT_EQ(e.subject_revision, 3u);
    EXPECT_EQ(e.occurrence_count, 2u);
    EXPECT_EQ(e.first_triggered_at_ms, kNow);
    EXPECT_EQ(e.last_triggered_at_ms, kNow + 7);
    EXPECT_EQ(e.delivery_id, 40u);

    // Another kind or subject makes another event.
    EXPECT_NE(*record_manager_trigger(s, 9, ManagerTriggerKind::DeliveryFailed, 5, 3, "x", {}, kNow), *first);
    EXPECT_NE(*record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 6, 3, "x", {}, kNow), *first);

    // Acknowledging closes an event to merging. The next trigger for the same kind and subject
    // starts a new event with a count of 1, so news that arrives after the manager has read the
    // old event is not hidden in it.
    s.pending_events[0].acknowledged = true;
    auto after = record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 5, 4, "third", {}, kNow);
    EXPECT_NE(*after, *first);
    EXPECT_EQ(s.pending_events.back().occurrence_count, 1u);
}

// A trigger is recorded in each row, and the wake is decided separately. A paused manager wakes if
// wake_on_report is set and its turn budgets have room. A cleared flag means an explicit pause,
// which stays Paused, whereas a spent budget moves the manager to NeedsAttention. When a manager
// is left asleep, the reason is stored on the event.
TEST(StateEvents, WakeRule) {
    struct Case {
        const char* name;
        ManagerRunState state;
        bool wake_on_report;
        std::function<void(ManagerRecord&)> budget;
        std::uint64_t now;
        ManagerRunState after;
        std::optional<std::string> reason;
    };
    auto none = [](ManagerRecord&) {};
    const std::string budget_reason = "Manager wake blocked by its configured turn budget; trigger retained";
    const std::vector<Case> cases = {
        {"running", ManagerRunState::Running, true, none, kNow, ManagerRunState::Running, std::nullopt},
        {"needs attention", ManagerRunState::NeedsAttention, true, none, kNow, ManagerRunState::NeedsAttention,
         "Manager already needs attention; trigger retained without another turn"},
        {"explicit pause", ManagerRunState::Paused, false, none, kNow, ManagerRunState::Paused,
         "Explicit user pause blocks automatic wake; trigger retained"},
        {"automatic pause wakes", ManagerRunState::Paused, true, none, kNow, ManagerRunState::Running, std::nullopt},
        {"run budget spent", ManagerRunState::Paused, true,
         [](ManagerRecord& m) { m.turns_this_run = m.policy.max_turns_per_run; }, kNow, ManagerRunState::NeedsAttention,
         budget_reason},
        {"minute budget spent", ManagerRunState::Paused, true,
         [](ManagerRecord& m) {
             // The count applies because the bucket is the minute of kNow, 28800005. In the next
             // row the same full count belongs to minute 28800004 and no longer blocks.
             m.minute_bucket = kNow / kMinute;
             m.turns_this_minute = m.policy.max_turns_per_minute;
         },
         kNow, ManagerRunState::NeedsAttention, budget_reason},
        {"minute budget of an older minute", ManagerRunState::Paused, true,
         [](ManagerRecord& m) {
             m.minute_bucket = kNow / kMinute - 1;
             m.turns_this_minute = m.policy.max_turns_per_minute;
         },
         kNow, ManagerRunState::Running, std::nullopt},
        {"daily allowance of an on-demand manager", ManagerRunState::Paused, true,
         [](ManagerRecord& m) {
             // A full daily count for today does not hold back a manager in the base state's mode.
             // The allowance is enforced for AlwaysAvailable, as the next row shows.
             m.utc_day = kNow / kDay;
             m.turns_today = m.policy.daily_turn_allowance;
         },
         kNow, ManagerRunState::Running, std::nullopt},
        {"daily allowance of an always-available manager", ManagerRunState::Paused, true,
         [](ManagerRecord& m) {
             m.policy.mode = ManagerMode::AlwaysAvailable;
             m.utc_day = kNow / kDay;
             m.turns_today = m.policy.daily_turn_allowance;
         },
         kNow, ManagerRunState::NeedsAttention, budget_reason},
        {"always-available manager on the next day", ManagerRunState::Paused, true,
         [](ManagerRecord& m) {
             // The stored day is 20000 and the trigger arrives on day 20001, so yesterday's full
             // count is stale.
             m.policy.mode = ManagerMode::AlwaysAvailable;
             m.utc_day = kNow / kDay;
             m.turns_today = m.policy.daily_turn_allowance;
         },
         kNow + kDay, ManagerRunState::Running, std::nullopt},
    };
    for (const Case& c : cases) {
        ManagerSnapshot s = testing::base_state();
        ManagerRecord& m = s.managers[0];
        m.state = c.state;
        m.wake_on_report = c.wake_on_report;
        // Runs last, so a row can adjust the manager after its state and flag are set.
        c.budget(m);
        auto id = record_manager_trigger(s, 9, ManagerTriggerKind::TaskStateChanged, 1, 1, "turn ended", {}, c.now);
        ASSERT_TRUE(id) << c.name;
        EXPECT_EQ(s.managers[0].state, c.after) << c.name;
        EXPECT_EQ(s.pending_events.back().wake_blocked_reason, c.reason) << c.name;
        // A wake spends the flag. It has to be set again before another pause can count as
        // automatic.
        if (c.after == ManagerRunState::Running && c.state == ManagerRunState::Paused) {
            EXPECT_FALSE(s.managers[0].wake_on_report) << c.name;
        }
    }
}

TEST(StateEvents, MissingRoleReportedAfterRecording) {
    ManagerSnapshot s = testing::base_state();
    // The role lookup comes after the event is stored. An error from this call therefore does not
    // mean an unchanged snapshot, and repeating the call on failure would meet the event already
    // in the queue.
    auto r = record_manager_trigger(s, 77, ManagerTriggerKind::MessageReceived, 3, 1, "hello", 3, kNow);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Trigger target manager role not found");
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].manager_id, 77u);
}

}  // namespace
}  // namespace vantoril::manager
