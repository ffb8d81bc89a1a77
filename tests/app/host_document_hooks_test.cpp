// A remote viewer's press on a plugin's panel starts the plugin's program
// on the host only once the person approved its launch.
#include "app/host_document_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "features/plugins/plugin_consent.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

const fs::path viewer_recording_plugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs");

TEST(HostPluginPanels, AViewerStartsNoPluginThatWaitsForApprovalAndStartsItOnceApproved) {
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
    EXPECT_FALSE(features.open_plugin_panel(7, 4));
    EXPECT_TRUE(registry.empty());
    EXPECT_FALSE(fs::exists(record));

    plugins::approve_plugin_launch(plugin);
    (void)features.run_plugin_panel(7, plugin, dir.path(), "", {});
    plugins::PluginProcess* process = plugins::find_plugin_process(registry, 7, 4);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(record); }, std::chrono::seconds(60)));
    auto replies = process->replies;
    registry.clear();
    EXPECT_TRUE(test::wait_until([&] { return replies->closed(); }, std::chrono::seconds(70)));
}

}  // namespace
}  // namespace vantoril::app
