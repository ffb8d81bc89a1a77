/*
 * Paints the central page and what can stand on it: notes, an empty state, the row for a new room,
 * the campus rooms and the diagnostics list. draw_page_area opens one panel, paints the background
 * first and then stacks the sections the model asks for from top to bottom, gathering clicks and
 * edits in the PageActions it returns. The model is read-only, so the caller applies those actions
 * and passes the changed state in the next frame. draw_page_backdrop and draw_unsaved_banner stand
 * apart and can be drawn without the page.
 */
#include "shell/view/page_area.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/text.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

// The gradient goes first because later shapes cover earlier ones; the grid lines, each 1 wide,
// would vanish beneath it.
void paint_background(ImDrawList& painter, ui::Rect a) {
    ui::paint_four_corner_gradient_rect(painter, a, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));
    for (float x : grid_lines(a.left, a.right))
        painter.AddRectFilled(ImVec2(x, a.top), ImVec2(x + 1.0f, a.bottom), col(kGridColor));
    for (float y : grid_lines(a.top, a.bottom))
        painter.AddRectFilled(ImVec2(a.left, y), ImVec2(a.right, y + 1.0f), col(kGridColor));
}

// Painting to the draw list does not advance the layout, so the Dummy reserves the text's height;
// without it the next item would be drawn over the text. The width is at least 1 even when no room
// is left.
void draw_wrapped(ui::Frame& frame, std::string_view text, float size, ui::Color32 color) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ui::Galley galley = layout_wrapped(frame, text, size, color, width);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, galley, frame.fonts());
    ImGui::Dummy(ImVec2(width, galley.size.y));
}

void draw_empty_state(ui::Frame& frame, const EmptyState& empty) {
    ui::draw_section_heading(frame, empty.title, ui::ACCENT_CYAN);
    draw_wrapped(frame, empty.sentence, 14.0f, ui::TEXT_MUTED);
}

void draw_create_room_row(ui::Frame& frame, const PageModel& model, PageActions& actions) {
    ImGui::Dummy(ImVec2(1, 6));
    {
        const ui::Galley heading = layout_line(frame, kNewRoomHeading, 10.0f, ui::ACCENT_CYAN, 400.0f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, heading, frame.fonts());
        ImGui::Dummy(ImVec2(heading.size.x, heading.size.y + 2.0f));
    }
    // Filled again from the draft each frame. strncpy copies at most 511 bytes and adds no
    // terminator when the source is longer; the zeroed last byte ends the string then.
    std::array<char, 512> buffer{};
    std::strncpy(buffer.data(), model.room_name_draft.c_str(), buffer.size() - 1);
    ImGui::SetNextItemWidth(220.0f);
    // Applies to the next widget, so it has to stand right before the text field.
    if (model.focus_room_name) ImGui::SetKeyboardFocusHere();
    bool entered = ImGui::InputTextWithHint("##room-name", std::string(kRoomNameHint).c_str(), buffer.data(),
                                            buffer.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    // Reports the text only when it differs from the draft. The field starts from the draft again
    // next frame, so the caller has to store the edit there.
    if (std::string_view(buffer.data()) != model.room_name_draft) actions.room_name_edit = std::string(buffer.data());
    ImGui::SameLine();
    // The button is called first on purpose of the `||`: it is drawn in every frame, and Enter in
    // the field has the same effect as a click.
    if (ImGui::Button(std::string(kCreateRoom).c_str()) || entered) actions.create_room = true;
    ImGui::SameLine();
    if (ImGui::Button(std::string(kCancel).c_str())) actions.cancel_add_room = true;
}

// On the row itself, after its buttons: one line cut to the room left, the
// whole sentence on hover.
void draw_unsaved_note(ui::Frame& frame, std::string_view note) {
    // With no note nothing is submitted, not even SameLine, so the next section begins on its own
    // line.
    if (note.empty()) return;
    ImGui::SameLine(0.0f, 14.0f);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = ImGui::GetFrameHeight();
    ui::Galley line = layout_line(frame, base::collapse_whitespace(note), 12.0f, ui::WARN_AMBER, width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y + (height - line.size.y) * 0.5f}, line, frame.fonts());
    // Gives the painted text an item of the row's full height, which the hover test below then
    // refers to.
    ImGui::Dummy(ImVec2(width, height));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(note).c_str());
}

