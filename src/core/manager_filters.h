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

// ---- by workspace

std::vector<manager::AgentRecord> clone_agent_records_for_workspace(const manager::ManagerSnapshot& state,
                                                                    const storage::Workspace& workspace);
std::vector<manager::AgentRecord> clone_agent_records_for_workspace_id(const manager::ManagerSnapshot& state,
                                                                       std::uint64_t workspace_id);

// A "request_help" audit record whose detail begins "Task <id>" (up to the
// first ": ", or the end) and names a task of the workspace; the id is an
// unsigned decimal number, one leading "+" allowed.
bool is_request_help_for_known_task(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                    const manager::AuditRecord& event);

// The user instruction a pending manager event carries (the manager page's
// event row): "User instruction: " and the text, keyed "event-{id}".
struct UserInstructionItem {
    std::string key;
    std::string instruction;
    bool operator==(const UserInstructionItem&) const = default;
};
std::optional<UserInstructionItem> user_instruction_item(const manager::PendingManagerEvent& event);
// The instructions of the events a control delivery carried, oldest first;
// events that carry none are skipped.
std::vector<UserInstructionItem> collect_events_of_control_delivery(const manager::ManagerSnapshot& state,
                                                                    std::uint64_t delivery_id);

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
// Every room of every workspace, in the order of its room ids, as many per
// workspace as both its name and id lists hold.
std::vector<WorkspaceRoom> list_all_workspace_rooms(std::span<const storage::Workspace> workspaces);

}  // namespace vantoril::window
