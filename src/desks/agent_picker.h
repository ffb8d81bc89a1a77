#pragma once
// The one control with which the manager pages choose an agent: what its
// closed combo box says and which agents its open list offers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "manager/manager_records.h"

namespace vantoril::window {

inline constexpr std::string_view kChooseAgent = "Choose agent";

// The name of the first listed agent with the chosen id; "Choose agent" when
// nothing is chosen or the agent is not listed.
std::string agent_picker_closed_text(std::optional<std::uint64_t> choice,
                                     std::span<const manager::AgentRecord> agents);
// The active agents, of the room when one is given, in list order.
std::vector<const manager::AgentRecord*> agent_picker_offers(std::span<const manager::AgentRecord> agents,
                                                             std::optional<std::uint64_t> room);

}  // namespace vantoril::window
