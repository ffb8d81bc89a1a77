/*
 * Places and paints the desk of one agent: identity card, provider and state text, an inspector or
 * a note in its place, two action buttons and a close tab. agent_desk_layout works out the
 * geometry in screen coordinates without drawing, and draw_agent_desk paints from that result. The
 * layout has two shapes, with the text beside the identity card or in one line below it, and the
 * beside flag tells the drawing code which it got. Clicks aren't acted on here; the caller gets
 * them as an AgentDeskRequest.
 */
#include "desks/view/agent_desk.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "desks/view/card_controls.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kCardPadX = 14.0f;
constexpr float kCardPadY = 12.0f;
constexpr float kLineSize = 14.0f;
constexpr float kNoteSize = 12.0f;

void paint_text(ui::Frame& frame, ImDrawList& painter, ui::Vec2 at, std::string_view text, float size,
                ui::Color32 color, float width) {
    ui::paint_galley(painter, at, layout_line(frame, text, size, color, width), frame.fonts());
}

bool button_at(ui::Rect rect, std::string_view label) {
    ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
    return ImGui::Button(std::string(label).c_str(), ImVec2(rect.width(), rect.height()));
}

}  // namespace

float agent_desk_margin_x(float width) {
    return width < kAgentDeskNarrowWidth ? kAgentDeskNarrowMarginX : kAgentDeskMarginX;
}

float agent_desk_inspector_gap(float width) {
    return width < kAgentDeskNarrowWidth ? kAgentDeskNarrowInspectorGap : kAgentDeskInspectorGap;
}

AgentDeskLayout agent_desk_layout(ui::Rect area) {
    AgentDeskLayout l;
    const float margin = agent_desk_margin_x(area.width());
    const float left = area.left + margin;
    const float top = area.top + kAgentDeskMarginY;
    // Both right edges stay at least 1 beyond left, so an area narrower than its margins can't
    // give an inverted rectangle.
    const float far_right = std::max(left + 1.0f, area.right - margin);
    const float right = std::max(left + 1.0f, std::min(far_right, left + kAgentDeskCardMaxWidth));
    // The padding goes outward from the content edge: with left at 40 and top at 50, the card
    // starts at 26 and 38.
    const float card_left = left - kCardPadX, card_top = top - kCardPadY;
    const IdentityCardSpots spots = identity_card_spots({card_left, card_top}, right + kCardPadX - card_left);
    l.identity = {card_left, card_top, right + kCardPadX, card_top + spots.height};
    l.name = {spots.name_field.left, spots.name_field.top};
    // The stopped icon leaves its centre blank; 2 points above it every icon paints.
    l.status_dot = {spots.status_icon.x, spots.status_icon.y - 2.0f};
    l.retire = spots.retire;
    // Room under the identity card for the provider's update status line.
    const float under_identity = l.identity.bottom + 20.0f;
    const float side_left = l.identity.right + kAgentDeskSideGap;
    // The text goes beside the identity card only if enough width remains after that card and the
    // gap. Since the card's width is capped, a wide area leaves the rest to the text.
    l.beside = far_right - side_left >= kAgentDeskSideMinWidth;
    float content_bottom = 0.0f;
    if (l.beside) {
        l.line_width = far_right - side_left;
        // The rows are stacked from the identity card's top: with that at 100, provider is at 112,
        // status at 132, detail at 152 and the buttons at 180.
        l.provider = {side_left, l.identity.top + 12.0f};
        l.status = {side_left, l.provider.y + 20.0f};
        l.detail = {side_left, l.status.y + 20.0f};
        const float buttons = l.detail.y + 28.0f;
        const float width = std::min(kAgentDeskButtonWidth, (l.line_width - kAgentDeskButtonGap) / 2.0f);
        l.first_button = {side_left, buttons, side_left + width, buttons + kAgentDeskButtonHeight};
        const float second = side_left + width + kAgentDeskButtonGap;
        l.second_button = {second, buttons, second + width, buttons + kAgentDeskButtonHeight};
        // Either column can be the taller one, so the card must reach below both.
        content_bottom = std::max(under_identity, l.first_button.bottom);
        l.card = {card_left, card_top, far_right + kCardPadX, content_bottom + kCardPadY};
    } else {
        // A side panel: one line under the identity card's status line, the
        // provider's last word when it has one, else the provider line; then the buttons.
        l.line_width = right - left;
        l.provider = {left, under_identity};
        // The three texts share one spot here, so the drawing code has to join them into a single
        // line rather than paint each at its own position.
        l.status = l.provider;
        l.detail = l.provider;
        const float buttons = l.provider.y + 20.0f;
        // Both buttons within the card, however narrow the panel.
        const float width = std::max(1.0f, std::min(kAgentDeskButtonWidth, (l.line_width - kAgentDeskButtonGap) / 2.0f));
        l.first_button = {left, buttons, left + width, buttons + kAgentDeskNarrowButtonHeight};
        const float second = left + width + kAgentDeskButtonGap;
        l.second_button = {second, buttons, second + width, buttons + kAgentDeskNarrowButtonHeight};
        content_bottom = l.first_button.bottom;
        l.card = {card_left, card_top, right + kCardPadX, content_bottom + kCardPadY - 2.0f};
    }
    l.note = l.detail;
    l.close_button = close_tab_rect({area.left, area.top});
    return l;
}

