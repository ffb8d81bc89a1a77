#pragma once
// Points and rectangles in logical points.

namespace vantoril {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    Vec2 center() const { return {(left + right) * 0.5f, (top + bottom) * 0.5f}; }
    // Half-open, as the toolkit's hit test: the right and bottom edges are outside.
    bool contains(Vec2 p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace vantoril
