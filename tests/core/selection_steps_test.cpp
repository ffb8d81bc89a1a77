// Idle document views, unreferenced cache entries, channel spread, and the
// badge, campus and chart point generators.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/arc_geometry.h"
#include "core/selection_steps.h"

namespace vantoril::window {
namespace {

using namespace std::chrono_literals;

TEST(IdleDocumentView, MoreThanFourSecondsAndTheEarliestWins) {
    const Instant now = Instant{} + 100s;
    struct Case {
        const char* name;
        std::map<std::string, Instant> views;
        std::optional<std::string> picked;
    };
    const Case cases[] = {
        {"exactly 4 s is not idle", {{"a", now - 4s}}, std::nullopt},
        {"4.001 s is", {{"a", now - 4001ms}}, "a"},
        {"earliest of the idle", {{"a", now - 10s}, {"b", now - 20s}, {"c", now - 1s}}, "b"},
        {"ties keep key order", {{"b", now - 9s}, {"a", now - 9s}}, "a"},
        {"a future use counts as now", {{"a", now + 30s}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_idle_document_view(c.views, now), c.picked) << c.name;
}

TEST(ArcGeometry, RingSpinnerCampusAndChart) {
    const auto ring = build_gap_ring_points({0, 0}, {0, 18});
    ASSERT_EQ(ring.size(), 19u);
    EXPECT_NEAR(ring.front().x, 2.7233f, 1e-3);
    EXPECT_NEAR(ring.front().y, -3.5824f, 1e-3);
    EXPECT_NEAR(ring.back().x, -2.7233f, 1e-3);
    EXPECT_NEAR(ring.back().y, -3.5824f, 1e-3);

    EXPECT_TRUE(build_spinner_arc_points(0.0f, {0, 0}, {3, 2}).empty());
    EXPECT_TRUE(build_spinner_arc_points(0.0f, {0, 0}, {0, 16, true}).empty());
    ASSERT_EQ(build_spinner_arc_points(0.0f, {1, 1}, {5, 5}).size(), 1u);
    const auto spinner = build_spinner_arc_points(0.5f, {0, 0}, {0, 16});
    ASSERT_EQ(spinner.size(), 17u);
    const float end = 16.0f * 0.0625f * 3.1415927f * 1.4f + 0.5f;
    EXPECT_FLOAT_EQ(spinner.back().x, 4.5f * std::cos(end));

    const auto arc = build_campus_arc_points(0.0f, 3.1415927f, {10, 10}, 5.0f, {0, 28});
    ASSERT_EQ(arc.size(), 29u);
    EXPECT_NEAR(arc.front().x, 10.0f, 1e-5);
    EXPECT_NEAR(arc.front().y, 5.0f, 1e-5) << "angle 0 points up";
    EXPECT_NEAR(arc[14].x, 15.0f, 1e-4) << "a quarter turn later: right";
    EXPECT_NEAR(arc.back().y, 15.0f, 1e-4);

    const std::pair<double, double> points[] = {{0, 0}, {10, 100}, {20, 200}};
    const auto chart = map_chart_points_to_rect(points, {0, 10}, {0, 100}, {100, 50, 300, 150});
    EXPECT_EQ(chart[0], (Vec2{100, 150})) << "(x0, y0) at the bottom left";
    EXPECT_EQ(chart[1], (Vec2{300, 50})) << "(x1, y1) at the top right";
    EXPECT_EQ(chart[2], (Vec2{500, -50})) << "not clamped";
}

}  // namespace
}  // namespace vantoril::window
