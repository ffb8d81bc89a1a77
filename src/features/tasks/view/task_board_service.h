#pragma once
// The manager "tasks" view of the main window: the board's view state, kept
// for the window's life, and the local host that applies the board's
// changes to the manager through its storage gate.
#include <map>
#include <memory>

#include "features/tasks/task_board_page.h"
#include "plans/plan_link_form.h"
#include "plans/plans_refresher.h"
#include "features/tasks/manager_view_snapshot.h"
#include "features/tasks/managers_section.h"
#include "features/tasks/task_board_model.h"
#include "features/tasks/view/task_inspector.h"

namespace vantoril::app {

// The board's changes for the window's own workspaces.
class LocalManagerViewHost final : public window::ManagerViewHost {
public:
    explicit LocalManagerViewHost(ManagerRuntime& runtime) : runtime_(runtime) {}
    Result<void> archive_completed(std::uint64_t workspace_id) override;
    Result<void> recover_field_plan(const std::string& directory, std::uint64_t workspace_id,
                                    const manager::FieldMoveOrphan& orphan, bool relink) override;
    Result<std::string> submit_manager_command(manager::ManagerCommand command) override;
    Result<void> move_task_field_to_plan(const std::string& directory, std::uint64_t task_id,
                                         std::uint64_t expected_revision, manager::TaskField field,
                                         const std::string& title) override;
    Result<void> reinline_task_field(const std::string& directory, std::uint64_t task_id,
                                     std::uint64_t expected_revision, manager::TaskField field) override;
    Result<void> link_existing_plan(const std::string& directory, std::uint64_t workspace_id, std::uint64_t task_id,
                                    std::uint64_t expected_revision, const std::string& name,
                                    manager::PlanLinkRole role, manager::PlanLinkRequirement requirement) override;

private:
    ManagerRuntime& runtime_;
};

// The managers section's changes for the window's own workspaces.
class LocalManagerSectionActions final : public window::ManagerSectionActions {
public:
    LocalManagerSectionActions(ManagerRuntime& runtime, const storage::Workspace& workspace, const DeskFacts* desks)
        : runtime_(runtime), workspace_(workspace), desks_(desks) {}
    Result<void> run_panel_host_action(const workspace_net::Action& action) override;
    Result<void> create_template_from_session(std::uint64_t agent_id, const std::string& name) override;
    Result<void> send_panel_message(std::uint64_t agent_id, const std::string& text) override;

private:
    ManagerRuntime& runtime_;
    const storage::Workspace& workspace_;
    const DeskFacts* desks_;
};

// The inspector's "Add link" of a task at `task_revision`: the host links the
// plan of the workspace folder `directory`.
plans::PlanLinkService task_plan_link_service(window::ManagerViewHost& host, std::string directory,
                                              std::uint64_t workspace_id, std::uint64_t task_revision);

class TaskBoardService final : public TaskBoardPage {
public:
    bool draw_manager_tasks_view(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) override;
    void draw_local_board(ui::Frame& frame, ui::Rect area, const LocalBoardContext& context) override;
    void show_task_from_plans(std::uint64_t task_id) override;
    void select_task(std::uint64_t task_id) override { view_.selected_task = task_id; }
    bool draw_managers_view(ui::Frame& frame, ui::Rect area, const ManagersPageContext& context) override;
    window::ManagerViewState& view() { return view_; }

private:
    window::ManagerViewState view_;
    window::ManagerViewSnapshotStore snapshots_;
    std::vector<manager::FieldMoveOrphan> orphans_;  // this frame's
    // The inspected task's plans: the listed plans and the "Link plan" form.
    plans::PlansRefresher plans_;
    std::optional<std::uint64_t> link_form_task_;
    plans::PlanLinkForm link_form_;
    // The local board's entry form and its chosen conversation.
    std::string task_title_draft_;
    std::string task_instructions_draft_;
    std::optional<std::size_t> task_send_target_;
    // The managers view, per workspace id.
    std::map<std::uint64_t, window::ManagerSectionState> sections_;
};

std::unique_ptr<TaskBoardPage> make_task_board_page();

// The inspector's "Progress" section of a task, as the plans pages draw it.
void draw_task_progress(ui::Frame& frame, const window::view::InspectedTask& task);

}  // namespace vantoril::app
