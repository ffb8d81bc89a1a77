#pragma once
// Role art and link glyphs: the role icons (cut from one built-in picture),
// the role tile behind a selectable role and the glyph of a link's kind.
// They paint into a rectangle the caller allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "storage/workspace.h"
#include "ui/color.h"
#include "ui/geometry.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::campus::view {

inline constexpr std::size_t kNoRole = 8;

// The role display table: index 0..7 by specialty, 8 for no role.
ui::Color32 role_color(std::size_t role);
inline std::size_t role_index(std::optional<storage::Specialty> s) {
    return s ? static_cast<std::size_t>(*s) : kNoRole;
}

// Shared colours of the collaboration views.
inline constexpr ui::Color32 kAccent = ui::Color32::rgb(0x00EDFF);
inline constexpr ui::Color32 kWarning = ui::Color32::rgb(0xFFB20A);
inline constexpr ui::Color32 kTileText = ui::Color32::rgb(0xF4F4F5);
inline constexpr ui::Color32 kIdleTileBorder = ui::Color32::rgb(0x343438);
inline constexpr ui::Color32 kTileBase = ui::Color32::rgb(0x111113);
inline constexpr ui::Color32 kPanelFill = ui::Color32::rgb(0x050505);

// Multiplies every channel of `c` by `tint` (white leaves it unchanged).
ui::Color32 tint_color(ui::Color32 c, ui::Color32 tint);

// The role picture as the program stores it: a 2048 × 256 RGBA PNG of eight
// 256 × 256 tiles, one per role in the table's order. It is our own drawing
// (scripts/draw_role_art.py, assets/campus/role-art.png); its byte size
// (147,809 as committed) is that drawing's own and nothing depends on it.
std::span<const std::uint8_t> role_art_png();
// The fixed widget-memory id under which the "role-art" texture is kept.
std::uint32_t role_art_texture_id();

// Tile `role` (0..7) of the role picture into `rect`, multiplied by `tint`
// (white paints it unchanged). The first call in a window decodes the
// picture and registers it as the texture "role-art"; later calls reuse it
// until the window memory is cleared. Other roles paint nothing.
void load_role_art_texture(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, std::size_t role, ui::Color32 tint);
// The icon of role 0..7 as above; role 8 paints the no-role mosaic
// (builder, explorer / planner, reviewer in quarters).
void paint_role_icon(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, std::size_t role, ui::Color32 tint);
void paint_role_tile(ImDrawList& painter, ui::Rect rect, ui::Color32 colour, bool selected, bool hovered);
// 0 Collaborate (both heads), 1 Hand off (right head), 2 Receive (left head).
void paint_link_kind_glyph(ImDrawList& painter, ui::Rect rect, int kind, ui::Color32 colour);

}  // namespace vantoril::campus::view
