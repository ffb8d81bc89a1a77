// Two programs of one account on loopback: the desk shares "Harbour" and
// keeps running as its host; the laptop signs in, finds the desk's workspace
// through the stand-in directory and connects to it over WebRTC, through the
// stand-in signalling gateway. Every peer socket is bound to 127.0.0.1 and no
// ICE server is configured, so nothing leaves loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "account/discovery_journal.h"
#include "features/tasks/task_board_model.h"
#include "features/tasks/view/task_board.h"
#include "sharing_fixture.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "account_drive.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "gateway_stand_in.h"
#include "support/files.h"
#include "support/secret_service.h"
#include "ui/chrome.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "window_drive.h"
#include "shell/view/workspace_band.h"
#include "terminal/view/terminal_view.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


class WorkspaceSharingEndToEnd : public test::WorkspaceSharingTest {};

// The remote tasks board, whose snapshot gauge stays hidden while the host's
// snapshot has headroom: the lines under its top rows (an empty board says
// so there), and the first card of its third section (where a task to do
// stands when the board holds one).
struct RemoteBoardSpots {
    ui::Rect under_top_rows;
    ui::Rect todo_card_top;
};
RemoteBoardSpots remote_board_spots() {
    test::TextMeasure text;
    EXPECT_TRUE(text.ok());
    ui::Rect section = window::frame_layout(test::kScreen, true).central;
    section.bottom -= 104.0f - window::kRemoteWindowTitleHeight;  // the remote page's status lines under its sections
    const float font = text.font_size();
    const ui::Rect board = window::view::tasks_tab_layout(section, font + 8.0f, false).board;
    const float rows = board.top + window::view::board_top_rows(font, false).after_rationale;
    const float card = rows + 2 * (window::kHeadingHeight + window::kEmptyTextHeight) + window::kHeadingHeight;
    const float card_right = board.left + window::card_grid(board.width()).card_width;
    return {{board.left, rows, board.left + 700.0f, rows + 2 * window::kEmptyTextHeight},
            {board.left, card, card_right, card + 60.0f}};
}
using test::BackgroundProgram;
using test::RemoteStripSpots;
using test::remote_strip_spots;

