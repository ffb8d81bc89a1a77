#pragma once
// One workspace's share of the manager records: selections in snapshot order,
// and the remote administration view built from them.
#include <cstdint>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

std::vector<const ManagedTask*> collect_workspace_tasks(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const AgentRecord*> collect_workspace_agents(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const Delivery*> collect_workspace_deliveries(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const WorkerTemplate*> collect_workspace_templates(const ManagerSnapshot& state,
                                                               std::uint64_t workspace_id);
std::vector<const ManagerRecord*> collect_workspace_managers(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const HandoffReceipt*> collect_workspace_handoffs(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const TaskStepJournal*> collect_workspace_task_step_journals(const ManagerSnapshot& state,
                                                                         std::uint64_t workspace_id);
// A launch belongs to the workspace of the room it launches into.
bool launch_in_workspace(const ManagerSnapshot& state, const LaunchIntent& launch, std::uint64_t workspace_id);
std::vector<const LaunchIntent*> collect_workspace_launches(const ManagerSnapshot& state, std::uint64_t workspace_id);
std::vector<const CommandOutcome*> collect_workspace_outcomes(const ManagerSnapshot& state,
                                                              std::uint64_t workspace_id);

// The remote workspace administration view of the manager records.
struct WorkspaceManagerExport {
    std::vector<ManagedTask> tasks;
    std::vector<AgentRecord> agents;
    std::vector<Delivery> deliveries;
    std::vector<WorkerTemplate> templates;
    std::vector<ManagerRecord> roles;
    std::vector<HandoffReceipt> handoffs;
    std::vector<TaskStepJournal> steps;
    std::vector<LaunchIntent> launches;
    std::vector<CommandOutcome> outcomes;
    bool operator==(const WorkspaceManagerExport&) const = default;
};
const json::RecordDesc& json_record(WorkspaceManagerExport*);

}  // namespace vantoril::manager
