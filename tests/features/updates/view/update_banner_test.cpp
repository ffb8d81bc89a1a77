/*
 * Drives the update button, its dialog and the release notes window through headless ImGui frames,
 * then reads the outcome from ImGui's own windows and draw lists. Windows are looked up by name,
 * while buttons and error text are recognised by the colour of their vertices. The update state
 * lasts across frames, whereas the returned actions belong to a single frame. Tests therefore run
 * a few frames to let the layout settle, find a button, and press and release over it in separate
 * frames.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "ui/painters_headless.h"
#include "features/updates/view/release_notes_window.h"
#include "features/updates/view/update_banner.h"

namespace vantoril::updates::view {
namespace {

class UpdateBannerHeadless : public ui::testing::HeadlessPainters {
protected:
    const ui::Rect bar{0, 0, 800, 40};
    UpdateState state;
    // The default pointer lies outside the bar, so a plain call draws a frame without hovering
    // over anything.
    UpdateUiActions frame_with(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        UpdateUiActions actions;
        run_frame([&](ImDrawList&) { actions = update_status_ui(*frame_, state, bar); }, pointer, down);
        return actions;
    }
    // Works out where the button must be from its label: text width plus padding on both sides,
    // with the right edge kButtonRightGap short of the bar's. The label is dereferenced unchecked,
    // so `state.release` has to be set first.
    ImVec2 button_centre() {
        const std::string label = *update_button_label(state);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        const float width = size.x + 2 * ImGui::GetStyle().FramePadding.x;
        return ImVec2(bar.right - kButtonRightGap - width * 0.5f, bar.center().y);
    }
    // ImGui keeps a window after it stops being drawn, so finding it is not enough. WasActive is
    // copied from Active when the next frame starts and so describes the frame before the latest
    // one; run two frames after a change before asking.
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
    // The release above set `dialog_open`; two more frames let WasActive catch up with the dialog.
    frame_with();
    frame_with();
    // ImGui identifies a window by the part from ### on, so the title text before it plays no role
    // in the lookup.
    ASSERT_TRUE(drawn("Update Polvane###update-dialog"));
    ImGuiWindow* dialog = ImGui::FindWindowByName("Update Polvane###update-dialog");
    EXPECT_GT(ui::testing::bounds_of(*dialog->DrawList, ui::Color32::rgb(0xFF8080)).count, 0)
        << "the failure is drawn in #FF8080";
}

// The dialog's buttons, top to bottom: the frames drawn in the button colour.
std::vector<ui::testing::Bounds> dialog_buttons() {
    ImGuiWindow* dialog = ImGui::FindWindowByName("Update Polvane###update-dialog");
    std::vector<ui::testing::Bounds> out;
    if (!dialog || !dialog->WasActive) return out;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Button);
    // One frame's vertices come together (every other one beside its
    // anti-aliased fringe); its label's glyphs stand between two frames.
    int last = -10;
    const ImVector<ImDrawVert>& vertices = dialog->DrawList->VtxBuffer;
    for (int i = 0; i < vertices.Size; ++i) {
        // ImGui draws a hovered or held button in another colour, which this test skips. Callers
        // need the pointer away from the dialog in the latest frame.
        if (vertices[i].col != colour) continue;
        // Matching vertices at 40, 42 and 44 stay in one frame; the next at 90 is 46 further on
        // and opens a new one. Starting `last` at -10 makes even vertex 0 open a frame, so
        // out.back() below is never taken from an empty list.
        if (i - last > 2) out.push_back({});
        last = i;
        const ImVec2 p = vertices[i].pos;
        ui::testing::Bounds& b = out.back();
        b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
        ++b.count;
    }
    // Callers take front() as the topmost button, whatever order the buttons were drawn in.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.top < b.top; });
    return out;
}

// Each state of the dialog offers its own buttons above "Later"; the first
// does what its state allows, and "Close Polvane and install" only ever
// appears once the installer is verified.
TEST_F(UpdateBannerHeadless, EachStateOffersItsOwnWayOn) {
    enum class First { Download, Install, Later };
    struct Case {
        const char* name;
        bool downloading;
        bool installer;
        std::size_t buttons;
        First first;
    };
    // The button counts include "Later". While downloading it is the only one, so it is also the
    // first.
    const Case cases[] = {
        {"failed verification", false, false, 2, First::Download},
        {"downloading", true, false, 1, First::Later},
        {"installer ready", false, true, 2, First::Install},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Release release;
        release.version = "0.2.0";
        release.notes = "Sturdier ropes.";
        // The fixture's state outlives a case; without the reset an installer or a confirmation
        // would leak into the next.
        state = UpdateState{};
        state.release = release;
        state.dialog_open = true;
        state.downloading = c.downloading;
        if (c.installer) state.installer = VerifiedInstaller{"/cache/verified-abc123/Polvane-Setup", 3, {}};
        else state.error = "Installer integrity verification failed";
        for (int i = 0; i < 3; ++i) frame_with();
        const std::vector<ui::testing::Bounds> buttons = dialog_buttons();
        ASSERT_EQ(buttons.size(), c.buttons);
        if (!c.installer) {
            ImGuiWindow* dialog = ImGui::FindWindowByName("Update Polvane###update-dialog");
            const ui::testing::Bounds error = ui::testing::bounds_of(*dialog->DrawList, ui::Color32::rgb(0xFF8080));
            ASSERT_GT(error.count, 0);
            // y grows downwards: the lowest point of the error text must lie above the top edge of
            // the first button.
            EXPECT_LT(error.bottom, buttons.front().top) << "the failure stands above the buttons";
        }
        const ImVec2 at((buttons.front().left + buttons.front().right) * 0.5f,
                        (buttons.front().top + buttons.front().bottom) * 0.5f);
        UpdateUiActions acted;
        for (bool down : {true, false}) {
            const UpdateUiActions a = frame_with(at, down);
            // The action may be reported in either the press or the release frame, so both are
            // merged.
            acted.start_download = acted.start_download || a.start_download;
            acted.confirmed = acted.confirmed || a.confirmed;
        }
        // The dialog only asks for the download: in the first case `start_download` is reported
        // while `state.downloading` stays false.
        EXPECT_EQ(acted.start_download, c.first == First::Download);
        EXPECT_EQ(acted.confirmed, c.first == First::Install);
        EXPECT_EQ(state.install_confirmed, c.first == First::Install);
        EXPECT_EQ(state.dialog_open, c.first == First::Download) << "install and Later both close the dialog";
        EXPECT_EQ(state.downloading, c.downloading) << "Later leaves a running download alone";
    }
}


class ReleaseNotesWindowHeadless : public ui::testing::HeadlessPainters {};

// With nothing to list the window holds one line and its buttons: it fits
// them whole, with no scroll bar beside them.
TEST_F(ReleaseNotesWindowHeadless, AnEmptyListFitsWithoutAScrollBar) {
    const ui::Rect screen{0, 0, 800, 600};
    const window::view::ReleaseNotesModel model{"What's new in Polvane", {}, false};
    // Sizes and scroll bars follow content measured in earlier frames, so the window gets several
    // to settle before it is judged.
    for (int i = 0; i < 8; ++i)
        run_frame([&](ImDrawList&) { (void)window::view::draw_release_notes_window(*frame_, screen, model); });
    ImGuiWindow* notes = ImGui::FindWindowByName("What's new in Polvane###release-notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_FALSE(notes->ScrollbarY) << "content " << notes->ContentSize.y << " in " << notes->Size.y;
}

// Opened in a wide main window that is then made as small as it goes, the
// window comes back inside it, close box and all.
TEST_F(ReleaseNotesWindowHeadless, AMainWindowShrunkUnderItKeepsItInside) {
    static constexpr std::string_view kNotes[] = {"One note."};
    const window::Release release{"0.1.4", "2026-10-16", kNotes};
    const window::Release* const listed[] = {&release};
    const window::view::ReleaseNotesModel model{"What's new in Polvane", listed, false};
    const ui::Rect wide{0, 0, 1380, 850}, small{0, 0, 960, 600};
    for (int i = 0; i < 4; ++i)
        run_frame([&](ImDrawList&) { (void)window::view::draw_release_notes_window(*frame_, wide, model); });
    ImGuiWindow* notes = ImGui::FindWindowByName("What's new in Polvane###release-notes");
    ASSERT_NE(notes, nullptr);
    // Guards the premise: unless the right edge lies beyond 960 here, shrinking would have nothing
    // to correct and the checks below would prove nothing.
    EXPECT_GT(notes->Pos.x + notes->Size.x, small.right) << "the wide window's place runs past the small one";
    // The same ImGui window is drawn on, so `notes` stays valid and keeps its old place until the
    // code pulls it in. Touching an edge of the small window counts as inside.
    for (int i = 0; i < 4; ++i)
        run_frame([&](ImDrawList&) { (void)window::view::draw_release_notes_window(*frame_, small, model); });
    EXPECT_GE(notes->Pos.x, small.left);
    EXPECT_LE(notes->Pos.x + notes->Size.x, small.right);
    EXPECT_GE(notes->Pos.y, small.top);
    EXPECT_LE(notes->Pos.y + notes->Size.y, small.bottom);
}

}  // namespace
}  // namespace vantoril::updates::view
