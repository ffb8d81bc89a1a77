#pragma once
// The "Cancel task" confirmation window that every "Cancel task" opens: the
// reason, the unfinished dependents to cancel with it, and the two buttons.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "manager/manager_records.h"
#include "ui/geometry.h"
#include "features/tasks/task_board_model.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// Draws the window while a cancellation is pending; clears it when its task
// left the workspace or the window finished.
void draw_task_cancellation_window(ui::Frame& frame, ui::Rect screen, ManagerViewState& view,
                                   std::span<const manager::ManagedTask> tasks, std::uint64_t workspace_id,
                                   bool enabled, ManagerViewHost& host, std::optional<std::string>& status);

}  // namespace vantoril::window::view
