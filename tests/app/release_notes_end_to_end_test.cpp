// The "What's new" window opened from the sidebar shows this version's notes
// as the first start did; after "Show all releases" it lists every release
// and still lies inside the main window.
#include <gtest/gtest.h>

#include <filesystem>

#include "features/updates/view/release_notes_window.h"
#include "shell/notification_strip.h"
#include "shell/sidebar_layout.h"
#include "shell/window_chrome.h"
#include "storage/settings.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::count_near;
using test::kScreen;

class ReleaseNotesEndToEnd : public test::WindowDriveTest {
protected:
    // Harbour with its room, the notes of `seen` read; the settings the sidebar shows.
    storage::Settings seed_harbour(const std::string& seen) {
        const fs::path project = root_ / "harbour";
        fs::create_directories(project);
        storage::Settings settings;
        settings.workspaces.push_back({});
        settings.workspaces[0].name = "Harbour";
        settings.workspaces[0].directory = project.string();
        settings.workspaces[0].groups = {"Docks"};
        seed_settings(R"({"version": 1, "release_notes_seen": ")" + seen +
                      R"(", "workspaces": [{"name": "Harbour", "directory": ")" + project.string() +
                      R"(", "groups": ["Docks"]}]})");
        return settings;
    }
};

TEST_F(ReleaseNotesEndToEnd, EveryReleaseShownFromTheSidebarStaysInsideTheMainWindow) {
    const storage::Settings settings = seed_harbour("0.1.3");

    // The notes of the release before were read; the sidebar's entry shows
    // this version's: more than the window's 80 % of the screen, so the list
    // scrolls, its buttons at its end.
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    const float line = measure.font_size();
    const float frame_height = line + 2 * 4.0f, padding = 14.0f;
    const ui::Vec2 centre = kScreen.center();
    const float window_bottom = centre.y + 0.8f * kScreen.height() / 2;
    const float content_left = centre.x - window::view::kReleaseNotesWidth / 2 + padding;
    const float got_it = measure.toolkit_width(window::view::kGotIt) + 2 * 9.0f;
    const float show_all = measure.toolkit_width(window::view::kShowAllReleases) + 2 * 9.0f;
    const ui::Vec2 show_all_button{content_left + got_it + 8.0f + show_all / 2,
                                   window_bottom - padding - frame_height / 2};

    const test::Drive run = drive({click(test::sidebar_row(settings, 0, window::SidebarTarget::ReleaseNotes), "notes"),
                                   test::scroll_down(centre, 40, "scrolled"), click(show_all_button, "all")},
                                  "release-notes");
    ASSERT_TRUE(run.shots.contains("notes"));
    const ui::Rect list{centre.x - 250.0f, centre.y - 250.0f, centre.x + 250.0f, centre.y + 250.0f};
    EXPECT_GT(count_near(run.shots.at("notes"), list, ui::TEXT, 10), 300) << "this version's notes are listed";
    ASSERT_TRUE(run.shots.contains("all"));
    const ui::RgbaImage& all = run.shots.at("all");
    // The notes' bright text lies above the strip; below the window's middle
    // column the strip shows only its own muted lines.
    const ui::Rect strip{centre.x - 250.0f, kScreen.bottom - window::kStripHeight, centre.x + 250.0f,
                         kScreen.bottom};
    EXPECT_GT(count_near(all, {strip.left, kScreen.top, strip.right, strip.top}, ui::TEXT, 10), 300)
        << "every release is not listed";
    EXPECT_EQ(count_near(all, strip, ui::TEXT, 10), 0) << "the release notes run over the strip";
}

// Once this version's notes were acknowledged nothing opens at the start;
// the sidebar's entry shows them again, headed "this version" in the accent
// colour, not the line that there is nothing to show.
TEST_F(ReleaseNotesEndToEnd, TheSidebarReopensThisVersionsNotesAfterTheyWereSeen) {
    const storage::Settings settings = seed_harbour("0.1.4");

    const ui::Vec2 centre = kScreen.center();
    const float half = window::view::kReleaseNotesWidth / 2;
    // 37 notes fill the window's 80 % of the screen.
    const ui::Rect window_box{centre.x - half, centre.y - 0.4f * kScreen.height(), centre.x + half,
                              centre.y + 0.4f * kScreen.height()};
    const ui::Rect list{centre.x - 250.0f, centre.y - 250.0f, centre.x + 250.0f, centre.y + 250.0f};
    const test::Drive run =
        drive({click(test::sidebar_row(settings, 0, window::SidebarTarget::ReleaseNotes), "notes")}, "notes-seen");
    ASSERT_TRUE(run.shots.contains("start"));
    EXPECT_EQ(count_near(run.shots.at("start"), list, ui::TEXT, 10), 0) << "the notes opened at the start";
    ASSERT_TRUE(run.shots.contains("notes"));
    const ui::RgbaImage& notes = run.shots.at("notes");
    EXPECT_GT(count_near(notes, list, ui::TEXT, 10), 300) << "this version's notes are listed";
    // The small text's glyphs reach the accent only near it.
    EXPECT_GT(count_near(notes, window_box, ui::ACCENT_CYAN, 40), 10) << "no heading says \"this version\"";
}

}  // namespace
}  // namespace vantoril
