/*
 * Paints role pictures, role tiles and link arrows straight into a caller's draw list, at
 * rectangles in screen coordinates. An icon goes through paint_role_icon, which draws one tile of
 * the picture strip or composes four of them; both ways end in load_role_art_texture, which looks
 * the texture up in the frame's memory and decodes the embedded PNG when nothing is stored there.
 * The painters reserve no layout space and read no input, so callers pass in whether a tile is
 * selected or hovered.
 */
#include "features/campus/view/collaboration_art.h"

#include <imgui.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "features/campus/view/campus_memory.h"
#include "ui/frame.h"
#include "ui/image.h"
#include "ui/panel.h"
#include "ui/textures.h"

namespace vantoril::embedded {
extern const unsigned char role_art_png[];
extern const std::size_t role_art_png_size;
}  // namespace vantoril::embedded

namespace vantoril::campus::view {
namespace {

using window::view::col;

constexpr const char* kRoleArtName = "role-art";

// The texture of the role picture, decoded and registered on first use.
ui::Texture role_art_texture(ui::Frame& frame) {
    const std::uint32_t id = role_art_texture_id();
    // A hit returns before any decoding, so the PNG is decoded again only when the frame's memory
    // no longer holds the entry.
    if (const std::optional<ui::Texture> cached = read_cached_texture(frame.memory(), id)) return *cached;
    const Result<ui::RgbaImage> decoded = ui::decode_image(role_art_png());
    if (!decoded) {
        // The picture is part of the program: a build without it is broken.
        std::fprintf(stderr, "The built-in role picture does not decode: %s\n", decoded.error().c_str());
        std::abort();
    }
    // A frame without a texture cache still gets the picture's real size, with id 0.
    ui::Texture texture{0, decoded->width, decoded->height};
    if (ui::TextureCache* textures = frame.textures()) texture = textures->upload(kRoleArtName, *decoded);
    store_cached_texture(frame.memory(), id, texture);
    return texture;
}

}  // namespace

ui::Color32 role_color(std::size_t role) {
    static constexpr ui::Color32 colours[] = {
        ui::Color32::rgb(0xA78BFA), ui::Color32::rgb(0x60A5FA), ui::Color32::rgb(0xFB923C),
        ui::Color32::rgb(0xF472B6), ui::Color32::rgb(0x34D399), ui::Color32::rgb(0x22D3EE),
        ui::Color32::rgb(0x818CF8), ui::Color32::rgb(0xFBBF24), ui::Color32::rgb(0x00EDFF)};
    // The clamp sends any index past the table to the last entry, the one for no role: role 12
    // reads colours[8].
    return colours[std::min<std::size_t>(role, kNoRole)];
}

ui::Color32 tint_color(ui::Color32 c, ui::Color32 tint) {
    // Adding 127 before dividing rounds to the nearest value: 100 * 130 = 13000 gives 51, where
    // plain division gives 50. A tint of 255 returns the channel exactly. The product is computed
    // as int, so 255 * 255 does not overflow.
    auto mul = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a * b + 127) / 255); };
    return {mul(c.r, tint.r), mul(c.g, tint.g), mul(c.b, tint.b), mul(c.a, tint.a)};
}

std::span<const std::uint8_t> role_art_png() {
    return {reinterpret_cast<const std::uint8_t*>(embedded::role_art_png), embedded::role_art_png_size};
}

std::uint32_t role_art_texture_id() { return ImHashStr("campus-role-art-texture"); }

void load_role_art_texture(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, std::size_t role, ui::Color32 tint) {
    // Index 8 would start at u = 1.0, past the right end of the picture.
    if (role >= kNoRole) return;
    const ui::Texture texture = role_art_texture(frame);
    // The strip is cut into eighths across its width: role 2 spans u 0.25 to 0.375 and role 7 ends
    // at 1.0.
    const float u0 = static_cast<float>(role) / 8.0f, u1 = static_cast<float>(role + 1) / 8.0f;
    painter.AddImage(reinterpret_cast<ImTextureID>(texture.id), {rect.left, rect.top}, {rect.right, rect.bottom},
                     {u0, 0.0f}, {u1, 1.0f}, col(tint));
}

void paint_role_icon(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, std::size_t role, ui::Color32 tint) {
    if (role < kNoRole) return load_role_art_texture(frame, painter, rect, role, tint);
    const float hw = rect.width() / 2, hh = rect.height() / 2;
    const std::size_t quarters[] = {2, 5, 1, 4};  // builder, explorer / planner, reviewer
    for (std::size_t i = 0; i < 4; ++i) {
        // i % 2 picks the column and i / 2 the row, so i = 3 lands in the right column of the
        // lower row.
        const float x = rect.left + static_cast<float>(i % 2) * hw, y = rect.top + static_cast<float>(i / 2) * hh;
        load_role_art_texture(frame, painter, {x, y, x + hw, y + hh}, quarters[i], tint);
    }
}

void paint_role_tile(ImDrawList& painter, ui::Rect rect, ui::Color32 colour, bool selected, bool hovered) {
    // Selection wins over hover, so a selected tile does not change its fill under the pointer.
    const float blend = selected ? 0.20f : hovered ? 0.12f : 0.03f;
    const ui::Color32 top = ui::lerp_color_unmultiplied(kTileBase, colour, blend);
    painter.AddRectFilledMultiColor({rect.left, rect.top}, {rect.right, rect.bottom}, col(top), col(top),
                                    col(kPanelFill), col(kPanelFill));
    painter.AddRect({rect.left, rect.top}, {rect.right, rect.bottom},
                    col(selected || hovered ? colour : kIdleTileBorder), 0.0f, 0, 1.0f);
    if (selected)
        painter.AddLine({rect.left + 1, rect.top + 1}, {rect.right - 1, rect.top + 1}, col(colour), 2.0f);
    // Alpha is halved with the colours, which keeps a premultiplied colour consistent: opaque
    // 0x60A5FA becomes 48, 82, 125 with alpha 127.
    const ui::Color32 half{static_cast<std::uint8_t>(colour.r / 2), static_cast<std::uint8_t>(colour.g / 2),
                           static_cast<std::uint8_t>(colour.b / 2), static_cast<std::uint8_t>(colour.a / 2)};
    painter.AddLine({rect.left + 2, rect.bottom - 2}, {rect.left + 11, rect.bottom - 2}, col(half), 1.0f);
    painter.AddLine({rect.right - 2, rect.top + 2}, {rect.right - 11, rect.top + 2}, col(half), 1.0f);
}

void paint_link_kind_glyph(ImDrawList& painter, ui::Rect rect, int kind, ui::Color32 colour) {
    // The circle centres sit 13 inside the rectangle and the shaft starts 9 further in. At a width
    // of 60 the shaft runs from 22 to 38; at 44 its length reaches zero, so narrower rectangles do
    // not suit this glyph.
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