AgentDeskLayout agent_desk_layout(ui::Rect area, float lift) {
    // The lift moves the finished layout, so sizes and the choice between the two shapes stay the
    // same. With a lift of 30, a button from 200 to 228 goes to 170 to 198. close_button is in
    // neither list and stays at the area's corner, where draw_agent_desk also puts the tab. A new
    // position field has to be added to one of the lists to move along.
    AgentDeskLayout l = agent_desk_layout(area);
    if (lift <= 0.0f) return l;
    auto up = [lift](ui::Rect& r) { r = {r.left, r.top - lift, r.right, r.bottom - lift}; };
    for (ui::Rect* r : {&l.card, &l.identity, &l.retire, &l.first_button, &l.second_button}) up(*r);
    for (ui::Vec2* v : {&l.name, &l.status_dot, &l.provider, &l.status, &l.detail, &l.note}) v->y -= lift;
    return l;
}

// Narrows the clip sideways and keeps the parent's top and bottom. A parent from 0 to 500 and a
// panel from 300 to 800 give 300 to 500; with a parent ending at 200 the right edge is held at
// 300, an empty clip rather than an inverted one.
ui::Rect bounded_content_clip(ui::Rect parent_clip, ui::Rect panel) {
    const float left = std::max(parent_clip.left, panel.left);
    return {left, parent_clip.top, std::max(left, std::min(parent_clip.right, panel.right)), parent_clip.bottom};
}

