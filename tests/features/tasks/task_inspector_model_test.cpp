// The task inspector's model: prerequisite rows, the texts of its sections,
// and its actions run against a recording host with the requests they send.
#include "features/tasks/task_inspector_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/assignment_prompt.h"
#include "desks/agent_picker.h"

namespace vantoril::window {
namespace {

using manager::ManagedTask;
using S = manager::ManagedTaskState;

// The fixture values are derived from the id, and the tests count on them: revision is ten times
// the id, so task 5 is at revision 50 and task 6 at 60. "Paint it" is 8 bytes and "Two coats" is
// 9, which is where the byte counts expected further down come from. Changing any of these texts
// or the factor breaks expectations in several tests.
ManagedTask task_in_state(std::uint64_t id, S state) {
    ManagedTask t;
    t.id = id;
    t.workspace_id = 10;
    t.group_id = 11;
    t.state = state;
    t.title = "Task " + std::to_string(id);
    t.description = "Paint it";
    t.acceptance_criteria = "Two coats";
    t.revision = id * 10;
    return t;
}

// Records every request; refuses all while `refusal` is set.
class InspectorHost : public ManagerViewHost {
public:
    // Requests stay in call order, including refused ones, so a test can check both what was asked
    // and how the refusal was handled.
    std::vector<manager::ManagerCommand> sent;
    std::vector<std::string> moves;  // "move <dir> <task> <rev> <field> <title>" / "reinline ..."
    // Doubles as the switch and the error text: when set, both field calls and command submission
    // fail with exactly this string, which the tests then expect to find in the status.
    std::optional<std::string> refusal;
    Result<void> archive_completed(std::uint64_t) override { return {}; }
    Result<std::string> submit_manager_command(manager::ManagerCommand command) override {
        // Recorded before the refusal is looked at. With the two steps swapped, the refused
        // assignment below would leave nothing to inspect. The command is moved from here, so
        // nothing after this line may read it.
        sent.push_back(std::move(command));
        if (refusal) return fail(*refusal);
        return std::string("ok");
    }
    Result<void> move_task_field_to_plan(const std::string& dir, std::uint64_t id, std::uint64_t rev,
                                         manager::TaskField field, const std::string& title) override {
        // The field is written as its enum number, so the expected strings hold 0 for the
        // description and 1 for the acceptance criteria. Reordering that enum would change them.
        moves.push_back("move " + dir + " " + std::to_string(id) + " " + std::to_string(rev) + " " +
                        std::to_string(static_cast<int>(field)) + " " + title);
        if (refusal) return fail(*refusal);
        return {};
    }
    Result<void> reinline_task_field(const std::string& dir, std::uint64_t id, std::uint64_t rev,
                                     manager::TaskField field) override {
        moves.push_back("reinline " + dir + " " + std::to_string(id) + " " + std::to_string(rev) + " " +
                        std::to_string(static_cast<int>(field)));
        if (refusal) return fail(*refusal);
        return {};
    }
};

// Rows mirror the dependency list one for one: {2, 9, 1, 2, 77} gives five rows, with the repeated
// 2 kept and nothing sorted. The last member is the state number, 7 for the failed task and 5 for
// the done one, while 11 marks an id that has no task. Such a row gets a lower-case "task 9" as
// its title, since there is no record to take one from.
TEST(TaskInspectorRows, PrerequisitesFollowTheDependenciesInOrder) {
    std::vector<ManagedTask> tasks = {task_in_state(1, S::Done), task_in_state(2, S::Failed)};
    ManagedTask t = task_in_state(3, S::Todo);
    t.dependencies = {2, 9, 1, 2};
    RecordIndex index = index_tasks(tasks);
    // The list has two tasks, so position 5 would read beyond it. Finding an id in the index is
    // therefore not enough; the position has to be checked against the list size as well.
    index[77] = 5;  // a position past the end counts as absent
    t.dependencies.push_back(77);
    const std::vector<PrerequisiteRow> rows = prerequisite_rows(t, tasks, index);
    const std::vector<PrerequisiteRow> want = {{"Task 2", 2, 7}, {"task 9", 9, 11}, {"Task 1", 1, 5},
                                               {"Task 2", 2, 7}, {"task 77", 77, 11}};
    EXPECT_EQ(rows, want);
    EXPECT_TRUE(prerequisite_rows(task_in_state(4, S::Todo), tasks, index).empty());

    // Their notes: none when done, red when it can no longer be accepted.
    EXPECT_FALSE(prerequisite_note(5).has_value());
    // State 7 and state 8 must share this text, and state 2 must not: work that is still under way
    // may yet be accepted, whereas these have ended.
    EXPECT_EQ(prerequisite_note(7)->first, "ended without acceptance \u2014 this task cannot proceed on it");
    EXPECT_EQ(prerequisite_note(8)->first, "ended without acceptance \u2014 this task cannot proceed on it");
    EXPECT_EQ(prerequisite_note(2)->first, "not accepted yet");
    EXPECT_EQ(missing_prerequisite_text(rows[1]), "task 9 is no longer present in this workspace");
}

TEST(TaskInspectorTexts, SectionsSayWhatTheRecordsHold) {
    // Revisions are cut to their first eight characters, shorter ones are kept whole, and an empty
    // one reads "unknown". The later expectations for plan references, drift and digests all
    // follow this rule.
    EXPECT_EQ(short_revision(""), "unknown");
    EXPECT_EQ(short_revision("abcdef0123456789"), "abcdef01");
    EXPECT_EQ(short_revision("abc"), "abc");

    ManagedTask legacy = task_in_state(1, S::Todo);
    legacy.title = "Task for Alex";
    legacy.acceptance_criteria = "Respond to the supplied prompt; manager reviews the result";
    EXPECT_TRUE(manager::is_legacy_launch_task(legacy));
    legacy.title = "Task for";  // 8 bytes: not longer than 8
    EXPECT_FALSE(manager::is_legacy_launch_task(legacy));
    legacy.title = "Task for ";  // the whole 9-byte prefix
    EXPECT_TRUE(manager::is_legacy_launch_task(legacy));
    legacy.title = "Task for Alex";
    // Even a default-constructed reference disqualifies the task. Title and criteria text match
    // again at this point, so the presence of the reference alone decides.
    legacy.acceptance_criteria_ref = manager::PlanFieldReference{};
    EXPECT_FALSE(manager::is_legacy_launch_task(legacy));

    // The 16-character revision is shown as 01234567 and 420 as the byte count; the 3 and the text
    // "Paint" appear in neither line.
    manager::PlanFieldReference ref{"hull-instructions", "0123456789abcdef", 3, 420, "Paint"};
    EXPECT_EQ(instructions_reference_line(ref), "Instructions: pinned plan hull-instructions @ 01234567 (420 bytes)");
    EXPECT_EQ(acceptance_reference_line(ref), "Acceptance: pinned plan hull-instructions @ 01234567 (420 bytes)");
    EXPECT_EQ(inline_bytes_line(task_in_state(1, S::Todo)),
              "Inline bytes: instructions 8 / 65536 \u00B7 acceptance 9 / 65536");
    ManagedTask wide = task_in_state(1, S::Todo);
    wide.description.clear();
    // Ten characters must count as 20, because the limit is in bytes. Counting characters would
    // report 10 and understate how much of the 65536 is used.
    for (int i = 0; i < 10; ++i) wide.description += "\u00E9";  // two bytes each
    EXPECT_EQ(inline_bytes_line(wide), "Inline bytes: instructions 20 / 65536 \u00B7 acceptance 9 / 65536");

    // One row per kind of result origin. The same origin drives the heading, colour, pill and
    // accept button, so a reviewer accepting a harvested or legacy result sees that on the button
    // too.
    struct Provenance {
        manager::TaskResultProvenance value;
        const char* heading;
        std::uint32_t rgb;
        const char* pill;
        const char* accept;
    };
    const Provenance provenances[] = {
        {{manager::AssigneeSubmitted{4, 1}}, "assignee-submitted result", 0xE23EE0, "submission authorship attested",
         "Accept submitted result"},
        {{manager::SessionHarvested{4, 1, 9}}, "session-harvested narration", 0xFFB20A, "not an assignee submission",
         "Accept harvested narration"},
        {{manager::LegacyUnknown{}}, "legacy result \u2014 origin unknown", 0xFFB20A, "submission not attested",
         "Accept legacy result"},
    };
    for (const Provenance& p : provenances) {
        SCOPED_TRACE(p.heading);
        const ProvenanceLook look = provenance_look(p.value);
        EXPECT_EQ(look.heading, p.heading);
        EXPECT_EQ(look.color, ui::Color32::rgb(p.rgb));
        EXPECT_EQ(look.pill.text, p.pill);
        ManagedTask t = task_in_state(1, S::AwaitingReview);
        // The button label is taken from the origin stored in the task's result, so the result has
        // to be set first. Without one the label falls back to the plain "Accept result" checked
        // after the loop.
        t.result = manager::TaskResult{"Done", {}, false, p.value};
        EXPECT_EQ(accept_button_label(t), p.accept);
    }
    // Headings are shown upper-cased; other characters stay as they are.
    EXPECT_EQ(inspector_heading("legacy result \u2014 origin unknown"), "LEGACY RESULT \u2014 ORIGIN UNKNOWN");
    EXPECT_EQ(inspector_heading("assignee-submitted result"), "ASSIGNEE-SUBMITTED RESULT");
    EXPECT_EQ(inspector_heading("earlier cancellations"), "EARLIER CANCELLATIONS");
    EXPECT_EQ(accept_button_label(task_in_state(1, S::AwaitingReview)), "Accept result");

    // Covers the fallbacks together: no reviewer id is printed as 0, and a rationale of two spaces
    // and a newline counts as absent. The same record is then flipped to accepted with a real
    // rationale.
    manager::ReviewRecord review{std::nullopt, false, "  \n", 12};
    ReviewLook look = review_look(review);
    EXPECT_EQ(look.pill.text, "changes requested");
    EXPECT_EQ(look.by_line, "reviewer 0 \u00B7 at task revision 12");
    EXPECT_FALSE(look.rationale.has_value()) << "a blank rationale reads as none";
    review.accepted = true;
    review.rationale = "Fine";
    look = review_look(review);
    EXPECT_EQ(look.color, ui::Color32::rgb(0x00F5A0));
    EXPECT_EQ(look.rationale, std::optional<std::string>("Fine"));

    manager::CancellationRecord c{"User", "Obsolete", 100, S::Running, 7, std::nullopt};
    EXPECT_EQ(cancelled_by_line(c), "Cancelled by User from running");
    EXPECT_EQ(cancellation_times_line(c), "requested at 100");
    c.completed_at = 160;
    EXPECT_EQ(cancellation_times_line(c), "requested at 100 \u00B7 completed at 160");
    // Completion was set to 160 just above, yet the one-line summary keeps to the request time,
    // 100, and adds the reason instead.
    EXPECT_EQ(earlier_cancellation_line(c), "User from running at 100 \u2014 Obsolete");

    // The acceptance digests are left unset on purpose, so their half of the line reads "unknown →
    // unknown", while the 12 and 10 character description digests are both cut to eight.
    manager::TaskAmendmentRecord a;
    a.actor = "User";
    a.prior_revision = 3;
    a.new_revision = 4;
    a.prior_description_digest = "aaaaaaaaaaaa";
    a.new_description_digest = "bbbbbbbbbb";
    EXPECT_EQ(amendment_revisions_line(a), "r3 \u2192 r4 by User");
    EXPECT_EQ(amendment_digests_line(a), "digests aaaaaaaa \u2192 bbbbbbbb \u00B7 unknown \u2192 unknown");

    EXPECT_EQ(step_state_look(manager::TaskStepState::Skipped).word, "skipped");
    // A number cast into the enum must still produce a word, so an unexpected stored state shows
    // as "not started" instead of leaving the text empty.
    EXPECT_EQ(step_state_look(static_cast<manager::TaskStepState>(9)).word, "not started");
}

TEST(TaskInspectorTexts, PlanLinkPillsFollowTheDrift) {
    // Name and pinned revision stay fixed while the loop replaces the drift, so differences
    // between cases come from the drift and the loading flag.
    plans::LinkedPlanRow row;
    row.link.name = "hull";
    row.link.pinned_content_revision = "pinned00aa";
    struct Case {
        const char* name;
        plans::PlanLinkState drift;
        // Loading takes precedence over the drift: the first two cases carry the same current
        // state and differ in this flag alone, yet the first reads "reading plans…".
        bool loading;
        const char* spec;
        const char* link;
    };
    const Case cases[] = {
        {"loading", plans::PlanLinkCurrent{}, true, "reading plans\u2026", "reading plans\u2026"},
        {"in sync", plans::PlanLinkCurrent{}, false, "current", "current"},
        {"drifted", plans::PlanLinkDrifted{"0123456789", 4}, false,
         "drifted from its pinned revision \u00B7 now 01234567", "drifted \u00B7 now 01234567 / metadata 4"},
        {"missing with metadata", plans::PlanLinkMissing{"Hull plan", "feedbeef99"}, false,
         "missing from the workspace", "missing \u00B7 last seen Hull plan @ feedbeef"},
        {"missing without metadata", plans::PlanLinkMissing{}, false, "missing from the workspace",
         "missing \u00B7 last seen hull @ unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row.drift = c.drift;
        EXPECT_EQ(spec_status_pill(row.drift, c.loading).text, c.spec);
        // This pill needs the whole row, not just the drift. With no last-seen title it falls back
        // to the link's own name, "hull", but the revision reads "unknown" and the pinned one is
        // not put in its place.
        EXPECT_EQ(plan_link_status_pill(row, c.loading).text, c.link);
    }
    EXPECT_EQ(plan_link_role_name(manager::PlanLinkRole::Evidence), "Evidence");
    EXPECT_EQ(plan_link_requirement_name(manager::PlanLinkRequirement::Supporting), "Supporting");
}

TEST(TaskInspectorActions, ButtonsFollowTheTaskState) {
    struct Row {
        S state;
        // `reopen_shown` depends on the state alone, whereas the separate `reopen` flag also needs
        // a reason. A done task thus shows the button disabled until something is typed.
        bool assign, review, reopen_shown, cancel;
    };
    const Row rows[] = {
        {S::Todo, true, false, false, true},           {S::Queued, false, false, false, true},
        {S::Running, false, false, false, true},       {S::AwaitingReview, false, true, false, true},
        {S::ChangesRequested, true, false, false, true}, {S::Done, false, false, true, false},
        {S::Blocked, true, false, false, true},        {S::Failed, true, false, false, false},
        {S::Cancelled, true, false, false, false},     {S::Cancelling, false, false, false, true},
        {S::Uncertain, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.state));
        const TaskActionButtons b = task_action_buttons(task_in_state(1, r.state), "");
        EXPECT_EQ(b.assign, r.assign);
        EXPECT_EQ(b.review, r.review);
        EXPECT_EQ(b.reopen_shown, r.reopen_shown);
        EXPECT_FALSE(b.reopen) << "no reason yet";
        EXPECT_EQ(b.cancel, r.cancel);
        EXPECT_FALSE(b.save_amendment);
    }
    // Blank means more than ASCII whitespace: no-break space, ideographic space and line separator
    // are multi-byte in UTF-8, so a byte-wise isspace check would take them for a reason.
    for (const char* blank : {" \t\n", "\v\f\r", "\u00A0\u3000", "\u2028 "}) {
        EXPECT_FALSE(task_action_buttons(task_in_state(1, S::Done), blank).reopen) << "blanks are no reason";
        EXPECT_FALSE(task_action_buttons(task_in_state(1, S::Todo), blank).save_amendment);
    }
    // Surrounding blanks do not matter as long as something else is there. The check trims nothing
    // from what is sent, as the reopen row in the next test shows.
    EXPECT_TRUE(task_action_buttons(task_in_state(1, S::Done), " x ").reopen);
    EXPECT_TRUE(task_action_buttons(task_in_state(1, S::Todo), "why").save_amendment);
}

TEST(TaskInspectorActions, EachActionSendsItsRequestWithTheSeenRevision) {
    using manager::ManagerCommand;
    struct Row {
        const char* name;
        S state;
        TaskAction action;
        std::string rationale;
        ManagerCommand want;
    };
    // Filled in member by member so that the members not named keep their defaults. The comparison
    // covers the whole command, so an extra member set by the action would fail it.
    manager::TaskLifecycleCommand reopen;
    reopen.task_id = 5;
    reopen.expected_task_revision = 50;
    reopen.reason = " Needs another coat ";
    reopen.recorded_at = 1700;
    const Row rows[] = {
        {"assign with no worker chosen", S::Todo, TaskAction::Assign, "", ManagerCommand{manager::AssignTaskCommand{5, 50, 0}}},
        {"accept with an empty rationale", S::AwaitingReview, TaskAction::Accept, "",
         ManagerCommand{manager::ReviewResultCommand{5, 50, true, ""}}},
        {"request changes as typed", S::AwaitingReview, TaskAction::RequestChanges, " more ",
         ManagerCommand{manager::ReviewResultCommand{5, 50, false, " more "}}},
        {"reopen with the rationale as typed", S::Done, TaskAction::Reopen, " Needs another coat ",
         ManagerCommand{reopen}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new view and host for each row keep the count of one meaningful and stop a rationale
        // leaking into the next action.
        ManagerViewState view;
        view.rationale = r.rationale;
        InspectorHost host;
        std::optional<std::string> status;
        run_task_action(r.action, view, task_in_state(5, r.state), "/p", host, 1700, status);
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0], r.want);
        EXPECT_FALSE(status.has_value());
    }

