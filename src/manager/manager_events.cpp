/*
 * Keeps the queue of events that wait for managers in the snapshot. Plain texts come in through
 * enqueue_manager_event, while record_manager_trigger folds a repeated trigger into the event
 * already waiting and then tries to wake the manager. Both call make_room before adding an event.
 * A wake that is refused leaves its reason on the event, which stays queued, and
 * begin_manager_control_turn reads the unacknowledged events from there.
 */
#include "manager/manager_events.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/clock.h"
#include "manager/manager_audit.h"

namespace vantoril::manager {
namespace {

// Below this size acknowledged events are simply left in the queue.
constexpr std::size_t kPruneAt = 1000;
constexpr std::size_t kQueueLimit = 2000;
constexpr std::size_t kSummaryLimit = 65536;
constexpr std::string_view kEventQueueFull = "Manager event queue capacity reached";

// Drops acknowledged events once the queue holds 1000; refuses when 2000 would
// remain. The refusal is decided first, so a refused event prunes nothing.
Result<void> make_room(ManagerSnapshot& state) {
    auto& events = state.pending_events;
    if (events.size() < kPruneAt) return {};
    auto acknowledged = [](const PendingManagerEvent& e) { return e.acknowledged; };
    // Counts what would be left. With 1500 events of which 600 are acknowledged, 900 remain and
    // the 600 are dropped; with 2050 of which 50 are acknowledged, 2000 remain and the call is
    // refused with the queue untouched.
    auto remaining = events.size() - static_cast<std::size_t>(std::count_if(events.begin(), events.end(), acknowledged));
    if (remaining >= kQueueLimit) return fail(std::string(kEventQueueFull));
    // Moves the events that stay, so positions or references taken before make_room no longer
    // hold.
    events.erase(std::remove_if(events.begin(), events.end(), acknowledged), events.end());
    return {};
}

// The reason a trigger did not start a turn; none when it did or needed none.
std::optional<std::string> wake(ManagerRecord& manager, std::uint64_t now_ms) {
    // Only a paused manager can be woken. A running one needs nothing, and one that needs
    // attention is not restarted by a trigger.
    switch (manager.state) {
        case ManagerRunState::Running: return std::nullopt;
        case ManagerRunState::NeedsAttention:
            return "Manager already needs attention; trigger retained without another turn";
        case ManagerRunState::Paused: break;
    }
    if (!manager.wake_on_report) return "Explicit user pause blocks automatic wake; trigger retained";
    // Whole minutes and days since the Unix epoch: 120000 ms gives minute 2 and day 0.
    std::uint64_t minute = now_ms / 60000;
    std::int64_t day = static_cast<std::int64_t>(now_ms / 86400000);
    const ManagerPolicy& policy = manager.policy;
    // The minute and day counts matter only if their stored bucket is the current one, since a
    // count from an earlier minute says nothing about this one. They are not reset here;
    // begin_manager_control_turn does that. The run count has no bucket and is always compared.
    bool exhausted = (manager.minute_bucket == minute && manager.turns_this_minute >= policy.max_turns_per_minute) ||
                     manager.turns_this_run >= policy.max_turns_per_run ||
                     (policy.mode == ManagerMode::AlwaysAvailable && manager.utc_day == day &&
                      manager.turns_today >= policy.daily_turn_allowance);
    if (exhausted) {
        manager.state = ManagerRunState::NeedsAttention;
        return "Manager wake blocked by its configured turn budget; trigger retained";
    }
    manager.state = ManagerRunState::Running;
    // The permission is used up by one wake, so a later pause holds until it is given again.
    manager.wake_on_report = false;
    return std::nullopt;
}

}  // namespace

Result<std::uint64_t> enqueue_manager_event(ManagerSnapshot& state, std::uint64_t manager_id, std::string_view text,
                                            bool reuse) {
    if (text.size() > kSummaryLimit) return fail(std::string(kEventQueueFull));
    // Runs before the search for a reusable event, so a queue without room refuses even a text
    // that is already waiting.
    VANTORIL_TRY(make_room(state));
    if (reuse) {
        // Only a plain event is reused: a trigger's event keeps its own kind and subject.
        for (const PendingManagerEvent& event : state.pending_events)
            if (event.manager_id == manager_id && !event.acknowledged && !event.trigger_kind && event.summary == text)
                return event.id;
    }
    PendingManagerEvent event;
    event.id = allocate_id(state);
    event.manager_id = manager_id;
    event.summary = std::string(text);
    state.pending_events.push_back(std::move(event));
    return state.pending_events.back().id;
}

Result<std::uint64_t> enqueue_manager_event_flagged(ManagerSnapshot& state, std::uint64_t manager_id,
                                                    std::string_view text) {
    return enqueue_manager_event(state, manager_id, text, true);
}

Result<std::uint64_t> record_manager_trigger(ManagerSnapshot& state, std::uint64_t manager_id,
                                             ManagerTriggerKind kind, std::uint64_t subject_id,
                                             std::uint64_t subject_revision, std::string_view summary,
                                             std::optional<std::uint64_t> delivery_id, std::uint64_t now_ms) {
    if (summary.size() > kSummaryLimit) return fail("Manager trigger summary exceeds the delivery text bound");
    auto& events = state.pending_events;
    // Manager, kind and subject together identify a trigger. An acknowledged event is not
    // reopened; the next trigger gets a new event.
    auto folded = std::find_if(events.begin(), events.end(), [&](const PendingManagerEvent& e) {
        return e.manager_id == manager_id && !e.acknowledged && e.trigger_kind == kind && e.subject_id == subject_id;
    });
    std::size_t at;
    if (folded != events.end()) {
        PendingManagerEvent& event = *folded;
        event.summary = std::string(summary);
        // Revisions never go back: a trigger with revision 3 after one with 5 replaces the summary
        // but leaves 5.
        event.subject_revision = std::max(event.subject_revision.value_or(0), subject_revision);
        // A stored count of 0 is taken as one occurrence, so the repeat makes it 2.
        event.occurrence_count = saturating_next(std::max<std::uint32_t>(event.occurrence_count, 1));
        event.last_triggered_at_ms = now_ms;
        // The first delivery linked to the event stays; a later trigger fills the link just when
        // it is empty.
        if (!event.delivery_id) event.delivery_id = delivery_id;
        at = static_cast<std::size_t>(folded - events.begin());
    } else {
        // Needed solely for a new event, so a repeated trigger is still folded in when the queue
        // is full.
        VANTORIL_TRY(make_room(state));
        PendingManagerEvent event;
        event.id = allocate_id(state);
        event.manager_id = manager_id;
        event.summary = std::string(summary);
        event.trigger_kind = kind;
        event.subject_id = subject_id;
        event.subject_revision = subject_revision;
        event.occurrence_count = 1;
        event.first_triggered_at_ms = now_ms;
        event.last_triggered_at_ms = now_ms;
        event.delivery_id = delivery_id;
        events.push_back(std::move(event));
        // An index instead of a reference, taken after pruning and appending, both of which can
        // move the events.
        at = events.size() - 1;
    }
    auto manager = std::find_if(state.managers.begin(), state.managers.end(),
                                [&](const ManagerRecord& m) { return m.agent_id == manager_id; });
    if (manager == state.managers.end()) return fail("Trigger target manager role not found");
    // Written on each trigger, so a wake that succeeds also clears the reason left by an earlier
    // blocked one.
    events[at].wake_blocked_reason = wake(*manager, now_ms);
    return events[at].id;
}

// Supplies the current time; the overload above takes it as an argument, so its budget check and
// timestamps use one value.
Result<std::uint64_t> record_manager_trigger(ManagerSnapshot& state, std::uint64_t manager_id,
                                             ManagerTriggerKind kind, std::uint64_t subject_id,
                                             std::uint64_t subject_revision, std::string_view summary,
                                             std::optional<std::uint64_t> delivery_id) {
    return record_manager_trigger(state, manager_id, kind, subject_id, subject_revision, summary, delivery_id,
                                  base::now_unix_ms());
}

}  // namespace vantoril::manager
