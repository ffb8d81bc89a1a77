/*
 * Draws the form for creating a task and passes the filled-in values on for submission. Every
 * field edits ManagerViewState directly, so the input survives between frames and the form keeps
 * nothing itself. Rows are placed at offsets from board_top_rows, except inside the opened
 * hierarchy section, where items follow one another. A click on the button hands the view to
 * submit_create_task, with host and status for the outcome.
 */
#include "features/tasks/view/create_task_form.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "desks/view/agent_picker.h"
#include "ui/text_field.h"
#include "ui/panel.h"
#include "features/tasks/view/task_board.h"

namespace vantoril::window::view {
namespace {

// The ids and names are parallel lists; stopping at the shorter one avoids reading past either. An
// unknown room gives an empty name, which leaves the combo's preview blank.
std::string room_name(const storage::Workspace& w, std::uint64_t room) {
    for (std::size_t i = 0; i < w.group_ids.size() && i < w.groups.size(); ++i)
        if (w.group_ids[i].value() == room) return w.groups[i];
    return {};
}

}  // namespace

// Translates between the stored form, where 0 means no agent, and the picker's optional. The
// stored id is written only when the picker reports a change.
void draw_agent_choice(const char* label, std::uint64_t& agent, std::span<const manager::AgentRecord> agents) {
    std::optional<std::uint64_t> choice = agent ? std::optional(agent) : std::nullopt;
    if (draw_agent_picker(label, choice, agents, std::nullopt)) agent = choice.value_or(0);
}

void draw_create_task_form(ui::Frame& frame, ManagerViewState& view, std::span<const manager::ManagedTask> tasks,
                           const RecordIndex& index, const storage::Workspace& workspace,
                           std::span<const manager::AgentRecord> agents, ManagerViewHost& host,
                           std::optional<std::string>& status, float font_size, float top, bool enabled) {
    (void)frame;
    const BoardTopRows rows = board_top_rows(font_size, true);
    // Shifts the offsets so that the room row lands exactly at top. With top 300 and form_room 40
    // the origin is 260, and a row at offset 70 is drawn at 330.
    const float origin = top - rows.form_room;
    // Read before the first place call, so all rows share one left edge.
    const float left = ImGui::GetCursorScreenPos().x;
    const float multiline = 2 * font_size + 8.0f;
    keep_form_room(view, workspace);
    ImGui::PushID("new-task");

    place(left, origin + rows.form_room);
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("Task group", room_name(workspace, view.new_task_room).c_str())) {
        for (std::size_t i = 0; i < workspace.group_ids.size() && i < workspace.groups.size(); ++i) {
            // The index keeps two groups with the same name apart, since ImGui derives ids from
            // labels.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(workspace.groups[i].c_str(), workspace.group_ids[i].value() == view.new_task_room))
                view.new_task_room = workspace.group_ids[i].value();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    place(left, origin + rows.form_title);
    ui::draw_text_field("##new-task-title", view.new_task_title, "Task title");
    place(left, origin + rows.form_instructions);
    ui::draw_text_area("##new-task-instructions", view.new_task_instructions, "Instructions", multiline);
    place(left, origin + rows.form_acceptance);
    ui::draw_text_area("##new-task-acceptance", view.new_task_acceptance, "Acceptance criteria", multiline);
    place(left, origin + rows.form_sizes);
    ImGui::TextDisabled("%s", create_form_sizes(view).c_str());
    place(left, origin + rows.form_hierarchy);
    if (ImGui::CollapsingHeader("Hierarchy and review")) {
        ImGui::SetNextItemWidth(320.0f);
        if (ImGui::BeginCombo("Parent objective", parent_objective_text(view, tasks, index).c_str())) {
            if (ImGui::Selectable("None", !view.new_task_parent)) view.new_task_parent.reset();
            for (const manager::ManagedTask* t : parent_objective_choices(tasks, workspace.id.value())) {
                // Titles may repeat, so the task id identifies the entry.
                ImGui::PushID(static_cast<int>(t->id));
                if (ImGui::Selectable(t->title.c_str(), view.new_task_parent == t->id)) view.new_task_parent = t->id;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        draw_agent_choice("Reviewer (optional)", view.new_task_reviewer, agents);
        // 0 is the value draw_agent_choice treats as no chosen agent.
        if (ImGui::SmallButton("Use automatic reviewer")) view.new_task_reviewer = 0;
        draw_wrapped_label(
            "Without an eligible manager, results wait for your review. Workers never accept their own results.");
        draw_label("Prerequisites that must be accepted first:");
        for (const manager::ManagedTask& t : tasks) {
            // Prerequisites can be picked only from the selected workspace, while tasks may hold
            // others.
            if (t.workspace_id != workspace.id.value()) continue;
            // The checkbox works on a local copy; the set of ids changes only on a click.
            bool checked = view.new_task_prerequisites.contains(t.id);
            ImGui::PushID(static_cast<int>(t.id));
            if (ImGui::Checkbox(t.title.c_str(), &checked)) {
                if (checked) view.new_task_prerequisites.insert(t.id);
                else view.new_task_prerequisites.erase(t.id);
            }
            ImGui::PopID();
        }
    } else {
        // Closed, the button has a fixed row. Opened, it follows the last prerequisite, because
        // the list's length varies.
        place(left, origin + rows.form_create);
    }
    // Only this button depends on enabled; the fields above stay editable.
    if (draw_button("Create task", enabled)) submit_create_task(view, tasks, index, host, status);
    ImGui::PopID();
}

}  // namespace vantoril::window::view
