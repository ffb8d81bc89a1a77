#include "features/plugins/plugin_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "features/plugins/plugin_consent.h"
#include "support/files.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace host_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<storage::Workspace> one_plugin(bool enabled) {
    std::vector<storage::Workspace> workspaces(1);
    workspaces[0].id = storage::WorkspaceId{5};
    workspaces[0].plugins.resize(1);
    workspaces[0].plugins[0].id = 9;
    workspaces[0].plugins[0].enabled = enabled;
    workspaces[0].plugins[0].server = {"board", "/bin/true", {}, {}};
    return workspaces;
}

class PluginTerminals : public ::testing::Test {
protected:
    Result<std::uint64_t> ensure(std::uint64_t plugin, const std::string& name, std::vector<std::string> args) {
        return ensure_plugin_terminal(table_, {5, plugin, name}, "/bin/sh", args, folder_.path());
    }
    test::TempDir folder_;
    PluginTerminalTable table_;
};

TEST_F(PluginTerminals, ABlockKeepsItsTerminalUntilItsProgramChangesOrItLeavesTheView) {
    const std::vector<std::string> waiting = {"-c", "exec sleep 30"};
    auto first = ensure(9, "log", waiting);
    ASSERT_TRUE(first.ok()) << first.error();
    // The same block in the next frame: the same terminal.
    auto again = ensure(9, "log", waiting);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    // Another plugin's terminal of the same name is its own.
    auto other = ensure(10, "log", waiting);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, *first);
    // Changed arguments replace it.
    auto changed = ensure(9, "log", {"-c", "exec sleep 31"});
    ASSERT_TRUE(changed.ok());
    EXPECT_NE(*changed, *first);
    EXPECT_EQ(table_.size(), 2u);

    // A block that left the view loses its terminal; the other plugin's stays.
    ASSERT_TRUE(ensure(9, "build", waiting).ok());
    prune_plugin_terminals(table_, 5, 9, {"build"});
    EXPECT_EQ(table_.count({5, 9, "log"}), 0u);
    EXPECT_EQ(table_.count({5, 9, "build"}), 1u);
    EXPECT_EQ(table_.count({5, 10, "log"}), 1u);

    // A disabled or removed plugin loses every terminal.
    auto workspaces = one_plugin(false);
    prune_orphan_plugin_terminals(table_, workspaces);
    EXPECT_TRUE(table_.empty());
}

TEST_F(PluginTerminals, AProgramThatCannotStartGetsNoEntryAndItsReason) {
    auto failed = ensure_plugin_terminal(table_, {5, 9, "x"}, "/bin/sh", {}, fs::path(folder_.path()) / "missing");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Project folder does not exist");
    EXPECT_TRUE(table_.empty());
}

TEST(PluginTerminalHeight, ABlockIsDrawnAtLeastEightyPointsHigh) {
    EXPECT_EQ(plugin_terminal_height(40), 80.0f);
    EXPECT_EQ(plugin_terminal_height(std::nullopt), 260.0f);
    EXPECT_EQ(plugin_terminal_height(300), 300.0f);
}

TEST(PluginConsentList, OnlyEnabledPluginsWithACommandWhoseLaunchIsNotApprovedWait) {
    std::vector<storage::Workspace> workspaces = one_plugin(true);
    storage::WorkspacePlugin& plugin = workspaces[0].plugins[0];
    EXPECT_TRUE(plugins_waiting_for_approval(workspaces).empty());  // the person's own
    require_plugin_approval(plugin);
    const auto waiting = plugins_waiting_for_approval(workspaces);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0], (WaitingPlugin{5, 9, "board", plugin_launch_digest(plugin.server)}));
    plugin.enabled = false;
    EXPECT_TRUE(plugins_waiting_for_approval(workspaces).empty());
    plugin.enabled = true;
    approve_plugin_launch(plugin);
    EXPECT_TRUE(plugins_waiting_for_approval(workspaces).empty());
    // A changed launch asks again, under another digest.
    plugin.server.args = {"--other"};
    ASSERT_EQ(plugins_waiting_for_approval(workspaces).size(), 1u);
    EXPECT_NE(plugins_waiting_for_approval(workspaces)[0].digest, waiting[0].digest);

    plugin.server.env = {{"TOKEN", "secret-value"}};
    const LaunchSummary launch = summarize_plugin_launch(plugin.server);
    EXPECT_EQ(launch.command, "/bin/true");
    EXPECT_EQ(launch.args, (std::vector<std::string>{"--other"}));
    EXPECT_EQ(launch.env_names, (std::vector<std::string>{"TOKEN"}));  // never the value
}

TEST(PluginToolLists, AReportedListReplacesTheStoredOneAndOneForAGonePluginIsDropped) {
    PluginHost host;
    auto process = std::make_unique<PluginProcess>();
    process->tool_lists = std::make_shared<base::Channel<PluginCheckResult>>();
    process->replies = std::make_shared<base::Channel<PanelReply>>();
    process->tools = std::vector<storage::Tool>{{"echo", "Echoes", json::Value(nullptr)}};
    process->tools_changed = true;
    host.own[{5, 9}] = std::move(process);
    auto gone = std::make_unique<PluginProcess>();
    gone->tools = std::vector<storage::Tool>{{"x", "", json::Value(nullptr)}};
    gone->tools_changed = true;
    host.own[{5, 77}] = std::move(gone);

    std::vector<storage::Workspace> workspaces = one_plugin(true);
    EXPECT_TRUE(store_reported_plugin_tools(host, workspaces));
    ASSERT_EQ(workspaces[0].plugins[0].tools.size(), 1u);
    EXPECT_EQ(workspaces[0].plugins[0].tools[0].name, "echo");
    // Taken once.
    EXPECT_FALSE(store_reported_plugin_tools(host, workspaces));
}

}  // namespace host_test
}  // namespace
}  // namespace vantoril::plugins
