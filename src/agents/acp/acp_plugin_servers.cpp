#include "agents/acp/acp_plugin_servers.h"

#include <algorithm>

#include "base/text.h"
#include "json/text_reader.h"

namespace vantoril::agents {

namespace {

constexpr std::size_t kTextBytes = 4096;
constexpr std::size_t kListEntries = 64;
constexpr std::size_t kKeyBytes = 256;

std::optional<std::string> validate_plugin_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return "Plugin names are 1 to 32 characters";
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return "Plugin names use lower-case letters, digits, - and _";
    if (name.front() == '-' || name.front() == '_') return "Plugin names start with a letter or digit";
    if (name == "quarryden") return "The name \"quarryden\" is reserved for Quarryden's own tools";
    return std::nullopt;
}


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

}  // namespace

std::optional<std::string> validate_plugin_server(const AcpPluginServer& server) {
    if (auto bad = validate_plugin_name(server.name)) return bad;
    if (base::is_blank(server.command)) return "Enter the command that starts the plugin";
    const bool too_large =
        server.command.size() > kTextBytes || server.args.size() > kListEntries || server.env.size() > kListEntries ||
        std::any_of(server.args.begin(), server.args.end(), [](const std::string& a) { return a.size() > kTextBytes; }) ||
        std::any_of(server.env.begin(), server.env.end(), [](const auto& e) {
            return e.first.empty() || e.first.size() > kKeyBytes || e.second.size() > kTextBytes;
        });
    if (too_large) return "Plugin command, arguments or environment exceed the size limits";
    for (const auto& [key, value] : server.env)
        if (!std::all_of(key.begin(), key.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            }))
            return "Environment variable names use letters, digits and _";
    return std::nullopt;
}

std::vector<AcpPluginServer> parse_mcp_plugins_env(const platform::VariableList& launch_env) {
    auto entry = std::find_if(launch_env.begin(), launch_env.end(),
                              [](const auto& e) { return e.first == mcp_plugins_variable; });
    if (entry == launch_env.end()) return {};
    auto parsed = json::parse(entry->second);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<AcpPluginServer> servers;
    for (const auto& element : parsed->as_array()) {
        auto server = read_server(element);
        if (!server || validate_plugin_server(*server)) return {};
        servers.push_back(std::move(*server));
    }
    return servers;
}

}  // namespace vantoril::agents
