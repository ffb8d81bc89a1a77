// The campus robots: six designs of our own, drawn from shapes on a grid of
// 64 x 84 design units and tinted by the agent's look. No sprite atlas ships
// with the program, so the whole figure is drawn and fitted at 64:84.
#include <imgui.h>

#include <algorithm>
#include <array>

#include "features/campus/view/campus_view.h"
#include "ui/color.h"

namespace vantoril::campus::view {
namespace {

struct Pen {
    ImDrawList& dl;
    ui::Rect d;  // the drawn rectangle
    float e;     // points per design unit

    ImVec2 at(float x, float y) const { return {d.left + x * e, d.top + y * e}; }
    void box(float x0, float y0, float x1, float y1, ImU32 c, float rounding = 0.0f) const {
        dl.AddRectFilled(at(x0, y0), at(x1, y1), c, rounding * e);
    }
    void disc(float x, float y, float r, ImU32 c) const { dl.AddCircleFilled(at(x, y), r * e, c, 12); }
    void line(float x0, float y0, float x1, float y1, ImU32 c, float w) const {
        dl.AddLine(at(x0, y0), at(x1, y1), c, std::max(1.0f, w * e));
    }
};

const std::array<std::array<ImVec2, 2>, 6> kLights = {{{ImVec2(22.5f, 8), ImVec2(41.5f, 8)},
                                                            {ImVec2(32, 5), ImVec2(-1, -1)},
                                                            {ImVec2(16.5f, 10.5f), ImVec2(47.5f, 10.5f)},
                                                            {ImVec2(10, 17), ImVec2(54, 17)},
                                                            {ImVec2(32, 10), ImVec2(-1, -1)},
                                                            {ImVec2(9.5f, 14), ImVec2(54.5f, 14)}}};

void paint_design(const Pen& p, int cell, ui::Color32 tint) {
    const ImU32 body = ui::to_toolkit_color(ui::gamma_multiply(tint, 0.82f));
    const ImU32 light = ui::to_toolkit_color(tint);
    const ImU32 shade = ui::to_toolkit_color(ui::gamma_multiply(tint, 0.45f));
    const ImU32 dark = ui::to_toolkit_color(ui::Color32{6, 7, 9, 255});

    // Shared frame: legs, arms, torso, neck and head.
    p.box(20, 72, 28, 82, shade);
    p.box(36, 72, 44, 82, shade);
    p.box(8, 50, 14, 67, shade, 2);
    p.box(50, 50, 56, 67, shade, 2);
    p.box(16, 47, 48, 73, body, 3);
    p.box(28, 43, 36, 48, shade);
    p.box(12, 16, 52, 44, body, 4);

    switch (cell) {
    case 0:  // two short antennae, square eyes, mouth bar, square on the chest
        p.line(22.5f, 8, 22.5f, 16, shade, 2);
        p.line(41.5f, 8, 41.5f, 16, shade, 2);
        p.box(19, 23, 27, 31, dark);
        p.box(37, 23, 45, 31, dark);
        p.box(24, 36, 40, 39, dark);
        p.box(28, 54, 36, 62, light);
        break;
    case 1:  // tall antenna with a bar, one-eyed visor, four dots
        p.line(32, 5, 32, 16, shade, 2);
        p.box(25, 2, 39, 5, light);
        p.box(16, 24, 48, 33, dark, 2);
        p.box(29, 25, 35, 32, light);
        for (int i = 0; i < 4; ++i) p.disc(23.0f + 6.0f * static_cast<float>(i), 59, 1.6f, light);
        break;
    case 2:  // square-tipped antennae, frowning eyes, three dots
        p.line(16.5f, 10.5f, 20, 16, shade, 2);
        p.line(47.5f, 10.5f, 44, 16, shade, 2);
        p.box(14.5f, 8.5f, 18.5f, 12.5f, light);
        p.box(45.5f, 8.5f, 49.5f, 12.5f, light);
        p.line(18, 23, 27, 27, dark, 2.5f);
        p.line(46, 23, 37, 27, dark, 2.5f);
        p.box(20, 28, 26, 33, dark);
        p.box(38, 28, 44, 33, dark);
        for (int i = 0; i < 3; ++i) p.disc(25.0f + 7.0f * static_cast<float>(i), 60, 1.8f, light);
        break;
    case 3:  // ear pieces on a headband, eyes with highlights, a zigzag
        p.line(10, 17, 54, 17, shade, 2.5f);
        p.box(6, 20, 12, 36, shade, 2);
        p.box(52, 20, 58, 36, shade, 2);
        p.box(19, 24, 27, 32, dark);
        p.box(37, 24, 45, 32, dark);
        p.box(20, 25, 23, 28, light);
        p.box(38, 25, 41, 28, light);
        {
            const std::array<ImVec2, 5> zig = {p.at(21, 62), p.at(26, 55), p.at(32, 62), p.at(38, 55), p.at(43, 62)};
            p.dl.AddPolyline(zig.data(), static_cast<int>(zig.size()), light, 0, std::max(1.0f, 2.0f * p.e));
        }
        break;
    case 4:  // a knob on top, slit visor, two bars
        p.disc(32, 10, 4, light);
        p.line(32, 12, 32, 16, shade, 2);
        p.box(16, 27, 48, 31, dark);
        p.box(22, 53, 42, 56, light);
        p.box(22, 61, 42, 64, light);
        break;
    default:  // tall side antennae with square tips, square eyes, a down arrow
        p.line(9.5f, 14, 12, 24, shade, 2);
        p.line(54.5f, 14, 52, 24, shade, 2);
        p.box(7.5f, 12, 11.5f, 16, light);
        p.box(52.5f, 12, 56.5f, 16, light);
        p.box(19, 24, 26, 31, dark);
        p.box(38, 24, 45, 31, dark);
        p.line(32, 52, 32, 64, light, 2.5f);
        p.line(26, 58, 32, 65, light, 2.5f);
        p.line(38, 58, 32, 65, light, 2.5f);
        break;
    }
}

}  // namespace

bool paint_campus_robot(ImDrawList& painter, ui::Rect box, std::uint8_t role, std::string_view name,
                        CampusAgentState state, bool reduced_motion, double seconds) {
    const ImVec4 clip = painter._ClipRectStack.empty() ? ImVec4(-1e9f, -1e9f, 1e9f, 1e9f) : painter._ClipRectStack.back();
    if (box.right < clip.x || box.left > clip.z || box.bottom < clip.y || box.top > clip.w) return false;
    const RobotLook look = choose_robot_look(name, role);
    const ui::Rect d = fit_robot_rect(box);
    const Pen pen{painter, d, d.height() / 84.0f};
    paint_design(pen, look.cell, look.tint);
    if (state != CampusAgentState::Working) return false;
    for (int i = 0; i < 2; ++i) {
        const ImVec2 point = kLights[static_cast<std::size_t>(look.cell)][static_cast<std::size_t>(i)];
        if (point.x < 0) continue;
        const float g = robot_light_level(name, seconds, i == 1, reduced_motion);
        const ImVec2 at = pen.at(point.x, point.y);
        painter.AddCircleFilled(at, 6 * pen.e, ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.06f * g)), 16);
        painter.AddCircleFilled(at, 4 * pen.e, ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.13f * g)), 16);
        painter.AddCircleFilled(at, 2.5f * pen.e, ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.35f * g)), 12);
        const float h = 1.25f * pen.e;
        painter.AddRectFilled(ImVec2(at.x - h, at.y - h), ImVec2(at.x + h, at.y + h),
                              ui::to_toolkit_color(ui::gamma_multiply(look.tint, g)));
    }
    return !reduced_motion;
}

}  // namespace vantoril::campus::view
