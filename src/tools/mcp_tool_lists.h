#pragma once
// The tool lists that the window answers to a quarryden_mcp_tools call, and the
// MCP server's mapping of one listed entry.
#include <optional>
#include <vector>

#include "json/value.h"
#include "tools/tool_bridge.h"

namespace vantoril::tools {

// A structured agent: the agent tool list, the image tool, then the plugin tools.
AppToolReply build_agent_mcp_tools_reply(const std::vector<json::Value>& plugin_tools);
// A terminal session or plugin panel: quarryden_workspace, quarryden_plugin, the
// image tool, then the plugin tools.
AppToolReply build_session_mcp_tools_reply(const std::vector<json::Value>& plugin_tools);

// {name, description, inputSchema}; none when the entry has no string name.
std::optional<json::Value> map_mcp_tool_entry(const json::Value& entry);

}  // namespace vantoril::tools
