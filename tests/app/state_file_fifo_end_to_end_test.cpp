// A FIFO in place of workspaces.json: the window starts and draws, shows the
// sentence of unreadable settings with its whole text to copy, and the FIFO is
// left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/environment.h"
#include "shell/notification_strip.h"
#include "shell/view/error_details.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

using test::click;
using test::count_near;
using test::kScreen;

class StateFileFifoEndToEnd : public test::WindowDriveTest {};

TEST_F(StateFileFifoEndToEnd, AFifoInPlaceOfTheSettingsLeavesTheWindowDrawingItsNotice) {
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    const window::StatusLineParts parts = test::strip_status_line(measure);
    const ui::Vec2 copy = test::error_details_copy_button();

    test::Drive run = drive({click(parts.details.center(), "details"), click(copy, "copied")}, "fifo-settings");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // Drawn: the sentence in the error colour at the strip's status line.
    EXPECT_GT(count_near(run.shots["start"], parts.text, window::kStripErrorLine, 60), 40) << "the sentence is not shown";
    EXPECT_EQ(run.clipboard, "Settings were not loaded: " + platform::os_error_text(EINVAL) +
                                 ". Saving and manager actions are disabled to preserve the original file.");
    struct stat st {};
    ASSERT_EQ(::lstat(settings_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

}  // namespace
}  // namespace vantoril
