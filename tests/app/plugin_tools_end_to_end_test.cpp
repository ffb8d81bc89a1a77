// Workspace plugins in agents' hands in the real program's window on a
// virtual X server: a saved terminal desk of Harbour runs an agent's MCP
// client, which reaches the window through `vantoril --mcp-server`. The
// person's own plugin (the reference MCP server, added in workspaces.json)
// answers its check and its tool by its own name; a plugin the agent
// registers is saved but waits for the person's approval. The desk's screen
// shows what every step answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agents/codex/codex_model_server.h"
#include "desks/view/agent_desk.h"
#include "features/plugins/plugin_consent.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/json_text.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

std::string plugin_fixture(const std::string& name) {
    return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/" + name;
}

class PluginToolsEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure()) return;
        auto node = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node);
        node_ = *node;
        everything_ = test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
        ASSERT_TRUE(test::require_peer(everything_));
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    // Harbour, its room Docks, the person's plugin and the agent's saved terminal.
    storage::Settings seeded() const {
        storage::Settings s;
        s.next_identity = 40;
        storage::Workspace harbour;
        harbour.id = storage::WorkspaceId{10};
        harbour.name = "Harbour";
        harbour.directory = project_.string();
        harbour.groups = {"Docks"};
        harbour.group_ids = {storage::GroupId{11}};
        harbour.seats = {4};
        storage::WorkspacePlugin everything;
        everything.id = 31;
        everything.server = storage::PluginServer{"everything", node_, {everything_}, {}};
        harbour.plugins = {everything};
        s.workspaces = {harbour};
        storage::LaunchProfile agent;
        agent.id = 32;
        agent.name = "Plugin agent";
        agent.executable = node_;
        agent.args = {plugin_fixture("window_plugin_driver.mjs"), test::npm_modules(), root_.string(),
                      VANTORIL_PROGRAM, node_, plugin_fixture("panel_plugin.js")};
        agent.startup = true;
        s.profiles = {agent};
        return s;
    }

    // The sidebar row of the one terminal desk (the board's first desk).
    ui::Vec2 terminal_row(const storage::Settings& settings) const {
        window::WindowState state;
        state.selected_workspace = storage::WorkspaceId{10};
        std::vector<window::TerminalDeskFacts> terminals(1);
        terminals[0].name = "Plugin agent";
        terminals[0].workspace_id = storage::WorkspaceId{10};
        terminals[0].desk = window::DeskId{1};
        manager::ManagerSnapshot manager;
        const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, terminals, {}, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(test::kScreen, false).sidebar);
        const auto i = window::find_sidebar_line(lines, window::SidebarTarget::Terminal, 1);
        EXPECT_TRUE(i && tops[*i]) << "no terminal row";
        if (!i || !tops[*i]) return {};
        return {side.list.left + 40, side.list.top + *tops[*i] + lines[*i].height / 2};
    }

    std::string node_, everything_;
    fs::path project_;
};

TEST_F(PluginToolsEndToEnd, AnAgentAtATerminalDeskUsesThePersonsPluginAndItsOwnWaitsForApproval) {
    if (HasFatalFailure()) return;
    const storage::Settings settings = seeded();
    seed_settings(storage::write_settings_text(settings));
    test::Drive run = drive({test::wait_for_text("steps.json", "call-helper", "answered"),
                             test::handled(test::click(terminal_row(settings), "desk"))},
                            "plugin-tools");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const json::Value steps = test::parse_json(test::read_file(root_ / "steps.json"));
    ASSERT_TRUE(steps.is_array()) << run.err;
    std::map<std::string, std::string> text;
    std::map<std::string, bool> refused;
    std::vector<std::string> tools;
    for (const auto& step : steps.as_array()) {
        const std::string name = test::at(step, {"step"}).as_string();
        if (const auto* t = step.find("text")) text[name] = t->as_string();
        if (const auto* e = step.find("isError")) refused[name] = e->as_bool();
        if (const auto* list = step.find("tools"))
            for (const auto& tool : list->as_array()) tools.push_back(tool.as_string());
    }
    // The person's plugin is listed, checked and offered by its tools' own names.
    EXPECT_NE(text["list"].find(R"("name":"everything")"), std::string::npos) << text["list"];
    EXPECT_NE(text["check"].find(R"("server":"mcp-servers/everything")"), std::string::npos) << text["check"];
    EXPECT_NE(std::find(tools.begin(), tools.end(), "echo"), tools.end());
    EXPECT_FALSE(refused["echo"]);
    EXPECT_EQ(text["echo"], "Echo: from the desk");
    // The agent's own plugin is saved, waiting for the person.
    EXPECT_NE(text["register"].find(std::string(plugins::kPluginAwaitingApprovalText)), std::string::npos)
        << text["register"];
    EXPECT_TRUE(refused["call-helper"]);
    EXPECT_NE(text["call-helper"].find(std::string(plugins::kPluginAwaitingApprovalText)), std::string::npos)
        << text["call-helper"];

    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto& saved = stored->workspaces.at(0).plugins;
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(plugins::plugin_consent(saved[0]), plugins::PluginConsent::Owned);
    EXPECT_FALSE(saved[0].tools.empty()) << "the check's tools were saved";
    EXPECT_EQ(saved[1].server.name, "helper");
    EXPECT_EQ(plugins::plugin_consent(saved[1]), plugins::PluginConsent::Waiting);
}

