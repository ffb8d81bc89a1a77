/*
 * Draws the notification strip in one pass: a header column, a rule, then a row of cards or a line
 * of text when there are none, and the toggle. The list and layout are worked out first, and the
 * areas cut from them place the parts. The model is only read; clicks come back in StripActions.
 * An answer names its notice by index, so it must be matched against the same list of notices that
 * was drawn.
 */
#include "window/view/notification_strip.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "window/text_fit.h"
#include "window/view/panel.h"

namespace vantoril::window::view {
namespace {

// Collapses whitespace so that text with line breaks fits one line, then centres it: in a line
// from 20 to 38, a galley 12 high starts at 23.
void paint_line(ui::Frame& frame, ImDrawList& painter, ui::Rect line, std::string_view text, float size,
                ui::Color32 color) {
    ui::Galley galley = layout_line(frame, ui::collapse_whitespace(text), size, color, line.width());
    ui::paint_galley(painter, {line.left, line.center().y - galley.size.y * 0.5f}, galley, frame.fonts());
}

// One notice: icon and title on the first line, the sentence under it.
void draw_card(ui::Frame& frame, const Notice& notice, ui::Rect card) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({card.left, card.top}), im({card.right, card.bottom}), col(kCardFill), 6.0f);
    painter.AddRect(im({card.left, card.top}), im({card.right, card.bottom}), col(kCardBorder), 6.0f, 0, 1.0f);
    const float inner = card.width() - 16.0f;
    ui::Galley icon = layout_line(frame, notice.icon, 11.5f, notice.accent);
    // The title gets what the icon leaves: a card 260 wide has 244 inside its margins, and an icon
    // 12 wide leaves 226. The floor of 1 keeps the width positive on a narrow card.
    ui::Galley title = layout_line(frame, notice.title, 11.5f, ui::TEXT, std::max(inner - icon.size.x - 6.0f, 1.0f));
    ui::paint_galley(painter, {card.left + 8, card.top + 5}, icon, frame.fonts());
    ui::paint_galley(painter, {card.left + 8 + icon.size.x + 6, card.top + 5}, title, frame.fonts());
    ui::Galley body = layout_line(frame, notice.body, 10.5f, kStripMutedText, inner);
    ui::paint_galley(painter, {card.left + 8, card.top + 5 + 18}, body, frame.fonts());
}

}  // namespace

