/*
 * Samples circular arcs into polyline points and maps chart data into a rectangle. The three arc
 * builders share one shape: walk the steps from first to last, turn each step into an angle and
 * place it around the centre. No state is kept between calls, so part of a range gives the same
 * points as it does within the whole.
 */
#include "ui/arc_points.h"

#include <cmath>

namespace vantoril::ui {

namespace {

constexpr float kBadgeRadius = 4.5f;
constexpr float kRingSteps = 18.0f;
constexpr float kRingSpan = 4.9831858f;    // 2π − 1.3
constexpr float kRingStart = -0.9207964f;  // −(π/2 − 0.65)
constexpr float kPi = 3.1415927f;
constexpr float kCampusSteps = 28.0f;

// Takes 64-bit steps so that the difference of two 32-bit ones can't overflow; 0 to 18 gives 19.
std::size_t step_count(std::int64_t first, std::int64_t last) {
    return last < first ? 0 : static_cast<std::size_t>(last - first + 1);
}

}  // namespace

std::vector<Vec2> build_gap_ring_points(Vec2 centre, std::int32_t first, std::int32_t last) {
    std::vector<Vec2> out;
    out.reserve(step_count(first, last));
    // The 64-bit counter can step past the largest 32-bit last and so end the loop.
    for (std::int64_t i = first; i <= last; ++i) {
        const float angle = static_cast<float>(i) / kRingSteps * kRingSpan + kRingStart;
        out.push_back({centre.x + kBadgeRadius * std::cos(angle), centre.y + kBadgeRadius * std::sin(angle)});
    }
    return out;
}

std::vector<Vec2> build_spinner_arc_points(float phase, Vec2 centre, std::int32_t first, std::int32_t last) {
    std::vector<Vec2> out;
    out.reserve(step_count(first, last));
    for (std::int64_t i = first; i <= last; ++i) {
        // The products in this order: the same bits on every build.
        const float angle = static_cast<float>(i) * 0.0625f * kPi * 1.4f + phase;
        out.push_back({centre.x + kBadgeRadius * std::cos(angle), centre.y + kBadgeRadius * std::sin(angle)});
    }
    return out;
}

std::vector<Vec2> build_campus_arc_points(float start, float sweep, Vec2 centre, float radius, std::size_t first,
                                          std::size_t last) {
    std::vector<Vec2> out;
    if (last < first) return out;
    out.reserve(last - first + 1);
    // The loop leaves from inside, because i <= last would hold forever for the largest size_t.
    for (std::size_t i = first;; ++i) {
        const float angle = (static_cast<float>(i) * sweep) / kCampusSteps + start;
        out.push_back({centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)});
        if (i == last) break;
    }
    return out;
}

std::vector<Vec2> map_chart_points_to_rect(std::span<const std::array<double, 2>> points, double x0, double x1,
                                           double y0, double y1, Rect rect) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const auto& [x, y] : points) {
        // Subtracted and divided as doubles before narrowing, so large values that lie close
        // together stay apart; 2.5 in 0..10 gives 0.25.
        const auto tx = static_cast<float>((x - x0) / (x1 - x0));
        const auto ty = static_cast<float>((y - y0) / (y1 - y0));
        out.push_back({rect.left + (rect.right - rect.left) * tx, rect.bottom - (rect.bottom - rect.top) * ty});
    }
    return out;
}

}  // namespace vantoril::ui
