#pragma once
// Checks over the chrome's drawing for headless toolkit tests: extents of
// vertices by colour and the filled rectangles a painter holds.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "painters_headless.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::ui::testing {

inline void expect_bounds(const Bounds& b, float left, float top, float right, float bottom, float tolerance) {
    ASSERT_GT(b.count, 0);
    EXPECT_NEAR(b.left, left, tolerance);
    EXPECT_NEAR(b.top, top, tolerance);
    EXPECT_NEAR(b.right, right, tolerance);
    EXPECT_NEAR(b.bottom, bottom, tolerance);
}

inline void expect_rect(const Rect& r, float left, float top, float right, float bottom) {
    EXPECT_FLOAT_EQ(r.left, left);
    EXPECT_FLOAT_EQ(r.top, top);
    EXPECT_FLOAT_EQ(r.right, right);
    EXPECT_FLOAT_EQ(r.bottom, bottom);
}

// Axis-aligned filled rectangles of exactly this colour, in drawing order
// (four vertices each, as the painter writes them).
inline std::vector<Rect> filled_rects(const ImDrawList& painter, Color32 color) {
    ImU32 c = to_toolkit_color(color);
    std::vector<Rect> out;
    const auto& v = painter.VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
        if (v[i].col == c && v[i + 1].col == c && v[i + 2].col == c && v[i + 3].col == c) {
            Rect r{v[i].pos.x, v[i].pos.y, v[i].pos.x, v[i].pos.y};
            for (int k = 1; k < 4; ++k) {
                r.left = std::min(r.left, v[i + k].pos.x);
                r.top = std::min(r.top, v[i + k].pos.y);
                r.right = std::max(r.right, v[i + k].pos.x);
                r.bottom = std::max(r.bottom, v[i + k].pos.y);
            }
            out.push_back(r);
            i += 4;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace vantoril::ui::testing
