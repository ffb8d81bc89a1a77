/*
 * Connects the manager runtime, the agent desks and the workspace editor to three pages: the
 * managers, the manager tasks and the local task board. A page gets its data first, is drawn, and
 * only then are the results it left behind acted on, such as a status text, a plan to open or a
 * pressed card button. Requests to the manager go through small host objects that forward to the
 * runtime while the page is being drawn. The local board instead edits the task list in the
 * editor's settings and saves it. Snapshots, form drafts and selections stay in the service
 * between frames.
 */
#include "features/tasks/view/task_board_service.h"

#include <algorithm>
#include <chrono>

#include "manager/manager_host_roles.h"
#include "manager/manager_operations.h"
#include "manager/manager_plan_commands.h"
#include "manager/runtime/existing_plan_links.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/manager_window_operations.h"
#include "manager/runtime/manager_runtime.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/task_field_moves.h"
#include "plans/view/plan_link_dialog.h"
#include "plans/view/task_plan_sections_view.h"
#include "ui/frame.h"
#include "ui/repaint.h"

#include "core/central_views.h"
#include "features/tasks/local_task_board.h"
#include "core/room_agents.h"
#include "features/tasks/view/local_task_board_view.h"
#include "features/tasks/view/managers_section.h"
#include "features/tasks/view/task_board.h"
#include "commands/workspace_actions.h"

namespace vantoril::app {

// The runtime's own result is handed back as it is, so its failure text reaches the page
// unchanged.
Result<void> LocalManagerViewHost::archive_completed(std::uint64_t workspace_id) {
    return runtime_.archive_completed(workspace_id);
}

Result<std::string> LocalManagerViewHost::submit_manager_command(manager::ManagerCommand command) {
    return runtime_.submit_manager_command(command);
}

// The gate is checked before the plan file is written, so a closed gate
// leaves no file behind.
Result<void> LocalManagerViewHost::move_task_field_to_plan(const std::string& directory, std::uint64_t task_id,
                                                           std::uint64_t expected_revision, manager::TaskField field,
                                                           const std::string& title) {
    // The live runtime can be absent, and the pointer has to be tested before the gate, which
    // dereferences it. Both cases give the same failure text, so a caller cannot tell them apart.
    manager::runtime::ManagerRuntime* live = runtime_.live_runtime();
    if (!live || !manager::runtime::storage_gate_open(*live)) return fail(std::string(manager::runtime::kGateClosed));
    auto moved = manager::runtime::move_task_field_to_plan_file(*live, directory, std::nullopt, task_id,
                                                                expected_revision, field, title);
    // The value of a successful move is dropped; the page learns only that it worked, or why it
    // did not.
    if (!moved) return moved.failure();
    return {};
}

Result<void> LocalManagerViewHost::reinline_task_field(const std::string& directory, std::uint64_t task_id,
                                                       std::uint64_t expected_revision, manager::TaskField field) {
    // The way back from move_task_field_to_plan, under the same two conditions. The caller's
    // expected revision is passed on, so it has to be the one of the task the user was looking at.
    manager::runtime::ManagerRuntime* live = runtime_.live_runtime();
    if (!live || !manager::runtime::storage_gate_open(*live)) return fail(std::string(manager::runtime::kGateClosed));
    auto back = manager::runtime::reinline_task_field_from_plan(*live, directory, std::nullopt, task_id,
                                                                expected_revision, field);
    if (!back) return back.failure();
    return {};
}

// The orphan comes in by reference and must stay valid for the whole call. The tasks page
// therefore offers entries of its own copied list, not those of the runtime's list, which a
// recovery shortens.
Result<void> LocalManagerViewHost::recover_field_plan(const std::string& directory, std::uint64_t workspace_id,
                                                      const manager::FieldMoveOrphan& orphan, bool relink) {
    manager::runtime::ManagerRuntime* live = runtime_.live_runtime();
    if (!live || !manager::runtime::storage_gate_open(*live)) return fail(std::string(manager::runtime::kGateClosed));
    return manager::runtime::recover_field_move_orphan(*live, directory, workspace_id, orphan, relink);
}

Result<void> LocalManagerViewHost::link_existing_plan(const std::string& directory, std::uint64_t workspace_id,
                                                      std::uint64_t task_id, std::uint64_t expected_revision,
                                                      const std::string& name, manager::PlanLinkRole role,
                                                      manager::PlanLinkRequirement requirement) {
    manager::runtime::ManagerRuntime* live = runtime_.live_runtime();
    if (!live) return fail(std::string(manager::runtime::kGateClosed));
    return manager::runtime::link_existing_plan(*live, directory, workspace_id, task_id, expected_revision, name,
                                                role, requirement);
}

// Binds what the link form does not know (folder, workspace and task revision) and leaves the
// task, plan, role and requirement to the call. The revision is fixed at binding: a service made
// while the task was at revision 7 sends 7 even if the task has changed since, so it is built
// again for each drawing.
plans::PlanLinkService task_plan_link_service(window::ManagerViewHost& host, std::string directory,
                                              std::uint64_t workspace_id, std::uint64_t task_revision) {
    // The directory is moved into the closure, which then owns it, but the host is held by
    // reference and must outlive the service.
    return [&host, directory = std::move(directory), workspace_id, task_revision](
               std::uint64_t task_id, const std::string& plan, manager::PlanLinkRole role,
               manager::PlanLinkRequirement requirement) -> Result<void> {
        return host.link_existing_plan(directory, workspace_id, task_id, task_revision, plan, role, requirement);
    };
}

// The section's manager actions, for its workspace, at the wall clock's second.
Result<void> LocalManagerSectionActions::run_panel_host_action(const workspace_net::Action& action) {
    namespace rt = manager::runtime;
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives a negative count, which is raised to 0 here. Cast directly, -5
    // would become 18446744073709551611.
    const std::uint64_t now_seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(since.count(), 0));
    rt::ManagerRuntime* live = runtime_.live_runtime();
    if (!live) return fail(std::string(rt::kGateClosed));
    return rt::run_panel_host_action(*live, workspace_.id.value(), action, now_seconds);
}

