// The console toolbar's status region and the provider diagnostics block:
// what it shows, what it copies, and how tall it may grow.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/painters_headless.h"
#include "conversation/console_state.h"
#include "conversation/transcript_measure.h"
#include "desks/view/console_toolbar.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

// A copy is tested in four draws: the first tells where the button is, and the next three hover
// it, press it and release it.
class ProviderDiagnosticsTest : public ui::testing::HeadlessPainters {
protected:
    // Draws the block and returns the "Copy diagnostics" button's centre.
    ImVec2 draw(std::string_view text, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        ImVec2 centre;
        run_frame(
            [&](ImDrawList&) {
                draw_provider_diagnostics(*frame_, DiagnosticsState::NothingReceived, text);
                // ImGui reports the rectangle of the item submitted last, so this is the button
                // only as long as the block draws nothing after it.
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                centre = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
            },
            pointer, down);
        return centre;
    }
    // Finds the block's scrolling window by a part of its name, since ImGui puts the parent's name
    // in front of a child's. It returns null if the block was never drawn with one. ImGui keeps a
    // window after its frame, so a result can be read between frames.
    ImGuiWindow* scroll_area() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("provider-diagnostics") != std::string_view::npos) return w;
        return nullptr;
    }
};

TEST_F(ProviderDiagnosticsTest, BlankTextShowsTheNoteButCopiesTheBlanks) {
    const std::string blanks = "  \n \n";
    ImVec2 button = draw(blanks);
    draw(blanks, button);
    draw(blanks, button, true);
    // The button acts on the release, so the clipboard is filled only by this frame.
    draw(blanks, button, false);
    const char* copied = ImGui::GetClipboardText();
    // Must stop the test on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied), blanks);
}

// A provider's coloured log lines show without their escape codes; "Copy
// diagnostics" still copies them as received.
TEST_F(ProviderDiagnosticsTest, ColourCodesAreNotShownButCopied) {
    const std::string coloured = "\x1b[2m2026-01-01T10:00:00Z\x1b[0m \x1b[31mERROR\x1b[0m codex: failed\n";
    std::string logged;
    run_frame([&](ImDrawList&) {
        // Logging gathers the text of the items as ImGui draws them, which shows what a reader
        // sees. It has to start and finish within the frame.
        ImGui::LogToBuffer();
        draw_provider_diagnostics(*frame_, DiagnosticsState::ErrorReported, coloured);
        // Copied out before LogFinish, which empties the buffer.
        logged = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    // The three coloured pieces must join up with just their own spaces between them, so removing
    // a code may leave no gap.
    EXPECT_NE(logged.find("2026-01-01T10:00:00Z ERROR codex: failed"), std::string::npos) << logged;
    EXPECT_EQ(logged.find('\x1b'), std::string::npos) << "no escape shown";
    const ImVec2 button = draw(coloured);
    draw(coloured, button);
    draw(coloured, button, true);
    draw(coloured, button, false);
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), coloured);
}

TEST_F(ProviderDiagnosticsTest, LongTextScrollsInsideOneHundredTwentyPoints) {
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "stderr line " + std::to_string(i) + "\n";
    // Drawn twice because ImGui sizes a scrolling area by the content it measured in the frame
    // before.
    draw(long_text);
    draw(long_text);
    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);
    // Size is the height of the visible area and ContentSize that of the text in it: 200 lines
    // stay reachable by scrolling while the block stops at 120 points.
    EXPECT_FLOAT_EQ(area->Size.y, 120.0f);
    EXPECT_GT(area->ContentSize.y, 120.0f);

    // The same window must shrink again for short text, which shows that 120 points is a ceiling
    // and not a fixed height.
    draw("one line");
    draw("one line");
    area = scroll_area();
    ASSERT_NE(area, nullptr);
    EXPECT_LT(area->Size.y, 60.0f);
}

class ConsoleToolbarTest : public ui::testing::HeadlessPainters {};

// The diagnostics toggle, the row's last control, ends inside the panel in
// every layout and at the width a desk's conversation gets by default.
TEST_F(ConsoleToolbarTest, EveryControlFitsBesideTheStatus) {
    struct Case {
        float width;
        conversation::ConsoleLayout layout;
        std::uint64_t unread;
    };
    for (const Case c : {Case{640.0f, conversation::ConsoleLayout::Console, 0},
                         Case{640.0f, conversation::ConsoleLayout::Assistant, 0},
                         Case{520.0f, conversation::ConsoleLayout::Chat, 12}}) {
        // Assigned before run_frame, so the panel has the case's width when it is drawn.
        window_size_ = ImVec2(c.width, 200.0f);
        auto console = conversation::new_conversation_state();
        conversation::set_console_layout(console, c.layout);
        console.unread = c.unread;
        float right = 0.0f, limit = 0.0f;
        run_frame([&](ImDrawList&) {
            // Taken before anything is drawn, while the cursor still stands at the start of the
            // row: its position plus the width left gives the panel's right edge.
            limit = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            draw_console_toolbar(*frame_, "Ready · gpt-5 · 12% context", console,
                                 DiagnosticsState::NothingReceived, false, false);
            // The rectangle of the last item, so the check covers the whole row only while the
            // toggle is drawn last.
            right = ImGui::GetItemRectMax().x;
        });
        EXPECT_LE(right, limit + 0.5f) << "panel " << c.width;
    }
}