// The laptop opens the desk's shared "Harbour": the window shows it under
// the remote workspace strip, with the desk's plugin "gauge" among its tabs
// and the desk's rooms on its campus; "tasks", the plugin's tab and "campus"
// switch the view; a double click on the strip's empty part
// and another leave the window at its size; dragging a tab leaves the window
// where it is, dragging the strip's empty part moves it.
TEST_F(WorkspaceSharingEndToEnd, TheLaptopConnectsToTheDesksSharedWorkspaceOverWebRtc) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const ui::Vec2 account_row = test::account_row();

    test::Drive desk;
    auto host_program = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"],
             "plugins": [{"id": 31, "panel": true, "name": "gauge", "command": "/bin/true"}]}]})",
        desk,
        R"({"profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Ledger", "workspace": 0,
                          "group": 1, "executable": "/bin/cat", "args": [], "startup": true}]})");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host_program);
    BackgroundProgram& host = *host_program;

    become_laptop();
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    // "Open view" of "Desk · Harbour", where the card scrolled to its end shows it.
    const ui::Vec2 open_view{layout.central.left + 172, layout.central.top + 286};
    const RemoteStripSpots strip = remote_strip_spots("Harbour", {"gauge"});
    const ui::Vec2 tasks = strip.tab(1), campus = strip.tab(0), gauge = strip.tab(4);
    const ui::Vec2 empty = strip.drag_area;
    const test::Drive laptop =
        drive({test::click(account_row, "signing-in"), test::signed_in("signed-in"),
               test::hosts_listed(1, "discovered"), test::scroll_down(card, 30, "listing"),
               test::click(open_view, "opened"), host_connected("connecting"),
               synchronized("connected"), workspace_shown("workspace-shown"), test::click(tasks, "tasks"),
               test::click(gauge, "plugin"), test::click(campus, "campus"),
               test::handled(test::double_click(empty, "maximised")), test::handled(test::double_click(empty, "restored")),
               test::handled(test::drag(tasks, {tasks.x + 150, tasks.y + 90}, "tab-dragged")),
               test::drag(empty, {empty.x + 120, empty.y + 60}, "moved"),
               test::click(test::application_settings_row(), "local-again")},
              "sharing-laptop");
    const std::string host_err = host.stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;

    EXPECT_GE(gateway.count("offer"), 1);
    EXPECT_GE(gateway.count("answer"), 1);
    EXPECT_NE(host_err.find("Workspace host connection: data channel connected"), std::string::npos) << host_err;
    EXPECT_NE(laptop.err.find("negotiation_result=Connected"), std::string::npos) << laptop.err;

    // The tasks view lists the host's tasks under its heading ("Tasks", then the
    // board, which says it has none); the plugin's tab shows its own first lines.
    const ui::Rect heading{remote.central.left + 10, remote.central.top + 14, remote.central.left + 300,
                           remote.central.top + 34};
    const ui::Rect first_line{remote.central.left + 10, remote.central.top + 40, remote.central.left + 700,
                              remote.central.top + 60};
    const ui::Color32 grey = ui::Color32::rgb(0xA0A0AA), rose = ui::Color32::rgb(0xFF6A8A);
    EXPECT_GT(test::count_near(laptop.shots.at("tasks"), heading, ui::Color32::rgb(0xF4F4F5), 30), 20)
        << "no heading on the tasks view";
    const int tasks_text = test::count_near(laptop.shots.at("tasks"), first_line, grey, 30);
    // The host gives this viewer no administration: the board's grey is dimmed.
    EXPECT_GT(test::count_near(laptop.shots.at("tasks"), remote_board_spots().under_top_rows, ui::Color32::rgb(0x56565B),
                               30),
              40)
        << "no line under the board's top rows";
    // The plugin's panel, read-only here, says first that its actions need the host's administration.
    const int plugin_text = test::count_near(laptop.shots.at("plugin"), heading, grey, 30) +
                            test::count_near(laptop.shots.at("plugin"), first_line, grey, 30) +
                            test::count_near(laptop.shots.at("plugin"), first_line, rose, 30);
    EXPECT_GT(plugin_text, 40) << "no line on the plugin's view";
    EXPECT_NE(plugin_text, tasks_text);

    // Two double clicks on the strip's empty part: the first size again.
    ASSERT_TRUE(laptop.geometry.count("start") && laptop.geometry.count("restored"));
    const ui::Rect first = laptop.geometry.at("start");
    EXPECT_EQ(laptop.geometry.at("restored").width(), first.width());
    EXPECT_EQ(laptop.geometry.at("restored").height(), first.height());
    // A dragged tab leaves the window where it is; the dragged strip moves it.
    const ui::Rect before = laptop.geometry.at("restored");
    EXPECT_EQ(laptop.geometry.at("tab-dragged").left, before.left);
    EXPECT_EQ(laptop.geometry.at("tab-dragged").top, before.top);
    const ui::Rect moved = laptop.geometry.at("moved");
    EXPECT_GT(moved.left, before.left + 50);
    EXPECT_GT(moved.top, before.top + 20);
    EXPECT_EQ(moved.width(), before.width());
    // "Application settings" in the sidebar replaces the remote view with the
    // local settings page: the strip's "⋯" and the view's "Remote · Harbour"
    // line are gone (the local band's crumb now stands where the "⋯" was).
    const ui::Rect dots{strip.menu.x - 12, strip.menu.y - 8, strip.menu.x + 12, strip.menu.y + 8};
    const ui::Color32 muted = ui::Color32::rgb(0x6C6C74);
    EXPECT_GE(test::count_near(laptop.shots.at("campus"), dots, muted, 30), 2);
    const ui::Rect central = window::frame_layout(test::kScreen, false).central;
    const ui::Rect header{central.left + 8, central.top + 6, central.left + 120, central.top + 22};
    const ui::Color32 header_text = ui::Color32::rgb(0xD1D1D7);
    EXPECT_GE(test::count_near(laptop.shots.at("campus"), header, header_text, 30), 10);
    EXPECT_EQ(test::count_near(laptop.shots.at("local-again"), header, header_text, 30), 0);

    // No session id or token reaches standard error.
    for (const std::string& err : {host_err, laptop.err}) {
        EXPECT_EQ(err.find("access-"), std::string::npos);
        EXPECT_EQ(err.find("refresh-"), std::string::npos);
        EXPECT_EQ(err.find("\"s-"), std::string::npos);
    }
}

}  // namespace
}  // namespace vantoril

