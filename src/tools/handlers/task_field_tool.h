#pragma once
// quarryden_task_field: a manager moves a task's description or acceptance
// criteria into a new plan file, or brings it back into the task.
#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

Result<json::Value> execute_task_field_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                 const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                 const HandlerCall& call);

}  // namespace vantoril::tools::handlers
