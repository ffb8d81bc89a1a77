#pragma once
// Read-only filters over the manager state: the part of its flat lists that
// belongs to one workspace, room, manager, plan or set of identities. Results
// keep the stored order (oldest to newest for the ring-like lists).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manager/manager_records.h"
#include "storage/workspace.h"

namespace vantoril::window {

using manager::ManagedTaskState;

// An agent record that can take work: its status phase is starting, ready,
// queued, busy or paused.
bool agent_record_available(const manager::AgentRecord& record);

// ---- by workspace

std::vector<manager::AgentRecord> clone_agent_records_for_workspace(const manager::ManagerSnapshot& state,
                                                                    const storage::Workspace& workspace);
std::vector<manager::AgentRecord> clone_agent_records_for_workspace_id(const manager::ManagerSnapshot& state,
                                                                       std::uint64_t workspace_id);
std::vector<const manager::GroupRecord*> collect_workspace_rooms(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t workspace_id);
// The rooms of the workspace that the scope names (the manager prompt's "groups").
std::vector<const manager::GroupRecord*> collect_rooms_of_scope(const manager::ManagerSnapshot& state,
                                                                const manager::ManagerScope& scope);
// (agent id, role revision) of each manager role in the workspace.
std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_manager_role_revisions_in_workspace(
    const manager::ManagerSnapshot& state, const storage::Workspace& workspace);
// Agents holding the workspace-scope manager role (not room scope).
std::vector<std::uint64_t> collect_workspace_manager_agent_ids(const manager::ManagerSnapshot& state,
                                                               const storage::Workspace& workspace);
// The room's own managers, and the workspace managers whose agent is active
// with a session in the same workspace.
std::vector<const manager::ManagerRecord*> collect_managers_covering_room(const manager::ManagerSnapshot& state,
                                                                         std::uint64_t workspace_id,
                                                                         std::uint64_t room_id);

// A "request_help" audit record whose detail begins "Task <id>" (up to the
// first ": ", or the end) and names a task of the workspace; the id is an
// unsigned decimal number, one leading "+" allowed.
bool is_request_help_for_known_task(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                    const manager::AuditRecord& event);

struct TaskSummary {
    std::string title;
    std::uint64_t id = 0;
    std::uint64_t revision = 0;
    ManagedTaskState state = ManagedTaskState::Todo;
    bool submitted_result = false;  // a result handed in by the assignee itself
    bool accepted_review = false;   // the last review accepted the work
    bool operator==(const TaskSummary&) const = default;
};
std::vector<TaskSummary> summarize_workspace_tasks(std::span<const manager::ManagedTask> tasks,
                                                   std::uint64_t workspace_id);

struct WorkspaceRoom {
    std::string name;
    std::uint64_t room_id = 0;
    std::uint64_t workspace_id = 0;
    bool operator==(const WorkspaceRoom&) const = default;
};
// Every room of every workspace, as many per workspace as both its name and
// identity lists hold.
std::vector<WorkspaceRoom> list_all_workspace_rooms(std::span<const storage::Workspace> workspaces);

// ---- through the agents of a workspace

std::vector<const manager::ToolReceipt*> collect_agent_tool_receipts(const manager::ManagerSnapshot& state,
                                                                     std::uint64_t workspace_id);
std::vector<const manager::ReceiptNamespace*> collect_agent_receipt_namespaces(const manager::ManagerSnapshot& state,
                                                                               std::uint64_t workspace_id);
std::vector<const manager::PendingManagerEvent*> collect_agent_events(const manager::ManagerSnapshot& state,
                                                                      std::uint64_t workspace_id);

// ---- by identities and names

std::vector<const manager::AgentRecord*> collect_agents_with_ids(const manager::ManagerSnapshot& state,
                                                                 std::span<const std::uint64_t> ids);
// The manager prompt passes its policy's allowed templates.
std::vector<const manager::WorkerTemplate*> collect_templates_with_ids(const manager::ManagerSnapshot& state,
                                                                       std::span<const std::uint64_t> ids);
// Listed, available agents of the workspace other than the caller.
std::vector<std::uint64_t> collect_listed_peer_agent_ids(const manager::ManagerSnapshot& state,
                                                         std::uint64_t caller_id, std::uint64_t workspace_id,
                                                         std::span<const std::uint64_t> ids);
// Available agents of the workspace whose name is exactly `name`, in `room` when given.
std::vector<std::uint64_t> find_live_agent_ids_by_name(const manager::ManagerSnapshot& state,
                                                       std::uint64_t workspace_id, std::string_view name,
                                                       std::optional<std::uint64_t> room_id);
// The manager's newest outcomes first, at most `limit`.
std::vector<const manager::CommandOutcome*> collect_recent_outcomes_of_manager(const manager::ManagerSnapshot& state,
                                                                               std::uint64_t manager_id,
                                                                               std::size_t limit);
std::vector<const manager::PendingManagerEvent*> collect_events_of_control_delivery(
    const manager::ManagerSnapshot& state, std::uint64_t delivery_id);

// ---- tasks

// Tasks that depend on `task_id`, directly or through other dependents.
std::set<std::uint64_t> collect_dependent_task_ids(std::span<const manager::ManagedTask> tasks, std::uint64_t task_id);
// Tasks of the workspace in the set, other than the card's own, not done, failed or cancelled.
std::vector<const manager::ManagedTask*> collect_open_tasks_in_set(std::span<const manager::ManagedTask> tasks,
                                                                   std::uint64_t workspace_id,
                                                                   const std::set<std::uint64_t>& ids,
                                                                   std::uint64_t own_id);

enum class BoardColumn : std::uint8_t { ActiveWork, StartedNotDone, EverythingElse };
BoardColumn task_board_column(ManagedTaskState state);
std::string_view board_column_title(BoardColumn column);
// The positions whose task falls in the column, in the given order.
std::vector<std::size_t> collect_task_indices_in_column(std::span<const std::size_t> positions,
                                                        std::span<const manager::ManagedTask> tasks,
                                                        BoardColumn column);

struct PlanLinkRow {
    std::string task_title;
    std::uint64_t task_id = 0;
    ManagedTaskState task_state = ManagedTaskState::Todo;
    std::string name;
    std::string pinned_content_revision;
    std::uint64_t pinned_metadata_revision = 0;
    std::uint64_t linked_at = 0;
    manager::PlanLinkRequirement requirement = manager::PlanLinkRequirement::Required;
    manager::PlanLinkRole role = manager::PlanLinkRole::ImplementationSpec;
    bool operator==(const PlanLinkRow&) const = default;
};
std::vector<PlanLinkRow> collect_plan_link_rows(std::span<const manager::ManagedTask> tasks,
                                                std::uint64_t workspace_id, std::string_view plan_name);

// One waiver per required link to the plan of every task not done; the caller
// fills in the actor and time.
std::vector<manager::PlanWaiver> build_plan_completion_waivers(std::span<const manager::ManagedTask> tasks,
                                                               std::string_view plan_name, std::string_view reason);

}  // namespace vantoril::window
