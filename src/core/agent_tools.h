#pragma once
// The application's agent tools, the built-in ones. The desk dispatch routes
// every call by this table, hands it to the executor and lists it to agents.
#include "base/result.h"
#include "tools/tool_table.h"

namespace vantoril::window {

const tools::ToolTable& agent_tools();

}  // namespace vantoril::window
