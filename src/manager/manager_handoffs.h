#pragma once
// Automatic handoffs along the collaboration graph: task outcomes open
// receipts, and a later pass transfers the work when the destination and a
// manager covering it are available, or escalates to a manager.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manager/manager_records.h"
#include "manager/manager_validation.h"
#include "storage/workspace.h"
#include "base/result.h"

namespace vantoril::manager {

// The collaboration graph of each workspace, from the stored settings.
using WorkspaceGraphs = std::vector<std::pair<std::uint64_t, storage::Graph>>;

inline constexpr std::size_t kHandoffReceiptLimit = 4096;
inline constexpr std::size_t kHandoffsPerPass = 32;
inline constexpr std::size_t kHandoffChainLimit = 16;

// The rule a link's roles give it when the graph stores none.
LinkRule default_route_rule(const Link& link);
// The rule governing a handoff link of the graph: its own, or the default rule
// of the link's roles. None for other links.
std::optional<LinkRule> resolve_handoff_route_rule(const storage::Graph& graph, const Link& link);
// Each set role of the link is a specialty of that end's agent.
bool link_endpoints_hold_specialties(const storage::Graph& graph, const Link& link);

// Live, `ready` and not held from dispatch.
bool agent_ready_for_handoff(const std::vector<AgentRecord>& agents, std::uint64_t agent_id);

bool handoffs_need_pass(const ManagerSnapshot& state, const WorkspaceGraphs& graphs);
// One pass; on failure the caller restores its copy of the state. The runtime's
// step that drives it under the storage gate is runtime::run_automatic_handoffs.
Result<void> route_automatic_handoffs(ManagerSnapshot& state, const WorkspaceGraphs& graphs,
                                      const ManagerNeighbourChecks& neighbours);
// The successor task a continuation route created, if any.
Result<std::optional<std::uint64_t>> apply_handoff_route(ManagerSnapshot& state, std::uint64_t manager,
                                                         const ManagedTask& task, const LinkRule& rule,
                                                         const ManagerNeighbourChecks& neighbours);
Result<void> escalate_handoff(ManagerSnapshot& state, std::size_t receipt, const ManagedTask& task,
                              const std::string& reason);

}  // namespace vantoril::manager
