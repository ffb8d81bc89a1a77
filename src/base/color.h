#pragma once
// 8-bit RGBA colours with premultiplied alpha, and their arithmetic.
#include <cstdint>

namespace vantoril {

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    static constexpr Color32 rgb(std::uint32_t hex) {
        return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
    }
    friend bool operator==(const Color32&, const Color32&) = default;
};

inline constexpr Color32 TRANSPARENT{0, 0, 0, 0};

// Mixes the stored bytes from `from` toward `to` by t (clamped to [0, 1]),
// then premultiplies the mix by its own alpha unless it is 0 or 255.
Color32 lerp_color_unmultiplied(Color32 from, Color32 to, float t);

// Every stored byte, alpha included, times f: trunc(byte * f + 0.5) in [0, 255].
Color32 gamma_multiply(Color32 color, float f);

// A colour at a percentage: gamma_multiply(color, percent / 100).
inline Color32 at_percent(Color32 color, float percent) { return gamma_multiply(color, percent / 100.0f); }

}  // namespace vantoril