Result<void> LocalManagerSectionActions::create_template_from_session(std::uint64_t agent_id,
                                                                     const std::string& name) {
    namespace rt = manager::runtime;
    // Stays empty when there are no desks, when the agent is not among them, or when it is closed
    // or has exited. All of these end in the same failure below.
    std::optional<rt::TemplateSession> session;
    if (desks_)
        for (const window::AgentDeskFacts& a : desks_->agents)
            if (a.agent_id == agent_id && !a.closed && !a.exited) {
                session = rt::TemplateSession{a.model_label, a.edits_allowed, a.room_id.value()};
                break;
            }
    rt::ManagerRuntime* live = runtime_.live_runtime();
    // The agent is checked before the runtime, so when both are missing the user reads that the
    // agent is no longer available.
    if (!session) return fail(std::string(rt::kAgentNoLongerAvailable));
    if (!live) return fail(std::string(rt::kGateClosed));
    auto made = rt::create_template_from_session(*live, workspace_.id.value(), workspace_.group_ids, agent_id, session, name);
    if (!made) return made.failure();
    return {};
}

namespace {

// The window's own message to an agent: the routine a viewer's message runs,
// through the storage gate; only its failure text is kept.
Result<void> send_window_message(manager::runtime::ManagerRuntime& runtime, std::uint64_t agent_id,
                                 const std::string& text) {
    return manager::runtime::send_panel_message(runtime, agent_id, text);
}

}  // namespace

Result<void> LocalManagerSectionActions::send_panel_message(std::uint64_t agent_id, const std::string& text) {
    namespace rt = manager::runtime;
    rt::ManagerRuntime* live = runtime_.live_runtime();
    if (!live) return fail(std::string(rt::kGateClosed));
    return send_window_message(*live, agent_id, text);
}

