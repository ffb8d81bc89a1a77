// Task texts moved into plan files and put back, guarded by the task revision.
#include <gtest/gtest.h>

#include <string>

#include "manager/manager_field_moves.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;

const PlanFieldReference kRef{"spec", "0123456789abcdef", 1, 11, "Do the work"};

TEST(TaskFieldMoves, MoveAndReinline) {
    ManagerSnapshot s = base_state();
    ASSERT_TRUE(apply_task_field_move_to_plan(s, 9, 1, 1, TaskField::Description, kRef, FakeNeighbours{}).ok());
    EXPECT_EQ(s.tasks[0].description, "");
    EXPECT_EQ(s.tasks[0].description_ref, kRef);
    EXPECT_EQ(s.tasks[0].revision, 2u);
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "Agent(AgentId(9))", "move_field_to_plan", "task=1 field=Description"}));

    const ManagerSnapshot moved = s;
    const auto changed = apply_task_field_move_to_plan(s, 9, 1, 1, TaskField::Description, kRef, FakeNeighbours{});
    EXPECT_EQ(changed.error(),
              "Task revision changed; the plan file may be an orphan and must be re-linked or removed explicitly");
    EXPECT_EQ(changed.code(), FailureCode::uncertain);
    const auto missing = apply_task_field_move_to_plan(s, 9, 77, 1, TaskField::Description, kRef, FakeNeighbours{});
    EXPECT_EQ(missing.error(), "Task not found");
    EXPECT_EQ(missing.code(), FailureCode::none);
    EXPECT_EQ(reinline_task_field(s, std::nullopt, 1, 1, TaskField::Description, "Back").error(),
              "Task revision changed");
    EXPECT_EQ(reinline_task_field(s, std::nullopt, 1, 2, TaskField::Description, std::string(65537, 'x')).error(),
              "refused, no effect: task_field gate limit=65536 actual=65537");
    const auto blank = reinline_task_field(s, std::nullopt, 1, 2, TaskField::Description, "   ");
    EXPECT_EQ(blank.error(), "refused, no effect: task_field gate limit=65536 actual=3");
    EXPECT_EQ(blank.code(), FailureCode::gate_limit);
    EXPECT_EQ(s, moved);

    ASSERT_TRUE(reinline_task_field(s, std::nullopt, 1, 2, TaskField::Description, "Back").ok());
    EXPECT_EQ(s.tasks[0].description, "Back");
    EXPECT_FALSE(s.tasks[0].description_ref);
    EXPECT_EQ(s.tasks[0].revision, 3u);
    EXPECT_EQ(s.audit.back().action, "reinline_task_field");
}

TEST(TaskFieldMoves, InvalidResultLeavesNoTrace) {
    ManagerSnapshot s = base_state();
    FakeNeighbours refusing;
    refusing.plan_links_refusal = "Task plan links must be unique by plan name and role";
    const ManagerSnapshot before = s;
    EXPECT_EQ(apply_task_field_move_to_plan(s, std::nullopt, 2, 1, TaskField::AcceptanceCriteria, kRef, refusing)
                  .error(),
              "Task plan links must be unique by plan name and role");
    EXPECT_EQ(s, before);
}

}  // namespace
}  // namespace vantoril::manager
