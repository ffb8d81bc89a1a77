// One campus robot painted headless: the lights of a working agent, their
// steady level with reduced motion, and nothing outside the clip.
#include <gtest/gtest.h>
#include <imgui.h>

#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "ui/painters_headless.h"

namespace vantoril::campus::view {
namespace {

class CampusRobotPaint : public ui::testing::HeadlessPainters {};

TEST_F(CampusRobotPaint, OnlyAVisibleWorkingRobotPulsesAndReducedMotionKeepsItSteady) {
    // The worker "abc" is cell 0 in palette colour 3; its core squares sit at (22.5, 8) and (41.5, 8) design units.
    const ui::Color32 tint = choose_robot_look("abc", 0).tint;
    const ui::Color32 steady = gamma_multiply(tint, 0.75f);
    struct Case {
        const char* name;
        ui::Rect box;
        CampusAgentState state;
        bool reduced_motion;
        bool pulses;
        bool painted;
    };
    const ui::Rect inside{100, 100, 164, 184};  // 64 × 84: one point per design unit
    const ui::Rect outside{-500, -500, -436, -416};
    const Case cases[] = {
        {"working", inside, CampusAgentState::Working, false, true, true},
        {"working, reduced motion", inside, CampusAgentState::Working, true, false, true},
        {"ready", inside, CampusAgentState::Ready, false, false, true},
        {"working outside the clip", outside, CampusAgentState::Working, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_frame([&](ImDrawList& painter) {
            const int before = painter.VtxBuffer.Size;
            painter.PushClipRect(ImVec2(0, 0), ImVec2(400, 400), false);
            const bool pulses = paint_campus_robot(painter, ui::Texture{77, 1536, 336}, c.box, 0, "abc", c.state, c.reduced_motion, 0.0);
            painter.PopClipRect();
            EXPECT_EQ(pulses, c.pulses);
            EXPECT_EQ(painter.VtxBuffer.Size > before, c.painted);
            if (c.state == CampusAgentState::Working && c.reduced_motion) {
                // Each core square is 2.5 units wide and centred on its light point.
                const ui::testing::Bounds core = ui::testing::bounds_of(painter, steady, before);
                EXPECT_GT(core.count, 0);
                EXPECT_NEAR(core.left, 100 + 22.5f - 1.25f, 0.01f);
                EXPECT_NEAR(core.right, 100 + 41.5f + 1.25f, 0.01f);
                EXPECT_NEAR(core.top, 100 + 8 - 1.25f, 0.01f);
            }
        });
    }
}

}  // namespace
}  // namespace vantoril::campus::view
