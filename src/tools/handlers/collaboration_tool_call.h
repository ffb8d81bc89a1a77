#pragma once
// quarryden_collaboration: a manager's change of its workspace's collaboration
// graph, guarded by the workspace configuration revision, saved with the
// settings and committed with its durable receipt.
#include <vector>

#include "base/result.h"
#include "collaboration/collaboration_tool.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

// The workspace's agents as the collaboration tool resolves names.
std::vector<campus::ToolAgent> collect_collaboration_tool_agents(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t workspace_id);

Result<json::Value> execute_collaboration_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                    const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                    const HandlerCall& call);

}  // namespace vantoril::tools::handlers
