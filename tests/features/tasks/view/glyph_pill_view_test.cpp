// A glyph pill drawn headless: the glyph in monospace 12 points in the pill's
// colour, then its text upper-cased in monospace 10 points in the bright text
// colour.
#include <gtest/gtest.h>
#include <imgui.h>

#include "features/tasks/view/task_inspector.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

class GlyphPillView : public ui::testing::HeadlessPainters {};

// True when a glyph of `font` for `c` is painted, in `color` when given.
bool draws_glyph(const ImDrawList& painter, const ImFont* font, ImWchar c, std::optional<ImU32> color = {}) {
    const ImFontGlyph* glyph = font ? font->FindGlyphNoFallback(c) : nullptr;
    if (!glyph) return false;
    for (const ImDrawVert& v : painter.VtxBuffer)
        if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0 && (!color || v.col == *color)) return true;
    return false;
}

TEST_F(GlyphPillView, TheTextIsUpperCasedBesideTheGlyph) {
    const ImFont* glyph_font = fonts_.font(ui::FontFamily::Monospace, 12.0f);
    const ImFont* text_font = fonts_.font(ui::FontFamily::Monospace, 10.0f);
    ASSERT_TRUE(glyph_font && text_font);
    const ui::Color32 amber = ui::Color32::rgb(0xFFB20A);
    ImDrawList* drawn = nullptr;
    run_frame([&](ImDrawList& painter) {
        draw_glyph_pill(*frame_, GlyphPill{"!", amber, "not attested"});
        drawn = &painter;
    });
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(draws_glyph(*drawn, glyph_font, '!', col(amber)));
    EXPECT_TRUE(draws_glyph(*drawn, text_font, 'N', col(ui::TEXT)));
    EXPECT_TRUE(draws_glyph(*drawn, text_font, 'A', col(ui::TEXT)));
    EXPECT_FALSE(draws_glyph(*drawn, text_font, 'n')) << "lower case shown as given";
}

}  // namespace
}  // namespace vantoril::window::view
