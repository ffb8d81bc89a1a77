// A remote viewer's read of a plugin's panel, or a press on it, starts the
// plugin's program on the host only once the person approved its launch; a panel's terminal
// is served to the viewers of its own workspace.
#include "app/host_document_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_fakes.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/view/plugins_feature.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/files.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

const fs::path viewer_recording_plugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs");

// The approved panel plugin whose view's heading counts the views it answered.
storage::WorkspacePlugin counting_panel(const std::string& node) {
    storage::WorkspacePlugin plugin;
    plugin.id = 4;
    plugin.panel = true;
    plugin.server = {"counter", node, {VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/panel_plugin.js"},
                     {{"NODE_PATH", test::npm_modules()}}};
    plugins::approve_plugin_launch(plugin);
    return plugin;
}

// The heading of that plugin's view in workspace 7, once it has answered; empty before.
std::string counted_views(plugins::PluginProcessRegistry& registry) {
    (void)plugins::poll_plugin_processes(registry);
    const plugins::PluginProcess* process = plugins::find_plugin_process(registry, 7, 4);
    if (!process || process->busy || !process->view || process->view->blocks.empty()) return {};
    const auto* h = std::get_if<plugins::HeadingBlock>(&process->view->blocks[0].value);
    return h ? h->text : std::string();
}

// Ends workspace 7's plugin 4 with the registry and waits until its replies close.
void clear_until_closed(plugins::PluginProcessRegistry& registry) {
    auto replies = plugins::find_plugin_process(registry, 7, 4)->replies;
    registry.clear();
    EXPECT_TRUE(test::wait_until([&] { return replies->closed(); }, std::chrono::seconds(70)));
}

TEST(HostPluginPanels, AViewerStartsNoPluginThatWaitsForApprovalAndItsReadStartsItOnceApproved) {
    const auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return;
    test::TempDir dir;
    const std::string record = dir.path() + "/record.json";
    // A tab's plugin as a tab file adds it; its program leaves the record when it runs.
    storage::WorkspacePlugin plugin;
    plugin.id = 4;
    plugin.panel = true;
    plugin.manifest = "y";
    plugin.server = {"y", *node, {viewer_recording_plugin.string(), record, test::npm_modules()}, {}};
    plugins::require_plugin_approval(plugin);
    plugins::PluginProcessRegistry registry;
    HostDocumentFeatures features(nullptr, &registry);

    auto refused = features.run_plugin_panel(7, plugin, dir.path(), "", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), plugins::kPluginAwaitingApprovalText);
    auto unread = features.open_plugin_panel(7, plugin, dir.path());
    ASSERT_FALSE(unread.ok());
    EXPECT_EQ(unread.error(), plugins::kPluginAwaitingApprovalText);
    EXPECT_TRUE(registry.empty());
    EXPECT_FALSE(fs::exists(record));

    // Approved, a viewer's read of its panel starts it, as opening its tab does.
    plugins::approve_plugin_launch(plugin);
    auto read = features.open_plugin_panel(7, plugin, dir.path());
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->find("plugin")->as_u64(), 4u);
    plugins::PluginProcess* process = plugins::find_plugin_process(registry, 7, 4);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(record); }, std::chrono::seconds(60)));

    clear_until_closed(registry);
}

