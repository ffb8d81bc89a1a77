#include "features/campus/view/collaboration_art.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/panel.h"

namespace vantoril::campus::view {
namespace {

using window::view::col;

// A point of the icon's unit square.
struct Square {
    ui::Rect r;
    ImVec2 at(float x, float y) const { return {r.left + x * r.width(), r.top + y * r.height()}; }
    float len(float f) const { return f * r.width(); }
};

void check_mark(ImDrawList& p, const Square& s, float x, float y, float size, ImU32 c, float w) {
    const ImVec2 pts[] = {s.at(x, y), s.at(x + size * 0.35f, y + size * 0.35f), s.at(x + size, y - size * 0.45f)};
    p.AddPolyline(pts, 3, c, 0, w);
}

void paint_pictogram(ImDrawList& p, const Square& s, std::size_t role, ImU32 c, ImU32 soft) {
    const float w = std::max(1.0f, s.len(0.05f));
    switch (role) {
    case 0:  // orchestrator: a small node graph with a check mark
        p.AddLine(s.at(0.3f, 0.35f), s.at(0.62f, 0.3f), soft, w);
        p.AddLine(s.at(0.3f, 0.35f), s.at(0.4f, 0.68f), soft, w);
        p.AddLine(s.at(0.62f, 0.3f), s.at(0.4f, 0.68f), soft, w);
        p.AddCircleFilled(s.at(0.3f, 0.35f), s.len(0.08f), c);
        p.AddCircleFilled(s.at(0.62f, 0.3f), s.len(0.08f), c);
        p.AddCircleFilled(s.at(0.4f, 0.68f), s.len(0.08f), c);
        check_mark(p, s, 0.56f, 0.66f, 0.2f, c, w);
        break;
    case 1:  // planner: a clipboard with lines and a check mark
        p.AddRect(s.at(0.27f, 0.24f), s.at(0.73f, 0.8f), c, s.len(0.04f), 0, w);
        p.AddRectFilled(s.at(0.4f, 0.19f), s.at(0.6f, 0.28f), c, s.len(0.02f));
        p.AddLine(s.at(0.35f, 0.42f), s.at(0.65f, 0.42f), soft, w);
        p.AddLine(s.at(0.35f, 0.54f), s.at(0.65f, 0.54f), soft, w);
        check_mark(p, s, 0.36f, 0.68f, 0.18f, c, w);
        break;
    case 2:  // builder: a hammer crossed with a ruler
        p.AddLine(s.at(0.25f, 0.75f), s.at(0.62f, 0.38f), c, w * 1.4f);
        p.AddQuadFilled(s.at(0.52f, 0.22f), s.at(0.78f, 0.48f), s.at(0.7f, 0.56f), s.at(0.44f, 0.3f), c);
        p.AddQuad(s.at(0.28f, 0.32f), s.at(0.36f, 0.24f), s.at(0.76f, 0.64f), s.at(0.68f, 0.72f), soft, w);
        p.AddLine(s.at(0.44f, 0.4f), s.at(0.49f, 0.35f), soft, w);
        p.AddLine(s.at(0.56f, 0.52f), s.at(0.61f, 0.47f), soft, w);
        break;
    case 3:  // writer: a pen on a sheet
        p.AddRect(s.at(0.26f, 0.2f), s.at(0.64f, 0.8f), soft, s.len(0.03f), 0, w);
        p.AddLine(s.at(0.33f, 0.36f), s.at(0.55f, 0.36f), soft, w);
        p.AddLine(s.at(0.33f, 0.48f), s.at(0.5f, 0.48f), soft, w);
        p.AddLine(s.at(0.45f, 0.72f), s.at(0.76f, 0.3f), c, w * 2.0f);
        p.AddTriangleFilled(s.at(0.45f, 0.72f), s.at(0.42f, 0.8f), s.at(0.5f, 0.76f), c);
        break;
    case 4: {  // reviewer: a shield with a check mark
        const ImVec2 pts[] = {s.at(0.5f, 0.18f), s.at(0.76f, 0.28f), s.at(0.72f, 0.58f),
                              s.at(0.5f, 0.8f),  s.at(0.28f, 0.58f), s.at(0.24f, 0.28f)};
        p.AddPolyline(pts, 6, c, ImDrawFlags_Closed, w);
        check_mark(p, s, 0.38f, 0.5f, 0.26f, c, w);
        break;
    }
    case 5:  // explorer: a magnifying glass over a compass
        p.AddCircle(s.at(0.44f, 0.44f), s.len(0.2f), c, 0, w);
        p.AddTriangleFilled(s.at(0.44f, 0.3f), s.at(0.4f, 0.44f), s.at(0.48f, 0.44f), c);
        p.AddTriangleFilled(s.at(0.44f, 0.58f), s.at(0.4f, 0.44f), s.at(0.48f, 0.44f), soft);
        p.AddLine(s.at(0.59f, 0.59f), s.at(0.76f, 0.76f), c, w * 1.8f);
        break;
    case 6: {  // watcher: an eye with rays
        const ImVec2 l = s.at(0.22f, 0.52f), r = s.at(0.78f, 0.52f);
        p.AddBezierQuadratic(l, s.at(0.5f, 0.22f), r, c, w);
        p.AddBezierQuadratic(l, s.at(0.5f, 0.82f), r, c, w);
        p.AddCircleFilled(s.at(0.5f, 0.52f), s.len(0.09f), c);
        p.AddLine(s.at(0.5f, 0.14f), s.at(0.5f, 0.24f), soft, w);
        p.AddLine(s.at(0.3f, 0.2f), s.at(0.35f, 0.29f), soft, w);
        p.AddLine(s.at(0.7f, 0.2f), s.at(0.65f, 0.29f), soft, w);
        break;
    }
    case 7:  // advisor: a light bulb with rays
        p.AddCircle(s.at(0.5f, 0.44f), s.len(0.17f), c, 0, w);
        p.AddRectFilled(s.at(0.43f, 0.63f), s.at(0.57f, 0.74f), c, s.len(0.02f));
        p.AddLine(s.at(0.5f, 0.14f), s.at(0.5f, 0.21f), soft, w);
        p.AddLine(s.at(0.22f, 0.44f), s.at(0.29f, 0.44f), soft, w);
        p.AddLine(s.at(0.71f, 0.44f), s.at(0.78f, 0.44f), soft, w);
        p.AddLine(s.at(0.29f, 0.23f), s.at(0.34f, 0.28f), soft, w);
        p.AddLine(s.at(0.71f, 0.23f), s.at(0.66f, 0.28f), soft, w);
        break;
    default: break;
    }
}

void paint_one_role(ImDrawList& p, ui::Rect rect, std::size_t role, ui::Color32 tint) {
    const ui::Color32 colour = role_color(role);
    const float rounding = rect.width() * 0.16f;
    const ui::Color32 top = tint_color(ui::lerp_color_unmultiplied(ui::Color32::rgb(0x17171B), colour, 0.28f), tint);
    const ui::Color32 bottom = tint_color(ui::Color32::rgb(0x070708), tint);
    p.AddRectFilled({rect.left, rect.top}, {rect.right, rect.bottom}, col(bottom), rounding);
    p.AddRectFilledMultiColor({rect.left + rounding * 0.3f, rect.top + rounding * 0.3f},
                              {rect.right - rounding * 0.3f, rect.top + rect.height() * 0.6f}, col(top), col(top),
                              col(bottom), col(bottom));
    p.AddLine({rect.left + rounding, rect.top + 1.5f}, {rect.right - rounding, rect.top + 1.5f},
              col(tint_color(ui::Color32{200, 200, 210, 200}, tint)), 1.0f);
    p.AddRect({rect.left, rect.top}, {rect.right, rect.bottom}, col(tint_color(ui::at_percent(colour, 55), tint)),
              rounding, 0, 1.0f);
    paint_pictogram(p, Square{rect}, role, col(tint_color(colour, tint)),
                    col(tint_color(ui::at_percent(colour, 60), tint)));
}

}  // namespace

ui::Color32 role_color(std::size_t role) {
    static constexpr ui::Color32 colours[] = {
        ui::Color32::rgb(0xA78BFA), ui::Color32::rgb(0x60A5FA), ui::Color32::rgb(0xFB923C),
        ui::Color32::rgb(0xF472B6), ui::Color32::rgb(0x34D399), ui::Color32::rgb(0x22D3EE),
        ui::Color32::rgb(0x818CF8), ui::Color32::rgb(0xFBBF24), ui::Color32::rgb(0x00EDFF)};
    return colours[std::min<std::size_t>(role, kNoRole)];
}

ui::Color32 tint_color(ui::Color32 c, ui::Color32 tint) {
    auto mul = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a * b + 127) / 255); };
    return {mul(c.r, tint.r), mul(c.g, tint.g), mul(c.b, tint.b), mul(c.a, tint.a)};
}

