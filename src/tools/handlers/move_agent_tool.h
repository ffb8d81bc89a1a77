#pragma once
// quarryden_move_agent: a running manager moves one worker's desk to another
// room of its workspace; the worker's session keeps running.
#include "base/result.h"
#include "json/value.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

Result<json::Value> execute_move_agent_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                 const HandlerCaller& caller, const HandlerCall& call);

}  // namespace vantoril::tools::handlers
