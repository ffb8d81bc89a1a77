/*
 * Draws an agent's card and reports what the user did with it, without acting on it.
 * agent_desk_layout fixes the positions from the area alone, and draw_agent_desk paints and places
 * widgets at them. Button clicks come back as the returned request, while rename steps come back
 * through the name edit, so the caller has to look at both after each frame.
 */
#include "window/view/agent_desk.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "window/view/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kCardPadX = 14.0f;
constexpr float kCardPadY = 12.0f;
constexpr float kLineSize = 14.0f;
constexpr float kNoteSize = 12.0f;
constexpr float kDotRadius = 5.0f;
constexpr float kCloseButtonWidth = 70.0f;
constexpr float kCloseButtonHeight = 26.0f;

void paint_text(ui::Frame& frame, ImDrawList& painter, ui::Vec2 at, std::string_view text, float size,
                ui::Color32 color, float width) {
    ui::paint_galley(painter, at, layout_line(frame, text, size, color, width), frame.fonts());
}

// ImGui derives a button's identity from its label within the window, so two buttons with the same
// label must not be drawn in one frame. The copy into a std::string supplies the terminating zero
// that a string_view does not promise.
bool button_at(ui::Rect rect, std::string_view label) {
    ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
    return ImGui::Button(std::string(label).c_str(), ImVec2(rect.width(), rect.height()));
}

// The agent's name as a field: clicking it starts a rename, Enter or leaving
// it commits, Escape cancels.
void draw_name_field(const AgentDeskLayout& l, float width, const std::string& name, AgentDeskNameEdit& edit) {
    // The field works on a copy, so neither the name nor the draft is changed here; new text
    // leaves through edit.changed.
    std::string text = edit.draft ? *edit.draft : name;
    ImGui::SetCursorScreenPos(ImVec2(l.name.x, l.name.y - 2.0f));
    const ui::TextFieldResponse response = ui::draw_text_field("##agent-desk-name", text, "Agent name", width);
    // ImGui's item queries refer to the last submitted item, so they have to follow the field
    // before any other widget is drawn.
    if (ImGui::IsItemActivated()) edit.started = true;
    if (response.changed) edit.changed = text;
    // Escape also ends the editing, and the else keeps that from being reported as a commit too.
    // Losing focus commits only if a rename is running or was started through this edit.
    if (response.escaped) edit.cancel = true;
    else if (ImGui::IsItemDeactivated() && (edit.draft || edit.started)) edit.commit = true;
}

}  // namespace

AgentDeskLayout agent_desk_layout(ui::Rect area) {
    AgentDeskLayout l;
    const float left = area.left + kAgentDeskMarginX;
    const float top = area.top + kAgentDeskMarginY;
    // The card's content is at most kAgentDeskCardMaxWidth wide and at least 1. For an area from 0
    // to 1000, left is 28 and right is min(972, 668) = 668; for one from 0 to 50, min gives 22 and
    // right becomes 29, which keeps the edges in order.
    const float right = std::max(left + 1.0f, std::min(area.right - kAgentDeskMarginX, left + kAgentDeskCardMaxWidth));
    l.name = {left, top};
    l.status_dot = {left + kDotRadius, top + 40.0f};
    l.status = {left + 2 * kDotRadius + 8.0f, top + 32.0f};
    l.provider = {left, top + 60.0f};
    l.account = {left, top + 84.0f};
    l.detail = {left, top + 108.0f};
    l.note = {left, top + 136.0f};
    const float buttons = top + 170.0f;
    l.first_button = {left, buttons, left + kAgentDeskButtonWidth, buttons + kAgentDeskButtonHeight};
    const float second = left + kAgentDeskButtonWidth + kAgentDeskButtonGap;
    l.second_button = {second, buttons, second + kAgentDeskButtonWidth, buttons + kAgentDeskButtonHeight};
    // The card extends beyond its content by the padding, so with left at 28 it starts at 14. Its
    // height comes from the fixed offsets, not from the area's bottom.
    l.card = {left - kCardPadX, top - kCardPadY, right + kCardPadX, buttons + kAgentDeskButtonHeight + kCardPadY};
    l.close_button = {right - kCloseButtonWidth, top, right, top + kCloseButtonHeight};
    return l;
}

