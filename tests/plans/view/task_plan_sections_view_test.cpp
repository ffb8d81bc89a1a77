// The task inspector's progress section drawn headless: a finished journal
// fills a green bar, an empty one leaves a cyan bar unfilled. The link form's
// role and requirement choices: a click on a choice writes its value, and the
// current one is drawn selected.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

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
    // Receives the extent of everything painted in the green of a finished bar. The second frame
    // overwrites it, so the variable always describes the last frame drawn.
    ui::testing::Bounds green;
    run_frame([&](ImDrawList& painter) {
        draw_task_progress_section(*frame_, input);
        green = ui::testing::bounds_of(painter, ui::Color32::rgb(0x00F5A0));
    });
    // The edges mean something only if a green vertex was found, so the count is asserted before
    // the width is used.
    ASSERT_GT(green.count, 0);
    EXPECT_GT(green.right - green.left, ui::testing::kContentWidth * 0.9f);

    // No steps at all is not a finished journal, so nothing green may be painted even though both
    // counts are equal.
    input.progress = StepCountsInput{0, 0};
    run_frame([&](ImDrawList& painter) {
        draw_task_progress_section(*frame_, input);
        green = ui::testing::bounds_of(painter, ui::Color32::rgb(0x00F5A0));
    });
    EXPECT_EQ(green.count, 0);
}

// Returns the text ImGui logs while draw runs. It must be called inside a frame, since logging
// attaches to the current window. The buffer is copied before LogFinish, which empties it.
std::string logged(const std::function<void()>& draw) {
    ImGui::LogToBuffer();
    draw();
    std::string out = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    return out;
}

// The "Link plan" dialog: a bold heading, the plan combo's closed text while
// none is chosen, and "Add link" doing nothing until a plan is chosen.
TEST_F(TaskProgressViewTest, LinkPlanDialogHeadingAndEmptyChoice) {
    PlanLinkForm form{true, "", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting, "", false};
    int calls = 0;
    // Stands in for the service that stores a link. It counts its calls and would report success,
    // so a link sent by mistake shows up in the count.
    const PlanLinkService link = [&](std::uint64_t, const std::string&, manager::PlanLinkRole,
                                     manager::PlanLinkRequirement) -> Result<void> {
        ++calls;
        return {};
    };
    std::string text;
    bool bold = false, regular = false;
    run_frame([&](ImDrawList& painter) {
        text = logged([&] { draw_plan_link_dialog(*frame_, form, 9, {{"Spec", "spec"}}, link); });
        const float size = ImGui::GetFontSize();
        // The capital L of "Link plan" tells the two fonts apart. The other texts checked here
        // have only a small l. A capital L drawn in the regular font anywhere in the dialog would
        // fail the check on it below.
        bold = ui::testing::drew_glyph_of(painter, fonts_.font(ui::FontFamily::ProportionalBold, size), U'L');
        regular = ui::testing::drew_glyph_of(painter, fonts_.font(ui::FontFamily::Proportional, size), U'L');
    });
    EXPECT_TRUE(bold);
    EXPECT_FALSE(regular);
    EXPECT_NE(text.find("Link plan"), std::string::npos);
    EXPECT_NE(text.find("Choose existing plan"), std::string::npos);
    // Calls the action directly instead of clicking the button. With no plan chosen it must return
    // without using the service and leave the form open.
    add_plan_link_from_form(form, 9, link);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(form.open);
}

TEST_F(TaskProgressViewTest, NoticesAndWarningsByState) {
    // The last member is true here, so the declaration line must end with the claims verified by
    // review instead of the unverified wording.
    manager::TaskStepJournal journal{1, 2, 7, 3, {manager::TaskStep{"a", manager::TaskStepState::InProgress, 1}}, true};
    const manager::PlanLink spec{"spec", manager::PlanLinkRole::ImplementationSpec};
    struct Case {
        const char* name;
        manager::ManagedTaskState state;
        const manager::TaskStepJournal* journal;
        const manager::PlanLink* spec;
        std::vector<std::string> shown, hidden;
    };
    // Which of these two texts appears depends on whether a step is in progress. Each case that
    // shows one of them also checks that the other is absent.
    const std::string longer = "while a step was in progress. That step's true state is unknown";
    const std::string shorter = "How far it got is unknown; nothing here should be read as partial completion.";
    const std::string no_spec = "No implementation spec is linked to this task.";
    const std::string no_journal = "No step journal was declared for this attempt";
    const Case cases[] = {
        {"uncertain, step in progress", manager::ManagedTaskState::Uncertain, &journal, &spec,
         {"State uncertain (started) on attempt 2.", longer, "declared by agent 7 at task revision 3 \u00B7 claims verified by review"},
         {shorter, no_spec}},
        {"failed", manager::ManagedTaskState::Failed, &journal, nullptr, {no_spec}, {longer, shorter}},
        {"uncertain without a journal", manager::ManagedTaskState::Uncertain, nullptr, nullptr, {no_spec},
         {longer, shorter, "declared by agent"}},
    };
    for (const Case& c : cases) {
        TaskProgressInput input;
        input.state = c.state;
        input.attempt = 2;
        input.journal = c.journal;
        input.implementation_spec = c.spec;
        std::string text;
        run_frame([&](ImDrawList&) { text = logged([&] { draw_task_progress_section(*frame_, input); }); });
        for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << text;
        for (const std::string& s : c.hidden) EXPECT_EQ(text.find(s), std::string::npos) << c.name << ": " << s;
        // The cases leave input.progress unset, and the note is expected in all of them, including
        // the two that pass a journal. A journal pointer alone does not remove it.
        EXPECT_NE(text.find(no_journal), std::string::npos) << c.name;
    }
    // The input holds a pointer to this same journal, so changing its only step to done is enough
    // to switch the warning to the shorter text.
    journal.steps[0].state = manager::TaskStepState::Done;
    TaskProgressInput input;
    input.state = manager::ManagedTaskState::Uncertain;
    input.journal = &journal;
    std::string text;
    run_frame([&](ImDrawList&) { text = logged([&] { draw_task_progress_section(*frame_, input); }); });
    EXPECT_NE(text.find(shorter), std::string::npos) << text;
    EXPECT_EQ(text.find(longer), std::string::npos) << text;
}

