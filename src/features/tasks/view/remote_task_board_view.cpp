/*
 * Draws the Tasks and Managers parts of a remote workspace out of the host's JSON documents, taken
 * by handle on each draw. Every draw first refreshes the manager projection and the typed
 * readings, then passes one part to its drawer. Models, sinks and host adapters are built on the
 * stack for one frame, while selections, filters, form contents and readings stay in members
 * between frames. Errors end up in the session's error text. A request for another section is
 * written into session fields first and followed by `go_to`.
 */
#include "features/tasks/view/remote_task_board_view.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/central_views.h"
#include "features/tasks/remote_task_board.h"
#include "features/tasks/view/managers_section.h"
#include "features/tasks/view/task_board.h"
#include "features/tasks/view/task_board_service.h"
#include "features/tasks/view/task_cancellation.h"
#include "features/tasks/view/task_inspector.h"
#include "plans/plan_link_form.h"
#include "plans/view/plan_link_dialog.h"
#include "plans/view/task_plan_sections_view.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

// Used for both the rule under the heading and the top of the page, so the two move together: with
// a section top of 100 the rule is drawn at 132 and the page starts at 136.
constexpr float kRtbHeadingHeight = 36.0f;

void rtb_heading(float left, float top, std::string_view text) {
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(ui::Color32::rgb(0xF4F4F5))));
    draw_label(text);
    ImGui::PopStyleColor();
}

class RemoteTaskBoardView final : public RemoteSectionView {
public:
    std::vector<RemotePart> parts() const override { return {RemotePart::Tasks, RemotePart::Managers}; }

    // The provider document depends on `managers_agent`, which `draw_managers` writes at the end
    // of its drawing, so an agent newly picked there is asked for by the next call after that
    // frame. The manager and workspace documents are not listed, though `draw` takes both for
    // either part.
    std::vector<Document> documents(RemotePart part, const RemoteSessionView& session) const override {
        if (part == RemotePart::Tasks) return {Document{Document::Plans{}}};
        if (part == RemotePart::Managers && session.managers_agent)
            return {Document{Document::Provider{*session.managers_agent}}};
        return {};
    }

    void draw(RemotePart part, RemoteSectionFrame& f) override {
        const std::shared_ptr<const json::Value> manager = f.handle(Document{Document::Manager{}});
        const auto projection = projection_.refresh(manager);
        // Has to be set before either drawer runs: the gauge, the orphan plans and the managers
        // page's agent handle all read it.
        manager_read_ = manager_.read(manager, &f.session.error_text);
        // Stays empty when no workspace record can be read. The board then draws only its header
        // and gauge, and the managers page stops after its heading.
        const std::optional<storage::Workspace> workspace = read_remote_workspace_record(
            workspace_.read(f.handle(Document{Document::Workspace{}}), &f.session.error_text));
        if (part == RemotePart::Tasks) draw_tasks(f, *projection, workspace);
        if (part == RemotePart::Managers) draw_managers(f, *projection, workspace);
    }

private:
    void draw_tasks(RemoteSectionFrame& f, const manager::runtime::ManagerView& projection,
                    const std::optional<storage::Workspace>& workspace) {
        // The plans page sent the user to a task.
        if (f.session.open_task) {
            board_.selected_task = *f.session.open_task;
            // Cleared once taken; otherwise the task would be selected again on every frame and
            // the user could not get back to the board.
            f.session.open_task.reset();
        }
        const std::shared_ptr<const json::Value> plans_document = f.handle(Document{Document::Plans{}});
        // A local that the model points to and the linked plans callback captures by reference,
        // which holds because both are used only before this method returns.
        const plans::PlansSnapshot plans = read_remote_plan_list(plans_.read(plans_document, &f.session.error_text));
        const manager::SnapshotGauge gauge = read_remote_snapshot_gauge(manager_read_);
        RemoteTaskBoardSink sink(f.actions, f.allowed);

        TasksTabModel model;
        model.workspace = workspace ? &*workspace : nullptr;
        model.manager = &projection.state;
        model.task_index = &projection.task_positions;
        // The stamp lets the board keep its counts and sorted rows from frame to frame until the
        // projection changes.
        model.revision = projection.stamp;
        model.enabled = f.allowed;
        model.gauge_bytes = gauge.bytes;
        model.gauge_limit = gauge.limit;
        model.gauge_pending = gauge.pending;
        model.screen = f.area;
        model.plans = &plans;
        // A document that has not arrived is told apart from one that arrived with no plans in it.
        model.plans_loading = plans_document == nullptr;
        model.local_board_link = false;
        orphans_ = read_remote_field_move_orphans(manager_read_);
        model.orphans = orphans_;
        // Filled in by the inspector while it draws, and acted on only after the whole board is
        // done, so the section does not change halfway through a frame.
        std::optional<std::string> plan_to_open;
        model.plan_to_open = &plan_to_open;
        model.draw_progress = app::draw_task_progress;
        model.draw_linked_plans = [this, &plans, &sink](ui::Frame& frame, const InspectedTask& t) {
            draw_linked_plans(frame, t, plans, sink);
        };
        std::optional<std::string> status;
        (void)draw_tasks_tab_here(f.frame, f.area, model, board_, sink, status);
        // The heading takes the header row, which the host's storage state does not fill here.
        const ui::Rect header = tasks_tab_layout(f.area, ImGui::GetFontSize() + 8.0f, tasks_tab_shows_gauge(model)).header;
        // The layout is asked for with the same row height and gauge flag that the board used, so
        // the heading lands exactly in the board's header row.
        rtb_heading(header.left, header.top + 4.0f, "Tasks");
        if (workspace)
            draw_task_cancellation_window(f.frame, f.area, board_, projection.state.tasks, workspace->id.value(), f.allowed,
                                          sink, status);
        // Taken after the cancellation window too, since the board and that window write to the
        // same status.
        take_status(f, status);
        if (plan_to_open) {
            f.session.pending_plan = std::move(*plan_to_open);
            f.go_to(RemoteSection::Plans);
        }
    }

