#pragma once
// Whether an application connection's grants name an agent outside the
// workspace it is registered for.
#include <cstdint>
#include <set>
#include <span>

namespace vantoril::providers {

// True when some id of `allowed`, then of `denied` (each ascending), has no
// record with that id and that workspace; only `id` and `workspace_id` count.
template <class AgentRecord>
bool grant_names_foreign_agent(const std::set<std::uint64_t>& allowed, const std::set<std::uint64_t>& denied,
                               std::uint64_t workspace_id, std::span<const AgentRecord> agents) {
    auto known = [&](std::uint64_t id) {
        for (const AgentRecord& agent : agents)
            if (agent.id == id && agent.workspace_id == workspace_id) return true;
        return false;
    };
    for (const auto* ids : {&allowed, &denied})
        for (std::uint64_t id : *ids)
            if (!known(id)) return true;
    return false;
}

}  // namespace vantoril::providers
