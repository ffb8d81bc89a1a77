/*
 * Paints backgrounds beneath content whose size is known only once it has been laid out. A
 * container splits the window's draw list into slots, lays its content out inside a frame or width
 * scope, and takes the rectangle from the scope's end to fill the slots. The scopes work by
 * temporarily moving the right edge of the toolkit's current window, so each must be ended in the
 * window it began in, innermost first. Merging the slots then puts the backgrounds before the
 * content in draw order.
 */
#include "ui/containers.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::ui {
namespace {

using ui::Color32;
using ui::Rect;

using window::view::col;

void fill_rect(ImDrawList& painter, float left, float top, float right, float bottom, Color32 color,
               float rounding = 0.0f, ImDrawFlags flags = 0) {
    painter.AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), col(color), rounding, flags);
}

// Narrows the available width of the current window to end at `right`.
void narrow_to(float right, float& saved_work, float& saved_content) {
    // Both rectangles are changed because toolkit layout reads its right limit from one or the
    // other.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    saved_work = window->WorkRect.Max.x;
    saved_content = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = right;
    window->ContentRegionRect.Max.x = right;
}

void restore_width(float saved_work, float saved_content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WorkRect.Max.x = saved_work;
    window->ContentRegionRect.Max.x = saved_content;
}

}  // namespace

ShapeSlots::ShapeSlots(ImDrawList& painter, int count) : painter_(painter), count_(std::max(count, 0)) {
    // Channels 0 .. count-1 are the slots; the last channel takes the content.
    splitter_.Split(&painter_, count_ + 1);
    // Channels merge in ascending order, so content painted in the last one ends up over all the
    // slots. Painting goes here from now on, and fill returns here after each slot.
    splitter_.SetCurrentChannel(&painter_, count_);
}

ShapeSlots::~ShapeSlots() {
    finish();
    splitter_.ClearFreeMemory();
}

void ShapeSlots::finish() {
    // The flag lets the destructor follow an explicit call without merging twice; it also makes
    // later fills do nothing.
    if (finished_) return;
    finished_ = true;
    splitter_.Merge(&painter_);
}

// Opens two nested groups: the outer one becomes the frame's item, the inner one measures the
// content alone. There is no destructor to close them, so end must be called exactly once.
FrameScope::FrameScope(Margin margin, bool fill_width) : margin_(margin) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    start_ = window->DC.CursorPos;
    float available = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start_.x + margin.left, start_.y + margin.top));
    // Starting at x 100 with 300 available and margins of 16, the content runs from 116 to 384.
    // Where the margins exceed the space, the right edge stops at the content's left, so the width
    // never turns negative.
    float inner_right = std::max(start_.x + available - margin.right, start_.x + margin.left);
    narrow_to(inner_right, saved_work_right_, saved_content_right_);
    ImGui::BeginGroup();
    // This has to follow the inner BeginGroup, which resets the furthest extent to the cursor.
    if (fill_width) window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, inner_right);
}

Rect FrameScope::end() {
    ImGui::EndGroup();
    // Right after the inner group closes, the last item is that group, so this is the content's
    // far corner without margins.
    ImVec2 content_max = ImGui::GetItemRectMax();
    restore_width(saved_work_right_, saved_content_right_);
    ImVec2 frame_max(content_max.x + margin_.right, content_max.y + margin_.bottom);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Pushing the extent out makes the outer group include the right and bottom margins: content
    // ending at (250, 90) with margins of 16 and 12 gives a frame ending at (266, 102).
    window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, frame_max);
    ImGui::EndGroup();
    return {start_.x, start_.y, frame_max.x, frame_max.y};
}

WidthScope::WidthScope(float width) : width_(width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    start_ = window->DC.CursorPos;
    narrow_to(start_.x + width, saved_work_right_, saved_content_right_);
    ImGui::BeginGroup();
}

Rect WidthScope::end() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The area spans its whole width whatever the content's width.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, start_.x + width_);
    ImGui::EndGroup();
    restore_width(saved_work_right_, saved_content_right_);
    ImVec2 max = ImGui::GetItemRectMax();
    // Content wider than the area doesn't widen the returned rectangle; only the height comes from
    // the content.
    return {start_.x, start_.y, start_.x + width_, max.y};
}

namespace detail {

float selectable_card_width(float right_reserve) {
    // A negative reserve counts as 0, and a reserve larger than the space gives width 0.
    return std::max(ImGui::GetContentRegionAvail().x - std::max(right_reserve, 0.0f), 0.0f);
}

void fill_accent_card(ShapeSlots& slots, Rect r, Color32 accent) {
    slots.fill(1, [&](ImDrawList& painter) {
        Color32 bottom = ui::SURFACE_0;
        ui::paint_four_corner_gradient_rect(painter, r, ui::lerp_color_unmultiplied(ui::SURFACE_2, accent, 0.035f),
                                            ui::lerp_color_unmultiplied(ui::SURFACE_2, accent, 0.015f), bottom, bottom);
    });
    slots.fill(2, [&](ImDrawList& painter) {
        Color32 line = ui::at_percent(accent, 3.5f);
        for (float y = r.top + 2.0f; y < r.bottom; y += 3.0f) fill_rect(painter, r.left, y, r.right, y + 1.0f, line);
    });
    slots.fill(3, [&](ImDrawList& painter) {
        // The three bands all start at the top edge and overlap, so the tint builds up from 6
        // points down towards the solid accent in the top 1.4.
        fill_rect(painter, r.left, r.top, r.right, r.top + 6.0f, ui::at_percent(accent, 10));
        fill_rect(painter, r.left, r.top, r.right, r.top + 3.0f, ui::at_percent(accent, 18));
        fill_rect(painter, r.left, r.top, r.right, r.top + 1.4f, accent);
        stroke_rect_inside(painter, r, 2.0f, ui::at_percent(accent, 45), 1.0f);
    });
}

void fill_selectable_card(ShapeSlots& slots, Rect r, bool selected, bool hovered, Color32 accent) {
    // Selection wins over hover, so a selected card looks the same under the pointer.
    Color32 fill = selected  ? ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, accent, 0.22f)
                   : hovered ? ui::at_percent(ui::SURFACE_HOVER, 90)
                             : ui::at_percent(ui::SURFACE_2, 55);
    slots.fill(1, [&](ImDrawList& painter) { fill_rect(painter, r.left, r.top, r.right, r.bottom, fill, 2.0f); });
    slots.fill(2,
               [&](ImDrawList& painter) { stroke_rect_inside(painter, r, 2.0f, selected ? accent : ui::LINE, 1.0f); });
}

