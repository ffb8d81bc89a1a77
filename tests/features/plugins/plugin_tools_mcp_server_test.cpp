// The plugin tools as an agent meets them: a real MCP client (the SDK) starts
// the program's own MCP server, `vantoril --mcp-server`, which reaches the
// desks' tool dispatch through a terminal desk's endpoint; the dispatch runs
// frame by frame here as the window runs it, with the plugins' tool host.
// The plugins are the real reference server and SDK fixture plugins; the
// person's approval is given through the consent model when the client asks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/window_state.h"
#include "desks/desk_board.h"
#include "desks/terminal_desks.h"
#include "desks/tool_dispatch.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_tool_service.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "platform/job.h"
#include "platform/process.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "support/files.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "ui/repaint.h"

namespace vantoril::plugins {
namespace {
namespace mcp_server_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fixture(const std::string& name) { return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/" + name; }

struct StepAnswer {
    bool is_error = false;
    std::string text;
    std::vector<std::string> tools;
};

class PluginToolsThroughTheMcpServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto node = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node);
        node_ = *node;
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
        everything_ = test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
        ASSERT_TRUE(test::require_peer(everything_));
        project_ = fs::path(dir_.path()) / "harbour";
        fs::create_directories(project_);
        settings_file_ = fs::path(dir_.path()) / "workspaces.json";
        settings_.next_identity = 20;
        settings_.workspaces.resize(1);
        settings_.workspaces[0].id = storage::WorkspaceId{10};
        settings_.workspaces[0].name = "Harbour";
        settings_.workspaces[0].directory = project_.string();
        settings_.workspaces[0].groups = {"Docks"};
        settings_.workspaces[0].group_ids = {storage::GroupId{11}};
        settings_.workspaces[0].seats = {4};
        ASSERT_TRUE(storage::save_settings_file(settings_file_, settings_).ok());
    }
    void TearDown() override { window::set_plugin_tool_host(nullptr); }

    test::TempDir dir_;
    std::string node_, everything_;
    fs::path project_, settings_file_;
    storage::Settings settings_;
};

