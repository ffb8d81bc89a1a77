#include <gtest/gtest.h>

#include "ui/painters.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

TEST(BrandRampTest, StartsAndEndsOnTheOuterStops) {
    EXPECT_EQ(brand_ramp(0.0f), Color32::rgb(0x2D7AFF));
    EXPECT_EQ(brand_ramp(0.5f), ACCENT_VIOLET);
    EXPECT_EQ(brand_ramp(1.0f), ACCENT_PINK);
    EXPECT_EQ(brand_ramp(24.0f / 24.0f), ACCENT_PINK);  // the last segment ends in pink
    EXPECT_EQ(brand_ramp(0.125f), lerp_color_unmultiplied(BRAND_STOPS[0], BRAND_STOPS[1], 0.5f));
}

}  // namespace
}  // namespace vantoril::ui
