/*
 * Sets or removes one agent's specialties or placement in a stored graph, and refuses before
 * changing anything. Membership is decided by the caller and passed in as a flag.
 */
#include "campus/collaboration_graph.h"

namespace vantoril::campus {

Result<void> set_agent_specialties(storage::Graph& graph, storage::AgentId agent, const storage::SpecialtySet& roles,
                                   bool registered) {
    if (!registered) return fail("Selected agent is not in this workspace");
    if (roles.empty()) {
        graph.specialties.erase(agent);
        return {};
    }
    // Replacing an entry does not grow the map, so at the limit of 512 a known agent can still be
    // changed while a new one is refused.
    if (!graph.specialties.contains(agent) && graph.specialties.size() >= kMaxGraphAgents)
        return fail("Limit: 512 specialty entries per workspace");
    graph.specialties[agent] = roles;
    return {};
}

Result<void> set_agent_placement(storage::Graph& graph, storage::AgentId agent, const storage::Placement& placement,
                                 bool in_room) {
    if (!in_room) return fail("Placement target is not in this workspace room");
    if (!graph.positions.contains(agent) && graph.positions.size() >= kMaxGraphAgents)
        return fail("Limit: 512 agent placements per workspace");
    graph.positions[agent] = placement;
    return {};
}

}  // namespace vantoril::campus
