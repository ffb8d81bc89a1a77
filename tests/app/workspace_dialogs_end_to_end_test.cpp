// Workspaces and rooms from the real program's window on a virtual X server:
// a workspace is created through its dialog and the project folder chooser, a
// room is added and another renamed, and a room that must stay says why and
// stays. The saved workspaces.json is read back after each run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/value.h"
#include "support/json_text.h"
#include "storage/settings_store.h"
#include "support/files.h"
#include "ui/palette.h"
#include "shell/folder_browser.h"
#include "shell/sidebar_layout.h"
#include "shell/view/folder_browser.h"
#include "shell/view/workspace_dialogs.h"
#include "shell/window_chrome.h"
#include "commands/workspace_dialogs.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;
using test::right_click;
using test::TextMeasure;
using test::type_text;

// Where the dialogs' controls lie: each dialog is centred across the screen
// with its top at kDialogTop; its items follow one another with the theme's
// 14-point window padding, 9 × 4 frame padding and 8 × 6 item spacing.
class DialogGeometry {
public:
    explicit DialogGeometry(const TextMeasure& m) : m_(m) {}

    float font() const { return m_.font_size(); }
    float frame() const { return font() + 8.0f; }
    float button_width(std::string_view label) const { return m_.toolkit_width(label) + 18.0f; }
    float wrapped(std::string_view text, float dialog_width) const {
        return m_.toolkit_wrapped_height(text, dialog_width - 28.0f);
    }

    // The first item's top-left corner in a dialog of this width.
    ui::Vec2 origin(float dialog_width) const {
        return {kScreen.center().x - dialog_width / 2 + 14.0f, window::view::kDialogTop + font() + 8.0f + 14.0f};
    }
    // The centre of button `index` of a row of buttons at `top`.
    ui::Vec2 button(ui::Vec2 origin, float top, std::initializer_list<std::string_view> row, std::size_t index) const {
        float x = origin.x;
        std::size_t i = 0;
        for (std::string_view label : row) {
            if (i++ == index) return {x + button_width(label) / 2, top + frame() / 2};
            x += button_width(label) + 8.0f;
        }
        return {};
    }

private:
    const TextMeasure& m_;
};

class WorkspaceDialogsEndToEnd : public test::WindowDriveTest {
protected:
    // The sidebar's lines for these settings, and the centre of one of them.
    ui::Vec2 sidebar_line(const storage::Settings& settings, std::size_t selected, window::SidebarTarget target,
                          std::size_t index = 0, std::size_t room = 0) {
        return test::sidebar_row(settings, selected, target, index, room);
    }

    json::Value saved() { return test::parse_json(test::read_file(settings_file())); }
    // The room names of the saved workspace at `index`.
    std::vector<std::string> saved_rooms(std::size_t index) {
        std::vector<std::string> rooms;
        const json::Value settings = saved();
        const json::Value* workspaces = settings.find("workspaces");
        if (!workspaces || !workspaces->is_array() || index >= workspaces->as_array().size()) return rooms;
        for (const json::Value& r : workspaces->as_array()[index].find("groups")->as_array()) rooms.push_back(r.as_string());
        return rooms;
    }
};

storage::Workspace workspace_named(std::string name, std::vector<std::string> rooms) {
    storage::Workspace w;
    w.name = std::move(name);
    w.groups = std::move(rooms);
    return w;
}

