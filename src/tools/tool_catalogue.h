#pragma once
// The built-in tools' rows with their descriptions and input schemas. The
// schemas are also the wire form of the tools' arguments.
#include <string>
#include <vector>

#include "json/value.h"
#include "tools/tool_table.h"

namespace vantoril::tools {

// The 18 tool entries of the built-in table that Codex agents are offered, each
// {"description", "inputSchema", "name", "type": "function"}.
std::vector<json::Value> build_quarryden_tool_catalogue();

// A Codex thread's dynamic tools from `table`: its Codex entries, then the
// image reader, which the window answers as it answers the MCP call.
std::vector<json::Value> build_codex_dynamic_tools(const ToolTable& table);

// quarryden_report's schema: one closed object per operation joined by anyOf.
json::Value build_report_input_schema();
// quarryden_report's schema as one closed object that requires only operation.
json::Value build_flat_report_input_schema();

}  // namespace vantoril::tools
