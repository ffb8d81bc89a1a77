/*
 * Checks three paths of the plugin service: approving a plugin's launch from a notice in the
 * strip, sending a panel button's prompt to an agent, and bringing up a workspace's plugins when
 * an agent's environment is built. The approval tests share a fixture with one workspace and one
 * waiting plugin, and the service reaches them through a context of pointers, so its effects show
 * up in the fixture's own members. A notice carries a digest of the launch it showed; approval
 * goes through only while the stored launch still gives that digest. The prompt tests replace the
 * desks with a recorder, so what was sent can be compared exactly.
 */
#include "features/plugins/view/plugins_feature.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/notices.h"
#include "core/plugin_environment.h"
#include "features/plugins/plugin_consent.h"
#include "support/failure_text.h"

namespace vantoril::app {
namespace {

class PluginApproval : public ::testing::Test {
protected:
    // Leaves workspace 5 with plugin 9 waiting for approval, which is the state the approval tests
    // start from.
    void SetUp() override {
        settings_.workspaces.resize(1);
        settings_.workspaces[0].id = storage::WorkspaceId{5};
        settings_.workspaces[0].plugins.resize(1);
        storage::WorkspacePlugin& plugin = settings_.workspaces[0].plugins[0];
        plugin.id = 9;
        plugin.server = {"board", "/bin/true", {"-x"}, {{"TOKEN", "value"}}};
        plugins::require_plugin_approval(plugin);
        // The context holds addresses of the fixture's members, so an edit a test makes to
        // settings_ or window_ is what the service sees on its next call.
        context_.settings = &settings_;
        context_.window = &window_;
        context_.status = &status_;
        // Reports success and counts the call, which lets a test tell an approval that was stored
        // from a call that changed nothing.
        context_.save = [this](const storage::Settings&) -> Result<void> {
            ++saves_;
            return {};
        };
    }
    // Returns a reference into settings_, so assigning through it changes the stored launch that
    // approval is checked against.
    storage::WorkspacePlugin& plugin() { return settings_.workspaces[0].plugins[0]; }
    // Posts the strip notice of plugin `id` waiting on `digest`; its key.
    std::string post(std::uint64_t id, std::string digest) {
        // The launch text comes from the fixture's plugin whatever `id` says, so post(10, ...)
        // makes a notice for a plugin that does not exist.
        window::Notice notice = plugin_approval_notice({5, id, "board", std::move(digest)}, plugin().server);
        // Copied before the notice is moved into the window; after the move its key could no
        // longer be relied on.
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
    // The key follows from workspace, plugin and digest alone, so it can be rebuilt here without
    // looking at the notice.
    EXPECT_EQ(shown, plugin_approval_notice_key(5, 9, plugins::plugin_launch_digest(plugin().server)));
    EXPECT_TRUE(shown.starts_with(window::kPluginApprovalNoticePrefix));
    EXPECT_EQ(window_.notices.find(shown)->plugin_approval,
              (window::PluginApprovalTarget{5, 9, plugins::plugin_launch_digest(plugin().server)}));

    // The launch changed after the notice was posted: nothing is approved.
    plugin().server.args = {"-y"};
    // The key still finds its notice, but that digest was taken with "-x" and the stored launch
    // now has "-y". The two differ, so the call fails, the plugin keeps waiting and nothing is
    // saved.
    EXPECT_EQ(test::failure_text(service.approve_from_notice(context_, shown)),
              std::optional<std::string>(kLaunchChangedText));
    EXPECT_EQ(plugins::plugin_consent(plugin()), plugins::PluginConsent::Waiting);
    EXPECT_EQ(saves_, 0);

    // A fresh notice for the "-y" launch gets another digest and therefore another key; this one
    // matches what is stored and is accepted.
    const std::string current = post(9, plugins::plugin_launch_digest(plugin().server));
    EXPECT_TRUE(service.approve_from_notice(context_, current).ok());
    EXPECT_EQ(plugins::plugin_consent(plugin()), plugins::PluginConsent::Approved);
    // One save over both calls: the refused approval added none.
    EXPECT_EQ(saves_, 1);

    // Notices that name no plugin, keys of no stored notice, notices of another kind.
    const Result<void> gone = service.approve_from_notice(context_, post(10, "sha256:00"));
    // The notice for plugin 10 is found, but workspace 5 has only plugin 9, so the failure carries
    // a code as well as a text.
    EXPECT_EQ(test::failure_text(gone), "The plugin is no longer in this workspace");
    EXPECT_EQ(gone.code(), FailureCode::not_found);
    // A key without a stored notice counts as success, not as an error. This one is malformed; the
    // next is well formed, but no notice was posted with the digest "sha256:01".
    EXPECT_TRUE(service.approve_from_notice(context_, "plugin-approval/x/9/sha256:00").ok());
    EXPECT_TRUE(service.approve_from_notice(context_, plugin_approval_notice_key(5, 9, "sha256:01")).ok());
    // This notice is stored and can be found, but it is given no plugin approval target, so there
    // is nothing to approve and the call still succeeds.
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
    // The same key serves both calls, so the panel flag is read from the settings at the time of
    // the call and not from the notice.
    plugin().panel = true;
    service.show_tab_of_notice(context_, key);
    EXPECT_EQ(window_.central_view, window::plugin_tab_view(9));
    EXPECT_EQ(window_.selected_workspace, settings_.workspaces[0].id);
}

TEST(PanelPromptOutcome, ASuccessClearsTheEarlierFailureTextAndEachOutcomeRaisesTheRevision) {
    plugins::PluginProcess process;
    // Read first, so the test holds whatever number a new process starts with.
    const std::uint64_t first = process.revision;
    note_panel_prompt_outcome(process, fail("Select an agent in this workspace, or give the button an agent name"));
    EXPECT_EQ(process.error, "Select an agent in this workspace, or give the button an agent name");
    EXPECT_EQ(process.revision, first + 1);
    // Success empties the error and still raises the revision, from first + 1 to first + 2, so a
    // reader that watches the revision learns that the text has gone.
    note_panel_prompt_outcome(process, Result<void>{});
    EXPECT_EQ(process.error, "");
    EXPECT_EQ(process.revision, first + 2);
}

// Preparing a start's environment brings up the workspace's plugins that may
// start; one that waits for approval stays down.
TEST(PluginEnvironmentHook, AStartBringsUpTheWorkspacesPluginsThatMayStart) {
    PluginsService service;
    core::Registry registry;
    // build_agent_plugin_environment below is given no service; this registration is what connects
    // it to the one made here.
    register_plugins(registry, &service, {});
    storage::Settings settings;
    settings.workspaces.resize(1);
    settings.workspaces[0].id = storage::WorkspaceId{5};
    settings.workspaces[0].directory = "/tmp";
    settings.workspaces[0].plugins.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
        // The two plugins, ids 9 and 10, end the loop alike and waiting. Only the first is
        // approved afterwards, so the difference in what runs can come only from consent.
        storage::WorkspacePlugin& plugin = settings.workspaces[0].plugins[i];
        plugin.id = 9 + i;
        plugin.enabled = true;
        plugin.server = {"board", "/bin/true", {}, {}};
        plugins::require_plugin_approval(plugin);
    }
    plugins::approve_plugin_launch(settings.workspaces[0].plugins[0]);
    platform::VariableList environment;
    // The 0 is the workspace's position in the settings; the process lookups below use its id, 5.
    core::build_agent_plugin_environment(settings, 0, environment);
    EXPECT_NE(plugins::find_plugin_process(service.host().processes(), 5, 9), nullptr);
    EXPECT_EQ(plugins::find_plugin_process(service.host().processes(), 5, 10), nullptr);
    // The entries are process-wide and not part of any object here, so they are emptied before
    // `service`, whose address went into the registration, is destroyed.
    core::set_plugin_environment_entries({});
}

// Desks that list agents and record, or refuse, the prompts sent to them.
class PromptDesks : public DeskPrompts {
public:
    DeskFacts listed;
    std::vector<std::pair<std::size_t, std::string>> sent;
    // While set, each send fails with this text.
    std::optional<std::string> refusal;

