/*
 * Builds the JSON objects for rooms and plugins, with the list writer calling the single-room
 * writer for each name.
 */
#include "commands/workspace_document_rows.h"

#include <array>

namespace vantoril::window {

json::Value write_tool_context_room(std::string_view name, std::optional<std::uint64_t> id) {
    json::Object o;
    o.set("name", json::Value(name));
    // A missing identity is written as null, so the "id" key is present in every room object.
    o.set("id", id ? json::Value(*id) : json::Value(nullptr));
    return json::Value(std::move(o));
}

json::Value write_tool_context_plugin(std::string_view name, bool enabled, bool tab) {
    json::Object o;
    o.set("enabled", enabled);
    o.set("name", json::Value(name));
    o.set("tab", tab);
    return json::Value(std::move(o));
}

json::Value write_tool_context_rooms(std::span<const std::string> names, std::span<const storage::GroupId> ids) {
    json::Array rooms;
    // Names decide the length: three names with two ids give the third room a null id, and surplus
    // ids are ignored.
    for (std::size_t i = 0; i < names.size(); ++i)
        rooms.push_back(write_tool_context_room(names[i], i < ids.size() ? std::optional(ids[i].value()) : std::nullopt));
    return json::Value(std::move(rooms));
}

}  // namespace vantoril::window
