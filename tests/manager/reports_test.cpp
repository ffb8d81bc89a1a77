// Worker reports: who may report on an attempt, the step journal of an attempt
// and the single reportable assignment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_audit.h"
#include "manager/manager_reports.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

// Task 1 running at revision 5, attempt 2, assigned to agent 10, with an
// implementation plan.
ManagerSnapshot reporting_state() {
    // Callers get their own copy, so a table row may change tasks freely without touching the next
    // row.
    ManagerSnapshot s = base_state();
    ManagedTask& t = s.tasks[0];
    t.assignee_id = 10;
    t.state = ManagedTaskState::Running;
    t.attempt = 2;
    t.revision = 5;
    // declare_task_steps needs a link with the ImplementationSpec role; the row that clears
    // plan_links is refused for that reason alone.
    t.plan_links = {PlanLink{"spec", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required,
                             "0123456789abcdef", 1, 0}};
    return s;
}

// A running task accepts its current revision and the one just before it, so at revision 5 both 5
// and 4 pass and 3 is refused. A queued task accepts the exact revision only. At revision 0 there
// is no earlier revision, and 0 itself must still pass.
TEST(WorkerReports, CheckOfCallerAttemptStateAndRevision) {
    struct Row {
        const char* name;
        // Applied to task 1 after the state is built. The identity function leaves the state
        // valid, so such a row tests the call arguments alone.
        std::function<void(ManagedTask&)> change;
        std::uint64_t task, caller;
        std::uint32_t attempt;
        std::uint64_t revision;
        // Either "ok" or the complete error text, since the texts are part of what is checked.
        std::string result;
    };
    const std::vector<Row> rows = {
        {"running, current revision", [](ManagedTask&) {}, 1, 10, 2, 5, "ok"},
        {"running, previous revision", [](ManagedTask&) {}, 1, 10, 2, 4, "ok"},
        {"running, older revision", [](ManagedTask&) {}, 1, 10, 2, 3,
         "Worker report revision mismatch: expected 5, supplied 3"},
        {"running at revision 0", [](ManagedTask& t) { t.revision = 0; }, 1, 10, 2, 0, "ok"},
        {"queued, previous revision", [](ManagedTask& t) { t.state = ManagedTaskState::Queued; }, 1, 10, 2, 4,
         "Worker report revision mismatch: expected 5, supplied 4"},
        {"queued, current revision", [](ManagedTask& t) { t.state = ManagedTaskState::Queued; }, 1, 10, 2, 5, "ok"},
        {"no task", [](ManagedTask&) {}, 77, 10, 2, 5, "Task not found"},
        {"not the assignee", [](ManagedTask&) {}, 1, 11, 2, 5,
         "Worker report caller mismatch: caller agent 11 is not the current assignee"},
        {"no assignee", [](ManagedTask& t) { t.assignee_id.reset(); }, 1, 10, 2, 5,
         "Worker report caller mismatch: caller agent 10 is not the current assignee"},
        {"attempt", [](ManagedTask&) {}, 1, 10, 1, 5, "Worker report attempt mismatch: expected attempt 2, supplied 1"},
        {"awaiting review", [](ManagedTask& t) { t.state = ManagedTaskState::AwaitingReview; }, 1, 10, 2, 5,
         "Worker report state mismatch: task is AwaitingReview; expected Queued or Running"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The state is rebuilt for each row because the change function edits it in place.
        ManagerSnapshot s = reporting_state();
        row.change(s.tasks[0]);
        auto r = worker_report_task_revision(s, row.task, row.caller, row.attempt, row.revision);
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
        if (r) {
            // The result is the task's current revision, not the supplied one: the row that
            // supplies 4 must get 5 back.
            EXPECT_EQ(*r, s.tasks[0].revision);
        }
    }
}

// All rows make the same call for agent 10, task 1, attempt 2 and revision 5, which would succeed
// on the unchanged state with good labels. The limits are tested one step outside: 17 labels where
// 16 are allowed, 121 bytes where 120 are allowed. The 17 labels are also all equal, yet the count
// is what gets reported, so the count is checked before uniqueness.
TEST(WorkerReports, DeclareStepsRefusals) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        std::vector<std::string> labels;
        std::string error;
    };
    // A valid list for the rows whose refusal must come from the state and not from the labels.
    const std::vector<std::string> one = {"Write it"};
    const std::vector<Row> rows = {
        {"no implementation plan", [](ManagerSnapshot& s) { s.tasks[0].plan_links.clear(); }, one,
         "Declare steps only after linking an implementation_spec plan"},
        {"declared twice",
         [](ManagerSnapshot& s) { s.task_step_journals.push_back(TaskStepJournal{1, 2, 10, 5, {}, false}); }, one,
         "Steps were already declared for this task attempt"},
        {"none", [](ManagerSnapshot&) {}, {}, "Declare between 1 and 16 implementation steps"},
        {"seventeen", [](ManagerSnapshot&) {}, std::vector<std::string>(17, "x"),
         "Declare between 1 and 16 implementation steps"},
        {"duplicate after trimming", [](ManagerSnapshot&) {}, {" Write it ", "Write it"},
         "Step labels must be unique, nonempty, and at most 120 bytes"},
        {"blank", [](ManagerSnapshot&) {}, {"\t "}, "Step labels must be unique, nonempty, and at most 120 bytes"},
        {"121 bytes", [](ManagerSnapshot&) {}, {std::string(121, 'x')},
         "Step labels must be unique, nonempty, and at most 120 bytes"},
        {"wrong caller", [](ManagerSnapshot& s) { s.tasks[0].assignee_id = 9; }, one,
         "Worker report caller mismatch: caller agent 10 is not the current assignee"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = reporting_state();
        row.change(s);
        // Copied after the row's change, so the comparison below shows only what the refused call
        // itself did.
        const ManagerSnapshot before = s;
        // The caller comes before the task here, the reverse of worker_report_task_revision. Both
        // are integers, so swapped arguments would still compile.
        auto r = declare_task_steps(s, 10, 1, 2, 5, row.labels);
        // Stops the test when a row is wrongly accepted, before the error of a successful result
        // is read.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.error);
        EXPECT_EQ(s, before);
    }
}

