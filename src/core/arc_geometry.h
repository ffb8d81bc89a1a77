#pragma once
// Point lists for the painters' polylines: the stopped badge's gap ring, the
// running badge's spinner arc, campus arcs and chart lines in a rectangle.
// Screen points: x to the right, y downward.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/geometry.h"

namespace vantoril::window {

// The inclusive steps a..=b; empty when b < a or exhausted.
template <class T>
struct StepRange {
    T first{};
    T last{};
    bool exhausted = false;
};

std::vector<Vec2> build_gap_ring_points(Vec2 centre, StepRange<std::int32_t> steps);
std::vector<Vec2> build_spinner_arc_points(float phase, Vec2 centre, StepRange<std::int32_t> steps);
// Angle 0 points up and grows clockwise.
std::vector<Vec2> build_campus_arc_points(float start, float sweep, Vec2 centre, float radius,
                                          StepRange<std::size_t> steps);

struct ChartRange {
    double from = 0.0, to = 1.0;
};
// No clamping; y0 lies on the bottom edge.
std::vector<Vec2> map_chart_points_to_rect(std::span<const std::pair<double, double>> points, ChartRange x,
                                           ChartRange y, Rect rect);

}  // namespace vantoril::window