TEST_F(PluginToolsThroughTheMcpServer, AnAgentRegistersChecksCallsUpdatesAndRemovesPlugins) {
    auto service = register_plugin_tools([this] { return std::optional<fs::path>(settings_file_); });

    window::DeskBoard board;
    window::TerminalDesk desk;
    desk.facts.name = "Shell";
    desk.facts.workspace_id = storage::WorkspaceId{10};
    desk.state = std::make_unique<window::TerminalDeskState>();
    tools::EnvironmentList endpoint_variables;
    auto endpoint = tools::start_local_tool_endpoint(endpoint_variables);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    desk.state->tool_endpoint.emplace(std::move(*endpoint));
    board.terminals.push_back(std::move(desk));

    window::WindowState window;
    std::string status;
    const manager::ManagerSnapshot manager = manager::default_manager_state();
    window::WorkspaceEditor editor{settings_, window, status, manager, {}, true, false, {}, nullptr};
    int saves = 0;
    editor.write = [&](const storage::Settings& s) {
        ++saves;
        return storage::save_settings_file(settings_file_, s);
    };
    ui::RepaintScheduler repaint;
    window::ToolDispatchState state;
    window::ToolDispatchContext context{board, nullptr, settings_, status, repaint, {}, {}};
    context.editor = &editor;

    // Started as the program starts its children, so that the plugins' jobs
    // never take the driver for an orphan of theirs.
    const fs::path work = fs::path(dir_.path());
    platform::SpawnRequest request;
    request.executable = node_;
    request.args = {fixture("plugin_tool_driver.mjs"), test::npm_modules(), work.string(), VANTORIL_PROGRAM,
                    node_, everything_, fixture("panel_plugin.js"), fixture("endpoint_plugin.js")};
    request.environment = platform::current_environment();
    request.environment.insert(request.environment.end(), endpoint_variables.begin(), endpoint_variables.end());
    request.stderr_mode = platform::StdioMode::Inherit;
    auto job = platform::Job::create();
    ASSERT_TRUE(job.ok()) << job.error();
    auto driver = platform::spawn_process(request, *job);
    ASSERT_TRUE(driver.ok()) << driver.error();
    // The window's frames: the dispatch, and the person's approval where asked.
    std::optional<platform::ExitStatus> ended;
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    while (!(ended = driver->try_wait()) && std::chrono::steady_clock::now() < deadline) {
        window::dispatch_agent_app_tool_calls(state, context);
        for (auto& plugin : settings_.workspaces[0].plugins) {
            const fs::path want = work / ("want-" + plugin.server.name);
            if (!fs::exists(want)) continue;
            EXPECT_EQ(plugin_consent(plugin), PluginConsent::Waiting) << plugin.server.name;
            approve_plugin_launch(plugin);
            fs::remove(want);
            test::write_file(work / ("approved-" + plugin.server.name), "");
        }
        std::this_thread::sleep_for(5ms);  // one frame
    }
    ASSERT_TRUE(ended) << "the driver did not finish";
    ASSERT_TRUE(ended->exited && ended->code == 0) << ended->code;

    std::map<std::string, StepAnswer> steps;
    const json::Value parsed = test::parse_json(test::read_file(work / "steps.json"));
    ASSERT_TRUE(parsed.is_array());
    for (const auto& step : parsed.as_array()) {
        StepAnswer answer;
        if (const auto* e = step.find("isError")) answer.is_error = e->is_bool() && e->as_bool();
        if (const auto* t = step.find("text"); t && t->is_string()) answer.text = t->as_string();
        if (const auto* list = step.find("tools"))
            for (const auto& name : list->as_array()) answer.tools.push_back(name.as_string());
        steps[test::at(step, {"step"}).as_string()] = answer;
    }
    auto text_of = [&](const std::string& step) { return steps[step].text; };
    auto has = [&](const std::string& step, const std::string& part) {
        return text_of(step).find(part) != std::string::npos;
    };
    auto listed = [&](const std::string& step, const std::string& name) {
        const auto& tools = steps[step].tools;
        return std::find(tools.begin(), tools.end(), name) != tools.end();
    };

    // The session's own tools, before any plugin.
    EXPECT_TRUE(listed("tools-before", "quarryden_plugin"));
    EXPECT_TRUE(listed("tools-before", "quarryden_workspace"));
    EXPECT_FALSE(listed("tools-before", "echo"));

    // Registered, but waiting for the person: nothing of it runs.
    EXPECT_TRUE(has("register", R"("registered":true)")) << text_of("register");
    EXPECT_TRUE(has("register", std::string(kPluginAwaitingApprovalText))) << text_of("register");
    EXPECT_TRUE(steps["call-waiting"].is_error);
    EXPECT_TRUE(has("call-waiting", std::string(kPluginAwaitingApprovalText))) << text_of("call-waiting");
    // Approved: the check reaches the reference server and stores its tools.
    EXPECT_TRUE(has("check", R"("server":"mcp-servers/everything")")) << text_of("check");
    EXPECT_TRUE(has("check", std::string(kCheckNote))) << text_of("check");
    EXPECT_TRUE(has("call", R"({"text":"Echo: hi","tool":"echo"})")) << text_of("call");
    EXPECT_TRUE(steps["call-array"].is_error);
    EXPECT_TRUE(has("call-array", "arguments must be a JSON object")) << text_of("call-array");
    EXPECT_TRUE(has("register-again", R"(A plugin named \"everything\" already exists)")) << text_of("register-again");
    // Its tools reach the agent by their own names.
    EXPECT_TRUE(listed("tools-one", "echo"));
    EXPECT_FALSE(steps["native-echo"].is_error);
    EXPECT_EQ(text_of("native-echo"), "Echo: native");

    // Two plugins with the same tools: prefixed with their plugins' names.
    // The name the client read before the twin came stays; only the twin's is qualified.
    EXPECT_TRUE(listed("tools-two", "echo"));
    EXPECT_TRUE(listed("tools-two", "twin_echo"));
    EXPECT_FALSE(listed("tools-two", "everything_echo"));
    EXPECT_EQ(text_of("twin-echo"), "Echo: twin");
    EXPECT_FALSE(steps["echo-after-twin"].is_error) << text_of("echo-after-twin");
    EXPECT_EQ(text_of("echo-after-twin"), "Echo: still");
    // A changed launch waits for approval again.
    EXPECT_TRUE(has("update-twin", R"("updated":true)")) << text_of("update-twin");
    EXPECT_TRUE(has("update-twin", std::string(kPluginAwaitingApprovalText))) << text_of("update-twin");
    EXPECT_TRUE(has("call-updated", std::string(kPluginAwaitingApprovalText))) << text_of("call-updated");
    EXPECT_TRUE(has("remove-twin", R"({"name":"twin","removed":true})")) << text_of("remove-twin");
    EXPECT_TRUE(has("remove-again", R"(No plugin named \"twin\" in this workspace)")) << text_of("remove-again");

    // A plugin killed mid-call answers the call once, with the stop text.
    EXPECT_TRUE(has("check-counter", std::string(kCheckPanelNote))) << text_of("check-counter");
    EXPECT_TRUE(steps["native-die"].is_error);
    EXPECT_EQ(text_of("native-die"), "counter: the plugin stopped before answering") << "named by its plugin";
    EXPECT_TRUE(steps["call-die"].is_error);
    EXPECT_TRUE(has("call-die", "counter: the plugin stopped before answering")) << text_of("call-die");
    EXPECT_EQ(text_of("native-after-die"), "echo back");

    // A plugin's endpoint reaches the workspace and its own tools, not quarryden_plugin.
    EXPECT_TRUE(has("ask-plugin-tool", "quarryden_plugin is not available to a plugin")) << text_of("ask-plugin-tool");
    EXPECT_TRUE(has("ask-workspace", R"("success":true)")) << text_of("ask-workspace");
    EXPECT_TRUE(has("ask-workspace", R"({"enabled":true,"name":"asker","tab":false})")) << text_of("ask-workspace");
    EXPECT_TRUE(has("ask-tool-list", "quarryden_workspace")) << text_of("ask-tool-list");
    EXPECT_TRUE(has("ask-tool-list", R"("name":"ping")")) << text_of("ask-tool-list");
    EXPECT_FALSE(has("ask-tool-list", "quarryden_plugin")) << text_of("ask-tool-list");
    EXPECT_FALSE(has("ask-tool-list", "counter_echo")) << text_of("ask-tool-list");
    EXPECT_TRUE(has("ask-other-plugin", "counter_echo is not available to a plugin")) << text_of("ask-other-plugin");
    EXPECT_TRUE(has("list", R"("name":"asker")")) << text_of("list");

    // A plugin tool whose input schema is not an object schema is left out;
    // the client reads the rest of the list.
    EXPECT_FALSE(steps["tools-odd"].is_error) << text_of("tools-odd");
    EXPECT_TRUE(listed("tools-odd", "plain"));
    EXPECT_TRUE(listed("tools-odd", "quarryden_workspace"));
    EXPECT_FALSE(listed("tools-odd", "typed-string"));
    EXPECT_FALSE(listed("tools-odd", "untyped"));
    EXPECT_EQ(text_of("call-plain"), "called plain");

    // What was saved: the plugins with their approvals, no secret shown.
    auto stored = storage::load_settings_file(settings_file_);
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto& plugins = stored->settings.workspaces.at(0).plugins;
    ASSERT_EQ(plugins.size(), 4u);
    EXPECT_EQ(plugins[0].server.name, "everything");
    EXPECT_EQ(plugin_consent(plugins[0]), PluginConsent::Approved);
    EXPECT_FALSE(plugins[0].tools.empty());
    EXPECT_GT(saves, 0);
    EXPECT_TRUE(status.empty()) << status;
}

}  // namespace mcp_server_test
}  // namespace
}  // namespace vantoril::plugins
