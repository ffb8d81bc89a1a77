#pragma once
// Edits of a workspace's collaboration graph that commands make: an agent's
// specialties and its place on the campus.
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "storage/workspace.h"

namespace vantoril::campus {

inline constexpr std::size_t kMaxGraphAgents = 512;

// An empty set removes the agent's entry; otherwise it is inserted or
// replaced. `registered`: the agent has a manager record in the workspace.
Result<void> set_agent_specialties(storage::Graph& graph, storage::AgentId agent, const storage::SpecialtySet& roles,
                                   bool registered);

// `in_room`: the agent is registered in the placement's room.
Result<void> set_agent_placement(storage::Graph& graph, storage::AgentId agent, const storage::Placement& placement,
                                 bool in_room);

}  // namespace vantoril::campus
