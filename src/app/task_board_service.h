#pragma once
// The manager "tasks" view of the main window: the board's view state, kept
// for the window's life, and the local host that applies the board's
// changes to the manager through its storage gate.
#include <memory>

#include "app/subsystems.h"
#include "window/manager_view_snapshot.h"
#include "window/task_board_model.h"

namespace vantoril::app {

// The board's changes for the window's own workspaces.
class LocalManagerViewHost final : public window::ManagerViewHost {
public:
    explicit LocalManagerViewHost(ManagerRuntime& runtime) : runtime_(runtime) {}
    std::optional<std::string> archive_completed(std::uint64_t workspace_id) override;
    Result<std::string> submit_manager_command(manager::ManagerCommand command) override;

private:
    ManagerRuntime& runtime_;
};

class TaskBoardService final : public TaskBoardPage {
public:
    bool draw(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) override;
    void draw_local_board(ui::Frame& frame, ui::Rect area, const LocalBoardContext& context) override;
    void show_task_from_plans(std::uint64_t task_id) override;
    void select_task(std::uint64_t task_id) override { view_.selected_task = task_id; }
    window::ManagerViewState& view() { return view_; }

private:
    window::ManagerViewState view_;
    window::ManagerViewSnapshotStore snapshots_;
    // The local board's entry form and its chosen conversation.
    std::string task_title_draft_;
    std::string task_instructions_draft_;
    std::optional<std::size_t> task_send_target_;
};

std::unique_ptr<TaskBoardPage> make_task_board_page();

}  // namespace vantoril::app
