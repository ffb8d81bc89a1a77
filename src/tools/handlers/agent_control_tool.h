#pragma once
// quarryden_agent: a manager asks the provider to stop or interrupt one live
// agent of its workspace; the reply says it was requested, not done.
#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

Result<json::Value> execute_agent_control_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                    const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                    const HandlerCall& call);

}  // namespace vantoril::tools::handlers
