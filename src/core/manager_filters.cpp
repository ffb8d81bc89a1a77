/*
 * Picks records out of the manager's flat lists by one linear pass each, keeping stored order and
 * returning copies, so results stay usable after the state changes. Workspace, delivery and room
 * lookups match on numeric ids. Two functions also read meaning from text: one strips a fixed
 * prefix from an event summary, the other parses a task id out of an audit detail and checks it
 * against the task list.
 */
#include "core/manager_filters.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <variant>

#include <fmt/format.h>

#include "manager/agent_status_rules.h"
#include "manager/manager_roles.h"

namespace vantoril::window {

using manager::AgentPhase;
using manager::AgentRecord;
using manager::ManagerSnapshot;

namespace {

template <class T, class Keep>
std::vector<const T*> refs_where(const std::vector<T>& items, Keep keep) {
    std::vector<const T*> out;
    for (const T& item : items)
        if (keep(item)) out.push_back(&item);
    return out;
}

}  // namespace

std::vector<AgentRecord> clone_agent_records_for_workspace(const ManagerSnapshot& state,
                                                           const storage::Workspace& workspace) {
    return clone_agent_records_for_workspace_id(state, workspace.id.value());
}

std::vector<AgentRecord> clone_agent_records_for_workspace_id(const ManagerSnapshot& state,
                                                              std::uint64_t workspace_id) {
    std::vector<AgentRecord> out;
    for (const AgentRecord& a : state.agents)
        if (a.workspace_id == workspace_id) out.push_back(a);
    return out;
}

// The prefix must match exactly, including its trailing space. Event 5 with summary "User
// instruction: stop" gives key "event-5" and text "stop"; a bare prefix still gives an item, with
// empty text.
std::optional<UserInstructionItem> user_instruction_item(const manager::PendingManagerEvent& event) {
    constexpr std::string_view prefix = "User instruction: ";
    if (!std::string_view(event.summary).starts_with(prefix)) return std::nullopt;
    return UserInstructionItem{fmt::format("event-{}", event.id), event.summary.substr(prefix.size())};
}

std::vector<UserInstructionItem> collect_events_of_control_delivery(const ManagerSnapshot& state,
                                                                    std::uint64_t delivery_id) {
    std::vector<UserInstructionItem> out;
    for (const manager::PendingManagerEvent& e : state.pending_events)
        if (e.control_delivery_id == delivery_id)
            if (std::optional<UserInstructionItem> item = user_instruction_item(e)) out.push_back(std::move(*item));
    return out;
}

std::vector<TaskSummary> summarize_workspace_tasks(std::span<const manager::ManagedTask> tasks,
                                                   std::uint64_t workspace_id) {
    std::vector<TaskSummary> out;
    for (const manager::ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id) continue;
        TaskSummary s;
        s.title = t.title;
        s.id = t.id;
        s.revision = t.revision;
        s.state = t.state;
        // A result alone is not enough: its provenance must hold AssigneeSubmitted. The review
        // notices rely on this flag to announce a submission.
        s.submitted_result =
            t.result.has_value() && std::holds_alternative<manager::AssigneeSubmitted>(t.result->provenance.value);
        s.accepted_review = t.last_review.has_value() && t.last_review->accepted;
        out.push_back(std::move(s));
    }
    return out;
}

// For "Task 12: need input" the text after the prefix is cut at ": " to "12", parsed, and looked
// up among the workspace's tasks. An id belonging to another workspace does not count.
bool is_request_help_for_known_task(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                    const manager::AuditRecord& event) {
    constexpr std::string_view kPrefix = "Task ";
    if (event.action != "request_help") return false;
    const std::string_view detail = event.detail;
    if (detail.size() <= 4 || !detail.starts_with(kPrefix)) return false;
    std::string_view number = detail.substr(kPrefix.size());
    // Without a ": " find returns npos, and substr then keeps the whole rest.
    number = number.substr(0, number.find(": "));
    // from_chars rejects a leading plus, so one is removed here; "++12" still fails.
    if (number.starts_with('+')) number.remove_prefix(1);
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    // Parsing must consume all the text, so "12a" is refused rather than read as 12, and an id too
    // large for 64 bits is refused through the error code.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return false;
    return std::any_of(state.tasks.begin(), state.tasks.end(), [&](const manager::ManagedTask& t) {
        return t.id == id && t.workspace_id == workspace_id;
    });
}

std::vector<WorkspaceRoom> list_all_workspace_rooms(std::span<const storage::Workspace> workspaces) {
    std::vector<WorkspaceRoom> out;
    for (const storage::Workspace& w : workspaces)
        for (std::size_t i = 0; i < w.groups.size() && i < w.group_ids.size(); ++i)
            out.push_back({w.groups[i], w.group_ids[i].value(), w.id.value()});
    return out;
}

}  // namespace vantoril::window
