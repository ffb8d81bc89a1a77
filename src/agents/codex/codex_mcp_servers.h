#pragma once
// MCP servers handed to the Codex CLI as "-c mcp_servers.<name>.*" overrides:
// the program's own tool server for a Codex terminal, and the per-agent
// plugin servers that a launch environment names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_conversation.h"
#include "platform/process.h"
#include "providers/tool_bridge_env.h"

namespace vantoril::agents {

// The text as a TOML basic string: tab, line feed, carriage return, quote and
// backslash as their short escapes, every other control character and DEL as
// \uXXXX (upper-case hexadecimal), everything else unchanged.
std::string toml_quote(std::string_view text);

// Command-line arguments are readable by every local user, so a server's
// variable values never go there. Codex forwards the variables named in a
// server's "env_vars" from its own environment, so each value is added to the
// child's environment under its own name and the override names it only.
struct CodexMcpServers {
    std::vector<std::string> args;       // "-c", override, ... in server order
    platform::VariableList environment;  // to add to the child's environment
    std::vector<std::string> notices;    // one sentence per server left out
};

// Six arguments: "-c" and the command, "-c" and the arguments, "-c" and the
// names of the variables, under "mcp_servers.<name>.".
std::vector<std::string> codex_mcp_server_args(const AcpPluginServer& server);

// The own tool server ("quarryden", when the bridge is known), then every
// listed server. `child_environment` is what the child gets without them: a
// server whose variable would change one of its values, or would take another
// value than an earlier server gave it, is left out, as is one whose name or
// texts cannot be written as a Codex override.
CodexMcpServers codex_mcp_config_args(const std::optional<providers::ToolBridge>& bridge,
                                      const std::vector<AcpPluginServer>& servers,
                                      const platform::VariableList& child_environment);

// The plugin servers of BRINMARSH_QUARRYDEN_MCP_PLUGINS in `launch_env`, for a
// Codex app server (whose own tools are its session's dynamic tools).
CodexMcpServers codex_mcp_plugin_args_from_env(const platform::VariableList& launch_env,
                                               const platform::VariableList& child_environment);

}  // namespace vantoril::agents
