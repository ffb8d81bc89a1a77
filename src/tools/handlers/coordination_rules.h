#pragma once
// Rules that launch, message and move arguments pass before any effect, and
// the move's names resolved into identifiers of the manager state.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manager/manager_records.h"
#include "manager/tool_request_records.h"

namespace vantoril::tools::handlers {

Result<void> validate_launch_tool_arguments(const manager::LaunchRequest& launch);
Result<void> validate_message_tool_arguments(const manager::MessageRequest& message);

struct ResolvedMove {
    std::uint64_t agent_id = 0;
    std::uint64_t from_room = 0;
    std::uint64_t to_room = 0;
    bool operator==(const ResolvedMove&) const = default;
};

Result<std::uint64_t> resolve_room_by_name(const std::vector<manager::GroupRecord>& rooms,
                                           std::uint64_t workspace_id, std::string_view name);
Result<ResolvedMove> resolve_move_agent_arguments(const manager::MoveAgentRequest& move,
                                                  const manager::ManagerSnapshot& state, std::uint64_t caller,
                                                  std::uint64_t workspace_id);

// Never observed and active, or observed in one of the first five phases.
bool is_live_agent_record(const manager::AgentRecord& agent);

// Live agents of the workspace named exactly `name`, in `room` when given; in stored order.
std::vector<std::uint64_t> find_live_agent_keys_by_name(const manager::ManagerSnapshot& state,
                                                        std::uint64_t workspace_id, std::string_view name,
                                                        std::optional<std::uint64_t> room = std::nullopt);
// Live agents of the workspace other than the caller whose id is listed; in stored order.
std::vector<std::uint64_t> collect_listed_peer_agent_keys(const manager::ManagerSnapshot& state, std::uint64_t caller,
                                                          std::uint64_t workspace_id,
                                                          std::span<const std::uint64_t> ids);

}  // namespace vantoril::tools::handlers
