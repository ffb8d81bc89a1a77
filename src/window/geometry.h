#pragma once
// Points, rectangles and colours of the window models, free of toolkit types;
// a view converts them to its toolkit's own at the drawing call.
#include <cstdint>

namespace vantoril::window {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point&) const = default;
};

struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    // Half-open, as the toolkit's hit test: the right and bottom edges are outside.
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

// 8-bit RGBA with premultiplied alpha.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    static constexpr Color rgb(std::uint32_t hex) {
        return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
    }
    bool operator==(const Color&) const = default;
};

}  // namespace vantoril::window
