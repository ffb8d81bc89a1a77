/*
 * Checks the brand colour ramp at chosen points, then the exact vertices, colours and triangles
 * that two gradient painters add to a draw list. The painters are called inside run_frame, where
 * the window's draw list is open for drawing. Positions are taken relative to the buffer sizes
 * read just before painting, so whatever the window drew earlier does not matter. The bar test
 * takes its expected colours from the ramp, so it relies on the ramp test for their values.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "chrome_headless.h"
#include "ui/painters.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

using testing::HeadlessPainters;

TEST(BrandRampTest, StartsAndEndsOnTheOuterStops) {
    EXPECT_EQ(brand_ramp(0.0f), Color32::rgb(0x2D7AFF));
    EXPECT_EQ(brand_ramp(0.5f), ACCENT_VIOLET);
    EXPECT_EQ(brand_ramp(1.0f), ACCENT_PINK);
    EXPECT_EQ(brand_ramp(24.0f / 24.0f), ACCENT_PINK);  // the last segment ends in pink
    // An even blend at 0.125 means that the first segment of the ramp ends at 0.25.
    EXPECT_EQ(brand_ramp(0.125f), lerp_color_unmultiplied(BRAND_STOPS[0], BRAND_STOPS[1], 0.5f));
}

using GradientTest = HeadlessPainters;

// Corners in the order top-left, top-right, bottom-left, bottom-right, and the
// triangles (TL, TR, BL) and (BL, TR, BR).
TEST_F(GradientTest, FourCornerMeshKeepsItsVertexOrderAndTriangles) {
    run_frame([&](ImDrawList& painter) {
        const int vertices = painter.VtxBuffer.Size;
        const int indices = painter.IdxBuffer.Size;
        const int slot = paint_four_corner_gradient_rect(painter, {10, 20, 110, 60}, ui::ACCENT_CYAN, ui::ACCENT_PINK,
                                                         ui::OK_GREEN, ui::WARN_AMBER);
        EXPECT_EQ(slot, vertices);
        // Fatal checks, because the loops below index the buffers by these counts.
        ASSERT_EQ(painter.VtxBuffer.Size, vertices + 4);
        ASSERT_EQ(painter.IdxBuffer.Size, indices + 6);
        struct Corner {
            float x, y;
            Color32 color;
        };
        const Corner corners[] = {{10, 20, ui::ACCENT_CYAN}, {110, 20, ui::ACCENT_PINK}, {10, 60, ui::OK_GREEN},
                                  {110, 60, ui::WARN_AMBER}};
        for (int k = 0; k < 4; ++k) {
            const ImDrawVert& v = painter.VtxBuffer[slot + k];
            EXPECT_FLOAT_EQ(v.pos.x, corners[k].x) << k;
            EXPECT_FLOAT_EQ(v.pos.y, corners[k].y) << k;
            EXPECT_EQ(v.col, to_toolkit_color(corners[k].color)) << k;
        }
        // Indices count from the start of the vertex buffer, so taking off slot leaves corner
        // numbers 0 to 3. The triangles share the edge from top right to bottom left.
        const int order[] = {0, 1, 2, 2, 1, 3};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(static_cast<int>(painter.IdxBuffer[indices + k]) - slot, order[k]) << k;
    });
}

// 24 segments of width w, each overlapping the next by 0.6, from the ramp at
// i / 24 on the left to (i + 1) / 24 on the right.
TEST_F(GradientTest, BrandBarIsTwentyFourOverlappingSegmentsOfTheRamp) {
    run_frame([&](ImDrawList& painter) {
        const int first = painter.VtxBuffer.Size;
        paint_brand_gradient_bar(painter, {40, 5, 280, 9});  // w = 10
        ASSERT_EQ(painter.VtxBuffer.Size, first + 24 * 4);
        for (int i = 0; i < 24; ++i) {
            SCOPED_TRACE(i);
            const ImDrawVert* v = &painter.VtxBuffer[first + 4 * i];
            const float left = 40.0f + 10.0f * static_cast<float>(i);
            EXPECT_NEAR(v[0].pos.x, left, 1e-4f);
            // Segment 0 runs from 40 to 50.6 while segment 1 starts at 50, so neighbours overlap
            // by 0.6.
            EXPECT_NEAR(v[1].pos.x, left + 10.6f, 1e-4f);
            EXPECT_FLOAT_EQ(v[0].pos.y, 5.0f);
            EXPECT_FLOAT_EQ(v[3].pos.y, 9.0f);
            const ImU32 a = to_toolkit_color(brand_ramp(static_cast<float>(i) / 24.0f));
            const ImU32 b = to_toolkit_color(brand_ramp(static_cast<float>(i + 1) / 24.0f));
            // The right colour of one segment is the left colour of the next, so the ramp has no
            // step where they meet.
            EXPECT_EQ(v[0].col, a);
            EXPECT_EQ(v[2].col, a);
            EXPECT_EQ(v[1].col, b);
            EXPECT_EQ(v[3].col, b);
        }
        EXPECT_EQ(painter.VtxBuffer[first].col, to_toolkit_color(Color32::rgb(0x2D7AFF)));
        // Vertex 23 * 4 + 1 is the top right corner of the last segment, where the ramp reaches 1.
        // Both ends are compared with literal colours, independent of brand_ramp.
        EXPECT_EQ(painter.VtxBuffer[first + 23 * 4 + 1].col, to_toolkit_color(Color32::rgb(0xFF4AC4)));
    });
}

}  // namespace
}  // namespace vantoril::ui
