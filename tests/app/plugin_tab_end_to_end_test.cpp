// A plugin's tab in the real program's window on a virtual X server, with the
// tests' own panel plugin on the real MCP SDK: its panel is drawn from the
// view the plugin returns, a note typed into its form survives the automatic
// refreshes and reaches the plugin when saved; and a plugin that a tab file of
// the project defines does not start until the person approves its launch on
// its tab.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "features/plugins/plugin_consent.h"
#include "features/plugins/view/plugin_panel_view.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "ui/chrome.h"
#include "ui/widgets.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::TextMeasure;
using test::type_text;
using test::wait_for_text;

const fs::path kPanelPlugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/panel_tab_plugin.js");

class PluginTabEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        WindowDriveTest::SetUp();
        node_ = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node_);
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
        project_ = root_ / "projects" / "harbour";
        fs::create_directories(project_);
        ASSERT_TRUE(text_.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    }

    // The centre of the band's tab after the four named ones.
    ui::Vec2 plugin_tab(std::string_view label) {
        const window::FrameLayout frame = window::frame_layout(kScreen, false);
        const std::string labels[] = {"campus", "tasks", "managers", "plans", std::string(label)};
        float left = frame.band->rect.left + text_.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        for (std::size_t i = 0; i < 4; ++i) left += ui::view_tab_width(text_.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text_.width(labels[4], ui::kViewTabLabelSize));
        return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, frame.band->rect.top + ui::kViewTabHeight / 2};
    }

    // The panel's top line (its title and "Refresh") and what lies under it.
    float content_top() const { return window::frame_layout(kScreen, false).central.top + 14.0f; }
    float content_left() const { return window::frame_layout(kScreen, false).central.left + 18.0f; }
    float button_height() const { return text_.font_size() + 8.0f; }

    storage::Settings harbour() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {});
        return s;
    }

    std::optional<std::string> node_;
    fs::path project_;
    TextMeasure text_;
};

TEST_F(PluginTabEndToEnd, APanelPluginsTabShowsItsViewAndANoteTypedIntoItsFormSurvivesTheAutomaticRefreshes) {
    storage::Settings settings = harbour();
    storage::WorkspacePlugin board;
    board.id = 12;
    board.panel = true;
    board.server = {"board",
                    *node_,
                    {kPanelPlugin.string()},
                    {{"NODE_PATH", test::npm_modules()},
                     {"PANEL_LOG", (root_ / "panel.log").string()},
                     {"PANEL_REFRESH_EVERY", "1"}}};
    settings.workspaces[0].plugins = {board};
    seed_settings(storage::write_settings_text(settings));

    // The form is the view's first block: under the title line, its card's
    // margin, then the field across the panel's width.
    const float title_line = std::max(17.0f, button_height());
    const float field_y = content_top() + title_line + 6.0f + 5.0f + 12.0f + button_height() / 2;
    const ui::Vec2 field{content_left() + 220.0f, field_y};
    const ui::Vec2 save{content_left() + 12.0f + (text_.toolkit_width("Save note") + 18.0f) / 2,
                        field_y + button_height() + 6.0f};

    test::Drive run = drive(
        {
            click(plugin_tab("board"), "tab"),
            wait_for_text("panel.log", "call 2 {}", "refreshed"),
            click(field, "field"),
            type_text(" and 5", "typed"),
            // Refreshes after the typing keep the note.
            wait_for_text("panel.log", "call 8 {}", "kept"),
            click(save, "saved"),
            wait_for_text("panel.log", R"("form":{"text":"dock 4 and 5"})", "sent"),
        },
        "plugin-tab");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const std::string log = test::read_file(root_ / "panel.log");
    EXPECT_EQ(log.rfind("started\n", 0), 0u) << log;
    // One process served every call; the save went out with the note typed.
    EXPECT_EQ(log.find("started", 1), std::string::npos) << log;
    EXPECT_NE(log.find(R"({"action":"note","form":{"text":"dock 4 and 5"}})"), std::string::npos) << log;
}

// The rows of the central area where a colour covers more than `least`
// pixels, top first.
std::vector<int> rows_with(const ui::RgbaImage& shot, ui::Rect area, ui::Color32 colour, int least, int tolerance) {
    std::vector<int> rows;
    for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); ++y)
        if (test::count_near(shot, {area.left, float(y), area.right, float(y + 1)}, colour, tolerance) > least)
            rows.push_back(y);
    return rows;
}

