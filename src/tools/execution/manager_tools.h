#pragma once
// The manager layer's tools (quarryden_task, _message, _manager, _launch):
// each call's effect, its durable receipt and its outcome enter the manager
// state in one gated mutation, or nothing does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/tool_request_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/structured_message.h"
#include "tools/tool_table.h"

namespace vantoril::tools {

inline constexpr std::size_t kToolOutcomeRetention = 256;

struct ManagerToolCall {
    std::string tool;
    json::Value arguments;
    std::string call_id;
    std::string durable_key;  // "native:" + namespace + ":" + call ID
    std::string canonical_request;
    std::string receipt_namespace;
    std::uint64_t caller = 0;
    std::uint64_t workspace_id = 0;
    bool caller_allows_edits = false;
    std::optional<manager::LaunchRequest> launch;  // quarryden_launch: read and validated already
};

// Runs inside a gated mutation only.
Result<json::Value> handle_manager_tool(const ManagerToolCall& call, manager::ManagerSnapshot& state,
                                        const manager::ManagerNeighbourChecks& neighbours);
Result<json::Value> run_manager_tool_call(manager::runtime::ManagerRuntime& runtime, const ManagerToolCall& call);

// Gives the manager layer's rows of `table` their handlers (and the launch its check).
void bind_manager_tool_handlers(ToolTable& table);

using handlers::send_structured_message;

// Active agents of the workspace whose display name equals `name`, in record order.
std::vector<std::uint64_t> collect_agent_ids_by_name(const std::vector<manager::AgentRecord>& agents,
                                                     std::uint64_t workspace_id, std::string_view name);

}  // namespace vantoril::tools