// Translates an inspected task into the input of the shared progress section. The callbacks hold
// the frame and the task by reference, which is sound because the section is drawn before this
// function returns; the input must not be stored for later.
void draw_task_progress(ui::Frame& f, const window::view::InspectedTask& t) {
    plans::view::TaskProgressInput in;
    in.state = t.task->state;
    in.attempt = t.task->attempt;
    in.journal = t.journal;
    in.earlier = t.earlier;
    // Without a summary the counts are default ones for the row callback, while the progress field
    // stays unset, so the section can tell "no summary" from a real count. A summary with 3 of 5
    // steps done gives {3, 5}.
    const manager::TaskStepSummary counts = t.summary.value_or(manager::TaskStepSummary{});
    if (t.summary) in.progress = plans::view::StepCountsInput{counts.done, counts.total};
    for (const plans::LinkedPlanRow& row : t.linked_plans)
        if (row.link.role == manager::PlanLinkRole::ImplementationSpec) {
            // The first implementation spec in list order wins. The pointer leads into the task's
            // own rows, not to a copy.
            in.implementation_spec = &row.link;
            break;
        }
    in.draw_step_counts = [&f, counts](bool complete, std::uint32_t rgb) {
        window::view::draw_task_step_summary_row(f, counts, complete, ui::Color32::rgb(rgb));
    };
    in.draw_implementation_spec = [&f, &t](const manager::PlanLink& link) {
        // The row is found by address, not by value: it matches only the very link whose pointer
        // was stored above. Given a copy of that link, this callback would draw nothing.
        for (const plans::LinkedPlanRow& row : t.linked_plans)
            if (&row.link == &link) window::view::draw_task_spec_status_row(f, row, t.plans_loading, *t.plan_to_open);
    };
    in.draw_step = [&f](std::size_t position, const manager::TaskStep& step) {
        window::view::draw_task_step_row(f, position, step);
    };
    in.draw_previous_step = [&f](std::size_t position, const manager::TaskStep& step) {
        window::view::draw_previous_attempt_step_row(f, position, step);
    };
    plans::view::draw_task_progress_section(f, in);
}

// Returns whether the page was drawn; without a workspace or a runtime nothing is touched. The
// desks are optional.
bool TaskBoardService::draw_managers_view(ui::Frame& frame, ui::Rect area, const ManagersPageContext& context) {
    if (!context.workspace || !context.runtime) return false;
    ManagerRuntime& runtime = *context.runtime;
    LocalManagerSectionActions host(runtime, *context.workspace, context.desks);
    // Section state is kept per workspace id, so switching workspaces does not mix their open
    // forms or selections.
    window::ManagerSectionState& section = sections_[context.workspace->id.value()];
    // The page reads a copy, made once per change: its requests change the
    // live state while it is drawn.
    std::shared_ptr<const window::ManagerViewSnapshot> snapshot;
    std::optional<manager::ManagerSnapshot> copy;
    if (const auto revision = runtime.state_revision()) {
        // The revision is stored before the snapshot is asked for, since the cache needs it to
        // know whether its copy is still current. The tasks page uses the same cache in the same
        // order.
        snapshots_.state_revision = *revision;
        snapshot = window::get_manager_view_snapshot(snapshots_, runtime.snapshot());
    } else {
        copy = runtime.snapshot();
    }
    // Exactly one of the two is filled above: the cached snapshot for a counted state, a fresh
    // copy otherwise. That is why the copy can be dereferenced here without a test.
    const manager::ManagerSnapshot& shown = snapshot ? snapshot->state : *copy;
    std::optional<std::string> status;
    std::optional<std::uint64_t> console;
    const ManagerRuntime::StorageFacts facts = runtime.storage_facts();
    const window::ManagerViewHeader header = window::manager_view_header(facts.error, true, facts.saving, false);
    window::view::draw_managers_page(frame, area, host, shown, *context.workspace, section, status, console, header);
    // Written only when the page reported something, so an earlier message is not wiped by a quiet
    // frame.
    if (status && context.status) *context.status = *status;
    if (console && context.select_agent) {
        // Left empty when the agent has no open desk, and the callback still runs with that empty
        // value. An agent that has exited but whose desk is not closed can still be selected,
        // unlike in create_template_from_session.
        std::optional<window::DeskId> at;
        if (context.desks)
            for (const window::AgentDeskFacts& a : context.desks->agents)
                if (a.agent_id == *console && !a.closed) {
                    at = a.desk;
                    break;
                }
        context.select_agent(at);
    }
    return true;
}

