// Task texts moved into plan files and put back, guarded by the task revision.
#include <gtest/gtest.h>

#include <string>

#include "manager/manager_field_moves.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;

// Stands for a plan file that already holds the text; a move stores this reference whole in the
// task, so one constant can be compared in all the tests here.
const PlanFieldReference kRef{"spec", "0123456789abcdef", 1, 11, "Do the work"};

TEST(TaskFieldMoves, MoveAndReinline) {
    ManagerSnapshot s = base_state();
    // Agent 9 moves the description of task 1, expecting revision 1. A successful move empties the
    // inline text, sets the reference and raises the revision to 2.
    ASSERT_TRUE(apply_task_field_move_to_plan(s, 9, 1, 1, TaskField::Description, kRef, FakeNeighbours{}).ok());
    EXPECT_EQ(s.tasks[0].description, "");
    EXPECT_EQ(s.tasks[0].description_ref, kRef);
    EXPECT_EQ(s.tasks[0].revision, 2u);
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "Agent(AgentId(9))", "move_field_to_plan", "task=1 field=Description"}));

    // Taken after the move, so that the refused calls below can be checked against the whole state
    // at once.
    const ManagerSnapshot moved = s;
    // Repeats the call with revision 1 although the task is now at 2. The code is uncertain, not a
    // plain refusal, since the plan file may exist with no task pointing to it.
    const auto changed = apply_task_field_move_to_plan(s, 9, 1, 1, TaskField::Description, kRef, FakeNeighbours{});
    EXPECT_EQ(changed.error(),
              "Task revision changed; the plan file may be an orphan and must be re-linked or removed explicitly");
    EXPECT_EQ(changed.code(), FailureCode::uncertain);
    const auto missing = apply_task_field_move_to_plan(s, 9, 77, 1, TaskField::Description, kRef, FakeNeighbours{});
    EXPECT_EQ(missing.error(), "Task not found");
    EXPECT_EQ(missing.code(), FailureCode::none);
    // A stale reinline has no plan file to report on, so its message leaves out the orphan
    // warning.
    EXPECT_EQ(apply_task_field_reinline(s, std::nullopt, 1, 1, TaskField::Description, "Back").error(),
              "Task revision changed");
    // Revision 2 is current here, so the call gets past the revision check and reaches the size
    // gate, one over the limit.
    EXPECT_EQ(
        apply_task_field_reinline(s, std::nullopt, 1, 2, TaskField::Description, std::string(65537, 'x')).error(),
        "refused, no effect: task_field gate limit=65536 actual=65537");
    // Three spaces are well under the limit, yet blank text is refused through the same gate with
    // actual=3; the wording alone does not tell blank from too long.
    const auto blank = apply_task_field_reinline(s, std::nullopt, 1, 2, TaskField::Description, "   ");
    EXPECT_EQ(blank.error(), "refused, no effect: task_field gate limit=65536 actual=3");
    EXPECT_EQ(blank.code(), FailureCode::gate_limit);
    // Covers text, references, revision and audit together: none of the five refused calls left a
    // change.
    EXPECT_EQ(s, moved);

    ASSERT_TRUE(apply_task_field_reinline(s, std::nullopt, 1, 2, TaskField::Description, "Back").ok());
    EXPECT_EQ(s.tasks[0].description, "Back");
    EXPECT_FALSE(s.tasks[0].description_ref);
    EXPECT_EQ(s.tasks[0].revision, 3u);
    EXPECT_EQ(s.audit.back().action, "reinline_task_field");
}

TEST(TaskFieldMoves, InvalidResultLeavesNoTrace) {
    ManagerSnapshot s = base_state();
    FakeNeighbours refusing;
    // Makes the neighbour's plan link check refuse a move whose task and revision are both right.
    refusing.plan_links_refusal = "Task plan links must be unique by plan name and role";
    const ManagerSnapshot before = s;
    EXPECT_EQ(apply_task_field_move_to_plan(s, std::nullopt, 2, 1, TaskField::AcceptanceCriteria, kRef, refusing)
                  .error(),
              "Task plan links must be unique by plan name and role");
    EXPECT_EQ(s, before);
}

