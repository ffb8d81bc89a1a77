#pragma once
// The agent picker as the toolkit draws it: a combo box over agent views.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "manager/manager_records.h"

namespace vantoril::window::view {

// True when the choice changed this frame. The combo box's identity is the
// label, so two pickers with one label on a page share their open state.
bool draw_agent_picker(std::string_view label, std::optional<std::uint64_t>& choice,
                       std::span<const manager::AgentRecord> agents, std::optional<std::uint64_t> room,
                       float width = 170.0f);

}  // namespace vantoril::window::view