void paint_role_icon(ImDrawList& painter, ui::Rect rect, std::size_t role, ui::Color32 tint) {
    if (role < kNoRole) return paint_one_role(painter, rect, role, tint);
    const float hw = rect.width() / 2, hh = rect.height() / 2;
    const std::size_t quarters[] = {2, 5, 1, 4};  // builder, explorer / planner, reviewer
    for (std::size_t i = 0; i < 4; ++i) {
        const float x = rect.left + static_cast<float>(i % 2) * hw, y = rect.top + static_cast<float>(i / 2) * hh;
        paint_one_role(painter, {x, y, x + hw, y + hh}, quarters[i], tint);
    }
}

void paint_role_tile(ImDrawList& painter, ui::Rect rect, ui::Color32 colour, bool selected, bool hovered) {
    const float blend = selected ? 0.20f : hovered ? 0.12f : 0.03f;
    const ui::Color32 top = ui::lerp_color_unmultiplied(kTileBase, colour, blend);
    painter.AddRectFilledMultiColor({rect.left, rect.top}, {rect.right, rect.bottom}, col(top), col(top),
                                    col(kPanelFill), col(kPanelFill));
    painter.AddRect({rect.left, rect.top}, {rect.right, rect.bottom},
                    col(selected || hovered ? colour : kIdleTileBorder), 0.0f, 0, 1.0f);
    if (selected)
        painter.AddLine({rect.left + 1, rect.top + 1}, {rect.right - 1, rect.top + 1}, col(colour), 2.0f);
    const ui::Color32 half{static_cast<std::uint8_t>(colour.r / 2), static_cast<std::uint8_t>(colour.g / 2),
                           static_cast<std::uint8_t>(colour.b / 2), static_cast<std::uint8_t>(colour.a / 2)};
    painter.AddLine({rect.left + 2, rect.bottom - 2}, {rect.left + 11, rect.bottom - 2}, col(half), 1.0f);
    painter.AddLine({rect.right - 2, rect.top + 2}, {rect.right - 11, rect.top + 2}, col(half), 1.0f);
}

void paint_link_kind_glyph(ImDrawList& painter, ui::Rect rect, int kind, ui::Color32 colour) {
    const float L = rect.left + 13, R = rect.right - 13, c = (rect.top + rect.bottom) / 2;
    const ImU32 ink = col(colour);
    painter.AddCircle({L, c}, 6, ink, 0, 1.6f);
    painter.AddCircle({R, c}, 6, ink, 0, 1.6f);
    painter.AddLine({L + 9, c}, {R - 9, c}, ink, 1.7f);
    if (kind != 2) {
        const ImVec2 head[] = {{R - 14, c - 5}, {R - 9, c}, {R - 14, c + 5}};
        painter.AddPolyline(head, 3, ink, 0, 1.7f);
    }
    if (kind != 1) {
        const ImVec2 head[] = {{L + 14, c - 5}, {L + 9, c}, {L + 14, c + 5}};
        painter.AddPolyline(head, 3, ink, 0, 1.7f);
    }
}

}  // namespace vantoril::campus::view
