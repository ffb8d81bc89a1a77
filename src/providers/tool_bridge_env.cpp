/*
 * Looks up the three bridge variables in a launch environment and copies their values into a
 * ToolBridge.
 */
#include "providers/tool_bridge_env.h"

namespace vantoril::providers {

std::optional<ToolBridge> find_tool_bridge_env(const platform::VariableList& environment) {
    // Names match exactly, case included, and a variable with an empty value still counts as
    // present.
    auto first = [&](std::string_view name) -> const std::string* {
        for (const auto& [key, value] : environment) {
            if (key == name) return &value;
        }
        return nullptr;
    };
    const std::string* exe = first(tool_bridge_executable_variable);
    const std::string* endpoint = first(tool_bridge_endpoint_variable);
    const std::string* token = first(tool_bridge_token_variable);
    if (!exe || !endpoint || !token) return std::nullopt;
    return ToolBridge{*exe, *endpoint, *token};
}

}  // namespace vantoril::providers
