#pragma once
// The tool lists that the window answers to a quarryden_mcp_tools call, and the
// MCP server's mapping of one listed entry.
#include <optional>
#include <vector>

#include "json/value.h"
#include "tools/tool_bridge.h"
#include "tools/tool_table.h"

namespace vantoril::tools {

// The listed tools of `table` that the session's caller may call, in table
// order, then the plugin tools. A structured agent: the agent tool list and the
// image tool. A terminal session or plugin panel: quarryden_workspace,
// quarryden_plugin and the image tool. Each row gives its own MCP schema
// (quarryden_report's flat form), so no list rewrites entries by name.
AppToolReply build_agent_mcp_tools_reply(const std::vector<json::Value>& plugin_tools,
                                         const ToolTable& table = builtin_tool_table());
AppToolReply build_session_mcp_tools_reply(const std::vector<json::Value>& plugin_tools,
                                           const ToolTable& table = builtin_tool_table());

// A plugin's own endpoint: the session's tools but quarryden_plugin, then
// the plugin's own tools.
AppToolReply build_plugin_mcp_tools_reply(const std::vector<json::Value>& plugin_tools,
                                          const ToolTable& table = builtin_tool_table());

// {name, description, inputSchema}; none when the entry has no string name.
std::optional<json::Value> map_mcp_tool_entry(const json::Value& entry);

}  // namespace vantoril::tools
