// The console toolbar's status region and the provider diagnostics block:
// what it shows, what it copies, and how tall it may grow.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/painters_headless.h"
#include "desks/view/console_toolbar.h"

namespace vantoril::window::view {
namespace {

class ProviderDiagnosticsTest : public ui::testing::HeadlessPainters {
protected:
    // Draws the block and returns the "Copy diagnostics" button's centre.
    ImVec2 draw(std::string_view text, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        ImVec2 centre;
        run_frame(
            [&](ImDrawList&) {
                draw_provider_diagnostics(*frame_, ProtocolFamily::Codex, DiagnosticsState::NothingReceived, text);
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                centre = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
            },
            pointer, down);
        return centre;
    }
    ImGuiWindow* scroll_area() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("codex-provider-diagnostics") != std::string_view::npos) return w;
        return nullptr;
    }
};

TEST_F(ProviderDiagnosticsTest, BlankTextShowsTheNoteButCopiesTheBlanks) {
    const std::string blanks = "  \n \n";
    ImVec2 button = draw(blanks);
    draw(blanks, button);
    draw(blanks, button, true);
    draw(blanks, button, false);
    const char* copied = ImGui::GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied), blanks);
}

TEST_F(ProviderDiagnosticsTest, LongTextScrollsInsideOneHundredTwentyPoints) {
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "stderr line " + std::to_string(i) + "\n";
    draw(long_text);
    draw(long_text);
    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);
    EXPECT_FLOAT_EQ(area->Size.y, 120.0f);
    EXPECT_GT(area->ContentSize.y, 120.0f);

    draw("one line");
    draw("one line");
    area = scroll_area();
    ASSERT_NE(area, nullptr);
    EXPECT_LT(area->Size.y, 60.0f);
}

TEST(ConsoleToolbar, StatusRegionKeepsRoomForTheControls) {
    EXPECT_FLOAT_EQ(console_status_region_width(250.0f), 64.0f);
    EXPECT_FLOAT_EQ(console_status_region_width(800.0f), 590.0f);
    EXPECT_EQ(diagnostics_state_label(DiagnosticsState::ErrorReported), "error reported");
    EXPECT_EQ(diagnostics_state_label(DiagnosticsState::OutputAvailable), "output available");
    EXPECT_EQ(diagnostics_state_label(DiagnosticsState::NothingReceived), "nothing received yet");
}

}  // namespace
}  // namespace vantoril::window::view
