#pragma once
// Point lists that the painters draw as polylines: the stopped badge's ring
// with a gap at the top, the turning spinner arc, the campus arcs and the
// plugin charts' data points. Screen points, y downward. Each step range is
// inclusive; a last step below the first gives no points.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/geometry.h"

namespace vantoril::ui {

// Radius 4.5 around (cx, cy); step i at angle i / 18 × (2π − 1.3) − (π/2 − 0.65),
// so steps 0..=18 leave a 1.3 rad gap around straight up.
std::vector<Vec2> build_gap_ring_points(Vec2 centre, std::int32_t first, std::int32_t last);
// Radius 4.5; step i at angle i × 0.0625 × π × 1.4 + phase: steps 0..=16 span 1.4π.
std::vector<Vec2> build_spinner_arc_points(float phase, Vec2 centre, std::int32_t first, std::int32_t last);
// Angle 0 straight up, growing clockwise; step i at (i × sweep) / 28 + start,
// so steps 0..=28 cover the sweep.
std::vector<Vec2> build_campus_arc_points(float start, float sweep, Vec2 centre, float radius, std::size_t first,
                                          std::size_t last);
// Data (x, y) into the rectangle: x0 at its left, y0 at its bottom; no
// clamping. Equal ends of a range divide by zero: the caller widens them.
std::vector<Vec2> map_chart_points_to_rect(std::span<const std::array<double, 2>> points, double x0, double x1,
                                           double y0, double y1, Rect rect);

}  // namespace vantoril::ui