namespace vantoril {
namespace {

// The laptop renames the desk's terminal from the shared workspace's view:
// it opens "Terminal name and room", types a new name and saves; the desk
// runs the command, its terminal takes the name, and the laptop's view shows
// the desk's new name with the receipt.
TEST_F(WorkspaceSharingEndToEnd, TheLaptopRenamesTheDesksTerminalThroughTheSharedView) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const ui::Vec2 account_row = test::account_row();

    // The desk allows remote administration and runs its terminal "Ledger" in "Docks" as the host.
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"]}]})",
        desk,
        R"({"remote_administration": true,
            "profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Ledger", "workspace": 0,
                          "group": 0, "executable": "/bin/cat", "args": [], "startup": true}]})");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    const ui::Vec2 open_view{layout.central.left + 172, layout.central.top + 286};
    // The opened workspace's controls beside its campus, at the central
    // area's right below the sections' bar: the link's state, the Team block
    // (its heading, the provider account, room creation), the workspace's
    // name, "Launch on host", then the terminal with its "Terminal name and
    // room" header; opened, the name field, the room and the save button.
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const float controls = remote.central.right - 400.0f + 100.0f;
    const ui::Vec2 header{controls, remote.central.top + 261};
    const ui::Vec2 name_field{controls, remote.central.top + 287};
    const ui::Vec2 save{controls, remote.central.top + 339};
    // The top band of the campus's second room, "Mill", by which it moves,
    // right of its desk count; the body's notification strip under the
    // campus lifts it.
    const ui::Vec2 mill_handle{760, 284};
    // The strip's menu, and its last item "Close remote view" below the sections' entries.
    const RemoteStripSpots strip = remote_strip_spots("Harbour");
    const ui::Vec2 close_view{strip.menu.x + 40, strip.menu.y + 173};
    // The moved room's place, as the desk saved it.
    auto room_frame_saved = [&] {
        auto saved = json::parse(test::read_file(desk_root / "profile" / "config" / "workspaces.json"));
        if (!saved) return false;
        const json::Value* workspaces = saved->find("workspaces");
        if (!workspaces || !workspaces->is_array() || workspaces->as_array().empty()) return false;
        const json::Value* frames = workspaces->as_array()[0].find("room_frames");
        return frames && frames->find("1");
    };
    auto room_placed = [&](const ui::RgbaImage&) { return room_frame_saved(); };
    const test::Drive laptop =
        drive({test::click(account_row, "signing-in"), test::signed_in("signed-in"),
               test::hosts_listed(1, "discovered"), test::scroll_down(card, 30, "listing"),
               test::click(open_view, "opened"), host_connected("connecting"),
               synchronized("connected"), workspace_shown("workspace-shown"), test::click(header, "editor"), test::click(name_field, "name"),
               test::press_key("ctrl+a", "selected"), test::type_text("Ledger two", "typed"),
               test::click(save, "saved"),
               test::wait_for_text("../profile/config/workspaces.json", "\"Ledger two\"", "receipt"),
               test::drag(mill_handle, {mill_handle.x + 40, mill_handle.y + 60}, "room-moved"),
               test::watch_screen(room_placed, "room-placed"),
               test::click(strip.menu, "menu"),
               test::click(close_view, "closed")},
              "remote-terminal");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    // The desk renamed its terminal and saved its launch profile under the new name.
    const std::string host_settings = test::read_file(desk_root / "profile" / "config" / "workspaces.json");
    EXPECT_NE(host_settings.find("\"Ledger two\""), std::string::npos) << host_settings << "\n" << host_err;
    // The room the laptop moved on the campus has its place in the desk's settings.
    EXPECT_TRUE(room_frame_saved()) << host_settings;
    // "Close remote view" brings back the local window: its band holds the
    // settings page's title and row, and the remote strip's "⋯" is gone.
    // The small glyph is drawn in muted grey, softened by its edges.
    const ui::Rect dots{strip.menu.x - 12, strip.menu.y - 8, strip.menu.x + 12, strip.menu.y + 8};
    const ui::Color32 grey = ui::Color32::rgb(0x6C6C74);
    EXPECT_GE(test::count_near(laptop.shots.at("receipt"), dots, grey, 30), 2);
    // The local band is back: its crumb names the settings section in violet
    // where the remote strip's menu was.
    const ui::Rect title{dots.left - 200, 0, dots.right + 200, 38};
    EXPECT_GT(test::count_near(laptop.shots.at("closed"), title, window::view::kCrumbSectionColor, 40), 10);
}

}  // namespace
}  // namespace vantoril

