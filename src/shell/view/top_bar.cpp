#include "shell/view/top_bar.h"

#include <imgui.h>

#include <string>

#include "ui/brand.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "shell/view/workspace_menu.h"
#include "shell/window_chrome.h"

namespace vantoril::window::view {

std::vector<ui::Rect> caption_button_rects(ui::Rect bar, std::size_t count) {
    std::vector<ui::Rect> out;
    float left = bar.right - kTopBarMarginX - ui::kCaptionButtonWidth * static_cast<float>(count);
    for (std::size_t i = 0; i < count; ++i, left += ui::kCaptionButtonWidth)
        out.push_back({left, bar.top, left + ui::kCaptionButtonWidth, bar.top + ui::kCaptionButtonHeight});
    return out;
}

TopBarActions draw_top_bar(ui::Frame& frame, ui::Rect bar, const TopBarModel& model) {
    frame.begin_widgets();
    TopBarActions actions;
    PanelWindow panel("##title-bar", bar);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_four_corner_gradient_rect(painter, bar, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));
    ui::paint_brand_wordmark(frame, {bar.left, bar.top});

    // Right to left: the caption buttons, then the counters and the workspace actions.
    const std::vector<ui::CaptionButton> buttons = caption_buttons(model.maximised);
    const std::vector<ui::Rect> rects = caption_button_rects(bar, buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        ImGui::SetCursorScreenPos(ImVec2(rects[i].left, rects[i].top));
        ui::Response r = ui::draw_window_caption_button(frame, buttons[i]);
        if (r.hovered) ImGui::SetTooltip("%s", std::string(caption_button_hover(buttons[i])).c_str());
        if (r.clicked) actions.caption = buttons[i];
    }

    const float centre = bar.top + ui::kCaptionButtonHeight * 0.5f;
    float right = (rects.empty() ? bar.right - kTopBarMarginX : rects.front().left) - kTopBarSpacing;
    if (!model.capacity.empty()) {
        ui::Galley capacity = layout_line(frame, model.capacity, kCountTextSize, ui::TEXT_MUTED);
        right -= capacity.size.x;
        const ui::Rect spot{right, centre - capacity.size.y * 0.5f, right + capacity.size.x,
                            centre + capacity.size.y * 0.5f};
        ui::paint_galley(painter, {spot.left, spot.top}, capacity, frame.fonts());
        if (ImGui::IsMouseHoveringRect(ImVec2(spot.left, spot.top), ImVec2(spot.right, spot.bottom)))
            ImGui::SetTooltip("%s", std::string(kCapacityHover).c_str());
        // A 1 x 18 separator with a 12-point line in #202024.
        right -= kTopBarSpacing + 1.0f;
        painter.AddRectFilled(ImVec2(right, centre - 6.0f), ImVec2(right + 1.0f, centre + 6.0f),
                              col(ui::Color32::rgb(0x202024)));
        right -= kTopBarSpacing;
    }
    ui::Galley active = layout_line(frame, model.counts.active, kCountTextSize, kActiveCountColor);
    ui::Galley rooms = layout_line(frame, model.counts.rooms, kCountTextSize, kRoomCountColor);
    right -= active.size.x;
    ui::paint_galley(painter, {right, centre - active.size.y * 0.5f}, active, frame.fonts());
    right -= kTopBarSpacing + rooms.size.x;
    ui::paint_galley(painter, {right, centre - rooms.size.y * 0.5f}, rooms, frame.fonts());
    // A 1 × 18 separator with a 12-point line through its middle.
    right -= kTopBarSpacing + 1.0f;
    painter.AddRectFilled(ImVec2(right, centre - 6.0f), ImVec2(right + 1.0f, centre + 6.0f), col(ui::LINE));
    if (model.add_agent) {
        const ui::Vec2 size = add_agent_button_size(frame);
        right -= kTopBarSpacing + size.x;
        ImGui::SetCursorScreenPos(ImVec2(right, centre - size.y * 0.5f));
        draw_add_agent_button(frame, "top-bar-add-agent", *model.add_agent, actions.add_agent);
    }
    right -= kTopBarSpacing + kWorkspaceMenuButtonWidth;
    ImGui::SetCursorScreenPos(ImVec2(right, centre - kWorkspaceMenuButtonHeight * 0.5f));
    actions.menu_item = draw_workspace_menu_button(frame, "top-bar", model.has_workspace);
    actions.content_left = right;

    // The violet rule along the bar's foot.
    ImGui::SetCursorScreenPos(ImVec2(bar.left, bar.top + ui::kCaptionButtonHeight + ImGui::GetStyle().ItemSpacing.y));
    ui::paint_header_brand_rule(frame);
    return actions;
}

}  // namespace vantoril::window::view
