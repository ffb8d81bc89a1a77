#include "remote_stages.h"

#include <memory>

#include "json/text_reader.h"

namespace vantoril::test {
namespace {

// Where things lie while the campus tab shows the Team section: the sections'
// bar over the campus, and the Team block at the top of the controls beside
// it (the link's state, "Team", the provider account, the new room's name
// and "Create room").
const ui::Vec2 kTeamTab{266, 82};
const ui::Vec2 kSettingsTab{665, 82};
const ui::Vec2 kNewRoomField{1110, 222};
const ui::Vec2 kCreateRoom{1292, 222};
// The Host settings section: "Choose project folder", the folder browser's
// "Use this folder" below the shown folder, and "Workspace details".
const ui::Vec2 kChooseFolder{327, 252};
const ui::Vec2 kUseThisFolder{420, 304};
const ui::Vec2 kWorkspaceDetails{350, 308};
// The tree's second row, "active_agents" (members in key order, after
// "accounts"): a number, so its open section adds one row.
const ui::Vec2 kCountSection{330, 352};

// The toolkit's header bars, violet over the panel (a hovered one is grey).
const ui::Color32 kHeaderBar = ui::Color32::rgb(0x512870);
// The rows where the section's headers may lie (below the remote window's title row).
const ui::Rect kDeleteRow{660, 330, 900, 342};

int header_pixels(const ui::RgbaImage& image, ui::Rect area) { return count_near(image, area, kHeaderBar, 12); }

// The top of the "Delete workspace" header bar below the "Workspace details"
// row, or -1 when none is seen there.
float delete_header_top(const ui::RgbaImage& image) {
    for (float y = 326; y < 828; y += 2)
        if (header_pixels(image, {660, y, 900, y + 4}) > 400) return y;
    return -1;
}

// Host settings shows its draft with its two headers closed below the buttons
// (the lower one, "Delete workspace", is never under the pointer here).
bool settings_shown(const ui::RgbaImage& image) { return header_pixels(image, kDeleteRow) > 1000; }
// The folder browser lists the host's folder: the headers moved below its rows.
bool folders_listed(const ui::RgbaImage& image) {
    return header_pixels(image, {660, 290, 900, 354}) < 100 && header_pixels(image, {660, 378, 900, 828}) > 2000;
}
// "Workspace details" is open: one row per member of the workspace document
// (there is no root row) pushes "Delete workspace" several rows down.
bool details_open(const ui::RgbaImage& image, float& delete_top) {
    const float top = delete_header_top(image);
    if (header_pixels(image, kDeleteRow) > 100 || top < kDeleteRow.top + 5 * 20) return false;
    delete_top = top;
    return true;
}
// A member's section is open: its value pushes "Delete workspace" further down.
bool section_open(const ui::RgbaImage& image, float delete_top) {
    return delete_header_top(image) >= delete_top + 12;
}
// The Team section's controls: "Launch on host" below the Team block.
bool team_shown(const ui::RgbaImage& image) { return header_pixels(image, {1000, 270, 1360, 282}) > 1000; }

}  // namespace

// In Host settings the laptop lists the host's project folder with the folder
// browser, takes it, and opens the workspace's details; back on the Team
// section it creates the room "Quay", and the desk saves it.
RemoteStage remote_team_stage() {
    RemoteStage stage;
    stage.name = "team";
    stage.steps = [] {
        auto delete_top = std::make_shared<float>(0.0f);
        // Host settings first: a draft opened while the new room's revision is
        // on its way would be stale at once, and its note moves every button.
        return std::vector<Step>{
            click(kSettingsTab, "team-settings-tab"), watch_screen(settings_shown, "team-settings"),
            click(kChooseFolder, "team-choose"), watch_screen(folders_listed, "team-folders"),
            click(kUseThisFolder, "team-folder-taken"), watch_screen(settings_shown, "team-folder-chosen"),
            click(kWorkspaceDetails, "team-details-click"),
            watch_screen([delete_top](const ui::RgbaImage& image) { return details_open(image, *delete_top); },
                         "team-details"),
            click(kCountSection, "team-tree-click"),
            watch_screen([delete_top](const ui::RgbaImage& image) { return section_open(image, *delete_top); },
                         "team-tree"),
            click(kTeamTab, "team-tab"), watch_screen(team_shown, "team-back"),
            click(kNewRoomField, "team-room-field"), type_text("Quay", "team-room-typed"),
            click(kCreateRoom, "team-create"),
            wait_for_text("../profile/config/workspaces.json", "\"Quay\"", "team-room-saved")};
    };
    stage.check = [](const RemoteStageRun& run) {
        // The desk keeps Harbour with its rooms and the new one.
        const std::string settings = read_file(run.desk_root / "profile" / "config" / "workspaces.json");
        auto saved = json::parse(settings);
        ASSERT_TRUE(saved) << settings;
        const json::Value* workspaces = saved->find("workspaces");
        ASSERT_TRUE(workspaces && workspaces->is_array() && !workspaces->as_array().empty()) << settings;
        const json::Value& harbour = workspaces->as_array()[0];
        ASSERT_TRUE(harbour.find("name") && harbour.find("name")->is_string());
        EXPECT_EQ(harbour.find("name")->as_string(), "Harbour");
        const json::Value* groups = harbour.find("groups");
        ASSERT_TRUE(groups && groups->is_array()) << settings;
        std::vector<std::string> names;
        for (const json::Value& g : groups->as_array())
            if (g.is_string()) names.push_back(std::string(g.as_string()));
        EXPECT_EQ(names, (std::vector<std::string>{"Docks", "Mill", "Quay"})) << settings;
        // Each screen was shown as it was waited for.
        for (const char* shot : {"team-settings", "team-folders", "team-details", "team-tree", "team-back"})
            EXPECT_TRUE(run.laptop.shots.count(shot)) << shot;
    };
    return stage;
}

}  // namespace vantoril::test
