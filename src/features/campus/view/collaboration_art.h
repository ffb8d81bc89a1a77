#pragma once
// Role art and link glyphs: the role icons (drawn shapes, one per specialty),
// the role tile behind a selectable role and the glyph of a link's kind.
// They paint into a rectangle the caller allocated.
#include <cstddef>
#include <optional>

#include "storage/workspace.h"
#include "ui/color.h"
#include "ui/geometry.h"

struct ImDrawList;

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

// The icon of role 0..7 into `rect`, multiplied by `tint`; role 8 paints the
// no-role mosaic (builder, explorer / planner, reviewer in quarters).
void paint_role_icon(ImDrawList& painter, ui::Rect rect, std::size_t role, ui::Color32 tint);
void paint_role_tile(ImDrawList& painter, ui::Rect rect, ui::Color32 colour, bool selected, bool hovered);
// 0 Collaborate (both heads), 1 Hand off (right head), 2 Receive (left head).
void paint_link_kind_glyph(ImDrawList& painter, ui::Rect rect, int kind, ui::Color32 colour);

}  // namespace vantoril::campus::view
