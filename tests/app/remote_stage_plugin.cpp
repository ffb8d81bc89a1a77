// The Plugin section: the desk runs the tests' own panel plugin "board" in
// Harbour; the laptop opens its strip tab, sees the desk's panel drawn from the
// host's document (its form, table, chart and card), saves the form's note,
// which the desk's plugin receives, and goes back to the campus.
#include <filesystem>

#include "remote_stages.h"
#include "sharing_fixture.h"
#include "support/files.h"
#include "support/peers.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

const fs::path kRemotePanelPlugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/panel_tab_plugin.js");

// The panel's content, below its title line: bright pixels of its text,
// frames, table and chart. A line that waits for the view has few.
int plugin_stage_panel_ink(const ui::RgbaImage& shot) {
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    const ui::Rect area{central.left + 20, central.top + 50, central.left + 700, central.top + 520};
    int ink = 0;
    for (float y = area.top; y < area.bottom; y += 2)
        for (float x = area.left; x < area.right; x += 2) {
            const Pixel p = pixel(shot, x, y);
            if (std::max({p.r, p.g, p.b}) > 90) ++ink;
        }
    return ink;
}

constexpr int kPanelDrawnInk = 1500;

}  // namespace

RemoteStage remote_plugin_stage() {
    RemoteStage stage;
    stage.name = "plugin";
    stage.seed = [](RemoteDeskSeed& seed) {
        const std::optional<std::string> node = require_peer("node", PeerSource::System);
        EXPECT_TRUE(node) << "node is needed for the panel plugin";
        storage::WorkspacePlugin board;
        board.id = 40;
        board.panel = true;
        board.server = {"board",
                        node.value_or("node"),
                        {kRemotePanelPlugin.string()},
                        {{"NODE_PATH", npm_modules()}, {"PANEL_LOG", (seed.root / "panel.log").string()}}};
        seed.settings.workspaces[0].plugins.push_back(board);
    };
    stage.steps = [] {
        TextMeasure text;
        EXPECT_TRUE(text.ok());
        const RemoteStripSpots strip = remote_strip_spots("Harbour", {"board"});
        // The form is the view's first block: under the title line, its frame's
        // margin, the field, then "Save note".
        const ui::Rect central = window::frame_layout(kScreen, true).central;
        const float button_height = text.font_size() + 8.0f;
        const float title_line = std::max(17.0f, button_height);
        const float field_y = central.top + 16.0f + title_line + 6.0f + 5.0f + 12.0f + button_height / 2;
        const ui::Vec2 save{central.left + 20.0f + 12.0f + (text.toolkit_width("Save note") + 18.0f) / 2,
                            field_y + button_height + 6.0f};
        return std::vector<Step>{
            click(strip.tab(4), "plugin-tab"),
            watch_screen([](const ui::RgbaImage& shot) { return plugin_stage_panel_ink(shot) > kPanelDrawnInk; },
                         "plugin-panel"),
            click(save, "plugin-save"),
            wait_for_text("../panel.log", R"("action":"note")", "plugin-saved"),
            click(strip.tab(0), "plugin-campus"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        ASSERT_TRUE(run.laptop.shots.count("plugin-panel"));
        EXPECT_GT(plugin_stage_panel_ink(run.laptop.shots.at("plugin-panel")), kPanelDrawnInk);
        // The desk's plugin drew the view the laptop showed, and took the note the laptop saved.
        const std::string log = read_file(run.desk_root / "panel.log");
        EXPECT_NE(log.find(R"({"action":"note","form":{"text":"dock 4"}})"), std::string::npos) << log;
        EXPECT_TRUE(run.laptop.shots.count("plugin-campus"));
    };
    return stage;
}

}  // namespace vantoril::test
