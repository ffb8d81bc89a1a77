#pragma once
// Rows of the JSON documents a host describes its workspace with, and the
// viewer's lookups in a received campus: role and state words, provider
// entries, config options, pending requests, the tool context's rooms and
// plugins, and a campus entry's agent and terminal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"
#include "json/value.h"
#include "core/room_agents.h"

namespace vantoril::window {

// "Worker", "GroupManager", "WorkspaceManager".
std::string_view campus_role_name(AgentRole role);
// "Ready" … "Terminal" for codes 0 to 9; any other code "Ready".
std::string_view campus_state_name(std::uint32_t code);

// Reference numbers of campus entries: terminal desks 0–63, running agents
// 64 + their session position, saved agents 100000 + their list position.
inline constexpr std::uint64_t kRunningEntryBase = 64;
inline constexpr std::uint64_t kSavedEntryBase = 100000;
// What a reference number names: an entry of one of the host's three lists.
enum class CampusEntryKind : std::uint8_t { Terminal, RunningAgent, SavedAgent };
struct CampusEntryReference {
    CampusEntryKind kind = CampusEntryKind::Terminal;
    std::uint64_t position = 0;  // in the host's terminal desks, agent sessions or saved agents
    bool operator==(const CampusEntryReference&) const = default;
};
constexpr CampusEntryReference read_campus_entry_reference(std::uint64_t id) {
    if (id >= kSavedEntryBase) return {CampusEntryKind::SavedAgent, id - kSavedEntryBase};
    if (id >= kRunningEntryBase) return {CampusEntryKind::RunningAgent, id - kRunningEntryBase};
    return {CampusEntryKind::Terminal, id};
}
// The agent behind a reference; none when its index is out of range.
std::optional<std::uint64_t> campus_entry_agent(std::uint64_t id, std::span<const std::uint64_t> running_agents,
                                                std::span<const std::uint64_t> saved_agents);
// The terminal of a reference of 63 or less that names a terminal desk.
std::optional<std::uint64_t> campus_entry_terminal(std::uint64_t id, std::span<const std::uint64_t> terminals);

json::Value write_provider_entry(std::string_view name, const std::optional<std::string>& executable,
                                 std::span<const std::string> args);
json::Value write_config_choice(const agents::ConfigChoice& choice);
json::Value write_config_option(const agents::ConfigOption& option);

struct PermissionOptionRow {
    std::string id, name, kind;
};
json::Value write_permission_option(const PermissionOptionRow& option);
// `params`: the request's raw parameters; only their `questions` member is copied.
json::Value write_acp_pending_request(std::string_view request, std::string_view binding, std::string_view title,
                                      std::span<const PermissionOptionRow> options, const json::Value& params);
json::Value write_codex_pending_request(std::string_view request, std::string_view binding, std::string_view method,
                                        const json::Value& details);

json::Value write_tool_context_room(std::string_view name, std::optional<std::uint64_t> id);
json::Value write_tool_context_plugin(std::string_view name, bool enabled, bool tab);
// The rooms of the tool context: a room beyond the identity list has id null.
json::Value write_tool_context_rooms(std::span<const std::string> names, std::span<const std::uint64_t> ids);

// Viewer side: the first entry, room by room, whose member is that unsigned number.
const json::Value* find_remote_entry_by_agent(const json::Value& campus, std::uint64_t agent);
const json::Value* find_remote_entry_by_id(const json::Value& campus, std::uint64_t id);

struct RoomCampusAgent {
    std::string name;
    std::uint64_t agent = 0;
    std::uint64_t id = 0;
    std::string room_name;
    std::uint64_t group_id = 0;
    bool operator==(const RoomCampusAgent&) const = default;
};
std::optional<RoomCampusAgent> read_room_campus_agent(const json::Value& document, std::size_t room,
                                                      const json::Value& entry);

}  // namespace vantoril::window
