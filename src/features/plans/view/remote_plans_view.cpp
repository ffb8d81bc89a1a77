/*
 * Draws the plans section of a remote workspace and sends what the user does there to the host as
 * commands. Each draw first wires the callbacks and flags of a per-frame struct, then takes the
 * host's documents into the kept page state, and after that draws the shared plans page from it.
 * The actions the page returns run last, through the same struct, and may lead on to another
 * section.
 */
#include "features/plans/view/remote_plans_view.h"

#include <imgui.h>

#include "base/clock.h"
#include "document_sync/viewer_link.h"
#include "features/plans/remote_plans_page.h"
#include "features/plans/view/plans_page_view.h"
#include "plans/plan_files.h"
#include "ui/panel.h"

namespace vantoril::plans::view {
namespace {

class RemotePlansView final : public window::RemoteSectionView {
public:
    std::vector<window::RemotePart> parts() const override { return {window::RemotePart::Plans}; }

    std::vector<document_sync::Document> documents(window::RemotePart part,
                                                   const window::RemoteSessionView& session) const override {
        if (part != window::RemotePart::Plans) return {};
        std::vector<document_sync::Document> out = remote_plans_documents(state_);
        // Until a draw hands the pending plan to the page, its document is asked for from here.
        if (session.pending_plan) out.push_back(document_sync::Document{document_sync::Document::Plan{*session.pending_plan}});
        return out;
    }

    void draw(window::RemotePart part, window::RemoteSectionFrame& f) override {
        if (part != window::RemotePart::Plans) return;
        // A plan another section asked for opens here.
        if (f.session.pending_plan) {
            state_.page.open_request = std::move(*f.session.pending_plan);
            // Cleared so that one request opens the plan once; left set, each later frame would
            // ask for it again.
            f.session.pending_plan.reset();
        }
        RemotePlansFrame frame;
        // The callbacks hold `f` by reference, so they are good for this draw alone.
        frame.document = [&f](const document_sync::Document& selector) { return f.handle(selector); };
        frame.commands = &f.snapshot.commands;
        frame.submit = [&f](const workspace_net::Action& action) -> Result<std::string> {
            // Without a viewer or the permission nothing is sent, and the action fails with the
            // offline text.
            if (!f.viewer || !f.allowed) return fail(std::string(document_sync::kHostOffline));
            Result<std::string> id = f.viewer->submit(action);
            // The section's status lines show this command's outcome.
            if (id.ok()) f.session.command_sections[id.value()] = f.session.drawing_section;
            return id;
        };
        frame.may_administer = f.allowed;
        if (!take_remote_plans_documents(state_, frame)) {
            window::view::draw_label(kRemotePlansLoading);
            return;
        }
        const bool writable = remote_plans_writable(state_, f.allowed);
        PlansPageViewInput in;
        in.page = &state_.page;
        in.workspace_id = state_.workspace.id.value();
        in.folder_display = plans_folder_display_path(state_.workspace.directory);
        in.workspace = &state_.workspace;
        // Without a manager document the page gets null for both the index and the tasks.
        in.index = state_.manager ? &state_.manager->state.plans : nullptr;
        in.tasks = state_.manager ? &state_.manager->state.tasks : nullptr;
        in.writable = writable;
        in.lifecycle = writable;
        in.now_unix_seconds = base::now_unix_seconds();
        if (remote_plans_awaiting_receipt(state_, frame)) in.waiting_text = std::string(kRemotePlansWaiting);
        const std::vector<PlansPageAction> actions = draw_plans_page_contents(f.frame, f.area, in);
        // A returned task id opens that task in the Tasks section.
        if (const std::optional<std::uint64_t> task = execute_remote_plans_actions(state_, actions, frame)) {
            f.session.open_task = *task;
            f.go_to(window::RemoteSection::Tasks);
        }
        if (take_remote_plans_refresh(state_, std::chrono::steady_clock::now())) f.refresh_now();
    }

private:
    RemotePlansPageState state_;
};

}  // namespace

std::unique_ptr<window::RemoteSectionView> make_remote_plans_view() { return std::make_unique<RemotePlansView>(); }

}  // namespace vantoril::plans::view
