#pragma once
// The "New task" form of the task board: room, title, instructions,
// acceptance criteria with their byte sizes, hierarchy and review, and
// "Create task", which sends one CreateTask through the host.
#include <optional>
#include <span>
#include <string>

#include "manager/manager_records.h"
#include "storage/workspace.h"
#include "features/tasks/task_board_model.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The agent picker bound to an agent id where 0 is none; the picker itself
// offers no way back to none.
void draw_agent_choice(const char* label, std::uint64_t& agent, std::span<const manager::AgentRecord> agents);

// `top`: the form's first row, in screen points.
void draw_create_task_form(ui::Frame& frame, ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                           const RecordIndex& index, const storage::Workspace& workspace,
                           std::span<const manager::AgentRecord> agents, ManagerViewHost& host,
                           std::optional<std::string>& status, float font_size, float top, bool enabled);

}  // namespace vantoril::window::view