    DeskFacts facts() const override { return listed; }
    // The refusal is looked at first, so `sent` holds only prompts that were accepted. The last
    // argument is ignored.
    Result<void> send_task_prompt(std::size_t agent_desk, std::string_view prompt, std::string_view) override {
        if (refusal) return fail(*refusal);
        sent.emplace_back(agent_desk, std::string(prompt));
        return {};
    }
};

TEST(PanelPromptButton, FindsItsAgentSendsTheTrimmedPromptAndReturnsTheNextAction) {
    // Workspace 5 has Ada (desk 1) and Bo (desk 2, exited); workspace 6 has Cy (desk 3).
    PromptDesks desks;
    auto agent = [](const char* name, std::uint64_t workspace, std::uint64_t desk, bool exited) {
        window::AgentDeskFacts a;
        a.name = name;
        a.workspace_id = storage::WorkspaceId{workspace};
        a.desk = window::DeskId{desk};
        a.exited = exited;
        return a;
    };
    // Ada has desk id 1 but is expected at position 0 below, so passing an id where a position
    // belongs would fail the test.
    desks.listed.agents = {agent("Ada", 5, 1, false), agent("Bo", 5, 2, true), agent("Cy", 6, 3, false)};
    storage::Settings settings;
    window::WindowState window;
    PluginsContext context;
    context.settings = &settings;
    context.window = &window;
    context.desks = &desks;
    PluginsService service;
    // Workspace 5 is the one the button belongs to, and agents are looked for only there.
    const plugins::PluginKey key{5, 9};
    auto prompt = [](std::map<std::string, std::string> form) {
        plugins::PanelRequest request = plugins::panel_action_request("polvane:prompt");
        request.form = std::move(form);
        return request;
    };

    // The refusals cover a prompt of blanks only, then a named agent in another workspace, one
    // that has exited and one spelled in another letter case, then a selection that is foreign,
    // exited or absent. In the first accepted case the name " Ada " is trimmed and wins over the
    // selected desk 3; in the second the selected desk 1 is used.
    const struct {
        plugins::PanelRequest request;
        std::optional<std::uint64_t> selected;
        std::optional<std::string> refusal;            // none: the prompt goes to `desk`
        std::size_t desk = 0;                          // position in the desk list
        std::optional<plugins::PanelRequest> next;     // the action returned
    } cases[] = {
        {prompt({{"prompt", " \t "}, {"agent", "Ada"}}), std::nullopt, "The button has no prompt to send"},
        {prompt({{"prompt", "go"}, {"agent", "Cy"}}), 1, "No running agent named \"Cy\" in this workspace"},
        {prompt({{"prompt", "go"}, {"agent", "Bo"}}), 1, "No running agent named \"Bo\" in this workspace"},
        {prompt({{"prompt", "go"}, {"agent", "ada"}}), 1, "No running agent named \"ada\" in this workspace"},
        {prompt({{"prompt", "go"}}), 3, "Select an agent in this workspace, or give the button an agent name"},
        {prompt({{"prompt", "go"}}), 2, "Select an agent in this workspace, or give the button an agent name"},
        {prompt({{"prompt", "go"}}), std::nullopt,
         "Select an agent in this workspace, or give the button an agent name"},
        {prompt({{"prompt", " go on \n"}, {"agent", " Ada "}, {"then", "after"}}), 3, std::nullopt, 0,
         plugins::panel_action_request("after")},
        {prompt({{"prompt", "go on"}}), 1, std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal.value_or("sent"));
        desks.sent.clear();
        window.selected_agent = c.selected ? std::optional<window::DeskId>(window::DeskId{*c.selected}) : std::nullopt;
        auto next = service.run_panel_prompt_action(context, key, c.request);
        if (c.refusal) {
            ASSERT_FALSE(next);
            EXPECT_EQ(next.error(), *c.refusal);
            EXPECT_TRUE(desks.sent.empty());
        } else {
            ASSERT_TRUE(next) << next.error();
            // The result wraps an optional: success with no value means that the prompt was sent
            // and no action is left for the plugin.
            EXPECT_EQ(*next, c.next);
            const std::vector<std::pair<std::size_t, std::string>> expected{{c.desk, "go on"}};
            EXPECT_EQ(desks.sent, expected);
        }
    }

    // Any other action comes back as it was, for the plugin.
    desks.sent.clear();
    plugins::PanelRequest other = plugins::panel_action_request("refresh");
    other.form = {{"prompt", "go"}};
    // The form has a prompt just as a prompt button's would, so only the action's name keeps it
    // from being sent.
    auto unchanged = service.run_panel_prompt_action(context, key, other);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, std::optional<plugins::PanelRequest>(other));
    EXPECT_TRUE(desks.sent.empty());

    // A failed send is the whole answer: the button's "then" is not returned.
    desks.refusal = "The agent is busy";
    // Ada is running in workspace 5, so finding the agent succeeds and the failure can come only
    // from the send.
    window.selected_agent = window::DeskId{1};
    auto refused = service.run_panel_prompt_action(context, key, prompt({{"prompt", "go"}, {"then", "after"}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The agent is busy");
}

}  // namespace
}  // namespace vantoril::app