TEST(WorkerReports, DeclareKeepsThePreviousAttemptAndAudits) {
    ManagerSnapshot s = reporting_state();
    s.tasks[0].attempt = 3;
    // Task 1 gets journals for attempts 0, 1 and 2 while its current attempt is 3. The journal of
    // task 2 is there to show that other tasks keep theirs, however old the attempt.
    for (std::uint32_t a : {0u, 1u, 2u}) s.task_step_journals.push_back(TaskStepJournal{1, a, 10, 1, {}, false});
    s.task_step_journals.push_back(TaskStepJournal{2, 0, 10, 1, {}, false});
    std::vector<std::string> labels(16, "");
    // Sixteen is the largest accepted count. The number makes the labels unique and the outer
    // spaces must be trimmed away.
    for (int i = 0; i < 16; ++i) labels[i] = "  step " + std::to_string(i) + " ";
    auto r = declare_task_steps(s, 10, 1, 3, 4, labels);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->total, 16u);
    EXPECT_EQ(r->attempt, 3u);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> kept;
    for (const TaskStepJournal& j : s.task_step_journals) kept.emplace_back(j.task_id, j.attempt);
    // Attempts 0 and 1 of task 1 are dropped and attempt 2, the previous one, stays. The remaining
    // journals keep their order and the new one goes to the end, which the use of back() below
    // relies on.
    EXPECT_EQ(kept, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{1, 2}, {2, 0}, {1, 3}}));
    const TaskStepJournal& j = s.task_step_journals.back();
    EXPECT_EQ(j.reported_by, 10u);
    // The call supplied revision 4, which a running task accepts, but the journal records the
    // task's current revision 5.
    EXPECT_EQ(j.declared_task_revision, 5u);
    EXPECT_EQ(j.steps[0], (TaskStep{"step 0", TaskStepState::NotStarted, std::nullopt}));
    // Sequence 1 is expected because the state built above has not used up an audit number before
    // this call.
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "Agent(10)", "declare_task_steps", "task=1 attempt=3"}));
}

