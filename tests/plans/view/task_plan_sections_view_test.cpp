// The task inspector's progress section drawn headless: a finished journal
// fills a green bar, an empty one leaves a cyan bar unfilled. The link form's
// role and requirement choices: a click on a choice writes its value, and the
// current one is drawn selected.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "plans/view/plan_link_dialog.h"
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

class PlanLinkChoicesTest : public ui::testing::HeadlessPainters {
protected:
    // Clicks choice `row` of what `draw` shows (pointer over it, pressed,
    // released); true when the current choice is drawn selected before the click.
    template <class E, class Draw>
    bool click_choice(Draw draw, E& value, int row, int current_row) {
        float top = 0, step = 0, line = 0;
        bool current_selected = false;
        auto body = [&](ImDrawList& painter) {
            top = ImGui::GetCursorScreenPos().y;
            step = ImGui::GetTextLineHeightWithSpacing();
            line = ImGui::GetTextLineHeight();
            const int from = painter.VtxBuffer.Size;
            draw(value);
            // The selected choice's background, in the header colour, spans its row.
            const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
            float low = FLT_MAX, high = -FLT_MAX;
            for (int i = from; i < painter.VtxBuffer.Size; ++i)
                if (painter.VtxBuffer[i].col == header) {
                    low = std::min(low, painter.VtxBuffer[i].pos.y);
                    high = std::max(high, painter.VtxBuffer[i].pos.y);
                }
            const float middle = top + static_cast<float>(current_row) * step + line / 2;
            current_selected = low < middle && middle < high;
        };
        run_frame(body, ImVec2(-1, -1), false);
        const bool shown = current_selected;
        const ImVec2 at(ui::testing::kOrigin + 20, top + static_cast<float>(row) * step + line / 2);
        run_frame(body, at, false);
        run_frame(body, at, true);
        run_frame(body, at, false);
        return shown;
    }
};

TEST_F(PlanLinkChoicesTest, AChosenValueIsWrittenAndTheCurrentOneShownSelected) {
    using manager::PlanLinkRequirement;
    using manager::PlanLinkRole;
    struct RoleCase {
        PlanLinkRole before;
        int row;
        PlanLinkRole after;
    };
    const RoleCase roles[] = {
        {PlanLinkRole::ImplementationSpec, 2, PlanLinkRole::Evidence},
        {PlanLinkRole::Evidence, 1, PlanLinkRole::Deliverable},
        {PlanLinkRole::Deliverable, 0, PlanLinkRole::ImplementationSpec},
        {PlanLinkRole::Deliverable, 1, PlanLinkRole::Deliverable},  // the one already chosen
    };
    for (const RoleCase& c : roles) {
        PlanLinkRole role = c.before;
        EXPECT_TRUE(click_choice(&draw_plan_link_role_choices, role, c.row, static_cast<int>(c.before)));
        EXPECT_EQ(role, c.after) << c.row;
    }
    struct RequirementCase {
        PlanLinkRequirement before;
        int row;
        PlanLinkRequirement after;
    };
    const RequirementCase requirements[] = {
        {PlanLinkRequirement::Required, 1, PlanLinkRequirement::Supporting},
        {PlanLinkRequirement::Supporting, 0, PlanLinkRequirement::Required},
        {PlanLinkRequirement::Required, 0, PlanLinkRequirement::Required},
    };
    for (const RequirementCase& c : requirements) {
        PlanLinkRequirement requirement = c.before;
        EXPECT_TRUE(click_choice(&draw_plan_link_requirement_choices, requirement, c.row,
                                 static_cast<int>(c.before)));
        EXPECT_EQ(requirement, c.after) << c.row;
    }
}

// The "Plan" combo's entries: the caller's label, " · ", the name; the chosen
// name is drawn selected and a click on another entry chooses its name.
TEST_F(PlanLinkChoicesTest, PlanChoicesShowLabelAndNameAndChooseByName) {
    const std::vector<PlanChoice> plans = {{"Release checklist", "release"}, {"Notes", "notes"}, {"Notes", "notes-2"}};
    EXPECT_EQ(plan_choice_text(plans[0]), "Release checklist \u00B7 release");
    auto draw = [&plans](std::string& chosen) { draw_plan_choices(plans, chosen); };
    struct Case {
        std::string before;
        int row, current_row;
        std::string after;
    };
    const Case cases[] = {
        {"release", 2, 0, "notes-2"},
        {"notes-2", 1, 2, "notes"},  // one label, told apart by the name
        {"notes", 1, 1, "notes"},
    };
    for (const Case& c : cases) {
        std::string chosen = c.before;
        EXPECT_TRUE(click_choice(draw, chosen, c.row, c.current_row)) << c.before;
        EXPECT_EQ(chosen, c.after) << c.before;
    }
    std::string none;
    EXPECT_FALSE(click_choice(draw, none, 0, 0)) << "no entry is selected while none is chosen";
    EXPECT_EQ(none, "release");
}

}  // namespace
}  // namespace vantoril::plans::view
