/*
 * Checks the colour arithmetic that the painters rely on, with stored bytes as the expected
 * results. Colours are kept premultiplied: mixing and scaling give premultiplied bytes, and the
 * conversion for ImGui divides alpha out again. The first two groups are tables run through
 * parameterised tests, one test per row. The clear colour at the end is computed in floats and not
 * in bytes, so it is compared as floats.
 */
#include <gtest/gtest.h>

#include "ui/color.h"
#include "ui/frame.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

struct LerpCase {
    // Becomes part of the test's name, so it must be unique in its table and hold just letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    Color32 from;
    Color32 to;
    float t;
    Color32 expected;
};

class LerpColorTest : public ::testing::TestWithParam<LerpCase> {};

// The factor is clamped to 0..1, so 1.7 gives the target and −0.5 the start. Mixing toward alpha 0
// ends with all bytes 0, since the colour bytes are multiplied by the alpha.
TEST_P(LerpColorTest, MixesStoredBytes) {
    const auto& c = GetParam();
    Color32 got = lerp_color_unmultiplied(c.from, c.to, c.t);
    EXPECT_EQ(got.r, c.expected.r);
    EXPECT_EQ(got.g, c.expected.g);
    EXPECT_EQ(got.b, c.expected.b);
    EXPECT_EQ(got.a, c.expected.a);
}

INSTANTIATE_TEST_SUITE_P(
    Palette, LerpColorTest,
    ::testing::Values(
        LerpCase{"card_top_left", SURFACE_2, ACCENT_PINK, 0.035f, Color32::rgb(0x191319)},
        LerpCase{"card_top_right", SURFACE_2, ACCENT_PINK, 0.015f, Color32::rgb(0x151216)},
        LerpCase{"clamped_above_one", SURFACE_2, ACCENT_PINK, 1.7f, ACCENT_PINK},
        LerpCase{"clamped_below_zero", SURFACE_2, ACCENT_PINK, -0.5f, SURFACE_2},
        LerpCase{"both_transparent", TRANSPARENT, TRANSPARENT, 0.5f, TRANSPARENT},
        LerpCase{"toward_alpha_zero", BLACK, Color32{200, 100, 50, 0}, 1.0f, TRANSPARENT},
        LerpCase{"overflow_button_border", LINE_STRONG, ACCENT_CYAN, 0.4f, Color32::rgb(0x1F7E88)},
        // Translucent mixes are premultiplied once more: (100, 50, 0, 128) stays
        // at alpha 128 and its colour bytes are scaled by 128/255.
        LerpCase{"translucent_premultiplied_again", Color32{100, 50, 0, 128}, Color32{100, 50, 0, 128}, 0.3f,
                 Color32{50, 25, 0, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GammaCase {
    const char* name;
    Color32 color;
    float percent;
    Color32 expected;
};

class GammaMultiplyTest : public ::testing::TestWithParam<GammaCase> {};

// The percentage applies to all four bytes, rounded to the nearest: 45% of alpha 255 is 114.75,
// stored as 115. A result above 255 is clamped, so 300% of WHITE stays WHITE.
TEST_P(GammaMultiplyTest, ScalesEveryByte) {
    const auto& c = GetParam();
    Color32 got = at_percent(c.color, c.percent);
    EXPECT_EQ(got.r, c.expected.r);
    EXPECT_EQ(got.g, c.expected.g);
    EXPECT_EQ(got.b, c.expected.b);
    EXPECT_EQ(got.a, c.expected.a);
}

INSTANTIATE_TEST_SUITE_P(
    Palette, GammaMultiplyTest,
    ::testing::Values(GammaCase{"muted_45", TEXT_MUTED, 45, Color32{72, 72, 77, 115}},
                      GammaCase{"line_55", LINE, 55, Color32{18, 18, 20, 140}},
                      GammaCase{"selection_violet_42", ACCENT_VIOLET, 42, Color32{76, 35, 107, 107}},
                      GammaCase{"hover_cyan_55", ACCENT_CYAN, 55, Color32{0, 130, 140, 140}},
                      GammaCase{"pressed_pink_80", ACCENT_PINK, 80, Color32{204, 59, 157, 204}},
                      GammaCase{"open_violet_75", ACCENT_VIOLET, 75, Color32{137, 62, 191, 191}},
                      GammaCase{"white_75", WHITE, 75, Color32{191, 191, 191, 191}},
                      GammaCase{"clamped_above_255", WHITE, 300, WHITE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolkitColorTest, UndoesPremultiplicationOnce) {
    // Opaque colours pass unchanged, in the toolkit's ABGR packing.
    EXPECT_EQ(to_toolkit_color(Color32::rgb(0x112233)), 0xFF332211u);
    // Half-transparent white stored premultiplied becomes straight white.
    EXPECT_EQ(to_toolkit_color(Color32{128, 128, 128, 128}), 0x80FFFFFFu);
    // With alpha 0 there is no colour to recover and nothing to divide by; the result is plain 0.
    EXPECT_EQ(to_toolkit_color(TRANSPARENT), 0u);
}

// The window clears to grey 12 at alpha 180, premultiplied from the exact
// channels (rounding to bytes first would give 8/255, not 12·180/255²).
TEST(ClearColour, DefaultIsGreyTwelveAtAlpha180Premultiplied) {
    const NativeOptions options;
    EXPECT_EQ(options.clear_color, (Color32{12, 12, 12, 180}));
    const ClearChannels c = premultiplied_clear(options.clear_color);
    // Each channel is scaled to 0..1 before the multiplication by alpha, which gives about 0.0332
    // here.
    const float expected = 12.0f / 255.0f * 180.0f / 255.0f;
    EXPECT_FLOAT_EQ(c.r, expected);
    EXPECT_FLOAT_EQ(c.g, expected);
    EXPECT_FLOAT_EQ(c.b, expected);
    EXPECT_FLOAT_EQ(c.a, 180.0f / 255.0f);
    // Full alpha leaves the channels as they are: 51/255 = 0.2.
    const ClearChannels opaque = premultiplied_clear(Color32{255, 0, 51, 255});
    EXPECT_FLOAT_EQ(opaque.r, 1.0f);
    EXPECT_FLOAT_EQ(opaque.g, 0.0f);
    EXPECT_FLOAT_EQ(opaque.b, 0.2f);
    // Alpha 0 wipes out the colour channels too.
    EXPECT_FLOAT_EQ(premultiplied_clear(Color32{200, 200, 200, 0}).r, 0.0f);
}

}  // namespace
}  // namespace vantoril::ui