TEST_F(WorkspaceDialogsEndToEnd, CreatesAWorkspaceThroughTheDialogAndChooserThenAddsAndRenamesRooms) {
    // The new workspace's folder field starts as Harbour's folder, home, where
    // "Browse folders…" opens the chooser.
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks", "Lighthouse"]}]})");
    fs::create_directories(home_ / "projects" / "mill");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const DialogGeometry g(text);

    storage::Settings before;
    before.workspaces = {workspace_named("Harbour", {"Docks", "Lighthouse"})};
    const ui::Vec2 create_row = sidebar_line(before, 0, window::SidebarTarget::CreateWorkspace);

    // "Create workspace": Name, its field, Project folder, its field, "Browse folders…", then Create and Cancel.
    const ui::Vec2 c = g.origin(window::view::kCreateWorkspaceWidth);
    const float browse_top = c.y + 2 * (g.font() + 6) + 2 * (g.frame() + 6);
    const ui::Vec2 browse = g.button(c, browse_top, {window::view::kBrowseFolders}, 0);
    const float create_top = browse_top + g.frame() + 6 + 6;
    const ui::Vec2 create = g.button(c, create_top, {"Create", "Cancel"}, 0);

    // "Choose project folder": the path, Parent folder and Use this folder, then one row per subfolder.
    const ui::Vec2 f = g.origin(window::view::kFolderChooserWidth);
    const float chooser_buttons = f.y + g.font() + 6;
    const ui::Vec2 use_folder =
        g.button(f, chooser_buttons, {window::kParentFolder, window::kUseThisFolder}, 1);
    auto folder_row = [&](std::size_t i) {
        return ui::Vec2{f.x + 30, chooser_buttons + g.frame() + 6 + static_cast<float>(i) * (g.frame() + 6) + g.frame() / 2};
    };
    const window::Listing home = window::list_folder_entries(home_);
    const auto projects = std::find(home.folders.begin(), home.folders.end(), (home_ / "projects").string());
    ASSERT_NE(projects, home.folders.end());

    // After the workspace exists: the sidebar's "⋯" opens the workspace menu,
    // whose first item is "Add room"; the new workspace's Research room.
    storage::Settings after = before;
    after.workspaces.push_back(workspace_named("Mill", {"Build", "Review", "Research"}));
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    ui::Vec2 menu_button;
    {
        window::WindowState state;
        manager::ManagerSnapshot manager;
        const auto lines = window::sidebar_lines(window::build_team_sidebar({after, state, {}, {}, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        std::size_t heading = 0;
        while (lines[heading].kind != window::SidebarLineKind::WorkspacesHeading) ++heading;
        menu_button = {side.list.right - 12, side.list.top + *tops[heading] + 9};
    }
    const ui::Vec2 add_room{menu_button.x + 40, menu_button.y + 9 + 14 + g.font() / 2};
    after.workspaces[1].groups.push_back("Archive");
    const ui::Vec2 research = sidebar_line(after, 1, window::SidebarTarget::Room, 1, 2);

    test::Drive run = drive({click(create_row, "create-open"),
                             type_text("Mill", "named"),
                             click(browse, "chooser-home"),
                             click(folder_row(static_cast<std::size_t>(projects - home.folders.begin())), "chooser-projects"),
                             click(folder_row(0), "chooser-mill"),
                             click(use_folder, "folder-chosen"),
                             click(create, "created"),
                             click(menu_button, "menu"),
                             click(add_room, "add-room"),
                             type_text("Archive", "room-named"),
                             press_key("Return", "room-added"),
                             right_click(research, "room-window"),
                             press_key("ctrl+a", "room-name-selected"),
                             type_text("Lab", "room-renamed-draft"),
                             press_key("Return", "room-renamed")},
                            "workspace-dialogs");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const json::Value settings = saved();
    const json::Value* workspaces = settings.find("workspaces");
    ASSERT_TRUE(workspaces && workspaces->is_array()) << test::read_file(settings_file());
    ASSERT_EQ(workspaces->as_array().size(), 2u) << test::read_file(settings_file());
    const json::Value& mill = workspaces->as_array()[1];
    EXPECT_EQ(mill.find("name")->as_string(), "Mill");
    EXPECT_EQ(mill.find("directory")->as_string(), (home_ / "projects" / "mill").string());
    EXPECT_EQ(saved_rooms(1), (std::vector<std::string>{"Build", "Review", "Lab", "Archive"}));
}

TEST_F(WorkspaceDialogsEndToEnd, TheLastRoomSaysWhyItStays) {
    const std::string seeded = R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})";
    seed_settings(seeded);
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const DialogGeometry g(text);
    storage::Settings settings;
    settings.workspaces = {workspace_named("Harbour", {"Docks"})};
    const ui::Vec2 docks = sidebar_line(settings, 0, window::SidebarTarget::Room, 0, 0);

    // The room's window: "0 agents", Room name, its field, then five buttons.
    const ui::Vec2 r = g.origin(window::view::kRoomWindowWidth);
    const float room_buttons = r.y + 2 * (g.font() + 6) + g.frame() + 6;
    const ui::Vec2 delete_room_button =
        g.button(r, room_buttons, {"Save name", "Manager", "Reset arrangement", "Delete room\u2026", "Close"}, 3);

    // "Delete room?": two lines, the small note, the final-room line in red, then Cancel and Delete room.
    const float w = window::view::kConfirmationWidth;
    const ui::Vec2 d = g.origin(w);
    float y = d.y;
    y += g.wrapped("Delete room \u201cDocks\u201d from this workspace?", w) + 6;
    y += g.wrapped("0 occupied/reserved agents \u00b7 0 saved room references", w) + 6;
    y += g.wrapped("Deleting a room never stops providers or deletes project files. Saved launch/conversation "
                   "references for this empty room are removed.",
                   w) + 6;
    const float red_top = y;
    y += g.wrapped("The final room must be retained.", w) + 6;
    y += 6;
    const ui::Vec2 cancel = g.button(d, y, {"Cancel", "Delete room"}, 0);
    const ui::Vec2 confirm = g.button(d, y, {"Cancel", "Delete room"}, 1);

    test::Drive run = drive({right_click(docks, "room-window"),
                             click(delete_room_button, "confirmation"),
                             test::handled(click(confirm, "confirm-refused")),
                             click(cancel, "kept")},
                            "last-room");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The red line stands in the confirmation; the room is still saved.
    const ui::Rect red_line{d.x, red_top, d.x + 300, red_top + g.font()};
    EXPECT_GT(test::count_near(run.shots["confirmation"], red_line, ui::Color32::rgb(0xFF8080), 40), 20)
        << "the final-room sentence is drawn in red";
    EXPECT_GT(test::count_near(run.shots["confirm-refused"], red_line, ui::Color32::rgb(0xFF8080), 40), 20)
        << "the disabled button left the confirmation open";
    EXPECT_EQ(test::count_near(run.shots["kept"], red_line, ui::Color32::rgb(0xFF8080), 40), 0) << "Cancel closed it";
    EXPECT_EQ(saved_rooms(0), (std::vector<std::string>{"Docks"}));
}

