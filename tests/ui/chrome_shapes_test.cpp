// The chrome's shapes without a window: which region a point falls in, the
// pointer shape of each direction, the slanted tab's hit test and its look.
#include "ui/chrome_shapes.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/chrome.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

using D = ResizeDirection;

// Opposite directions share one shape, so the eight directions map to four pointer shapes, two
// directions each.
TEST(ChromeShapes, ResizePointerShapes) {
    const std::pair<D, int> rows[] = {{D::North, ImGuiMouseCursor_ResizeNS},       {D::South, ImGuiMouseCursor_ResizeNS},
                                      {D::East, ImGuiMouseCursor_ResizeEW},        {D::West, ImGuiMouseCursor_ResizeEW},
                                      {D::NorthEast, ImGuiMouseCursor_ResizeNESW}, {D::SouthWest, ImGuiMouseCursor_ResizeNESW},
                                      {D::NorthWest, ImGuiMouseCursor_ResizeNWSE}, {D::SouthEast, ImGuiMouseCursor_ResizeNWSE}};
    for (auto [d, shape] : rows) EXPECT_EQ(resize_pointer_shape(d), shape);
}

// The left edge runs from x = 7 at the top to x = 0 at the bottom, 40 lower. At height y it sits
// at 7 · (1 − y/40): 3.5 at y = 20, which is why x = 3 misses and x = 3.5 hits. Points exactly on
// an edge count as inside.
TEST(ChromeShapes, TabHitTestFollowsTheSlant) {
    // The label's width plus a fixed 51: 49 + 51 = 100.
    const float width = view_tab_width(49);  // 100 wide
    EXPECT_FLOAT_EQ(width, 100);
    const Rect tab{0, 0, width, kViewTabHeight};
    struct Row {
        Vec2 p;
        bool inside;
    };
    const Row rows[] = {
        {{1, 1}, false},    // the triangle left of the slanted edge at the top
        {{6.9f, 0}, false}, {{7, 0}, true},      {{1, 39}, true},     {{0, 40}, true},  // the bottom edge belongs to it
        {{50, 20}, true},   {{99, 1}, true},     {{100, 1}, true},    {{100.1f, 1}, false},  // beyond the area
        {{0, 40.1f}, false}, {{3, 20}, false},   {{3.5f, 20}, true},  {{-1, 39}, false},
    };
    // The loop sets no trace, so the streamed point is what identifies a failing row.
    for (const Row& r : rows) EXPECT_EQ(pointer_in_view_tab(tab, r.p), r.inside) << r.p.x << "," << r.p.y;
}

TEST(ChromeShapes, LookOfOneTab) {
    struct Row {
        bool selected, inside, pressed;
        ViewTabLook want;
    };
    const Row rows[] = {
        {true, false, false, {Color32::rgb(0x2C3031), Color32::rgb(0x00EDFF), 2.0f, TEXT, true}},
        {false, false, false, {Color32::rgb(0x2A2A2D), Color32::rgb(0x414148), 1.0f, TEXT_DIM, false}},
        {false, true, false, {Color32::rgb(0x2C2C30), Color32::rgb(0x414148), 1.0f, TEXT, false}},
        {false, true, true, {Color32::rgb(0x1E1E21), Color32::rgb(0x414148), 1.0f, TEXT, false}},
        {false, false, true, {Color32::rgb(0x2A2A2D), Color32::rgb(0x414148), 1.0f, TEXT_DIM, false}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(view_tab_look(r.selected, Color32::rgb(0x00EDFF), r.inside, r.pressed), r.want)
            << r.selected << r.inside << r.pressed;
    // The rows above name these two colours symbolically, so a change in the palette would pass
    // there; the literals here catch it.
    EXPECT_EQ(TEXT, Color32::rgb(0xF4F4F5));
    EXPECT_EQ(TEXT_DIM, Color32::rgb(0xD4D4DA));
}

TEST(ChromeShapes, AccentColours) {
    EXPECT_EQ(view_tab_accent_color(ViewTabAccent::Cyan), Color32::rgb(0x00EDFF));
    EXPECT_EQ(view_tab_accent_color(ViewTabAccent::Pink), Color32::rgb(0xFF4AC4));
}

}  // namespace
}  // namespace vantoril::ui