StripActions draw_notification_strip(ui::Frame& frame, ui::Rect strip, const StripModel& model) {
    frame.begin_widgets();
    StripActions actions;
    const NotificationList list = notification_list(model.notices.size(), model.expanded);
    const StripLayout layout = layout_notification_strip(strip.width() - 2 * kStripMarginX, list.hidden_count,
                                                         model.expanded, model.remote);
    const StripAreas areas = strip_areas(strip, layout);

    PanelWindow panel("##notification-strip", strip);
    // Fetched after the panel is opened, so that it is the panel's own draw list.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({strip.left, strip.top}), im({strip.right, strip.bottom}), col(kStripFill));
    // The brand bar just above the strip.
    ImGui::PushClipRect(ImVec2(strip.left, strip.top - kBrandBarAbove), ImVec2(strip.right, strip.bottom), false);
    // The clip rectangle pushed above replaces the current one instead of intersecting it (last
    // argument false); the bar begins above the panel's top edge and would otherwise be cut.
    ui::paint_brand_gradient_bar(painter, {strip.left, strip.top - kBrandBarAbove, strip.right,
                                           strip.top - kBrandBarAbove + kBrandBarHeight});
    ImGui::PopClipRect();

    // The header column.
    paint_line(frame, painter, areas.title_line, kStripTitle, kStripTitleSize, kStripMutedText);
    paint_line(frame, painter, areas.summary_line,
               strip_summary(model.running_terminals, model.live_agents, model.need_input, model.starting, model.remote),
               kStripInfoSize, strip_summary_attention(model.need_input, model.remote) ? kStripAttention : kStripMutedText);
    if (!model.status_text.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(areas.status_line.left, areas.status_line.top));
        // Painted text takes no input, so an area of the same size is sensed at the cursor set
        // just before.
        Sensed status = sense_area("status-line", {areas.status_line.width(), areas.status_line.height()});
        paint_line(frame, painter, areas.status_line, model.status_text, kStripInfoSize, kStripErrorLine);
        if (status.hovered) ImGui::SetTooltip("%s", std::string(kStatusLineHover).c_str());
        actions.status_clicked = status.clicked;
    }

    // A rule between the header and the list.
    const float rule_x = areas.header.right + kStripColumnGap * 0.5f;
    painter.AddRectFilled(ImVec2(rule_x, areas.inner.top), ImVec2(rule_x + 1.0f, areas.inner.bottom), col(ui::LINE));

    if (list.shown_count == 0) {
        paint_line(frame, painter, {areas.list.left, areas.list.top, areas.list.right, areas.list.top + 18.0f},
                   layout.empty_text, kStripEmptyTextSize, kStripMutedText);
    } else {
        // The cards in one row, scrolling sideways when they do not fit.
        ImGui::SetCursorScreenPos(ImVec2(areas.list.left, areas.list.top));
        // EndChild must be called whatever BeginChild returns, so the result is not tested.
        ImGui::BeginChild("##notification-cards", ImVec2(areas.list.width(), areas.list.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar);
        // Shown cards are the first entries of model.notices, so shown_count must not exceed its
        // size.
        for (std::size_t i = 0; i < list.shown_count; ++i) {
            ImVec2 at = ImGui::GetCursorScreenPos();
            // Leaves 8 pixels under the card and caps it at 48: a list 40 high gives cards of 32,
            // one 70 high gives 48.
            ui::Rect card{at.x, at.y, at.x + layout.item_width, at.y + std::min(areas.list.height() - 8.0f, 48.0f)};
            draw_card(frame, model.notices[i], card);
            // A request's answers as small buttons along the card's bottom right.
            if (const auto* request = std::get_if<RequestNoticeSource>(&model.notices[i].source)) {
                float right = card.right - 6.0f;
                // Options of different requests may share a name; the notice's index keeps their
                // button ids apart.
                ImGui::PushID(static_cast<int>(i));
                // Placed from the right edge in reverse, so the options read left to right in
                // their own order. With right at 300, a button 50 wide starts at 250 and the next
                // one ends at 246.
                for (auto option = request->options.rbegin(); option != request->options.rend(); ++option) {
                    const float width = ImGui::CalcTextSize(option->name.c_str()).x + 12.0f;
                    ImGui::SetCursorScreenPos(ImVec2(right - width, card.bottom - 22.0f));
                    if (ImGui::Button(option->name.c_str(), ImVec2(width, 18.0f)))
                        actions.answer = std::make_pair(i, option->id);
                    right -= width + 4.0f;
                }
                ImGui::PopID();
                // The buttons moved the cursor; it returns to the card's corner so that the Dummy
                // below covers the card and the next card lands beside it.
                ImGui::SetCursorScreenPos(at);
            }
            // Also gives the child window its content width, which the sideways scrolling relies
            // on.
            ImGui::Dummy(ImVec2(layout.item_width, card.height()));
            ImGui::SameLine(0.0f, 8.0f);
        }
        ImGui::EndChild();
    }
    if (list.toggle != NotificationToggle::None) {
        ImGui::SetCursorScreenPos(ImVec2(areas.toggle.left + 4.0f, areas.toggle.top));
        std::string label = notification_toggle_label(list);
        // Only reports the wish; the caller changes the expanded state.
        if (ImGui::Button(label.c_str(), ImVec2(areas.toggle.width() - 4.0f, 0.0f))) actions.toggle = true;
        if (list.toggle == NotificationToggle::ShowMore && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", std::string(kShowMoreHover).c_str());
    }
    return actions;
}

}  // namespace vantoril::window::view
