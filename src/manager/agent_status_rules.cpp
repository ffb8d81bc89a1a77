/*
 * Checks agent statuses and applies accepted ones to the stored record. A proposal becomes a full
 * candidate, combined with the fields the record keeps for itself, and must pass the same bounds
 * check that callers can run directly. Only then does it replace the stored status, so a rejected
 * proposal changes nothing.
 */
#include "manager/agent_status_rules.h"

#include <algorithm>

#include "manager/manager_audit.h"

namespace vantoril::manager {
namespace {

constexpr std::size_t kReasonLimit = 2000;

bool work_within_bounds(const std::optional<AgentWorkRef>& work) {
    // Absent work passes, so callers need not test the optional first.
    if (!work) return true;
    const WorkProgress& progress = work->progress;
    return work->label.size() <= 256 && (!progress.last_reported_step || progress.last_reported_step->size() <= 256) &&
           progress.detail.size() <= 2000;
}

}  // namespace

Result<void> validate_agent_status_bounds(const AgentStatus& s) {
    if (s.reason && s.reason->size() > kReasonLimit) return fail("Agent status reason exceeds bounded text limit");
    if (!work_within_bounds(s.current_work) || !work_within_bounds(s.interrupted_work) ||
        !work_within_bounds(s.next_work))
        return fail("Agent work status exceeds bounded text limits");
    switch (s.phase) {
        case AgentPhase::Starting: break;
        case AgentPhase::Ready:
            if (s.current_work || s.queued_count != 0 || s.dispatch_paused)
                return fail("Ready agent status cannot carry work, queue, or pause");
            break;
        // A pause is allowed here: three queued items with dispatch_paused set pass as either
        // Queued or Paused.
        case AgentPhase::Queued:
            if (s.current_work || s.queued_count == 0)
                return fail("Queued agent status requires queued work and no current work");
            break;
        // Queue count and pause are left free, since work can wait behind the current item.
        case AgentPhase::Busy:
            if (!s.current_work) return fail("Busy agent status requires current_work");
            break;
        case AgentPhase::Paused:
            if (s.current_work || !s.dispatch_paused)
                return fail("Paused agent status requires a dispatch hold and no current work");
            break;
        case AgentPhase::Stopped:
        // interrupted_work and next_work may remain; only current work and a nonzero queue are
        // refused.
        case AgentPhase::SessionLost:
            if (s.current_work || s.queued_count != 0)
                return fail("Stopped/lost agent status cannot carry active or queued work");
            break;
    }
    return {};
}

// Returns true when stored was replaced, false when the proposal brought nothing new.
Result<bool> validate_agent_status(AgentStatus& stored, const ProposedAgentStatus& p) {
    if (p.reason && p.reason->size() > kReasonLimit) return fail("Agent status reason exceeds bounded text limit");
    AgentStatus next = static_cast<const AgentStatus&>(p);
    // Copied before the comparison so that these four fields cannot make a repeated status look
    // changed.
    next.last_seen_at_ms = stored.last_seen_at_ms;
    next.changed_at_ms = stored.changed_at_ms;
    next.status_revision = stored.status_revision;
    next.native_tools = stored.native_tools;
    if (next == stored) return false;
    if (p.observed_at_ms) {
        std::uint64_t t = *p.observed_at_ms;
        // Never moves backwards: with 900 stored, an observation at 850 leaves 900.
        next.last_seen_at_ms = stored.last_seen_at_ms ? std::max(*stored.last_seen_at_ms, t) : t;
        next.changed_at_ms = t;
    }
    next.status_revision = saturating_next(stored.status_revision);
    VANTORIL_TRY(validate_agent_status_bounds(next));
    stored = std::move(next);
    return true;
}

bool agent_phase_available(AgentPhase phase) {
    switch (phase) {
    case AgentPhase::Starting:
    case AgentPhase::Ready:
    case AgentPhase::Queued:
    case AgentPhase::Busy:
    case AgentPhase::Paused:
        return true;
    case AgentPhase::Stopped:
    case AgentPhase::SessionLost:
        return false;
    }
    // Reached only by a value outside the listed phases, which counts as unavailable.
    return false;
}

}  // namespace vantoril::manager