namespace vantoril {
namespace {

// The laptop sees the desk's team on the campus and its tasks on the tasks
// tab, opens the host's conversations, and renames the desk's room "Docks"
// to "Quay" from the campus's "Rooms": the desk saves the new name, and the
// laptop's campus and status line show it with the host's receipt.
TEST_F(WorkspaceSharingEndToEnd, TheLaptopSeesTheDesksTeamAndTasksAndRenamesARoom) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);

    // The desk's workspace 10 with a task in its manager state.
    {
        manager::ManagerSnapshot state = manager::default_manager_state();
        state.next_id = 100;
        state.groups = {manager::GroupRecord{11, 10, "Docks"}, manager::GroupRecord{12, 10, "Mill"}};
        manager::ManagedTask task;
        task.id = 1;
        task.workspace_id = 10;
        task.group_id = 11;
        task.title = "Paint the hull";
        task.description = "Described for the board";
        task.acceptance_criteria = "Accepted when it holds";
        task.revision = 1;
        state.tasks = {task};
        test::write_file(root_ / "profile" / "config" / "manager-state.json", manager::write_manager_snapshot(state));
    }
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"id": 10, "name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"],
                                        "group_ids": [11, 12]}]})",
        desk, R"({"remote_administration": true})");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    const ui::Vec2 open_view{layout.central.left + 172, layout.central.top + 286};
    const RemoteStripSpots strip = remote_strip_spots("Harbour");
    // The sections' bar over the campus: "Team", then "Conversation".
    const ui::Vec2 conversation{remote.central.left + 115, remote.central.top + 14};
    const ui::Vec2 team{remote.central.left + 34, remote.central.top + 14};
    // The controls beside the campus: the link's state, the Team block, the
    // name, "Launch on host", then "Rooms"; opened, one name field and
    // "Rename" per room.
    const float controls = remote.central.right - 400.0f + 16.0f;
    const ui::Vec2 rooms{controls + 100, remote.central.top + 234};
    const ui::Vec2 docks_field{controls + 100, remote.central.top + 260};
    const ui::Vec2 rename{controls + 284, remote.central.top + 260};
    // The status line names the host's receipt, not an error.
    const ui::Rect status{remote.central.left + 10, remote.central.bottom - 80, remote.central.left + 700,
                          remote.central.bottom};
    auto receipt_shown = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, status, ui::Color32::rgb(0xA0A0AA), 30) > 40 &&
               test::count_near(shot, status, ui::Color32::rgb(0xFF6A8A), 20) == 0;
    };
    const test::Drive laptop =
        drive({test::click(test::account_row(), "signing-in"), test::signed_in("signed-in"),
               test::hosts_listed(1, "discovered"), test::scroll_down(card, 30, "listing"),
               test::click(open_view, "opened"), host_connected("connecting"), synchronized("connected"), workspace_shown("workspace-shown"),
               test::click(strip.tab(1), "tasks"), test::click(strip.tab(0), "campus"),
               test::click(conversation, "conversation"), test::click(team, "team"), test::click(rooms, "rooms"),
               test::click(docks_field, "field"), test::press_key("ctrl+a", "selected"),
               test::type_text("Quay", "typed"), test::click(rename, "renamed"),
               test::wait_for_text("../profile/config/workspaces.json", "\"Quay\"", "saved"),
               test::handled(test::press_key("shift", "settled")), test::watch_screen(receipt_shown, "receipt")},
              "remote-rooms");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;

    // The desk renamed its room.
    const std::string host_settings = test::read_file(desk_root / "profile" / "config" / "workspaces.json");
    EXPECT_NE(host_settings.find("\"Quay\""), std::string::npos) << host_settings << "\n" << host_err;
    // The tasks tab lists the desk's task on its card.
    EXPECT_GT(test::count_near(laptop.shots.at("tasks"), remote_board_spots().todo_card_top, ui::Color32::rgb(0xF4F4F5), 60),
              30);
    // The status line names the host's receipt, not an error.
    EXPECT_GT(test::count_near(laptop.shots.at("receipt"), status, ui::Color32::rgb(0xA0A0AA), 30), 40);
    EXPECT_EQ(test::count_near(laptop.shots.at("receipt"), status, ui::Color32::rgb(0xFF6A8A), 20), 0);
    EXPECT_NE(laptop.err.find("Workspace viewer: synchronized with the host"), std::string::npos);
}

}  // namespace
}  // namespace vantoril

