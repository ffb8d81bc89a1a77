#pragma once
// The plugins' MCP servers that a launch environment names, as a provider
// conversation offers them to its agent.
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"
#include "platform/process.h"
#include "providers/tool_bridge_env.h"

namespace vantoril::agents {

inline constexpr std::string_view mcp_plugins_variable = "BRINMARSH_QUARRYDEN_MCP_PLUGINS";

// The servers of the first BRINMARSH_QUARRYDEN_MCP_PLUGINS entry; empty when it
// is missing or unreadable, or when any server fails storage::validate_plugin_server.
std::vector<AcpPluginServer> parse_mcp_plugins_env(const platform::VariableList& launch_env);

// The program's own tool server: "quarryden", the bridge executable with
// "--mcp-server", and the bridge's endpoint and token as its variables. It
// bears the reserved name and is never validated as a plugin.
AcpPluginServer quarryden_server_entry(const providers::ToolBridge& bridge);

}  // namespace vantoril::agents
