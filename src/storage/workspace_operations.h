#pragma once
// Operations on the in-memory settings that keep cross-references consistent.
// Those that change workspaces or rooms are transactional: on a failure the
// settings are exactly as before, next_identity included.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/settings.h"

namespace vantoril::storage {

// The position of the workspace with this id; none when no workspace has it.
std::optional<std::size_t> workspace_position(const Settings& settings, WorkspaceId workspace);
// The position of the room with this id among the workspace's rooms.
std::optional<std::size_t> room_position(const Workspace& workspace, GroupId room);

// Hands out next_identity (0 read as 1); the counter saturates, never wraps.
std::uint64_t take_next_identity(Settings& settings);

// The new room's position.
Result<std::size_t> add_workspace_room(Settings& settings, std::size_t workspace, std::string_view name);
Result<void> remove_workspace_room(Settings& settings, std::size_t workspace, GroupId room);
// The room's position.
Result<std::size_t> set_room_desk_count(Settings& settings, std::size_t workspace, GroupId room, std::uint64_t desks,
                                        std::uint64_t minimum);
// Whether the count was raised.
Result<bool> ensure_room_desk_count(Settings& settings, std::size_t workspace, std::size_t room, std::uint64_t desks);
Result<void> remove_workspace(Settings& settings, std::size_t workspace);

// Whether the list changed (the caller then saves).
bool record_provider_session(Settings& settings, const ProviderSessionRecord& record);

// Server definitions of the private plugins whose command may start now
// (plugin_command_may_start), in list order: what agents are handed.
std::vector<PluginServer> workspace_plugin_servers(const Workspace& workspace);

}  // namespace vantoril::storage
