#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/painters_headless.h"
#include "features/updates/view/release_notes_window.h"
#include "features/updates/view/update_banner.h"

namespace vantoril::updates::view {
namespace {

class UpdateBannerHeadless : public ui::testing::HeadlessPainters {
protected:
    const ui::Rect bar{0, 0, 800, 40};
    UpdateState state;
    UpdateUiActions frame_with(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        UpdateUiActions actions;
        run_frame([&](ImDrawList&) { actions = update_status_ui(*frame_, state, bar); }, pointer, down);
        return actions;
    }
    ImVec2 button_centre() {
        const std::string label = *update_button_label(state);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        const float width = size.x + 2 * ImGui::GetStyle().FramePadding.x;
        return ImVec2(bar.right - kButtonRightGap - width * 0.5f, bar.center().y);
    }
    static bool drawn(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->WasActive;
    }
};

TEST_F(UpdateBannerHeadless, NoReleaseNoButton) {
    frame_with();
    frame_with();
    EXPECT_FALSE(drawn("##update-button"));
}

TEST_F(UpdateBannerHeadless, ButtonOpensTheDialogWhichShowsTheErrorInItsColour) {
    Release release;
    release.version = "0.1.5";
    release.notes = "Sturdier ropes.";
    state.release = release;
    state.error = "Installer integrity verification failed";
    frame_with();
    const ImVec2 at = button_centre();
    frame_with(at, true);
    frame_with(at, false);
    EXPECT_TRUE(state.dialog_open);
    frame_with();
    frame_with();
    ASSERT_TRUE(drawn("Update Polvane###update-dialog"));
    ImGuiWindow* dialog = ImGui::FindWindowByName("Update Polvane###update-dialog");
    EXPECT_GT(ui::testing::bounds_of(*dialog->DrawList, ui::Color32::rgb(0xFF8080)).count, 0)
        << "the failure is drawn in #FF8080";
}


class ReleaseNotesWindowHeadless : public ui::testing::HeadlessPainters {};

// With nothing to list the window holds one line and its buttons: it fits
// them whole, with no scroll bar beside them.
TEST_F(ReleaseNotesWindowHeadless, AnEmptyListFitsWithoutAScrollBar) {
    const ui::Rect screen{0, 0, 800, 600};
    const window::view::ReleaseNotesModel model{"What's new in Polvane", {}, false};
    for (int i = 0; i < 8; ++i)
        run_frame([&](ImDrawList&) { (void)window::view::draw_release_notes_window(*frame_, screen, model); });
    ImGuiWindow* notes = ImGui::FindWindowByName("What's new in Polvane###release-notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_FALSE(notes->ScrollbarY) << "content " << notes->ContentSize.y << " in " << notes->Size.y;
}

}  // namespace
}  // namespace vantoril::updates::view
