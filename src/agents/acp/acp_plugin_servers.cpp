#include "agents/acp/acp_plugin_servers.h"

#include <algorithm>
#include <optional>

#include "json/text_reader.h"
#include "storage/plugin_checks.h"

namespace vantoril::agents {

namespace {

// One server of the variable's array: {"name", "command", "args": [..], "env": {name: value}}.
std::optional<AcpPluginServer> read_server(const json::Value& v) {
    auto name = json::member_string(v, "name");
    auto command = json::member_string(v, "command");
    if (!name || !command) return std::nullopt;
    AcpPluginServer server{*name, *command, {}, {}};
    if (const auto* args = v.find("args")) {
        if (!args->is_array()) return std::nullopt;
        for (const auto& arg : args->as_array()) {
            if (!arg.is_string()) return std::nullopt;
            server.args.push_back(arg.as_string());
        }
    }
    if (const auto* env = v.find("env")) {
        if (!env->is_object()) return std::nullopt;
        for (const auto& [key, value] : env->as_object()) {
            if (!value.is_string()) return std::nullopt;
            server.env.emplace_back(key, value.as_string());
        }
    }
    return server;
}

// The record the plugin rules are written for; the object's keys are unique.
storage::PluginServer as_plugin_record(const AcpPluginServer& server) {
    return {server.name, server.command, server.args, {server.env.begin(), server.env.end()}};
}

}  // namespace

std::vector<AcpPluginServer> parse_mcp_plugins_env(const platform::VariableList& launch_env) {
    auto entry = std::find_if(launch_env.begin(), launch_env.end(),
                              [](const auto& e) { return e.first == mcp_plugins_variable; });
    if (entry == launch_env.end()) return {};
    auto parsed = json::parse(entry->second);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<AcpPluginServer> servers;
    for (const auto& element : parsed->as_array()) {
        auto server = read_server(element);
        if (!server || !storage::validate_plugin_server(as_plugin_record(*server))) return {};
        servers.push_back(std::move(*server));
    }
    return servers;
}

}  // namespace vantoril::agents
