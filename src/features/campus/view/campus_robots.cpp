// The campus robots: six designs in one built-in picture
// (scripts/draw_robot_atlas.py, assets/campus/robot-atlas.png), turned into a
// grey texture once per window and tinted by each agent's look.
#include <imgui.h>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "features/campus/view/campus_memory.h"
#include "features/campus/view/campus_view.h"
#include "ui/color.h"
#include "ui/frame.h"
#include "ui/image.h"
#include "ui/textures.h"

namespace vantoril::embedded {
extern const unsigned char robot_atlas_png[];
extern const std::size_t robot_atlas_png_size;
}  // namespace vantoril::embedded

namespace vantoril::campus::view {
namespace {

constexpr const char* kRobotTextureName = "website-robots-tint-v2";
// The head and shoulders: the top 200 of a cell's 336 pixel rows.
constexpr float kHeadRows = 200.0f / 336.0f;

// Light points of each cell in design units; a second point of (-1, -1) is none.
const std::array<std::array<ui::Vec2, 2>, 6> kLights = {{{ui::Vec2{22.5f, 8}, ui::Vec2{41.5f, 8}},
                                                          {ui::Vec2{32, 5}, ui::Vec2{-1, -1}},
                                                          {ui::Vec2{16.5f, 10.5f}, ui::Vec2{47.5f, 10.5f}},
                                                          {ui::Vec2{10, 17}, ui::Vec2{54, 17}},
                                                          {ui::Vec2{32, 10}, ui::Vec2{-1, -1}},
                                                          {ui::Vec2{9.5f, 14}, ui::Vec2{54.5f, 14}}}};

// Tells whether a box lies wholly outside the innermost clip rectangle, whose x, y, z and w are
// left, top, right and bottom. With an empty stack a huge rectangle stands in, so ordinary boxes
// pass. The comparisons are strict, so a box that just touches the edge still counts as inside.
bool outside_clip(const ImDrawList& painter, ui::Rect box) {
    const ImVec4 clip = painter._ClipRectStack.empty() ? ImVec4(-1e9f, -1e9f, 1e9f, 1e9f) : painter._ClipRectStack.back();
    return box.right < clip.x || box.left > clip.z || box.bottom < clip.y || box.top > clip.w;
}

// The picture is one row of six equal cells, so cell 2 spans u from 2/6 to 3/6. `rows` is the
// share of the height shown, counted from the top. `d` must have the proportions of that share, or
// the robot is stretched.
void paint_cell(ImDrawList& painter, const ui::Texture& texture, ui::Rect d, int cell, float rows, ui::Color32 tint) {
    const float u0 = static_cast<float>(cell) / 6.0f, u1 = static_cast<float>(cell + 1) / 6.0f;
    painter.AddImage(reinterpret_cast<ImTextureID>(texture.id), ImVec2(d.left, d.top), ImVec2(d.right, d.bottom),
                     ImVec2(u0, 0.0f), ImVec2(u1, rows), ui::to_toolkit_color(tint));
}

}  // namespace

std::span<const std::uint8_t> robot_atlas_png() {
    return {reinterpret_cast<const std::uint8_t*>(embedded::robot_atlas_png), embedded::robot_atlas_png_size};
}

// The id comes from a fixed text without a campus key, so the workspaces of a window share one
// texture.
std::uint32_t robot_atlas_texture_id() { return ImHashStr("campus-robot-atlas-texture"); }

// A cell out of range takes the nearest one: -1 gives cell 0 and 9 gives cell 5. The span points
// into the constant table, so it stays valid after the call.
std::span<const ui::Vec2> robot_light_points(int cell) {
    const auto& points = kLights[static_cast<std::size_t>(std::clamp(cell, 0, 5))];
    return {points.data(), points[1].x < 0 ? std::size_t{1} : std::size_t{2}};
}

// Sets each pixel to its brightest channel and keeps its alpha: (40, 120, 90, 255) becomes (120,
// 120, 120, 255). Drawing multiplies the texture by the tint, so a grey picture takes on the
// tint's hue without its own colours mixing in.
void grey_robot_pixels(ui::RgbaImage& image) {
    // The bound `i + 3` leaves an incomplete last pixel alone and makes an empty picture a no-op.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const std::uint8_t level = std::max({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
        image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = level;
    }
}

