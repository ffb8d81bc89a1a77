// A plugin whose panel is a web page, in the real program's window on a
// virtual X server: the page (served from 127.0.0.1 by the test) shows in the
// tab through the page helper, its call of the plugin's tool resolves with the
// plugin's answer, a click in the page gives it the keyboard, and a click in
// the toolbar takes the keyboard back for the address field.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/json_text.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/peers.h"
#include "ui/chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::TextMeasure;
using test::wait_for_text;

const fs::path kPagePlugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/page_tab_plugin.js");

// The page reports through the bridge: the echo's answer, and what is typed.
constexpr const char* kPage =
    "<html><head><title>Harbour page</title></head>"
    "<body style='margin:0;background:#2a7f62'>"
    "<textarea id='f' style='width:100%;height:300px;font-size:28px'></textarea>"
    "<script>"
    "var record = function(line){ return window.polvane.call('record', {line: line}); };"
    "window.polvane.call('echo', {text: 'hi'}).then(function(v){ record('answer ' + v); },"
    " function(e){ record('refused ' + e); });"
    "document.getElementById('f').addEventListener('input', function(e){ record('typed ' + e.target.value); });"
    "</script></body></html>";

class PluginPageTabEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        WindowDriveTest::SetUp();
        node_ = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node_);
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
        ASSERT_TRUE(fs::exists(VANTORIL_BINARY_DIR "/vantoril-webview")) << "the page helper was not built";
        project_ = root_ / "projects" / "harbour";
        fs::create_directories(project_);
        ASSERT_TRUE(text_.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        if (const char* off = std::getenv("VANTORIL_TEST_WEBKIT_SANDBOX_OFF"); off && *off == '1')
            env_["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    }

    ui::Vec2 plugin_tab(std::string_view label) {
        const window::FrameLayout frame = window::frame_layout(kScreen, false);
        const std::string labels[] = {"campus", "tasks", "managers", "plans", std::string(label)};
        float left = frame.band->rect.left + text_.width("Harbour", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        for (std::size_t i = 0; i < 4; ++i) left += ui::view_tab_width(text_.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text_.width(labels[4], ui::kViewTabLabelSize));
        return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, frame.band->rect.top + ui::kViewTabHeight / 2};
    }
    ui::Rect central() const { return window::frame_layout(kScreen, false).central; }
    float button_width(std::string_view label) const { return text_.toolkit_width(label) + 8.0f; }

    std::optional<std::string> node_;
    fs::path project_;
    TextMeasure text_;
};

TEST_F(PluginPageTabEndToEnd, ThePageCallsItsPluginTakesTheKeyboardOnAClickAndGivesItBackToTheToolbar) {
    test::LoopbackHttpServer site;
    site.answer("/index.html", {200, kPage, "text/html"});
    site.answer("/typed.html", {200,
                                "<title>typed</title><script>window.polvane.call('record', {line: 'arrived ' + "
                                "location.pathname});</script>",
                                "text/html"});
    storage::Settings settings = test::harbour_with_kept_agents(project_, {});
    storage::WorkspacePlugin page;
    page.id = 12;
    page.panel = true;
    page.server = {"harbour",
                   *node_,
                   {kPagePlugin.string()},
                   {{"NODE_PATH", test::npm_modules()},
                    {"PAGE_LOG", (root_ / "page.log").string()},
                    {"PAGE_URL", site.address() + "/index.html"}}};
    settings.workspaces[0].plugins = {page};
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect area = central();
    // The page lies under the toolbar row; its text area fills its top.
    const ui::Vec2 in_page{area.left + 200.0f, area.top + 14.0f + 40.0f + 120.0f};
    // The address field ends where "Go", "Open in browser" and the plugin's "Refresh" begin.
    const float field_right = area.right - 18.0f - button_width("Refresh") - button_width("Open in browser") -
                              button_width("Go") - 24.0f;
    const ui::Vec2 address{field_right - 60.0f, area.top + 14.0f + 12.0f};
    const std::string typed_address = site.address() + "/typed.html";

    test::Drive run = drive(
        {
            click(plugin_tab("harbour"), "tab"),
            wait_for_text("page.log", "record answer echo: hi", "answered"),
            click(in_page, "page-clicked"),
            test::type_focused("dock", "page-typed"),
            wait_for_text("page.log", "record typed dock", "page-got-keys"),
            click(address, "address-clicked"),
            test::press_key_focused("ctrl+a", "address-selected"),
            test::type_focused(typed_address, "address-typed"),
            test::press_key_focused("Return", "address-entered"),
            wait_for_text("page.log", "record arrived /typed.html", "navigated"),
        },
        "plugin-page-tab");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const std::string log = test::read_file(root_ / "page.log");
    EXPECT_NE(log.find("echo hi\n"), std::string::npos) << log;
    EXPECT_NE(log.find("record answer echo: hi\n"), std::string::npos) << log;
    EXPECT_NE(log.find("record typed dock\n"), std::string::npos) << log;
    // The address went to the toolbar, not into the page.
    EXPECT_EQ(log.find("record typed dock" + typed_address), std::string::npos) << log;
    EXPECT_NE(log.find("record arrived /typed.html\n"), std::string::npos) << log;
    // The page shows in the tab: its own colour fills the area under the
    // toolbar once it has painted (a loaded machine paints it a shot later).
    int painted = 0;
    for (const char* shot : {"answered", "page-clicked", "page-typed", "page-got-keys"})
        if (run.shots.count(shot))
            painted = std::max(painted, test::count_near(run.shots.at(shot),
                                                         {area.left + 20, area.top + 400, area.right - 40,
                                                          area.bottom - 40},
                                                         ui::Color32{0x2a, 0x7f, 0x62, 255}, 12));
    EXPECT_GT(painted, 10000);
}

// A plugin whose view became a page can be asked again from the toolbar:
// "Refresh" at its end brings the plugin's next view, here blocks again.
TEST_F(PluginPageTabEndToEnd, RefreshOnAPluginsPageBringsItsNextViewBack) {
    test::LoopbackHttpServer site;
    site.answer("/index.html", {200, kPage, "text/html"});
    storage::Settings settings = test::harbour_with_kept_agents(project_, {});
    storage::WorkspacePlugin page;
    page.id = 12;
    page.panel = true;
    page.server = {"harbour",
                   *node_,
                   {kPagePlugin.string()},
                   {{"NODE_PATH", test::npm_modules()},
                    {"PAGE_LOG", (root_ / "page.log").string()},
                    {"PAGE_URL", site.address() + "/index.html"},
                    {"PAGE_BLOCKS_LATER", "1"}}};
    settings.workspaces[0].plugins = {page};
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect area = central();
    const ui::Vec2 refresh{area.right - 18.0f - button_width("Refresh") / 2, area.top + 14.0f + 12.0f};
    const ui::Rect below{area.left + 20, area.top + 80, area.right - 40, area.bottom - 40};
    const ui::Color32 green{0x2a, 0x7f, 0x62, 255};
    test::Drive run = drive(
        {
            click(plugin_tab("harbour"), "page"),
            wait_for_text("page.log", "record answer echo: hi", "answered"),
            test::watch_screen([&](const ui::RgbaImage& shot) { return test::count_near(shot, below, green, 12) > 10000; },
                               "painted"),
            click(refresh, "refreshed"),
            wait_for_text("page.log", "panel 2", "asked-again"),
            test::watch_screen([&](const ui::RgbaImage& shot) { return test::count_near(shot, below, green, 12) < 2000; },
                               "blocks"),
        },
        "plugin-page-refresh");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("blocks"));
    // The status block's text, in its tone, where the page was.
    EXPECT_GT(test::count_near(run.shots["blocks"], {area.left, area.top, area.right, area.top + 120}, green, 20), 20);
}

