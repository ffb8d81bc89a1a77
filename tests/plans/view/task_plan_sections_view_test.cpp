// The task inspector's progress section drawn headless: a finished journal
// fills a green bar, an empty one leaves a cyan bar unfilled.
#include <gtest/gtest.h>
#include <imgui.h>

#include "plans/view/task_plan_sections_view.h"
#include "ui/painters_headless.h"

namespace vantoril::plans::view {
namespace {

class TaskProgressViewTest : public ui::testing::HeadlessPainters {};

TEST_F(TaskProgressViewTest, BarColourAndFill) {
    TaskProgressInput input;
    input.state = manager::ManagedTaskState::Running;
    input.attempt = 1;
    input.progress = StepCountsInput{3, 3};
    ui::testing::Bounds green;
    run_frame([&](ImDrawList& painter) {
        draw_task_progress_section(*frame_, input);
        green = ui::testing::bounds_of(painter, ui::Color32::rgb(0x00F5A0));
    });
    ASSERT_GT(green.count, 0);
    EXPECT_GT(green.right - green.left, ui::testing::kContentWidth * 0.9f);

    input.progress = StepCountsInput{0, 0};
    run_frame([&](ImDrawList& painter) {
        draw_task_progress_section(*frame_, input);
        green = ui::testing::bounds_of(painter, ui::Color32::rgb(0x00F5A0));
    });
    EXPECT_EQ(green.count, 0);
}

}  // namespace
}  // namespace vantoril::plans::view