AgentDeskRequest draw_agent_desk(ui::Frame& frame, ui::Rect area, const AgentDeskContent& content,
                                 const IdentityCardInputs& card, const std::function<void()>& inspector,
                                 float lift) {
    frame.begin_widgets();
    AgentDeskRequest request = AgentDeskRequest::None;
    PanelWindow panel("##agent-desk", area);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_four_corner_gradient_rect(painter, area, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));

    const AgentDeskLayout l = agent_desk_layout(area, lift);
    const ui::Color32 top = ui::Color32::rgb(0x111113), bottom = ui::Color32::rgb(0x050505);
    ui::paint_four_corner_gradient_rect(painter, l.card, top, top, bottom, bottom);
    ui::paint_four_corner_gradient_rect(painter, {l.card.left, l.card.top, l.card.left + 2.0f, l.card.bottom},
                                        ui::LINE_STRONG, ui::LINE_STRONG, ui::LINE, ui::LINE);

    // Everything the desk holds is drawn in one child area over the panel.
    const ui::Rect parent_clip{painter.GetClipRectMin().x, painter.GetClipRectMin().y, painter.GetClipRectMax().x,
                               painter.GetClipRectMax().y};
    ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
    ImGui::BeginChild("inspector-bounded-content", ImVec2(area.width(), area.height()), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    const ui::Rect clip = bounded_content_clip(parent_clip, area);
    // Passing false makes this clip replace the child's own instead of being cut by it, so
    // vertically the parent's limits apply.
    ImGui::PushClipRect(ImVec2(clip.left, clip.top), ImVec2(clip.right, clip.bottom), false);
    ImDrawList& content_painter = *ImGui::GetWindowDrawList();

    const float width = l.line_width;
    // With an inspector the panel draws the card in its place.
    if (!inspector) {
        ImGui::SetCursorScreenPos(ImVec2(l.identity.left, l.identity.top));
        draw_identity_card(frame, kIdentityCardId, card, l.identity.width());
    }
    std::string provider = content.provider + " \u00b7 " + content.model + " \u00b7 " + content.account;
    const std::string& status = content.state_line;
    if (l.beside) {
        paint_text(frame, content_painter, l.provider, provider, kLineSize, ui::TEXT_DIM, width);
        paint_text(frame, content_painter, l.status, status, kLineSize, ui::TEXT_DIM, width);
        if (!content.detail.empty())
            paint_text(frame, content_painter, l.detail, content.detail, kLineSize, ui::WARN_AMBER, width);
    } else {
        // One line: the provider's last word stands in for the provider line,
        // which the pointer over it shows.
        const std::string line = provider + " \u00b7 " + status;
        if (content.detail.empty()) {
            paint_text(frame, content_painter, l.provider, line, kLineSize, ui::TEXT_DIM, width);
        } else {
            // The state leads the provider's last word, so it shows whatever that says.
            const ui::Galley state = layout_line(frame, status + " \u00b7 ", kLineSize, ui::TEXT_DIM, width);
            ui::paint_galley(content_painter, l.detail, state, frame.fonts());
            const float gap = state.size.x + 4.0f;  // the separator's trailing space
            // With a width of 200 and a gap of 124, the detail gets the remaining 76. When the
            // state uses up the line, the detail is left out and can still be read in the tooltip.
            if (width - gap > 1.0f)
                paint_text(frame, content_painter, {l.detail.x + gap, l.detail.y}, content.detail, kLineSize, ui::WARN_AMBER,
                           width - gap);
        }
        const ui::Rect row{l.provider.x, l.provider.y, l.provider.x + width, l.provider.y + 18.0f};
        // Painted text is no ImGui item, so hover is tested against the row itself; the window
        // test keeps the tooltip away when another window lies on top.
        if (ImGui::IsMouseHoveringRect(ImVec2(row.left, row.top), ImVec2(row.right, row.bottom)) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
            ImGui::SetTooltip("%s", content.detail.empty() ? line.c_str() : (line + "\n" + content.detail).c_str());
    }
    if (inspector) inspector();
    else paint_text(frame, content_painter, l.note, kConversationViewMissing, kNoteSize, ui::TEXT_MUTED, width);

    if (content.running) {
        if (button_at(l.first_button, kStopAgent)) request = AgentDeskRequest::Stop;
        if (button_at(l.second_button, kRestartAgent)) request = AgentDeskRequest::Restart;
    } else {
        // The second slot holds Restart while the agent runs and Remove once it has stopped, so
        // the slot alone doesn't tell which request a click means.
        if (button_at(l.first_button, kRestartAgent)) request = AgentDeskRequest::Restart;
        if (button_at(l.second_button, kRemoveStoppedAgent)) request = AgentDeskRequest::Remove;
    }
    // Inside the child area: over it the panel would take no pointer.
    if (draw_inspector_close_tab(frame, "chat-inspector-close" + std::to_string(content.desk.value()), {area.left, area.top}))
        request = AgentDeskRequest::Close;
    // The clip was pushed inside the child, so it has to be popped before the child ends.
    ImGui::PopClipRect();
    ImGui::EndChild();
    return request;
}

}  // namespace vantoril::window::view
