#include <gtest/gtest.h>

#include "ui/painters.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

TEST(CollapseWhitespaceTest, JoinsWordsWithSingleSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  INPUT  ", "INPUT"},
        {"Live\ntools\t\tnow", "Live tools now"},
        {"a\u00A0\u2003b", "a b"},
        {"", ""},
        {" \n ", ""},
        {"caf\u00E9 \u2014 bar", "caf\u00E9 \u2014 bar"},
    };
    for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.in), c.out) << c.in;
}

TEST(BrandRampTest, StartsAndEndsOnTheOuterStops) {
    EXPECT_EQ(brand_ramp(0.0f), Color32::rgb(0x2D7AFF));
    EXPECT_EQ(brand_ramp(0.5f), ACCENT_VIOLET);
    EXPECT_EQ(brand_ramp(1.0f), ACCENT_PINK);
    EXPECT_EQ(brand_ramp(24.0f / 24.0f), ACCENT_PINK);  // the last segment ends in pink
    EXPECT_EQ(brand_ramp(0.125f), lerp_color_unmultiplied(BRAND_STOPS[0], BRAND_STOPS[1], 0.5f));
}

}  // namespace
}  // namespace vantoril::ui
