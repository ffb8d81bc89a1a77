#pragma once
// Which agent statuses are valid, and the merge of a proposed status.
#include <cstdint>
#include <optional>
#include <string>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

struct ProposedAgentStatus {
    AgentPhase phase = AgentPhase::Stopped;
    StatusQuality quality = StatusQuality::Canonical;
    std::optional<AgentWorkRef> current_work;
    std::optional<AgentWorkRef> interrupted_work;
    std::uint32_t queued_count = 0;
    std::optional<AgentWorkRef> next_work;
    bool dispatch_paused = false;
    std::optional<std::string> reason;
    std::optional<std::uint64_t> observed_at_ms;
};

// The first broken rule: bounded texts, then the phase rule.
Result<void> validate_agent_status_bounds(const AgentStatus& status);

// Merges the proposal into `stored`: true when it changed, false when the
// proposal changes nothing; a refusal leaves `stored` untouched.
Result<bool> validate_agent_status(AgentStatus& stored, const ProposedAgentStatus& proposal);

}  // namespace vantoril::manager