// The plugin's meter and bar chart as the panel draws them; then a view over
// the block limit says it was cut; an answer over 4 MiB ends the plugin, whose
// error box offers Retry right below it, and Retry brings the plugin back.
TEST_F(PluginTabEndToEnd, APanelsGaugesShowAndAPluginEndedByAnOversizeAnswerComesBackWithRetry) {
    storage::Settings settings = harbour();
    storage::WorkspacePlugin board;
    board.id = 12;
    board.panel = true;
    const fs::path log_file = root_ / "panel.log";
    board.server = {"board",
                    *node_,
                    {kPanelPlugin.string()},
                    {{"NODE_PATH", test::npm_modules()}, {"PANEL_LOG", log_file.string()}, {"PANEL_KIND", "gauges"}}};
    settings.workspaces[0].plugins = {board};
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ui::Rect panel{central.left, central.top, central.right, central.bottom};
    const float title_line = std::max(17.0f, button_height());
    auto button_at = [&](std::string_view label, float top) {
        return ui::Vec2{content_left() + (text_.toolkit_width(label) + 18.0f) / 2, top + button_height() / 2};
    };
    const float first_block = content_top() + title_line + 6.0f;
    const ui::Vec2 long_view = button_at("Long view", first_block);
    const ui::Vec2 huge = button_at("Send a huge answer", first_block + button_height() + 6.0f);
    const ui::Vec2 refresh{content_left() + text_.width("Harbour gauges", 17.0f) + 8.0f +
                               (text_.toolkit_width("Refresh") + 18.0f) / 2,
                           content_top() + title_line / 2};
    auto logged = [&](std::string_view text) { return test::read_file(log_file).find(text) != std::string::npos; };
    constexpr ui::Color32 track = ui::kGaugeTrack;
    constexpr ui::Color32 cyan{0, 237, 255, 255};
    constexpr ui::Color32 bar{1, 202, 218, 255};  // cyan at 85 % over the chart's surface
    constexpr ui::Color32 error_red{255, 128, 128, 255};
    constexpr ui::Color32 yellow = plugins::view::kViewCutColor;

    auto window = open_window("plugin-recovery");
    ASSERT_TRUE(window->ok()) << window->failure();
    window->click(plugin_tab("board"));

    // The meter: a wide track with its share filled; the bars inside the plot.
    auto gauges = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        return logged("call 1 {}") && !rows_with(shot, panel, track, 300, 3).empty() &&
               !rows_with(shot, panel, bar, 20, 14).empty();
    });
    ASSERT_TRUE(gauges) << test::read_file(log_file);
    window->keep(*gauges, "gauges");
    {
        const std::vector<int> meter = rows_with(*gauges, panel, track, 300, 3);
        const float y = static_cast<float>(meter.front() + 1);
        const int empty = test::count_near(*gauges, {panel.left, y, panel.right, y + 1}, track, 3);
        const int filled = test::count_near(*gauges, {panel.left, y, panel.right, y + 1}, cyan, 30);
        ASSERT_GT(empty + filled, 0);
        const float share = static_cast<float>(filled) / static_cast<float>(empty + filled);
        EXPECT_NEAR(share, 0.42f, 0.06f) << filled << " filled, " << empty << " empty";
        float left = panel.right, right = panel.left;
        for (int row : rows_with(*gauges, panel, bar, 20, 14))
            for (float x = panel.left; x < panel.right; ++x)
                if (test::near(test::pixel(*gauges, x, float(row)), bar, 14)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Clear of the y axis and its numbers, and of the chart's right edge.
        EXPECT_GT(left, content_left() + 46.0f + 4.0f);
        EXPECT_LT(right, central.right - 18.0f - 12.0f - 4.0f);
    }

    // A view over the block limit says, above its blocks, that it was cut.
    window->click(long_view);
    auto cut = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        return logged(R"(call 2 {"action":"long"})") && !rows_with(shot, panel, yellow, 15, 60).empty();
    });
    if (!cut) {
        const ui::RgbaImage now = window->screen();
        window->keep(now, "cut-missing");
        ADD_FAILURE() << rows_with(now, panel, yellow, 15, 60).size() << " yellow rows; log: "
                      << test::read_file(log_file);
    }
    ASSERT_TRUE(cut) << test::read_file(log_file);
    window->keep(*cut, "cut");
    EXPECT_LT(rows_with(*cut, panel, yellow, 15, 60).front(), static_cast<int>(first_block + 4.0f))
        << "the note stands above the blocks";

    window->click(refresh);
    auto back = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        return logged("call 3 {}") && rows_with(shot, panel, yellow, 15, 60).empty() &&
               !rows_with(shot, panel, track, 300, 3).empty();
    });
    if (!back) window->keep(window->screen(), "back-missing");
    ASSERT_TRUE(back) << test::read_file(log_file);

    // An answer over 4 MiB ends the plugin: the error says so, Retry stands under it.
    window->click(huge);
    auto failed = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        return logged(R"(call 4 {"action":"huge"})") && rows_with(shot, panel, error_red, 10, 60).size() >= 8;
    });
    if (!failed) window->keep(window->screen(), "failed-missing");
    ASSERT_TRUE(failed) << test::read_file(log_file);
    window->keep(*failed, "failed");
    const ui::Color32 box = ui::lerp_color_unmultiplied({8, 8, 9, 255}, error_red, 0.08f);
    const std::vector<int> box_rows = rows_with(*failed, panel, box, 200, 6);
    ASSERT_FALSE(box_rows.empty());
    const float box_bottom = static_cast<float>(box_rows.back());
    const ui::Vec2 retry{content_left() + (text_.toolkit_width("Retry") + 18.0f) / 2,
                         box_bottom + 4.0f + 6.0f + button_height() / 2};
    EXPECT_LT(retry.y, huge.y + 140.0f) << "Retry is near the error, not under the view";

    window->click(retry);
    auto recovered = test::wait_for_screen(*window, [&](const ui::RgbaImage& shot) {
        return logged("started 2") && rows_with(shot, panel, error_red, 10, 60).size() < 2 &&
               !rows_with(shot, panel, track, 300, 3).empty();
    });
    if (!recovered) window->keep(window->screen(), "recovered-missing");
    ASSERT_TRUE(recovered) << test::read_file(log_file);
    window->keep(*recovered, "recovered");
    EXPECT_EQ(window->close(), 0) << window->errors();
}

