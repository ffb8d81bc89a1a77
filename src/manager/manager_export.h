#pragma once
// One workspace's share of the manager records: references into the live
// state, in the order of its lists.
#include <cstdint>
#include <vector>

#include "manager/manager_records.h"

namespace vantoril::manager {

// A launch belongs to the workspace of the room it launches into.
bool launch_in_workspace(const ManagerSnapshot& state, const LaunchIntent& launch, std::uint64_t workspace_id);

std::vector<const ManagedTask*> collect_workspace_tasks(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const AgentRecord*> collect_workspace_agents(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const Delivery*> collect_workspace_deliveries(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const WorkerTemplate*> collect_workspace_templates(const ManagerSnapshot& state,
                                                               std::uint64_t workspace_id);
// Workspace and room roles alike.
std::vector<const ManagerRecord*> collect_workspace_managers(const ManagerSnapshot& state,
                                                             std::uint64_t workspace_id);
// Through their task.
std::vector<const HandoffReceipt*> collect_workspace_handoffs(const ManagerSnapshot& state,
                                                              std::uint64_t workspace_id);
std::vector<const TaskStepJournal*> collect_workspace_task_step_journals(const ManagerSnapshot& state,
                                                                         std::uint64_t workspace_id);
// Worker launches into a room of the workspace; other effects belong to none.
std::vector<const LaunchIntent*> collect_workspace_launches(const ManagerSnapshot& state, std::uint64_t workspace_id);
// Through their agent, oldest first.
std::vector<const ReceiptTombstone*> collect_workspace_receipt_tombstones(const ManagerSnapshot& state,
                                                                          std::uint64_t workspace_id);
std::vector<const CommandOutcome*> collect_workspace_outcomes(const ManagerSnapshot& state,
                                                              std::uint64_t workspace_id);

}  // namespace vantoril::manager