    // The chosen worker goes with the assignment; a refusal becomes the status message.
    ManagerViewState view;
    // Choices are stored by task id and returned by reference, so this assignment is what the
    // assign action later picks up. Without it the worker is sent as 0, as in the first row above.
    worker_choice(view, 5) = 42;
    InspectorHost host;
    host.refusal = "Task revision changed";
    std::optional<std::string> status;
    run_task_action(TaskAction::Assign, view, task_in_state(5, S::Failed), "/p", host, 0, status);
    EXPECT_EQ(host.sent.at(0), (ManagerCommand{manager::AssignTaskCommand{5, 50, 42}}));
    EXPECT_EQ(status, std::optional<std::string>("Task revision changed"));

    // "Cancel task" sends nothing: it opens the confirmation at the seen revision.
    view.cancel_reason = "old";
    // Leftovers from an earlier dialog are planted here, because opening the confirmation has to
    // clear both the reason and the dependents flag. Otherwise a cancellation could go out with
    // another task's reason.
    view.cancel_dependents = true;
    InspectorHost quiet;
    run_task_action(TaskAction::Cancel, view, task_in_state(5, S::Running), "/p", quiet, 0, status);
    EXPECT_TRUE(quiet.sent.empty());
    EXPECT_EQ(view.pending_cancellation, (PendingCancellation{5, 50}));
    EXPECT_TRUE(view.cancel_reason.empty());
    EXPECT_FALSE(view.cancel_dependents);
}

// One action serves both directions: with no plan reference on that field it moves the text out,
// and with one it brings the text back. The button label switches on the same condition, so label
// and effect agree.
TEST(TaskInspectorActions, FieldMovesGoToThePlanOrBack) {
    ManagedTask t = task_in_state(5, S::Todo);
    t.title = "Hull";
    EXPECT_EQ(field_plan_button(t, manager::TaskField::Description), "Move instructions to plan");
    EXPECT_EQ(field_plan_button(t, manager::TaskField::AcceptanceCriteria), "Move acceptance to plan");
    ManagerViewState view;
    InspectorHost host;
    std::optional<std::string> status;
    run_task_action(TaskAction::MoveInstructions, view, t, "/ws", host, 0, status);
    run_task_action(TaskAction::MoveAcceptance, view, t, "/ws", host, 0, status);
    t.description_ref = manager::PlanFieldReference{"hull-instructions", "r1", 50, 8, "Paint it"};
    t.acceptance_criteria_ref = manager::PlanFieldReference{"hull-acceptance", "r2", 50, 9, "Two"};
    EXPECT_EQ(field_plan_button(t, manager::TaskField::Description), "Re-inline instructions");
    EXPECT_EQ(field_plan_button(t, manager::TaskField::AcceptanceCriteria), "Re-inline acceptance");
    run_task_action(TaskAction::MoveInstructions, view, t, "/ws", host, 0, status);
    run_task_action(TaskAction::MoveAcceptance, view, t, "/ws", host, 0, status);
    // The plan title is the task title plus the field's word, "Hull" giving "Hull instructions".
    // The revision remains 50 throughout because this host changes no task.
    const std::vector<std::string> want = {"move /ws 5 50 0 Hull instructions", "move /ws 5 50 1 Hull acceptance",
                                           "reinline /ws 5 50 0", "reinline /ws 5 50 1"};
    EXPECT_EQ(host.moves, want);
    EXPECT_TRUE(host.sent.empty());
    host.refusal = "Wait for saving, or resolve the manager storage error";
    // The acceptance reference is still set, so this takes the re-inline path and shows that its
    // refusal reaches the status as well.
    run_task_action(TaskAction::MoveAcceptance, view, t, "/ws", host, 0, status);
    EXPECT_EQ(status, host.refusal);
}

TEST(TaskInspectorActions, TheAmendmentDraftIsPinnedToItsRevision) {
    ManagedTask t = task_in_state(5, S::Running);
    ManagerViewState view;
    // The first call copies the task's texts and revision into the view and returns a reference to
    // that stored draft, so the edit below changes what the save action reads.
    AmendmentDraft& draft = amendment_draft(view, t);
    EXPECT_EQ(draft, (AmendmentDraft{"Paint it", "Two coats", 50}));
    draft.acceptance_criteria = "Three coats";
    view.rationale = "Weather";
    InspectorHost host;
    std::optional<std::string> status;
    run_task_action(TaskAction::SaveAmendment, view, t, "/p", host, 1234, status);
    manager::AmendTaskCommand want;
    want.task_id = 5;
    want.expected_task_revision = 50;
    want.reason = "Weather";
    want.recorded_at = 1234;
    want.description = "Paint it";
    want.acceptance_criteria = "Three coats";
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], manager::ManagerCommand{want});
    EXPECT_EQ(view.amendment_drafts.at(5).acceptance_criteria, "Three coats") << "the call leaves the draft";

    // The task moved on: the draft is stale and is still sent with its own revision.
    t.revision = 51;
    t.acceptance_criteria = "Three coats";
    EXPECT_TRUE(draft_stale(view.amendment_drafts.at(5), t));
    run_task_action(TaskAction::SaveAmendment, view, t, "/p", host, 1234, status);
    // The draft was started at revision 50 and the task is now at 51. Sending 51 would claim the
    // user had seen the newer texts and could overwrite them; sending 50 lets the receiver notice
    // the conflict.
    EXPECT_EQ(std::get<manager::AmendTaskCommand>(host.sent.at(1).value).expected_task_revision, 50u);
    // Reloading replaces both the texts and the base revision with the task's current ones, which
    // is why the draft stops being stale.
    run_task_action(TaskAction::ReloadDraft, view, t, "/p", host, 0, status);
    EXPECT_FALSE(draft_stale(view.amendment_drafts.at(5), t));
    EXPECT_EQ(host.sent.size(), 2u) << "reloading sends nothing";

    // Texts that live in a plan are not sent.
    t.description_ref = manager::PlanFieldReference{"hull-instructions", "r1", 50, 8, "Paint it"};
    run_task_action(TaskAction::SaveAmendment, view, t, "/p", host, 0, status);
    // Refers to an element inside the host's vector, so it holds only until another command is
    // recorded; no further one is sent in this test.
    const auto& sent = std::get<manager::AmendTaskCommand>(host.sent.at(2).value);
    // The description is left out altogether, not sent as empty text, while the acceptance
    // criteria still go along. The decision is made per field.
    EXPECT_FALSE(sent.description.has_value());
    EXPECT_EQ(sent.acceptance_criteria, std::optional<std::string>("Three coats"));

    // Another task keeps its own draft and worker choice.
    ManagedTask other = task_in_state(6, S::Todo);
    EXPECT_EQ(amendment_draft(view, other).base_revision, 60u);
    worker_choice(view, 5) = 3;
    // Asking for a choice creates the entry with 0, meaning no worker, which is why the map holds
    // two entries on the next line although only task 5 was given one.
    EXPECT_EQ(worker_choice(view, 6), 0u);
    EXPECT_EQ(view.worker_choices.size(), 2u);
}

