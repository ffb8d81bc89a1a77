// A remote viewer's read of a plugin's panel, or a press on it, starts the
// plugin's program on the host only once the person approved its launch; a panel's terminal
// is served to the viewers of its own workspace.
#include "app/host_document_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "features/plugins/plugin_consent.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/files.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

const fs::path viewer_recording_plugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs");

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

    auto replies = process->replies;
    registry.clear();
    EXPECT_TRUE(test::wait_until([&] { return replies->closed(); }, std::chrono::seconds(70)));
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

}  // namespace
}  // namespace vantoril::app