// Each journal numbers its own steps from 0: an earlier attempt's rows do
// not continue the current journal's count, and an attempt without steps
// shows its note alone.
TEST_F(TaskProgressViewTest, EarlierAttemptStepsNumberedWithinTheirAttempt) {
    using manager::TaskStep;
    using manager::TaskStepState;
    // The second number is the attempt: 3 for the current journal, 2 and 1 for the earlier ones.
    // The header labels used below are built on these numbers.
    manager::TaskStepJournal current{1, 3, 7, 3, {TaskStep{"now", TaskStepState::InProgress, 1}}, false};
    manager::TaskStepJournal three{1, 2, 7, 2,
                                   {TaskStep{"a", TaskStepState::Done, 1}, TaskStep{"b", TaskStepState::Done, 1},
                                    TaskStep{"c", TaskStepState::InProgress, 1}},
                                   false};
    manager::TaskStepJournal none{1, 1, 7, 1, {}, false};
    TaskProgressInput input;
    input.state = manager::ManagedTaskState::Running;
    input.attempt = 3;
    input.journal = &current;
    input.earlier = {&three, &none};
    std::vector<std::pair<std::size_t, std::string>> now, before;
    // The callbacks record the index and label passed for each row. Current and earlier steps have
    // separate callbacks, so a row sent to the wrong section would land in the wrong list.
    input.draw_step = [&](std::size_t i, const TaskStep& step) { now.emplace_back(i, step.label); };
    input.draw_previous_step = [&](std::size_t i, const TaskStep& step) { before.emplace_back(i, step.label); };
    // Both earlier attempts' headers open.
    std::string text;
    for (int frame = 0; frame < 2; ++frame) {
        // Both lists are emptied for each frame. Otherwise they would hold the rows of both frames
        // and the comparison would fail.
        now.clear();
        before.clear();
        run_frame([&](ImDrawList&) {
            text = logged([&] {
                // ImGui keeps the open state of a header in the window's storage, under the ID of
                // its label. The IDs are made in the window and the frame where the section is
                // drawn, and the labels must match the section's text exactly, or the headers stay
                // closed.
                ImGuiStorage* storage = ImGui::GetStateStorage();
                storage->SetInt(ImGui::GetID("Attempt 2 journal (earlier attempt)"), 1);
                storage->SetInt(ImGui::GetID("Attempt 1 journal (earlier attempt)"), 1);
                draw_task_progress_section(*frame_, input);
            });
        });
    }
    using Rows = std::vector<std::pair<std::size_t, std::string>>;
    EXPECT_EQ(now, (Rows{{0, "now"}}));
    // The indices run from 0 to 2 within attempt 2. Had they continued from the current journal,
    // whose only step is 0, they would start at 1.
    EXPECT_EQ(before, (Rows{{0, "a"}, {1, "b"}, {2, "c"}}));
    const std::string note = "A previous attempt's record. It is not current progress and no part of it carries over.";
    const std::size_t first = text.find(note);
    ASSERT_NE(first, std::string::npos) << text;
    // The search resumes one character after the first hit, so it cannot find the same note twice.
    // Two notes are expected because the attempt without steps shows one as well.
    EXPECT_NE(text.find(note, first + 1), std::string::npos) << text;
}

