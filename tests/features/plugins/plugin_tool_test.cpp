/*
 * Drives the plugin tool with JSON arguments and checks its answers together with what it leaves
 * in the settings, the process registry and the navigation queue. A call goes through run(), which
 * builds a context over the fixture's state and hands it to handle_plugin_tool with a new ticket.
 * The result is a value or a failure at once, or Pending, in which case answer_of() polls the
 * pending requests until that ticket is answered. Saving, loading and showing a tab are replaced
 * by lambdas that the fixture controls, so most tests need neither a settings file nor a window.
 * The last test runs a real Node plugin.
 */
#include "features/plugins/plugin_tool.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/plugins/plugin_consent.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace plugin_tool_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::parse_json;

// The plugin program that the last test registers; the other tests start no plugin.
std::string panel_script() { return VANTORIL_SOURCE_DIR "/tests/features/plugins/fixtures/panel_plugin.js"; }

// The environment value is there to be looked for: the list test checks that the key TOKEN is
// shown and the value is not.
storage::WorkspacePlugin mcp_plugin(std::uint64_t id, std::string name, std::string command = "node") {
    storage::WorkspacePlugin p;
    p.id = id;
    p.server = storage::PluginServer{std::move(name), std::move(command), {}, {{"TOKEN", "secret-value"}}};
    return p;
}

// Has an address and no command, which is what the tool reports as kind "page". The tab is on, and
// tests that need it off clear panel themselves.
storage::WorkspacePlugin page_plugin(std::uint64_t id, std::string name) {
    storage::WorkspacePlugin p;
    p.id = id;
    p.server.name = std::move(name);
    p.url = "https://example.test/";
    p.panel = true;
    return p;
}

// The settings of two workspaces, a save that does what the test says, and
// the tool's answers by ticket.
class PluginToolTest : public ::testing::Test {
protected:
    // The workspace ids 10 and 11 differ from the positions 0 and 1, so mixing up the two shows.
    // Identities start at 50, above the ids the tests assign to plugins there, and the first
    // registered plugin gets 50.
    void SetUp() override {
        settings_.next_identity = 50;
        settings_.workspaces.resize(2);
        settings_.workspaces[0].id = storage::WorkspaceId{10};
        settings_.workspaces[0].name = "Harbour";
        settings_.workspaces[0].directory = fs::temp_directory_path().string();
        settings_.workspaces[1].id = storage::WorkspaceId{11};
        settings_.workspaces[1].name = "Quay";
        settings_.workspaces[1].plugins = {mcp_plugin(3, "other")};
    }
    // Clearing the registry destroys the processes, so the reply channels are copied out first.
    // Each is then awaited until it closes, which keeps one test's plugin from running on into the
    // next.
    void TearDown() override {
        std::vector<std::shared_ptr<base::Channel<PanelReply>>> replies;
        for (const auto& [key, process] : processes_) replies.push_back(process->replies);
        processes_.clear();
        for (const auto& r : replies) EXPECT_TRUE(test::wait_until([&] { return r->closed(); }, 70s));
    }