TEST(HostPluginPanels, APluginsTerminalIsServedAsATerminalDocumentOfItsOwnWorkspaceOnly) {
    test::TempDir dir;
    plugins::PluginHost host;
    const plugins::PluginTerminalKey key{7, 4, "berth-log"};
    auto number = plugins::ensure_plugin_terminal(host.terminals, key, "/bin/sh", {"-c", "echo berth; exec sleep 60"},
                                                  dir.path(), std::chrono::steady_clock::now());
    ASSERT_TRUE(number.ok()) << number.error();
    HostDocumentFeatures features(nullptr, &host.processes(), &host);
    storage::Workspace harbour;
    harbour.id = storage::WorkspaceId{7};
    storage::WorkspacePlugin board;
    board.id = 4;
    board.server.name = "board";
    harbour.plugins = {board};
    storage::Workspace other = harbour;
    other.id = storage::WorkspaceId{8};

    EXPECT_TRUE(features.runs_plugin_terminal(7, *number));
    EXPECT_FALSE(features.runs_plugin_terminal(8, *number));
    EXPECT_FALSE(features.runs_plugin_terminal(7, *number + 1));
    EXPECT_FALSE(features.plugin_terminal_document(other, *number, 0));
    const std::optional<Result<json::Value>> document = features.plugin_terminal_document(harbour, *number, 0);
    ASSERT_TRUE(document && document->ok());
    const json::Value& d = document->value();
    EXPECT_EQ(d.find("id")->as_u64(), *number);
    EXPECT_EQ(d.find("plugin")->as_u64(), 4u);
    EXPECT_EQ(d.find("name")->as_string(), "board \u00B7 berth-log");
    EXPECT_TRUE(d.find("room")->is_null());
    EXPECT_EQ(d.find("executable")->as_string(), "");
    EXPECT_TRUE(d.find("arguments")->as_array().empty());
    EXPECT_EQ(d.find("activity")->as_string(), "");
    EXPECT_TRUE(d.find("screen")->is_array());
    // The plugin gone from the workspace: its terminal's name keeps only the terminal's.
    harbour.plugins.clear();
    const auto orphan = features.plugin_terminal_document(harbour, *number, 0);
    ASSERT_TRUE(orphan && orphan->ok());
    EXPECT_EQ(orphan->value().find("name")->as_string(), " \u00B7 berth-log");
}

TEST(HostPluginPanels, AViewersInputReachesThePluginsTerminalOfItsOwnWorkspaceOnly) {
    test::TempDir dir;
    plugins::PluginHost host;
    const fs::path typed = fs::path(dir.path()) / "typed.txt";
    auto number = plugins::ensure_plugin_terminal(host.terminals, {7, 4, "berth-log"}, "/bin/sh",
                                                  {"-c", "cat > '" + typed.string() + "'"}, dir.path(),
                                                  std::chrono::steady_clock::now());
    ASSERT_TRUE(number.ok()) << number.error();
    HostDocumentFeatures features(nullptr, &host.processes(), &host);
    const std::string line = "moored\r";
    const std::vector<std::uint8_t> bytes(line.begin(), line.end());
    const Result<void> elsewhere = features.write_plugin_terminal(8, *number, bytes);
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error(), "Terminal is outside this workspace or no longer active");
    EXPECT_FALSE(features.write_plugin_terminal(7, *number + 1, bytes).ok());
    ASSERT_TRUE(features.write_plugin_terminal(7, *number, bytes).ok());
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(typed) == "moored\n"; }, std::chrono::seconds(30)))
        << test::read_file(typed);
    // Without the plugins' host nothing runs a plugin terminal.
    HostDocumentFeatures bare(nullptr, nullptr);
    EXPECT_FALSE(bare.write_plugin_terminal(7, *number, bytes).ok());
}


// The workspace 7 agents a prompt button finds: "reviewer" runs, "gone" has exited; "elsewhere"
// runs in workspace 8.
fakes::FakeWorld prompt_world() {
    fakes::FakeWorld world;
    auto agent = [](std::string name, std::uint64_t workspace, std::uint64_t desk, bool exited) {
        window::AgentDeskFacts a;
        a.name = std::move(name);
        a.workspace_id = storage::WorkspaceId{workspace};
        a.desk = window::DeskId{desk};
        a.exited = exited;
        return a;
    };
    world.desks.agents = {agent("reviewer", 7, 1, false), agent("gone", 7, 2, true), agent("elsewhere", 8, 3, false),
                          agent("builder", 7, 4, false)};
    return world;
}

