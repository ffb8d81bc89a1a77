#pragma once
// What the window asks of the task board, the local task board and the managers view.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands/workspace_actions.h"
#include "core/manager_runtime.h"
#include "desks/desks.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// The manager "tasks" view of the selected workspace.
struct TaskBoardContext {
    const storage::Workspace* workspace = nullptr;
    ManagerRuntime* runtime = nullptr;
    std::string* status = nullptr;  // the window's status line
    ui::Rect screen;
    std::function<void(std::string)> open_plan;  // the plans page shows that plan
};
// The local task board of the selected workspace (the settings' own tasks).
struct LocalBoardContext {
    window::WorkspaceEditor* editor = nullptr;  // the settings, the status line and their saving
    const DeskFacts* desks = nullptr;
    Desks* desk_service = nullptr;  // sends a task to a conversation
};
// The managers view of the selected workspace.
struct ManagersPageContext {
    const storage::Workspace* workspace = nullptr;
    ManagerRuntime* runtime = nullptr;
    std::string* status = nullptr;  // the window's status line
    const DeskFacts* desks = nullptr;  // the running agents templates are made from
    // A manager's console: that agent desk, or none.
    std::function<void(std::optional<window::DeskId>)> select_agent;
};
class TaskBoardPage {
public:
    virtual ~TaskBoardPage() = default;
    // False when this page does not draw the managers view.
    virtual bool draw_managers_view(ui::Frame&, ui::Rect, const ManagersPageContext&) { return false; }
    // True when the view asked for the local task board.
    virtual bool draw_manager_tasks_view(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) = 0;
    virtual void draw_local_board(ui::Frame& frame, ui::Rect area, const LocalBoardContext& context) = 0;
    // The plans page sent the user to a task: the board shows that task only.
    virtual void show_task_from_plans(std::uint64_t task_id) = 0;
    // The task the board's inspector shows.
    virtual void select_task(std::uint64_t /*task_id*/) {}
};

}  // namespace vantoril::app