TEST(AgentPicker, OffersTheActiveAgentsOfTheRoom) {
    std::vector<manager::AgentRecord> agents(3);
    agents[0] = {.id = 1, .workspace_id = 10, .group_id = 11, .display_name = "Ada"};
    agents[0].active = true;
    agents[1] = {.id = 2, .workspace_id = 10, .group_id = 12, .display_name = "Bo"};
    agents[1].active = true;
    // `active` is not set for this agent, so it is missing from the offers below even though its
    // group is 11.
    agents[2] = {.id = 3, .workspace_id = 10, .group_id = 11, .display_name = "Cy"};
    EXPECT_EQ(agent_picker_closed_text(std::nullopt, agents), "Choose agent");
    EXPECT_EQ(agent_picker_closed_text(3, agents), "Cy") << "an inactive agent still names the choice";
    // An id that matches no agent reads the same as no choice at all, so a removed agent does not
    // leave a blank picker.
    EXPECT_EQ(agent_picker_closed_text(9, agents), "Choose agent");
    auto ids = [](const std::vector<const manager::AgentRecord*>& list) {
        std::vector<std::uint64_t> out;
        for (const auto* a : list) out.push_back(a->id);
        return out;
    };
    // Without a group, active agents of both groups are offered; with group 11, agent 2 drops out
    // because it belongs to group 12.
    EXPECT_EQ(ids(agent_picker_offers(agents, std::nullopt)), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(ids(agent_picker_offers(agents, 11)), (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(agent_picker_offers({}, std::nullopt).empty());
}

}  // namespace
}  // namespace vantoril::window
