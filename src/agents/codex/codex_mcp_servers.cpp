/*
 * Turns plugin servers, and the tool bridge if there is one, into "-c" overrides for the Codex
 * command line plus the variables those servers need. Each server passes through add_server, which
 * either adds all its arguments and variables or leaves it out with a notice. Servers are taken in
 * order and share one environment, so an earlier one can rule out a later one.
 */
#include "agents/codex/codex_mcp_servers.h"

#include <algorithm>

#include <fmt/format.h>

#include "agents/acp/acp_plugin_servers.h"
#include "base/utf8.h"

namespace vantoril::agents {
namespace {

// Codex splits an override's key at every dot and does not read quoted
// keys, so a server name must be a bare TOML key.
bool bare_key(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// A value Codex reads as the text itself: anything that is not valid UTF-8
// would make the override fail as TOML, and Codex would take it literally.
bool writable_text(std::string_view text) { return base::is_valid_utf8(text); }

// An equals sign would end the name early in an environment entry, and a null character would cut
// the entry short.
bool variable_name(std::string_view name) {
    return !name.empty() && writable_text(name) && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

const std::string* value_of(const platform::VariableList& environment, std::string_view name) {
    for (const auto& [key, value] : environment)
        if (key == name) return &value;
    return nullptr;
}

std::string toml_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        out += toml_quote(texts[i]);
    }
    return out + "]";
}

std::string left_out(std::string_view name, std::string_view reason) {
    return fmt::format("Plugin \"{}\" was not handed to Codex: {}", name, reason);
}

// Why the server cannot be written as overrides, if it cannot.
std::optional<std::string> unwritable(const AcpPluginServer& server) {
    if (!bare_key(server.name)) return left_out(server.name, "its name cannot be written as a Codex setting");
    bool texts = writable_text(server.command) &&
                 std::all_of(server.args.begin(), server.args.end(), [](const std::string& a) { return writable_text(a); });
    // Variable values also may not hold a null character, because they travel in the process
    // environment and not through toml_quote, which can escape one.
    for (const auto& [key, value] : server.env)
        texts = texts && variable_name(key) && writable_text(value) && value.find('\0') == std::string::npos;
    if (!texts) return left_out(server.name, "its command, arguments or variables are not plain text");
    return std::nullopt;
}

void add_server(CodexMcpServers& out, const AcpPluginServer& server, const platform::VariableList& child_environment) {
    if (auto why = unwritable(server)) {
        out.notices.push_back(std::move(*why));
        return;
    }
    // New variables are gathered here first, so a server refused at its last variable leaves
    // nothing behind in out.
    platform::VariableList added;
    for (const auto& [key, value] : server.env) {
        // All servers share Codex's environment, so a name can have one value only. If an earlier
        // server set TOKEN to "a", a later one asking for "a" is accepted and adds nothing, while
        // one asking for "b" is left out.
        const std::string* earlier = value_of(out.environment, key);
        if (!earlier) earlier = value_of(child_environment, key);
        if (earlier && *earlier != value) {
            out.notices.push_back(
                left_out(server.name, fmt::format("its variable {} would replace another value of Codex's own", key)));
            return;
        }
        // A name listed twice by the same server keeps its first value.
        if (!earlier && !value_of(added, key)) added.emplace_back(key, value);
    }
    for (auto& argument : codex_mcp_server_args(server)) out.args.push_back(std::move(argument));
    for (auto& variable : added) out.environment.push_back(std::move(variable));
}

}  // namespace

std::string toml_quote(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (char c : text) {
        // The unsigned form matters where char is signed: a UTF-8 byte such as 0xC3 would be
        // negative there, pass the test for values below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes three overrides for one server. Only the variable names appear in them; the values go
// through the environment and so stay off the command line. The name must already have passed
// bare_key, as it is put into the key unquoted.
std::vector<std::string> codex_mcp_server_args(const AcpPluginServer& server) {
    const std::string prefix = "mcp_servers." + server.name + ".";
    std::vector<std::string> names;
    for (const auto& entry : server.env) names.push_back(entry.first);
    // Sorting comes first because unique removes only neighbouring duplicates. It also makes the
    // output independent of the order in env.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return {"-c", prefix + "command=" + toml_quote(server.command),
            "-c", prefix + "args=" + toml_array(server.args),
            "-c", prefix + "env_vars=" + toml_array(names)};
}

CodexMcpServers codex_mcp_config_args(const std::optional<providers::ToolBridge>& bridge,
                                      const std::vector<AcpPluginServer>& servers,
                                      const platform::VariableList& child_environment) {
    CodexMcpServers out;
    // The bridge goes first, so when a plugin wants a different value for the same variable, the
    // plugin is the one left out.
    if (bridge) add_server(out, quarryden_server_entry(*bridge), child_environment);
    for (const auto& server : servers) add_server(out, server, child_environment);
    return out;
}

CodexMcpServers codex_mcp_plugin_args_from_env(const platform::VariableList& launch_env,
                                               const platform::VariableList& child_environment) {
    return codex_mcp_config_args(std::nullopt, parse_mcp_plugins_env(launch_env), child_environment);
}

}  // namespace vantoril::agents