// A Codex agent at its desk calls the person's plugin tool by its own name and
// through quarryden_plugin, as dynamic tools the window answers.
TEST_F(PluginToolsEndToEnd, ACodexAgentCallsAPluginToolByItsNameAndThroughThePluginTool) {
    if (HasFatalFailure()) return;
    (void)test::require_peer(std::string(VANTORIL_SOURCE_DIR "/build/npm") + "/node_modules/.bin/codex");
    struct Call {
        std::string call_id, tool, arguments;
    };
    const std::vector<Call> calls = {
        {"call_echo", "echo", R"({"message":"native"})"},
        {"call_plugin", "quarryden_plugin",
         R"({"operation":"call","name":"everything","tool":"echo","arguments":{"message":"through the tool"}})"},
    };
    test::ModelEndpoint model([&](const test::ModelRequest& request) {
        if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
        const std::size_t outputs = test::count_of(request.body, "\"function_call_output\"");
        std::string item = test::responses_message_item("Done.");
        if (outputs < calls.size()) {
            std::string escaped;
            json::append_json_string(escaped, calls[outputs].arguments);
            item = R"({"type":"function_call","id":"fc_)" + std::to_string(outputs + 1) + R"(","call_id":")" +
                   calls[outputs].call_id + R"(","name":")" + calls[outputs].tool + R"(","arguments":)" + escaped + "}";
        }
        return test::ModelAnswer{"200 OK", "text/event-stream", test::responses_stream(item)};
    });
    const fs::path project = use_scripted_codex(model.address(), "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    storage::Settings settings = test::harbour_with_kept_agents(project, {{7, "Coder"}});
    storage::WorkspacePlugin everything;
    everything.id = 31;
    everything.server = storage::PluginServer{"everything", node_, {everything_}, {}};
    json::Object schema;
    schema.set("type", "object");
    everything.tools = {storage::Tool{"echo", "Echoes back the input string", json::Value(std::move(schema))}};
    settings.workspaces[0].plugins = {everything};
    seed_settings(storage::write_settings_text(settings));

    const test::AgentDeskSpots spots = test::agent_desk_spots();
    const ui::Vec2 stop =
        window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    std::vector<test::Step> steps = {test::click(test::single_agent_row(settings, "Coder"), "desk"),
                                     test::desk_idle("desk-settled"), test::click(spots.composer, "field"),
                                     test::type_text("Use the plugin", "typed"), test::press_key("Return", "sent")};
    // Until the model has seen both calls' outputs and the turn is over.
    steps.push_back(test::desk_idle("turn-done", [&] { return model.post_bodies("/responses").size() >= 3; }));
    steps.push_back(test::click(stop, "stopped"));
    test::Drive run = drive(steps, "plugin-tools-codex");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const std::vector<std::string> bodies = model.post_bodies("/responses");
    for (std::size_t i = 0; i < bodies.size(); ++i)
        test::write_file(fs::path(VANTORIL_BINARY_DIR) / "screenshots" / ("plugin-tools-codex-model-" + std::to_string(i) + ".json"),
                         bodies[i]);
    ASSERT_GE(bodies.size(), 3u) << "the model saw both calls' outputs";
    // The plugin's tool was offered to the agent by its own name.
    EXPECT_NE(bodies[0].find(R"("name":"echo")"), std::string::npos);
    EXPECT_NE(bodies[1].find("Echo: native"), std::string::npos);
    EXPECT_NE(bodies[2].find("Echo: through the tool"), std::string::npos);
}

