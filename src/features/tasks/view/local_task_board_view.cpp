/*
 * Draws the local task board and reports what was clicked, changing no task itself.
 * local_board_rows gives each part of the entry form its offset from the page's inner top, and the
 * columns fill the height below in a child window of their own. Text goes straight into the
 * caller's drafts, while clicks are gathered in a LocalBoardActions that passes down through
 * table, column and card and is returned for the caller to carry out.
 */
#include "features/tasks/view/local_task_board_view.h"

#include <imgui.h>

#include <algorithm>

#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/text_field.h"
#include "core/central_views.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kFormGap = 6.0f;
constexpr float kHeadingHeight = 32.0f;
constexpr float kColumnHeadingSize = 11.0f;  // the columns' monospace headings

// One row of text in `font`, cut to `max_width` with an ellipsis.
ui::Galley layout_one_line(ui::Frame& frame, std::string_view text, ui::FontSpec font, ui::Color32 color,
                           float max_width) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), font, color, false});
    // A caller in a very narrow column may pass zero or less, which becomes 1 point.
    job.wrap_width = std::max(max_width, 1.0f);
    job.max_rows = 1;
    return ui::layout_text(job, frame.fonts());
}

// The card's height is known only once its text and buttons are laid out, so the contents are
// drawn first, on channel 1, and the shadow, fill and border afterwards on channel 0.
// ChannelsMerge then puts channel 0 underneath; without the split the fill would cover the text.
void draw_local_task_card(ui::Frame& frame, const storage::Task& task, LocalBoardActions& actions) {
    // Scopes the button IDs to the task, as cards in one state show the same labels. The mask
    // keeps the low 31 bits, so the int is never negative.
    ImGui::PushID(static_cast<int>(task.id & 0x7FFFFFFF));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 12.0f, start.y + 2.0f + 12.0f));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(start.x + width - 12.0f);
    const ui::Galley title = layout_one_line(frame, task.title, {ui::FontFamily::ProportionalBold, 14.5f}, ui::TEXT,
                                             width - 24.0f);
    // Painting adds no layout item, so the Dummy below takes up the title's height and moves the
    // cursor past it.
    ui::paint_galley(painter, {start.x + 12.0f, ImGui::GetCursorScreenPos().y}, title, frame.fonts());
    ImGui::Dummy(ImVec2(width - 24.0f, title.size.y));
    if (!task.description.empty()) ImGui::TextWrapped("%s", task.description.c_str());
    if (task.assignee) ImGui::TextDisabled("Assigned: %s", task.assignee->c_str());
    ImGui::PopTextWrapPos();
    bool first = true;
    for (LocalCardButton b : local_card_buttons(task.state)) {
        if (!first) ImGui::SameLine();
        first = false;
        // Only recorded here: the pair of button and task id goes back to the caller with the
        // other actions.
        if (draw_button(local_card_button_label(b))) actions.card = std::pair(b, task.id);
    }
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 12.0f;
    painter.ChannelsSetCurrent(0);
    const ImVec2 a(start.x, start.y + 2.0f), b(start.x + width, bottom);
    ui::paint_soft_shadow(painter, {a.x, a.y + 3.0f, b.x, b.y + 3.0f}, 11.0f, 14.0f, 0.0f, {0, 0, 0, 90});
    painter.AddRectFilled(a, b, col(ui::SURFACE_1), 11.0f);
    painter.AddRect(a, b, col(ui::LINE), 11.0f, 0, 1.0f);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + 2.0f));
    // An item of no height, so that the moved cursor counts towards the column's content and the
    // next card starts below this one.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PopID();
}

// The three columns in turn, to do, queued and done: each its letter-spaced
// heading, then the cards of the board's workspace in stored order.
void draw_task_column(ui::Frame& frame, const LocalBoardModel& model, LocalBoardActions& actions) {
    for (const LocalBoardColumn& column : local_board_columns()) {
        ImGui::TableNextColumn();
        const ui::Galley heading_text =
            layout_one_line(frame, column.heading, {ui::FontFamily::Monospace, kColumnHeadingSize}, column.color,
                            std::max(ImGui::GetContentRegionAvail().x, 1.0f));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, heading_text, frame.fonts());
        ImGui::Dummy(ImVec2(heading_text.size.x, heading_text.size.y));
        for (const storage::Task* t : local_column_tasks(model.tasks, model.workspace, column.state))
            draw_local_task_card(frame, *t, actions);
    }
}

