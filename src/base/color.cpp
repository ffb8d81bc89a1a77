/*
 * Blends and scales 8-bit colours in float, then rounds and clamps each channel back to a byte.
 * Blending reads its inputs as unmultiplied and returns a premultiplied colour.
 */
#include "base/color.h"

#include <algorithm>
#include <cmath>

namespace vantoril {
namespace {

// From 10 to 20 at t 0.25 the mix is 12.5, stored as 13.
std::uint8_t mix_byte(std::uint8_t from, std::uint8_t to, float t) {
    // std::round rounds halves away from zero.
    float mixed = std::round(static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t);
    return static_cast<std::uint8_t>(std::clamp(mixed, 0.0f, 255.0f));
}

}  // namespace

Color32 lerp_color_unmultiplied(Color32 from, Color32 to, float t) {
    if (!(t >= 0.0f)) t = 0.0f;  // also catches NaN
    if (t > 1.0f) t = 1.0f;
    Color32 m{mix_byte(from.r, to.r, t), mix_byte(from.g, to.g, t), mix_byte(from.b, to.b, t),
              mix_byte(from.a, to.a, t)};
    if (m.a == 0) return TRANSPARENT;
    if (m.a == 255) return m;
    // Uses the mixed alpha, not either input's: a channel of 200 at alpha 128 becomes 100.
    auto premultiply = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::round(static_cast<float>(c) * static_cast<float>(m.a) / 255.0f));
    };
    return {premultiply(m.r), premultiply(m.g), premultiply(m.b), m.a};
}

Color32 gamma_multiply(Color32 color, float f) {
    auto scale = [&](std::uint8_t c) {
        // Clamped before the cast: 200 at f = 2 gives 400, stored as 255.
        float v = std::trunc(static_cast<float>(c) * f + 0.5f);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return {scale(color.r), scale(color.g), scale(color.b), scale(color.a)};
}

}  // namespace vantoril
