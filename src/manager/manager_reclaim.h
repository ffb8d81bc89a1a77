#pragma once
// Reclaims the work of an agent whose provider session or process generation
// is gone: its inbox turns, its assigned tasks and their deliveries.
#include <cstdint>
#include <optional>
#include <string_view>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

// The work the reclaim interrupted (the first accepted assignment), if any.
Result<std::optional<AgentWorkRef>> reclaim_agent_work(ManagerSnapshot& state, std::uint64_t agent_id,
                                                       std::uint64_t generation, std::string_view reason);

}  // namespace vantoril::manager
