// The "Voice dictation" window's texts drawn at the sizes the window gives them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "features/dictation/dictation_ui.h"
#include "features/dictation/service.h"
#include "features/dictation/view/dictation_button.h"
#include "ui/painters_headless.h"

namespace vantoril::dictation::view {
namespace {

class VoiceSettingsHeadless : public ui::testing::HeadlessPainters {};

// True when the window's painter drew `glyph` of the font baked at `size`, in `colour`.
bool drew_glyph_at_size(const ImDrawList& painter, const ui::Fonts& fonts, char32_t glyph, float size,
                        std::uint32_t colour) {
    const ImFontGlyph* g = fonts.font(ui::FontFamily::Proportional, size)->FindGlyph(static_cast<ImWchar>(glyph));
    if (!g) return false;
    const ImU32 c = ui::to_toolkit_color(ui::Color32::rgb(colour));
    for (const ImDrawVert& v : painter.VtxBuffer)
        if (v.col == c && v.uv.x == g->U0 && v.uv.y == g->V0) return true;
    return false;
}

TEST_F(VoiceSettingsHeadless, HeadingLineAndBackendLabelHaveTheirSizes) {
    // The window's body font, as the theme sets it.
    ImGui::GetIO().FontDefault = fonts_.font(fonts_.text_style(ui::TextStyle::Body));
    DictationUi ui(std::make_shared<DictationService>());
    ui.settings_open = true;
    struct Case {
        const char* what;
        char32_t glyph;
        float size;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"the VOICE DICTATION heading", U'V', 10.5f, 0x00EDFF},
        {"the line under it", U'D', 12.0f, 0xD4D4DA},
        {"the backend label", U'B', 11.0f, 0xA0A0AA},
    };
    run_frame([&](ImDrawList&) {
        draw_voice_settings_window(*frame_, ui);
        ImGuiWindow* window = ImGui::FindWindowByName("Voice dictation###voice-dictation-settings");
        ASSERT_NE(window, nullptr);
        for (const Case& c : cases)
            EXPECT_TRUE(drew_glyph_at_size(*window->DrawList, fonts_, c.glyph, c.size, c.colour)) << c.what;
    });
    EXPECT_TRUE(ui.settings_open);
}

}  // namespace
}  // namespace vantoril::dictation::view