// The result is true only when "Local task board" was pressed, not when the page was drawn; a
// missing runtime also gives false.
bool TaskBoardService::draw_manager_tasks_view(ui::Frame& frame, ui::Rect area, const TaskBoardContext& context) {
    if (!context.runtime) return false;
    ManagerRuntime& runtime = *context.runtime;
    const ManagerRuntime::StorageFacts facts = runtime.storage_facts();
    window::view::TasksTabModel model;
    model.workspace = context.workspace;
    // A counted state is copied once per change; an uncounted one is read live.
    std::shared_ptr<const window::ManagerViewSnapshot> snapshot;
    if (const auto revision = runtime.state_revision()) {
        snapshots_.state_revision = *revision;
        snapshot = window::get_manager_view_snapshot(snapshots_, runtime.snapshot());
        // These are plain pointers into the snapshot, so the shared pointer above has to live
        // until the tab has been drawn.
        model.manager = &snapshot->state;
        model.task_index = &snapshot->task_index;
        model.revision = snapshot->source_revision;
    } else {
        // The index and the revision stay unset on this path, which makes the board build its rows
        // every frame.
        model.manager = &runtime.snapshot();
    }
    model.header = window::manager_view_header(facts.error, true, facts.saving, false);
    // Only while the manager storage takes writes.
    model.enabled = runtime.storage_gate_open();
    model.state_unread = runtime.unread_state_file().has_value();
    model.gauge_bytes = facts.saved_bytes;
    model.gauge_limit = facts.limit;
    model.gauge_pending = facts.update_pending;
    model.screen = context.screen;
    // A copy: a recovery takes its entry out of the runtime's list.
    orphans_.clear();
    if (const manager::runtime::ManagerRuntime* live = runtime.live_runtime()) orphans_ = live->field_move_orphans;
    // The model only views this list, so orphans_ must not be changed until drawing is over.
    model.orphans = orphans_;
    // The inspected task's plans are listed in the background, at most once a
    // second, and only while a task is inspected: nothing else on the page reads them.
    if (view_.selected_task && context.workspace && !context.workspace->directory.empty())
        plans_.refresh_plans_snapshot(context.workspace->directory, std::chrono::steady_clock::now());
    // The worker's reply is taken on a later frame.
    if (view_.selected_task && (plans_.loading || plans_.request_outstanding))
        frame.repaint().request_after(std::chrono::milliseconds(100));
    // Holding a reference of its own keeps the listed plans alive through this frame even if
    // plans_ takes a newer snapshot meanwhile.
    const std::shared_ptr<const plans::PlansSnapshot> listed = plans_.snapshot;
    model.plans = listed.get();
    model.plans_loading = plans_.loading;
    // Filled through the model while the inspector is drawn and acted on after it, so opening a
    // plan cannot change the page halfway through.
    std::optional<std::string> plan_to_open;
    model.plan_to_open = &plan_to_open;
    model.draw_progress = draw_task_progress;
    LocalManagerViewHost host(runtime);
    const std::string directory = context.workspace ? context.workspace->directory : std::string();
    // The host and the directory are captured by reference and are locals of this method, so this
    // callback is good only for the draw_tasks_tab call below.
    model.draw_linked_plans = [this, &host, &directory, listed](ui::Frame& f, const window::view::InspectedTask& t) {
        std::vector<manager::PlanLink> links;
        for (const plans::LinkedPlanRow& row : t.linked_plans) links.push_back(row.link);
        const std::uint64_t task_id = t.task->id;
        const plans::PlanLinkService link =
            task_plan_link_service(host, directory, t.task->workspace_id, t.task->revision);
        std::vector<plans::view::PlanChoice> names;
        // The title is what is shown and the name is what gets linked. A plan "import-1" titled
        // "Import" gives {"Import", "import-1"}; without a title it gives {"import-1",
        // "import-1"}.
        for (const plans::PlanSummary& p : listed->plans) names.push_back({p.title.empty() ? p.name : p.title, p.name});
        plans::view::LinkedPlansInput in;
        in.task_id = task_id;
        in.links = &links;
        // The form and the task it belongs to are members, because a form being filled in has to
        // survive from one frame to the next.
        in.form_task = &link_form_task_;
        in.form = &link_form_;
        in.draw_link_row = [&f, &t](const manager::PlanLink& l) {
            // Compared by value, since the section was given copied links whose addresses differ
            // from those of the rows. The loop stops at the first match, so equal links do not
            // draw several rows for one call.
            for (const plans::LinkedPlanRow& row : t.linked_plans)
                if (row.link == l) {
                    window::view::draw_task_plan_link_row(f, row, t.plans_loading, *t.plan_to_open);
                    break;
                }
        };
        in.draw_form = [this, &f, task_id, &names, &link] {
            plans::view::draw_plan_link_dialog(f, link_form_, task_id, names, link);
        };
        plans::view::draw_linked_plans_section(f, in);
    };
    std::optional<std::string> status;
    const window::view::TasksTabActions acts = window::view::draw_tasks_tab(frame, area, model, view_, host, status);
    if (status && context.status) *context.status = *status;
    if (plan_to_open && context.open_plan) context.open_plan(*plan_to_open);
    return acts.open_local_board;
}

