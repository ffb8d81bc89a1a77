/*
 * Runs the plans page against a remote host: it reads the host's documents into the shared page
 * state and turns page actions into commands. Each frame's documents must be taken before actions
 * run, since binding, selection and loaded revisions come from them. One command is pending at a
 * time, and it blocks further writes until rp_settle finds its result. Documents are compared by
 * pointer, so one already taken in is not applied again. Clearing last_refresh is how the code
 * here asks for a new refresh.
 */
#include "features/plans/remote_plans_page.h"

#include <fmt/format.h>

#include <type_traits>

#include "base/text.h"
#include "plans/plan_files.h"
#include "plans/plans_index.h"

namespace vantoril::plans {
namespace {

using document_sync::Document;
using document_sync::ReceiptState;
using document_sync::RemoteCommandEntry;

std::shared_ptr<const json::Value> rp_document(const RemotePlansFrame& frame, const Document& selector) {
    return frame.document ? frame.document(selector) : nullptr;
}

// An empty last_refresh makes take_remote_plans_refresh return true on its next call.
void rp_reset(RemotePlansPageState& state) { state.page.last_refresh.reset(); }

void rp_take_plans(PlansState& s, const workspace_net::PlansDocument& document) {
    std::vector<PlanFileEntry> entries;
    for (const workspace_net::PlanListEntry& e : document.plans) entries.push_back({e.name, e.bytes, e.updated});
    // The listing goes in before the titles, because record_plan_title ignores names that are not
    // listed.
    s.set_plan_listing(std::move(entries), document.truncated);
    for (const workspace_net::PlanListEntry& e : document.plans) s.record_plan_title(e.name, e.title);
}

// The plan the host's document shows.
PlanDocument rp_plan(const std::string& name, const workspace_net::PlanDocument& document) {
    return PlanDocument{name, document.title, document.revision, document.content};
}

// The name and text of a plan write, or the name of a plan delete.
struct RpWrite {
    std::string name;
    std::optional<std::string> text;  // none: a delete
};
// Returns nothing for actions that are neither a plan write nor a plan delete, such as the manager
// command rp_lifecycle sends; rp_settle then only shows the receipt's detail.
std::optional<RpWrite> rp_plan_command(const workspace_net::Action& action) {
    const auto* plan = std::get_if<workspace_net::Action::Plan>(&action.value);
    if (!plan) return std::nullopt;
    if (const auto* write = std::get_if<workspace_net::PlanAction::Write>(&plan->action.value))
        return RpWrite{plan->name, write->content};
    if (std::holds_alternative<workspace_net::PlanAction::Delete>(plan->action.value)) return RpWrite{plan->name, {}};
    return std::nullopt;
}

// Finishes the pending command once its result is known. A missing entry, one in flight, or a
// receipt that is queued, accepted or executing leaves it pending for a later call. A refusal or
// failure shows the detail and releases it while keeping the draft, so the user can try again. A
// completed write also waits for the host's new text before the draft is given up.
void rp_settle(RemotePlansPageState& state, const RemotePlansFrame& frame) {
    if (!state.pending || !frame.commands) return;
    auto it = frame.commands->find(state.pending->id);
    if (it == frame.commands->end()) return;
    const RemoteCommandEntry& entry = it->second;
    PlansState& s = state.page.plans;
    if (entry.kind == RemoteCommandEntry::Kind::InFlight) return;
    if (entry.kind == RemoteCommandEntry::Kind::Refusal) {
        s.error_text = entry.detail;
        state.pending.reset();
        return;
    }
    switch (entry.outcome) {
    case ReceiptState::Accepted:
    case ReceiptState::Executing:
    case ReceiptState::Queued: return;
    case ReceiptState::Refused:
    case ReceiptState::Failed:
    case ReceiptState::Uncertain:
        s.error_text = entry.detail;
        state.pending.reset();
        return;
    case ReceiptState::Completed: break;
    }
    const std::optional<RpWrite> plan = rp_plan_command(state.pending->action);
    if (plan && plan->text) {
        const std::shared_ptr<const json::Value> document = rp_document(frame, Document{Document::Plan{plan->name}});
        // The same pointer as at sending means the host still shows the text from before the
        // write; judging it now would report a difference that is only delay.
        if (!document || document == state.pending->shown) return;  // the host's text has not arrived yet
        const workspace_net::PlanDocument* shown = state.plan_document.read(document, &s.error_text);
        if (!shown) {
            state.pending.reset();
            return;
        }
        // The write completed but the host shows other text, for example because someone wrote
        // after it. The draft is kept and a notice says so.
        if (shown->content != *plan->text) {
            s.notice_text = entry.detail + std::string(kRemotePlanDiffers);
            state.pending.reset();
            return;
        }
        // The user may have typed on since sending. If "abc" was sent and the draft is now "abcd",
        // accepting the saved plan would erase the "d", so the draft stays.
        const PlanDraft* draft = s.find_plan_draft(plan->name);
        if (!draft || draft->text == *plan->text) s.accept_saved_plan(rp_plan(plan->name, *shown), entry.detail);
    } else if (plan) {
        s.forget_deleted_plan(plan->name);
    } else {
        s.notice_text = entry.detail;
    }
    state.pending.reset();
}

void rp_send(RemotePlansPageState& state, const RemotePlansFrame& frame, workspace_net::Action action) {
    PlansState& s = state.page.plans;
    // Does nothing while another command is pending, so of two write actions in one frame the
    // second is not sent.
    if (!remote_plans_writable(state, frame.may_administer) || !frame.submit) return;
    Result<std::string> id = frame.submit(action);
    // When submitting fails nothing becomes pending, so the page stays writable and the draft is
    // untouched.
    if (!id.ok()) {
        s.error_text = id.error();
        return;
    }
    // Remembers the document visible at sending, for rp_settle to tell old text from new. It has
    // to be looked up before the action is moved into the pending command, as the plan's name is
    // read from it.
    std::shared_ptr<const json::Value> shown;
    if (const auto* plan = std::get_if<workspace_net::Action::Plan>(&action.value))
        shown = rp_document(frame, Document{Document::Plan{plan->name}});
    state.pending = RemotePlanCommand{std::move(id).value(), std::move(action), std::move(shown)};
    s.error_text.clear();
    rp_reset(state);
}

void rp_send_plan(RemotePlansPageState& state, const RemotePlansFrame& frame, std::string name,
                  std::optional<std::string> expected, workspace_net::PlanAction action) {
    workspace_net::Action a;
    a.value.emplace<workspace_net::Action::Plan>(
        workspace_net::Action::Plan{std::move(name), std::move(expected), std::move(action)});
    rp_send(state, frame, std::move(a));
}

void rp_save(RemotePlansPageState& state, const RemotePlansFrame& frame, bool overwrite) {
    PlansState& s = state.page.plans;
    const auto draft = s.selected_plan_draft();
    if (!draft) return;
    // The revision the write expects to replace. For a draft begun at r1 while the host now shows
    // r2, a plain save sends r1 and an overwrite sends r2. A draft whose file is missing sends
    // none, just as a new plan does.
    std::optional<std::string> expected;
    if (!s.selected_draft_file_missing()) {
        if (overwrite) {
            if (s.loaded) expected = s.loaded->revision;
        } else {
            expected = draft->base_revision;
        }
    }
    rp_send_plan(state, frame, draft->name, std::move(expected), {workspace_net::PlanAction::Write{draft->text}});
}

void rp_create(RemotePlansPageState& state, const RemotePlansFrame& frame) {
    PlansState& s = state.page.plans;
    const std::string title(base::trim_unicode_white_space(s.new_plan_title));
    // The name is derived from the trimmed title, and a title that gives no name ends here with
    // its error.
    auto name = plan_name_from_title(title);
    if (!name) {
        s.error_text = name.error();
        return;
    }
    // Refused when a draft already holds the name or the unsaved limit is reached, before the
    // selection changes.
    if (s.has_plan_draft(*name) || s.unsaved_pieces() >= kUnsavedPlanTextLimit) {
        s.error_text = std::string(kRemotePlanDraftInTheWay);
        return;
    }
    s.select_plan(*name);
    // No draft is made; the first text travels in the command. The title " Road map " gives the
    // heading "# Road map" and an empty line.
    rp_send_plan(state, frame, *name, std::nullopt, {workspace_net::PlanAction::Write{fmt::format("# {}\n\n", title)}});
}

void rp_lifecycle(RemotePlansPageState& state, const RemotePlansFrame& frame, const std::string& name, bool complete) {
    PlansState& s = state.page.plans;
    const manager::ManagerSnapshot* projected = state.manager ? &state.manager->state : nullptr;
    const manager::PlanMetadata* entry =
        projected ? find_plan_index_entry(projected->plans, state.workspace.id.value(), name) : nullptr;
    // The command carries both the content and the metadata revision, so the plan must be loaded
    // under this name and have an index entry. Past this check `projected` is not null either,
    // which the waivers below rely on.
    if (!s.loaded || s.loaded->name != name || !entry) {
        s.error_text = std::string(kRemotePlanMetadataMissing);
        return;
    }
    const std::string text(base::trim_unicode_white_space(state.page.lifecycle_text));
    const std::string waiver(base::trim_unicode_white_space(state.page.waiver_text));
    manager::PlanStatusCommand c;
    c.action = complete ? manager::PlanStatusAction::Complete : manager::PlanStatusAction::Reopen;
    c.name = name;
    c.workspace_id = state.workspace.id.value();
    c.owner_group_id = entry->owner_group_id;
    c.expected_content_revision = s.loaded->revision;
    c.expected_metadata_revision = entry->metadata_revision;
    // The same text field serves both directions: a note when completing, a reason when reopening.
    if (complete) c.note = text;
    else c.reason = text;
    // Waivers are built only when completing and only if the reason has more than white space;
    // otherwise the command goes out without them.
    if (complete && !waiver.empty())
        c.waivers = build_plan_completion_waivers(projected->tasks, state.workspace.id.value(), name, waiver);
    c.recorded_at = 0;
    workspace_net::Action a;
    a.value.emplace<workspace_net::Action::Manager>(workspace_net::Action::Manager{manager::ManagerCommand{std::move(c)}});
    rp_send(state, frame, std::move(a));
}

}  // namespace

// A workspace without a directory counts as none, because the plans page is bound by id and
// folder.
std::optional<storage::Workspace> read_remote_plans_workspace(const workspace_net::WorkspaceDocument* workspace_document) {
    if (!workspace_document || !workspace_document->workspace || workspace_document->workspace->directory.empty())
        return std::nullopt;
    return workspace_document->workspace;
}

// Brings the page up to date with the host's documents. Returns false when there is no usable
// workspace, and then an open request and a pending command simply wait for a later call.
bool take_remote_plans_documents(RemotePlansPageState& state, const RemotePlansFrame& frame) {
    PlansState& s = state.page.plans;
    std::optional<storage::Workspace> workspace = read_remote_plans_workspace(
        state.workspace_document.read(rp_document(frame, Document{Document::Workspace{}}), &s.error_text));
    if (!workspace) return false;
    if (s.bind_plans_workspace(workspace->id.value(), workspace->directory)) {
        // Binding emptied the listing and the loaded plan. Forgetting the seen documents makes
        // them be read again even if the host hands out the same pointers.
        state.seen_plans.reset();
        state.seen_plan.reset();
        rp_reset(state);
    }
    state.workspace = std::move(*workspace);
    // Handled after binding, which would otherwise clear the selection just made. The request is
    // used up even if that plan is already selected.
    if (state.page.open_request) {
        const std::string request = std::move(*state.page.open_request);
        state.page.open_request.reset();
        if (s.select_plan(request)) rp_reset(state);
    }
    state.manager = manager::runtime::refresh_manager_projection_cache(
        state.projection, rp_document(frame, Document{Document::Manager{}}));

    if (auto plans = rp_document(frame, Document{Document::Plans{}}); plans && plans != state.seen_plans) {
        // Marked as seen before reading, so a document that cannot be read is not tried again
        // until another one arrives or the user refreshes.
        state.seen_plans = plans;
        if (const workspace_net::PlansDocument* listing = state.plans_document.read(plans, &s.error_text))
            rp_take_plans(s, *listing);
    }
    if (s.selected) {
        const std::string name = *s.selected;
        auto document = rp_document(frame, Document{Document::Plan{name}});
        // An unchanged document is still read when the loaded plan is empty or another one, as
        // after a new selection.
        if (document && (document != state.seen_plan || !s.loaded || s.loaded->name != name)) {
            state.seen_plan = document;
            if (const workspace_net::PlanDocument* read = state.plan_document.read(document, &s.error_text)) {
                PlanDocument plan = rp_plan(name, *read);
                // A draft begun at r1 while the host shows r2 marks the plan as changed. The
                // page's own save causes this too, and rp_settle clears the mark when it accepts
                // the saved plan.
                if (const PlanDraft* d = s.find_plan_draft(name); d && d->base_revision != plan.revision)
                    s.set_disk_changed_revision(plan.revision);
                s.accept_loaded_plan(std::move(plan));
            }
        }
    }
    // Last, so that a completed write is judged after this call's listing and plan have been taken
    // in.
    rp_settle(state, frame);
    return true;
}

bool remote_plans_writable(const RemotePlansPageState& state, bool may_administer) {
    return may_administer && !state.pending;
}

// True while the host has not given a final answer. This can turn false before the page is
// writable again, because a completed write stays pending until its text arrives.
bool remote_plans_awaiting_receipt(const RemotePlansPageState& state, const RemotePlansFrame& frame) {
    if (!state.pending) return false;
    if (!frame.commands) return true;
    const auto it = frame.commands->find(state.pending->id);
    if (it == frame.commands->end() || it->second.kind == RemoteCommandEntry::Kind::InFlight) return true;
    if (it->second.kind == RemoteCommandEntry::Kind::Refusal) return false;
    switch (it->second.outcome) {
    case ReceiptState::Accepted:
    case ReceiptState::Executing:
    case ReceiptState::Queued: return true;
    default: return false;
    }
}

// Applies the actions in order and returns the task to open, if one was asked for; with several
// requests the last wins. Opening is left to the caller.
std::optional<std::uint64_t> execute_remote_plans_actions(RemotePlansPageState& state,
                                                          const std::vector<PlansPageAction>& actions,
                                                          const RemotePlansFrame& frame) {
    namespace a = page_action;
    PlansState& s = state.page.plans;
    std::optional<std::uint64_t> open_task;
    for (const PlansPageAction& action : actions) {
        std::visit(
            [&](const auto& act) {
                using T = std::decay_t<decltype(act)>;
                if constexpr (std::is_same_v<T, a::OpenPlan>) {
                    // Choosing the plan already selected returns nothing and so asks for no
                    // refresh.
                    if (s.select_plan(act.name)) rp_reset(state);
                } else if constexpr (std::is_same_v<T, a::StartEditing>) {
                    if (auto r = s.begin_editing_loaded_plan(); !r) s.error_text = r.error();
                } else if constexpr (std::is_same_v<T, a::SaveDraft>) {
                    rp_save(state, frame, act.overwrite);
                } else if constexpr (std::is_same_v<T, a::DiscardDraft> || std::is_same_v<T, a::ReloadFromDisk>) {
                    // Both actions drop the draft and nothing else: the host's text is already in
                    // the loaded plan when one has been read.
                    s.discard_selected_draft();
                } else if constexpr (std::is_same_v<T, a::CreatePlan>) {
                    rp_create(state, frame);
                } else if constexpr (std::is_same_v<T, a::AskDelete>) {
                    s.request_plan_delete(act.name);
                } else if constexpr (std::is_same_v<T, a::KeepPlan>) {
                    s.cancel_plan_delete();
                } else if constexpr (std::is_same_v<T, a::DeletePlan>) {
                    // Deletes only the plan that is loaded, sending its revision as the expected
                    // one. The plan leaves the page when rp_settle sees the command completed, not
                    // here.
                    if (s.loaded && s.loaded->name == act.name)
                        rp_send_plan(state, frame, act.name, s.loaded->revision, {workspace_net::PlanAction::Delete{}});
                } else if constexpr (std::is_same_v<T, a::Refresh>) {
                    s.clear_plan_titles();
                    s.notice_text.clear();
                    // The titles come back from the listing shown now, even while the host's is unchanged.
                    state.seen_plans.reset();
                    rp_reset(state);
                } else if constexpr (std::is_same_v<T, a::DropStashedText>) {
                    s.drop_stashed_text(act.position);
                } else if constexpr (std::is_same_v<T, a::CompletePlan>) {
                    rp_lifecycle(state, frame, act.name, true);
                } else if constexpr (std::is_same_v<T, a::ReopenPlan>) {
                    rp_lifecycle(state, frame, act.name, false);
                } else if constexpr (std::is_same_v<T, a::OpenTask>) {
                    open_task = act.task_id;
                }
            },
            action);
    }
    return open_task;
}

std::vector<document_sync::Document> remote_plans_documents(const RemotePlansPageState& state) {
    std::vector<Document> out{Document{Document::Plans{}}};
    // An open request takes precedence, since the next take_remote_plans_documents turns it into
    // the selection; naming its document now lets it be available by then.
    const std::optional<std::string>& selected =
        state.page.open_request ? state.page.open_request : state.page.plans.selected;
    if (selected) out.push_back(Document{Document::Plan{*selected}});
    return out;
}

// True once after each reset, not on a timer: `now` is stored but never compared. Two calls in a
// row give true, then false.
bool take_remote_plans_refresh(RemotePlansPageState& state, std::chrono::steady_clock::time_point now) {
    if (state.page.last_refresh) return false;
    state.page.last_refresh = now;
    return true;
}

}  // namespace vantoril::plans
