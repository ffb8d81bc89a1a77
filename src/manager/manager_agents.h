#pragma once
// Agent records: the status of one agent set from a proposal, and the work
// item that describes a delivery.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "manager/agent_status_rules.h"
#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::string_view kNoCheckpointDetail =
    "No durable step checkpoint was reported; re-verify effects before resuming.";

AgentRecord* find_agent(ManagerSnapshot& state, std::uint64_t agent_id);
const AgentRecord* find_agent(const ManagerSnapshot& state, std::uint64_t agent_id);

// Merges the proposal into the agent's status; after a change `active` and
// `busy` follow the phase. True when the status changed.
Result<bool> apply_agent_status(ManagerSnapshot& state, std::uint64_t agent_id, const ProposedAgentStatus& proposal);

AgentWorkRef work_ref_of_delivery(const Delivery& delivery);

inline constexpr std::size_t kLiveAgentLimit = 64;
inline constexpr std::string_view kUnattributedWorkLabel = "Provider reports unattributed active work";

// The one provider session identity of an agent, used alike by observation,
// receipt namespaces and tool execution: the Codex thread id, else the ACP
// session id, else the saved session id.
std::optional<std::string> provider_session_identity(const std::optional<std::string>& codex_thread_id,
                                                     const std::optional<std::string>& acp_session_id,
                                                     const std::optional<std::string>& saved_session_id);

struct AgentObservation {
    std::uint64_t agent_id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    std::optional<std::string> session_id;  // from provider_session_identity
    std::uint64_t generation = 0;
    std::uint64_t observed_at_ms = 0;
    bool stopped = false;
    std::optional<bool> busy;
    std::optional<bool> dispatch_paused;
    std::optional<bool> native_tools;
    ProviderCli provider = ProviderCli::Codex;
};

// The agent ids, in observation order, whose dispatch the window has paused.
std::vector<std::uint64_t> collect_flagged_entry_ids(std::span<const AgentObservation> observations);
// Records one observation; true when the state changed.
Result<bool> observe_agent(ManagerSnapshot& state, const AgentObservation& observation);
// Drops records that are not kept and that nothing refers to.
bool retain_referenced_agents(ManagerSnapshot& state, const std::set<std::uint64_t>& keep);
// Derives the status from the agent's deliveries.
Result<bool> refresh_agent_status(ManagerSnapshot& state, std::uint64_t agent_id, std::optional<bool> busy,
                                  std::optional<bool> dispatch_paused, std::uint64_t now_ms,
                                  std::optional<std::string> reason);
// The managers whose scope covers an active agent's room, then the reviewers of
// its tasks: each once, active agents of its workspace other than itself.
std::vector<std::uint64_t> report_peers_of_agent(const ManagerSnapshot& state, std::uint64_t agent_id);

}  // namespace vantoril::manager
