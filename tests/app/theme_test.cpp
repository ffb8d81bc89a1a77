/*
 * Checks that applying the theme leaves Dear ImGui with the palette's colours, the spacing and the
 * text styles listed here. The fixture makes a fresh ImGui context over the shared font atlas for
 * each test, applies the theme to it and destroys it afterwards, so the tests only read style
 * values and need no window or frame.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/theme.h"
#include "ui/shared_fonts.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/palette.h"

namespace vantoril::app {
namespace {

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context borrows the shared atlas instead of owning one, so destroying it in TearDown
        // leaves the atlas alive for the next test.
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        fonts_ = ui::testing::shared_fonts().fonts;
        // A light style first: the theme replaces it whatever was there.
        ImGui::StyleColorsLight();
        // Must follow CreateContext, since ImGui's style belongs to the current context.
        apply_theme(fonts_);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // Packs the float colour with ImGui's own rounding to bytes, so it can be compared exactly
    // with a packed palette colour, without a tolerance.
    static ImU32 packed(ImGuiCol slot) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[slot]); }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
};

TEST_F(ThemeTest, TheTextStylesHaveTheirSizesAndFamilies) {
    struct Case {
        ui::TextStyle style;
        float size;
        ui::FontFamily family;
    };
    for (const Case& c : {Case{ui::TextStyle::Body, 14.5f, ui::FontFamily::Proportional},
                          Case{ui::TextStyle::Button, 14.5f, ui::FontFamily::Proportional},
                          Case{ui::TextStyle::Small, 12.0f, ui::FontFamily::Proportional},
                          Case{ui::TextStyle::Monospace, 13.0f, ui::FontFamily::Monospace},
                          Case{ui::TextStyle::Heading, 24.0f, ui::FontFamily::Proportional}}) {
        // Puts the style's enum number in the failure message: every case fails at the same two
        // lines and could not be told apart otherwise.
        SCOPED_TRACE(static_cast<int>(c.style));
        const ui::FontSpec spec = fonts_.text_style(c.style);
        EXPECT_FLOAT_EQ(spec.size, c.size);
        EXPECT_EQ(spec.family, c.family);
    }
}

TEST_F(ThemeTest, TheStyleIsDarkWithThePalettesColoursAndSpacing) {
    EXPECT_EQ(packed(ImGuiCol_Text), ui::to_toolkit_color(ui::TEXT));
    EXPECT_EQ(packed(ImGuiCol_TextDisabled), ui::to_toolkit_color(ui::at_percent(ui::TEXT, 60)));
    EXPECT_EQ(packed(ImGuiCol_WindowBg), ui::to_toolkit_color(ui::SURFACE_BLACK));
    EXPECT_EQ(packed(ImGuiCol_PopupBg), ui::to_toolkit_color(ui::SURFACE_1));
    EXPECT_EQ(packed(ImGuiCol_Border), ui::to_toolkit_color(ui::LINE_STRONG));
    EXPECT_EQ(packed(ImGuiCol_FrameBg), ui::to_toolkit_color(ui::SURFACE_0));
    EXPECT_EQ(packed(ImGuiCol_Button), ui::to_toolkit_color(ui::SURFACE_2));
    EXPECT_EQ(packed(ImGuiCol_ButtonHovered), ui::to_toolkit_color(ui::SURFACE_HOVER));
    EXPECT_EQ(packed(ImGuiCol_ButtonActive), ui::to_toolkit_color(ui::SURFACE_PRESSED));
    EXPECT_EQ(packed(ImGuiCol_TextSelectedBg), ui::to_toolkit_color(ui::Color32{76, 35, 107, 107}));

    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(style.WindowRounding, 3.0f);
    EXPECT_FLOAT_EQ(style.PopupRounding, 3.0f);
    EXPECT_FLOAT_EQ(style.FrameRounding, 2.0f);
    EXPECT_FLOAT_EQ(style.ItemSpacing.x, 8.0f);
    EXPECT_FLOAT_EQ(style.ItemSpacing.y, 6.0f);
    EXPECT_FLOAT_EQ(style.FramePadding.x, 9.0f);
    EXPECT_FLOAT_EQ(style.FramePadding.y, 4.0f);
    EXPECT_FLOAT_EQ(style.WindowPadding.x, 14.0f);
    EXPECT_FLOAT_EQ(style.WindowPadding.y, 14.0f);
    EXPECT_FLOAT_EQ(style.IndentSpacing, 18.0f);
    EXPECT_FLOAT_EQ(style.ScrollbarSize, 6.0f);
    EXPECT_FLOAT_EQ(style.GrabMinSize, 24.0f);
}

}  // namespace
}  // namespace vantoril::app
