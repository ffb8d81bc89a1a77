#pragma once
// One workspace's share of the manager records: references into the live
// state, in the order of its lists.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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
// The queue entries addressed to one manager, oldest first.
std::vector<const PendingManagerEvent*> collect_manager_events(const std::vector<PendingManagerEvent>& events,
                                                               std::uint64_t manager_id);
std::vector<const CommandOutcome*> collect_manager_outcomes(const base::SharedList<CommandOutcome>& outcomes,
                                                            std::uint64_t manager_id);
std::vector<const CommandOutcome*> collect_workspace_outcomes(const ManagerSnapshot& state,
                                                              std::uint64_t workspace_id);

// The managers that cover a room for dispatch, in list order: its room
// managers, and the workspace managers whose agent is active with a session
// in the same workspace.
std::vector<const ManagerRecord*> collect_managers_covering_room(const ManagerSnapshot& state,
                                                                 std::uint64_t workspace_id, std::uint64_t room_id);

// (agent id, role revision) of every manager role of the workspace, room roles included.
std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_manager_role_revisions_in_workspace(
    const ManagerSnapshot& state, std::uint64_t workspace_id);
// The agents holding the workspace-scope role (not a room scope).
std::vector<std::uint64_t> collect_workspace_manager_agent_ids(const ManagerSnapshot& state,
                                                               std::uint64_t workspace_id);

std::vector<const PlanMetadata*> collect_workspace_plans(const PlanIndex& plans, std::uint64_t workspace_id);
std::vector<const GroupRecord*> collect_workspace_rooms(const ManagerSnapshot& state, std::uint64_t workspace_id);
// The rooms of the scope's workspace (the manager prompt's "groups").
std::vector<const GroupRecord*> collect_entries_with_owner_key(const ManagerSnapshot& state, const ManagerScope& scope);

// Through the agents of the workspace: the calling agent's receipts and
// namespaces, the events addressed to its managers.
std::vector<const ToolReceipt*> collect_agent_tool_receipts(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const ReceiptNamespace*> collect_agent_receipt_namespaces(const ManagerSnapshot& state,
                                                                      std::uint64_t workspace_id);
std::vector<const PendingManagerEvent*> collect_agent_events(const ManagerSnapshot& state, std::uint64_t workspace_id);

// The agent records whose id is listed, in record order.
std::vector<const AgentRecord*> collect_agents_with_keys(const ManagerSnapshot& state,
                                                         std::span<const std::uint64_t> ids);
// The templates whose id is listed (a manager policy's allowed templates).
std::vector<const WorkerTemplate*> collect_entries_with_listed_keys(const ManagerSnapshot& state,
                                                                    std::span<const std::uint64_t> ids);
// The manager's outcomes, newest first, at most `limit`.
std::vector<const CommandOutcome*> collect_recent_entries_of_owner(const ManagerSnapshot& state,
                                                                   std::uint64_t manager_id, std::size_t limit);

}  // namespace vantoril::manager
