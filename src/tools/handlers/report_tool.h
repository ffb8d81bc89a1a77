#pragma once
// quarryden_report: a worker's declared steps, step updates, submitted result
// and paged review feedback on its own assignment.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/request_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

inline constexpr std::uint64_t kFeedbackPageLimit = 8192;

struct PinnedPlan {
    std::string name;
    std::string title;
    std::string revision;
};

Result<PinnedPlan> pin_implementation_plan(const std::filesystem::path& workspace_folder,
                                           const manager::WorkerImplementationPlan& plan);

// One operation on the state (no gate, no receipt); `now_ms` stamps step changes.
Result<json::Value> handle_report_tool(manager::ManagerSnapshot& state, std::uint64_t caller,
                                       const manager::WorkerReport& report, std::uint64_t now_ms,
                                       const manager::ManagerNeighbourChecks& neighbours);

// declare_steps, update_step or submit behind the gate with its receipt; a
// pinned plan is linked to the task as its implementation spec first.
Result<json::Value> submit_worker_report_call(manager::runtime::ManagerRuntime& runtime,
                                         manager::WorkerReport report, std::uint64_t caller,
                                         const std::optional<PinnedPlan>& pinned,
                                         const std::string& receipt_namespace, const HandlerCall& call);

// The report front: reads the arguments, answers read_feedback directly, pins
// a declared plan and runs the other operations behind the gate with their receipt.
Result<json::Value> execute_report_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                             const HandlerCaller& caller, const HandlerCall& call);

}  // namespace vantoril::tools::handlers
