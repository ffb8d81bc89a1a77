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
#include "shell/view/page_area.h"
#include "shell/view/terminal_launch_dialog.h"
#include "core/central_views.h"
#include "core/inspector_card.h"
#include "shell/view/workspace_dialogs.h"
#include "shell/view/workspace_menu.h"
#include "core/notices.h"
#include "storage/settings_first_run.h"
#include "storage/settings_store.h"
#include "terminal/view/terminal_view.h"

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

class WindowFrameEndToEnd : public test::WindowDriveTest {
protected:
    // A saved terminal "probe" of workspace Harbour that starts with the program.
    void seed_probe_terminal() {
        seed_settings(R"({"version": 1,
 "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() + R"(", "groups": ["Docks"]}],
 "profiles": [{"name": "probe", "workspace": 0, "group": 0, "executable": "/bin/sh",
               "args": ["-c", "echo up > probe-started.txt; sleep 120"], "startup": true}]})");
        kill_at_end_ = true;
    }
    // The sidebar's lines as the program lays them out with the probe's desk running.
    static std::vector<window::SidebarLine> probe_sidebar_lines() {
        storage::Settings seeded;
        seeded.workspaces.resize(1);
        seeded.workspaces[0].id = storage::WorkspaceId{1};
        seeded.workspaces[0].name = "Harbour";
        seeded.workspaces[0].groups = {"Docks"};
        seeded.workspaces[0].group_ids = {storage::GroupId{2}};
        seeded.profiles.resize(1);
        seeded.profiles[0].name = "probe";
        window::TerminalDeskFacts probe;
        probe.name = "probe";
        probe.workspace_id = seeded.workspaces[0].id;
        probe.desk = window::DeskId{1};
        const std::vector<window::TerminalDeskFacts> terminals = {probe};
        window::WindowState state;
        manager::ManagerSnapshot manager;
        return window::sidebar_lines(window::build_team_sidebar({seeded, state, terminals, {}, manager, false}));
    }
};

// The centre of a view tab of the band: the title plate, then each tab as wide
// as its label plus 51.
ui::Vec2 view_tab_centre(TextMeasure& text, ui::Rect screen, std::string_view workspace, std::size_t tab) {
    const window::FrameLayout layout = window::frame_layout(screen, false);
    const char* labels[] = {"campus", "tasks", "managers", "plans"};
    float left = layout.band->rect.left + text.width(workspace, ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    for (std::size_t i = 0; i < tab; ++i) left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
    const float width = ui::view_tab_width(text.width(labels[tab], ui::kViewTabLabelSize));
    return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, layout.band->rect.top + ui::kViewTabHeight / 2};
}

