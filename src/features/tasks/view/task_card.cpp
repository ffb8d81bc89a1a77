/*
 * Paints one managed task straight into the window's draw list, then lays an invisible button over
 * the same rectangle to take hover and clicks. Because the painting comes first, the highlight
 * follows the hover ImGui recorded for the previous frame. The eased highlight is kept per task in
 * the ManagerViewState and also returned, next to its target, in the CardResponse.
 */
#include "features/tasks/view/task_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/containers.h"
#include "ui/frame.h"
#include "ui/text_layout.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kTitleColor = ui::Color32::rgb(0xF4F4F5);
constexpr ui::Color32 kPreviewColor = ui::Color32::rgb(0xD4D4DA);
constexpr ui::Color32 kFooterColor = ui::Color32::rgb(0xB7B7C1);
constexpr float kInset = 16.0f;
constexpr float kLineGap = 8.0f;

}  // namespace

CardResponse draw_board_card(ui::Frame& frame, ManagerViewState& view, const manager::ManagedTask& task,
                             ui::Rect rect, const PrerequisiteFacts& prerequisites, float frame_seconds) {
    CardResponse out;
    const TaskStatePresentation& p = task_state_presentation(task.state);
    ImGui::PushID("task-card");
    // PushID takes an int, so the 64-bit id goes in as two parts: 2147483653 gives 5 here and 1
    // below, which keeps it apart from task 5.
    ImGui::PushID(static_cast<int>(task.id & 0x7FFFFFFF));
    ImGui::PushID(static_cast<int>(task.id >> 31));
    // This must be the same label, under the same pushed ids, as the InvisibleButton below;
    // otherwise the hover test never matches.
    const ImGuiID id = ImGui::GetID("card");
    const bool selected = view.selected_task == task.id;
    // Hover of the previous frame, as the toolkit kept it.
    const bool hovered_before = ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id;
    out.target = selected || hovered_before ? 1.0f : 0.0f;
    float& v = view.card_highlight[task.id];
    v = ease_card_highlight(v, out.target, frame_seconds);
    out.value = v;

    ImDrawList& painter = *ImGui::GetWindowDrawList();
    {
        ui::ShapeSlots slots(painter, 3);
        ui::paint_raised_card_background(slots, rect, p.color, v, selected, card_attention(task, prerequisites));
    }
    // The glyph, its top-right corner at (right − 16, top + 12).
    const ui::Galley glyph = layout_line(frame, p.glyph, 30.0f, p.color);
    ui::paint_galley(painter, {rect.right - 16.0f - glyph.size.x, rect.top + 12.0f}, glyph, frame.fonts());

    float y = rect.top + kInset;
    const float left = rect.left + kInset;
    const float inner = std::max(rect.width() - 2 * kInset, 1.0f);
    // The 74 points are the 16 of left inset plus 58 at the right for the glyph: a card 300 wide
    // leaves the title 226.
    const ui::Galley title = layout_line(frame, task.title, 16.5f, kTitleColor, std::max(rect.width() - 74.0f, 40.0f));
    ui::paint_galley(painter, {left, y}, title, frame.fonts());
    y += title.size.y + kLineGap;
    if (auto preview = card_preview(task)) {
        const ui::Galley g = layout_line(frame, *preview, 12.5f, kPreviewColor, inner);
        ui::paint_galley(painter, {left, y}, g, frame.fonts());
        y += g.size.y + kLineGap;
    }
    // `y` is not advanced after this line, since the footer hangs from the card's bottom edge.
    if (auto line = card_status_line(task, prerequisites)) {
        const ui::Galley g = layout_line(frame, line->text, 12.5f, line->color, inner);
        ui::paint_galley(painter, {left, y}, g, frame.fonts());
    }
    const ui::Galley footer = layout_line(frame, card_footer(task), 10.5f, kFooterColor, inner);
    ui::paint_galley(painter, {left, rect.bottom - 30.0f}, footer, frame.fonts());

    ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
    // ImGui asserts on an invisible button of zero size, so each side is at least one point.
    ImGui::InvisibleButton("card", ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
    out.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    return out;
}

}  // namespace vantoril::window::view
