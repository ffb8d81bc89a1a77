/*
 * Turns one task's records into the rows, texts, colours and button states an inspector draws, and
 * turns a chosen action into a request. The text and look functions read a record and return plain
 * values, keeping nothing between calls. What the user is editing lives in ManagerViewState:
 * amendment drafts and worker choices found by task id, and one rationale. run_task_action reads
 * that state, then either sends a request through ManagerViewHost or changes the view. Each
 * request it builds carries a task revision, so the revision a draft was based on is kept apart
 * from the task's current one.
 */
#include "features/tasks/task_inspector_model.h"

#include <fmt/format.h>

#include <variant>

#include "base/text.h"
#include "core/keyed_state.h"
#include "json/record.h"
#include "ui/palette.h"

namespace vantoril::window {
namespace {

using manager::ManagedTask;
using S = manager::ManagedTaskState;

// The second number of each pair in inline_bytes_line, in bytes; here it is only displayed, not
// used as a check.
constexpr std::size_t kInlineLimit = 65536;

std::string_view state_label(S state) { return task_state_presentation(state).label; }

}  // namespace

// This body and the next two ignore their arguments and only refuse. run_task_action copies the
// error of the two field moves into the status, so the user sees why nothing moved.
Result<void> ManagerViewHost::move_task_field_to_plan(const std::string&, std::uint64_t, std::uint64_t,
                                                      manager::TaskField, const std::string&) {
    return fail("Moving task texts to plans is not available here");
}

Result<void> ManagerViewHost::reinline_task_field(const std::string&, std::uint64_t, std::uint64_t,
                                                  manager::TaskField) {
    return fail("Moving task texts to plans is not available here");
}

Result<void> ManagerViewHost::link_existing_plan(const std::string&, std::uint64_t, std::uint64_t, std::uint64_t,
                                                 const std::string&, manager::PlanLinkRole,
                                                 manager::PlanLinkRequirement) {
    return fail("Plan links are not available");
}

// Gives one row per dependency id, in the order of task.dependencies. The index yields positions
// in tasks, so both must describe the same list. An id that cannot be resolved still gets a row:
// dependency 42 becomes "task 42" with kMissingTaskState, so a lost prerequisite stays visible.
std::vector<PrerequisiteRow> prerequisite_rows(const ManagedTask& task, std::span<const ManagedTask> tasks,
                                               const RecordIndex& index) {
    std::vector<PrerequisiteRow> rows;
    for (std::uint64_t id : task.dependencies) {
        const auto it = index.find(id);
        // The size check turns a position past the end of the span into a missing row instead of a
        // read out of bounds.
        if (it != index.end() && it->second < tasks.size())
            rows.push_back({tasks[it->second].title, id, static_cast<std::uint8_t>(tasks[it->second].state)});
        else
            rows.push_back({"task " + std::to_string(id), id, kMissingTaskState});
    }
    return rows;
}

std::string short_revision(std::string_view revision) {
    if (revision.empty()) return "unknown";
    // Whole UTF-8 characters.
    std::size_t at = 0, count = 0;
    // Continuation bytes (10xxxxxx) are skipped together with their lead byte, so valid UTF-8 is
    // not cut inside a character. "äbcdefghij" is cut after 9 bytes, giving "äbcdefgh"; a text of
    // fewer than 8 characters comes back whole.
    while (at < revision.size() && count < 8) {
        ++at;
        while (at < revision.size() && (static_cast<unsigned char>(revision[at]) & 0xC0) == 0x80) ++at;
        ++count;
    }
    return std::string(revision.substr(0, at));
}

std::string inspector_heading(std::string_view heading) { return base::ascii_upper(heading); }

GlyphPill state_pill(std::uint8_t state) {
    // The range check must come before the cast, so that an ordinal which is no task state does
    // not reach the presentation lookup.
    if (state >= kTaskStates) return {"?", ui::WARN_AMBER, "missing"};
    const TaskStatePresentation& p = task_state_presentation(static_cast<S>(state));
    return {std::string(p.glyph), p.color, std::string(p.label)};
}

// Tests for the two known origins and treats whatever remains as legacy, so a result is called
// attested only when its record says the assignee submitted it. accept_button_label splits the
// origins the same way; a new origin needs a branch in both, or it will read as legacy. The views
// in the returned look point at string literals and stay valid.
ProvenanceLook provenance_look(const manager::TaskResultProvenance& provenance) {
    if (std::holds_alternative<manager::AssigneeSubmitted>(provenance.value))
        return {"assignee-submitted result",
                ui::BRAND_STOPS[3],
                {"\u2714", ui::BRAND_STOPS[3], "submission authorship attested"},
                "The current assignee invoked the fenced submit operation. This attests authorship only; claims and "
                "evidence remain unverified until review."};
    if (std::holds_alternative<manager::SessionHarvested>(provenance.value))
        return {"session-harvested narration", ui::WARN_AMBER, {"!", ui::WARN_AMBER, "not an assignee submission"},
                "Quarryden preserved the final assignment-session narration after the turn ended. The assignee did "
                "not invoke submit, so the plan/journal submit contract was not attested."};
    return {"legacy result \u2014 origin unknown", ui::WARN_AMBER, {"!", ui::WARN_AMBER, "submission not attested"},
            "This result predates durable provenance. Quarryden cannot prove it came from the assignee submit path, so "
            "it is not presented as an attested submission."};
}

StepStateLook step_state_look(manager::TaskStepState state) {
    using T = manager::TaskStepState;
    switch (state) {
        case T::InProgress: return {1, ui::ACCENT_CYAN, "in progress"};
        case T::Done: return {2, ui::OK_GREEN, "done"};
        case T::Failed: return {3, ui::ERROR_ROSE, "failed"};
        case T::Skipped: return {4, ui::WARN_AMBER, "skipped"};
        // Leaves the switch for the "not started" look below, which also catches a value outside
        // the enumerators. With no default label, compilers can still warn when a new state is not
        // handled.
        case T::NotStarted: break;
    }
    return {0, ui::TEXT_MUTED, "not started"};
}

std::string instructions_reference_line(const manager::PlanFieldReference& ref) {
    return fmt::format("Instructions: pinned plan {} @ {} ({} bytes)", ref.name, short_revision(ref.revision),
                       ref.total_bytes);
}

std::string acceptance_reference_line(const manager::PlanFieldReference& ref) {
    return fmt::format("Acceptance: pinned plan {} @ {} ({} bytes)", ref.name, short_revision(ref.revision),
                       ref.total_bytes);
}

// The sizes are UTF-8 bytes, not characters: a text of 100 two-byte letters counts as 200.
std::string inline_bytes_line(const ManagedTask& task) {
    return fmt::format("Inline bytes: instructions {} / {} \u00B7 acceptance {} / {}", task.description.size(),
                       kInlineLimit, task.acceptance_criteria.size(), kInlineLimit);
}

// Failed and Cancelled are told apart from other unfinished states because waiting will not get
// them accepted. There is no test for kMissingTaskState here; missing_prerequisite_text has the
// wording for such a row.
std::optional<std::pair<std::string_view, ui::Color32>> prerequisite_note(std::uint8_t state) {
    const auto s = static_cast<S>(state);
    if (s == S::Failed || s == S::Cancelled)
        return std::pair<std::string_view, ui::Color32>{"ended without acceptance \u2014 this task cannot proceed on it",
                                                        ui::ERROR_ROSE};
    if (s != S::Done) return std::pair<std::string_view, ui::Color32>{"not accepted yet", ui::WARN_AMBER};
    return std::nullopt;
}

std::string missing_prerequisite_text(const PrerequisiteRow& row) {
    return fmt::format("{} is no longer present in this workspace", row.title);
}

GlyphPill claims_pill(bool verified) {
    return verified ? GlyphPill{"\u2714", ui::OK_GREEN, "claims verified"}
                    : GlyphPill{"?", ui::WARN_AMBER, "claims unverified"};
}

GlyphPill evidence_pill(bool verified) {
    return verified ? GlyphPill{"\u2714", ui::OK_GREEN, "verified"} : GlyphPill{"\u00B7", ui::TEXT_MUTED, "unverified"};
}

ReviewLook review_look(const manager::ReviewRecord& review) {
    ReviewLook look;
    // Set before the pill, which takes its colour from here.
    look.color = review.accepted ? ui::OK_GREEN : ui::WARN_AMBER;
    look.pill = review.accepted ? GlyphPill{"\u2714", look.color, "accepted"}
                                : GlyphPill{"\u21A9", look.color, "changes requested"};
    // A review by the user shows as reviewer 0.
    look.by_line = fmt::format("reviewer {} \u00B7 at task revision {}", review.reviewer_id.value_or(0),
                               review.task_revision);
    // A blank rationale leaves the optional empty, so the caller can tell "none recorded" from a
    // text to show.
    if (!base::is_blank(review.rationale)) look.rationale = review.rationale;
    return look;
}

std::string cancelled_by_line(const manager::CancellationRecord& record) {
    return fmt::format("Cancelled by {} from {}", record.actor, state_label(record.prior_state));
}

std::string cancellation_times_line(const manager::CancellationRecord& record) {
    std::string line = fmt::format("requested at {}", record.recorded_at);
    // A cancellation can be requested but not yet completed; the line then ends after the request
    // time.
    if (record.completed_at) line += fmt::format(" \u00B7 completed at {}", *record.completed_at);
    return line;
}

std::string earlier_cancellation_line(const manager::CancellationRecord& record) {
    return fmt::format("{} from {} at {} \u2014 {}", record.actor, state_label(record.prior_state), record.recorded_at,
                       record.reason);
}

std::string amendment_revisions_line(const manager::TaskAmendmentRecord& record) {
    return fmt::format("r{} \u2192 r{} by {}", record.prior_revision, record.new_revision, record.actor);
}

// The first pair belongs to the instructions, the second to the acceptance criteria. Both sides
// are shortened, so two different digests that share their first 8 characters look equal here.
std::string amendment_digests_line(const manager::TaskAmendmentRecord& record) {
    return fmt::format("digests {} \u2192 {} \u00B7 {} \u2192 {}", short_revision(record.prior_description_digest),
                       short_revision(record.new_description_digest),
                       short_revision(record.prior_acceptance_criteria_digest),
                       short_revision(record.new_acceptance_criteria_digest));
}

// Loading is tested first, so the drift value has no effect until the plans are read; otherwise a
// link could show as missing too early.
GlyphPill spec_status_pill(const plans::PlanLinkState& drift, bool loading) {
    if (loading) return {"\u2026", ui::TEXT_MUTED, "reading plans\u2026"};
    if (std::holds_alternative<plans::PlanLinkCurrent>(drift)) return {"\u2714", ui::OK_GREEN, "current"};
    if (const auto* d = std::get_if<plans::PlanLinkDrifted>(&drift))
        return {"\u2260", ui::WARN_AMBER,
                fmt::format("drifted from its pinned revision \u00B7 now {}", short_revision(d->current_content_revision))};
    return {"\u2716", ui::ERROR_ROSE, "missing from the workspace"};
}

GlyphPill plan_link_status_pill(const plans::LinkedPlanRow& row, bool loading) {
    if (loading) return {"\u2026", ui::TEXT_MUTED, "reading plans\u2026"};
    if (std::holds_alternative<plans::PlanLinkCurrent>(row.drift)) return {"\u2714", ui::OK_GREEN, "current"};
    if (const auto* d = std::get_if<plans::PlanLinkDrifted>(&row.drift))
        return {"\u2260", ui::WARN_AMBER,
                fmt::format("drifted \u00B7 now {} / metadata {}", short_revision(d->current_content_revision),
                            d->current_metadata_revision)};
    // Relies on PlanLinkMissing being the one alternative left after the two tests above; with any
    // other, std::get throws std::bad_variant_access. A new link state therefore needs its own
    // branch before this line.
    const auto& m = std::get<plans::PlanLinkMissing>(row.drift);
    return {"\u2716", ui::ERROR_ROSE,
            fmt::format("missing \u00B7 last seen {} @ {}", m.last_seen_title.empty() ? row.link.name : m.last_seen_title,
                        short_revision(m.last_seen_content_revision))};
}

std::string_view plan_link_role_name(manager::PlanLinkRole role) {
    switch (role) {
        case manager::PlanLinkRole::Deliverable: return "Deliverable";
        case manager::PlanLinkRole::Evidence: return "Evidence";
        case manager::PlanLinkRole::ImplementationSpec: break;
    }
    return "ImplementationSpec";
}

std::string_view plan_link_requirement_name(manager::PlanLinkRequirement requirement) {
    return json::display_name(requirement);
}

// ---- actions

std::string accept_button_label(const ManagedTask& task) {
    // With no result there is no provenance to read, so this return must precede the access below.
    if (!task.result) return "Accept result";
    const auto& p = task.result->provenance.value;
    if (std::holds_alternative<manager::AssigneeSubmitted>(p)) return "Accept submitted result";
    if (std::holds_alternative<manager::SessionHarvested>(p)) return "Accept harvested narration";
    return "Accept legacy result";
}

// Derives the buttons from the task's state and from whether the rationale has any text. A Done
// task with a blank rationale gets reopen_shown but not reopen, so the button appears disabled;
// typing a reason enables it and save_amendment. Reviewing needs no rationale. These flags only
// guide the drawing: run_task_action does not consult them.
TaskActionButtons task_action_buttons(const ManagedTask& task, std::string_view rationale) {
    const S s = task.state;
    const bool reason = !base::is_blank(rationale);
    TaskActionButtons b;
    // Lists the states from which work can start or start again. Failed and Cancelled are included
    // here yet excluded from cancel below, as there is nothing left to stop.
    b.assign = s == S::Todo || s == S::ChangesRequested || s == S::Blocked || s == S::Failed || s == S::Cancelled;
    b.review = s == S::AwaitingReview;
    b.reopen_shown = s == S::Done;
    b.reopen = b.reopen_shown && reason;
    b.cancel = !(s == S::Done || s == S::Failed || s == S::Cancelled);
    b.save_amendment = reason;
    return b;
}

// A set reference means the text already lives in a plan, so the label offers the way back.
// run_task_action must test the same reference, or the label and the action would disagree.
std::string_view field_plan_button(const ManagedTask& task, manager::TaskField field) {
    if (field == manager::TaskField::Description)
        return task.description_ref ? "Re-inline instructions" : "Move instructions to plan";
    return task.acceptance_criteria_ref ? "Re-inline acceptance" : "Move acceptance to plan";
}

// An existing draft is returned untouched even when the task has changed since, which keeps the
// user's edits and lets draft_stale notice the change. The reference points into the view's own
// store, so edits made through it persist.
AmendmentDraft& amendment_draft(ManagerViewState& view, const ManagedTask& task) {
    return window::get_or_create(view.amendment_drafts, task.id, [&] { return AmendmentDraft::from_task(task); });
}

// A draft based on revision 4 is stale once the task reaches revision 5, and stays so until
// ReloadDraft.
bool draft_stale(const AmendmentDraft& draft, const ManagedTask& task) { return draft.base_revision != task.revision; }

std::uint64_t& worker_choice(ManagerViewState& view, std::uint64_t task_id) {
    // try_emplace leaves an existing choice alone, so calling this on every frame does not reset
    // it.
    return view.worker_choices.try_emplace(task_id, 0).first->second;
}

manager::ManagerCommand amend_task_command(const ManagedTask& task, const AmendmentDraft& draft,
                                           std::string_view rationale, std::uint64_t now_seconds) {
    manager::AmendTaskCommand c;
    c.task_id = task.id;
    // Uses the revision the draft was based on, not task.revision. Sending the current one would
    // present edits of an older text as if they had been made on the newest.
    c.expected_task_revision = draft.base_revision;
    c.reason = std::string(rationale);
    c.recorded_at = now_seconds;
    // A text held in a plan is left out of the command, so the draft's copy is not sent as a
    // replacement for it. With only the instructions in a plan, just the acceptance criteria are
    // sent.
    if (!task.description_ref) c.description = draft.description;
    if (!task.acceptance_criteria_ref) c.acceptance_criteria = draft.acceptance_criteria;
    return manager::ManagerCommand{c};
}

void run_task_action(TaskAction action, ManagerViewState& view, const ManagedTask& task,
                     const std::string& workspace_directory, ManagerViewHost& host, std::uint64_t now_seconds,
                     std::optional<std::string>& status) {
    auto submit = [&](manager::ManagerCommand command) {
        // Status is written only on a refusal; after success any earlier message stays.
        if (auto sent = host.submit_manager_command(std::move(command)); !sent) status = sent.error();
    };
    auto move = [&](manager::TaskField field) {
        // Decides the direction from the task as it is now: without a reference the text is inline
        // and goes to a plan, otherwise it is brought back.
        const bool inline_now =
            field == manager::TaskField::Description ? !task.description_ref : !task.acceptance_criteria_ref;
        // A new plan is named after the task and field: the instructions of "Fix login" go to "Fix
        // login instructions".
        Result<void> done =
            inline_now
                ? host.move_task_field_to_plan(
                      workspace_directory, task.id, task.revision, field,
                      task.title + (field == manager::TaskField::Description ? " instructions" : " acceptance"))
                : host.reinline_task_field(workspace_directory, task.id, task.revision, field);
        if (!done) status = done.error();
    };
    switch (action) {
        case TaskAction::Assign:
            submit(manager::ManagerCommand{
                manager::AssignTaskCommand{task.id, task.revision, worker_choice(view, task.id)}});
            return;
        case TaskAction::Accept:
        case TaskAction::RequestChanges:
            // Both review buttons send the same command and differ only in the accepted flag; the
            // rationale goes along even when blank.
            submit(manager::ManagerCommand{manager::ReviewResultCommand{task.id, task.revision,
                                                                         action == TaskAction::Accept, view.rationale}});
            return;
        case TaskAction::Reopen: {
            manager::TaskLifecycleCommand c;
            c.action = manager::TaskLifecycleAction::Reopen;
            c.task_id = task.id;
            c.expected_task_revision = task.revision;
            c.reason = view.rationale;
            c.recorded_at = now_seconds;
            submit(manager::ManagerCommand{c});
            return;
        }
        // Unlike its neighbours, this passes only the view and the task, so no command is
        // submitted to the host at this point.
        case TaskAction::Cancel: request_task_cancellation(view, task); return;
        case TaskAction::MoveInstructions: move(manager::TaskField::Description); return;
        case TaskAction::MoveAcceptance: move(manager::TaskField::AcceptanceCriteria); return;
        case TaskAction::SaveAmendment:
            // Without a draft, one is made from the task first, so the command then carries the
            // task's own texts.
            submit(amend_task_command(task, amendment_draft(view, task), view.rationale, now_seconds));
            return;
        case TaskAction::ReloadDraft: {
            // The entry is overwritten in place. Both texts and the base revision must change
            // together: a new revision with old texts would hide that the draft is out of date.
            AmendmentDraft& d = amendment_draft(view, task);
            d.description = task.description;
            d.acceptance_criteria = task.acceptance_criteria;
            d.base_revision = task.revision;
            return;
        }
    }
}

}  // namespace vantoril::window