// No links: the note, then the button; a click moves the form to this task
// with cleared fields, and the form is drawn 6 points inside a bordered frame.
TEST_F(TaskProgressViewTest, LinkedPlansButtonAndFormFrame) {
    std::vector<manager::PlanLink> links;
    // The form belongs to task 1 while the section shows task 2. That is why the button is drawn
    // at first although the form is marked open.
    std::optional<std::uint64_t> form_task = 1;
    PlanLinkForm form{true, "old", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting, "", false};
    ImVec2 form_at{};
    // The last member draws the form's content. It notes where that content starts and takes up 50
    // by 20 points, the known size from which the frame's margins are measured below.
    LinkedPlansInput input{2, &links, &form_task, &form, {}, [&] {
        form_at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(50, 20));
    }};
    ImVec2 button{};
    std::string text;
    auto body = [&](ImDrawList&) {
        text = logged([&] { draw_linked_plans_section(*frame_, input); });
        // While the form is not shown, the button is the last item of the section, so its
        // rectangle can be read right after drawing. Five points in from the corner lies inside
        // it.
        button = ImVec2(ImGui::GetItemRectMin().x + 5, ImGui::GetItemRectMin().y + 5);
    };
    run_frame(body);
    EXPECT_NE(text.find("No plan linked.\n[ Link plan\u2026 ]"), std::string::npos) << text;
    // ImGui reports a click when the button is released over the item where it was pressed. The
    // pointer therefore rests on it for a frame, presses and then releases. The position comes
    // from the frame before.
    run_frame(body, button, false);
    run_frame(body, button, true);
    run_frame(body, button, false);
    EXPECT_EQ(form_task, 2u);
    EXPECT_TRUE(form.open);
    EXPECT_TRUE(form.plan.empty());
    EXPECT_EQ(form.role, manager::PlanLinkRole::ImplementationSpec);
    EXPECT_EQ(form.requirement, manager::PlanLinkRequirement::Required);

    float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
    run_frame([&](ImDrawList& painter) {
        // Vertices already in the list belong to other drawing. Starting from here limits the
        // search to what this section adds.
        const int from = painter.VtxBuffer.Size;
        text = logged([&] { draw_linked_plans_section(*frame_, input); });
        const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
        for (int i = from; i < painter.VtxBuffer.Size; ++i)
            if (painter.VtxBuffer[i].col == border) {
                left = std::min(left, painter.VtxBuffer[i].pos.x);
                top = std::min(top, painter.VtxBuffer[i].pos.y);
                right = std::max(right, painter.VtxBuffer[i].pos.x);
                bottom = std::max(bottom, painter.VtxBuffer[i].pos.y);
            }
    });
    EXPECT_EQ(text.find("Link plan\u2026"), std::string::npos) << "the open form replaces the button";
    // The outline's stroke lies within a pixel of the frame's edge.
    EXPECT_NEAR(form_at.x - left, 6.0f, 1.0f);
    EXPECT_NEAR(form_at.y - top, 6.0f, 1.0f);
    EXPECT_NEAR(right - (form_at.x + 50), 6.0f, 1.0f);
    EXPECT_NEAR(bottom - (form_at.y + 20), 6.0f, 1.0f);
}

class PlanLinkChoicesTest : public ui::testing::HeadlessPainters {
protected:
    // Clicks choice `row` of what `draw` shows (pointer over it, pressed,
    // released); true when the current choice is drawn selected before the click.
    template <class E, class Draw>
    bool click_choice(Draw draw, E& value, int row, int current_row) {
        // Filled in by the first frame and used afterwards to aim the click, so the pointer
        // position follows the font and spacing in use.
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
            // The bounds start out inverted. If nothing is painted in the header colour, low stays
            // above any row and the choice counts as not selected.
            float low = FLT_MAX, high = -FLT_MAX;
            for (int i = from; i < painter.VtxBuffer.Size; ++i)
                if (painter.VtxBuffer[i].col == header) {
                    low = std::min(low, painter.VtxBuffer[i].pos.y);
                    high = std::max(high, painter.VtxBuffer[i].pos.y);
                }
            // Rows are one line height plus spacing apart. With a top of 100, a step of 20 and a
            // line height of 16, the middle of row 2 is 100 + 40 + 8 = 148.
            const float middle = top + static_cast<float>(current_row) * step + line / 2;
            current_selected = low < middle && middle < high;
        };
        // The pointer is kept outside the window, so no hover highlight can be taken for the
        // selection.
        run_frame(body, ImVec2(-1, -1), false);
        // Saved now because the frames below run the same body again and overwrite
        // current_selected, by then perhaps with the new choice already made.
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
        // The cast uses the enumeration's value as the row of the current choice. The rows must
        // therefore stay in the order of the enumerators: implementation spec, deliverable,
        // evidence.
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
    // The last case clicks the choice that is already set. It must stay set and not be toggled
    // off.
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
    // Two plans share the label "Notes" on purpose. Only the name separates them, both in the text
    // shown and in the value a click writes.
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
    // The call checks for a selection before it clicks, so it returns false for the empty choice
    // and then picks row 0. The value checked next is the result of that same click.
    EXPECT_FALSE(click_choice(draw, none, 0, 0)) << "no entry is selected while none is chosen";
    EXPECT_EQ(none, "release");
}

}  // namespace
}  // namespace vantoril::plans::view
