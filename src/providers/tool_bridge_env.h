#pragma once
// The tool bridge a launch environment names: the program a provider starts as
// its MCP server, and the window's loopback endpoint with its session token.
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace vantoril::providers {

inline constexpr char tool_bridge_executable_variable[] = "BRINMARSH_QUARRYDEN_EXE";
inline constexpr char tool_bridge_endpoint_variable[] = "BRINMARSH_QUARRYDEN_ENDPOINT";
inline constexpr char tool_bridge_token_variable[] = "BRINMARSH_QUARRYDEN_TOKEN";

struct ToolBridge {
    std::string executable;
    std::string endpoint;
    std::string token;
};

// The first value of each of the three names; none unless all three are there.
std::optional<ToolBridge> find_tool_bridge_env(const platform::VariableList& environment);

}  // namespace vantoril::providers