TEST_F(PluginTabEndToEnd, AProjectsTabFileStartsItsPluginOnlyAfterThePersonApprovesItsLaunchOnTheTab) {
    // The project's own tab: its tab.json names the plugin beside it.
    const fs::path tab = project_ / ".polvane" / "tabs" / "berths";
    fs::create_directories(tab);
    fs::copy_file(kPanelPlugin, tab / "plugin.js");
    test::write_file(tab / "tab.json", R"({"name": "berths", "command": ")" + *node_ +
                                           R"(", "args": ["plugin.js"], "env": {"NODE_PATH": ")" + test::npm_modules() +
                                           R"(", "PANEL_LOG": ")" + (root_ / "panel.log").string() +
                                           R"("}, "panel": true})");
    seed_settings(storage::write_settings_text(harbour()));

    // The consent card's first line: the question and the button that approves.
    const ui::Vec2 approve{content_left() + text_.toolkit_width("This plugin waits for your approval") + 8.0f +
                               (text_.toolkit_width("Approve and start") + 18.0f) / 2,
                           content_top() + button_height() / 2};

    // Shown without approval, the tab does not start it.
    test::Drive first = drive({click(plugin_tab("berths"), "waiting")}, "plugin-consent-first");
    EXPECT_EQ(first.program_code, 0) << first.err;
    EXPECT_FALSE(fs::exists(root_ / "panel.log")) << test::read_file(root_ / "panel.log");
    const std::string waiting = test::read_file(settings_file());
    EXPECT_NE(waiting.find("\"manifest\": \"berths\""), std::string::npos) << waiting;
    EXPECT_NE(waiting.find(std::string("\"approved_launch\": \"") + std::string(plugins::kLaunchNotApproved) + "\""),
              std::string::npos)
        << waiting;

    // The next start asks again; the click starts it and keeps the approval.
    test::Drive second = drive({click(plugin_tab("berths"), "asked-again"), click(approve, "approved"),
                                wait_for_text("panel.log", "call 1 {}", "running")},
                               "plugin-consent-second");
    EXPECT_EQ(second.program_code, 0) << second.err;
    EXPECT_EQ(test::read_file(root_ / "panel.log").rfind("started\n", 0), 0u);
    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->workspaces.at(0).plugins.size(), 1u);
    const storage::WorkspacePlugin& plugin = stored->workspaces[0].plugins[0];
    EXPECT_EQ(plugins::plugin_consent(plugin), plugins::PluginConsent::Approved);
    EXPECT_EQ(plugin.server.args, (std::vector<std::string>{(tab / "plugin.js").string()}));
}

}  // namespace
}  // namespace vantoril
