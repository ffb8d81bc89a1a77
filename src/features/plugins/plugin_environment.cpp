/*
 * Turns a workspace's plugins into at most two environment entries for a child process. Servers
 * are selected and written as JSON text; stored tools are filtered, named, turned into definitions
 * and written as one array. add_plugin_env_entries runs both paths and replaces whatever the
 * environment held under the two names. An empty list gives no entry on either path, and this code
 * keeps no state between calls.
 */
#include "features/plugins/plugin_environment.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "json/record.h"
#include "json/writer.h"
#include "storage/settings_json.h"
#include "storage/workspace_operations.h"

namespace vantoril::plugins {
namespace {

// Private plugins are left out because the child gets them through the servers entry and starts
// them itself; listing their tools here would announce them by two routes.
bool offers_tools_to_agents(const storage::WorkspacePlugin& plugin) {
    return plugin.enabled && !plugin.private_ && !plugin.server.command.empty();
}

// Names that would pass for the program's own tools are always qualified.
bool own_tool_prefix(std::string_view name) { return name.starts_with("quarryden_") || name.starts_with("application_"); }

}  // namespace

bool has_panel_tool(const std::vector<storage::Tool>& tools) {
    for (const auto& tool : tools)
        if (tool.name == kPanelToolName) return true;
    return false;
}

// A null schema passes because plugin_tool_entry writes a plain object schema in its place. The
// two must stay in step.
bool offerable_input_schema(const json::Value& schema) {
    if (schema.is_null()) return true;
    const auto type = json::member_string(schema, "type");
    return type && *type == "object";
}

std::vector<std::string> tools_of_unofferable_schema(const storage::WorkspacePlugin& plugin) {
    std::vector<std::string> names;
    for (const auto& tool : plugin.tools)
        if (tool.name != kPanelToolName && !offerable_input_schema(tool.input_schema)) names.push_back(tool.name);
    return names;
}

std::vector<storage::PluginServer> select_mcp_plugin_servers(const storage::Workspace& workspace) {
    return storage::workspace_plugin_servers(workspace);
}

std::optional<EnvEntry> mcp_plugins_env_entry(const std::vector<storage::PluginServer>& servers) {
    if (servers.empty()) return std::nullopt;
    auto text = json::try_write_to_text(servers, json::TextForm::Compact);
    // A list that cannot be written gives the same result as an empty one, so the child is started
    // without the entry and the caller sees no error.
    if (!text) return std::nullopt;
    return EnvEntry{std::string(kMcpPluginsVariable), std::move(*text)};
}

std::vector<PluginToolDescriptor> offered_plugin_tools(const std::vector<storage::WorkspacePlugin>& plugins) {
    // The first plugin offering a name keeps it, so the names a client has
    // already read stay valid when a later plugin brings the same one; only
    // the later plugins' tools are qualified.
    std::set<std::string_view> taken;
    std::vector<PluginToolDescriptor> offered;
    for (const auto& plugin : plugins) {
        if (!offers_tools_to_agents(plugin)) continue;
        for (const auto& tool : plugin.tools) {
            if (tool.name == kPanelToolName || !offerable_input_schema(tool.input_schema)) continue;
            // If plugins "a" and "b" both offer "run", the results are "run" and "b_run". The
            // prefix test comes first and cuts the insert short, so such a name is qualified even
            // for its first plugin and never enters the set. The set holds views into the plugins'
            // own strings, which stay unchanged during the loop.
            const bool qualified = own_tool_prefix(tool.name) || !taken.insert(tool.name).second;
            offered.push_back({qualified ? plugin.server.name + "_" + tool.name : tool.name, plugin.server.name,
                               tool.name, tool.description, tool.input_schema, plugin.id});
        }
    }
    return offered;
}

json::Value plugin_tool_entry(const PluginToolDescriptor& tool) {
    // A description of white space alone counts as empty and gets the general sentence. "  Lists
    // files " from a plugin "disk" becomes "Lists files (plugin: disk)".
    const std::string_view description = base::trim_unicode_white_space(tool.description);
    json::Object definition;
    definition.set("type", "function");
    definition.set("name", tool.name);
    definition.set("description", description.empty() ? "A tool of the " + tool.plugin_name + " plugin."
                                                      : std::string(description) + " (plugin: " + tool.plugin_name + ")");
    if (tool.input_schema.is_object()) {
        definition.set("inputSchema", tool.input_schema);
    } else {
        json::Object any_object;
        any_object.set("type", "object");
        definition.set("inputSchema", json::Value(std::move(any_object)));
    }
    return json::Value(std::move(definition));
}

std::vector<json::Value> plugin_tool_entries(const std::vector<PluginToolDescriptor>& tools) {
    std::vector<json::Value> definitions;
    definitions.reserve(tools.size());
    for (const auto& tool : tools) definitions.push_back(plugin_tool_entry(tool));
    return definitions;
}

std::optional<EnvEntry> plugin_tools_env_entry(const std::vector<json::Value>& definitions) {
    if (definitions.empty()) return std::nullopt;
    json::Array array;
    array.reserve(definitions.size());
    for (const auto& definition : definitions) array.push_back(definition);
    return EnvEntry{std::string(kPluginToolsVariable), json::write_compact(json::Value(std::move(array)))};
}

platform::VariableList add_plugin_env_entries(const storage::Workspace& workspace, platform::VariableList environment) {
    // Removal does not depend on there being anything to append. A child of a workspace without
    // plugins would otherwise inherit the entries of the environment it was started from.
    std::erase_if(environment, [](const EnvEntry& entry) {
        return entry.first == kMcpPluginsVariable || entry.first == kPluginToolsVariable;
    });
    if (auto servers = mcp_plugins_env_entry(select_mcp_plugin_servers(workspace))) environment.push_back(std::move(*servers));
    if (auto tools = plugin_tools_env_entry(plugin_tool_entries(offered_plugin_tools(workspace.plugins))))
        environment.push_back(std::move(*tools));
    return environment;
}

}  // namespace vantoril::plugins