// Three equal columns.
void draw_task_board_columns(ui::Frame& frame, const LocalBoardModel& model, LocalBoardActions& actions) {
    // BeginTable returns false when the table is not drawn, and EndTable may then not be called.
    if (!ImGui::BeginTable("##local-columns", 3, ImGuiTableFlags_SizingStretchSame)) return;
    draw_task_column(frame, model, actions);
    ImGui::EndTable();
}

}  // namespace

LocalBoardRows local_board_rows(float font_size) {
    // At font size 14 a step is 14 + 8 + 6 = 28, which gives note 38, title 58, instructions 86,
    // add 128, send_to 156 and columns 184.
    const float step = font_size + 8.0f + kFormGap;
    LocalBoardRows r;
    r.heading = 0;
    r.note = kHeadingHeight + kFormGap;
    r.title = r.note + font_size + kFormGap;
    r.instructions = r.title + step;
    r.add = r.instructions + 2 * font_size + 8.0f + kFormGap;
    r.send_to = r.add + step;
    r.columns = r.send_to + step;
    return r;
}

ui::Rect local_board_inner(ui::Rect area) {
    return {area.left + kPageMarginX, area.top + kPageMarginY, std::max(area.right - kPageMarginX, area.left + 1),
            std::max(area.bottom - kPageMarginY, area.top + 1)};
}

void draw_send_target_entries(std::span<const AgentDeskFacts> desks, storage::WorkspaceId workspace_id,
                                    std::optional<std::size_t> chosen, std::optional<std::size_t>& clicked) {
    for (std::size_t i = 0; i < desks.size(); ++i) {
        const AgentDeskFacts& d = desks[i];
        // An agent standing stopped on the campus takes no tasks.
        if (d.workspace_id != workspace_id || d.closed || d.exited) continue;
        // `i` is the position in the whole of `desks`, skipped ones included, so `chosen` and
        // `clicked` index that span and not the visible entries.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(d.name.c_str(), chosen == i)) clicked = i;
        ImGui::PopID();
    }
}

LocalBoardActions draw_local_task_board(ui::Frame& frame, ui::Rect area, const LocalBoardModel& model) {
    frame.begin_widgets();
    LocalBoardActions actions;
    PanelWindow panel("##local-task-board", area);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom),
                                              col(ui::SURFACE_1));
    const ui::Rect inner = local_board_inner(area);
    const LocalBoardRows rows = local_board_rows(ImGui::GetFontSize());
    const float width = inner.width();

    const ui::Galley heading = layout_line(frame, kLocalBoardHeading, 24.0f, ui::TEXT);
    ui::paint_galley(*ImGui::GetWindowDrawList(), {inner.left, inner.top + rows.heading}, heading, frame.fonts());
    place(inner.left, inner.top + rows.note);
    draw_label(kLocalBoardNote);
    place(inner.left, inner.top + rows.title);
    // Without a draft the field is left out, but its row stays empty and the rows below keep their
    // places, since each is set by its own offset.
    if (model.title_draft) ui::draw_text_field("##local-task-title", *model.title_draft, "Task title", width);
    place(inner.left, inner.top + rows.instructions);
    ImGui::PushItemWidth(width);
    if (model.instructions_draft)
        ui::draw_text_area("##local-task-instructions", *model.instructions_draft, "Instructions / acceptance criteria",
                       2 * ImGui::GetFontSize() + 8.0f);
    ImGui::PopItemWidth();
    place(inner.left, inner.top + rows.add);
    if (draw_button("Add task")) actions.add = true;
    place(inner.left, inner.top + rows.send_to);
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("Send tasks to", send_target_label(model.desks, model.send_target).c_str())) {
        // The choice shown comes from the model and a click goes to `actions`, so the combo shows
        // a new target only once the caller passes it back in.
        draw_send_target_entries(model.desks, model.workspace_id, model.send_target, actions.send_target);
        ImGui::EndCombo();
    }

    place(inner.left, inner.top + rows.columns);
    // Takes the height left on the page, at least 1 point, and scrolls by itself. EndChild must
    // follow whatever BeginChild returns.
    ImGui::BeginChild("##local-task-columns", ImVec2(width, std::max(inner.bottom - ImGui::GetCursorScreenPos().y, 1.0f)),
                      false, ImGuiWindowFlags_NoBackground);
    draw_task_board_columns(frame, model, actions);
    ImGui::EndChild();
    return actions;
}

}  // namespace vantoril::window::view
