#pragma once
// Conversions the plugin layer uses when it hands workspace plugins to agents:
// the plugin-tool entry, server arguments resolved against the plugin folder,
// and quoted environment entries.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "base/result.h"

namespace vantoril::manager::control_center {

struct PluginToolDescriptor {
    std::string name;  // unique across the workspace's plugins
    std::string plugin_name;
    std::string description;
    json::Value input_schema;
};

// {"description", "inputSchema", "name", "type": "function"}.
json::Value plugin_tool_entry(const PluginToolDescriptor& tool);

// Each argument that names a regular file in the plugin folder becomes that
// file's full path; options ("-..."), and everything else, pass unchanged.
std::vector<std::string> resolve_plugin_arguments(const std::filesystem::path& plugin_folder,
                                                  const std::vector<std::string>& arguments);

// "key"="value" per pair, in key order, with TOML basic-string escapes.
std::string quote_env_text(std::string_view text);
std::vector<std::string> quoted_env_entries(const std::map<std::string, std::string>& env);

// The server's environment as a configuration-file table,
// `[mcp_servers.<name>.env]` and one quoted entry per line, for a private
// (0600) file: a server environment often holds tokens, so it never goes on a
// command line. Only a validated plugin name is accepted, so no key path can
// be injected through it.
Result<std::string> mcp_server_env_table(std::string_view server_name, const std::map<std::string, std::string>& env);

// Plugin names: 1 to 32 bytes of lower-case letters, digits, "-" and "_",
// starting with a letter or digit.
bool is_validated_plugin_name(std::string_view name);

}  // namespace vantoril::manager::control_center
