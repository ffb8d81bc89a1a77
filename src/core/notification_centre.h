#pragma once
// The notification centre's model side, run once per frame: gathering the
// active workspace's notices, and the card clicks that only move the window.
// Answers to provider requests go to the sessions and are not handled here.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "manager/manager_records.h"
#include "core/desk_facts.h"
#include "core/window_state.h"

namespace vantoril::window {

// Posts a notice for each task review since the previous frame, keeps the
// task states for the next one, and returns the workspace's notices: the
// request cards first, then the posted notices, without dismissed keys, one per
// key, sorted by key. Nothing while a remote workspace is open.
// `notices` holds the posted and dismissed ones, `task_states` the tasks as last seen.
std::vector<Notice> gather_strip_notices(NoticeStore& notices, TaskStateSnapshot& task_states,
                                         std::span<const TaskSummary> tasks,
                                         std::uint64_t workspace_id, std::span<const Notice> requests,
                                         bool remote_workspace_open);

// A task card's body: the manager's task page with that task selected.
Result<void> open_notice_task(WindowState& state, const OpenTask& open, std::uint64_t active_workspace_id,
                              const manager::ManagerSnapshot& manager);

// A request card's "Open" or body: the asking agent's desk, while that
// incarnation still runs in the active workspace.
Result<void> open_notice_source(WindowState& state, const RequestNoticeSource& source, std::uint64_t owner,
                                std::uint64_t active_workspace_id, std::span<const AgentDeskFacts> agents);

}  // namespace vantoril::window