namespace vantoril {
namespace {

// The laptop types into the desk's terminal from the shared workspace's
// Terminals section: a line sent with "Send line", then keys typed into the
// screen once a click gave it the keyboard. Both reach the desk's process,
// which writes what it reads to a file, and the laptop's replay of the desk's
// screen shows them.
TEST_F(WorkspaceSharingEndToEnd, TheLaptopTypesIntoTheDesksTerminalAndSeesItsScreen) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    const window::FrameLayout layout = window::frame_layout(test::kScreen, false);
    const ui::Vec2 account_row = test::account_row();

    // The desk's terminal "Ledger" copies what it reads into typed.txt; its
    // terminal echoes it on the screen.
    const fs::path typed = root_ / "typed.txt";
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"]}]})",
        desk, test::ledger_copying_into(typed));
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    const ui::Vec2 open_view{layout.central.left + 172, layout.central.top + 286};
    // The remote page: its section labels on a bar at the central area's
    // top, then the Terminals section: its heading, "Saved agents" and "Launch
    // terminal", the terminal labels, and
    // for the chosen one its name, "Terminal name and room", the activity
    // row with its buttons, "Interrupt (Ctrl+C)", the line field with "Send
    // line", the size row, and the screen with its toolbar in what remains
    // above the status band.
    const test::RemoteTerminalSpots spots = test::remote_terminal_spots();
    const float left = spots.left, line_top = spots.line_top, frame_height = spots.frame_height;
    const float spacing = spots.spacing;
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const ui::Vec2 terminals_label = spots.terminals_label, ledger_label = spots.ledger_label;
    const ui::Vec2 line_field{left + 80.0f, line_top + frame_height / 2.0f};
    const ui::Vec2 send_line = spots.send_line;
    const float screen_top = line_top + 2 * (frame_height + spacing) + frame_height + spacing;
    const float screen_bottom = remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight - 16.0f;
    const ui::Rect screen{left, screen_top, remote.central.right - 20.0f, screen_bottom};
    const ui::Vec2 screen_middle{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    const ui::Color32 ink = terminal::kTerminalDefaultText;
    auto row_cells = [&](int row) {
        return ui::Rect{screen.left, screen.top + row * terminal::kTerminalCellHeight, screen.right,
                        screen.top + (row + 1) * terminal::kTerminalCellHeight};
    };
    // The replayed screen shows the echoed line on its first row and the keys on its second.
    auto rows_inked = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, row_cells(0), ink, 60) > 10 && test::count_near(shot, row_cells(1), ink, 60) > 10;
    };
    const test::Drive laptop =
        drive({test::click(account_row, "signing-in"), test::signed_in("signed-in"),
               test::hosts_listed(1, "discovered"), test::scroll_down(card, 30, "listing"),
               test::click(open_view, "opened"), host_connected("connecting"),
               synchronized("connected"), workspace_shown("workspace-shown"), test::click(terminals_label, "terminals"),
               test::click(ledger_label, "ledger"), test::click(ledger_label, "chosen"),
               test::click(line_field, "line-field"), test::type_text("first line", "line-typed"),
               test::click(send_line, "line-sent"),
               test::wait_for_text("../typed.txt", "first line", "line-written"),
               test::click(screen_middle, "screen-focused"), test::type_text("second", "keys-typed"),
               test::press_key("Return", "keys-sent"),
               test::wait_for_text("../typed.txt", "second", "keys-written"), test::watch_screen(rows_inked, "shown")},
              "remote-terminal-typing");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    // Both writes reached the desk's process, the line with its carriage
    // return as the terminal's line end.
    EXPECT_EQ(test::read_file(typed), "first line\nsecond\n") << host_err;
    // The replayed screen shows the echoed line on its first row and the keys
    // on its second, which were blank before anything was typed.
    for (int row = 0; row < 2; ++row) {
        const ui::Rect cells = row_cells(row);
        EXPECT_EQ(test::count_near(laptop.shots.at("chosen"), cells, ink, 60), 0) << "row " << row;
        EXPECT_GT(test::count_near(laptop.shots.at("shown"), cells, ink, 60), 10) << "row " << row;
    }
}

}  // namespace
}  // namespace vantoril