TEST(WorkerReports, UpdateStep) {
    ManagerSnapshot s = reporting_state();
    // Must run before the declaration below, while attempt 2 still has no journal.
    EXPECT_EQ(update_task_step(s, 10, 1, 2, 5, 0, TaskStepState::Done, 7).error(),
              "No steps were declared for this task attempt");
    ASSERT_TRUE(declare_task_steps(s, 10, 1, 2, 5, {"a", "b"}).ok());
    // Step indexes start at 0, so with two steps index 2 is the first one outside.
    EXPECT_EQ(update_task_step(s, 10, 1, 2, 5, 2, TaskStepState::Done, 7).error(),
              "Step index is outside the declared journal");
    // Set by hand so that the two updates below can show when the mark is kept and when it is
    // withdrawn.
    s.task_step_journals.back().claims_verified = true;
    const ManagerSnapshot before = s;
    // The same state again changes nothing, not even the verified claim.
    auto same = update_task_step(s, 10, 1, 2, 5, 0, TaskStepState::NotStarted, 7);
    ASSERT_TRUE(same.ok());
    // The time 7 passed with the unchanged state must not be stored in the step either.
    EXPECT_EQ(s, before);
    // Revision 4 passes as the previous revision, so this also shows that declaring steps did not
    // raise the task above revision 5.
    auto r = update_task_step(s, 10, 1, 2, 4, 1, TaskStepState::InProgress, 1234);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->in_progress, 1u);
    EXPECT_EQ(r->last_changed_at_ms, 1234u);
    // A real change of a step withdraws the verification, which applied to the earlier claims.
    EXPECT_FALSE(s.task_step_journals.back().claims_verified);
    EXPECT_EQ(s.audit.back().action, "update_task_step");
    // The audit detail uses the zero-based index and the spelling InProgress, not the word
    // in_progress of the request form.
    EXPECT_EQ(s.audit.back().detail, "task=1 attempt=2 step=1 state=InProgress");
}

// The audit trail numbers from 1, keeps the 2000 newest and its sequence keeps growing.
TEST(AuditTrail, SequenceAndCapacity) {
    ManagerSnapshot s = base_state();
    s.audit.clear();
    // A counter of 0 counts as not started: the first record gets 1 and the counter moves on to 2.
    s.next_audit_sequence = 0;
    append_audit_record(s, "User", "create_task", "task=1");
    ASSERT_EQ(s.audit.size(), 1u);
    EXPECT_EQ(s.audit[0], (AuditRecord{1, "User", "create_task", "task=1"}));
    EXPECT_EQ(s.next_audit_sequence, 2u);
    // Adds 2000 records to the one above. Detail i belongs to sequence i + 1, so the last is
    // detail 2000 at sequence 2001.
    for (int i = 1; i < 2001; ++i) append_audit_record(s, "User", "step", std::to_string(i));
    ASSERT_EQ(s.audit.size(), 2000u);
    EXPECT_EQ(s.audit.front().sequence, 2u) << "the 2001st record pushed out the first";
    EXPECT_EQ(s.audit.back().sequence, 2001u);
    EXPECT_EQ(s.audit.back().detail, "2000");
    EXPECT_EQ(s.next_audit_sequence, 2002u);

    // The largest number may still be handed out. Wrapping to 0 would start the numbering again at
    // 1 and break its order.
    s.next_audit_sequence = UINT64_MAX;
    append_audit_record(s, "User", "last", "");
    EXPECT_EQ(s.audit.back().sequence, UINT64_MAX);
    EXPECT_EQ(s.next_audit_sequence, UINT64_MAX) << "the counter stays at its maximum";
}

TEST(StepSummary, JournalOfTheCurrentAttempt) {
    ManagerSnapshot s = reporting_state();  // task 1 at attempt 2
    // The third member is the time of the last change, empty for a step that was not changed.
    const std::vector<TaskStep> steps = {{"a", TaskStepState::Done, 5},
                                         {"b", TaskStepState::InProgress, 9},
                                         {"c", TaskStepState::NotStarted, std::nullopt}};
    s.task_step_journals = {TaskStepJournal{1, 1, 10, 4, steps, false}};
    EXPECT_EQ(task_step_summary(s, 1), std::nullopt) << "only the previous attempt has a journal";
    EXPECT_EQ(task_step_summary(s, 99), std::nullopt) << "no such task";

    s.task_step_journals.push_back(TaskStepJournal{1, 2, 10, 5, steps, false});
    // A second journal for the same attempt with different content, so a summary that picked it or
    // merged both would show a failed step.
    s.task_step_journals.push_back(TaskStepJournal{1, 2, 10, 5, {{"x", TaskStepState::Failed, 1}}, false});
    TaskStepSummary expected;
    expected.attempt = 2;
    // Counts the step that has not started too, while timed counts only a and b, whose times 5 and
    // 9 give the first and last change.
    expected.total = 3;
    expected.done = 1;
    expected.in_progress = 1;
    expected.timed = 2;
    expected.first_changed_at_ms = 5;
    expected.last_changed_at_ms = 9;
    EXPECT_EQ(task_step_summary(s, 1), expected) << "the first journal of the attempt";

    // Both steps have ended but carry no time, so the first and last times must stay empty and not
    // become 0.
    s.task_step_journals = {TaskStepJournal{1, 2, 10, 5,
                                            {{"a", TaskStepState::Failed, std::nullopt},
                                             {"b", TaskStepState::Skipped, std::nullopt}},
                                            false}};
    const auto untimed = task_step_summary(s, 1);
    ASSERT_TRUE(untimed);
    EXPECT_EQ(untimed->failed, 1u);
    EXPECT_EQ(untimed->skipped, 1u);
    EXPECT_EQ(untimed->timed, 0u);
    EXPECT_EQ(untimed->first_changed_at_ms, std::nullopt);
    EXPECT_EQ(untimed->last_changed_at_ms, std::nullopt);
}

