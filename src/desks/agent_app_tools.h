#pragma once
// The application's own tools that a desk agent without a manager role calls
// directly: new agents in a room, the workspace snapshot and a message to
// another agent. Window thread only.
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "core/desk_id.h"
#include "json/value.h"
#include "tools/execution/tool_call.h"
#include "tools/tool_table.h"

namespace vantoril::manager {
struct ManagerSnapshot;
}
namespace vantoril::storage {
struct Settings;
}

namespace vantoril::window {

class CommandEffects;
class DeskBoard;
struct WorkspaceEditor;

struct AgentAppToolContext {
    DeskBoard& board;
    const storage::Settings& settings;
    const manager::ManagerSnapshot* manager = nullptr;  // none: no manager state is open
    // What quarryden_launch starts agents with; without them it is refused.
    WorkspaceEditor* editor = nullptr;
    CommandEffects* effects = nullptr;
    // Whether a CLI of the provider ("codex", "claude", ...) was located.
    std::function<bool(std::string_view provider)> provider_located;
    bool installer_running = false;
};

// A JSON object, or one sentence; `desk` is the caller's agent desk. The
// call's row in window_tools() names its handler.
Result<json::Value> execute_agent_app_tool(AgentAppToolContext& context, DeskId desk, const tools::ToolCall& call);

// Gives the rows these tools carry out their handlers (`app_run`).
void bind_agent_app_tools(tools::ToolTable& table);

}  // namespace vantoril::window