void TaskBoardService::draw_local_board(ui::Frame& frame, ui::Rect area, const LocalBoardContext& context) {
    if (!context.editor || !context.desks) return;
    window::WorkspaceEditor& editor = *context.editor;
    std::vector<storage::Task>& tasks = editor.settings.tasks;
    const std::size_t workspace = window::selected_workspace_index(editor.window, editor.settings);
    // The selected index can lie past the end, for example 0 with no workspaces at all; the board
    // then works with kNoWorkspace instead of reading outside the list.
    const storage::WorkspaceId workspace_id =
        workspace < editor.settings.workspaces.size() ? editor.settings.workspaces[workspace].id : storage::kNoWorkspace;
    window::view::LocalBoardModel model;
    model.tasks = tasks;
    model.workspace = workspace;
    model.workspace_id = workspace_id;
    model.desks = context.desks->agents;
    model.send_target = task_send_target_;
    // The drafts are edited in place through these pointers, while the send target goes in as a
    // value and comes back in the actions.
    model.title_draft = &task_title_draft_;
    model.instructions_draft = &task_instructions_draft_;
    // The page reads a copy: its buttons act after it is drawn.
    const std::vector<storage::Task> shown = tasks;
    model.tasks = shown;
    const window::view::LocalBoardActions acts = window::view::draw_local_task_board(frame, area, model);
    // Applied before the card buttons are handled, so a target chosen in the same frame is the one
    // the task is sent to.
    if (acts.send_target) task_send_target_ = *acts.send_target;
    if (acts.add) {
        // A refused task leaves both drafts as typed, so the user can correct them; they are
        // cleared only once the task is in the list.
        if (auto added = window::add_local_task(tasks, workspace, task_title_draft_, task_instructions_draft_); !added) {
            editor.status = added.error();
        } else {
            task_title_draft_.clear();
            task_instructions_draft_.clear();
            window::save_settings_reporting_failure(editor);
        }
    }
    if (!acts.card) return;
    const auto [button, id] = *acts.card;
    switch (button) {
        case window::LocalCardButton::SendToAgent: {
            // The result is an index into the same agents list, used again below for the agent's
            // name, so that list must not change in between.
            auto desk = window::check_send_target(context.desks->agents, task_send_target_, workspace_id);
            if (!desk) {
                editor.status = desk.error();
                return;
            }
            // Looked up again by id in the live list, because the button belongs to the copy that
            // was drawn. If the id is gone, nothing is sent.
            const storage::Task* task = nullptr;
            for (const storage::Task& t : tasks)
                if (t.id == id) task = &t;
            if (!task) return;
            if (!context.desk_service) return;
            const std::string title = task->title;
            auto sent = context.desk_service->send_task_prompt(*desk, window::local_task_prompt(*task), title);
            if (!sent) {
                editor.status = sent.error();
                return;
            }
            // The task is marked as queued only after the prompt was accepted; on a failed send it
            // keeps its state and nothing is saved.
            window::mark_local_task_queued(tasks, id, context.desks->agents[*desk].name);
            window::save_settings_reporting_failure(editor);
            return;
        }
        case window::LocalCardButton::MarkDone:
            // Settings are written only if marking reports a change, whereas a removal below saves
            // in any case.
            if (window::mark_local_task_done(tasks, id)) window::save_settings_reporting_failure(editor);
            return;
        case window::LocalCardButton::RemoveCompleted:
            window::remove_local_task(tasks, id);
            window::save_settings_reporting_failure(editor);
            return;
    }
}

// Changes only the kept view state; the task is seen the next time the tasks page is drawn.
void TaskBoardService::show_task_from_plans(std::uint64_t task_id) { window::show_plan_task(view_, task_id); }

std::unique_ptr<TaskBoardPage> make_task_board_page() { return std::make_unique<TaskBoardService>(); }

}  // namespace vantoril::app