// A Codex desk's thread starts with the person's plugin; another plugin is
// added before the desk comes back on the same thread. Codex keeps the tools
// the thread started with, and the desk's console says so in a row of its own.
TEST_F(PluginToolsEndToEnd, ACodexDeskResumedAfterAPluginWasAddedSaysItsConversationLacksThatPluginsTools) {
    if (HasFatalFailure()) return;
    if (!test::require_peer(test::npm_modules() + "/.bin/codex")) return;
    test::ScriptedModelServer model("Done.");
    const fs::path project =
        use_scripted_codex("127.0.0.1:" + std::to_string(model.port()), "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    // Plugins of one or two tools, so the console's row of them shows whole.
    auto plugin = [&](std::uint64_t id, std::string name, std::vector<std::string> args, std::string tool) {
        storage::WorkspacePlugin p;
        p.id = id;
        p.server = storage::PluginServer{std::move(name), node_, std::move(args), {}};
        json::Object schema;
        schema.set("type", "object");
        p.tools = {storage::Tool{std::move(tool), "A plugin tool", json::Value(std::move(schema))}};
        return p;
    };
    storage::Settings settings = test::harbour_with_kept_agents(project, {{7, "Coder"}});
    const std::string pinger = VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs";
    settings.workspaces[0].plugins = {
        plugin(31, "pinger", {pinger, (root_ / "pinger.json").string(), test::npm_modules()}, "recorded_ping")};
    seed_settings(storage::write_settings_text(settings));
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    const ui::Vec2 row = test::single_agent_row(settings, "Coder");
    const ui::Vec2 stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();

    test::Drive first = drive({test::click(row, "desk"), test::desk_idle("desk-settled"),
                               test::click(spots.composer, "field"), test::type_text("Hello", "typed"),
                               test::press_key("Return", "sent"),
                               test::desk_idle("reply", [&] { return model.responses_served() >= 1; }),
                               test::click(stop, "stopped")},
                              "plugin-tools-codex-first");
    EXPECT_EQ(first.program_code, 0) << first.err;
    ASSERT_GE(model.responses_served(), 1);
    EXPECT_EQ(test::count_near(first.shots["reply"], spots.transcript, ui::ERROR_ROSE, 30), 0)
        << "a thread started with every plugin tool shows no error";

    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    storage::Settings again = *stored;
    ASSERT_EQ(again.conversations.size(), 1u);
    const std::string thread = again.conversations[0].thread_id;
    ASSERT_FALSE(thread.empty());
    again.workspaces[0].plugins.push_back(plugin(33, "odd", {plugin_fixture("odd_schema_plugin.js")}, "plain"));
    seed_settings(storage::write_settings_text(again));

    // Until the console shows the row of the tools the conversation lacks: a
    // warning (its label amber), not an error. The resumed thread runs no turn,
    // so no other word of the provider's stands there.
    auto told = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, spots.transcript, ui::WARN_AMBER, 30) > 0;
    };
    const int served = model.responses_served();
    test::Drive second = drive({test::click(row, "desk"), test::watch_screen(told, "told"), test::click(stop, "stopped")},
                               "plugin-tools-codex-resumed");
    EXPECT_EQ(second.program_code, 0) << second.err;
    EXPECT_GT(test::count_near(second.shots["told"], spots.transcript, ui::WARN_AMBER, 30), 0);
    EXPECT_EQ(test::count_near(second.shots["told"], spots.transcript, ui::ERROR_ROSE, 30), 0);
    EXPECT_EQ(model.responses_served(), served);
    auto after = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(after.ok()) << after.error();
    ASSERT_EQ(after->conversations.size(), 1u);
    EXPECT_EQ(after->conversations[0].thread_id, thread) << "the same thread was resumed";
}

}  // namespace
}  // namespace vantoril
