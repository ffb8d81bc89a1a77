#pragma once
// The plugins' MCP servers that a launch environment names, as a provider
// conversation offers them to its agent.
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"
#include "platform/process.h"

namespace vantoril::agents {

inline constexpr std::string_view mcp_plugins_variable = "BRINMARSH_QUARRYDEN_MCP_PLUGINS";

// The servers of the first BRINMARSH_QUARRYDEN_MCP_PLUGINS entry; empty when it
// is missing or unreadable, or when any server fails storage::validate_plugin_server.
std::vector<AcpPluginServer> parse_mcp_plugins_env(const platform::VariableList& launch_env);

}  // namespace vantoril::agents
