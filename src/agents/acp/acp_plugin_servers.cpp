/*
 * Turns one launch variable into MCP server entries, all or none, and builds the separate entry
 * for the program's own tool server.
 */
#include "agents/acp/acp_plugin_servers.h"

#include <algorithm>

#include "storage/plugin_checks.h"
#include "storage/settings_json.h"

namespace vantoril::agents {

std::vector<AcpPluginServer> parse_mcp_plugins_env(const platform::VariableList& launch_env) {
    auto entry = std::find_if(launch_env.begin(), launch_env.end(),
                              [](const auto& e) { return e.first == mcp_plugins_variable; });
    if (entry == launch_env.end()) return {};
    auto read = storage::read_plugin_servers(entry->second);
    if (!read) return {};
    std::vector<AcpPluginServer> servers;
    for (storage::PluginServer& server : *read) {
        // Returning here also drops servers already collected: if the second of three fails, the
        // first is not offered either. The check must come before the moves below, which empty the
        // server's strings.
        if (!storage::validate_plugin_server(server)) return {};
        servers.push_back({std::move(server.name), std::move(server.command), std::move(server.args),
                           {server.env.begin(), server.env.end()}});
    }
    return servers;
}

AcpPluginServer quarryden_server_entry(const providers::ToolBridge& bridge) {
    return {"quarryden",
            bridge.executable,
            {"--mcp-server"},
            {{providers::tool_bridge_endpoint_variable, bridge.endpoint},
             {providers::tool_bridge_token_variable, bridge.token}}};
}

}  // namespace vantoril::agents