namespace vantoril {
namespace {

// While the desk's workspace is shown, the laptop's sidebar lists its own
// workspaces without their rooms and, under "Team", the desk's terminal
// "Ledger"; a click on that row opens the view's Terminals section with
// Ledger chosen, its line field and "Send line" beside it. Below the team
// the sidebar shows the desk's History / File changes switch and its
// conversation "Tide log"; a click on it asks the desk to resume it and shows
// the view's Conversation section with its own switch.
TEST_F(WorkspaceSharingEndToEnd, TheSidebarListsTheHostsTeamAndOpensItsTerminal) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"id": 10, "name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"]}]})",
        desk,
        R"({"remote_administration": true,
            "profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Ledger", "workspace": 0,
                          "group": 0, "executable": "/bin/cat", "args": [], "startup": true}],
            "session_history": [{"provider": "Codex", "account_id": null, "session_id": "s-tide", "label": "Tide log",
                                 "workspace_id": 10, "model": "", "reasoning_effort": "", "rollout_path": null}]})");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    // The laptop's own workspace, with rooms for the sidebar to leave out.
    const std::string laptop_text =
        R"({"version": 1, "workspaces": [{"name": "Home", "directory": "/tmp", "groups": ["Deck", "Hold", "Galley"]}]})";
    test::write_file(root_ / "profile" / "config" / "workspaces.json", laptop_text);
    auto laptop_settings = storage::read_settings(laptop_text);
    ASSERT_TRUE(laptop_settings.ok()) << laptop_settings.error();
    // The laptop's sidebar once the host's team is there: its own workspace,
    // then the host's one terminal under "Team".
    const json::Value host_team =
        json::parse(R"({"campus": [[{"terminal": 1, "id": 1, "name": "Ledger", "bubble": "Running"}]]})").value();
    window::WindowState state;
    manager::ManagerSnapshot manager;
    window::TeamSidebar laptop_team =
        window::build_team_sidebar({*laptop_settings, state, {}, {}, manager, true, &host_team});
    // The desk's shared workspace, its viewer open, follows the laptop's own.
    laptop_team.remote_directory = {
        {"", "Harbour", "Harbour \u00b7 Desk", "Remote device registration \u00b7 Online", true, true}};
    const std::vector<window::SidebarLine> lines = window::sidebar_lines(laptop_team);
    const std::vector<std::optional<float>> tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(test::kScreen, true).sidebar);
    std::optional<ui::Rect> ledger_row;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].target == window::SidebarTarget::RemoteTeamMember && tops[i])
            ledger_row = ui::Rect{side.list.left + 8, side.list.top + *tops[i], side.list.left + 120,
                                  side.list.top + *tops[i] + lines[i].height};
    ASSERT_TRUE(ledger_row);
    // The host's switch, 32 points tall, then its history's first button.
    std::optional<ui::Rect> history_button;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == window::SidebarLineKind::HostHistory && tops[i]) {
            const float bar_bottom = side.list.top + *tops[i] + 32.0f;
            history_button = ui::Rect{side.list.left, bar_bottom + 4, side.list.left + 60, bar_bottom + 28};
        }
    ASSERT_TRUE(history_button);
    auto ink_in = [](const ui::Rect& r, int least) {
        return [r, least](const ui::RgbaImage& shot) {
            int ink = 0;
            for (float y = r.top; y < r.bottom; y += 1)
                for (float x = r.left; x < r.right; x += 1) {
                    const test::Pixel p = test::pixel(shot, x, y);
                    if (std::max({p.r, p.g, p.b}) > 170) ++ink;
                }
            return ink > least;
        };
    };
    const test::RemoteTerminalSpots spots = test::remote_terminal_spots();
    const ui::Rect send_line{spots.send_line.x - 30, spots.send_line.y - 8, spots.send_line.x + 30, spots.send_line.y + 8};
    std::vector<test::Step> steps = test::open_shared_harbour();
    steps.push_back(test::watch_screen(ink_in(*ledger_row, 30), "team-listed"));
    steps.push_back(test::click(ledger_row->center(), "ledger-picked"));
    steps.push_back(test::watch_screen(ink_in(send_line, 20), "terminal-open"));
    // The page's own switch under the Conversation heading carries the accent on its chosen half.
    const window::FrameLayout remote_layout = window::frame_layout(test::kScreen, true);
    const ui::Rect page_switch{remote_layout.central.left + 20, remote_layout.central.top + 50,
                               remote_layout.central.right - 20, remote_layout.central.top + 130};
    auto page_switch_shown = [page_switch](const ui::RgbaImage& shot) {
        return test::count_near(shot, page_switch, ui::Color32::rgb(0x00EDFF), 40) > 100;
    };
    steps.push_back(test::watch_screen(ink_in(*history_button, 20), "history-listed"));
    steps.push_back(test::click(history_button->center(), "history-picked"));
    steps.push_back(test::watch_screen(page_switch_shown, "conversation-open"));
    const test::Drive laptop = drive(std::move(steps), "sidebar-team");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.contains("team-listed") && laptop.shots.contains("terminal-open")) << host_err;
    EXPECT_FALSE(ink_in(send_line, 20)(laptop.shots.at("team-listed"))) << "the Terminals section was open before the click";
    ASSERT_TRUE(laptop.shots.contains("history-listed") && laptop.shots.contains("conversation-open")) << host_err;
    EXPECT_FALSE(page_switch_shown(laptop.shots.at("history-listed"))) << "the Conversation section was open before";
    // The window's title row names the host's workspace above the view's sections.
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    ASSERT_TRUE(remote.remote_window);
    const ui::Rect title{remote.remote_window->left + 16, remote.remote_window->top + 4, remote.remote_window->left + 140,
                         remote.central.top - 4};
    EXPECT_TRUE(ink_in(title, 20)(laptop.shots.at("terminal-open"))) << "\"Remote \u00b7 Harbour\" in the title row";
}

