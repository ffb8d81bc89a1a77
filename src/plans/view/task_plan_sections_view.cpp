/*
 * Draws the progress and linked plans sections of the task inspector. Wording, bar values and the
 * opening of the form come from the plain functions in task_plan_sections, while rows inside the
 * sections are drawn by callbacks from the caller. Most data arrives as pointers or optionals, and
 * an absent value leads to a note or leaves its part out. The link form is shared between tasks,
 * so the section checks that the form belongs to its own task before showing it.
 */
#include "plans/view/task_plan_sections_view.h"

#include <imgui.h>

#include <string>

#include "ui/containers.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "ui/panel.h"

namespace vantoril::plans::view {
namespace {

using window::view::col;

void coloured(std::string_view text, std::uint32_t rgb) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(ui::Color32::rgb(rgb))));
    // Position 0 wraps at the right edge of the window. The text is passed with its end, so the
    // view needs no closing NUL.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void small(ui::Frame& frame, std::string_view text) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, 11.0f);
    // Without this font the text is drawn in the current one, and the pop is skipped as well.
    if (font) ImGui::PushFont(font);
    coloured(text, 0xA0A0AA);
    if (font) ImGui::PopFont();
}

}  // namespace

void draw_task_progress_section(ui::Frame& frame, const TaskProgressInput& in) {
    ui::draw_section_heading(frame, "PROGRESS", ui::ACCENT_CYAN);
    ImGui::TextUnformatted(task_state_line(in.state, in.attempt).c_str());
    // Absent progress is not the same as 0 of 0: the first prints this note, the second draws an
    // empty bar.
    if (!in.progress) {
        coloured("No step journal was declared for this attempt, so there is no step progress to report. This is not "
                 "the same as no steps being done.",
                 0xA0A0AA);
    } else {
        const StepBar bar = step_bar(in.progress->done, in.progress->total);
        ImGui::PushID(static_cast<int>(in.attempt));
        // ImGui fills progress bars with the PlotHistogram colour, so it is overridden just for
        // this bar.
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram,
                              ImGui::ColorConvertU32ToFloat4(col(ui::Color32::rgb(bar.color_rgb))));
        // A width of -1 stretches the bar to the right edge, and a height of 0 takes the default.
        // The empty overlay string suppresses ImGui's own percentage text.
        ImGui::ProgressBar(bar.fraction, ImVec2(-1.0f, 0.0f), "");
        ImGui::PopStyleColor();
        ImGui::PopID();
        // Gets the bar's own complete flag and colour, so the counts can match the bar.
        if (in.draw_step_counts) in.draw_step_counts(bar.complete, bar.color_rgb);
    }
    if (in.implementation_spec) {
        if (in.draw_implementation_spec) in.draw_implementation_spec(*in.implementation_spec);
    } else {
        coloured("No implementation spec is linked to this task.", 0xFFB20A);
    }
    // Tested apart from the progress counts: either one can be present without the other.
    if (in.journal) {
        ImGui::Dummy(ImVec2(1, 2));
        for (std::size_t i = 0; i < in.journal->steps.size(); ++i)
            if (in.draw_step) in.draw_step(i, in.journal->steps[i]);
        small(frame, journal_declaration(*in.journal));
        // Drawn for the current journal only; earlier attempts get no such warning.
        if (auto warning = uncertain_attempt_warning(in.state, in.journal)) coloured(*warning, 0xFFB20A);
    }
    for (const manager::TaskStepJournal* earlier : in.earlier) {
        const std::string title = "Attempt " + std::to_string(earlier->attempt) + " journal (earlier attempt)";
        if (!ImGui::CollapsingHeader(title.c_str())) continue;
        // The journal's address keeps the widget IDs of equal steps in different attempts apart.
        // It is pushed only for an expanded header, and the continue above skips the pop along
        // with it.
        ImGui::PushID(earlier);
        draw_previous_attempt_record(frame, *earlier, in.draw_previous_step);
        ImGui::PopID();
    }
}

// Uses a step callback of its own, so the caller can draw old steps differently from current ones.
void draw_previous_attempt_record(ui::Frame& frame, const manager::TaskStepJournal& attempt,
                                  const std::function<void(std::size_t, const manager::TaskStep&)>& draw_step) {
    small(frame, "A previous attempt's record. It is not current progress and no part of it carries over.");
    for (std::size_t i = 0; i < attempt.steps.size(); ++i)
        if (draw_step) draw_step(i, attempt.steps[i]);
}

void draw_linked_plans_section(ui::Frame& frame, const LinkedPlansInput& in) {
    ui::draw_section_heading(frame, "LINKED PLANS", ui::ACCENT_CYAN);
    if (!in.links || in.links->empty()) {
        small(frame, "No plan linked.");
    } else {
        for (const manager::PlanLink& link : *in.links)
            if (in.draw_link_row) in.draw_link_row(link);
    }
    // An empty form_task equals no task id. The open flag is needed too, because Cancel leaves
    // form_task pointing at this task; once it is cleared, the button comes back.
    const bool open_here = in.form_task && *in.form_task == in.task_id && in.form && in.form->open;
    if (open_here) {
        // A group frame: 6 points inside the theme's border on every side.
        ui::FrameScope scope(ui::Margin{6, 6, 6, 6});
        if (in.draw_form) in.draw_form();
        // The border is drawn after the content because the size of the group is known only once
        // it has ended.
        const ui::Rect rect = scope.end();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom),
                                            ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
    } else if (ImGui::Button("Link plan\xE2\x80\xA6") && in.form_task && in.form) {
        // The button comes first in the condition, so it is drawn even when no form was passed in;
        // a click then does nothing. Otherwise a click moves the shared form here, also when it
        // was open for another task.
        open_plan_link_form(*in.form_task, *in.form, in.task_id);
    }
}

}  // namespace vantoril::plans::view
