/*
 * Turns step ranges and data points into screen points for polylines. The arc builders place one
 * point per step on a circle, and the step range decides how much of the arc comes out, so a
 * partial range draws a partial arc.
 */
#include "core/arc_geometry.h"

#include <cmath>

namespace vantoril::window {
namespace {

constexpr float kRingSteps = 18.0f;
constexpr float kRingSpan = 4.9831858f;    // 2π − 1.3
constexpr float kRingStart = -0.9207964f;  // −(π/2 − 0.65)
constexpr float kBadgeRadius = 4.5f;
constexpr float kPi = 3.1415927f;
constexpr float kCampusSteps = 28.0f;

template <class T>
std::size_t count_of(const StepRange<T>& r) {
    // Tested before the subtraction, which would wrap for unsigned steps when last is below first.
    // Both ends count: 0 to 18 gives 19 points.
    if (r.exhausted || r.last < r.first) return 0;
    return static_cast<std::size_t>(r.last - r.first) + 1;
}

}  // namespace

std::vector<Vec2> build_gap_ring_points(Vec2 c, StepRange<std::int32_t> steps) {
    std::vector<Vec2> out;
    out.reserve(count_of(steps));
    for (std::size_t k = 0; k < count_of(steps); ++k) {
        const float i = static_cast<float>(steps.first + static_cast<std::int32_t>(k));
        // Step 0 lies at -0.92 and step 18 at about 4.06 radians. The 1.3 radians left open are
        // centred on the top of the circle, as y grows downward.
        const float angle = i / kRingSteps * kRingSpan + kRingStart;
        out.push_back({c.x + kBadgeRadius * std::cos(angle), c.y + kBadgeRadius * std::sin(angle)});
    }
    return out;
}

std::vector<Vec2> build_spinner_arc_points(float phase, Vec2 c, StepRange<std::int32_t> steps) {
    std::vector<Vec2> out;
    out.reserve(count_of(steps));
    for (std::size_t k = 0; k < count_of(steps); ++k) {
        const float i = static_cast<float>(steps.first + static_cast<std::int32_t>(k));
        // 0.0625 is 1/16, so step 16 lies 1.4π, or 252 degrees, past the phase.
        const float angle = i * 0.0625f * kPi * 1.4f + phase;
        out.push_back({c.x + kBadgeRadius * std::cos(angle), c.y + kBadgeRadius * std::sin(angle)});
    }
    return out;
}

std::vector<Vec2> build_campus_arc_points(float start, float sweep, Vec2 c, float radius,
                                          StepRange<std::size_t> steps) {
    std::vector<Vec2> out;
    out.reserve(count_of(steps));
    for (std::size_t k = 0; k < count_of(steps); ++k) {
        const float i = static_cast<float>(steps.first + k);
        const float angle = (i * sweep) / kCampusSteps + start;
        // Sine on x and negated cosine on y put angle 0 at the top. With start 0 and sweep π/2,
        // step 28 lands directly right of the centre.
        out.push_back({c.x + radius * std::sin(angle), c.y - radius * std::cos(angle)});
    }
    return out;
}

std::vector<Vec2> map_chart_points_to_rect(std::span<const std::pair<double, double>> points, ChartRange x,
                                           ChartRange y, Rect r) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const auto& [px, py] : points) {
        // The range's ends must differ, as their difference is the divisor. Subtracting in double
        // before narrowing keeps small steps between large values.
        const auto tx = static_cast<float>((px - x.from) / (x.to - x.from));
        const auto ty = static_cast<float>((py - y.from) / (y.to - y.from));
        // y is measured up from the bottom: 2.5 in a range of 0 to 10, with top 0 and bottom 100,
        // lands at 75.
        out.push_back({r.left + (r.right - r.left) * tx, r.bottom - (r.bottom - r.top) * ty});
    }
    return out;
}

}  // namespace vantoril::window
