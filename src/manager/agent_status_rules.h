#pragma once
// Which agent statuses are valid, and the merge of a proposed status.
#include <cstdint>
#include <optional>
#include <string>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

// A status proposed for an agent, observed at a time. It proposes phase, quality,
// work, queue, dispatch hold and reason; the stored times, revision and tool
// support are kept whatever it holds.
struct ProposedAgentStatus : AgentStatus {
    ProposedAgentStatus() { quality = StatusQuality::Canonical; }
    std::optional<std::uint64_t> observed_at_ms;
};

// The first broken rule: bounded texts, then the phase rule.
Result<void> validate_agent_status_bounds(const AgentStatus& status);

// Merges the proposal into `stored`: true when it changed, false when the
// proposal changes nothing; a refusal leaves `stored` untouched.
Result<bool> validate_agent_status(AgentStatus& stored, const ProposedAgentStatus& proposal);

// Starting, ready, queued, busy and paused agents can take work; stopped and lost ones cannot.
bool agent_phase_available(AgentPhase phase);

}  // namespace vantoril::manager
