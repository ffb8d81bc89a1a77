// The real program's main window on a virtual X server, driven with xdotool
// as a person would: the sidebar lists the seeded workspaces and their rooms,
// clicks switch the workspace, the room and the view tab, an unreadable
// settings file puts its sentence in the notification strip and a click on it
// opens the full error, whose button copies it. Every click lands where the
// layout constants put the control; the screenshots are kept under the build
// folder's screenshots/ for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "window_drive.h"
#include "support/run_program.h"
#include "ui/chrome.h"
#include "ui/fonts.h"
#include "ui/image.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "shell/notification_strip.h"
#include "shell/sidebar_layout.h"
#include "shell/view/error_details.h"
#include "shell/view/top_bar.h"
#include "shell/view/workspace_band.h"
#include "shell/window_chrome.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::read_file;

using test::click;
using test::describe;
using test::Drive;
using test::kScreen;
using test::near;
using test::pixel;
using test::TextMeasure;

class WindowFrameEndToEnd : public test::WindowDriveTest {};

TEST_F(WindowFrameEndToEnd, SidebarListsTheWorkspacesAndClicksSwitchWorkspaceRoomAndTab) {
    seed_settings(R"({"version": 1,
 "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Lighthouse"]},
                {"name": "Quarry", "directory": "/tmp", "groups": ["Pit", "Office"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    // Where the rows lie: the sidebar's lines as the program lays them out.
    storage::Settings seeded;
    seeded.workspaces.resize(2);
    seeded.workspaces[0].id = 1;
    seeded.workspaces[0].name = "Harbour";
    seeded.workspaces[0].groups = {"Docks", "Lighthouse"};
    seeded.workspaces[0].group_ids = {11, 12};
    seeded.workspaces[1].id = 2;
    seeded.workspaces[1].name = "Quarry";
    seeded.workspaces[1].groups = {"Pit", "Office"};
    seeded.workspaces[1].group_ids = {21, 22};
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({seeded, state, {}, {}, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    auto row_centre = [&](window::SidebarTarget target, std::uint64_t id, storage::GroupId room = 0) {
        const std::size_t i = *window::find_sidebar_line(lines, target, id, room);
        return ui::Vec2{side.list.left + 60, side.list.top + *tops[i] + lines[i].height / 2};
    };
    const ui::Vec2 harbour = row_centre(window::SidebarTarget::Workspace, 1);
    const ui::Vec2 quarry = row_centre(window::SidebarTarget::Workspace, 2);
    const ui::Vec2 office = row_centre(window::SidebarTarget::Room, 2, 22);
    const ui::Vec2 docks = row_centre(window::SidebarTarget::Room, 1, 11);

    // Where the tabs lie: the title plate, then each tab as wide as its label plus 51.
    auto tab_centre = [&](std::string_view workspace, std::size_t tab) {
        const char* labels[] = {"campus", "tasks", "managers", "plans"};
        float left = layout.band->rect.left + text.width(workspace, ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        for (std::size_t i = 0; i < tab; ++i) left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text.width(labels[tab], ui::kViewTabLabelSize));
        return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, layout.band->rect.top + ui::kViewTabHeight / 2};
    };

    Drive run = drive({click(quarry, "quarry"), click(office, "office"), click(tab_centre("Quarry", 1), "tasks")}, "frame");
    EXPECT_EQ(run.program_code, 0) << "the close button closed the program; " << run.err;

    // A selected row's fill starts at the sidebar's left edge with the row's blue;
    // the selected room has a bar of it at its left; the selected tab a cyan top line.
    const ui::Color32 row_fill = ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, window::kWorkspaceRowColor, 0.3f);
    auto row_selected = [&](const ui::RgbaImage& shot, ui::Vec2 row) { return near(pixel(shot, 1, row.y), row_fill, 6); };
    auto room_selected = [&](const ui::RgbaImage& shot, ui::Vec2 room) {
        return near(pixel(shot, side.list.left + window::kSidebarRoomIndent + 1, room.y), window::kWorkspaceRowColor, 8);
    };
    auto tab_selected = [&](const ui::RgbaImage& shot, ui::Vec2 tab) { return near(pixel(shot, tab.x, 1), ui::ACCENT_CYAN, 8); };

    struct Expect {
        const char* shot;
        bool harbour, quarry, docks, office, campus_tab, tasks_tab;
        const char* workspace;  // whose plate the band shows
    };
    const Expect expects[] = {
        {"start", true, false, true, false, true, false, "Harbour"},
        {"quarry", false, true, false, false, true, false, "Quarry"},
        {"office", false, true, false, true, true, false, "Quarry"},
        {"tasks", false, true, false, true, false, true, "Quarry"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.shot);
        const ui::RgbaImage& shot = run.shots[e.shot];
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(row_selected(shot, harbour), e.harbour) << describe(pixel(shot, 1, harbour.y));
        EXPECT_EQ(row_selected(shot, quarry), e.quarry) << describe(pixel(shot, 1, quarry.y));
        EXPECT_EQ(room_selected(shot, docks), e.docks);
        EXPECT_EQ(room_selected(shot, office), e.office);
        EXPECT_EQ(tab_selected(shot, tab_centre(e.workspace, 0)), e.campus_tab)
            << describe(pixel(shot, tab_centre(e.workspace, 0).x, 1));
        EXPECT_EQ(tab_selected(shot, tab_centre(e.workspace, 1)), e.tasks_tab)
            << describe(pixel(shot, tab_centre(e.workspace, 1).x, 1));
    }
    // The band's plate is as wide as the selected workspace's name: the first
    // tab's grey top line starts where that plate ends.
    const ui::RgbaImage& tasks = run.shots["tasks"];
    const float quarry_tabs = layout.band->rect.left + text.width("Quarry", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    EXPECT_TRUE(near(pixel(tasks, quarry_tabs + ui::kViewTabLean + 4, 0), ui::Color32::rgb(0x414148), 6))
        << describe(pixel(tasks, quarry_tabs + ui::kViewTabLean + 4, 0));
    // The violet rule runs under the title bar, past the band's end.
    EXPECT_TRUE(near(pixel(tasks, 1000, window::kTitleBarHeight - 1), ui::at_percent(ui::ACCENT_VIOLET, 75), 12))
        << describe(pixel(tasks, 1000, window::kTitleBarHeight - 1));
}

TEST_F(WindowFrameEndToEnd, UnreadableSettingsShowTheirSentenceAndTheFullErrorOnClick) {
    seed_settings(R"({"version": 1, "workspaces": [)");
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::StripAreas strip =
        window::strip_areas(*layout.strip, window::layout_notification_strip(layout.strip->width() - 2 * window::kStripMarginX,
                                                                             0, false, false));
    const ui::Vec2 status{strip.status_line.left + 40, strip.status_line.center().y};
    // The error details window: centred, its top at kErrorDetailsTop; the copy
    // button is its first item under the title bar (the theme's 14.5-point
    // text, 4-point frame padding and 14-point window padding).
    const float window_left = kScreen.center().x - window::view::kErrorDetailsWidth / 2;
    const float title_bar = 14.5f + 2 * 4;
    const ui::Vec2 copy{window_left + 14 + 30, window::view::kErrorDetailsTop + title_bar + 14 + 11};

    Drive run = drive({click(status, "details"), click(copy, "copied")}, "unreadable-settings");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The status line is drawn in the error colour inside the strip's header column.
    const ui::RgbaImage& start = run.shots["start"];
    int error_pixels = 0;
    for (float y = strip.status_line.top; y < strip.status_line.bottom; ++y)
        for (float x = strip.status_line.left; x < strip.status_line.right; ++x)
            error_pixels += near(pixel(start, x, y), window::kStripErrorLine, 60);
    EXPECT_GT(error_pixels, 40) << "the status sentence shows in the strip";
    // Before the click no window covers the page; after it the error details
    // window's border runs down its left edge.
    const ui::Color32 border = ui::LINE_STRONG;
    const float probe_y = window::view::kErrorDetailsTop + 40;
    EXPECT_FALSE(near(pixel(start, window_left, probe_y), border, 4)) << describe(pixel(start, window_left, probe_y));
    EXPECT_TRUE(near(pixel(run.shots["details"], window_left, probe_y), border, 4))
        << describe(pixel(run.shots["details"], window_left, probe_y));
    // "Copy full error" put the whole sentence on the clipboard.
    EXPECT_TRUE(run.clipboard.starts_with("Settings were not loaded: ")) << run.clipboard;
    EXPECT_TRUE(run.clipboard.ends_with(". Saving and manager actions are disabled to preserve the original file."))
        << run.clipboard;
    // The unreadable file is left as it was.
    EXPECT_EQ(read_file(root_ / "profile" / "config" / "workspaces.json"), R"({"version": 1, "workspaces": [)");
}


// The band names a section that is not one of its tabs and offers the way
// back to the campus; the rest of the title bar moves the window.
TEST_F(WindowFrameEndToEnd, TheSectionCrumbLeadsBackToTheCampusAndTheFreeAreaMovesTheWindow) {
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    const ui::Rect title{0, 0, kScreen.right, window::kTitleBarHeight - 2};
    // Where the crumb's colours lie in the title bar: their pixels' extent.
    auto extent = [&](const ui::RgbaImage& shot, ui::Color32 c) {
        ui::Rect found{1e9f, 1e9f, -1.0f, -1.0f};
        for (float y = title.top; y < title.bottom; ++y)
            for (float x = 300; x < title.right - 300; ++x)
                if (near(pixel(shot, x, y), c, 40)) {
                    found.left = std::min(found.left, x);
                    found.top = std::min(found.top, y);
                    found.right = std::max(found.right, x);
                    found.bottom = std::max(found.bottom, y);
                }
        return found;
    };
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    Drive first = drive({click(test::application_settings_row(), "settings")}, "crumb-find");
    const ui::Rect section = extent(first.shots["settings"], window::view::kCrumbSectionColor);
    ASSERT_GT(section.right, section.left) << "no violet section name in the title bar";
    EXPECT_LT(extent(first.shots["start"], window::view::kCrumbSectionColor).right, 0.0f) << "the campus has no crumb";
    // "← campus" follows the section name: past its button's edge and the gap.
    const float campus_left = section.right + 3 + 10;
    const float campus_width = text.width(window::view::kCrumbCampus, 11.5f) + 4;
    const ui::Rect campus{campus_left, section.top, campus_left + campus_width, section.bottom};
    const ui::Vec2 back{(campus.left + campus.right) / 2, (campus.top + campus.bottom) / 2};
    // Free title bar: past the crumb, short of the counters and caption buttons.
    const ui::Vec2 grip{campus.right + 120, window::kTitleBarHeight / 2};
    Drive run = drive({click(test::application_settings_row(), "settings"), click(back, "campus"),
                       test::drag(grip, {grip.x + 90, grip.y + 40}, "moved")},
                      "crumb");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_GT(extent(run.shots["settings"], window::view::kCrumbSectionColor).right, 0.0f);
    // Back on the campus: no crumb, the campus tab selected again.
    EXPECT_LT(extent(run.shots["campus"], window::view::kCrumbSectionColor).right, 0.0f);
    // Without a window manager the window follows the pointer itself (the
    // drive's moves are relative to the window, so it moves at least the first step).
    const ui::Rect before = run.geometry["campus"], after = run.geometry["moved"];
    EXPECT_GE(after.left - before.left, 45) << before.left << " -> " << after.left;
    EXPECT_GE(after.top - before.top, 20) << before.top << " -> " << after.top;
    EXPECT_EQ(after.width(), before.width());
}

}  // namespace
}  // namespace vantoril