    // Built anew for each call, so a test can change writable_ or smoke_ between calls and the
    // next one sees it. The lambdas capture the fixture and read save_error_ and stored_ when they
    // are called.
    PluginToolContext context() {
        PluginToolContext c{settings_, processes_, pending_, navigations_};
        c.storage_writable = writable_;
        c.smoke_running = smoke_;
        c.save = [this]() -> Result<void> {
            // Counted before the outcome is chosen, so a save that fails counts as well.
            ++saves_;
            if (save_error_.empty()) return {};
            return fail(save_error_);
        };
        c.load = [this]() -> Result<storage::Settings> { return stored_; };
        c.show_plugin_tab = [this](storage::WorkspaceId workspace, std::uint64_t plugin) {
            shown_.emplace_back(workspace, plugin);
        };
        return c;
    }
    // The workspace is a position in settings_.workspaces, not an id. The ticket is raised first,
    // so after run() returns ticket_ names the call just made and can go straight to answer_of().
    PluginToolResult run(std::string_view arguments, std::size_t workspace = 0) {
        auto c = context();
        return handle_plugin_tool(c, workspace, parse_json(arguments), ++ticket_);
    }
    // For calls that are refused at once. A wrong kind is recorded and the text is still returned,
    // so the caller's own comparison runs too.
    std::string failure_of(std::string_view arguments) {
        auto result = run(arguments);
        EXPECT_EQ(result.kind, PluginToolResult::Kind::Failure) << arguments << " " << json::write_compact(result.value);
        return result.text;
    }
    // Polls until the ticket is answered.
    PluginRequestAnswer answer_of(std::uint64_t ticket) {
        std::optional<PluginRequestAnswer> found;
        EXPECT_TRUE(test::wait_until(
            [&] {
                // Answers to other tickets found in the same poll are dropped, so a test waits for
                // one pending call before it makes the next. The poll is given the workspaces
                // because an answered check also updates the plugin it was about.
                for (auto& a : poll_pending_plugin_requests(pending_, settings_.workspaces).answers)
                    if (a.ticket == ticket) found = std::move(a);
                return found.has_value();
            },
            30s));
        // Reached without an answer only after the wait has already failed; the made-up text then
        // shows up in later messages.
        return found.value_or(PluginRequestAnswer{ticket, false, true, "no answer", {}});
    }
    storage::Workspace& harbour() { return settings_.workspaces[0]; }

    storage::Settings settings_;
    // What the load lambda returns, standing for the settings file as it was last saved.
    storage::Settings stored_;
    PluginProcessRegistry processes_;
    // Requests that were answered with Pending; handling adds to it and polling takes from it.
    PendingPluginRequests pending_;
    // The address waiting to be opened for each plugin page, by workspace and plugin id.
    PageNavigations navigations_;
    bool writable_ = true;
    bool smoke_ = false;
    // Empty means that saving succeeds; other text is the error it fails with.
    std::string save_error_;
    int saves_ = 0;
    std::uint64_t ticket_ = 0;
    std::vector<std::pair<storage::WorkspaceId, std::uint64_t>> shown_;  // workspace and plugin ids
};

