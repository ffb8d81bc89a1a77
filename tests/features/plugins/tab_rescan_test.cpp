/*
 * Checks how a rescan merges the tab folders of one workspace into its plugin list. The fixture
 * owns the settings and a temporary workspace; a test writes manifests, runs the rescan, then
 * looks at the summary text, the list and the counts of saves and prunes. Settings and counts
 * carry over between rescans within a test, so tests that rescan several times depend on the order
 * of their steps.
 */
#include "features/plugins/tab_rescan.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "features/plugins/plugin_consent.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plugins {
namespace {
namespace tab_rescan_test {

namespace fs = std::filesystem;

class TabRescanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first plugin a rescan adds gets id 70, a number the tests check.
        settings_.next_identity = 70;
        settings_.workspaces.resize(1);
        settings_.workspaces[0].id = storage::WorkspaceId{10};
        settings_.workspaces[0].directory = dir_.path();
    }
    void tab(const std::string& folder, const std::string& manifest) {
        fs::create_directories(fs::path(dir_.path()) / ".polvane/tabs" / folder);
        test::write_file(fs::path(dir_.path()) / ".polvane/tabs" / folder / "tab.json", manifest);
    }
    // Builds a fresh context on every call, so writable_ and smoke_ take effect from the next
    // rescan, while the settings are shared and keep the merged result.
    Result<std::string> rescan() {
        PluginToolContext c{settings_, processes_, pending_, navigations_};
        c.storage_writable = writable_;
        c.smoke_running = smoke_;
        c.save = [this]() -> Result<void> {
            // Counted before the error is looked at, so a failed attempt counts as a save too.
            ++saves_;
            if (save_error_.empty()) return {};
            return fail(save_error_);
        };
        c.plugins_changed = [this](const std::vector<storage::Workspace>& workspaces) {
            ++pruned_;
            // A copy, taken at the time of the call, so a test can compare what was passed then
            // with the final list.
            pruned_against_ = workspaces;
        };
        return rescan_workspace_plugin_tabs(c, 0);
    }
    std::string summary() {
        auto s = rescan();
        EXPECT_TRUE(s.ok()) << s.error();
        return s.ok() ? *s : s.error();
    }
    std::vector<storage::WorkspacePlugin>& plugins() { return settings_.workspaces[0].plugins; }

    test::TempDir dir_;
    storage::Settings settings_;
    PluginProcessRegistry processes_;
    PendingPluginRequests pending_;
    PageNavigations navigations_;
    std::string save_error_;
    bool writable_ = true;
    bool smoke_ = false;
    int saves_ = 0;
    int pruned_ = 0;
    std::vector<storage::Workspace> pruned_against_;  // what the window last pruned against
};

TEST_F(TabRescanTest, NothingToMergeSavesAndPrunesNothing) {
    EXPECT_EQ(summary(), "0 added, 0 updated, 0 removed");
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(pruned_, 0);
}

