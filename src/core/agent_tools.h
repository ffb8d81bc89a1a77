#pragma once
// The application's agent tools: the built-in tools, then the tools features
// add. The desk dispatch routes every call by this table, hands it to the
// executor and lists it to agents.
#include "base/result.h"
#include "tools/tool_table.h"

namespace vantoril::window {

const tools::ToolTable& agent_tools();

// A feature adds its tool at start, before any call is routed; a taken name is
// refused without effect.
Result<void> add_agent_tool(tools::AgentTool tool);

}  // namespace vantoril::window
