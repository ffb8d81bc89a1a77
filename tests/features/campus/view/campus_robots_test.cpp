// The robot picture and its grey texture, and the two robot painters: the
// full campus robot and the agent cards' head and shoulders.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "features/campus/view/campus_memory.h"
#include "features/campus/view/campus_view.h"
#include "ui/color.h"
#include "ui/image.h"
#include "ui/painters_headless.h"

namespace vantoril::campus::view {
namespace {

// Paints robots into a headless ImGui draw list and reads the result back from it: textured quads
// are told apart by the texture id of `kFake`, lights by their exact vertex colour. The first
// tests check what the painters build on, namely the decoded picture, its grey conversion and the
// texture kept in the window memory. `paint_campus_robot` is handed its texture, while
// `paint_agent_robot_sprite` finds it through the frame, so tests of the sprite store `kFake` in
// `memory_` before they paint.
class CampusRobotsTest : public ui::testing::HeadlessPainters {
protected:
    // A stand-in texture handle, so that the robot's draw command is told
    // apart from the font's.
    static constexpr ui::Texture kFake{77, 1536, 336};
    using Quad = ui::testing::ImageQuad;
    static std::vector<Quad> images(const ImDrawList& painter) { return ui::testing::images_of(painter, kFake.id); }
    // Vertices painted in exactly `colour`.
    static int vertices_of(const ImDrawList& painter, ImU32 colour) {
        // The match covers all four channels, so a vertex of the same hue at another alpha, such
        // as the transparent edge of an antialiased shape, is not counted.
        return static_cast<int>(std::count_if(painter.VtxBuffer.begin(), painter.VtxBuffer.end(),
                                              [&](const ImDrawVert& v) { return v.col == colour; }));
    }
};

TEST_F(CampusRobotsTest, ThePictureHoldsSixRobotsOnOneBaselineWithTheirLightsOnThem) {
    const std::span<const std::uint8_t> png = robot_atlas_png();
    // Bytes 24 to 28 of the header are read directly below, so a shorter buffer has to end the
    // test here.
    ASSERT_GT(png.size(), 29u);
    EXPECT_EQ(png[24], 8) << "8 bits a channel";
    EXPECT_EQ(png[25], 6) << "RGBA";
    EXPECT_EQ(png[28], 0) << "not interlaced";
    const Result<ui::RgbaImage> decoded = ui::decode_image(png);
    ASSERT_TRUE(decoded) << decoded.error();
    // The size checks are fatal because `alpha` indexes with a fixed row length of 1536 and the
    // loops run to row 335; a smaller picture would be read past its end.
    ASSERT_EQ(decoded->width, 1536);
    ASSERT_EQ(decoded->height, 336);
    // Four bytes a pixel with alpha last: (128, 120) reads byte (120 * 1536 + 128) * 4 + 3 =
    // 737795.
    auto alpha = [&](int x, int y) { return decoded->pixels[(static_cast<std::size_t>(y) * 1536 + x) * 4 + 3]; };
    for (int cell = 0; cell < 6; ++cell) {
        const int left = cell * 256;
        // `lowest` stays -1 for an empty cell. Rows are visited from the top down, so the last one
        // stored is the lowest row with a visible pixel.
        int lowest = -1, opaque = 0;
        for (int y = 0; y < 336; ++y)
            for (int x = left; x < left + 256; ++x)
                if (alpha(x, y) != 0) lowest = y, ++opaque;
        EXPECT_EQ(lowest, 321) << "cell " << cell << " stands on the common baseline";
        // Any alpha above zero counts here, and the bound is a fifth of the cell, 17203 pixels
        // after integer division.
        EXPECT_GT(opaque, 256 * 336 / 5) << "cell " << cell << " holds a robot";
        EXPECT_EQ(alpha(left, 0), 0) << "cell " << cell << ": a transparent background";
        EXPECT_EQ(alpha(left + 255, 335), 0) << cell;
        EXPECT_EQ(alpha(left + 128, 120), 255) << "cell " << cell << ": the head is opaque";
        // Light points are in design units, four picture pixels each (256 / 64 across, 336 / 84
        // down). A light at (22.5, 8) in cell 0 is looked up at pixel (90, 32).
        for (const ui::Vec2 p : robot_light_points(cell))
            EXPECT_EQ(alpha(left + static_cast<int>(p.x * 4), static_cast<int>(p.y * 4)), 255)
                << "cell " << cell << "'s light at (" << p.x << ", " << p.y << ") sits on the robot";
    }
    EXPECT_EQ(robot_light_points(1).size(), 1u);
    EXPECT_EQ(robot_light_points(4).size(), 1u);
    EXPECT_EQ(robot_light_points(3).size(), 2u);
}

TEST_F(CampusRobotsTest, GreyLevelsAreTheLargestChannelWithAlphaKept) {
    struct Case {
        std::array<std::uint8_t, 4> in, out;
    };
    // The first pixel becomes 230, the largest of 40, 206 and 230. The last one shows that alpha
    // takes no part: 90 stays 90 although alpha is 3.
    const Case cases[] = {{{40, 206, 230, 255}, {230, 230, 230, 255}},
                          {{255, 10, 0, 128}, {255, 255, 255, 128}},
                          {{0, 0, 0, 0}, {0, 0, 0, 0}},
                          {{12, 90, 7, 3}, {90, 90, 90, 3}}};
    // One row with a pixel per case; the pixel buffer starts empty and is filled by the next line,
    // which brings it to the four bytes a pixel that the size promises.
    ui::RgbaImage image{static_cast<int>(std::size(cases)), 1, {}};
    for (const Case& c : cases) image.pixels.insert(image.pixels.end(), c.in.begin(), c.in.end());
    grey_robot_pixels(image);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(image.pixels[i * 4 + k], cases[i].out[k]) << i << "/" << k;
}

TEST_F(CampusRobotsTest, TheTextureIsMadeOnceAndThenReadFromTheWindowMemory) {
    // Has to run before the first load, as it shows that the memory starts without a texture.
    EXPECT_FALSE(read_cached_texture(memory_, robot_atlas_texture_id()));
    const ui::Texture first = load_robot_atlas_texture(*frame_);
    EXPECT_EQ(first.width, 1536);
    EXPECT_EQ(first.height, 336);
    const std::optional<ui::Texture> kept = read_cached_texture(memory_, robot_atlas_texture_id());
    ASSERT_TRUE(kept) << "kept under the fixed id";
    EXPECT_EQ(kept->width, 1536);
    // A kept handle is used as it is, by both painters.
    store_cached_texture(memory_, robot_atlas_texture_id(), kFake);
    // The fake handle has replaced the real one under the same id, so getting 77 back shows that
    // the loader returned what was kept and did not make another texture.
    EXPECT_EQ(load_robot_atlas_texture(*frame_).id, kFake.id);
    run_frame([&](ImDrawList& painter) {
        paint_agent_robot_sprite(*frame_, painter, {0, 0, 40, 40}, kRoleWorker, "abc");
        EXPECT_EQ(images(painter).size(), 1u);
    });
    // Cleared memory: the next call makes it again.
    memory_ = ui::WidgetMemory{};
    // The width alone would also fit the fake; together with the next line it shows that the
    // emptied memory is filled again.
    EXPECT_EQ(load_robot_atlas_texture(*frame_).width, 1536);
    EXPECT_TRUE(read_cached_texture(memory_, robot_atlas_texture_id()));
}

TEST_F(CampusRobotsTest, ACampusRobotIsItsCellFittedAtItsAspectInItsTint) {
    struct Case {
        std::uint8_t role;
        const char* name;
        ui::Rect box;
        ui::Rect drawn;
    };
    // A cell is 64 by 84 design units, so a robot 80 high is 80 * 64 / 84 wide.
    const float w80 = 80.0f * 64 / 84;  // about 60.95
    // The shorter fit decides and the robot is centred along the other axis. In 116 x 80 the
    // height limits it and it spans x from about 27.5 to 88.5; in 64 x 200 the width limits it to
    // a height of 84, from 58 to 142 around the middle at 100.
    for (const Case& c : {Case{kRoleWorker, "abc", {0, 0, 116, 80}, {58 - w80 / 2, 0, 58 + w80 / 2, 80}},
                          Case{kRoleRoomManager, "abc", {0, 0, 64, 200}, {0, 58, 64, 142}},
                          Case{kRoleWorkspaceManager, "Ada", {10, 10, 90, 90}, {50 - w80 / 2, 10, 50 + w80 / 2, 90}}}) {
        const RobotLook look = choose_robot_look(c.name, c.role);
        run_frame([&](ImDrawList& painter) {
            paint_campus_robot(painter, kFake, c.box, c.role, c.name, CampusAgentState::Ready, false, 1.0);
            const std::vector<Quad> drawn = images(painter);
            // Guards `drawn[0]`. A fatal check leaves just this lambda, so the remaining cases
            // still run.
            ASSERT_EQ(drawn.size(), 1u) << c.name;
            EXPECT_NEAR(drawn[0].min.x, c.drawn.left, 1e-3f) << c.name;
            EXPECT_NEAR(drawn[0].min.y, c.drawn.top, 1e-3f) << c.name;
            EXPECT_NEAR(drawn[0].max.x, c.drawn.right, 1e-3f) << c.name;
            EXPECT_NEAR(drawn[0].max.y, c.drawn.bottom, 1e-3f) << c.name;
            // The six cells share one row of the texture, so a cell takes a sixth of the width and
            // the full height: cell 1 runs from 1/6 to 2/6.
            EXPECT_FLOAT_EQ(drawn[0].uv_min.x, static_cast<float>(look.cell) / 6) << c.name;
            EXPECT_FLOAT_EQ(drawn[0].uv_max.x, static_cast<float>(look.cell + 1) / 6) << c.name;
            EXPECT_FLOAT_EQ(drawn[0].uv_min.y, 0.0f);
            EXPECT_FLOAT_EQ(drawn[0].uv_max.y, 1.0f);
            EXPECT_EQ(drawn[0].colour, ui::to_toolkit_color(look.tint)) << c.name;
        });
    }
}

TEST_F(CampusRobotsTest, AWorkingRobotShowsSteadyLightsWithReducedMotionAndOthersNone) {
    const RobotLook look = choose_robot_look("abc", kRoleWorker);  // cell 0: two lights
    // Reduced motion holds the lights at 0.75 of the tint. The expected colour is built with the
    // same helper, so that rounding cannot make the exact match fail.
    const ImU32 core = ui::to_toolkit_color(ui::gamma_multiply(look.tint, 0.75f));
    struct Case {
        CampusAgentState state;
        int cores;  // four corners of each light's square
    };
    // Two lights with four corners make 8 vertices. The time passed is 5.0, and with reduced
    // motion it must not change the level.
    for (const Case c : {Case{CampusAgentState::Working, 8}, Case{CampusAgentState::Ready, 0}}) {
        run_frame([&](ImDrawList& painter) {
            paint_campus_robot(painter, kFake, {0, 0, 64, 84}, kRoleWorker, "abc", c.state, true, 5.0);
            EXPECT_EQ(vertices_of(painter, core), c.cores);
        });
    }
}

TEST_F(CampusRobotsTest, TheCardAvatarIsTheHeadAndShouldersAsWideAsItsBox) {
    store_cached_texture(memory_, robot_atlas_texture_id(), kFake);
    const RobotLook look = choose_robot_look("Bo", kRoleRoomManager);
    run_frame([&](ImDrawList& painter) {
        paint_agent_robot_sprite(*frame_, painter, {10, 20, 50, 60}, kRoleRoomManager, "Bo");
        const std::vector<Quad> drawn = images(painter);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].min.x, 10.0f);
        EXPECT_FLOAT_EQ(drawn[0].max.x, 50.0f);
        // The box is 40 wide, so the sprite is 40 * 50 / 64 = 31.25 high, which is 15.625 either
        // side of the box's middle at y = 40.
        EXPECT_FLOAT_EQ(drawn[0].min.y, 40.0f - 15.625f) << "50/64 of the width, centred";
        EXPECT_FLOAT_EQ(drawn[0].max.y, 40.0f + 15.625f);
        EXPECT_FLOAT_EQ(drawn[0].uv_min.x, 1.0f / 6);
        EXPECT_FLOAT_EQ(drawn[0].uv_max.x, 2.0f / 6);
        EXPECT_FLOAT_EQ(drawn[0].uv_min.y, 0.0f);
        // The top 50 of the 84 design units are shown, which is 200 of the picture's 336 rows.
        EXPECT_FLOAT_EQ(drawn[0].uv_max.y, 200.0f / 336);
        EXPECT_EQ(drawn[0].colour, ui::to_toolkit_color(look.tint));
    });
    EXPECT_FALSE(repaint_.deadline()) << "no lights, no repaint";
}

