/*
 * Works out the window's resize regions, the rectangle a resize yields, and the hit shape and look
 * of slanted tabs. Nothing here keeps state or calls the toolkit, so each result depends on the
 * arguments alone.
 */
#include "ui/chrome_shapes.h"

#include <algorithm>

#include "ui/palette.h"

namespace vantoril::ui {

std::array<ResizeRegion, 8> window_resize_regions(Rect w) {
    const float L = w.left, T = w.top, R = w.right, B = w.bottom;
    const float c = kResizeCorner, e = kResizeEdge;
    using D = ResizeDirection;
    // The edges begin where the corners end, so regions only touch and never overlap while the
    // window is at least 28 points wide and tall.
    return {{
        {D::NorthWest, {L, T, L + c, T + c}},
        {D::NorthEast, {R - c, T, R, T + c}},
        {D::SouthWest, {L, B - c, L + c, B}},
        {D::SouthEast, {R - c, B - c, R, B}},
        {D::North, {L + c, T, R - c, T + e}},
        {D::South, {L + c, B - e, R - c, B}},
        {D::West, {L, T + c, L + e, B - c}},
        {D::East, {R - e, T + c, R, B - c}},
    }};
}

Rect resized_window_rect(Rect start, ResizeDirection d, Vec2 delta, Vec2 minimum) {
    using D = ResizeDirection;
    bool west = d == D::West || d == D::NorthWest || d == D::SouthWest;
    bool east = d == D::East || d == D::NorthEast || d == D::SouthEast;
    bool north = d == D::North || d == D::NorthWest || d == D::NorthEast;
    bool south = d == D::South || d == D::SouthWest || d == D::SouthEast;
    Rect r = start;
    // The moving edge is limited against the fixed one, so reaching the minimum doesn't push the
    // window along: with left 100, right 500 and a minimum width of 300, a west drag of +150 stops
    // at 200, not 250.
    if (west) r.left = std::min(start.left + delta.x, start.right - minimum.x);
    if (east) r.right = std::max(start.right + delta.x, start.left + minimum.x);
    if (north) r.top = std::min(start.top + delta.y, start.bottom - minimum.y);
    if (south) r.bottom = std::max(start.bottom + delta.y, start.top + minimum.y);
    return r;
}

float view_tab_width(float label_width) { return label_width + 51.0f; }

bool pointer_in_view_tab(Rect area, Vec2 p) {
    // The negated form also rejects NaN coordinates.
    if (!(p.y >= area.top && p.y <= area.bottom)) return false;
    if (!(p.x >= area.left && p.x <= area.right)) return false;
    // The shift is 7 at the top edge, 3.5 halfway down and 0 at the bottom.
    float lean = kViewTabLean * std::clamp((area.bottom - p.y) / kViewTabHeight, 0.0f, 1.0f);
    float from = area.left + lean;
    return p.x >= from && p.x <= from + area.width();
}

ViewTabLook view_tab_look(bool selected, Color32 accent, bool pointer_inside, bool pressed) {
    ViewTabLook look;
    // Selection outranks the pointer, and a press shows only while the pointer is inside.
    if (selected) look.fill = Color32::rgb(0x2C3031);
    else if (pointer_inside && pressed) look.fill = Color32::rgb(0x1E1E21);
    else if (pointer_inside) look.fill = Color32::rgb(0x2C2C30);
    else look.fill = Color32::rgb(0x2A2A2D);
    look.top_line = selected ? accent : Color32::rgb(0x414148);
    look.top_line_height = selected ? 2.0f : 1.0f;
    look.icon = selected || pointer_inside ? TEXT : TEXT_DIM;
    look.bold_label = selected;
    return look;
}

Color32 view_tab_accent_color(ViewTabAccent accent) {
    return accent == ViewTabAccent::Pink ? ACCENT_PINK : ACCENT_CYAN;
}

}  // namespace vantoril::ui