TEST_F(WindowFrameEndToEnd, SidebarListsTheWorkspacesAndClicksSwitchWorkspaceRoomAndTab) {
    seed_settings(R"({"version": 1,
 "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Lighthouse"]},
                {"name": "Quarry", "directory": "/tmp", "groups": ["Pit", "Office"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    // Where the rows lie: the sidebar's lines as the program lays them out.
    storage::Settings seeded;
    seeded.workspaces.resize(2);
    seeded.workspaces[0].id = storage::WorkspaceId{1};
    seeded.workspaces[0].name = "Harbour";
    seeded.workspaces[0].groups = {"Docks", "Lighthouse"};
    seeded.workspaces[0].group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    seeded.workspaces[1].id = storage::WorkspaceId{2};
    seeded.workspaces[1].name = "Quarry";
    seeded.workspaces[1].groups = {"Pit", "Office"};
    seeded.workspaces[1].group_ids = {storage::GroupId{21}, storage::GroupId{22}};
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({seeded, state, {}, {}, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    auto row_centre = [&](window::SidebarTarget target, std::uint64_t id, storage::GroupId room = storage::kNoGroup) {
        const std::size_t i = *window::find_sidebar_line(lines, target, id, room);
        return ui::Vec2{side.list.left + 60, side.list.top + *tops[i] + lines[i].height / 2};
    };
    const ui::Vec2 harbour = row_centre(window::SidebarTarget::Workspace, 1);
    const ui::Vec2 quarry = row_centre(window::SidebarTarget::Workspace, 2);
    const ui::Vec2 office = row_centre(window::SidebarTarget::Room, 2, storage::GroupId{22});
    const ui::Vec2 docks = row_centre(window::SidebarTarget::Room, 1, storage::GroupId{11});

    auto tab_centre = [&](std::string_view workspace, std::size_t tab) {
        return view_tab_centre(text, kScreen, workspace, tab);
    };

    // A selected row's fill starts at the sidebar's left edge with the row's blue;
    // the selected room has a bar of it at its left; the selected tab a cyan top line.
    const ui::Color32 row_fill = ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, window::kWorkspaceRowColor, 0.3f);
    auto row_selected = [&](const ui::RgbaImage& shot, ui::Vec2 row) { return near(pixel(shot, 1, row.y), row_fill, 6); };
    auto room_selected = [&](const ui::RgbaImage& shot, ui::Vec2 room) {
        return near(pixel(shot, side.list.left + window::kSidebarRoomIndent + 1, room.y), window::kWorkspaceRowColor, 8);
    };
    auto tab_selected = [&](const ui::RgbaImage& shot, ui::Vec2 tab) { return near(pixel(shot, tab.x, 1), ui::ACCENT_CYAN, 8); };

    // Each click's picture is taken once the window shows it: under load the
    // frame after a click can come late.
    Drive run = drive({click(quarry, "quarry-clicked"),
                       test::watch_screen([&](const ui::RgbaImage& shot) { return row_selected(shot, quarry); }, "quarry"),
                       click(office, "office-clicked"),
                       test::watch_screen([&](const ui::RgbaImage& shot) { return room_selected(shot, office); }, "office"),
                       click(tab_centre("Quarry", 1), "tasks-clicked"),
                       test::watch_screen(
                           [&](const ui::RgbaImage& shot) { return tab_selected(shot, tab_centre("Quarry", 1)); }, "tasks")},
                      "frame");
    EXPECT_EQ(run.program_code, 0) << "the close button closed the program; " << run.err;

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

TEST_F(WindowFrameEndToEnd, AViewTabClickedWhileADeskIsOpenShowsThatTabsPage) {
    // A saved terminal starts with the program: its desk is what the person opens.
    seed_probe_terminal();
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    // The terminal's team row, as the sidebar lays it out with the desk running.
    const auto lines = probe_sidebar_lines();
    const auto tops = window::sidebar_line_tops(lines);
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    const std::size_t row = *window::find_sidebar_line(lines, window::SidebarTarget::Terminal, 1);
    const ui::Vec2 desk_row{side.list.left + 60, side.list.top + *tops[row] + lines[row].height / 2};

    // Each tab clicked with the desk open; the desk opened again before the next.
    const char* tabs[] = {"campus", "tasks", "managers", "plans"};
    std::vector<test::Step> steps = {test::wait_for_text("home/probe-started.txt", "up", "running")};
    for (std::size_t tab : {1, 3, 2, 0}) {
        // The desk may be open already: its screenshot need not differ.
        steps.push_back(test::handled(click(desk_row, std::string("desk-before-") + tabs[tab])));
        steps.push_back(click(view_tab_centre(text, kScreen, "Harbour", tab), tabs[tab]));
    }
    Drive run = drive(steps, "tab-over-desk");

    // The desk's terminal screen fills most of its inspector; no page does.
    const ui::Rect central =
        window::split_for_inspector(layout.central, window::kTerminalInspectorWidth, window::kTerminalInspectorMinWidth)
            .inspector;
    auto desk_share = [&](const ui::RgbaImage& shot) {
        return static_cast<float>(test::count_near(shot, central, terminal::kTerminalBackground, 0)) /
               (central.width() * central.height());
    };
    auto tab_selected = [&](const ui::RgbaImage& shot, std::size_t tab) {
        return near(pixel(shot, view_tab_centre(text, kScreen, "Harbour", tab).x, 1), ui::ACCENT_CYAN, 8);
    };
    for (std::size_t tab : {1, 3, 2, 0}) {
        SCOPED_TRACE(tabs[tab]);
        const ui::RgbaImage& before = run.shots[std::string("desk-before-") + tabs[tab]];
        const ui::RgbaImage& after = run.shots[tabs[tab]];
        ASSERT_GT(before.width, 0);
        ASSERT_GT(after.width, 0);
        EXPECT_GT(desk_share(before), 0.35f) << "the desk is open";
        EXPECT_LT(desk_share(after), 0.25f) << "the tab's page took the desk's place";
        for (std::size_t other = 0; other < 4; ++other)
            EXPECT_EQ(tab_selected(after, other), other == tab) << tabs[other];
    }
}

// A page chosen from the workspace menu ("⋯ → Diagnostics") while a desk is open
// takes the desk's place, as a view tab does.
TEST_F(WindowFrameEndToEnd, AWorkspaceMenuPageChosenWhileADeskIsOpenShowsThatPage) {
    seed_probe_terminal();
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    const auto lines = probe_sidebar_lines();
    const auto tops = window::sidebar_line_tops(lines);
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    const std::size_t row = *window::find_sidebar_line(lines, window::SidebarTarget::Terminal, 1);
    const ui::Vec2 desk_row{side.list.left + 60, side.list.top + *tops[row] + lines[row].height / 2};
    std::size_t heading = 0;
    while (lines[heading].kind != window::SidebarLineKind::WorkspacesHeading) ++heading;
    const ui::Vec2 menu_button{side.list.right - 12, side.list.top + *tops[heading] + 9};
    // "Diagnostics", the fifth of the menu's buttons, four rows below "Add room".
    const float row_step = 0.75f * (text.font_size() + 2 * 4.0f + 6.0f);
    const ui::Vec2 diagnostics{menu_button.x + 40, menu_button.y + 9 + 14 + text.font_size() / 2 + 4 * row_step};

    Drive run = drive({test::wait_for_text("home/probe-started.txt", "up", "running"), click(desk_row, "desk"),
                       click(menu_button, "menu"), click(diagnostics, "diagnostics")},
                      "menu-over-desk");
    // The desk's terminal screen fills most of its inspector; the page closes it.
    const ui::Rect central =
        window::split_for_inspector(layout.central, window::kTerminalInspectorWidth, window::kTerminalInspectorMinWidth)
            .inspector;
    auto desk_share = [&](const ui::RgbaImage& shot) {
        return static_cast<float>(test::count_near(shot, central, terminal::kTerminalBackground, 0)) /
               (central.width() * central.height());
    };
    EXPECT_GT(desk_share(run.shots["desk"]), 0.35f) << "the desk is open";
    EXPECT_LT(desk_share(run.shots["diagnostics"]), 0.25f) << "the Diagnostics page took the desk's place";
}

TEST_F(WindowFrameEndToEnd, EachUnreadableStateFileHasItsNoticeAndTheWindowSaysEditsAreNotSaved) {
    const std::string settings_text = R"({"version": 1, "workspaces": [)";
    const std::string manager_text = R"({"version": 1, "agents": )";
    seed_settings(settings_text);
    const fs::path manager_file = root_ / "profile" / "config" / "manager-state.json";
    test::write_file(manager_file, manager_text);
    const std::string settings_reason = storage::parse_workspace_settings(settings_text).error();
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::StripAreas strip =
        window::strip_areas(*layout.strip, window::layout_notification_strip(layout.strip->width() - 2 * window::kStripMarginX,
                                                                             0, false, false));
    const float item_width = window::layout_notification_strip(layout.strip->width() - 2 * window::kStripMarginX, 0,
                                                               false, false)
                                 .item_width;
    auto card = [&](std::size_t i) {
        const float left = strip.list.left + static_cast<float>(i) * (item_width + 8.0f);
        return ui::Rect{left, strip.list.top, left + item_width,
                        strip.list.top + std::min(strip.list.height() - 8.0f, window::kStripCardHeight)};
    };
    const ui::Rect banner{layout.central.left, layout.central.top, layout.central.right,
                          layout.central.top + window::view::kUnsavedBannerHeight};
    const ui::Rect below_banner{layout.central.left, banner.bottom, layout.central.right, layout.central.bottom};

    // The first-run settings' sidebar: its "⋯" opens the workspace menu, whose first item is "Add room".
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    ui::Vec2 menu_button;
    {
        window::WindowState state;
        manager::ManagerSnapshot manager;
        const storage::Settings first = storage::first_run_settings();
        const auto lines = window::sidebar_lines(window::build_team_sidebar({first, state, {}, {}, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        std::size_t heading = 0;
        while (lines[heading].kind != window::SidebarLineKind::WorkspacesHeading) ++heading;
        menu_button = {side.list.right - 12, side.list.top + *tops[heading] + 9};
    }
    const ui::Vec2 add_room{menu_button.x + 40, menu_button.y + 9 + 14 + text.font_size() / 2};
    // The error details window's "Copy full error".
    const float window_left = kScreen.center().x - window::view::kErrorDetailsWidth / 2;
    const ui::Vec2 copy{window_left + 14 + 30, window::view::kErrorDetailsTop + 14.5f + 2 * 4 + 14 + 11};

    // The cards are ordered by key: the manager state's path sorts before the settings'.
    Drive run = drive({click(menu_button, "menu"), click(add_room, "add-room"), type_text("Annex", "room-named"),
                       press_key("Return", "room-added"), click(card(1).center(), "details"), click(copy, "copied")},
                      "unreadable-state-files");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // Two cards, one per file.
    const ui::RgbaImage& start = run.shots["start"];
    auto card_shown = [&](const ui::RgbaImage& shot, std::size_t i) {
        const ui::Rect c = card(i);
        return test::count_near(shot, {c.left - 1, c.top + 10, c.left + 2, c.bottom - 10}, window::kCardBorder, 12) > 6;
    };
    EXPECT_TRUE(card_shown(start, 0)) << "the manager state's notice";
    EXPECT_TRUE(card_shown(start, 1)) << "the settings' notice";
    EXPECT_FALSE(card_shown(start, 2));
    // Above every page, the band that says nothing is saved.
    EXPECT_GT(test::count_near(start, banner, window::view::kUnsavedBannerFill, 2), banner.width() * banner.height() / 2)
        << describe(pixel(start, banner.left + 5, banner.top + 5));
    EXPECT_GT(test::count_near(start, banner, ui::WARN_AMBER, 70), 100) << "its sentence";
    // Where the room is named, the row says so too.
    EXPECT_GT(test::count_near(run.shots["room-named"], below_banner, ui::WARN_AMBER, 70),
              test::count_near(start, below_banner, ui::WARN_AMBER, 70) + 100);
    EXPECT_GT(test::count_near(run.shots["room-added"], banner, ui::WARN_AMBER, 70), 100) << "still not saved";
    // The room is refused, not shown as if saved: the sidebar keeps the
    // first-run rooms and its "Create workspace" line where they were.
    // The workspaces list, left of the "⋯" the pointer was on, down to below its "Create workspace".
    const ui::Rect sidebar_rooms{layout.sidebar.left, layout.sidebar.top, layout.sidebar.right - 40, layout.sidebar.top + 380};
    EXPECT_EQ(test::count_near(run.shots["room-added"], sidebar_rooms, ui::TEXT, 40),
              test::count_near(start, sidebar_rooms, ui::TEXT, 40))
        << "no fourth room in the sidebar";

    // The settings' card opens its whole text: which file, and why.
    const std::string settings_path = settings_file().string();
    EXPECT_TRUE(run.clipboard.starts_with("Settings not read\n" + settings_path + ": " + settings_reason))
        << run.clipboard;
    EXPECT_NE(run.clipboard.find(window::kUnreadFileNote), std::string::npos) << run.clipboard;

    // Neither file was overwritten, and nothing was written beside them.
    EXPECT_EQ(read_file(settings_file()), settings_text);
    EXPECT_EQ(read_file(manager_file), manager_text);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "profile" / "config"))
        if (const std::string name = entry.path().filename().string();
            name.starts_with("workspaces") || name.starts_with("manager-state"))
            names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"manager-state.json", "workspaces.json"}));

    // The settings file repaired: the next start reads it, and only the manager
    // state's notice is left; nothing says edits are unsaved.
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    Drive again = drive({}, "unreadable-state-files-repaired");
    EXPECT_EQ(again.program_code, 0) << again.err;
    const ui::RgbaImage& repaired = again.shots["start"];
    EXPECT_TRUE(card_shown(repaired, 0)) << "the manager state is still unread";
    EXPECT_FALSE(card_shown(repaired, 1)) << "the settings' notice left with its cause";
    EXPECT_EQ(test::count_near(repaired, banner, window::view::kUnsavedBannerFill, 2), 0);
    EXPECT_EQ(read_file(manager_file), manager_text);
}

TEST_F(WindowFrameEndToEnd, AtItsMinimumSizeEveryControlOfTheFrameStaysReachable) {
    seed_settings(R"({"version": 1,
 "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Lighthouse"]}]})");
    // Asked to open smaller than it may be, the window opens at its minimum and
    // stays there when made smaller.
    open_size_ = {800, 500};
    shot_size_ = {960, 600};
    kill_at_end_ = true;  // the drive ends with a menu open
    const ui::Rect screen{0, 0, 960, 600};
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const window::FrameLayout layout = window::frame_layout(screen, false);

    // The band's strip ends where the plate and the four tabs end; the title
    // bar's controls keep clear of it.
    const char* labels[] = {"campus", "tasks", "managers", "plans"};
    float band_right = layout.band->rect.left + text.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding +
                       ui::kViewTabLean;
    for (const char* label : labels) band_right += ui::view_tab_width(text.width(label, ui::kViewTabLabelSize));
    namespace v = window::view;
    storage::Settings harbour;
    harbour.workspaces.resize(1);
    harbour.workspaces[0].groups = {"Docks", "Lighthouse"};
    const window::AgentCounts counts = window::workspace_agent_counts(harbour, 0, {}, {});
    const v::TopBarPlaces bar = v::top_bar_places(
        layout.title_bar, 3,
        {text.width(window::application_capacity_label({}, {}), v::kCountTextSize), text.width(counts.active, v::kCountTextSize),
         text.width(counts.rooms, v::kCountTextSize),
         v::kAddAgentTextSize + text.width(" agent", v::kAddAgentTextSize) + 4,
         v::new_tab_button_width(text.width(v::kNewTabRest, v::kNewTabTextSize))},
        band_right + v::kTopBarSpacing);
    ASSERT_TRUE(bar.add_agent);
    const float centre = layout.title_bar.top + ui::kCaptionButtonHeight / 2;
    const ui::Vec2 add_agent{*bar.add_agent + 20, centre};
    const ui::Vec2 menu{bar.menu + v::kWorkspaceMenuButtonWidth / 2, centre};

    // The window holds itself to its minimum, so it may look as it did.
    Drive run = drive({test::handled(test::resize_window(700, 450, "resized")),
                       click(view_tab_centre(text, screen, "Harbour", 3), "plans"),
                       click(add_agent, "add-agent"),
                       click({layout.central.right - 20, layout.central.bottom - 20}, "closed"), click(menu, "menu")},
                      "minimum-size");
    ASSERT_TRUE(run.geometry.count("resized"));
    EXPECT_EQ(run.geometry["resized"].width(), 960.0f) << "the window was held to its minimum";
    EXPECT_EQ(run.geometry["resized"].height(), 600.0f);

    const ui::RgbaImage& shot = run.shots["resized"];
    ASSERT_EQ(shot.width, 960);
    // Every tab lies inside the band, left of the title bar's controls, and "⋯" right of the last tab.
    EXPECT_LT(band_right + v::kTopBarSpacing, bar.menu + 0.5f);
    for (std::size_t tab = 0; tab < 4; ++tab) {
        const ui::Vec2 c = view_tab_centre(text, screen, "Harbour", tab);
        EXPECT_TRUE(near(pixel(shot, c.x, 0), ui::Color32::rgb(0x414148), 6) || near(pixel(shot, c.x, 1), ui::ACCENT_CYAN, 8))
            << labels[tab] << " " << describe(pixel(shot, c.x, 0));
    }
    // "＋ agent" in its pink, "⋯" in grey and the close button's cross, each where the bar puts it.
    const ui::Rect plus{*bar.add_agent, centre - 8, *bar.add_agent + 50, centre + 8};
    EXPECT_GT(test::count_near(shot, plus, v::kAddAgentColor, 60), 10) << "\uFF0B agent is drawn, not covered";
    int lit = 0;
    for (float y = centre - 9; y < centre + 9; ++y)
        for (float x = bar.menu; x < bar.menu + v::kWorkspaceMenuButtonWidth; ++x) lit += pixel(shot, x, y).r > 60;
    EXPECT_GE(lit, 3) << "\u22EF is drawn, not covered: its three dots";
    const ui::Rect close = bar.captions[2];
    EXPECT_GT(test::count_near(shot, close, ui::TEXT_MUTED, 40), 6) << "the close button is inside the window";
    EXPECT_LE(close.right, 960.0f);
    // The sidebar's foot and the strip are inside the window too.
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    EXPECT_LE(side.account.bottom, 600.0f);
    EXPECT_GT(layout.central.height(), 300.0f);

    // The tab and both controls answer clicks there: the plans tab is selected,
    // and each control opened its menu under itself.
    EXPECT_TRUE(near(pixel(run.shots["plans"], view_tab_centre(text, screen, "Harbour", 3).x, 1), ui::ACCENT_CYAN, 8));
    auto changed_below = [&](const ui::RgbaImage& before, const ui::RgbaImage& after, float left) {
        int n = 0;
        for (float y = centre + 24; y < centre + 64; ++y)
            for (float x = left; x < left + 120 && x < 960; ++x) {
                const test::Pixel a = pixel(before, x, y), b = pixel(after, x, y);
                n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
            }
        return n;
    };
    EXPECT_GT(changed_below(run.shots["plans"], run.shots["add-agent"], *bar.add_agent), 300)
        << "the add-agent menu opened under its button";
    EXPECT_GT(changed_below(run.shots["closed"], run.shots["menu"], bar.menu), 300)
        << "the workspace menu opened under its button";
}

