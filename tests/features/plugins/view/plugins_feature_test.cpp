#include "features/plugins/view/plugins_feature.h"

#include <gtest/gtest.h>

#include "core/notices.h"
#include "features/plugins/plugin_consent.h"
#include "support/failure_text.h"

namespace vantoril::app {
namespace {

class PluginApproval : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.workspaces.resize(1);
        settings_.workspaces[0].id = storage::WorkspaceId{5};
        settings_.workspaces[0].plugins.resize(1);
        storage::WorkspacePlugin& plugin = settings_.workspaces[0].plugins[0];
        plugin.id = 9;
        plugin.server = {"board", "/bin/true", {"-x"}, {{"TOKEN", "value"}}};
        plugins::require_plugin_approval(plugin);
        context_.settings = &settings_;
        context_.window = &window_;
        context_.status = &status_;
        context_.save = [this](const storage::Settings&) -> Result<void> {
            ++saves_;
            return {};
        };
    }
    storage::WorkspacePlugin& plugin() { return settings_.workspaces[0].plugins[0]; }
    // Posts the strip notice of plugin `id` waiting on `digest`; its key.
    std::string post(std::uint64_t id, std::string digest) {
        window::Notice notice = plugin_approval_notice({5, id, "board", std::move(digest)}, plugin().server);
        std::string key = notice.key;
        window_.notices.push(std::move(notice));
        return key;
    }

    storage::Settings settings_;
    window::WindowState window_;
    std::string status_;
    int saves_ = 0;
    PluginsContext context_;
};

TEST_F(PluginApproval, TheStripNoticeApprovesOnlyTheLaunchItShowed) {
    PluginsService service;
    const std::string shown = post(9, plugins::plugin_launch_digest(plugin().server));
    EXPECT_EQ(shown, plugin_approval_notice_key(5, 9, plugins::plugin_launch_digest(plugin().server)));
    EXPECT_TRUE(shown.starts_with(window::kPluginApprovalNoticePrefix));
    EXPECT_EQ(window_.notices.find(shown)->plugin_approval,
              (window::PluginApprovalTarget{5, 9, plugins::plugin_launch_digest(plugin().server)}));

    // The launch changed after the notice was posted: nothing is approved.
    plugin().server.args = {"-y"};
    EXPECT_EQ(test::failure_text(service.approve_from_notice(context_, shown)),
              std::optional<std::string>(kLaunchChangedText));
    EXPECT_EQ(plugins::plugin_consent(plugin()), plugins::PluginConsent::Waiting);
    EXPECT_EQ(saves_, 0);

    const std::string current = post(9, plugins::plugin_launch_digest(plugin().server));
    EXPECT_TRUE(service.approve_from_notice(context_, current).ok());
    EXPECT_EQ(plugins::plugin_consent(plugin()), plugins::PluginConsent::Approved);
    EXPECT_EQ(saves_, 1);

    // Notices that name no plugin, keys of no stored notice, notices of another kind.
    const Result<void> gone = service.approve_from_notice(context_, post(10, "sha256:00"));
    EXPECT_EQ(test::failure_text(gone), "The plugin is no longer in this workspace");
    EXPECT_EQ(gone.code(), FailureCode::not_found);
    EXPECT_TRUE(service.approve_from_notice(context_, "plugin-approval/x/9/sha256:00").ok());
    EXPECT_TRUE(service.approve_from_notice(context_, plugin_approval_notice_key(5, 9, "sha256:01")).ok());
    window::Notice review;
    review.key = "task-review/1";
    window_.notices.push(review);
    EXPECT_TRUE(service.approve_from_notice(context_, "task-review/1").ok());
}

TEST_F(PluginApproval, ReviewShowsThePluginsTabWhenItHasOne) {
    PluginsService service;
    const std::string key = post(9, plugins::plugin_launch_digest(plugin().server));
    service.show_tab_of_notice(context_, key);
    EXPECT_EQ(window_.central_view, core::pages::kCampus);  // no panel: no tab
    plugin().panel = true;
    service.show_tab_of_notice(context_, key);
    EXPECT_EQ(window_.central_view, window::plugin_tab_view(9));
    EXPECT_EQ(window_.selected_workspace, settings_.workspaces[0].id);
}

TEST(PanelPromptOutcome, ASuccessClearsTheEarlierFailureTextAndEachOutcomeRaisesTheRevision) {
    plugins::PluginProcess process;
    const std::uint64_t first = process.revision;
    note_panel_prompt_outcome(process, fail("Select an agent in this workspace, or give the button an agent name"));
    EXPECT_EQ(process.error, "Select an agent in this workspace, or give the button an agent name");
    EXPECT_EQ(process.revision, first + 1);
    note_panel_prompt_outcome(process, Result<void>{});
    EXPECT_EQ(process.error, "");
    EXPECT_EQ(process.revision, first + 2);
}

}  // namespace
}  // namespace vantoril::app
