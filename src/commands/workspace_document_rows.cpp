#include "commands/workspace_document_rows.h"

#include <array>

namespace vantoril::window {
namespace {

json::Value optional_text(const std::optional<std::string>& text) {
    if (!text) return json::Value(nullptr);
    return json::Value(*text);
}

bool unsigned_member(const json::Value& entry, std::string_view key, std::uint64_t wanted) {
    const json::Value* v = entry.find(key);
    return v && v->kind() == json::Kind::Unsigned && v->as_u64() == wanted;
}

const json::Value* find_entry(const json::Value& campus, std::string_view key, std::uint64_t wanted) {
    if (!campus.is_array()) return nullptr;
    for (const json::Value& room : campus.as_array()) {
        if (!room.is_array()) continue;
        for (const json::Value& entry : room.as_array())
            if (unsigned_member(entry, key, wanted)) return &entry;
    }
    return nullptr;
}

}  // namespace

std::string_view campus_role_name(AgentRole role) {
    switch (role) {
        case AgentRole::Worker: return "Worker";
        case AgentRole::RoomManager: return "GroupManager";
        case AgentRole::WorkspaceManager: break;
    }
    return "WorkspaceManager";
}

std::string_view campus_state_name(std::uint32_t code) {
    static constexpr std::array<std::string_view, 10> names = {
        "Ready", "Connecting", "Working", "Complete", "Approval", "Error", "Quota", "Paused", "Offline", "Terminal"};
    return code < names.size() ? names[code] : names[0];
}

std::optional<std::uint64_t> campus_entry_agent(std::uint64_t id, std::span<const std::uint64_t> running_agents,
                                                std::span<const std::uint64_t> saved_agents) {
    const CampusEntryReference entry = read_campus_entry_reference(id);
    std::span<const std::uint64_t> list;
    if (entry.kind == CampusEntryKind::RunningAgent) list = running_agents;
    else if (entry.kind == CampusEntryKind::SavedAgent) list = saved_agents;
    if (entry.position < list.size()) return list[entry.position];
    return std::nullopt;
}

std::optional<std::uint64_t> campus_entry_terminal(std::uint64_t id, std::span<const std::uint64_t> terminals) {
    const CampusEntryReference entry = read_campus_entry_reference(id);
    if (entry.kind == CampusEntryKind::Terminal && entry.position < terminals.size()) return terminals[entry.position];
    return std::nullopt;
}

json::Value write_provider_entry(std::string_view name, const std::optional<std::string>& executable,
                                 std::span<const std::string> args) {
    json::Object o;
    o.set("name", json::Value(name));
    o.set("available", json::Value(executable.has_value()));
    o.set("executable", optional_text(executable));
    if (executable) {
        json::Array list;
        for (const std::string& a : args) list.push_back(json::Value(a));
        o.set("args", json::Value(std::move(list)));
    } else {
        o.set("args", json::Value(nullptr));
    }
    return json::Value(std::move(o));
}

json::Value write_config_choice(const agents::ConfigChoice& choice) {
    json::Object o;
    o.set("value", json::Value(choice.value));
    o.set("name", json::Value(choice.name));
    o.set("description", json::Value(choice.description));
    return json::Value(std::move(o));
}

json::Value write_config_option(const agents::ConfigOption& option) {
    json::Object o;
    o.set("id", json::Value(option.id));
    o.set("name", json::Value(option.name));
    o.set("category", json::Value(option.category));
    o.set("current", json::Value(option.current));
    json::Array choices;
    for (const agents::ConfigChoice& c : option.choices) choices.push_back(write_config_choice(c));
    o.set("choices", json::Value(std::move(choices)));
    return json::Value(std::move(o));
}

json::Value write_permission_option(const PermissionOptionRow& option) {
    json::Object o;
    o.set("id", json::Value(option.id));
    o.set("name", json::Value(option.name));
    o.set("kind", json::Value(option.kind));
    return json::Value(std::move(o));
}

json::Value write_acp_pending_request(std::string_view request, std::string_view binding, std::string_view title,
                                      std::span<const PermissionOptionRow> options, const json::Value& params) {
    json::Object o;
    o.set("request", json::Value(request));
    o.set("binding", json::Value(binding));
    o.set("title", json::Value(title));
    json::Array list;
    for (const PermissionOptionRow& p : options) list.push_back(write_permission_option(p));
    o.set("options", json::Value(std::move(list)));
    if (const json::Value* questions = params.find("questions")) o.set("questions", *questions);
    return json::Value(std::move(o));
}

json::Value write_codex_pending_request(std::string_view request, std::string_view binding, std::string_view method,
                                        const json::Value& details) {
    json::Object o;
    o.set("request", json::Value(request));
    o.set("binding", json::Value(binding));
    o.set("method", json::Value(method));
    o.set("details", details);
    return json::Value(std::move(o));
}

json::Value write_tool_context_room(std::string_view name, std::optional<std::uint64_t> id) {
    json::Object o;
    o.set("name", json::Value(name));
    o.set("id", id ? json::Value(*id) : json::Value(nullptr));
    return json::Value(std::move(o));
}

json::Value write_tool_context_plugin(std::string_view name, bool enabled, bool tab) {
    json::Object o;
    o.set("name", json::Value(name));
    o.set("enabled", json::Value(enabled));
    o.set("tab", json::Value(tab));
    return json::Value(std::move(o));
}

json::Value write_tool_context_rooms(std::span<const std::string> names, std::span<const std::uint64_t> ids) {
    json::Array rooms;
    for (std::size_t i = 0; i < names.size(); ++i)
        rooms.push_back(write_tool_context_room(names[i], i < ids.size() ? std::optional(ids[i]) : std::nullopt));
    return json::Value(std::move(rooms));
}

const json::Value* find_remote_entry_by_agent(const json::Value& campus, std::uint64_t agent) {
    return find_entry(campus, "agent", agent);
}

const json::Value* find_remote_entry_by_id(const json::Value& campus, std::uint64_t id) {
    return find_entry(campus, "id", id);
}

std::optional<RoomCampusAgent> read_room_campus_agent(const json::Value& document, std::size_t room,
                                                      const json::Value& entry) {
    const json::Value* agent = entry.find("agent");
    const json::Value* id = entry.find("id");
    const json::Value* name = entry.find("name");
    if (!agent || agent->kind() != json::Kind::Unsigned || !id || id->kind() != json::Kind::Unsigned ||
        !name || !name->is_string())
        return std::nullopt;
    const json::Value* workspace = document.find("workspace");
    const json::Value* groups = workspace ? workspace->find("groups") : nullptr;
    const json::Value* group_ids = workspace ? workspace->find("group_ids") : nullptr;
    if (!group_ids || !group_ids->is_array() || room >= group_ids->as_array().size()) return std::nullopt;
    const json::Value& group = group_ids->as_array()[room];
    if (group.kind() != json::Kind::Unsigned) return std::nullopt;
    std::string room_name;
    if (groups && groups->is_array() && room < groups->as_array().size() && groups->as_array()[room].is_string())
        room_name = groups->as_array()[room].as_string();
    return RoomCampusAgent{name->as_string(), agent->as_u64(), id->as_u64(), room_name, group.as_u64()};
}

}  // namespace vantoril::window
