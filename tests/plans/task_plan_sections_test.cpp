// What the task inspector's progress and linked-plans sections say.
#include <gtest/gtest.h>

#include "plans/task_plan_sections.h"

namespace vantoril::plans {
namespace {

using manager::ManagedTaskState;

TEST(TaskPlanSections, StateLineBarAndWarnings) {
    EXPECT_EQ(task_state_line(ManagedTaskState::AwaitingReview, 2), "State awaiting review (started) on attempt 2.");
    EXPECT_EQ(task_state_line(ManagedTaskState::Blocked, 1), "State blocked (not started) on attempt 1.");
    // The arguments are the finished and the total steps. With 0 of 0 the bar must stay empty and
    // incomplete, although the two numbers are equal, and the fraction must be 0 and not the
    // result of a division by zero.
    const StepBar full = step_bar(3, 3), empty = step_bar(0, 0), part = step_bar(1, 4);
    EXPECT_TRUE(full.complete);
    EXPECT_EQ(full.color_rgb, 0x00F5A0u);
    EXPECT_FLOAT_EQ(full.fraction, 1.0f);
    EXPECT_FALSE(empty.complete);
    EXPECT_EQ(empty.color_rgb, 0x00EDFFu);
    EXPECT_FLOAT_EQ(empty.fraction, 0.0f);
    EXPECT_FLOAT_EQ(part.fraction, 0.25f);

    // The last member is the review flag. While it is false, the line calls the claims unverified.
    manager::TaskStepJournal journal{1, 2, 7, 3, {manager::TaskStep{"a", manager::TaskStepState::InProgress, 1}}, false};
    EXPECT_EQ(journal_declaration(journal), "declared by agent 7 at task revision 3 · worker-reported, unverified");
    EXPECT_TRUE(uncertain_attempt_warning(ManagedTaskState::Uncertain, &journal)->starts_with(
        "This attempt ended without a durable outcome while a step was in progress."));
    // With no step in progress the warning changes to its general form, with a different ending.
    journal.steps[0].state = manager::TaskStepState::Done;
    EXPECT_TRUE(uncertain_attempt_warning(ManagedTaskState::Uncertain, &journal)->ends_with(
        "nothing here should be read as partial completion."));
    // A warning needs both an uncertain state and a journal. Taking away either one gives none.
    EXPECT_FALSE(uncertain_attempt_warning(ManagedTaskState::Failed, &journal));
    EXPECT_FALSE(uncertain_attempt_warning(ManagedTaskState::Uncertain, nullptr));
}

TEST(TaskPlanSections, LinkFormMovesToTheShownTaskCleared) {
    // The form starts out filled in for task 1. Opening it for task 2 must not carry over the
    // plan, role or requirement chosen there.
    std::optional<std::uint64_t> target = 1;
    PlanLinkForm form{true, "spec", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting, "", false};
    open_plan_link_form(target, form, 2);
    EXPECT_EQ(target, 2u);
    EXPECT_TRUE(form.open);
    EXPECT_TRUE(form.plan.empty());
    EXPECT_EQ(form.role, manager::PlanLinkRole::ImplementationSpec);
    EXPECT_EQ(form.requirement, manager::PlanLinkRequirement::Required);
}

}  // namespace
}  // namespace vantoril::plans