    // The inspector's linked plans: a link takes the host's current plan revision.
    void draw_linked_plans(ui::Frame& frame, const InspectedTask& t, const plans::PlansSnapshot& plans,
                           RemoteTaskBoardSink& sink) {
        std::vector<manager::PlanLink> links;
        for (const plans::LinkedPlanRow& row : t.linked_plans) links.push_back(row.link);
        const std::uint64_t task_id = t.task->id;
        // Captured by value below, so a link request carries the revision of the task as it was
        // drawn.
        const std::uint64_t task_revision = t.task->revision;
        plans::PlanLinkService link = [&sink, task_revision](std::uint64_t id, const std::string& plan,
                                                             manager::PlanLinkRole role,
                                                             manager::PlanLinkRequirement requirement) -> Result<void> {
            return sink.link_existing_plan({}, 0, id, task_revision, plan, role, requirement);
        };
        // Pairs the shown text with the plan's name: a plan without a title shows its name, and
        // the name is the second value in both cases.
        std::vector<plans::view::PlanChoice> names;
        for (const plans::PlanSummary& p : plans.plans) names.push_back({p.title.empty() ? p.name : p.title, p.name});
        plans::view::LinkedPlansInput in;
        in.task_id = task_id;
        in.links = &links;
        in.form_task = &link_form_task_;
        in.form = &link_form_;
        in.draw_link_row = [&frame, &t](const manager::PlanLink& l) {
            // The section hands back only the link, so its full row is looked up by equality; the
            // `break` keeps two equal links from drawing two rows in one call.
            for (const plans::LinkedPlanRow& row : t.linked_plans)
                if (row.link == l) {
                    draw_task_plan_link_row(frame, row, t.plans_loading, *t.plan_to_open);
                    break;
                }
        };
        // Captures `names` and `link` by reference; the section must call this before it returns,
        // not store it for a later frame.
        in.draw_form = [this, &frame, task_id, &names, &link] {
            plans::view::draw_plan_link_dialog(frame, link_form_, task_id, names, link);
        };
        plans::view::draw_linked_plans_section(frame, in);
    }

    void draw_managers(RemoteSectionFrame& f, const manager::runtime::ManagerView& projection,
                       const std::optional<storage::Workspace>& workspace) {
        rtb_heading(f.area.left + kPageMarginX, f.area.top + 10.0f, "Managers");
        const float line = f.area.top + kRtbHeadingHeight - 4.0f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(f.area.left + kPageMarginX, line),
                                            ImVec2(f.area.right - kPageMarginX, line), col(ui::LINE));
        // The campus asked for a room, or the whole workspace: the page starts at its top.
        if (f.session.managers_room) {
            managers_.scope_room = *f.session.managers_room;
            f.session.managers_room.reset();
            // The task board's measured rows and cached task list are dropped as well, so its next
            // draw builds and measures them afresh.
            board_.layout = {};
            board_.board_rows = {};
            ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
        }
        if (!workspace) return;
        RemoteManagerSectionActions host(RemoteAgentHandle{f.actions, f.snapshot, f.allowed, manager_read_});
        std::optional<std::string> status;
        std::optional<std::uint64_t> console;
        draw_managers_page_here(f.frame, remote_managers_page_area(f.area), host, projection.state, *workspace,
                                "remote:" + std::string(f.workspace_key), managers_, status, console, nullptr,
                                f.allowed);
        // Written back after drawing, because the page may have changed the chosen agent;
        // `documents` reads it from here.
        f.session.managers_agent = managers_.template_agent;
        take_status(f, status);
        if (console) {
            f.session.selected_agent = *console;
            f.session.open_provider_state = true;
            f.go_to(RemoteSection::Conversation);
        }
    }

    // The task board and the managers page put only refusals and failures in
    // their status, each the page's error; a queued command's receipt shows on its own.
    static void take_status(RemoteSectionFrame& f, const std::optional<std::string>& status) {
        // Writes only when there is something to report, so a frame without a new failure leaves
        // the earlier error text standing.
        if (status) f.session.error_text = *status;
    }

    ManagerViewState board_;
    ManagerSectionState managers_;
    RemoteManagerProjection projection_;
    workspace_net::DocumentReading<workspace_net::WorkspaceDocument> workspace_;
    workspace_net::DocumentReading<workspace_net::ManagerDocument> manager_;
    workspace_net::DocumentReading<workspace_net::PlansDocument> plans_;
    const workspace_net::ManagerDocument* manager_read_ = nullptr;  // this frame's
    std::vector<manager::FieldMoveOrphan> orphans_;        // this frame's
    std::optional<std::uint64_t> link_form_task_;
    plans::PlanLinkForm link_form_;
};

}  // namespace

ui::Rect remote_managers_page_area(ui::Rect section) {
    // The top is held at the section's bottom, so a short section gives an empty rectangle and not
    // an inverted one: from 100 to 120 the top becomes 120, not 136.
    return {section.left, std::min(section.top + kRtbHeadingHeight, section.bottom), section.right, section.bottom};
}

std::unique_ptr<RemoteSectionView> make_remote_task_board_view() { return std::make_unique<RemoteTaskBoardView>(); }

}  // namespace vantoril::window::view