// Moves each field of task 2 out and back, checking that the other field and task 1 stay as they
// were.
TEST(TaskFieldMoves, EachFieldMovesAndReturnsAlone) {
    struct Case {
        const char* name;
        TaskField field;
        ManagerActor actor;
        const char* actor_text;
        const char* detail;
    };
    for (const Case& c : {Case{"description", TaskField::Description, std::nullopt, "User", "task=2 field=Description"},
                          Case{"criteria", TaskField::AcceptanceCriteria, 10, "Agent(AgentId(10))",
                               "task=2 field=AcceptanceCriteria"}}) {
        ManagerSnapshot s = base_state();
        // A copy, because s is changed below.
        const ManagedTask untouched = s.tasks[0];
        ASSERT_TRUE(apply_task_field_move_to_plan(s, c.actor, 2, 1, c.field, kRef, FakeNeighbours{}).ok()) << c.name;
        const ManagedTask& t = s.tasks[1];
        const bool description = c.field == TaskField::Description;
        EXPECT_EQ(t.description, description ? "" : "Do the work") << c.name;
        EXPECT_EQ(t.acceptance_criteria, description ? "It works" : "") << c.name;
        EXPECT_EQ(description ? t.description_ref : t.acceptance_criteria_ref, kRef) << c.name;
        EXPECT_FALSE(description ? t.acceptance_criteria_ref : t.description_ref) << c.name;
        EXPECT_EQ(s.tasks[0], untouched) << c.name;
        EXPECT_EQ(s.audit.back(), (AuditRecord{1, c.actor_text, "move_field_to_plan", c.detail})) << c.name;

        // The move raised the revision from 1 to 2, so the return must name 2.
        ASSERT_TRUE(apply_task_field_reinline(s, c.actor, 2, 2, c.field, "Back again").ok()) << c.name;
        EXPECT_EQ(description ? s.tasks[1].description : s.tasks[1].acceptance_criteria, "Back again") << c.name;
        EXPECT_FALSE(s.tasks[1].description_ref || s.tasks[1].acceptance_criteria_ref) << c.name;
        EXPECT_EQ(s.tasks[1].revision, 3u) << c.name;
        EXPECT_EQ(s.audit.back(), (AuditRecord{2, c.actor_text, "reinline_task_field", c.detail})) << c.name;
    }
}

TEST(TaskFieldMoves, RevisionSaturatesAndTextAtTheLimitReturns) {
    ManagerSnapshot s = base_state();
    // At the maximum the revision stays put, where a wrap would give 0. Later calls therefore keep
    // passing the same expected revision.
    s.tasks[0].revision = UINT64_MAX;
    ASSERT_TRUE(
        apply_task_field_move_to_plan(s, std::nullopt, 1, UINT64_MAX, TaskField::Description, kRef, FakeNeighbours{})
            .ok());
    EXPECT_EQ(s.tasks[0].revision, UINT64_MAX);
    // Exactly the limit is accepted, while 65537 is refused above. The gate counts bytes: the
    // single character U+3000 below is reported as 3.
    const std::string limit(65536, 'x');
    ASSERT_TRUE(apply_task_field_reinline(s, std::nullopt, 1, UINT64_MAX, TaskField::Description, limit).ok());
    EXPECT_EQ(s.tasks[0].description, limit);
    EXPECT_EQ(s.tasks[0].revision, UINT64_MAX);
    // Unicode white space alone is blank too.
    EXPECT_EQ(apply_task_field_reinline(s, std::nullopt, 1, UINT64_MAX, TaskField::Description, "\u3000").error(),
              "refused, no effect: task_field gate limit=65536 actual=3");
}

}  // namespace
}  // namespace vantoril::manager