// An agent at a terminal desk reads, drives and navigates the page of a page
// plugin through quarryden_plugin; its first call opens the tab.
TEST_F(PluginPageTabEndToEnd, AnAgentReadsEvaluatesAndNavigatesAPageThroughThePluginTool) {
    test::LoopbackHttpServer site;
    site.answer("/index.html", {200, "<title>Plugin home</title><body>Welcome aboard</body>", "text/html"});
    site.answer("/second.html", {200, "<title>Second page</title><body>Berth two</body>", "text/html"});
    storage::Settings settings = test::harbour_with_kept_agents(project_, {});
    storage::WorkspacePlugin page;
    page.id = 12;
    page.panel = true;
    page.url = site.address() + "/index.html";
    page.server.name = "site";
    settings.workspaces[0].plugins = {page};
    storage::LaunchProfile agent;
    agent.id = 32;
    agent.name = "Page agent";
    agent.executable = *node_;
    agent.args = {VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/page_tool_driver.mjs", test::npm_modules(),
                  root_.string(), VANTORIL_PROGRAM, site.address() + "/second.html"};
    agent.startup = true;
    settings.profiles = {agent};
    seed_settings(storage::write_settings_text(settings));

    // The page tab in view, with the page the agent navigated to painted by the web view.
    const ui::Rect area = central();
    auto page_shown = [area](const ui::RgbaImage& shot) {
        return test::count_near(shot, {area.left + 40, area.top + 200, area.right - 40, area.bottom - 40},
                                ui::Color32{255, 255, 255, 255}, 8) > 10000;
    };
    test::Drive run = drive({wait_for_text("steps.json", "\"done\"", "agent-done"), test::watch_screen(page_shown, "page-shown")},
                            "plugin-page-agent");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const json::Value steps = test::parse_json(test::read_file(root_ / "steps.json"));
    ASSERT_TRUE(steps.is_array()) << run.err;
    std::map<std::string, std::string> text;
    std::map<std::string, bool> refused;
    for (const auto& step : steps.as_array()) {
        const std::string name(test::at(step, {"step"}).as_string());
        if (const auto* t = step.find("text")) text[name] = std::string(t->as_string());
        if (const auto* e = step.find("isError")) refused[name] = e->as_bool();
    }
    EXPECT_FALSE(refused["page_text"]) << text["page_text"];
    EXPECT_NE(text["page_text"].find("Welcome aboard"), std::string::npos) << text["page_text"];
    EXPECT_NE(text["eval"].find(R"("result":42)"), std::string::npos) << text["eval"];
    EXPECT_NE(text["navigate"].find(R"("navigated":true)"), std::string::npos) << text["navigate"];
    EXPECT_NE(text["page_text_second"].find("Berth two"), std::string::npos) << text["page_text_second"];
    // The page tab is in view, with the page the agent navigated to.
    ASSERT_TRUE(run.shots.count("page-shown"));
    EXPECT_TRUE(page_shown(run.shots.at("page-shown")));
}

}  // namespace
}  // namespace vantoril
