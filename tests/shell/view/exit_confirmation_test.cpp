// The exit confirmation drawn headless: its two states.
#include "shell/view/exit_confirmation.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

class ExitConfirmationTest : public ui::testing::HeadlessPainters {
protected:
    // One frame of the window; its painter afterwards.
    const ImDrawList& draw(bool stopping) {
        run_frame([&](ImDrawList&) { (void)draw_exit_confirmation(*frame_, stopping); });
        ImGuiWindow* window = ImGui::FindWindowByName(kExitConfirmationTitle);
        EXPECT_NE(window, nullptr);
        return *window->DrawList;
    }
};

TEST_F(ExitConfirmationTest, StoppingTurnsASpinnerBesideItsLabelAndAskingDoesNot) {
    struct Case {
        bool stopping;
        bool spinner;
    };
    for (const Case c : {Case{false, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.stopping);
        const ImDrawList& painter = draw(c.stopping);
        EXPECT_EQ(ui::testing::bounds_of(painter, ui::ACCENT_CYAN).count > 0, c.spinner);
        // A turning spinner keeps the window repainting.
        EXPECT_EQ(repaint_.deadline().has_value(), c.spinner);
        (void)repaint_.take_wait(ui::RepaintScheduler::Clock::now() + std::chrono::hours(1));
    }
}

}  // namespace
}  // namespace vantoril::window::view