plugins::PanelRequest prompt_request(std::string agent, std::string prompt, std::string then) {
    plugins::PanelRequest request;
    request.action = "polvane:prompt";
    request.form = {{"agent", std::move(agent)}, {"prompt", std::move(prompt)}, {"then", std::move(then)}};
    return request;
}

TEST(PanelPromptRunner, APromptGoesToTheNamedOrSelectedRunningAgentOfTheWorkspaceOrIsRefused) {
    const std::string select = "Select an agent in this workspace, or give the button an agent name";
    struct Case {
        plugins::PanelRequest request;
        std::optional<std::uint64_t> selected;
        std::string outcome;  // the refusal, or "sent <desk position> <prompt>"
        std::optional<std::string> then;
    };
    const std::vector<Case> cases = {
        {prompt_request("", "   ", "refresh"), 1, "The button has no prompt to send", {}},
        {prompt_request("reviewer", "", ""), {}, "The button has no prompt to send", {}},
        {prompt_request("critic", "Run it", ""), 1, "No running agent named \"critic\" in this workspace", {}},
        {prompt_request("gone", "Run it", ""), 1, "No running agent named \"gone\" in this workspace", {}},
        {prompt_request("elsewhere", "Run it", ""), 1, "No running agent named \"elsewhere\" in this workspace", {}},
        {prompt_request("Reviewer", "Run it", ""), 1, "No running agent named \"Reviewer\" in this workspace", {}},
        {prompt_request("", "Run it", ""), {}, select, {}},
        {prompt_request("", "Run it", ""), 3, select, {}},
        {prompt_request("", "Run it", ""), 2, select, {}},
        {prompt_request(" reviewer ", "  Run the tests \n", "refresh"), 4, "sent 0 Run the tests", "refresh"},
        {prompt_request("", "Run the tests", ""), 4, "sent 3 Run the tests", std::nullopt},
    };
    for (const Case& c : cases) {
        fakes::FakeWorld world = prompt_world();
        fakes::FakeDesks desks(world);
        const std::optional<window::DeskId> selected = c.selected ? std::optional(window::DeskId{*c.selected}) : std::nullopt;
        auto next = run_panel_prompt_action(&desks, selected, 7, c.request);
        if (c.outcome.starts_with("sent")) {
            ASSERT_TRUE(next.ok()) << c.outcome << ": " << next.error();
            ASSERT_EQ(world.sent_prompts.size(), 1u) << c.outcome;
            EXPECT_EQ("sent " + std::to_string(world.sent_prompts[0].first) + " " + world.sent_prompts[0].second,
                      c.outcome);
            // The plugin gets "then" as its action, or nothing.
            EXPECT_EQ(next->has_value(), c.then.has_value()) << c.outcome;
            if (*next) {
                EXPECT_EQ((*next)->action, c.then) << c.outcome;
                EXPECT_TRUE((*next)->form.empty()) << c.outcome;
            }
        } else {
            ASSERT_FALSE(next.ok()) << c.outcome;
            EXPECT_EQ(next.error(), c.outcome);
            EXPECT_TRUE(world.sent_prompts.empty()) << c.outcome;
        }
    }
    // Without the desks nothing is sent; a request of another action comes back as it was.
    EXPECT_EQ(run_panel_prompt_action(nullptr, window::DeskId{1}, 7, prompt_request("reviewer", "Run it", "")).error(), select);
    fakes::FakeWorld world = prompt_world();
    fakes::FakeDesks desks(world);
    plugins::PanelRequest other = prompt_request("reviewer", "Run it", "");
    other.action = "deploy";
    auto unchanged = run_panel_prompt_action(&desks, window::DeskId{1}, 7, other);
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(*unchanged, std::optional(other));
    EXPECT_TRUE(world.sent_prompts.empty());
}

