#pragma once
// The application's own tools that a desk agent without a manager role calls
// directly: the workspace snapshot, a message to another agent and the plan
// tool. Window thread only.
#include <cstddef>
#include <functional>

#include "base/result.h"
#include "json/value.h"
#include "tools/execution/tool_call.h"

namespace vantoril::manager {
struct ManagerSnapshot;
}
namespace vantoril::storage {
struct Settings;
}

namespace vantoril::window {

class DeskBoard;

struct AgentAppToolContext {
    DeskBoard& board;
    const storage::Settings& settings;
    const manager::ManagerSnapshot* manager = nullptr;  // none: no manager state is open
    // quarryden_plan for the caller's workspace.
    std::function<Result<json::Value>(const tools::ToolCall&)> plan;
};

// A JSON object, or one sentence.
Result<json::Value> execute_agent_app_tool(AgentAppToolContext& context, std::size_t desk, const tools::ToolCall& call);

}  // namespace vantoril::window