TEST(NativeTools, CodexAlwaysOthersWhenTheirStatusSays) {
    ManagerSnapshot s = base_state();
    // The provider is set on each agent below, which leaves the status word as the only thing that
    // varies between rows of one agent.
    s.agents = {testing::live_agent(9), testing::live_agent(10)};
    s.agents[0].provider = ProviderCli::Codex;
    s.agents[1].provider = ProviderCli::ClaudeCode;
    struct Row {
        const char* name;
        std::uint64_t agent;
        // Empty means that the status says nothing, which differs from a plain false, although
        // both give the same answer here.
        std::optional<bool> native;
        bool uses;
    } rows[] = {
        {"codex without a status word", 9, std::nullopt, true},
        {"codex that says no", 9, false, true},
        {"other provider, status silent", 10, std::nullopt, false},
        {"other provider, native tools absent", 10, false, false},
        {"other provider, native tools present", 10, true, true},
        {"no such agent", 11, true, false},
    };
    for (const Row& r : rows) {
        // Both agents get the same word. For the unknown agent 11 they both say true, so the
        // expected false shows that no other agent's status is used.
        for (AgentRecord& a : s.agents) a.status.native_tools = r.native;
        EXPECT_EQ(agent_uses_native_tools(s, r.agent), r.uses) << r.name;
    }
}

TEST(WorkerReports, JournalFoundByTaskAndAttempt) {
    ManagerSnapshot s = reporting_state();
    // The first two journals each share one key with the wanted one, the task or the attempt, so a
    // search by a single key would stop too early.
    s.task_step_journals = {TaskStepJournal{1, 1, 10, 4, {}, false}, TaskStepJournal{2, 2, 10, 4, {}, false},
                            TaskStepJournal{1, 2, 10, 5, {}, false}};
    const TaskStepJournal* j = find_task_journal(s, 1, 2);
    ASSERT_NE(j, nullptr);
    // Comparing addresses shows that the result points into the snapshot's own list and is no
    // copy. Such a pointer becomes invalid when the list grows and moves its elements.
    EXPECT_EQ(j, &s.task_step_journals[2]);
    EXPECT_EQ(find_task_journal(s, 2, 1), nullptr);
    EXPECT_EQ(find_task_journal(s, 3, 2), nullptr);
}

TEST(WorkerReports, CurrentReportableAssignment) {
    ManagerSnapshot s = base_state();
    EXPECT_EQ(current_reportable_assignment(s, 10).error(),
              "This agent has no queued or running assignment to report progress against");
    s.tasks[1].assignee_id = 10;
    s.tasks[1].state = ManagedTaskState::Queued;
    s.tasks[1].revision = 3;
    // Task 2 at attempt 1 and revision 3; the attempt comes from base_state.
    EXPECT_EQ(current_reportable_assignment(s, 10).value(), (ReportableAssignment{2, 1, 3}));
    // With a second open assignment the call refuses to choose. The message names the tasks as 1
    // and 2, although task 2 was assigned first.
    s.tasks[0].assignee_id = 10;
    s.tasks[0].state = ManagedTaskState::Running;
    EXPECT_EQ(current_reportable_assignment(s, 10).error(),
              "This agent has more than one reportable assignment (1 and 2); name task_id explicitly");
}

}  // namespace
}  // namespace vantoril::manager
