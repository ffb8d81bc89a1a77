#include "features/plugins/mcp_import.h"

#include <map>
#include <string>
#include <utility>

#include "json/text_reader.h"
#include "storage/plugin_checks.h"

namespace vantoril::plugins {
namespace {

// A type that is missing or not a string counts as stdio.
bool is_stdio_entry(const json::Value& entry) {
    const auto type = json::member_string(entry, "type");
    return (!type || *type == "stdio") && json::member_string(entry, "command");
}

// Text elements of "args" in order; anything else is dropped.
std::vector<std::string> mcp_entry_args(const json::Value& entry) {
    std::vector<std::string> args;
    if (const json::Value* list = entry.find("args"); list && list->is_array())
        for (const auto& arg : list->as_array())
            if (arg.is_string()) args.emplace_back(arg.as_string());
    return args;
}

// Entries of "env" whose values are texts.
std::map<std::string, std::string> mcp_entry_env(const json::Value& entry) {
    std::map<std::string, std::string> env;
    if (const json::Value* map = entry.find("env"); map && map->is_object())
        for (const auto& [key, value] : map->as_object())
            if (value.is_string()) env.emplace(std::string(key), std::string(value.as_string()));
    return env;
}

}  // namespace

Result<McpJsonImport> parse_mcp_json_servers(std::string_view text) {
    auto document = json::parse_bytes(text);
    if (!document) return fail("Not valid JSON: " + document.error());
    const json::Value* servers = document->find("mcpServers");
    if (!servers || !servers->is_object()) return fail("The file has no \"mcpServers\" object");

    McpJsonImport out;
    // Objects keep their keys in ascending byte order.
    for (const auto& [key, entry] : servers->as_object()) {
        const std::string name(key);
        if (!is_stdio_entry(entry)) {
            out.skipped.push_back(name + " (not a stdio server)");
            continue;
        }
        storage::PluginServer server{name, std::string(*json::member_string(entry, "command")), mcp_entry_args(entry),
                                     mcp_entry_env(entry)};
        if (auto valid = storage::validate_plugin_server(server); !valid) {
            out.skipped.push_back(name + " (" + valid.error() + ")");
            continue;
        }
        out.servers.push_back(std::move(server));
    }
    return out;
}

}  // namespace vantoril::plugins