// Once signed in, the laptop's sidebar lists the desk's shared "Harbour"
// after its own workspaces, "Harbour · Desk"; a click on that row opens the
// shared view, and the row stays lit while it is open.
TEST_F(WorkspaceSharingEndToEnd, TheLaptopOpensTheDesksWorkspaceFromItsSidebar) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"]}]})", desk);
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    const std::string laptop_text =
        R"({"version": 1, "workspaces": [{"name": "Home", "directory": "/tmp", "groups": ["Deck"]}]})";
    test::write_file(root_ / "profile" / "config" / "workspaces.json", laptop_text);
    auto laptop_settings = storage::read_settings(laptop_text);
    ASSERT_TRUE(laptop_settings.ok()) << laptop_settings.error();
    // Signed in, the settings page is shown and the laptop's own workspace
    // lists its room; the desk's workspace follows "Create workspace".
    window::WindowState state;
    state.settings_page_open = true;
    manager::ManagerSnapshot manager;
    window::TeamSidebar team = window::build_team_sidebar({*laptop_settings, state, {}, {}, manager, false});
    team.remote_directory = {
        {"", "Harbour", "Harbour \u00b7 Desk", "Remote device registration \u00b7 Online", true, false}};
    const std::vector<window::SidebarLine> lines = window::sidebar_lines(team);
    const std::vector<std::optional<float>> tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(test::kScreen, false).sidebar);
    const std::optional<std::size_t> row = window::find_sidebar_line(lines, window::SidebarTarget::RemoteWorkspace, 0);
    ASSERT_TRUE(row && tops[*row]);
    const ui::Rect harbour_row{side.list.left + 8, side.list.top + *tops[*row], side.list.left + 120,
                               side.list.top + *tops[*row] + lines[*row].height};
    // The row's text, then its lit fill once the view is open.
    auto ink_in = [](const ui::Rect& r, int least) {
        return [r, least](const ui::RgbaImage& shot) {
            int ink = 0;
            for (float y = r.top; y < r.bottom; y += 1)
                for (float x = r.left; x < r.right; x += 1) {
                    const test::Pixel p = test::pixel(shot, x, y);
                    if (std::max({p.r, p.g, p.b}) > 170) ++ink;
                }
            return ink > least;
        };
    };
    // Once the view is open the laptop's room is no longer listed, and the row is lit.
    window::TeamSidebar open_team = window::build_team_sidebar({*laptop_settings, {}, {}, {}, manager, true});
    open_team.remote_directory = team.remote_directory;
    open_team.remote_directory[0].active = true;
    const std::vector<window::SidebarLine> open_lines = window::sidebar_lines(open_team);
    const std::vector<std::optional<float>> open_tops = window::sidebar_line_tops(open_lines);
    const std::optional<std::size_t> open_row =
        window::find_sidebar_line(open_lines, window::SidebarTarget::RemoteWorkspace, 0);
    ASSERT_TRUE(open_row && open_tops[*open_row] && open_lines[*open_row].selected);
    const float open_centre = side.list.top + *open_tops[*open_row] + open_lines[*open_row].height / 2;
    const test::Drive laptop =
        drive({test::click(test::account_row(), "signing-in"), test::signed_in("signed-in"),
               test::hosts_listed(1, "discovered"), test::watch_screen(ink_in(harbour_row, 30), "listed"),
               test::click(harbour_row.center(), "opened"), WorkspaceSharingTest::host_connected("connecting"),
               WorkspaceSharingTest::synchronized("connected"), WorkspaceSharingTest::workspace_shown("shown")},
              "sidebar-open");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.contains("shown")) << host_err;
    // Lit in the workspace rows' blue beside its text once open (a hovered row is grey).
    const test::Pixel before = test::pixel(laptop.shots.at("listed"), side.list.left - 8, harbour_row.center().y);
    const test::Pixel after = test::pixel(laptop.shots.at("shown"), side.list.left - 8, open_centre);
    EXPECT_LT(before.b, before.r + 12) << "the row was lit before it was opened";
    EXPECT_GT(after.b, after.r + 25) << "the open workspace's row is not lit";
}

}  // namespace
}  // namespace vantoril
