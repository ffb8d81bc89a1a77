/*
 * Runs the plans page of the selected workspace once per frame and ties it into the registry.
 * show_local_plans_page builds a host of callbacks from the frame's context, brings page_ up to
 * date from the folder, draws it, then runs the collected actions on the same state and host.
 * register_plans supplies the page's draw callback, its tab and the open-plan action.
 */
#include "features/plans/view/plans_feature.h"

#include <chrono>
#include <utility>

#include "base/clock.h"
#include "ui/frame.h"
#include "core/actions.h"
#include "plans/plan_files.h"
#include "features/plans/view/plans_page_view.h"

namespace vantoril::app {

void PlansService::show_local_plans_page(ui::Frame& frame, ui::Rect area, const PlansPageContext& context,
                                             const std::function<void(std::uint64_t task_id)>& open_task) {
    if (!context.workspace) {
        plans::view::draw_plans_page_without_workspace(frame, area);
        return;
    }
    const storage::Workspace& workspace = *context.workspace;
    const std::filesystem::path folder(workspace.directory);
    plans::LocalPlansHost host;
    host.manager = context.manager;
    host.settings_loaded = context.settings_loaded;
    // Observations and lifecycle changes go through the manager's storage
    // gate; without a manager runtime that can save, the gate stays closed.
    host.storage_gate_open = context.runtime && context.runtime->storage_gate_open();
    if (ManagerRuntime* runtime = context.runtime) {
        // Without a runtime these three callbacks stay unset, just as the gate above stays closed.
        host.record_observation = [runtime](std::uint64_t workspace_id, const plans::PlanDocument& plan) {
            return runtime->record_plan_observation(workspace_id, plan.name, plan.title, plan.revision);
        };
        host.flag_plan_orphaned = [runtime](std::uint64_t workspace_id, std::string_view name) {
            runtime->flag_plan_orphaned(workspace_id, name);
        };
        host.apply_plan_status = [runtime](const manager::PlanStatusCommand& command) {
            return runtime->apply_plan_status(command);
        };
    }
    host.open_task = open_task;
    // Comes before the drawing input is filled, so the frame shows the state this refresh left in
    // page_.
    plans::refresh_local_plans_page(page_, workspace.id.value(), folder, host, std::chrono::steady_clock::now());
    // The folder is listed again each second while the page is shown, also
    // when nothing else draws a frame: a file changed by an agent shows up.
    frame.repaint().request_after(std::chrono::seconds(1));

    plans::view::PlansPageViewInput input;
    input.page = &page_;
    input.workspace_id = workspace.id.value();
    input.folder_display = plans::plans_folder_display_path(folder);
    input.workspace = &workspace;
    // Without a manager both stay unset; the editor then finds no metadata for the plan and lists
    // no linked tasks.
    if (context.manager) {
        input.index = &context.manager->plans;
        input.tasks = &context.manager->tasks;
    }
    input.writable = context.settings_loaded;
    input.settings_note = !context.settings_loaded;
    // Separate from `writable`: with settings loaded but no runtime, plan text can be edited while
    // completing a plan stays disabled.
    input.lifecycle = host.storage_gate_open;
    input.now_unix_seconds = static_cast<std::int64_t>(base::now_unix_seconds());
    const std::vector<plans::PlansPageAction> actions = plans::view::draw_plans_page_body(frame, area, input);
    plans::execute_local_plans_actions(page_, actions, workspace.id.value(), folder, host);
}

void register_plans(core::Registry& registry, PlansService* page, std::function<PlansPageContext()> context) {
    core::PageDraw draw;
    if (page) {
        // The context is asked for at each draw, so a newly selected workspace shows without
        // registering again.
        draw = [&registry, page, context = std::move(context)](ui::Frame& frame, ui::Rect area) {
            page->show_local_plans_page(frame, area, context(), [&registry](std::uint64_t task) {
                registry.run_action(core::actions::ShowTask{task});
            });
            return true;
        };
        // This only leaves a request in the page state, so opening does not depend on the page
        // being drawn at that moment.
        registry.add_action<core::actions::OpenPlan>(
            [page](const core::actions::OpenPlan& open) { page->open_plan(open.plan); });
    }
    // Without a page, `draw` is an empty function here; the tab is registered all the same.
    registry.add_page({std::string(core::pages::kPlans), core::PageTab{"plans", ViewTabIcon::Plans, 40},
                       window::EmptyState{"Plans", "Plans: this workspace's plans and their links to tasks will show here."},
                       std::move(draw)});
}

}  // namespace vantoril::app
