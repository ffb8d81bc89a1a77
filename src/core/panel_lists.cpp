#include "core/panel_lists.h"

#include <algorithm>

#include "storage/workspace_operations.h"

namespace vantoril::window {

std::vector<WorkspaceAgentRow> collect_workspace_agent_rows(std::span<const AgentDeskFacts> desks,
                                                            const storage::Workspace& workspace) {
    std::vector<WorkspaceAgentRow> out;
    for (const AgentDeskFacts& d : desks) {
        // A desk always sits in a room of its workspace; one that does not is left out.
        if (d.workspace_id != workspace.id) continue;
        const std::optional<std::size_t> room = storage::room_position(workspace, d.room_id);
        if (!room) continue;
        WorkspaceAgentRow row;
        row.name = d.name;
        if (*room < workspace.groups.size()) row.room_name = workspace.groups[*room];
        row.live_handle = d.live_handle;
        row.desk = d.desk;
        row.room_id = d.room_id;
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> collect_account_choice_labels(
    std::span<const storage::ProviderAccount> accounts, storage::ProviderKind provider,
    const std::function<bool(const storage::ProviderAccount&)>& serves) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const storage::ProviderAccount& a : accounts) {
        if (a.provider != provider || !serves(a)) continue;
        out.emplace_back(a.id, a.api_key ? a.name + " \u00B7 API billing" : a.name);
    }
    return out;
}

std::vector<std::string> collect_scope_strings(const json::Value& limits, std::span<const std::string> listed) {
    std::vector<std::string> out;
    if (!limits.is_object()) return out;
    for (const auto& [key, value] : limits.as_object()) {
        if (std::find(listed.begin(), listed.end(), key) != listed.end()) continue;
        const json::Value* scope = value.find("scope");
        if (scope && scope->is_string()) out.push_back(key);
    }
    return out;
}

std::optional<ToolCallSession> provider_session_of_tool_call(std::span<const AgentDeskFacts> desks,
                                                             const QueuedToolCall& call) {
    auto desk = std::find_if(desks.begin(), desks.end(), [&](const AgentDeskFacts& d) {
        return !d.closed && d.live_handle == call.agent_key.first && d.agent_id == call.agent_key.second;
    });
    if (desk == desks.end() || !desk->provider_session_id) return std::nullopt;
    return ToolCallSession{*desk->provider_session_id, call.agent_key.first, call.text};
}

bool room_name_matches(const WorkspaceRoom& room, std::uint64_t workspace_id, std::string_view name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return room.workspace_id == workspace_id && room.name.size() == name.size() &&
           std::equal(room.name.begin(), room.name.end(), name.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace vantoril::window
