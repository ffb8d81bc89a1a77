/*
 * Ties a plugin's start to the exact launch that was agreed to. Approving stores a digest of the
 * launch in approved_launch, and the consent state follows from whether that digest still fits the
 * server as it stands now. The tests cover what the digest depends on, the moves between the
 * consent states, and the stored field's way through JSON.
 */
#include "features/plugins/plugin_consent.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/writer.h"
#include "storage/settings_json.h"

namespace vantoril::plugins {
namespace {
namespace consent_test {

storage::WorkspacePlugin plugin_of(storage::PluginServer server) {
    storage::WorkspacePlugin plugin;
    plugin.id = 3;
    plugin.server = std::move(server);
    return plugin;
}

const storage::PluginServer kLaunch{"notes", "/usr/bin/node", {"server.js", "--port", "0"}, {{"TOKEN", "a"}}};

TEST(PluginConsent, TheDigestCoversCommandArgumentsAndVariableNames) {
    const std::string digest = plugin_launch_digest(kLaunch);
    // The length is 71 characters: 7 for the prefix and 64 for a SHA-256 sum of 32 bytes at two
    // hex digits each.
    EXPECT_EQ(digest.rfind("sha256:", 0), 0u);
    EXPECT_EQ(digest.size(), 7u + 64u);

    struct Case {
        const char* what;
        void (*change)(storage::PluginServer&);
        bool same;
    };
    // Joining "server.js" and "--port" with a space keeps the same visible text, so the digest
    // must also depend on where one argument ends.
    const Case cases[] = {
        {"nothing", [](storage::PluginServer&) {}, true},
        {"the name", [](storage::PluginServer& s) { s.name = "other"; }, true},
        {"a variable's value", [](storage::PluginServer& s) { s.env["TOKEN"] = "b"; }, true},
        {"the command", [](storage::PluginServer& s) { s.command = "/usr/bin/python3"; }, false},
        {"an argument", [](storage::PluginServer& s) { s.args[2] = "1"; }, false},
        {"the argument order", [](storage::PluginServer& s) { std::swap(s.args[1], s.args[2]); }, false},
        {"arguments joined", [](storage::PluginServer& s) { s.args = {"server.js --port", "0"}; }, false},
        {"a variable added", [](storage::PluginServer& s) { s.env["LD_PRELOAD"] = "x"; }, false},
        {"a variable renamed", [](storage::PluginServer& s) { s.env = {{"TOKEN2", "a"}}; }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so changes don't add up.
        storage::PluginServer changed = kLaunch;
        c.change(changed);
        EXPECT_EQ(plugin_launch_digest(changed) == digest, c.same) << c.what;
    }
}

TEST(PluginConsent, AnAgentsLaunchWaitsUntilThatLaunchIsApproved) {
    auto plugin = plugin_of(kLaunch);
    // With approved_launch never set, the plugin counts as owned and needs no approval.
    EXPECT_EQ(plugin_consent(plugin), PluginConsent::Owned);
    EXPECT_TRUE(plugin_may_start(plugin));

    require_plugin_approval(plugin);
    EXPECT_EQ(plugin.approved_launch, std::string(kLaunchNotApproved));
    EXPECT_EQ(plugin_consent(plugin), PluginConsent::Waiting);
    EXPECT_FALSE(plugin_may_start(plugin));

    approve_plugin_launch(plugin);
    EXPECT_EQ(plugin_consent(plugin), PluginConsent::Approved);
    // The same launch set again stays approved.
    require_plugin_approval(plugin);
    EXPECT_EQ(plugin_consent(plugin), PluginConsent::Approved);

    // A changed launch is asked for again, whoever changed it.
    plugin.server.args.push_back("--evil");
    // The old digest is still stored here; it no longer fits the longer argument list, which is
    // enough to stop the start.
    EXPECT_EQ(plugin_consent(plugin), PluginConsent::Waiting);
    require_plugin_approval(plugin);
    // The outdated digest is replaced, so going back to the earlier arguments would not bring the
    // approval back.
    EXPECT_EQ(plugin.approved_launch, std::string(kLaunchNotApproved));
}

TEST(PluginConsent, TheApprovalIsWrittenOnlyWhenSet) {
    auto plugin = plugin_of(storage::PluginServer{"p", "node", {}, {}});
    const std::string owned = json::write_to_text(plugin, json::TextForm::Compact);
    // A missing field is what marks an owned plugin, and reading the text back must give an equal
    // record.
    EXPECT_EQ(owned.find("approved_launch"), std::string::npos) << owned;
    auto read = json::read_record_from_text<storage::WorkspacePlugin>(owned);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, plugin);

    approve_plugin_launch(plugin);
    const std::string approved = json::write_to_text(plugin, json::TextForm::Compact);
    EXPECT_NE(approved.find("\"approved_launch\":\"sha256:"), std::string::npos) << approved;
    read = json::read_record_from_text<storage::WorkspacePlugin>(approved);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, plugin);
}

}  // namespace consent_test
}  // namespace
}  // namespace vantoril::plugins
