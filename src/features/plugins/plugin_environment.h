#pragma once
// The two launch-environment entries that tell an agent or a terminal desk
// about its workspace's plugins: BRINMARSH_QUARRYDEN_MCP_PLUGINS lists the
// per-agent plugins as servers for the child to start itself, and
// BRINMARSH_QUARRYDEN_PLUGIN_TOOLS the tools of the shared plugins that the
// program serves through its own processes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/process.h"
#include "storage/workspace.h"

namespace vantoril::plugins {

inline constexpr std::string_view kMcpPluginsVariable = "BRINMARSH_QUARRYDEN_MCP_PLUGINS";
inline constexpr std::string_view kPluginToolsVariable = "BRINMARSH_QUARRYDEN_PLUGIN_TOOLS";
// A shared plugin's tool that serves its panel, never offered to agents.
inline constexpr std::string_view kPanelToolName = "polvane_panel";
// Whether the tools hold the panel tool.
bool has_panel_tool(const std::vector<storage::Tool>& tools);

using EnvEntry = std::pair<std::string, std::string>;

// The server part of each private plugin whose command may start now: enabled,
// with a command, and not waiting for the person's approval; in list order.
std::vector<storage::PluginServer> select_mcp_plugin_servers(const storage::Workspace& workspace);

// BRINMARSH_QUARRYDEN_MCP_PLUGINS with the servers as one compact JSON array
// of {"name","command","args","env"}; nothing for an empty list.
std::optional<EnvEntry> mcp_plugins_env_entry(const std::vector<storage::PluginServer>& servers);

// One tool of a shared plugin as agents see it.
struct PluginToolDescriptor {
    std::string name;         // what agents call
    std::string plugin_name;  // the plugin's name
    std::string tool;         // the tool's own name in the plugin
    std::string description;
    json::Value input_schema;
    std::uint64_t plugin_id = 0;

    bool operator==(const PluginToolDescriptor&) const = default;
};

// Whether a tool of this input schema can be offered to agents: an object
// schema ("type" "object"), or none at all, which takes an empty object. MCP
// clients refuse a whole tool list for one tool of any other schema.
bool offerable_input_schema(const json::Value& schema);
// The names of the plugin's tools, but its panel tool, whose input schema cannot be offered.
std::vector<std::string> tools_of_unofferable_schema(const storage::WorkspacePlugin& plugin);

// The stored tools of the enabled, shared plugins with a command, in list and
// tool order, but their panel tools and the tools whose input schema cannot be
// offered. A tool keeps its name unless another
// offered plugin has a tool of that name or the name begins with "quarryden_"
// or "application_": then it is "<plugin>_<tool>".
std::vector<PluginToolDescriptor> offered_plugin_tools(const std::vector<storage::WorkspacePlugin>& plugins);
// {"description","inputSchema","name","type":"function"} of one offered tool.
json::Value plugin_tool_entry(const PluginToolDescriptor& tool);
std::vector<json::Value> plugin_tool_entries(const std::vector<PluginToolDescriptor>& tools);

// BRINMARSH_QUARRYDEN_PLUGIN_TOOLS with the definitions as one compact JSON
// array; nothing for an empty list.
std::optional<EnvEntry> plugin_tools_env_entry(const std::vector<json::Value>& definitions);

// The child's environment with both entries made afresh from the workspace it
// starts in: every earlier pair of either name (exact bytes) is removed, the
// others keep their order, and each entry that has content is appended, the
// servers first.
platform::VariableList add_plugin_env_entries(const storage::Workspace& workspace, platform::VariableList environment);

}  // namespace vantoril::plugins