ui::Color32 agent_desk_status_color(DeskStatus status) {
    switch (status) {
    case DeskStatus::Ready:
    case DeskStatus::TurnFinished: return ui::OK_GREEN;
    case DeskStatus::Connecting: return ui::ACCENT_CYAN;
    case DeskStatus::Working:
    case DeskStatus::NeedsApproval:
    case DeskStatus::Paused: return ui::WARN_AMBER;
    case DeskStatus::NeedsAttention:
    case DeskStatus::AccountLimit: return ui::ERROR_ROSE;
    case DeskStatus::Offline: return ui::TEXT_MUTED;
    }
    // Reached only by a value outside the cases above, since each of them returns.
    return ui::TEXT_MUTED;
}

AgentDeskRequest draw_agent_desk(ui::Frame& frame, ui::Rect area, const AgentDeskContent& content,
                                 AgentDeskNameEdit& name_edit, const std::function<void()>& inspector) {
    frame.begin_widgets();
    AgentDeskRequest request = AgentDeskRequest::None;
    PanelWindow panel("##agent-desk", area);
    // The draw list is that of the current ImGui window, so it is fetched after the panel is set
    // up. Shapes in it are painted in call order: backdrop, card, edge stripe, then the texts.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_four_corner_gradient_rect(painter, area, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));

    const AgentDeskLayout l = agent_desk_layout(area);
    const ui::Color32 top = ui::Color32::rgb(0x111113), bottom = ui::Color32::rgb(0x050505);
    ui::paint_four_corner_gradient_rect(painter, l.card, top, top, bottom, bottom);
    ui::paint_four_corner_gradient_rect(painter, {l.card.left, l.card.top, l.card.left + 2.0f, l.card.bottom},
                                        ui::LINE_STRONG, ui::LINE_STRONG, ui::LINE, ui::LINE);

    // The name and the text lines share this width, which ends 8 short of the close button. In an
    // area 1000 wide from 0 it is 598 - 8 - 28 = 562.
    const float width = l.close_button.left - 8.0f - l.name.x;
    draw_name_field(l, width, content.name, name_edit);
    painter.AddCircleFilled(im(l.status_dot), kDotRadius, col(agent_desk_status_color(content.status)));
    std::string status(desk_status_label(content.status));
    // The status line is added only if it says more than the label, so the same word does not
    // appear twice.
    if (!content.status_line.empty() && content.status_line != status) status += " \u00b7 " + content.status_line;
    paint_text(frame, painter, l.status, status, kLineSize, ui::TEXT_DIM, width);
    paint_text(frame, painter, l.provider, content.provider + " \u00b7 " + content.model, kLineSize, ui::TEXT_DIM,
               width);
    paint_text(frame, painter, l.account, content.account, kLineSize, ui::TEXT_MUTED, width);
    if (!content.detail.empty()) paint_text(frame, painter, l.detail, content.detail, kLineSize, ui::WARN_AMBER, width);
    if (inspector) inspector();
    else paint_text(frame, painter, l.note, kConversationViewMissing, kNoteSize, ui::TEXT_MUTED, width);

    if (button_at(l.close_button, kCloseDesk)) request = AgentDeskRequest::Close;
    // The restart button changes place with the running state: second beside stop, first beside
    // removal. It is drawn once in either case, which keeps its label unique in the window.
    if (content.running) {
        if (button_at(l.first_button, kStopAgent)) request = AgentDeskRequest::Stop;
        if (button_at(l.second_button, kRestartAgent)) request = AgentDeskRequest::Restart;
    } else {
        if (button_at(l.first_button, kRestartAgent)) request = AgentDeskRequest::Restart;
        if (button_at(l.second_button, kRemoveStoppedAgent)) request = AgentDeskRequest::Remove;
    }
    return request;
}

}  // namespace vantoril::window::view
