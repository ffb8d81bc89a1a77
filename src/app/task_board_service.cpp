/*
 * Draws the manager's task view and the selected workspace's local task board, and applies what
 * the user did on them. The task view's changes go through a host to the manager runtime while the
 * view is being drawn. The local board instead returns its actions, which are then run on the
 * settings' own task list and saved. View state, entry drafts and the chosen conversation live in
 * the service, so they carry over from frame to frame.
 */
#include "app/task_board_service.h"

#include "window/central_views.h"
#include "window/local_task_board.h"
#include "window/room_agents.h"
#include "window/view/local_task_board_view.h"
#include "window/view/task_board.h"
#include "window/workspace_actions.h"

namespace vantoril::app {

std::optional<std::string> LocalManagerViewHost::archive_completed(std::uint64_t workspace_id) {
    return runtime_.archive_completed(workspace_id);
}

Result<std::string> LocalManagerViewHost::submit_manager_command(manager::ManagerCommand command) {
    return runtime_.submit_manager_command(command);
}

bool TaskBoardService::draw(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) {
    // Without a runtime nothing is drawn, and false keeps the caller from switching to the local
    // board.
    if (!context.runtime) return false;
    ManagerRuntime& runtime = *context.runtime;
    const ManagerRuntime::StorageFacts facts = runtime.storage_facts();
    window::view::TasksTabModel model;
    model.workspace = context.workspace;
    // A counted state is copied once per change; an uncounted one is read live.
    std::shared_ptr<const window::ManagerViewSnapshot> snapshot;
    // The model takes plain pointers into the snapshot, so the shared pointer is declared outside
    // this branch to keep the copy alive until the drawing is done. In the uncounted branch the
    // task index and revision keep their defaults.
    if (const auto revision = runtime.state_revision()) {
        snapshots_.state_revision = *revision;
        snapshot = window::get_manager_view_snapshot(snapshots_, runtime.snapshot());
        model.manager = &snapshot->state;
        model.task_index = &snapshot->task_index;
        model.revision = snapshot->source_revision;
    } else {
        model.manager = &runtime.snapshot();
    }
    model.header = window::manager_view_header(facts.error, true, facts.saving, false);
    // Only while the manager storage takes writes.
    model.enabled = runtime.storage_gate_open();
    model.gauge_bytes = facts.saved_bytes;
    model.gauge_limit = facts.limit;
    model.gauge_pending = facts.update_pending;
    model.screen = context.screen;
    LocalManagerViewHost host(runtime);
    std::optional<std::string> status;
    const window::view::TasksTabActions acts = window::view::draw_tasks_tab(frame, area, model, view_, host, status);
    // Written only when the view produced a text, so a quiet frame leaves the window's earlier
    // status standing.
    if (status && context.status) *context.status = *status;
    return acts.open_local_board;
}

void TaskBoardService::draw_local_board(ui::Frame& frame, ui::Rect area, const LocalBoardContext& context) {
    if (!context.editor || !context.desks) return;
    window::WorkspaceEditor& editor = *context.editor;
    std::vector<storage::Task>& tasks = editor.settings.tasks;
    const std::size_t workspace = editor.window.selected_workspace;
    window::view::LocalBoardModel model;
    model.tasks = tasks;
    model.workspace = workspace;
    model.desks = context.desks->agents;
    model.send_target = task_send_target_;
    model.title_draft = &task_title_draft_;
    model.instructions_draft = &task_instructions_draft_;
    // The page reads a copy: its buttons act after it is drawn.
    const std::vector<storage::Task> shown = tasks;
    model.tasks = shown;
    const window::view::LocalBoardActions acts = window::view::draw_local_task_board(frame, area, model);
    if (acts.send_target) task_send_target_ = *acts.send_target;
    if (acts.add) {
        // A refused entry keeps both drafts for the user to correct, and nothing is saved. They
        // are cleared only once the task is in the list.
        if (auto added = window::add_local_task(tasks, workspace, task_title_draft_, task_instructions_draft_); !added) {
            editor.status = added.error();
        } else {
            task_title_draft_.clear();
            task_instructions_draft_.clear();
            window::save_settings_reporting_failure(editor);
        }
    }
    // An add and a card action can both run in one frame, the add first. The card names its task
    // by id, so a list that has just grown does not misdirect it.
    if (!acts.card) return;
    const auto [button, id] = *acts.card;
    switch (button) {
        case window::LocalCardButton::SendToAgent: {
            // The result is a position in the agents list, used below both to send the prompt and
            // to read the agent's name.
            auto desk = window::check_send_target(context.desks->agents, task_send_target_, workspace);
            if (!desk) {
                editor.status = desk.error();
                return;
            }
            const storage::Task* task = nullptr;
            for (const storage::Task& t : tasks)
                if (t.id == id) task = &t;
            // The id may no longer be in the live list; then nothing is sent.
            if (!task) return;
            if (!context.desk_service) return;
            const std::string title = task->title;
            auto sent = context.desk_service->send_task_prompt(*desk, window::local_task_prompt(*task), title);
            if (!sent) {
                editor.status = sent.error();
                return;
            }
            // Marked only after the send succeeded: a failed send returns above with the task
            // unchanged and unsaved.
            window::mark_local_task_queued(tasks, id, context.desks->agents[*desk].name);
            window::save_settings_reporting_failure(editor);
            return;
        }
        case window::LocalCardButton::MarkDone:
            // Saves only when the call reports success, unlike the removal below, which saves
            // every time.
            if (window::mark_local_task_done(tasks, id)) window::save_settings_reporting_failure(editor);
            return;
        case window::LocalCardButton::RemoveCompleted:
            window::remove_local_task(tasks, id);
            window::save_settings_reporting_failure(editor);
            return;
    }
}

// Changes only the view state; the board shows the task when draw next passes that state to the
// view.
void TaskBoardService::show_task_from_plans(std::uint64_t task_id) { window::show_plan_task(view_, task_id); }

std::unique_ptr<TaskBoardPage> make_task_board_page() { return std::make_unique<TaskBoardService>(); }

}  // namespace vantoril::app
