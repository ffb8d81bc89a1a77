// A checkbox whose label does not fit wraps it at the window's edge; the box
// and the label both toggle it, and neither does while it is disabled.
#include <gtest/gtest.h>
#include <imgui.h>

#include "painters_headless.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::ui {
namespace {

// Long enough to need several lines in a 220-point window, yet short enough for one line at 800.
constexpr const char* kLong = "Automatically switch and continue on a provider-confirmed quota error";

class WrappingCheckbox : public testing::HeadlessPainters {
protected:
    struct Drawn {
        ImVec2 min, max;
        bool changed = false;
    };
    // Draws the checkbox in one frame and returns where it lies on screen. The default pointer is
    // outside the window, so a plain call only measures.
    Drawn draw(bool& value, bool disabled, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        Drawn d;
        run_frame(
            [&](ImDrawList&) {
                ImGui::BeginDisabled(disabled);
                // Taken before drawing, because the checkbox moves the cursor on.
                const ImVec2 start = ImGui::GetCursorScreenPos();
                d.changed = window::view::draw_wrapping_checkbox(kLong, value);
                d.min = start;
                d.max = ImGui::GetItemRectMax();
                ImGui::EndDisabled();
            },
            pointer, down);
        return d;
    }
    bool click(bool& value, bool disabled, ImVec2 at) {
        bool changed = false;
        // A click takes three frames: hover, press, release. The draw call stands to the left of
        // the || so that it runs in every frame; the other way round, an early change would skip
        // the release and leave the button held for the next click.
        for (bool down : {false, true, false}) changed = draw(value, disabled, at, down).changed || changed;
        return changed;
    }
};

TEST_F(WrappingCheckbox, AWideWindowKeepsOneLineAndANarrowOneWrapsInsideItsEdge) {
    bool value = false;
    window_size_ = ImVec2(800, 300);
    const Drawn wide = draw(value, false);
    // One line is the font height plus some frame padding, so less than two font heights means the
    // label did not wrap.
    EXPECT_LT(wide.max.y - wide.min.y, 2 * ImGui::GetFontSize());
    window_size_ = ImVec2(220, 300);
    const Drawn narrow = draw(value, false);
    EXPECT_LE(narrow.max.x, 220.0f);
    EXPECT_GT(narrow.max.y - narrow.min.y, 2 * ImGui::GetFontSize()) << "the label takes more than one line";
}

TEST_F(WrappingCheckbox, TheBoxAndTheWrappedLabelToggleItUnlessDisabled) {
    window_size_ = ImVec2(220, 300);
    bool value = false;
    // Drawn once just to learn the layout at this width, as the points to click are computed from
    // it.
    const Drawn at = draw(value, false);
    // The box is a square with sides of one frame height, so its middle is half of that from the
    // start in both directions.
    const ImVec2 box{at.min.x + ImGui::GetFrameHeight() / 2, at.min.y + ImGui::GetFrameHeight() / 2};
    // Half a font height above the bottom lands on the last wrapped line, and 30 points past the
    // box lands on its text.
    const ImVec2 label{at.min.x + ImGui::GetFrameHeight() + 30, at.max.y - ImGui::GetFontSize() / 2};
    struct Case {
        const char* name;
        ImVec2 where;
        bool disabled, toggles;
    };
    for (const Case& c : {Case{"box", box, false, true}, Case{"last line of the label", label, false, true},
                          Case{"box, disabled", box, true, false}, Case{"label, disabled", label, true, false}}) {
        SCOPED_TRACE(c.name);
        bool v = false;
        // The returned flag and the value itself are checked separately, since either could change
        // without the other.
        EXPECT_EQ(click(v, c.disabled, c.where), c.toggles);
        EXPECT_EQ(v, c.toggles);
    }
}

// An unchecked box shows on a dark surface: its frame is drawn around it,
// on one line and wrapped alike.
TEST_F(WrappingCheckbox, AnUncheckedBoxHasAVisibleFrame) {
    for (const float width : {800.0f, 220.0f}) {
        SCOPED_TRACE(width);
        window_size_ = ImVec2(width, 300);
        bool value = false;
        Bounds frame_lines;
        Drawn at;
        // Uses run_frame directly because the frame lines have to be read from the painter, which
        // draw() does not pass on.
        run_frame([&](ImDrawList& painter) {
            at.min = ImGui::GetCursorScreenPos();
            (void)window::view::draw_wrapping_checkbox(kLong, value);
            frame_lines = bounds_of(painter, ui::CHECKBOX_BORDER);
        });
        ASSERT_GT(frame_lines.count, 0) << "the box's frame";
        EXPECT_NEAR(frame_lines.left, at.min.x, 1.5f);
        // A width of about one frame height shows that the frame surrounds the box and not the
        // label.
        EXPECT_NEAR(frame_lines.right - frame_lines.left, ImGui::GetFrameHeight(), 2.0f) << "around the box only";
    }
}

}  // namespace
}  // namespace vantoril::ui
