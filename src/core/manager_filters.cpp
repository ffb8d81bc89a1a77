#include "core/manager_filters.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <variant>

#include "manager/agent_status_rules.h"
#include "manager/manager_roles.h"

namespace vantoril::window {

using manager::AgentPhase;
using manager::AgentRecord;
using manager::ManagerSnapshot;

namespace {

bool listed(std::span<const std::uint64_t> ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool agent_in_workspace(const ManagerSnapshot& state, std::uint64_t agent_id, std::uint64_t workspace_id) {
    return std::any_of(state.agents.begin(), state.agents.end(),
                       [&](const AgentRecord& a) { return a.id == agent_id && a.workspace_id == workspace_id; });
}

template <class T, class Keep>
std::vector<const T*> refs_where(const std::vector<T>& items, Keep keep) {
    std::vector<const T*> out;
    for (const T& item : items)
        if (keep(item)) out.push_back(&item);
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool agent_record_available(const AgentRecord& record) { return manager::agent_phase_available(record.status.phase); }

std::vector<AgentRecord> clone_agent_records_for_workspace(const ManagerSnapshot& state,
                                                           const storage::Workspace& workspace) {
    return clone_agent_records_for_workspace_id(state, workspace.id);
}

std::vector<AgentRecord> clone_agent_records_for_workspace_id(const ManagerSnapshot& state,
                                                              std::uint64_t workspace_id) {
    std::vector<AgentRecord> out;
    for (const AgentRecord& a : state.agents)
        if (a.workspace_id == workspace_id) out.push_back(a);
    return out;
}

std::vector<const manager::GroupRecord*> collect_workspace_rooms(const ManagerSnapshot& state,
                                                                 std::uint64_t workspace_id) {
    return refs_where(state.groups, [&](const manager::GroupRecord& g) { return g.workspace_id == workspace_id; });
}

std::vector<const manager::GroupRecord*> collect_rooms_of_scope(const ManagerSnapshot& state,
                                                                const manager::ManagerScope& scope) {
    return collect_workspace_rooms(state, manager::workspace_of(scope));
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_manager_role_revisions_in_workspace(
    const ManagerSnapshot& state, const storage::Workspace& workspace) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const manager::ManagerRecord& m : state.managers)
        if (manager::workspace_of(m.scope) == workspace.id) out.emplace_back(m.agent_id, m.role_revision);
    return out;
}

std::vector<std::uint64_t> collect_workspace_manager_agent_ids(const ManagerSnapshot& state,
                                                               const storage::Workspace& workspace) {
    std::vector<std::uint64_t> out;
    for (const manager::ManagerRecord& m : state.managers) {
        const auto* scope = std::get_if<manager::WorkspaceScope>(&m.scope.value);
        if (scope && scope->workspace_id == workspace.id) out.push_back(m.agent_id);
    }
    return out;
}

std::vector<const manager::ManagerRecord*> collect_managers_covering_room(const ManagerSnapshot& state,
                                                                         std::uint64_t workspace_id,
                                                                         std::uint64_t room_id) {
    return refs_where(state.managers, [&](const manager::ManagerRecord& m) {
        if (const auto* room = std::get_if<manager::GroupScope>(&m.scope.value))
            return room->workspace_id == workspace_id && room->group_id == room_id;
        if (manager::workspace_of(m.scope) != workspace_id) return false;
        // A workspace manager covers the room only while its agent is live here.
        return std::any_of(state.agents.begin(), state.agents.end(), [&](const AgentRecord& a) {
            return a.id == m.agent_id && a.workspace_id == workspace_id && a.active && a.session_id.has_value();
        });
    });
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
        s.submitted_result =
            t.result.has_value() && std::holds_alternative<manager::AssigneeSubmitted>(t.result->provenance.value);
        s.accepted_review = t.last_review.has_value() && t.last_review->accepted;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<WorkspaceRoom> list_all_workspace_rooms(std::span<const storage::Workspace> workspaces) {
    std::vector<WorkspaceRoom> out;
    for (const storage::Workspace& w : workspaces) {
        std::size_t rooms = std::min(w.groups.size(), w.group_ids.size());
        for (std::size_t i = 0; i < rooms; ++i) out.push_back({w.groups[i], w.group_ids[i], w.id});
    }
    return out;
}

std::vector<const manager::ToolReceipt*> collect_agent_tool_receipts(const ManagerSnapshot& state,
                                                                     std::uint64_t workspace_id) {
    return refs_where(state.receipts, [&](const manager::ToolReceipt& r) {
        return agent_in_workspace(state, r.actor_id, workspace_id);
    });
}

std::vector<const manager::ReceiptNamespace*> collect_agent_receipt_namespaces(const ManagerSnapshot& state,
                                                                               std::uint64_t workspace_id) {
    return refs_where(state.receipt_namespaces, [&](const manager::ReceiptNamespace& n) {
        return agent_in_workspace(state, n.actor_id, workspace_id);
    });
}

std::vector<const manager::PendingManagerEvent*> collect_agent_events(const ManagerSnapshot& state,
                                                                      std::uint64_t workspace_id) {
    return refs_where(state.pending_events, [&](const manager::PendingManagerEvent& e) {
        return agent_in_workspace(state, e.manager_id, workspace_id);
    });
}

std::vector<const AgentRecord*> collect_agents_with_ids(const ManagerSnapshot& state,
                                                        std::span<const std::uint64_t> ids) {
    return refs_where(state.agents, [&](const AgentRecord& a) { return listed(ids, a.id); });
}

std::vector<const manager::WorkerTemplate*> collect_templates_with_ids(const ManagerSnapshot& state,
                                                                       std::span<const std::uint64_t> ids) {
    return refs_where(state.templates, [&](const manager::WorkerTemplate& t) { return listed(ids, t.id); });
}

std::vector<std::uint64_t> collect_listed_peer_agent_ids(const ManagerSnapshot& state, std::uint64_t caller_id,
                                                         std::uint64_t workspace_id,
                                                         std::span<const std::uint64_t> ids) {
    std::vector<std::uint64_t> out;
    for (const AgentRecord& a : state.agents)
        if (a.id != caller_id && a.workspace_id == workspace_id && agent_record_available(a) && listed(ids, a.id))
            out.push_back(a.id);
    return out;
}

std::vector<std::uint64_t> find_live_agent_ids_by_name(const ManagerSnapshot& state, std::uint64_t workspace_id,
                                                       std::string_view name, std::optional<std::uint64_t> room_id) {
    std::vector<std::uint64_t> out;
    for (const AgentRecord& a : state.agents)
        if (a.workspace_id == workspace_id && agent_record_available(a) && a.display_name == name &&
            (!room_id || a.group_id == *room_id))
            out.push_back(a.id);
    return out;
}

std::vector<const manager::CommandOutcome*> collect_recent_outcomes_of_manager(const ManagerSnapshot& state,
                                                                               std::uint64_t manager_id,
                                                                               std::size_t limit) {
    std::vector<const manager::CommandOutcome*> out;
    for (auto it = state.outcomes.rbegin(); it != state.outcomes.rend() && out.size() < limit; ++it)
        if (it->manager_id == manager_id) out.push_back(&*it);
    return out;
}

std::vector<const manager::PendingManagerEvent*> collect_events_of_control_delivery(const ManagerSnapshot& state,
                                                                                    std::uint64_t delivery_id) {
    return refs_where(state.pending_events, [&](const manager::PendingManagerEvent& e) {
        return e.control_delivery_id && *e.control_delivery_id == delivery_id;
    });
}

std::set<std::uint64_t> collect_dependent_task_ids(std::span<const manager::ManagedTask> tasks,
                                                   std::uint64_t task_id) {
    std::set<std::uint64_t> found;
    std::deque<std::uint64_t> frontier{task_id};
    while (!frontier.empty()) {
        std::uint64_t current = frontier.front();
        frontier.pop_front();
        for (const manager::ManagedTask& t : tasks) {
            if (!listed(t.dependencies, current)) continue;
            if (found.insert(t.id).second) frontier.push_back(t.id);
        }
    }
    return found;
}

std::vector<const manager::ManagedTask*> collect_open_tasks_in_set(std::span<const manager::ManagedTask> tasks,
                                                                   std::uint64_t workspace_id,
                                                                   const std::set<std::uint64_t>& ids,
                                                                   std::uint64_t own_id) {
    std::vector<const manager::ManagedTask*> out;
    for (const manager::ManagedTask& t : tasks) {
        bool closed = t.state == ManagedTaskState::Done || t.state == ManagedTaskState::Failed ||
                      t.state == ManagedTaskState::Cancelled;
        if (t.workspace_id == workspace_id && ids.contains(t.id) && t.id != own_id && !closed) out.push_back(&t);
    }
    return out;
}

BoardColumn task_board_column(ManagedTaskState state) {
    switch (state) {
    case ManagedTaskState::Running:
    case ManagedTaskState::Cancelling:
    case ManagedTaskState::Uncertain:
        return BoardColumn::ActiveWork;
    case ManagedTaskState::Queued:
    case ManagedTaskState::AwaitingReview:
    case ManagedTaskState::ChangesRequested:
        return BoardColumn::StartedNotDone;
    case ManagedTaskState::Todo:
    case ManagedTaskState::Done:
    case ManagedTaskState::Blocked:
    case ManagedTaskState::Failed:
    case ManagedTaskState::Cancelled:
        return BoardColumn::EverythingElse;
    }
    return BoardColumn::EverythingElse;
}

std::string_view board_column_title(BoardColumn column) {
    switch (column) {
    case BoardColumn::ActiveWork: return "Active work";
    case BoardColumn::StartedNotDone: return "Started, not done";
    case BoardColumn::EverythingElse: return "Everything else";
    }
    return "";
}

std::vector<std::size_t> collect_task_indices_in_column(std::span<const std::size_t> positions,
                                                        std::span<const manager::ManagedTask> tasks,
                                                        BoardColumn column) {
    std::vector<std::size_t> out;
    for (std::size_t p : positions)
        if (p < tasks.size() && task_board_column(tasks[p].state) == column) out.push_back(p);
    return out;
}

std::vector<PlanLinkRow> collect_plan_link_rows(std::span<const manager::ManagedTask> tasks,
                                                std::uint64_t workspace_id, std::string_view plan_name) {
    std::vector<PlanLinkRow> out;
    for (const manager::ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id) continue;
        for (const manager::PlanLink& link : t.plan_links) {
            if (link.name != plan_name) continue;
            out.push_back({t.title, t.id, t.state, link.name, link.pinned_content_revision,
                           link.pinned_metadata_revision, link.linked_at, link.requirement, link.role});
        }
    }
    return out;
}

std::vector<manager::PlanWaiver> build_plan_completion_waivers(std::span<const manager::ManagedTask> tasks,
                                                               std::string_view plan_name, std::string_view reason) {
    std::vector<manager::PlanWaiver> out;
    std::string trimmed(trim_blanks(reason));
    for (const manager::ManagedTask& t : tasks) {
        if (t.state == ManagedTaskState::Done) continue;
        for (const manager::PlanLink& link : t.plan_links) {
            if (link.name != plan_name || link.requirement != manager::PlanLinkRequirement::Required) continue;
            manager::PlanWaiver w;
            w.task_id = t.id;
            w.role = link.role;
            w.reason = trimmed;
            out.push_back(std::move(w));
        }
    }
    return out;
}

bool is_request_help_for_known_task(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                    const manager::AuditRecord& event) {
    constexpr std::string_view kPrefix = "Task ";
    if (event.action != "request_help") return false;
    const std::string_view detail = event.detail;
    if (detail.size() <= 4 || !detail.starts_with(kPrefix)) return false;
    std::string_view number = detail.substr(kPrefix.size());
    number = number.substr(0, number.find(": "));
    if (number.starts_with('+')) number.remove_prefix(1);
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return false;
    return std::any_of(state.tasks.begin(), state.tasks.end(), [&](const manager::ManagedTask& t) {
        return t.id == id && t.workspace_id == workspace_id;
    });
}

}  // namespace vantoril::window