// "＋ tab" in the title bar opens the "New tab" window over the campus, 560
// wide and centred, and the close control in its title bar closes it.
TEST_F(WindowFrameEndToEnd, TheNewTabControlOpensTheNewTabWindowAndItsCloseControlClosesIt) {
    seed_settings(R"({"version": 1,
 "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Lighthouse"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    namespace v = window::view;
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    storage::Settings harbour;
    harbour.workspaces.resize(1);
    harbour.workspaces[0].groups = {"Docks", "Lighthouse"};
    const window::AgentCounts counts = window::workspace_agent_counts(harbour, 0, {}, {});
    const float tab_width = v::new_tab_button_width(text.width(v::kNewTabRest, v::kNewTabTextSize));
    const v::TopBarPlaces bar = v::top_bar_places(
        layout.title_bar, 3,
        {text.width(window::application_capacity_label({}, {}), v::kCountTextSize),
         text.width(counts.active, v::kCountTextSize), text.width(counts.rooms, v::kCountTextSize),
         v::kAddAgentTextSize + text.width(" agent", v::kAddAgentTextSize) + 4, tab_width},
        0);
    ASSERT_TRUE(bar.new_tab);
    const float centre = layout.title_bar.top + ui::kCaptionButtonHeight / 2;
    const ui::Vec2 new_tab{*bar.new_tab + tab_width / 2, centre};
    // The window: 560 wide, centred, its top at the dialogs' top; its close
    // control at the right end of its title bar.
    const float middle = kScreen.width() / 2;
    const ui::Rect dialog_title{middle - 280, v::kDialogTop, middle + 280, v::kDialogTop + text.font_size() + 8};
    const ui::Vec2 close{dialog_title.right - 9 - text.font_size() / 2, v::kDialogTop + 4 + text.font_size() / 2};

    Drive run = drive({click(new_tab, "opened"), click(close, "closed")}, "new-tab-window");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const ui::Rect label{*bar.new_tab, centre - 9, *bar.new_tab + tab_width, centre + 9};
    EXPECT_GT(test::count_near(run.shots["start"], label, ui::TEXT_MUTED, 40), 5) << "\uFF0B tab is drawn in the bar";
    // Its plus is painted: the vertical stroke through the em's middle.
    const float plus_x = *bar.new_tab + 2 + v::kNewTabTextSize / 2;
    int plus = 0;
    for (float y = centre - 3; y <= centre + 3; ++y) plus += pixel(run.shots["start"], plus_x, y).r > 70;
    EXPECT_GE(plus, 4) << "the plus, not a missing glyph";
    auto changed = [&](const ui::RgbaImage& before, const ui::RgbaImage& after, ui::Rect area) {
        int n = 0;
        for (float y = area.top; y < area.bottom; ++y)
            for (float x = area.left; x < area.right; ++x) {
                const test::Pixel a = pixel(before, x, y), b = pixel(after, x, y);
                n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
            }
        return n;
    };
    const ui::Rect body{middle - 270, v::kDialogTop + 40, middle + 270, v::kDialogTop + 200};
    EXPECT_GT(changed(run.shots["start"], run.shots["opened"], dialog_title), 400) << "the window's title bar";
    EXPECT_GT(changed(run.shots["start"], run.shots["opened"], body), 2000) << "its description and choices";
    EXPECT_LT(changed(run.shots["start"], run.shots["opened"], {middle - 330, v::kDialogTop, middle - 290, 300}), 200)
        << "no wider than 560";
    EXPECT_LT(changed(run.shots["start"], run.shots["closed"], body), 100) << "closed by its title bar's control";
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
    const ui::Vec2 grip{campus.right + 40, window::kTitleBarHeight / 2};
    Drive run = drive({click(test::application_settings_row(), "settings"), click(back, "campus"),
                       test::drag(grip, {grip.x + 90, grip.y + 40}, "moved"),
                       test::drag_at_once(grip, {grip.x + 60, grip.y + 30}, "moved-at-once")},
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
    // A drag that a busy window takes in at once, release and all, still
    // moves the window the whole way.
    const ui::Rect once = run.geometry["moved-at-once"];
    EXPECT_EQ(once.left - after.left, 60) << after.left << " -> " << once.left;
    EXPECT_EQ(once.top - after.top, 30) << after.top << " -> " << once.top;
}

}  // namespace
}  // namespace vantoril