// Renaming a room to another room's name in other letter case is refused in
// the status line, and both rooms keep their names; at the default size and
// at the smallest.
class RoomNameRefusalEndToEnd : public WorkspaceDialogsEndToEnd, public ::testing::WithParamInterface<ui::Rect> {};

TEST_P(RoomNameRefusalEndToEnd, ARoomNamedLikeAnotherIsRefused) {
    open_size_ = shot_size_ = {GetParam().width(), GetParam().height()};
    // The new workspace's folder field starts as Harbour's folder, home, where
    // "Browse folders…" opens the chooser.
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks", "Lighthouse"]}]})");
    storage::Settings settings;
    settings.workspaces = {workspace_named("Harbour", {"Docks", "Lighthouse"})};
    const ui::Vec2 lighthouse = sidebar_line(settings, 0, window::SidebarTarget::Room, 0, 1);

    test::Drive run = drive({right_click(lighthouse, "room-window"),
                             press_key("ctrl+a", "room-name-selected"),
                             type_text(" DOCKS ", "room-renamed-draft"),
                             press_key("Return", "refused")},
                            "room-name-refused-" + std::to_string(static_cast<int>(GetParam().width())));
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(saved_rooms(0), (std::vector<std::string>{"Docks", "Lighthouse"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoomNameRefusalEndToEnd, ::testing::Values(kScreen, ui::Rect{0, 0, 960, 600}));

}  // namespace
}  // namespace vantoril
