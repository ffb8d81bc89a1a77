#pragma once
// Request IDs of the calls that the MCP server forwards: stable for the same tool
// and arguments, unique per call for the tools that only read application state.
#include <string>
#include <string_view>

#include "json/value.h"

namespace vantoril::tools {

// Keys written raw and sorted, no white space. Not the receipts' canonical request text.
std::string canonical_json_text(const json::Value& value);

// "mcp-" + 16 hex digits, optionally "-r" + 16 hex digits.
std::string derive_tool_request_id(std::string_view tool, const json::Value& arguments);

}  // namespace vantoril::tools