TEST(HostPluginPanels, AViewersPromptButtonSendsItsPromptToTheHostsAgentThenAsksThePluginForItsView) {
    const auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return;
    test::TempDir dir;
    const storage::WorkspacePlugin plugin = counting_panel(*node);
    plugins::PluginProcessRegistry registry;
    fakes::FakeWorld world = prompt_world();
    fakes::FakeDesks desks(world);
    window::WindowState host_window;
    host_window.selected_agent = window::DeskId{4};
    HostDocumentFeatures features(nullptr, &registry, nullptr, &desks, &host_window);
    const auto form = [](std::string agent) {
        return std::map<std::string, std::string>{{"agent", std::move(agent)}, {"prompt", "Run the tests"}, {"then", ""}};
    };
    const auto heading = [&] { return counted_views(registry); };

    ASSERT_TRUE(features.open_plugin_panel(7, plugin, dir.path()).ok());
    ASSERT_TRUE(test::wait_until([&] { return heading() == "views 1"; }, std::chrono::seconds(60))) << heading();
    auto refused = features.run_plugin_panel(7, plugin, dir.path(), "polvane:prompt", form("critic"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "No running agent named \"critic\" in this workspace");
    EXPECT_TRUE(world.sent_prompts.empty());

    // No name: the agent the host's window selects. The press counts as the
    // panel being in view.
    plugins::find_plugin_process(registry, 7, 4)->shown_at = plugins::PluginClock::time_point{};
    auto sent = features.run_plugin_panel(7, plugin, dir.path(), "polvane:prompt", form(""));
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, "The prompt was sent");
    EXPECT_NE(plugins::find_plugin_process(registry, 7, 4)->shown_at, plugins::PluginClock::time_point{});
    ASSERT_EQ(world.sent_prompts.size(), 1u);
    EXPECT_EQ(world.sent_prompts[0], (std::pair<std::size_t, std::string>{3, "Run the tests"}));
    EXPECT_TRUE(test::wait_until([&] { return heading() == "views 2"; }, std::chrono::seconds(60))) << heading();

    clear_until_closed(registry);
}

// A viewer's press with no action on a healthy panel asks it for its view
// afresh; once the plugin's process has ended, the same press starts it again
// and goes no further.
TEST(HostPluginPanels, AViewersEmptyPressRefreshesAHealthyPanelAndRestartsAnEndedOne) {
    const auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return;
    test::TempDir dir;
    const storage::WorkspacePlugin plugin = counting_panel(*node);
    plugins::PluginProcessRegistry registry;
    HostDocumentFeatures features(nullptr, &registry);
    const auto heading = [&] { return counted_views(registry); };

    ASSERT_TRUE(features.open_plugin_panel(7, plugin, dir.path()).ok());
    ASSERT_TRUE(test::wait_until([&] { return heading() == "views 1"; }, std::chrono::seconds(60))) << heading();
    auto refreshed = features.run_plugin_panel(7, plugin, dir.path(), "", {});
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(*refreshed, "Request sent to the plugin");
    ASSERT_TRUE(test::wait_until([&] { return heading() == "views 2"; }, std::chrono::seconds(60))) << heading();
    plugins::PluginProcess* process = plugins::find_plugin_process(registry, 7, 4);
    auto arguments = plugins::send_plugin_tool_call(*process, "last-arguments", json::Object{})->take_for(
        std::chrono::seconds(30));
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->text, "{}");

    auto dying = plugins::send_plugin_tool_call(*process, "die", json::Object{});
    ASSERT_TRUE(test::wait_until([&] { return plugins::plugin_worker_ended(*process); }, std::chrono::seconds(60)));
    auto restarted = features.run_plugin_panel(7, plugin, dir.path(), "", {});
    ASSERT_TRUE(restarted.ok()) << restarted.error();
    EXPECT_EQ(*restarted, "Plugin restarted");
    // A fresh process: its first view is counted from one again.
    ASSERT_TRUE(test::wait_until([&] { return heading() == "views 1"; }, std::chrono::seconds(60))) << heading();

    clear_until_closed(registry);
}

}  // namespace
}  // namespace vantoril::app
