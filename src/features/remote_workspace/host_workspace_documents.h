#pragma once
// The host's workspace-level documents that are not the workspace itself:
// notifications, the plan list and one plan.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desks/desks.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_window_operations.h"
#include "plans/plan_files.h"
#include "storage/settings.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {

// The rows of the host's state snapshot: the workspace's agent desks (id,
// generation, name, activity, stopped, approvals; `approvals` holds one count
// per desk) and its managed tasks (id, revision, state), in list order.
std::vector<workspace_net::NotificationAgent> list_host_agents_json(const DeskFacts& desks,
                                                                   const std::vector<std::size_t>& approvals,
                                                                   std::uint64_t workspace);
std::vector<workspace_net::NotificationTask> list_host_tasks_json(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t workspace);

// {"agents": the workspace's desks with their waiting approvals (`approvals`
// holds one count per desk), "tasks": the workspace's managed tasks}.
json::Value build_notifications_document(const DeskFacts& desks, const std::vector<std::size_t>& approvals,
                                         const manager::ManagerSnapshot& state, std::uint64_t workspace);

// One object per plan summary, in listing order: "name", "title", "bytes",
// "updated" (seconds since the Unix epoch) and "revision" (null when the
// summary has none).
json::Value project_plan_list_entries(std::span<const plans::PlanSummary> plans);

// {"plans": the workspace folder's plans, "truncated"}; the listing's failure.
Result<json::Value> build_plans_document(const storage::Workspace& workspace);

// Records a plan's observed revisions in the manager state through its
// storage gate (`record_observed_plan_revisions`); none without a manager.
using PlanObservationRecorder = std::function<Result<void>(const manager::runtime::ObservedPlan&)>;

// The plan's name, title, revision and content. Its observed title and
// revision are recorded; a failure of that is "observation_error", not a
// failure of the document.
Result<json::Value> build_plan_document(const storage::Workspace& workspace, std::string_view name,
                                        const PlanObservationRecorder& record);

}  // namespace vantoril::app
