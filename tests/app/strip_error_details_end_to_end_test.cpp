// The red status line of the strip shows a "Details" button; a click on it
// opens the "Error details" window with the whole text and its copy button.
#include <gtest/gtest.h>

#include "shell/notification_strip.h"
#include "shell/view/error_details.h"
#include "shell/window_chrome.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

using test::click;
using test::count_near;
using test::kScreen;

class StripErrorDetailsEndToEnd : public test::WindowDriveTest {};

TEST_F(StripErrorDetailsEndToEnd, TheStatusLinesDetailsButtonOpensTheWholeErrorToCopy) {
    seed_settings(R"({"version": 1, "workspaces": [)");
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    const window::StatusLineParts parts = test::strip_status_line(measure);
    const ui::Rect& button = parts.details;
    // As the existing error details test: the window centred, its copy button first.
    const float window_left = kScreen.center().x - window::view::kErrorDetailsWidth / 2;
    const ui::Vec2 copy = test::error_details_copy_button();

    test::Drive run = drive({click(button.center(), "details"), click(copy, "copied")}, "strip-error-details");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The button is drawn: its fill and its bright label, no red sentence over it.
    const ui::RgbaImage& start = run.shots["start"];
    const ui::Rect inside{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1};
    EXPECT_GT(count_near(start, inside, window::kChipFill, 3), 40) << "no Details button at the status line's end";
    EXPECT_GT(count_near(start, inside, ui::TEXT, 60), 4) << "the button has no label";
    EXPECT_EQ(count_near(start, inside, window::kStripErrorLine, 30), 0) << "the sentence runs under the button";
    EXPECT_GT(count_near(start, parts.text, window::kStripErrorLine, 60), 40) << "the sentence is not shown";

    // The click opened the error details window, whose border runs down its left edge.
    const float probe_y = window::view::kErrorDetailsTop + 40;
    EXPECT_FALSE(test::near(test::pixel(start, window_left, probe_y), ui::LINE_STRONG, 4));
    EXPECT_TRUE(test::near(test::pixel(run.shots["details"], window_left, probe_y), ui::LINE_STRONG, 4))
        << test::describe(test::pixel(run.shots["details"], window_left, probe_y));
    EXPECT_TRUE(run.clipboard.starts_with("Settings were not loaded: ")) << run.clipboard;
}

}  // namespace
}  // namespace vantoril