TEST_F(TabRescanTest, NewFoldersBecomePluginsThatWaitForApproval) {
    tab("a", R"({"name":"alpha","command":"node","args":["main.js"]})");
    tab("b", R"({"name":"beta","url":"https://b.test/"})");
    tab("c", R"({"name":"gamma","command":"node"})");
    tab("d", "{not json");
    storage::WorkspacePlugin by_hand;
    by_hand.id = 5;
    by_hand.server = storage::PluginServer{"delta", "node", {}, {}};
    plugins().push_back(by_hand);
    // The file asks for the name the hand-added plugin already has, so folder e adds nothing and
    // is reported.
    tab("e", R"({"name":"delta","command":"node"})");
    const std::string text = summary();
    // c2 b7 is a middle dot in UTF-8, between the counts and the notes. The space after it also
    // ends the escape; a d right behind it would be read as a further hex digit.
    EXPECT_TRUE(text.starts_with("3 added, 0 updated, 0 removed \xC2\xB7 d/tab.json: tab.json is not valid: "))
        << text;
    EXPECT_TRUE(text.ends_with(
        "; e: a plugin named \"delta\" was added by hand; remove it to use the file"))
        << text;
    // The plugin added by hand stays first, followed by alpha, beta and gamma in folder order; d
    // and e add nothing.
    ASSERT_EQ(plugins().size(), 4u);
    const storage::WorkspacePlugin& alpha = plugins()[1];
    EXPECT_EQ(alpha.server.name, "alpha");
    EXPECT_EQ(alpha.manifest, "a");
    EXPECT_EQ(alpha.id, 70u);
    EXPECT_TRUE(alpha.enabled);
    EXPECT_TRUE(alpha.panel);
    // A checked-out file's program does not start before the person approves it.
    EXPECT_EQ(plugin_consent(alpha), PluginConsent::Waiting);
    EXPECT_EQ(plugin_consent(plugins()[2]), PluginConsent::Owned) << "a page runs no program";
    EXPECT_EQ(plugin_consent(plugins()[0]), PluginConsent::Owned) << "the person's own plugin stays theirs";
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(pruned_, 1);
}

TEST_F(TabRescanTest, ChangedFilesUpdateTheirPluginAndGoneFoldersRemoveIt) {
    tab("a", R"({"name":"alpha","command":"node","description":"one"})");
    tab("b", R"({"name":"beta","command":"node"})");
    EXPECT_EQ(summary(), "2 added, 0 updated, 0 removed");
    approve_plugin_launch(plugins()[0]);
    plugins()[0].enabled = false;

    // Only the description changed: no update; the person's choice stays.
    tab("a", R"({"name":"alpha","command":"node","description":"two"})");
    EXPECT_EQ(summary(), "0 added, 0 updated, 0 removed");
    // A new name keeps the identity; an unchanged launch keeps its approval.
    tab("a", R"({"name":"alpha2","command":"node"})");
    // The folder, not the name, ties a file to its plugin: a still leads to id 70 after alpha
    // becomes alpha2.
    EXPECT_EQ(summary(), "0 added, 1 updated, 0 removed");
    EXPECT_EQ(plugins()[0].id, 70u);
    EXPECT_EQ(plugins()[0].server.name, "alpha2");
    EXPECT_FALSE(plugins()[0].enabled);
    EXPECT_EQ(plugin_consent(plugins()[0]), PluginConsent::Approved);
    // Another command asks again.
    tab("a", R"({"name":"alpha2","command":"python3"})");
    EXPECT_EQ(summary(), "0 added, 1 updated, 0 removed");
    EXPECT_EQ(plugin_consent(plugins()[0]), PluginConsent::Waiting);

    // A broken file keeps its plugin; a second folder using a taken name is skipped silently.
    tab("a", "[");
    tab("c", R"({"name":"beta","command":"node"})");
    const std::string text = summary();
    EXPECT_TRUE(text.starts_with("0 added, 0 updated, 0 removed \xC2\xB7 a/tab.json: ")) << text;
    EXPECT_EQ(plugins().size(), 2u);

    fs::remove_all(fs::path(dir_.path()) / ".polvane/tabs/b");
    // c goes as well, since its beta could otherwise take the freed name and count as an addition.
    fs::remove_all(fs::path(dir_.path()) / ".polvane/tabs/c");
    const std::string after = summary();
    // a is still broken from the step before, so its note returns and its plugin stays; the one
    // removal is beta.
    EXPECT_TRUE(after.starts_with("0 added, 0 updated, 1 removed \xC2\xB7 a/tab.json: ")) << after;
    ASSERT_EQ(plugins().size(), 1u);
    EXPECT_EQ(plugins()[0].server.name, "alpha2");
    // The window prunes against the list without the removed plugin.
    ASSERT_EQ(pruned_against_.size(), 1u);
    // Equal lists show that the call comes after the removal, not before it.
    EXPECT_EQ(pruned_against_[0].plugins, plugins());
}

TEST_F(TabRescanTest, TheLimitIsReportedPerFolder) {
    // 31 plugins added by hand leave one place up to 32: a, first in folder order, takes it and b
    // is reported.
    for (int i = 0; i < 31; ++i) {
        storage::WorkspacePlugin p;
        p.id = 100 + i;
        p.server = storage::PluginServer{"hand" + std::to_string(i), "node", {}, {}};
        plugins().push_back(p);
    }
    tab("a", R"({"name":"alpha","command":"node"})");
    tab("b", R"({"name":"beta","command":"node"})");
    EXPECT_EQ(summary(), "1 added, 0 updated, 0 removed \xC2\xB7 b: workspace plugin limit reached");
}

TEST_F(TabRescanTest, AFailedSaveKeepsTheChangesAndFailsWithTheSaveError) {
    tab("a", R"({"name":"alpha","command":"node"})");
    save_error_ = "disk full";
    auto result = rescan();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "disk full");
    // The merge is not rolled back: alpha stays in memory and the views are pruned although the
    // save failed.
    EXPECT_EQ(plugins().size(), 1u);
    EXPECT_EQ(pruned_, 1);
}

TEST_F(TabRescanTest, WithoutWritableStorageOrInASmokeRunChangesStayInMemory) {
    struct Case {
        const char* label;
        bool writable;
        bool smoke;
    } cases[] = {{"storage not writable", false, false}, {"a smoke run", true, true}};
    for (const auto& c : cases) {
        // Emptying the list makes folder a new again; otherwise the second case would find alpha
        // already there and report 0 added.
        plugins().clear();
        saves_ = pruned_ = 0;
        writable_ = c.writable;
        // The smoke run has writable storage, so it shows that this flag alone is enough to keep a
        // rescan from saving.
        smoke_ = c.smoke;
        tab("a", R"({"name":"alpha","command":"node"})");
        EXPECT_EQ(summary(), "1 added, 0 updated, 0 removed") << c.label;
        EXPECT_EQ(plugins().size(), 1u) << c.label;
        EXPECT_EQ(saves_, 0) << c.label;
        EXPECT_EQ(pruned_, 1) << c.label << ": the views are pruned all the same";
    }
}

}  // namespace tab_rescan_test
}  // namespace
}  // namespace vantoril::plugins