// The mark beside the toggle names the diagnostics state; hovering the toggle
// shows the state, and a click on it is reported.
TEST_F(ConsoleToolbarTest, TheDiagnosticsToggleShowsItsStateAndReportsAClick) {
    // green and rose hold 1 where that mark is expected and 0 where it must be absent. With no
    // output received both are 0.
    struct Case {
        DiagnosticsState state;
        int green, rose;
    };
    for (const Case c : {Case{DiagnosticsState::OutputAvailable, 1, 0}, Case{DiagnosticsState::ErrorReported, 0, 1},
                         Case{DiagnosticsState::NothingReceived, 0, 0}}) {
        ui::testing::Bounds green, rose;
        run_frame([&](ImDrawList& painter) {
            draw_diagnostics_toggle(c.state, false);
            // The mark is recognised by its colour alone, so nothing else in this painter may use
            // either colour.
            green = ui::testing::bounds_of(painter, ui::OK_GREEN);
            rose = ui::testing::bounds_of(painter, ui::ERROR_ROSE);
        });
        EXPECT_EQ(green.count > 0, c.green == 1) << diagnostics_state_label(c.state);
        EXPECT_EQ(rose.count > 0, c.rose == 1) << diagnostics_state_label(c.state);
        if (c.green) EXPECT_NEAR(green.right - green.left, 6.0f, 0.5f);  // a dot of radius 3
        // The rose mark is measured both ways and must be exactly 6 by 6 points, while the round
        // green one gets some tolerance.
        if (c.rose) {
            EXPECT_FLOAT_EQ(rose.right - rose.left, 6.0f);
            EXPECT_FLOAT_EQ(rose.bottom - rose.top, 6.0f);
        }
    }
    ImVec2 centre;
    bool clicked = false;
    const auto frame = [&](ImVec2 pointer, bool down) {
        run_frame(
            [&](ImDrawList&) {
                // The draw call has to stand first: in the other order the || would skip drawing
                // the toggle once a click was seen.
                clicked = draw_diagnostics_toggle(DiagnosticsState::ErrorReported, true) || clicked;
                // A point inside the toggle, 10 points in and half a control high. It is computed
                // within the frame because the frame height depends on the current font.
                centre = ImVec2(ui::testing::kOrigin + 10.0f, ui::testing::kOrigin + ImGui::GetFrameHeight() / 2);
            },
            pointer, down);
    };
    // The first frame only fills in centre. The two hovering frames after it give the hover text
    // time to appear.
    frame(ImVec2(-1, -1), false);
    frame(centre, false);
    frame(centre, false);
    bool tooltip = false;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).starts_with("##Tooltip") && w->Active) tooltip = true;
    EXPECT_TRUE(tooltip);
    EXPECT_FALSE(clicked);
    frame(centre, true);
    frame(centre, false);
    EXPECT_TRUE(clicked);
}

// The status region shows the whole status as its hover text only when asked
// to; the toggle's own hover text is another.
TEST_F(ConsoleToolbarTest, TheStatusShowsWholeOnHoverOnlyWhereAsked) {
    const std::string status = "Ready \u00B7 a model whose name runs on and on \u00B7 12% context";
    for (const bool on_hover : {true, false}) {
        SCOPED_TRACE(on_hover);
        auto console = conversation::new_conversation_state();
        // The pointer rests just inside the start of the row, over the status text and away from
        // the toggle with its own hover text.
        const ImVec2 pointer(ui::testing::kOrigin + 8.0f, ui::testing::kOrigin + 6.0f);
        const auto frame = [&] {
            run_frame(
                [&](ImDrawList&) {
                    draw_console_toolbar(*frame_, status, console, DiagnosticsState::NothingReceived, false,
                                         on_hover);
                },
                pointer, false);
        };
        frame();
        frame();
        frame();
        // The window from the first round may still be in the list during the second, so Active is
        // what tells the two rounds apart.
        bool tooltip = false;
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with("##Tooltip") && w->Active) tooltip = true;
        EXPECT_EQ(tooltip, on_hover);
    }
}

// By default 210 points are kept for the controls: 800 leaves 590. A width of 250 would leave 40,
// which is raised to the minimum of 64. A second argument replaces the 210, so 800 with 340 leaves
// 460.
TEST(ConsoleToolbar, StatusRegionKeepsRoomForTheControls) {
    EXPECT_FLOAT_EQ(console_status_region_width(250.0f), 64.0f);
    EXPECT_FLOAT_EQ(console_status_region_width(800.0f), 590.0f);
    EXPECT_FLOAT_EQ(console_status_region_width(800.0f, 340.0f), 460.0f);
    EXPECT_EQ(diagnostics_state_label(DiagnosticsState::ErrorReported), "error reported");
    EXPECT_EQ(diagnostics_state_label(DiagnosticsState::OutputAvailable), "output available");
    EXPECT_EQ(diagnostics_state_label(DiagnosticsState::NothingReceived), "nothing received yet");
}

}  // namespace
}  // namespace vantoril::window::view
