// The point lists of the status badges, the campus arcs and the plugin charts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "ui/arc_points.h"

namespace vantoril::ui {
namespace {

// Checks point lists against positions worked out by hand, with y growing downwards. The ring,
// spinner and campus builders take an inclusive first and last step and return one point per step,
// so steps 0 to 18 give 19 points. The chart mapping instead returns one point per data pair. The
// tests share no state, so they can run in any order.
TEST(ArcPoints, TheStoppedRingLeavesItsGapAroundStraightUp) {
    const std::vector<Vec2> ring = build_gap_ring_points({0.0f, 0.0f}, 0, 18);
    ASSERT_EQ(ring.size(), 19u);
    // The radius is 4.5 and the end points lie 0.65 radians either side of straight up: 4.5 × sin
    // 0.65 = 2.7233 and 4.5 × cos 0.65 = 3.5824.
    EXPECT_NEAR(ring.front().x, 2.7233f, 1e-4f);
    EXPECT_NEAR(ring.front().y, -3.5824f, 1e-4f);
    EXPECT_NEAR(ring.back().x, -2.7233f, 1e-4f);
    EXPECT_NEAR(ring.back().y, -3.5824f, 1e-4f);
    // Clockwise (y down) through the bottom: the middle step is straight down.
    EXPECT_NEAR(ring[9].x, 0.0f, 1e-4f);
    EXPECT_NEAR(ring[9].y, 4.5f, 1e-4f);
    for (const Vec2& p : ring) EXPECT_NEAR(std::hypot(p.x, p.y), 4.5f, 1e-4f);
    // Around another centre the same ring moves with it.
    const std::vector<Vec2> moved = build_gap_ring_points({10.0f, 20.0f}, 0, 18);
    EXPECT_NEAR(moved.front().x, 12.7233f, 1e-4f);
    EXPECT_NEAR(moved.front().y, 16.4176f, 1e-4f);
}

TEST(ArcPoints, TheSpinnerSpans1Point4PiFromItsPhase) {
    const float phase = 0.75f;
    const std::vector<Vec2> arc = build_spinner_arc_points(phase, {3.0f, 4.0f}, 0, 16);
    ASSERT_EQ(arc.size(), 17u);
    // Compared exactly, not within a tolerance, so a builder that rounds its float products in
    // another order can fail here.
    EXPECT_EQ(arc.front().x, 3.0f + 4.5f * std::cos(phase));
    EXPECT_EQ(arc.front().y, 4.0f + 4.5f * std::sin(phase));
    // The products step × 0.0625, then × π, then × 1.4, then + phase.
    const float last = 16.0f * 0.0625f * 3.1415927f * 1.4f + phase;
    EXPECT_EQ(arc.back().x, 3.0f + 4.5f * std::cos(last));
    EXPECT_EQ(arc.back().y, 4.0f + 4.5f * std::sin(last));
    EXPECT_NEAR(last - phase, 1.4f * 3.1415927f, 1e-5f);
}

TEST(ArcPoints, StepRanges) {
    struct Case {
        const char* what;
        std::int32_t first, last;
        std::size_t points;
    };
    // Both ends are inclusive, so -2 to 2 gives 5 points. In the last row, a 32-bit counter
    // stepped past 2147483647 would overflow before its loop could end.
    const Case cases[] = {
        {"a last step below the first", 5, 4, 0},
        {"one step", 7, 7, 1},
        {"negative steps", -2, 2, 5},
        {"the widest range's ends", 2147483646, 2147483647, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_spinner_arc_points(0.0f, {}, c.first, c.last).size(), c.points) << c.what;
        EXPECT_EQ(build_gap_ring_points({}, c.first, c.last).size(), c.points) << c.what;
    }
    EXPECT_TRUE(build_campus_arc_points(0.0f, 1.0f, {}, 1.0f, 3, 2).empty());
    EXPECT_EQ(build_campus_arc_points(0.0f, 1.0f, {}, 1.0f, 4, 4).size(), 1u);
    // The campus arc counts in std::size_t, whose largest value is the matching edge: a counter
    // going past it wraps to 0.
    const std::size_t top = static_cast<std::size_t>(-1);
    EXPECT_EQ(build_campus_arc_points(0.0f, 1.0f, {}, 1.0f, top - 1, top).size(), 2u);
}

TEST(ArcPoints, TheCampusArcStartsUpAndTurnsClockwise) {
    constexpr float kHalfPi = 1.5707964f;
    const std::vector<Vec2> arc = build_campus_arc_points(0.0f, kHalfPi, {100.0f, 50.0f}, 10.0f, 0, 28);
    ASSERT_EQ(arc.size(), 29u);
    EXPECT_NEAR(arc.front().x, 100.0f, 1e-4f);
    EXPECT_NEAR(arc.front().y, 40.0f, 1e-4f);  // straight up
    EXPECT_NEAR(arc.back().x, 110.0f, 1e-4f);  // a quarter turn later: to the right
    EXPECT_NEAR(arc.back().y, 50.0f, 1e-4f);
    const std::vector<Vec2> later = build_campus_arc_points(kHalfPi, kHalfPi, {0.0f, 0.0f}, 2.0f, 0, 28);
    // The second quarter starts where the first one ended, at the right, so consecutive arcs join.
    EXPECT_NEAR(later.front().x, 2.0f, 1e-5f);
    EXPECT_NEAR(later.back().y, 2.0f, 1e-5f);  // straight down
}

TEST(ArcPoints, ChartPointsMapWithTheYAxisFlippedAndUnclamped) {
    const Rect rect{10.0f, 20.0f, 110.0f, 220.0f};
    const std::array<double, 2> data[] = {{0.0, -1.0}, {4.0, 3.0}, {2.0, 1.0}, {8.0, 7.0}, {-4.0, -5.0}};
    const std::vector<Vec2> points = map_chart_points_to_rect(data, 0.0, 4.0, -1.0, 3.0, rect);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], (Vec2{10.0f, 220.0f}));   // (x0, y0): left, bottom
    EXPECT_EQ(points[1], (Vec2{110.0f, 20.0f}));   // (x1, y1): right, top
    EXPECT_EQ(points[2], (Vec2{60.0f, 120.0f}));
    // x: 8 is twice the range 0 to 4, so 10 + 2 × 100 = 210. y: (7 + 1) / 4 = 2, so 220 - 2 × 200
    // = -180.
    EXPECT_EQ(points[3], (Vec2{210.0f, -180.0f}));  // beyond the ranges: outside the rectangle
    EXPECT_EQ(points[4], (Vec2{-90.0f, 420.0f}));
    EXPECT_TRUE(map_chart_points_to_rect({}, 0.0, 1.0, 0.0, 1.0, rect).empty());
}

}  // namespace
}  // namespace vantoril::ui
