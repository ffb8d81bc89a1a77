#pragma once
// The fixed colours of the dark theme, by the names every painter uses.
#include <array>

#include "ui/color.h"

namespace vantoril::ui {

inline constexpr Color32 TEXT = Color32::rgb(0xF4F4F5);
inline constexpr Color32 TEXT_MUTED = Color32::rgb(0xA0A0AA);
inline constexpr Color32 TEXT_DIM = Color32::rgb(0xD4D4DA);
inline constexpr Color32 WHITE = Color32::rgb(0xFFFFFF);
inline constexpr Color32 BLACK = Color32::rgb(0x000000);
inline constexpr Color32 ACCENT_CYAN = Color32::rgb(0x00EDFF);
inline constexpr Color32 ACCENT_PINK = Color32::rgb(0xFF4AC4);
inline constexpr Color32 ACCENT_VIOLET = Color32::rgb(0xB653FF);
inline constexpr Color32 WARN_AMBER = Color32::rgb(0xFFB20A);
inline constexpr Color32 ERROR_ROSE = Color32::rgb(0xFF6A8A);
inline constexpr Color32 OK_GREEN = Color32::rgb(0x00F5A0);
inline constexpr Color32 GLYPH_GREY = Color32::rgb(0xB7B7C1);
inline constexpr Color32 SURFACE_BLACK = Color32::rgb(0x000000);
inline constexpr Color32 SURFACE_0 = Color32::rgb(0x060607);
inline constexpr Color32 SURFACE_1 = Color32::rgb(0x080809);
inline constexpr Color32 SURFACE_2 = Color32::rgb(0x111113);
inline constexpr Color32 SURFACE_HOVER = Color32::rgb(0x1E1E21);
inline constexpr Color32 SURFACE_PRESSED = Color32::rgb(0x28282C);
inline constexpr Color32 LINE = Color32::rgb(0x202024);
inline constexpr Color32 LINE_STRONG = Color32::rgb(0x343438);
// The frame of a check box, so that an unchecked one shows on a dark surface.
inline constexpr Color32 CHECKBOX_BORDER = Color32::rgb(0x6A6A74);

inline constexpr std::array<Color32, 5> BRAND_STOPS = {
    Color32::rgb(0x2D7AFF), Color32::rgb(0x6054F6), Color32::rgb(0xB653FF),
    Color32::rgb(0xE23EE0), Color32::rgb(0xFF4AC4),
};

}  // namespace vantoril::ui
