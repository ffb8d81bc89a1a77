#include "app/task_board_service.h"

#include "window/central_views.h"
#include "window/view/task_board.h"

namespace vantoril::app {

std::optional<std::string> LocalManagerViewHost::archive_completed(std::uint64_t workspace_id) {
    return runtime_.archive_completed(workspace_id);
}

Result<std::string> LocalManagerViewHost::submit_manager_command(manager::ManagerCommand command) {
    return runtime_.submit_manager_command(command);
}

void TaskBoardService::draw(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) {
    if (!context.runtime) return;
    ManagerRuntime& runtime = *context.runtime;
    const ManagerRuntime::StorageFacts facts = runtime.storage_facts();
    window::view::TasksTabModel model;
    model.workspace = context.workspace;
    model.manager = &runtime.snapshot();
    model.header = window::manager_view_header(facts.error, true, facts.saving, false);
    // Only while the manager storage takes writes.
    model.enabled = runtime.storage_gate_open();
    model.gauge_bytes = facts.saved_bytes;
    model.gauge_limit = facts.limit;
    model.gauge_pending = facts.update_pending;
    model.screen = context.screen;
    LocalManagerViewHost host(runtime);
    std::optional<std::string> status;
    window::view::draw_tasks_tab(frame, area, model, view_, host, status);
    if (status && context.status) *context.status = *status;
}

std::unique_ptr<TaskBoardPage> make_task_board_page() { return std::make_unique<TaskBoardService>(); }

}  // namespace vantoril::app
