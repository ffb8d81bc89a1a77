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
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "ui/chrome.h"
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
