// The "New tab" window's frame drawn headless: shown only while open, its
// first width, and its title bar's close control clearing the open flag.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "shell/view/new_tab_dialog.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class NewTabWindowTest : public ui::testing::HeadlessPainters {
protected:
    // The display is more than twice as wide as the window, so its first width can show without
    // the screen's edge in the way.
    void SetUp() override {
        HeadlessPainters::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
    }
    std::optional<NewTabRequest> frame(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        std::optional<NewTabRequest> request;
        run_frame([&](ImDrawList&) { request = show_new_tab_window(*frame_, dialog_, {}, {}); }, pointer, down);
        return request;
    }
    // ImGui keeps a window's record after it stops being drawn, so finding the name is not enough;
    // `Active` tells whether the latest frame began it.
    static ImGuiWindow* shown() {
        ImGuiWindow* w = ImGui::FindWindowByName("New tab");
        return w && w->Active ? w : nullptr;
    }
    NewTabDialog dialog_;
};

TEST_F(NewTabWindowTest, ShownWhileOpenAndItsCloseControlClosesIt) {
    EXPECT_FALSE(frame().has_value());
    frame();
    EXPECT_EQ(shown(), nullptr) << "nothing while the flag is clear";

    dialog_.open = true;
    frame();
    frame();
    ImGuiWindow* window = shown();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, kNewTabWindowWidth);
    EXPECT_EQ(kNewTabWindowWidth, 560.0f);
    EXPECT_TRUE(dialog_.open) << "drawing alone keeps it open";

    // The close control: found by pointing along the title bar.
    const ImGuiID close = window->GetID("#CLOSE");
    const ImRect bar = window->TitleBarRect();
    std::optional<ImVec2> at;
    // Scans leftwards from the right end at half the bar's height and stops at the first hit,
    // which leaves the pointer already resting on the control. The clicks below therefore need
    // only a press and a release, with no hovering frame first.
    for (float x = bar.Max.x - 1; x > bar.Min.x && !at; x -= 2) {
        const ImVec2 point(x, (bar.Min.y + bar.Max.y) / 2);
        frame(point);
        if (GImGui->HoveredId == close) at = point;
    }
    ASSERT_TRUE(at.has_value()) << "a close control in the title bar";
    EXPECT_TRUE(dialog_.open);
    frame(*at, true);
    frame(*at, false);
    EXPECT_FALSE(dialog_.open);
    // The window was still begun in the frame of the release, so one more frame has to pass before
    // it stops being active.
    frame();
    EXPECT_EQ(shown(), nullptr);
}

}  // namespace
}  // namespace vantoril::window::view
