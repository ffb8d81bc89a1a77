#pragma once
// The tasks feature: the manager's "tasks" page, the managers page and the
// local task board, with the action that shows a task for other features.
#include <functional>
#include <string>
#include <string_view>

#include "commands/workspace_actions.h"
#include "core/manager_runtime.h"
#include "core/registry.h"
#include "core/window_state.h"
#include "desks/desks.h"
#include "features/tasks/task_board_page.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::app {

// The local task board's page; the tasks feature alone shows it.
inline constexpr std::string_view kLocalTaskBoardPage = "task-board";

// What the task pages work on, read fresh each frame.
struct TasksContext {
    const storage::Workspace* workspace = nullptr;  // none selected: the pages show their empty states
    ManagerRuntime* runtime = nullptr;
    std::string* status = nullptr;  // the window's status line
    window::WindowState* window = nullptr;  // the view and desk the pages choose
    Desks* desks = nullptr;
    ui::Rect screen;
    // The workspace actions' view of the window over `desks`, which outlives it.
    std::function<window::WorkspaceEditor(const DeskFacts& desks)> editor;
};

// Registers the three pages and the "show task" action; a plan the board opens
// goes to the registry's "open plan" action. Without `board` the pages show
// their empty states. `board` and `registry` outlive the registration.
void register_tasks(core::Registry& registry, TaskBoardPage* board, std::function<TasksContext()> context);

}  // namespace vantoril::app
