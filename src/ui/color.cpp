#include "ui/color.h"

#include <algorithm>

namespace vantoril::ui {

std::uint32_t to_toolkit_color(Color32 color) {
    // The renderer blends straight alpha, so undo the premultiplication.
    auto straight = [&](std::uint8_t c) -> std::uint32_t {
        if (color.a == 0 || color.a == 255) return c;
        return static_cast<std::uint32_t>(std::min(255, (c * 255 + color.a / 2) / color.a));
    };
    return straight(color.r) | straight(color.g) << 8 | straight(color.b) << 16 |
           static_cast<std::uint32_t>(color.a) << 24;
}

}  // namespace vantoril::ui
