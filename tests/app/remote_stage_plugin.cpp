// The Plugin section: the desk runs the tests' own panel plugin "board" in
// Harbour; the laptop opens its strip tab, sees the desk's panel drawn from the
// host's document (its form, table, chart and card), saves the form's note,
// which the desk's plugin receives, opens the panel's terminal, which runs on
// the desk, in the Terminals section, sends it a line, which the desk's
// terminal echoes, and goes back to the campus.
#include <algorithm>
#include <filesystem>

#include "remote_stages.h"
#include "sharing_fixture.h"
#include "support/files.h"
#include "support/peers.h"
#include "terminal/view/terminal_view.h"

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

// "Open terminal" beside the terminal block's line, under the chart.
ui::Vec2 kPluginOpenTerminal(const ui::Rect& central) { return {central.left + 512.0f, central.top + 413.0f}; }

bool plugin_stage_terminal_offered(const ui::RgbaImage& shot) {
    const ui::Vec2 at = kPluginOpenTerminal(window::frame_layout(kScreen, true).central);
    const ui::Rect button{at.x - 45.0f, at.y - 8.0f, at.x + 45.0f, at.y + 8.0f};
    return count_near(shot, button, ui::Color32::rgb(0xE6E6E6), 60) > 60;
}

// The Terminals section's rows above the terminal's own: the collapsed
// "Saved agents" and "Launch terminal" headers.
float plugin_stage_launch_headers() {
    static const float height = [] {
        TextMeasure text;
        return 2 * (text.font_size() + 8.0f + 6.0f);
    }();
    return height;
}

// Bright pixels of one row of the host's screen, under the terminal's controls.
int plugin_stage_screen_row_ink(const ui::RgbaImage& shot, int row) {
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    const float top = central.top + 264 + plugin_stage_launch_headers() + row * terminal::kTerminalCellHeight;
    const ui::Rect screen{central.left + 18, top, central.left + 400, top + 16};
    int ink = 0;
    for (float y = screen.top; y < screen.bottom; y += 1)
        for (float x = screen.left; x < screen.right; x += 2)
            if (const Pixel p = pixel(shot, x, y); std::max({p.r, p.g, p.b}) > 150) ++ink;
    return ink;
}

// The Terminals section shows the host's screen of the panel's terminal: its
// chart is gone, its screen has text in place of "Waiting for terminal screen".
bool plugin_stage_terminal_shown(const ui::RgbaImage& shot) {
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    const ui::Rect chart{central.left + 80, central.top + 290, central.left + 1100, central.top + 370};
    return count_near(shot, chart, ui::Color32::rgb(0x00C8D8), 60) < 50 && plugin_stage_screen_row_ink(shot, 0) > 40;
}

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
        const float line_y = central.top + 192.0f + plugin_stage_launch_headers();
        const ui::Vec2 line_field{central.left + 100.0f, line_y};
        const float field_width = std::max(central.width() - 40.0f - 90.0f, 120.0f);
        const ui::Vec2 send_line{central.left + 20.0f + field_width + 8.0f + text.toolkit_width("Send line") / 2.0f + 9.0f,
                                 line_y};
        return std::vector<Step>{
            click(strip.tab(4), "plugin-tab"),
            watch_screen([](const ui::RgbaImage& shot) { return plugin_stage_panel_ink(shot) > kPanelDrawnInk; },
                         "plugin-panel"),
            click(save, "plugin-save"),
            wait_for_text("../panel.log", R"("action":"note")", "plugin-saved"),
            // The panel's terminal runs on the host: "Open terminal" shows it in the Terminals section.
            watch_screen(plugin_stage_terminal_offered, "plugin-terminal-offered"),
            click(kPluginOpenTerminal(central), "plugin-terminal"),
            watch_screen(plugin_stage_terminal_shown, "plugin-terminal-shown"),
            // The line row: the field, its microphone control, then "Send line".
            click(line_field, "plugin-line-field"),
            type_text("moored", "plugin-line-typed"),
            click(send_line, "plugin-line-sent"),
            // The desk's terminal echoes the line under its first one.
            watch_screen([](const ui::RgbaImage& shot) { return plugin_stage_screen_row_ink(shot, 1) > 15; },
                         "plugin-line-echoed"),
            click({central.left + 34, central.top + 14}, "plugin-campus"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        ASSERT_TRUE(run.laptop.shots.count("plugin-panel"));
        EXPECT_GT(plugin_stage_panel_ink(run.laptop.shots.at("plugin-panel")), kPanelDrawnInk);
        // The desk's plugin drew the view the laptop showed, and took the note the laptop saved.
        const std::string log = read_file(run.desk_root / "panel.log");
        EXPECT_NE(log.find(R"({"action":"note","form":{"text":"dock 4"}})"), std::string::npos) << log;
        // The line reached the desk's plugin terminal: its second row was blank before.
        ASSERT_TRUE(run.laptop.shots.count("plugin-terminal-shown"));
        EXPECT_LE(plugin_stage_screen_row_ink(run.laptop.shots.at("plugin-terminal-shown"), 1), 4);
        EXPECT_TRUE(run.laptop.shots.count("plugin-line-echoed"));
        EXPECT_TRUE(run.laptop.shots.count("plugin-campus"));
    };
    return stage;
}

}  // namespace vantoril::test
