/*
 * Painting helpers that append coloured shapes to a toolkit draw list and keep no state between
 * calls. The gradient bar samples the brand ramp at strip edges and hands each strip to the
 * four-corner rectangle, which writes raw vertices. The soft shadow stands apart, stacking
 * translucent rounded rectangles.
 */
#include "ui/painters.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/palette.h"

namespace vantoril::ui {

Color32 brand_ramp(float s) {
    // Maps 0..1 onto the four spans between five stops: 0.6 gives e = 2.4, so 40% of the way from
    // stop 2 to stop 3.
    float e = std::min(s, 1.0f) * 4.0f;
    int k = static_cast<int>(std::floor(e));
    // At s = 1 there is no stop k + 1 to blend towards.
    if (k >= 4) return BRAND_STOPS[4];
    k = std::max(k, 0);
    return lerp_color_unmultiplied(BRAND_STOPS[k], BRAND_STOPS[k + 1], e - static_cast<float>(k));
}

int paint_four_corner_gradient_rect(ImDrawList& painter, Rect r, Color32 top_left, Color32 top_right,
                                    Color32 bottom_left, Color32 bottom_right) {
    int first = static_cast<int>(painter._VtxCurrentIdx);
    painter.PrimReserve(6, 4);
    ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Read after PrimReserve, which can restart the index count when 16-bit indices run out, and
    // before the vertex writes advance it.
    auto idx = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    painter.PrimWriteVtx(ImVec2(r.left, r.top), uv, to_toolkit_color(top_left));
    painter.PrimWriteVtx(ImVec2(r.right, r.top), uv, to_toolkit_color(top_right));
    painter.PrimWriteVtx(ImVec2(r.left, r.bottom), uv, to_toolkit_color(bottom_left));
    painter.PrimWriteVtx(ImVec2(r.right, r.bottom), uv, to_toolkit_color(bottom_right));
    // (top-left, top-right, bottom-left) and (bottom-left, top-right, bottom-right).
    painter.PrimWriteIdx(idx);
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 1));
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 2));
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 2));
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 1));
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 3));
    return first;
}

void paint_brand_gradient_bar(ImDrawList& painter, Rect rect) {
    float w = (rect.right - rect.left) / 24.0f;
    for (int i = 0; i < 24; ++i) {
        float left = rect.left + w * static_cast<float>(i);
        Color32 a = brand_ramp(static_cast<float>(i) / 24.0f);
        Color32 b = brand_ramp(static_cast<float>(i + 1) / 24.0f);
        // Neighbours share an edge colour, and the extra 0.6 overlaps the next strip so no gap
        // shows at fractional edges; the last strip ends 0.6 past the rect.
        paint_four_corner_gradient_rect(painter, {left, rect.top, left + w + 0.6f, rect.bottom}, a, b, a, b);
    }
}

void paint_soft_shadow(ImDrawList& painter, Rect rect, float rounding, float blur, float spread, Color32 color) {
    constexpr int kRings = 6;
    const float step = std::max(blur, 0.0f) / kRings;
    // Outermost first: blur 12 and spread 0 grow the rect by 12, 10, down to 2.
    for (int i = kRings; i >= 1; --i) {
        const float grow = spread + step * static_cast<float>(i);
        // Inner rings cover the outer ones, so each adds its share of the alpha.
        Color32 ring = color;
        // Integer division: alpha 255 gives 42 per ring, and below 6 gives 0.
        ring.a = static_cast<std::uint8_t>(color.a / kRings);
        painter.AddRectFilled(ImVec2(rect.left - grow, rect.top - grow), ImVec2(rect.right + grow, rect.bottom + grow),
                              to_toolkit_color(ring), rounding + grow);
    }
}

}  // namespace vantoril::ui