TEST_F(CampusRobotsTest, ARobotOutsideTheClipPaintsNothing) {
    store_cached_texture(memory_, robot_atlas_texture_id(), kFake);
    run_frame([&](ImDrawList& painter) {
        // With `false` the new clip replaces the current one instead of being cut down to it, so
        // the bounds below hold whatever clip the frame began with.
        painter.PushClipRect(ImVec2(0, 0), ImVec2(100, 100), false);
        // Working with motion allowed is the state in which lights would be painted, so the clip
        // alone has to keep them out.
        paint_campus_robot(painter, kFake, {200, 200, 264, 284}, kRoleWorker, "abc", CampusAgentState::Working, false, 1.0);
        paint_agent_robot_sprite(*frame_, painter, {-90, 10, -50, 50}, kRoleWorker, "abc");
        EXPECT_TRUE(images(painter).empty());
        const ImU32 tint = ui::to_toolkit_color(choose_robot_look("abc", kRoleWorker).tint);
        EXPECT_EQ(vertices_of(painter, tint), 0) << "no lights either";
        // The box runs from 80 to 120 and the clip ends at 100. The count of one covers the whole
        // list, so it also confirms that the two earlier calls added no quad.
        paint_agent_robot_sprite(*frame_, painter, {80, 80, 120, 120}, kRoleWorker, "abc");
        EXPECT_EQ(images(painter).size(), 1u) << "a box reaching into the clip is painted";
        painter.PopClipRect();
    });
}

}  // namespace
}  // namespace vantoril::campus::view
