/*
 * Binds three pages and one action to a single shared task board. Each page's callback asks for a
 * new context every time it draws, so a change of workspace or window reaches the next frame
 * without registering again. The draw functions repack that context into what the board takes and
 * turn the board's answers into changes of the window's view or selected desk.
 */
#include "features/tasks/view/tasks_feature.h"

#include <optional>
#include <utility>

#include "core/actions.h"

namespace vantoril::app {
namespace {

bool draw_tasks_page(const core::Registry& registry, TaskBoardPage& board, const TasksContext& c, ui::Frame& frame,
                     ui::Rect area) {
    TaskBoardContext context{c.workspace, c.runtime, c.status, c.screen};
    window::WindowState* window = c.window;
    // Captures the window pointer itself, not `c`, which refers to a temporary that ends with the
    // draw call.
    context.open_plan = [&registry, window](std::string name) {
        // The view changes before the action runs, so the action's handler already finds the plans
        // page chosen.
        window::choose_view(*window, core::pages::kPlans);
        registry.run_action(core::actions::OpenPlan{std::move(name)});
    };
    if (board.draw_manager_tasks_view(frame, area, context)) window::choose_view(*window, kLocalTaskBoardPage);
    return true;
}

bool draw_managers_page(TaskBoardPage& board, const TasksContext& c, ui::Frame& frame, ui::Rect area) {
    if (!c.workspace) return false;
    // The page context keeps only a pointer to these facts, so they stay in a local until the draw
    // call returns.
    const DeskFacts desks = c.desks->facts();
    window::WindowState* window = c.window;
    ManagersPageContext managers{c.workspace, c.runtime, c.status, &desks, [window](std::optional<window::DeskId> agent) {
                                     // An empty id clears the selection instead of leaving the
                                     // previous desk selected.
                                     if (agent) window::select_agent_desk(*window, *agent);
                                     else window->selected_agent.reset();
                                 }};
    return board.draw_managers_view(frame, area, managers);
}

bool draw_local_board_page(TaskBoardPage& board, const TasksContext& c, ui::Frame& frame, ui::Rect area) {
    if (!c.workspace) return false;
    const DeskFacts desks = c.desks->facts();
    // The editor works over `desks`, so the facts are declared first and destroyed last.
    window::WorkspaceEditor editor = c.editor(desks);
    board.draw_local_board(frame, area, LocalBoardContext{&editor, &desks, c.desks});
    return true;
}

}  // namespace

void register_tasks(core::Registry& registry, TaskBoardPage* board, std::function<TasksContext()> context) {
    using core::PageTab;
    using window::EmptyState;
    // Without a board these stay empty functions, and the pages are still registered with their
    // empty states.
    core::PageDraw tasks, managers, local_board;
    if (board) {
        tasks = [&registry, board, context](ui::Frame& frame, ui::Rect area) {
            return draw_tasks_page(registry, *board, context(), frame, area);
        };
        managers = [board, context](ui::Frame& frame, ui::Rect area) {
            return draw_managers_page(*board, context(), frame, area);
        };
        local_board = [board, context](ui::Frame& frame, ui::Rect area) {
            return draw_local_board_page(*board, context(), frame, area);
        };
    }
    registry.add_page({std::string(core::pages::kManagerTasks), PageTab{"tasks", ViewTabIcon::Tasks, 20},
                       EmptyState{"Tasks", "Tasks: the manager's tasks of this workspace, with their reviews, will "
                                           "show here."},
                       std::move(tasks)});
    registry.add_page({std::string(core::pages::kManagers), PageTab{"managers", ViewTabIcon::Managers, 30},
                       EmptyState{"Managers",
                                  "Managers: this workspace's manager roles and worker templates will show here."},
                       std::move(managers)});
    registry.add_action<core::actions::ShowTask>([board, context](const core::actions::ShowTask& show) {
        // The reference outlives the temporary context because it names the window pointed to, not
        // a member of the context.
        window::WindowState& window = *context().window;
        window.central_view = core::pages::kManagerTasks;
        if (board) board->show_task_from_plans(show.task);
    });
    // The tab is left at its defaults; the tasks page leads here when its draw returns true.
    registry.add_page({std::string(kLocalTaskBoardPage),
                       {},
                       EmptyState{"Task board", "Task board: this workspace's local tasks and the agents working on "
                                                "them will show here."},
                       std::move(local_board)});
}

}  // namespace vantoril::app