ui::Texture load_robot_atlas_texture(ui::Frame& frame) {
    const std::uint32_t id = robot_atlas_texture_id();
    if (const std::optional<ui::Texture> cached = read_cached_texture(frame.memory(), id)) return *cached;
    Result<ui::RgbaImage> decoded = ui::decode_image(robot_atlas_png());
    if (!decoded) {
        // The picture is part of the program: a build without it is broken.
        std::fprintf(stderr, "The built-in robot picture does not decode: %s\n", decoded.error().c_str());
        std::abort();
    }
    grey_robot_pixels(*decoded);
    // Without a texture cache the id stays 0 and only the size is filled in. That record is stored
    // as well, so later calls do not decode again.
    ui::Texture texture{0, decoded->width, decoded->height};
    if (ui::TextureCache* textures = frame.textures())
        texture = textures->upload(kRobotTextureName, *decoded, ui::TextureFilter::Nearest);
    store_cached_texture(frame.memory(), id, texture);
    return texture;
}

// Returns true only when the lights are animated, that is for a visible robot whose agent is
// Working, with motion not reduced. A culled, idle or still robot gives false.
bool paint_campus_robot(ImDrawList& painter, const ui::Texture& texture, ui::Rect box, std::uint8_t role,
                        std::string_view name, CampusAgentState state, bool reduced_motion, double seconds) {
    if (outside_clip(painter, box)) return false;
    const RobotLook look = choose_robot_look(name, role);
    const ui::Rect d = fit_robot_rect(box);
    paint_cell(painter, texture, d, look.cell, 1.0f, look.tint);
    if (state != CampusAgentState::Working) return false;
    // The design is 84 units high. In a rectangle 168 high `e` is 2, and a light at (32, 5) lands
    // 64 to the right of and 10 below the corner.
    const float e = d.height() / 84.0f;  // points per design unit
    const std::span<const ui::Vec2> points = robot_light_points(look.cell);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float g = robot_light_level(name, seconds, i == 1, reduced_motion);
        const ImVec2 at(d.left + points[i].x * e, d.top + points[i].y * e);
        // Three discs, from wide and faint to small and stronger, overlap into a glow. The square
        // in the middle, 2.5 units wide, carries the full level.
        painter.AddCircleFilled(at, 6 * e, ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.06f * g)), 16);
        painter.AddCircleFilled(at, 4 * e, ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.13f * g)), 16);
        painter.AddCircleFilled(at, 2.5f * e, ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.35f * g)), 12);
        const float h = 1.25f * e;
        painter.AddRectFilled(ImVec2(at.x - h, at.y - h), ImVec2(at.x + h, at.y + h),
                              ui::to_toolkit_color(ui::gamma_multiply(look.tint, g)));
    }
    return !reduced_motion;
}

void paint_agent_robot_sprite(ui::Frame& frame, ImDrawList& painter, ui::Rect box, std::uint8_t role,
                              std::string_view name) {
    // Tested before the texture is asked for, so a sprite out of view does not set off the
    // decoding.
    if (outside_clip(painter, box)) return;
    const RobotLook look = choose_robot_look(name, role);
    const ui::Vec2 c = box.center();
    // The width of the box decides the size: 64 wide gives 50 high, centred, even if the box is
    // lower than that. The 50 matches the crop, as 84 * 200 / 336 = 50 design units.
    const float w = box.width(), h = w * 50.0f / 64.0f;
    paint_cell(painter, load_robot_atlas_texture(frame), {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2},
               look.cell, kHeadRows, look.tint);
}

}  // namespace vantoril::campus::view
