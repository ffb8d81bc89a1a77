/*
 * Turns the current tasks and request cards into the notices to show, and carries out the clicks
 * that lead to a task or an agent's desk. Gathering compares the tasks with the kept snapshot,
 * posts the reviews found to the store, then filters requests and stored notices as one list. Both
 * click handlers check their target against current data first, so a failed click leaves the
 * window state as it was.
 */
#include "core/notification_centre.h"

#include <algorithm>

namespace vantoril::window {

std::vector<Notice> gather_strip_notices(NoticeStore& notices, TaskStateSnapshot& task_states,
                                         std::span<const TaskSummary> tasks, std::uint64_t workspace_id,
                                         std::span<const Notice> requests, bool remote_workspace_open) {
    // Returns before the snapshot is replaced, so the next local frame compares against the tasks
    // as last seen here.
    if (remote_workspace_open) return {};
    for (const TaskReviewEvent& event : collect_task_review_events(task_states, tasks))
        push_notice(notices, make_review_notice(event, workspace_id));
    // Has to follow the loop: replaced earlier, the snapshot would be compared with the very tasks
    // it was taken from.
    task_states = snapshot_task_states(tasks);

    std::vector<Notice> candidates(requests.begin(), requests.end());
    for (Notice& posted : notices.notices()) candidates.push_back(std::move(posted));
    std::erase_if(candidates, [&](const Notice& n) { return notices.is_dismissed(n.key); });
    return select_owner_notices(candidates, workspace_id);
}

Result<void> open_notice_task(WindowState& state, const OpenTask& open, std::uint64_t active_workspace_id,
                              const manager::ManagerSnapshot& manager) {
    if (open.workspace_id != active_workspace_id) return fail("Task is not in the active workspace");
    bool present = std::any_of(manager.tasks.begin(), manager.tasks.end(), [&](const manager::ManagedTask& t) {
        return t.id == open.task_id && t.workspace_id == open.workspace_id;
    });
    if (!present) return fail("Task is no longer available");
    state.central_view = core::pages::kManagerTasks;
    // Both flags must be cleared, since shown_page ranks these two pages ahead of the central
    // view.
    state.settings_page_open = false;
    state.connections_page_open = false;
    state.manager_view_selection.task = open.task_id;
    return {};
}

Result<void> open_notice_source(WindowState& state, const RequestNoticeSource& source, std::uint64_t owner,
                                std::uint64_t active_workspace_id, std::span<const AgentDeskFacts> agents) {
    if (owner != active_workspace_id) return fail("Notification source is in a workspace that is no longer active");
    const auto found = std::find_if(agents.begin(), agents.end(), [&](const AgentDeskFacts& a) {
        // An agent id alone is not enough: a card from an earlier generation must not open the
        // desk of a later one.
        return a.agent_id == source.agent.agent_id && a.generation == source.agent.generation && !a.exited &&
               a.workspace_id.value() == active_workspace_id;
    });
    if (found == agents.end()) return fail("Notification source is no longer active");
    select_agent_desk(state, found->desk);
    return {};
}

}  // namespace vantoril::window