void draw_diagnostics_view(ui::Frame& frame, const PageModel& model, PageActions& actions) {
    ui::draw_section_heading(frame, kDiagnosticsHeading, ui::ACCENT_CYAN);
    draw_wrapped(frame, kDiagnosticsNote, 12.0f, ui::TEXT_MUTED);
    ImGui::Dummy(ImVec2(1, 6));
    // A size of 0 takes all the remaining room, so the rows scroll while the heading and the note
    // stay in place.
    ImGui::BeginChild("##diagnostics-rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    for (std::size_t i = 0; i < model.diagnostics.size(); ++i) {
        const DiagnosticsRow& row = model.diagnostics[i];
        ImGui::PushID(static_cast<int>(i));
        // The index pushed as id keeps rows with equal labels apart. A negative width stretches
        // the button to 1 short of the right edge, and the result holds its own copy of the row.
        if (ImGui::Button(row.label.c_str(), ImVec2(-1.0f, 0.0f))) actions.diagnostics_click = row;
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void draw_manager_header(const ManagerViewHeader& header) {
    if (header.storage_error)
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(kStorageErrorColor)), "%s", header.storage_error->c_str());
    if (header.saving) ImGui::TextDisabled("%s", std::string(kSavingManagerState).c_str());
}

}  // namespace

PageActions draw_page_area(ui::Frame& frame, ui::Rect area, const PageModel& model) {
    frame.begin_widgets();
    PageActions actions;
    PanelWindow panel("##central-panel", area, ImVec2(kPageMarginX, kPageMarginY));
    paint_background(*ImGui::GetWindowDrawList(), area);
    draw_manager_header(model.manager_header);
    if (model.plugins_note) draw_wrapped(frame, *model.plugins_note, 12.0f, ui::WARN_AMBER);
    if (model.empty_state) draw_empty_state(frame, *model.empty_state);
    if (model.add_room_open) {
        draw_create_room_row(frame, model, actions);
        // Must come directly after the row, since the note continues the line of the row's last
        // button.
        draw_unsaved_note(frame, model.unsaved_note);
    }
    if (model.campus_rooms) actions.campus_rooms = draw_campus_rooms(frame, *model.campus_rooms);
    if (model.diagnostics_list) draw_diagnostics_view(frame, model, actions);
    return actions;
}

// Uses the draw list behind all windows, so it needs no panel, but must set its own clip to stay
// within the area.
void draw_page_backdrop(ui::Rect area) {
    ImDrawList& painter = *ImGui::GetBackgroundDrawList();
    painter.PushClipRect(im({area.left, area.top}), im({area.right, area.bottom}));
    paint_background(painter, area);
    painter.PopClipRect();
}

void draw_unsaved_banner(ui::Frame& frame, ui::Rect banner, std::string_view sentence) {
    frame.begin_widgets();
    PanelWindow panel("##unsaved-banner", banner);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({banner.left, banner.top}), im({banner.right, banner.bottom}), col(kUnsavedBannerFill));
    painter.AddRectFilled(im({banner.left, banner.bottom - 1.0f}), im({banner.right, banner.bottom}),
                          col(ui::at_percent(ui::WARN_AMBER, 60)));
    // The margin is taken off both sides and the sentence is cut to the rest; a banner narrower
    // than two margins still gets a width of 1.
    const float inner = std::max(banner.width() - 2 * kPageMarginX, 1.0f);
    ui::Galley line = layout_line(frame, base::collapse_whitespace(sentence), 12.5f, ui::WARN_AMBER, inner);
    ui::paint_galley(painter, {banner.left + kPageMarginX, banner.center().y - line.size.y * 0.5f}, line, frame.fonts());
    // The sentence is only painted and is no item, so the hover is tested on the banner's
    // rectangle; the tooltip shows it whole.
    if (ImGui::IsMouseHoveringRect(im({banner.left, banner.top}), im({banner.right, banner.bottom})))
        ImGui::SetTooltip("%s", std::string(sentence).c_str());
}

}  // namespace vantoril::window::view