void fill_settings_row(ShapeSlots& slots, Rect r, bool selected, bool hovered, Color32 accent) {
    // Only the painting reaches 14 points out on both sides; the rectangle used for layout and
    // hover stays as it was.
    float left = r.left - 14.0f, right = r.right + 14.0f;
    Color32 from = selected  ? ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, accent, 0.3f)
                   : hovered ? ui::at_percent(ui::SURFACE_HOVER, 95)
                             : ui::at_percent(ui::SURFACE_2, 40);
    Color32 to = selected ? ui::lerp_color_unmultiplied(ui::SURFACE_1, accent, 0.04f) : ui::TRANSPARENT;
    slots.fill(1, [&](ImDrawList& painter) {
        ui::paint_four_corner_gradient_rect(painter, {left, r.top, right, r.bottom}, from, to, from, to);
    });
    slots.fill(2, [&](ImDrawList& painter) {
        // Slot 2 lies over the gradient, so the rule along the bottom stays visible.
        fill_rect(painter, left, r.bottom - 1.0f, right, r.bottom,
                  selected ? ui::at_percent(accent, 55) : ui::at_percent(ui::LINE, 55));
    });
}

void paint_bottom_divider(Rect r) {
    // No slot is needed: the rule is painted after the content and runs along the frame's bottom,
    // below the margin.
    stroke_line(*ImGui::GetWindowDrawList(), {r.left, r.bottom}, {r.right, r.bottom}, ui::LINE, 1.0f);
}

}  // namespace detail

Response draw_selectable_settings_row(ui::Frame& frame, bool selected, Color32 accent, std::string_view title,
                                      std::optional<std::string_view> detail) {
    // The four-argument call picks the template that takes the content as a callable, so this does
    // not recurse.
    auto row = draw_selectable_settings_row(frame, selected, accent, [&] {
        // A full-width row holding the elided title.
        return draw_elided_preview_text(frame, title, detail, selected, 0.0f);
    });
    Response response = row.response;
    // The row itself reports hover only, with clicked false; the title's click is copied in so
    // that callers get both in one response.
    response.clicked = row.inner.clicked;
    return response;
}

void paint_raised_card_background(ShapeSlots& slots, Rect card, Color32 accent, float hover_amount, bool selected,
                                  bool active) {
    float e = std::clamp(hover_amount, 0.0f, 1.0f);
    // Clamping lets NaN through, since its comparisons are all false; this test turns it into no
    // hover.
    if (!(e == e)) e = 0.0f;
    // Selection counts as full hover for the shadow, the tint and the height of the top strip.
    float f = selected ? 1.0f : e;
    slots.fill(1, [&](ImDrawList& painter) {
        // At rest the shadow sits 6 points down with alpha 120; at full hover or selection it sits
        // 10 down with alpha 190. Half hover gives 8 and 155.
        float drop = 4.0f * f + 6.0f;
        auto alpha = static_cast<std::uint8_t>(std::trunc(std::min(70.0f * f + 120.0f, 255.0f)));
        fill_rect(painter, card.left, card.top + drop, card.right, card.bottom + drop, Color32{0, 0, 0, alpha}, 7.0f);
    });
    slots.fill(2, [&](ImDrawList& painter) {
        // The accent share runs from 0.07 at rest to 0.20 when selected and active; the bottom
        // colour takes 0.4 of that, so 0.08 at most.
        float o = 0.08f * f + 0.07f + (active ? 0.05f : 0.0f);
        Color32 top = ui::lerp_color_unmultiplied(Color32::rgb(0x343437), accent, o);
        Color32 bottom = ui::lerp_color_unmultiplied(Color32::rgb(0x222224), accent, 0.4f * o);
        ui::paint_four_corner_gradient_rect(painter, card, top, top, bottom, bottom);
    });
    slots.fill(3, [&](ImDrawList& painter) {
        // The strip keeps 0.4 of the accent even without hover, and grows from 2 to 3 points high
        // as f rises.
        float t = selected ? 1.0f : 0.4f + 0.6f * e;
        fill_rect(painter, card.left, card.top, card.right, card.top + 2.0f + f,
                  ui::lerp_color_unmultiplied(ui::LINE_STRONG, accent, t), 7.0f, ImDrawFlags_RoundCornersTop);
    });
}

}  // namespace vantoril::ui