// The four plugins cover the states that refusals depend on: a command plugin, a page with a tab,
// a disabled plugin and a page without its tab.
TEST_F(PluginToolTest, RefusesWithTheTextsOfItsTable) {
    harbour().plugins = {mcp_plugin(1, "tools"), page_plugin(2, "docs"), mcp_plugin(4, "asleep")};
    harbour().plugins[2].enabled = false;
    storage::WorkspacePlugin no_tab = page_plugin(5, "hidden");
    no_tab.panel = false;
    harbour().plugins.push_back(no_tab);
    // A tool name of 257 characters gets the same refusal as an empty one.
    const std::string long_tool(257, 't');
    struct Case {
        std::string arguments, failure;
    };
    const std::vector<Case> cases = {
        {R"({"operation":"fly"})", "Invalid quarryden_plugin arguments: "},
        // The reader's sentence follows the prefix whole.
        {R"(["call","tools"])",
         "Invalid quarryden_plugin arguments: invalid length 1, expected struct variant Operation::Call with 3 "
         "elements"},
        {R"({"operation":"remove","name":"ghost"})", R"(No plugin named "ghost" in this workspace)"},
        {R"({"operation":"check","name":"ghost"})", R"(No plugin named "ghost" in this workspace)"},
        {R"({"operation":"register","name":"empty"})",
         "Give the plugin a command (an MCP server to start) or a url (a web page tab)"},
        {R"({"operation":"register","name":"tools","command":"node"})",
         R"(A plugin named "tools" already exists; use update or choose another name)"},
        {R"({"operation":"register","name":"Bad Name","command":"node"})",
         "Plugin names use lower-case letters, digits, - and _"},
        {R"({"operation":"register","name":"web","url":"ftp://x"})",
         "A web page tab needs an http:// or https:// address"},
        {R"({"operation":"call","name":"asleep","tool":"x"})",
         R"(Plugin "asleep" is disabled; update it with enabled=true first)"},
        {R"({"operation":"call","name":"docs","tool":"x"})",
         R"(Plugin "docs" is a web page tab with no tools; use navigate, eval or page_text)"},
        {R"({"operation":"call","name":"tools","tool":""})", "Name the plugin tool to call"},
        {R"({"operation":"call","name":"tools","tool":")" + long_tool + R"("})", "Name the plugin tool to call"},
        {R"({"operation":"call","name":"tools","tool":"x","arguments":[]})", "arguments must be a JSON object"},
        {R"({"operation":"navigate","name":"docs","url":"ftp://x"})", "navigate needs an http:// or https:// address"},
        {R"({"operation":"navigate","name":"docs","url":"https:/x"})", "navigate needs an http:// or https:// address"},
        {R"({"operation":"eval","name":"docs","script":""})", "eval needs a script"},
        {R"({"operation":"eval","name":"hidden","script":"1"})", std::string(kNoTabText)},
        {R"({"operation":"page_text","name":"hidden"})", std::string(kNoTabText)},
        {R"({"operation":"navigate","name":"hidden","url":"http://"})", std::string(kNoTabText)},
        {R"({"operation":"eval","name":"docs","script":"1+1"})", std::string(kPageOpeningText)},
        {R"({"operation":"page_text","name":"docs"})", std::string(kPageOpeningText)},
    };
    for (const Case& c : cases) {
        const std::string text = failure_of(c.arguments);
        // Compared as a prefix because the first case gives just the start of the sentence,
        // without the reader's explanation.
        EXPECT_TRUE(text.starts_with(c.failure)) << c.arguments << "\n  " << text;
    }
    // None of the refusals may reach the save or alter the list, including the eval and page_text
    // calls that ask for a retry.
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(harbour().plugins.size(), 4u);

    auto c = context();
    // Position 2 is one past the last of the two workspaces, so the caller's workspace counts as
    // gone.
    auto gone = handle_plugin_tool(c, 2, parse_json(R"({"operation":"list"})"), 1);
    EXPECT_EQ(gone.text, kCallerWorkspaceGoneText);

    // A 33rd plugin is refused after validation and the name check.
    while (harbour().plugins.size() < 32) harbour().plugins.push_back(mcp_plugin(100 + harbour().plugins.size(),
                                                                                 "p" + std::to_string(harbour().plugins.size())));
    // The loop starts from four plugins and adds p4 to p31 with ids 104 to 131, which fills the
    // list to 32. The next call reuses the name "tools" on the full list and gets the name's
    // refusal, so the name is checked before the count.
    EXPECT_EQ(failure_of(R"({"operation":"register","name":"one-more","command":"node"})"),
              "Each workspace supports up to 32 plugins");
    EXPECT_EQ(failure_of(R"({"operation":"register","name":"tools","command":"node"})"),
              R"(A plugin named "tools" already exists; use update or choose another name)");
}

// A page has no program to check, so the answer is a Value straight away instead of Pending.
TEST_F(PluginToolTest, APageRegistersAtOnceWithItsKeysSorted) {
    auto result = run(R"({"operation":"register","name":"docs","url":"https://docs.test/"})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value) << result.text;
    EXPECT_EQ(json::write_compact(result.value),
              std::string(R"({"id":50,"kind":"page","name":"docs","note":")") + std::string(kPageRegisteredNote) +
                  R"(","registered":true,"tab":true})");
    ASSERT_EQ(harbour().plugins.size(), 1u);
    EXPECT_TRUE(harbour().plugins[0].panel);
    // The plugin took identity 50, and the counter has moved on so that the next one cannot share
    // it.
    EXPECT_EQ(settings_.next_identity, 51u);
    EXPECT_EQ(saves_, 1);
    // A page runs no code: nothing to approve.
    EXPECT_FALSE(harbour().plugins[0].approved_launch);

    // With the tab turned off it is stored off, and the answer still says tab.
    result = run(R"({"operation":"register","name":"quiet","url":"https://q.test/","panel":false})");
    EXPECT_EQ(*result.value.find("tab"), json::Value(true));
    // The stored flag follows the argument, so code that needs the real state of the tab has to
    // read panel and not the answer.
    EXPECT_FALSE(harbour().plugins[1].panel);
}

// The two plugins differ in kind, and the page is also disabled, so the expected text shows both
// kinds and both states of enabled. Tools are listed by name and the environment by key.
TEST_F(PluginToolTest, ListDescribesEveryPluginWithoutItsEnvironmentValues) {
    harbour().plugins = {mcp_plugin(1, "tools"), page_plugin(2, "docs")};
    harbour().plugins[0].tools = {storage::Tool{"ping", "", {}}};
    harbour().plugins[0].server.args = {"server.js"};
    harbour().plugins[1].enabled = false;
    auto result = run(R"({"operation":"list"})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value);
    const std::string text = json::write_compact(result.value);
    EXPECT_EQ(text, std::string(R"({"note":")") + std::string(kPluginListNote) +
                        R"(","plugins":[{"args":["server.js"],"command":"node","enabled":true,"env_keys":["TOKEN"],)"
                        R"("id":1,"kind":"mcp","manifest":"","name":"tools","private":false,"shared":true,"tab":false,)"
                        R"("tools":["ping"],"url":""},{"args":[],"command":"","enabled":false,"env_keys":[],"id":2,)"
                        R"("kind":"page","manifest":"","name":"docs","private":false,"shared":false,"tab":true,)"
                        R"("tools":[],"url":"https://example.test/"}]})");
    // Repeats on its own what the exact text implies, so the rule still stands if that text is
    // later edited.
    EXPECT_EQ(text.find("secret-value"), std::string::npos);
}

// The steps build on one another: the plugin is first disabled, then changed while disabled, then
// enabled together with another change. Whether a check follows depends on the state after the
// update and on whether the launch changed.
TEST_F(PluginToolTest, UpdateChecksOnlyAChangedLaunchOfAnEnabledPlugin) {
    harbour().plugins = {mcp_plugin(1, "tools")};
    // Only "enabled": answered at once, no check, no approval asked.
    auto result = run(R"({"operation":"update","name":"tools","enabled":false})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value) << result.text;
    EXPECT_EQ(*result.value.find("updated"), json::Value(true));
    EXPECT_FALSE(harbour().plugins[0].approved_launch);
    // New arguments of a disabled plugin: no check, but the new launch waits.
    result = run(R"({"operation":"update","name":"tools","args":["b.js"]})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value);
    // The changed arguments are enough to require approval, even though a disabled plugin is not
    // started.
    EXPECT_EQ(plugin_consent(harbour().plugins[0]), PluginConsent::Waiting);
    EXPECT_EQ(test::at(result.value, {"plugin", "waiting_for_approval"}), json::Value(true));
    // Enabled again with other arguments: checked, and the check says it waits.
    result = run(R"({"operation":"update","name":"tools","enabled":true,"args":["c.js"]})");
    // Pending is returned even though the launch still needs approval; the refusal to start
    // arrives as a note in the polled answer, next to "updated", because the update itself was
    // made.
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Pending);
    auto answer = answer_of(ticket_);
    EXPECT_EQ(*answer.value.find("note"), json::Value(kPluginAwaitingApprovalText));
    EXPECT_EQ(*answer.value.find("updated"), json::Value(true));
    EXPECT_EQ(*answer.value.find("waiting_for_approval"), json::Value(true));
    // Waiting for approval means that no process was started for the check.
    EXPECT_TRUE(processes_.empty());

    // A new address turns the tab on, unless the same call turns it off.
    harbour().plugins.push_back(page_plugin(2, "docs"));
    harbour().plugins[1].panel = false;
    // The tab is already off here, so this shows that the new address does not turn it on against
    // an explicit panel false. The next update leaves panel out, and the address turns it on.
    run(R"({"operation":"update","name":"docs","url":"https://b.test/","panel":false})");
    EXPECT_FALSE(harbour().plugins[1].panel);
    run(R"({"operation":"update","name":"docs","url":"https://c.test/"})");
    EXPECT_TRUE(harbour().plugins[1].panel);
    EXPECT_EQ(harbour().plugins[1].url, "https://c.test/");
}

// The list is set directly, since registering a second "twin" would be refused. One call takes ids
// 1 and 3 and leaves the page between them in place.
TEST_F(PluginToolTest, RemoveTakesEveryPluginOfTheName) {
    harbour().plugins = {mcp_plugin(1, "twin"), page_plugin(2, "docs"), mcp_plugin(3, "twin")};
    auto result = run(R"({"operation":"remove","name":"twin"})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value);
    EXPECT_EQ(json::write_compact(result.value), R"({"name":"twin","removed":true})");
    ASSERT_EQ(harbour().plugins.size(), 1u);
    EXPECT_EQ(harbour().plugins[0].id, 2u);
    // Removing a name that is no longer there is a failure, not a silent success.
    EXPECT_EQ(failure_of(R"({"operation":"remove","name":"twin"})"), R"(No plugin named "twin" in this workspace)");
}

// The test reads the queue that navigate fills; no page is opened here. The key {10, 2} is made of
// the workspace id and the plugin id, not of positions.
TEST_F(PluginToolTest, NavigateQueuesTheAddressAndShowsTheTab) {
    harbour().plugins = {mcp_plugin(1, "tools"), page_plugin(2, "docs")};
    auto result = run(R"({"operation":"navigate","name":"docs","url":"http://"})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value) << result.text;
    EXPECT_EQ(json::write_compact(result.value), R"({"name":"docs","navigated":true,"url":"http://"})");
    EXPECT_EQ(navigations_.at(PluginKey{10, 2}), "http://");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0], std::make_pair(storage::WorkspaceId{10}, std::uint64_t{2}));
    run(R"({"operation":"navigate","name":"docs","url":"https://later.test/"})");
    // The later address replaces the one still waiting under the same key, so the page goes to the
    // newest and skips the first.
    EXPECT_EQ(navigations_.at(PluginKey{10, 2}), "https://later.test/");
    // eval shows the tab too and asks for a retry.
    EXPECT_EQ(failure_of(R"({"operation":"eval","name":"docs","script":"1"})"), kPageOpeningText);
    // Two navigate calls and one eval. The eval counts although it failed, because showing the tab
    // is what lets a retry succeed.
    EXPECT_EQ(shown_.size(), 3u);
}

// The workspace already has a plugin without a tab file. The scan must leave it alone, and the
// summary and the tabs array must cover just the one found in the folder.
TEST_F(PluginToolTest, ScanRegistersTheTabFilesAndDescribesThem) {
    test::TempDir folder;
    harbour().directory = folder.path();
    harbour().plugins = {mcp_plugin(1, "tools")};
    // The workspace's own directory is where the scan looks, so the folder has to be set before
    // the call.
    fs::create_directories(fs::path(folder.path()) / ".polvane/tabs/board");
    test::write_file(fs::path(folder.path()) / ".polvane/tabs/board/tab.json", R"({"name":"board","command":"node"})");
    auto result = run(R"({"operation":"scan"})");
    ASSERT_EQ(result.kind, PluginToolResult::Kind::Value) << result.text;
    EXPECT_EQ(*result.value.find("note"), json::Value(kPluginScanNote));
    EXPECT_EQ(*result.value.find("scanned"), json::Value(true));
    EXPECT_EQ(*result.value.find("summary"), json::Value("1 added, 0 updated, 0 removed"));
    const auto& tabs = result.value.find("tabs")->as_array();
    ASSERT_EQ(tabs.size(), 1u);
    // The manifest is the name of the tab's folder, and a command found in a file needs approval
    // like any other.
    EXPECT_EQ(*tabs[0].find("manifest"), json::Value("board"));
    EXPECT_EQ(*tabs[0].find("waiting_for_approval"), json::Value(true));
    EXPECT_EQ(saves_, 1);

    // A save that fails is the call's failure, with the save's own text.
    test::write_file(fs::path(folder.path()) / ".polvane/tabs/board/tab.json", R"({"name":"board","command":"deno"})");
    save_error_ = "disk full";
    // The command went from node to deno, so there is a change to save. Unlike register and
    // remove, the scan adds no words of its own before the error.
    EXPECT_EQ(failure_of(R"({"operation":"scan"})"), "disk full");
}

// Both cases avoid calling save but answer differently: the smoke run reports success, the other a
// failure.
TEST_F(PluginToolTest, SavingFollowsTheWindowsRules) {
    // A smoke run writes nothing and succeeds.
    smoke_ = true;
    ASSERT_EQ(run(R"({"operation":"register","name":"a","url":"https://a.test/"})").kind,
              PluginToolResult::Kind::Value);
    EXPECT_EQ(saves_, 0);
    // Storage that is not writable keeps the change in memory and says so.
    smoke_ = false;
    writable_ = false;
    EXPECT_EQ(failure_of(R"({"operation":"register","name":"b","url":"https://b.test/"})"), kStorageNotWritableText);
    // Both a and b are in the list. A refusal for storage that is not writable does not undo the
    // change, whereas a save that was tried and failed does.
    EXPECT_EQ(harbour().plugins.size(), 2u);
    EXPECT_EQ(saves_, 0);
}

// After a failed save the tool loads the stored settings and takes this workspace's plugins from
// them, matched by workspace id.
TEST_F(PluginToolTest, AFailedSavePutsBackThisWorkspacesPluginsByIdentity) {
    harbour().plugins = {mcp_plugin(1, "kept")};
    settings_.workspaces[1].plugins = {mcp_plugin(3, "other"), mcp_plugin(4, "unsaved-but-in-memory")};
    // The file lists the workspaces in another order than memory does.
    stored_.workspaces.resize(2);
    // Workspace 11 comes first here and second in memory. Matching by position would give Harbour
    // the plugin "other" in place of "kept".
    stored_.workspaces[0].id = storage::WorkspaceId{11};
    stored_.workspaces[0].plugins = {mcp_plugin(3, "other")};
    stored_.workspaces[1].id = storage::WorkspaceId{10};
    stored_.workspaces[1].plugins = {mcp_plugin(1, "kept")};
    save_error_ = "disk full";
    EXPECT_EQ(failure_of(R"({"operation":"register","name":"fresh","url":"https://f.test/"})"),
              "Could not save the workspace plugins: disk full");
    ASSERT_EQ(harbour().plugins.size(), 1u);
    EXPECT_EQ(harbour().plugins[0].server.name, "kept");
    // The other workspace keeps what it has in memory.
    EXPECT_EQ(settings_.workspaces[1].plugins.size(), 2u);

    // A workspace the file does not hold gets an empty list.
    stored_.workspaces.pop_back();
    EXPECT_EQ(failure_of(R"({"operation":"remove","name":"kept"})"), "Could not save the workspace plugins: disk full");
    EXPECT_TRUE(harbour().plugins.empty());
    EXPECT_EQ(settings_.workspaces[1].plugins.size(), 2u);
}

// A plugin an agent registers runs nothing until the person approves its
// launch; then the check and the call reach the real plugin.
TEST_F(PluginToolTest, AnAgentsPluginWaitsForApprovalThenAnswers) {
    // Node and the SDK package must both be installed; the assertions stop the test here, before
    // it registers a command that could not run.
    auto node = test::require_peer("node", test::PeerSource::System);
    ASSERT_TRUE(node);
    ASSERT_TRUE(test::require_peer(test::npm_modules() + "/@modelcontextprotocol/sdk/package.json"));
    // NODE_PATH tells Node where to find the SDK, since the script lies outside the folder the
    // modules were installed in.
    const std::string registration = R"({"operation":"register","name":"counter","command":")" + *node +
                                     R"(","args":[")" + panel_script() + R"("],"env":{"NODE_PATH":")" +
                                     test::npm_modules() + R"("}})";
    // Registering a command asks for a check, so the answer comes by ticket even though nothing
    // may start yet.
    ASSERT_EQ(run(registration).kind, PluginToolResult::Kind::Pending);
    auto answer = answer_of(ticket_);
    EXPECT_EQ(*answer.value.find("registered"), json::Value(true));
    EXPECT_EQ(*answer.value.find("note"), json::Value(kPluginAwaitingApprovalText));
    EXPECT_EQ(plugin_consent(harbour().plugins[0]), PluginConsent::Waiting);
    // A call is refused at once while approval is outstanding, where register and check answer
    // with a note.
    EXPECT_EQ(failure_of(R"({"operation":"call","name":"counter","tool":"echo"})"), kPluginAwaitingApprovalText);
    EXPECT_TRUE(processes_.empty());

    // Takes the person's place. The approval belongs to the launch as it now stands, and changing
    // its arguments would make it wait again.
    approve_plugin_launch(harbour().plugins[0]);
    ASSERT_EQ(run(R"({"operation":"check","name":"counter"})").kind, PluginToolResult::Kind::Pending);
    answer = answer_of(ticket_);
    ASSERT_FALSE(answer.failed) << answer.text;
    EXPECT_EQ(*answer.value.find("tab"), json::Value(true)) << json::write_compact(answer.value);
    EXPECT_EQ(*answer.value.find("note"), json::Value(kCheckPanelNote));
    // The answer to the check also writes to the settings: the plugin now has its tab on and its
    // tools listed, which it learned from the running program.
    EXPECT_TRUE(harbour().plugins[0].panel);
    EXPECT_FALSE(harbour().plugins[0].tools.empty());

    // The arguments object is passed through to the plugin, and its reply comes back as text
    // beside the tool's name.
    ASSERT_EQ(run(R"({"operation":"call","name":"counter","tool":"echo","arguments":{"value":"hi"}})").kind,
              PluginToolResult::Kind::Pending);
    answer = answer_of(ticket_);
    EXPECT_EQ(json::write_compact(answer.value), R"({"text":"echo hi","tool":"echo"})");
    // An error of the plugin is the tool's failure.
    ASSERT_EQ(run(R"({"operation":"call","name":"counter","tool":"echo","arguments":null})").kind,
              PluginToolResult::Kind::Pending);
    // Null gets past the tool's own check, which refuses an array, so this error comes from the
    // plugin.
    answer = answer_of(ticket_);
    EXPECT_TRUE(answer.failed);
    EXPECT_TRUE(answer.text.starts_with("counter: ")) << "named by the plugin, not the tool: " << answer.text;
    // The plugin dies while answering: one answer, with the stop text.
    ASSERT_EQ(run(R"({"operation":"call","name":"counter","tool":"die"})").kind, PluginToolResult::Kind::Pending);
    // The process ends with the request still open, so the answer has to come from noticing the
    // stop and not from a reply.
    answer = answer_of(ticket_);
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.text, "counter: the plugin stopped before answering");
    // No request may be left behind, or a later poll could answer the same ticket again.
    EXPECT_TRUE(pending_.empty());
    // The next call starts it again.
    ASSERT_EQ(run(R"({"operation":"call","name":"counter","tool":"echo","arguments":{"value":"again"}})").kind,
              PluginToolResult::Kind::Pending);
    // The restart needs no new approval, because the launch has not changed since it was approved.
    answer = answer_of(ticket_);
    EXPECT_EQ(json::write_compact(answer.value), R"({"text":"echo again","tool":"echo"})") << answer.text;
}

}  // namespace plugin_tool_test
}  // namespace
}  // namespace vantoril::plugins