namespace vantoril {
namespace {

// Signed out, the account card is a few lines: the settings follow right under
// them instead of after the card's whole allowance of blank page.
TEST_F(WindowFrameEndToEnd, TheSettingsFollowTheAccountCardWithoutABlankBand) {
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})");
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    const auto lines = window::sidebar_lines(window::build_team_sidebar(
        {storage::Settings{}, window::WindowState{}, {}, {}, manager::ManagerSnapshot{}, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const std::size_t row = *window::find_sidebar_line(lines, window::SidebarTarget::ApplicationSettings, 0);
    const ui::Vec2 settings_row{side.list.left + 60, side.list.top + *tops[row] + lines[row].height / 2};

    // The longest run of blank rows over the left column, down to past the
    // card's whole allowance: with the allowance kept, the run filled the
    // rest of it.
    const ui::Rect column{layout.central.left + 20, layout.central.top + 20, layout.central.left + 520,
                          layout.central.top + window::kAccountCardHeight + 60};
    auto longest_blank_run = [&](const ui::RgbaImage& shot) {
        const test::Pixel p = pixel(shot, column.left, column.top);
        const ui::Color32 page = ui::Color32::rgb(static_cast<std::uint32_t>((p.r << 16) | (p.g << 8) | p.b));
        float run = 0, longest = 0;
        for (float y = column.top; y < column.bottom; ++y) {
            const ui::Rect line{column.left, y, column.right, y + 1};
            run = count_near(shot, line, page, 6) == static_cast<int>(line.width()) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    Drive run = drive({click(settings_row, "settings")}, "settings-page");
    const float blank = longest_blank_run(run.shots["settings"]);
    EXPECT_LT(blank, 66.0f) << "the settings' sections follow the card: " << blank;
}

}  // namespace
}  // namespace vantoril
