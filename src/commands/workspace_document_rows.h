#pragma once
// The rooms and plugins of the tool context a host describes its workspace with; the
// reference numbers of its campus entries come with it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"
#include "json/value.h"
#include "core/campus_entry_reference.h"
#include "core/room_agents.h"

namespace vantoril::window {

json::Value write_tool_context_room(std::string_view name, std::optional<std::uint64_t> id);
// A plugin of the tool context: whether it is on and whether it shows a tab.
json::Value write_tool_context_plugin(std::string_view name, bool enabled, bool tab);
// The rooms of the tool context: a room beyond the identity list has id null.
json::Value write_tool_context_rooms(std::span<const std::string> names, std::span<const storage::GroupId> ids);

}  // namespace vantoril::window
