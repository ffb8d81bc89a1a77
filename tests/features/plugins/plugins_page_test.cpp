/*
 * Drives the plugins page without drawing it: requests go to a PluginsPageState, and the tests
 * read the outcome, the page's error and status, and the settings it changed. A request that
 * alters the workspace reports it through the outcome's save flag, while approval and rescan are
 * handed back for the caller to do. Checks run on other threads, so their results reach the
 * plugins only when poll_checks is called, which the fixture repeats until none is running. Most
 * tests inject the check as a function; one lets a default page start the real reference server.
 * The last tests turn plugins and check states into card text at a fixed time and exercise the
 * line parsers.
 */
#include "features/plugins/plugins_page.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/plugins/plugin_consent.h"
#include "json/text_reader.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace page_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a plugin as if it had been in the workspace from the start, passing by the form and its
// rules. An empty command makes one that has nothing to start, as the web page cases need.
storage::WorkspacePlugin plugin(std::uint64_t id, std::string name, std::string command = "python3") {
    storage::WorkspacePlugin p;
    p.id = id;
    p.server = storage::PluginServer{std::move(name), std::move(command), {}, {}};
    return p;
}

// The input schema is left empty, and the card counts such a tool as offered to agents.
storage::Tool tool(std::string name, std::string description = "does it") {
    return storage::Tool{std::move(name), std::move(description), {}};
}

// The first two strings come back in the card's text as "Responds as fixture 1.2".
PluginCheckResult answer_with(std::vector<storage::Tool> tools) {
    return PluginCheckResult{"fixture", "1.2", "2025-06-18", std::move(tools)};
}

// The page keeps no settings of its own: run hands it the fixture's, so a test may change plugins
// between two requests and the next request sees the change.
class PluginsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts above the ids the tests give by hand (1 to 32), so a plugin added by the page
        // can't share an id with one of them. The first one added gets 100.
        settings_.next_identity = 100;
        settings_.workspaces.resize(2);
        settings_.workspaces[0].id = storage::WorkspaceId{10};
        settings_.workspaces[0].directory = folder_.path();
        settings_.workspaces[1].id = storage::WorkspaceId{20};
        settings_.workspaces[1].directory = folder_.path();
    }

    // A reference into the settings, always to the first workspace, which is also the index that
    // run passes to the page.
    storage::Workspace& workspace() { return settings_.workspaces[0]; }
    PluginsPageOutcome run(PluginsPageState& page, PluginsPageRequest request) {
        return page.carry_out(request, settings_, 0);
    }
    // Polls until no check of the page runs; whether a poll changed the plugins.
    bool finish_checks(PluginsPageState& page) {
        // Gathers over all polls, because several checks may end in different polls and just one
        // of them may have changed a plugin.
        bool changed = false;
        EXPECT_TRUE(test::wait_until(
            [&] {
                // The poll stands left of the || on purpose. The other way round, the first change
                // would short-circuit the later polls, the remaining checks would never be
                // collected, and the wait would run into its 60 seconds.
                changed = page.poll_checks(workspace()) || changed;
                return !page.checks_running();
            },
            60s));
        return changed;
    }
    // Writes straight into the open form, as typing would. It doesn't open it, so an
    // AddPluginRequest or EditRequest has to come first.
    void fill(PluginsPageState& page, std::string name, std::string command, std::string args = {}, std::string env = {},
              std::string url = {}) {
        PluginForm& form = page.form();
        form.name = std::move(name);
        form.command = std::move(command);
        form.args = std::move(args);
        form.env = std::move(env);
        form.url = std::move(url);
    }

    test::TempDir folder_;
    storage::Settings settings_;
};

// Several cases break more than one rule at once, and the message that appears shows which rule is
// tested first.
TEST_F(PluginsPageTest, ASaveIsRefusedInOrderWithTheFirstFailureAndChangesNothing) {
    struct Case {
        const char* what;
        std::size_t existing;  // plugins "p0", "p1", … already there
        const char* name;
        const char* command;
        const char* env;
        const char* url;
        // Empty where the case asks just that some error appears, without fixing its wording.
        std::string error;
    };
    // The first case also lacks a name, a command and an address, yet the environment line is what
    // gets reported, trimmed of its trailing spaces. In the last case the workspace is full and
    // the name is taken, and the name wins.
    const Case cases[] = {
        {"environment before all else", 0, "", "", "A=1\nnot a pair  \n", "",
         "Environment line \"not a pair\" is not KEY=value"},
        {"nothing to start", 0, "mail", "  ", "", " ", std::string(kNothingToStartText)},
        {"a name against the rules", 0, "Mail", "python3", "", "", ""},
        {"a page without http", 0, "docs", "", "", "ftp://example.org", ""},
        {"a name taken", 2, "p1", "python3", "", "", "A plugin named \"p1\" already exists in this workspace"},
        {"the 33rd plugin", 32, "mail", "python3", "", "", std::string(kPluginLimitText)},
        {"a name taken beats the limit", 32, "p3", "python3", "", "",
         "A plugin named \"p3\" already exists in this workspace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace().plugins.clear();
        // Ids run from 1 and names from p0, so with two existing plugins "p1" is the second, and
        // with 32 the names end at p31.
        for (std::size_t i = 0; i < c.existing; ++i) workspace().plugins.push_back(plugin(i + 1, "p" + std::to_string(i)));
        // Copied after the plugins are in place, so the comparison below covers the settings as a
        // whole and not just the plugin list.
        const auto before = settings_;
        // A refused save leaves its form open with its error, so each case takes a new page to
        // start from a closed form.
        PluginsPageState page;
        run(page, AddPluginRequest{});
        fill(page, c.name, c.command, "", c.env, c.url);
        const PluginsPageOutcome out = run(page, SaveFormRequest{});
        EXPECT_FALSE(out.save);
        EXPECT_FALSE(page.error().empty());
        if (!c.error.empty()) {
            EXPECT_EQ(page.error(), c.error);
        }
        EXPECT_EQ(settings_, before);
        // The form keeps what was typed.
        EXPECT_EQ(page.form().mode, PluginFormMode::New);
        EXPECT_EQ(page.form().name, c.name);
    }
    // Saving with no form open is refused with a text of its own rather than ignored.
    PluginsPageState closed;
    EXPECT_FALSE(run(closed, SaveFormRequest{}).save);
    EXPECT_EQ(closed.error(), kNoFormOpenText);
}

TEST_F(PluginsPageTest, ASavedFormAddsThePluginWithItsArgumentsEnvironmentAndTheRightNotice) {
    PluginsPageState page;
    run(page, AddPluginRequest{});
    // Arguments are one to a line: the spaces and the carriage returns go, and the blank line
    // gives no empty argument. In the environment the first "=" divides key from value, so " KEY =
    // a=b " loses its trailing space with the line's trimming. KEY2 is given twice and the later
    // line wins.
    fill(page, " mail ", " python3 ", "  /home/me/mail.py \r\n\n --quiet\r\n", "\n KEY = a=b \nKEY2=x\nKEY2=y\n");
    ASSERT_TRUE(run(page, SaveFormRequest{}).save) << page.error();
    EXPECT_EQ(page.status(), kPluginSavedText);
    EXPECT_EQ(page.form().mode, PluginFormMode::Closed);
    ASSERT_EQ(workspace().plugins.size(), 1u);
    const storage::WorkspacePlugin& mail = workspace().plugins[0];
    // The id is taken from next_identity, which then moves on by one, from 100 to 101.
    EXPECT_EQ(mail.id, 100u);
    EXPECT_EQ(settings_.next_identity, 101u);
    EXPECT_EQ(mail.server.name, "mail");
    EXPECT_EQ(mail.server.command, "python3");
    EXPECT_EQ(mail.server.args, (std::vector<std::string>{"/home/me/mail.py", "--quiet"}));
    // The key without its spaces, the value with its leading one and every later "=".
    EXPECT_EQ(mail.server.env, (std::map<std::string, std::string>{{"KEY", " a=b"}, {"KEY2", "y"}}));
    EXPECT_TRUE(mail.enabled);
    EXPECT_FALSE(mail.panel);
    EXPECT_FALSE(mail.private_);
    EXPECT_FALSE(mail.approved_launch);

    // Only an address: a page tab, its tab on.
    run(page, AddPluginRequest{});
    // Opening the form again clears the notice of the last save.
    EXPECT_TRUE(page.status().empty());
    fill(page, "docs", "", "", "", "http://127.0.0.1:5173");
    ASSERT_TRUE(run(page, SaveFormRequest{}).save) << page.error();
    EXPECT_EQ(page.status(), kPageTabSavedText);
    ASSERT_EQ(workspace().plugins.size(), 2u);
    EXPECT_TRUE(workspace().plugins[1].panel);
    EXPECT_EQ(workspace().plugins[1].url, "http://127.0.0.1:5173");
}

TEST_F(PluginsPageTest, AnEditKeepsItsOwnNameRefusesAnothersAndIsAllowedAtTheLimit) {
    // Ids and names agree here, p1 to p32, and the workspace is exactly at its limit. An edit adds
    // nothing, so the limit must not refuse it.
    for (std::uint64_t i = 1; i <= 32; ++i) workspace().plugins.push_back(plugin(i, "p" + std::to_string(i)));
    workspace().plugins[0].server.env = {{"B", "2"}, {"A", "1"}};
    workspace().plugins[0].server.args = {"one", "two"};
    workspace().plugins[0].tools = {tool("echo")};
    workspace().plugins[0].enabled = false;
    PluginsPageState page;
    run(page, EditRequest{1});
    EXPECT_EQ(page.form().mode, PluginFormMode::Edit);
    EXPECT_EQ(page.form().args, "one\ntwo");
    // The environment is kept in a map sorted by key, so A comes first although B was given first.
    // Arguments keep their order, since it matters to the command.
    EXPECT_EQ(page.form().env, "A=1\nB=2");

    // p2 belongs to another plugin, so it is refused. The plugin's own name must not count as
    // taken, or no edit could be saved without renaming.
    page.form().name = "p2";
    EXPECT_FALSE(run(page, SaveFormRequest{}).save);
    EXPECT_EQ(page.error(), "A plugin named \"p2\" already exists in this workspace");
    // The refused save left the form open, so the same edit goes on without a new EditRequest.
    page.form().name = "p1";
    page.form().command = "node";
    ASSERT_TRUE(run(page, SaveFormRequest{}).save) << page.error();
    const storage::WorkspacePlugin& edited = workspace().plugins[0];
    EXPECT_EQ(edited.server.command, "node");
    // Its other flags and tools stay.
    EXPECT_FALSE(edited.enabled);
    EXPECT_EQ(edited.tools, (std::vector<storage::Tool>{tool("echo")}));
    EXPECT_EQ(workspace().plugins.size(), 32u);

    // The edited plugin went meanwhile.
    run(page, EditRequest{2});
    // Takes out id 2, and id 3 slides into its place. The save has to find its plugin by id and
    // report it gone; going by the old position, it would overwrite id 3.
    workspace().plugins.erase(workspace().plugins.begin() + 1);
    EXPECT_FALSE(run(page, SaveFormRequest{}).save);
    EXPECT_EQ(page.error(), kEditedPluginGoneText);
}

TEST_F(PluginsPageTest, APersonsSavedEditOfAWaitingPluginApprovesTheLaunchTheyTyped) {
    storage::WorkspacePlugin agents = plugin(1, "agents");
    // Made to wait before it is copied into the workspace, because the list below holds copies.
    require_plugin_approval(agents);
    workspace().plugins = {agents, plugin(2, "own")};
    ASSERT_EQ(plugin_consent(workspace().plugins[0]), PluginConsent::Waiting);
    PluginsPageState page;
    run(page, EditRequest{1});
    // Changes the launch itself, so the approval asserted below is for the new arguments. Nobody
    // is asked again, as the person typed them.
    page.form().args = "--safe";
    ASSERT_TRUE(run(page, SaveFormRequest{}).save) << page.error();
    EXPECT_EQ(plugin_consent(workspace().plugins[0]), PluginConsent::Approved);
    // The person's own plugin stays theirs.
    run(page, EditRequest{2});
    ASSERT_TRUE(run(page, SaveFormRequest{}).save) << page.error();
    // Saving doesn't turn Owned into Approved: a plugin that never had to wait gains no approval
    // step from an edit.
    EXPECT_EQ(plugin_consent(workspace().plugins[1]), PluginConsent::Owned);
}

TEST_F(PluginsPageTest, TheFormOpensOnlyWhileClosedAndCancelClearsTheError) {
    PluginsPageState page;
    run(page, AddPluginRequest{});
    page.form().name = "typed";
    // A second press of Add must not wipe what was typed, so it is ignored while a form is open.
    run(page, AddPluginRequest{});
    EXPECT_EQ(page.form().name, "typed");
    // There is neither a command nor an address, so the save fails and leaves an error for the
    // cancel to clear.
    EXPECT_FALSE(run(page, SaveFormRequest{}).save);
    EXPECT_FALSE(page.error().empty());
    run(page, CancelFormRequest{});
    EXPECT_EQ(page.form().mode, PluginFormMode::Closed);
    EXPECT_TRUE(page.error().empty());
}

TEST_F(PluginsPageTest, RemovalWaitsForConfirmationAndClosesTheFormThatEditsThePlugin) {
    workspace().plugins = {plugin(1, "a"), plugin(2, "b")};
    PluginsPageState page;
    // Opens the form on the plugin about to be removed, so that the confirmation has a form to
    // close. Left open, it would edit a plugin that no longer exists.
    run(page, EditRequest{2});
    run(page, RemoveRequest{2});
    // The request merely notes the id. The plugin stays in the list until ConfirmRemovalRequest
    // comes, and KeepRequest drops the note.
    EXPECT_EQ(page.pending_removal(), 2u);
    run(page, KeepRequest{});
    EXPECT_FALSE(page.pending_removal());
    EXPECT_EQ(workspace().plugins.size(), 2u);
    run(page, RemoveRequest{2});
    EXPECT_TRUE(run(page, ConfirmRemovalRequest{2}).save);
    ASSERT_EQ(workspace().plugins.size(), 1u);
    EXPECT_EQ(workspace().plugins[0].id, 1u);
    EXPECT_FALSE(page.pending_removal());
    EXPECT_EQ(page.form().mode, PluginFormMode::Closed);
}

TEST_F(PluginsPageTest, FlagsChangeAtOnceAndApprovalIsAskedOnlyForAWaitingPlugin) {
    storage::WorkspacePlugin waiting = plugin(1, "a");
    require_plugin_approval(waiting);
    workspace().plugins = {waiting, plugin(2, "b")};
    PluginsPageState page;
    EXPECT_TRUE(run(page, FlagRequest{2, PluginFlag::Private, true}).save);
    EXPECT_TRUE(workspace().plugins[1].private_);
    // Setting a flag to the value it already has changes nothing, so no save is asked for.
    EXPECT_FALSE(run(page, FlagRequest{2, PluginFlag::Private, true}).save);
    EXPECT_TRUE(run(page, FlagRequest{2, PluginFlag::Enabled, false}).save);
    EXPECT_FALSE(workspace().plugins[1].enabled);
    EXPECT_TRUE(run(page, FlagRequest{2, PluginFlag::Panel, true}).save);
    EXPECT_TRUE(workspace().plugins[1].panel);
    // The page passes the id back in the outcome for its caller to act on. For plugin 2, which
    // isn't waiting, the outcome carries no id.
    EXPECT_EQ(run(page, ApproveRequest{1}).approve, std::optional<std::uint64_t>(1));
    EXPECT_FALSE(run(page, ApproveRequest{2}).approve);
    EXPECT_TRUE(run(page, RescanRequest{}).rescan);
    // A rescan's summary goes to the status behind a prefix, and its failure goes to the error
    // line as it is.
    page.show_rescan(std::string("1 added, 0 updated, 0 removed"));
    EXPECT_EQ(page.status(), "Tab files: 1 added, 0 updated, 0 removed");
    page.show_rescan(Result<std::string>(fail("no disk")));
    EXPECT_EQ(page.error(), "no disk");
}

// ---- the import

std::string servers_json(const std::vector<std::string>& names) {
    // Puts the text together by hand without escaping, so names must hold no quotes or
    // backslashes. The names a and b give two entries with one comma between them.
    std::string text = R"({"mcpServers": {)";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + ("\"" + names[i] + R"(": {"command": "node", "args": ["x.js"]})");
    return text + "}}";
}

TEST_F(PluginsPageTest, AnImportAppendsServersUpToTheLimitAndNamesEverySkippedOne) {
    // Thirty plugins leave room for two of the four servers in the file.
    for (std::uint64_t i = 1; i <= 30; ++i) workspace().plugins.push_back(plugin(i, "p" + std::to_string(i)));
    test::write_file(fs::path(folder_.path()) / ".mcp.json",
                     R"({"mcpServers": {"alpha": {"command": "node"}, "beta": {"command": "node", "env": {"K": "v"}},
                         "gamma": {"command": "node"}, "web": {"type": "http", "url": "http://x"}}})");
    ASSERT_TRUE(mcp_json_present(folder_.path()));
    PluginsPageState page;
    EXPECT_TRUE(run(page, ImportRequest{}).save);
    // The server of the wrong kind is named before the one that met the limit, although gamma
    // stands ahead of web in the file. The web entry takes up no room, so alpha and beta get the
    // two places.
    EXPECT_EQ(page.status(), "Imported 2 plugins \xC2\xB7 skipped: web (not a stdio server), gamma (workspace limit reached)");
    ASSERT_EQ(workspace().plugins.size(), 32u);
    const storage::WorkspacePlugin& beta = workspace().plugins[31];
    EXPECT_EQ(beta.server.name, "beta");
    EXPECT_EQ(beta.server.env, (std::map<std::string, std::string>{{"K", "v"}}));
    EXPECT_TRUE(beta.enabled);
    EXPECT_FALSE(beta.panel);
    // Servers imported together each need an id of their own, since requests and checks find a
    // plugin by id.
    EXPECT_NE(beta.id, workspace().plugins[30].id);
    // The repository wrote these commands: each waits for the person's approval.
    for (std::size_t i : {30u, 31u}) {
        EXPECT_EQ(plugin_consent(workspace().plugins[i]), PluginConsent::Waiting) << i;
        EXPECT_FALSE(plugin_command_may_start(workspace().plugins[i])) << i;
    }

    // Again: nothing new, every server already there.
    workspace().plugins.resize(3);
    // With three plugins left the limit can't be the reason for a skip. These two take the names
    // of the servers in the file, so the import must skip both as already added.
    workspace().plugins[1].server.name = "alpha";
    workspace().plugins[2].server.name = "beta";
    test::write_file(fs::path(folder_.path()) / ".mcp.json", servers_json({"alpha", "beta"}));
    EXPECT_FALSE(run(page, ImportRequest{}).save);
    EXPECT_EQ(page.status(), "Imported 0 plugins \xC2\xB7 skipped: alpha (already added), beta (already added)");
    test::write_file(fs::path(folder_.path()) / ".mcp.json", servers_json({"alpha", "one"}));
    // One new server is enough for a save even though the other was skipped, and the count now
    // reads "1 plugin" in the singular.
    EXPECT_TRUE(run(page, ImportRequest{}).save);
    EXPECT_EQ(page.status(), "Imported 1 plugin \xC2\xB7 skipped: alpha (already added)");
}

TEST_F(PluginsPageTest, AnImportReadsARegularFileOfAtMostOneMebibyte) {
    const fs::path file = fs::path(folder_.path()) / ".mcp.json";
    PluginsPageState page;
    struct Case {
        std::size_t size;
        bool accepted;
    };
    // The two sizes lie on either side of the limit: exactly the maximum is read, one byte more is
    // refused.
    for (const Case c : {Case{kMcpJsonMaxBytes, true}, Case{kMcpJsonMaxBytes + 1, false}}) {
        std::string text = servers_json({"alpha"});
        // Pads with spaces after the closing brace, which is still valid JSON, so the two files
        // differ in nothing but size.
        text.resize(c.size, ' ');
        test::write_file(file, text);
        // Without this the alpha imported by the first case would still be there, and the second
        // could refuse to save for that reason instead of the size.
        workspace().plugins.clear();
        EXPECT_EQ(run(page, ImportRequest{}).save, c.accepted) << c.size;
        EXPECT_EQ(page.error(), c.accepted ? "" : std::string(kMcpJsonTooLargeText)) << c.size;
    }
    test::write_file(file, "{not json");
    EXPECT_FALSE(run(page, ImportRequest{}).save);
    EXPECT_TRUE(page.error().starts_with("Not valid JSON")) << page.error();

    // Also clears the path for the pipe made below, since mkfifo fails where a file already
    // exists.
    fs::remove(file);
    EXPECT_FALSE(mcp_json_present(folder_.path()));
    EXPECT_FALSE(run(page, ImportRequest{}).save);
    EXPECT_TRUE(page.error().starts_with(kMcpJsonUnreadablePrefix)) << page.error();
    // A named pipe is not waited on.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Nothing opens the pipe for writing, so an ordinary blocking open for reading would hang the
    // test here. The import has to look at the file's type first.
    EXPECT_FALSE(mcp_json_present(folder_.path()));
    EXPECT_FALSE(run(page, ImportRequest{}).save);
    EXPECT_EQ(page.error(), std::string(kMcpJsonUnreadablePrefix) + "not a regular file");
}

// ---- the checks

TEST_F(PluginsPageTest, AFinishedCheckTurnsTheTabOnOnceAndStoresChangedTools) {
    // Declared before the page, so it outlives any check that reads it. The checks hold it by
    // reference and run on other threads, which is why the test changes it only after
    // finish_checks has returned.
    std::vector<storage::Tool> tools = {tool("echo"), tool(std::string(kPanelToolName))};
    PluginsPageState page([&](const storage::PluginServer&, const fs::path&) -> Result<PluginCheckResult> {
        return answer_with(tools);
    });
    workspace().plugins = {plugin(1, "board")};
    run(page, CheckRequest{1});
    EXPECT_TRUE(finish_checks(page));
    EXPECT_TRUE(workspace().plugins[0].panel);
    EXPECT_EQ(workspace().plugins[0].tools, tools);
    // A finished check stays on the page after its tools are stored, for the card to show.
    EXPECT_EQ(page.checks().at(1).kind, PluginCheckState::Kind::Done);

    // Switched off again, a second check with the same tools leaves it off and changes nothing.
    workspace().plugins[0].panel = false;
    run(page, CheckRequest{1});
    // False means there is nothing to save: the tools are equal, and the tab was already turned on
    // once for this plugin. Otherwise each check would undo the person's choice to switch it off.
    EXPECT_FALSE(finish_checks(page));
    EXPECT_FALSE(workspace().plugins[0].panel);
    // A changed description is stored.
    tools[0].description = "echoes";
    run(page, CheckRequest{1});
    // The names are the same, so the change must be found by comparing whole tools, descriptions
    // included.
    EXPECT_TRUE(finish_checks(page));
    EXPECT_EQ(workspace().plugins[0].tools, tools);

    // Another workspace shown starts afresh: the next check there turns its tab on again.
    page.show_workspace(20);
    // Coming back to the same workspace is enough to lose the check results and the memory that
    // the tab was already turned on.
    page.show_workspace(10);
    EXPECT_TRUE(page.checks().empty());
    run(page, CheckRequest{1});
    EXPECT_TRUE(finish_checks(page));
    EXPECT_TRUE(workspace().plugins[0].panel);
}

TEST_F(PluginsPageTest, AFailedOrThrowingCheckShowsItsTextAndAWaitingPluginIsNotRun) {
    // Atomic because the checks count themselves from their own threads.
    std::atomic<int> runs{0};
    PluginsPageState page([&](const storage::PluginServer& server, const fs::path&) -> Result<PluginCheckResult> {
        ++runs;
        // An exception must not leave the check's thread, where it would end the program. The card
        // shows a fixed text in its place, not "boom".
        if (server.name == "thrower") throw std::runtime_error("boom");
        return fail("The plugin exited");
    });
    storage::WorkspacePlugin waiting = plugin(3, "waiting");
    require_plugin_approval(waiting);
    workspace().plugins = {plugin(1, "thrower"), plugin(2, "failing"), waiting, plugin(4, "page", "")};
    for (std::uint64_t id : {1, 2, 3, 4}) run(page, CheckRequest{id});
    // Failed checks leave the plugins as they were, so there is nothing to save.
    EXPECT_FALSE(finish_checks(page));
    // Only the thrower and the failing plugin are run. The waiting one gets an error entry without
    // being started, and the page without a command gets no entry at all.
    EXPECT_EQ(runs.load(), 2);
    const auto now = PageClock::now();
    EXPECT_EQ(plugin_card_lines(workspace().plugins[0], &page.checks().at(1), now).check_text,
              "Check failed: The check stopped unexpectedly");
    EXPECT_EQ(plugin_card_lines(workspace().plugins[1], &page.checks().at(2), now).check_text,
              "Check failed: The plugin exited");
    EXPECT_EQ(page.checks().at(3).error, kCheckWaitsText);
    EXPECT_FALSE(page.checks().count(4));
}

TEST_F(PluginsPageTest, AbandonedChecksAreWaitedForAndTheirResultsDropped) {
    // Holds the check in mid-run for as long as the test wants. The latch and the counter are
    // declared outside the inner block because the check uses them until the page is gone.
    std::latch release(1);
    std::atomic<int> ended{0};
    {
        PluginsPageState page([&](const storage::PluginServer&, const fs::path&) -> Result<PluginCheckResult> {
            release.wait();
            ++ended;
            return answer_with({tool(std::string(kPanelToolName))});
        });
        workspace().plugins = {plugin(1, "slow")};
        run(page, CheckRequest{1});
        EXPECT_TRUE(page.checks_running());
        // A second press while it runs starts nothing.
        run(page, CheckRequest{1});
        page.show_workspace(20);
        // The check is still blocked on the latch, but the page no longer counts it once another
        // workspace is shown.
        EXPECT_FALSE(page.checks_running());
        page.show_workspace(10);
        // Has to come before the block ends: the page waits for its abandoned check when it is
        // destroyed, and with the latch closed that would never return.
        release.count_down();
        EXPECT_TRUE(test::wait_until([&] { return ended.load() == 1; }));
        // Workspace 10 is shown again and the check has ended, yet its answer is dropped. It
        // carried the panel tool, so a late delivery would have turned the tab on.
        EXPECT_FALSE(page.poll_checks(workspace()));
        EXPECT_FALSE(workspace().plugins[0].panel);
    }
    // Read after the page is gone, so a check started by the second press would have been waited
    // for and counted too.
    EXPECT_EQ(ended.load(), 1);
}

TEST_F(PluginsPageTest, ThePageWaitsForARunningCheckWhenItGoes) {
    std::atomic<bool> finished{false};
    {
        // The sleep makes the check outlast the block. Were the page to go without waiting,
        // finished would still be false when it is read below.
        PluginsPageState page([&](const storage::PluginServer&, const fs::path&) -> Result<PluginCheckResult> {
            std::this_thread::sleep_for(200ms);
            finished = true;
            return answer_with({});
        });
        workspace().plugins = {plugin(1, "slow")};
        run(page, CheckRequest{1});
    }
    EXPECT_TRUE(finished.load());
}

TEST_F(PluginsPageTest, TheReferenceServerAnswersItsCheckWithItsTools) {
    auto node = test::require_peer("node", test::PeerSource::System);
    ASSERT_TRUE(node);
    const std::string everything = test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
    ASSERT_TRUE(test::require_peer(everything));
    workspace().plugins = {plugin(1, "everything", *node)};
    workspace().plugins[0].server.args = {everything, "stdio"};
    // No function is passed in, so this page runs its own check and really starts the server.
    PluginsPageState page;
    run(page, CheckRequest{1});
    // The entry is there as soon as the request returns, before any poll, so the card can show
    // progress at once.
    EXPECT_EQ(plugin_card_lines(workspace().plugins[0], &page.checks().at(1), PageClock::now()).check,
              PluginCardLines::Check::Checking);
    EXPECT_TRUE(finish_checks(page));
    const PluginCheckState& state = page.checks().at(1);
    ASSERT_EQ(state.kind, PluginCheckState::Kind::Done) << state.error;
    EXPECT_FALSE(workspace().plugins[0].tools.empty());
    const std::string line = plugin_card_lines(workspace().plugins[0], &state, PageClock::now()).check_text;
    EXPECT_TRUE(line.starts_with("Responds as ")) << line;
    EXPECT_NE(line.find("echo"), std::string::npos) << line;
}

// ---- the card

TEST_F(PluginsPageTest, TheCardShowsTheLaunchCutTheKeysOnlyAndTheConsentStep) {
    // One moment is used for all cards, so the seconds they show don't depend on how fast the test
    // runs.
    const auto now = PageClock::now();
    storage::WorkspacePlugin p = plugin(1, "mail", std::string(190, 'c'));
    p.server.args = {"--a", "--bb"};  // 200 characters with the spaces
    p.server.env = {{"TOKEN", "s3cret-value"}, {"HOME_DIR", "/x"}};
    p.manifest = "mail";
    PluginCardLines lines = plugin_card_lines(p, nullptr, now);
    ASSERT_TRUE(lines.command);
    // The cut line has 160 characters: 159 of the command and an ellipsis, which is one character
    // but three bytes in UTF-8.
    EXPECT_EQ(*lines.command, std::string(159, 'c') + "\xE2\x80\xA6");
    // The names come in key order with their values left out.
    EXPECT_EQ(lines.env, "Environment: HOME_DIR, TOKEN");
    EXPECT_EQ(lines.manifest, "Defined by mail/tab.json in the workspace; edit the file and rescan.");
    EXPECT_EQ(lines.consent, PluginCardLines::Consent::None);
    EXPECT_EQ(lines.copies, kSharedCopiesText);
    EXPECT_TRUE(lines.check_enabled);
    EXPECT_TRUE(lines.offered);

    p.server.command = "node";
    p.private_ = true;
    // Comes after the command is replaced, so the launch waiting for approval is the one named in
    // the text below.
    require_plugin_approval(p);
    lines = plugin_card_lines(p, nullptr, now);
    EXPECT_EQ(lines.consent, PluginCardLines::Consent::Waiting);
    EXPECT_EQ(lines.consent_text,
              "Waits for your approval before it starts: node --a --bb \xC2\xB7 variables: HOME_DIR TOKEN");
    // A check would start the command, which is just what the person hasn't allowed yet.
    EXPECT_FALSE(lines.check_enabled);
    EXPECT_EQ(lines.copies, kPrivateCopiesText);
    approve_plugin_launch(p);
    lines = plugin_card_lines(p, nullptr, now);
    EXPECT_EQ(lines.consent_text, "Launch approved: node --a --bb \xC2\xB7 variables: HOME_DIR TOKEN");
    EXPECT_TRUE(lines.check_enabled);
    // No line holds a variable's value.
    for (const std::string& text : {lines.consent_text, *lines.env, *lines.command, lines.name})
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;

    // Started three seconds before now, which the card shows as "3 s". The button stays off
    // meanwhile, so a second check can't be asked for.
    PluginCheckState checking{PluginCheckState::Kind::Checking, now - 3s, {}, std::nullopt};
    lines = plugin_card_lines(p, &checking, now);
    EXPECT_EQ(lines.check_text, "Starting the plugin\xE2\x80\xA6 3 s");
    EXPECT_FALSE(lines.check_enabled);
    // One tool gives the singular "1 tool"; the empty list after it gives "0 tools: none".
    PluginCheckState one{PluginCheckState::Kind::Done, now, {}, answer_with({tool("echo")})};
    EXPECT_EQ(plugin_card_lines(p, &one, now).check_text, "Responds as fixture 1.2 \xC2\xB7 1 tool: echo");
    EXPECT_FALSE(plugin_card_lines(p, &one, now).panel_note);
    PluginCheckState none{PluginCheckState::Kind::Done, now, {}, answer_with({})};
    EXPECT_EQ(plugin_card_lines(p, &none, now).check_text, "Responds as fixture 1.2 \xC2\xB7 0 tools: none");
    PluginCheckState panel{PluginCheckState::Kind::Done, now, {}, answer_with({tool("a"), tool("polvane_panel")})};
    EXPECT_EQ(plugin_card_lines(p, &panel, now).check_text, "Responds as fixture 1.2 \xC2\xB7 2 tools: a, polvane_panel");
    // The tab is pointed at only while "Show as a workspace tab" is on.
    p.panel = false;
    EXPECT_FALSE(plugin_card_lines(p, &panel, now).panel_note);
    p.panel = true;
    EXPECT_EQ(plugin_card_lines(p, &panel, now).panel_note, kPanelOfferedNote);

    storage::WorkspacePlugin page = plugin(2, "docs", "");
    page.url = "https://docs.example.org";
    page.panel = true;
    page.enabled = false;
    lines = plugin_card_lines(page, nullptr, now);
    EXPECT_FALSE(lines.command);
    EXPECT_EQ(lines.web_page, "https://docs.example.org");
    EXPECT_TRUE(lines.tab_chip);
    // Off because the page is disabled, not because it is a page: once enabled below it is
    // offered.
    EXPECT_FALSE(lines.offered);
    EXPECT_FALSE(lines.check_enabled);
    // A page has no process and no tools: nothing on its card is about agents.
    EXPECT_TRUE(lines.page_only);
    EXPECT_EQ(lines.copies, "");
    page.enabled = true;
    lines = plugin_card_lines(page, nullptr, now);
    EXPECT_TRUE(lines.offered);
    EXPECT_TRUE(lines.page_only);
    EXPECT_EQ(lines.copies, "");
    // A page with a command is an MCP plugin as well.
    page.server.command = "node";
    lines = plugin_card_lines(page, nullptr, now);
    EXPECT_FALSE(lines.page_only);
    EXPECT_EQ(lines.copies, kSharedCopiesText);
}

// A shared plugin's card names the tools that agents are not offered for their schemas.
TEST_F(PluginsPageTest, TheCardNamesTheToolsWhoseSchemaIsNotAnObjectSchema) {
    const auto now = PageClock::now();
    // The schema text must be valid JSON, as its parsed value is taken without a test for failure.
    auto with_schema = [](std::string name, const char* schema) {
        storage::Tool t = tool(std::move(name));
        t.input_schema = json::parse(schema).value();
        return t;
    };
    storage::WorkspacePlugin p = plugin(1, "notes");
    p.tools = {tool("plain"), with_schema("search", R"({"type":"object","properties":{}})")};
    EXPECT_FALSE(plugin_card_lines(p, nullptr, now).schema_note);
    p.tools.push_back(with_schema("lookup", R"({"type":"string"})"));
    // Its schema is no better than lookup's, yet polvane_panel is neither named nor counted. The
    // "other 2 tools" are plain and search.
    p.tools.push_back(with_schema("polvane_panel", R"({"type":"string"})"));
    EXPECT_EQ(plugin_card_lines(p, nullptr, now).schema_note,
              "Held back from agents: lookup, whose input schema is not an object schema; its other 2 tools are "
              "offered.");
    // An array isn't a schema object at all, and it is held back like a schema of the wrong type.
    // With two names the sentence turns to the plural.
    p.tools.push_back(with_schema("rows", "[1]"));
    EXPECT_EQ(plugin_card_lines(p, nullptr, now).schema_note,
              "Held back from agents: lookup, rows, whose input schemas are not object schemas; its other 2 tools "
              "are offered.");
    // The count of the tools still offered shapes the ending: one gives "its other tool is
    // offered", and none, as in the next case, "no other tool of it is offered".
    p.tools = {tool("plain"), with_schema("lookup", R"({"type":"string"})")};
    EXPECT_EQ(plugin_card_lines(p, nullptr, now).schema_note,
              "Held back from agents: lookup, whose input schema is not an object schema; its other tool is offered.");
    p.tools = {with_schema("lookup", R"({"type":"string"})")};
    EXPECT_EQ(plugin_card_lines(p, nullptr, now).schema_note,
              "Held back from agents: lookup, whose input schema is not an object schema; no other tool of it is "
              "offered.");
    p.private_ = true;  // each agent's own copy lists its tools to the agent itself
    EXPECT_FALSE(plugin_card_lines(p, nullptr, now).schema_note);
}

TEST(PluginsPageTexts, EnvironmentLinesAndNonblankLines) {
    // Lines come out sorted by key, and a value that holds "=" is written as it stands. The parser
    // divides at the first "=", so such a line reads back the same.
    EXPECT_EQ(env_map_to_lines({{"b", "2"}, {"a", "x=y"}}), (std::vector<std::string>{"a=x=y", "b=2"}));
    EXPECT_EQ(nonblank_lines(" a \r\n\r\n\tb\n \n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(nonblank_lines("").empty());
    // The function moves this view forward as it reads. The first call skips the empty line,
    // returns "one" without its spaces and takes its line ending too, leaving "\n two". The second
    // skips the blank line and uses up the rest, so the third has nothing to return.
    std::string_view rest = "\r\n  one \r\n\n two";
    EXPECT_EQ(next_nonblank_line(rest), "one");
    EXPECT_EQ(rest, "\n two");
    EXPECT_EQ(next_nonblank_line(rest), "two");
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(next_nonblank_line(rest), std::nullopt);
    // An empty value is allowed and kept as an empty string; the line is wrong only when it isn't
    // a KEY=value pair.
    auto env = parse_env_lines("A=\n");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(*env, (std::map<std::string, std::string>{{"A", ""}}));
}

}  // namespace page_test
}  // namespace
}  // namespace vantoril::plugins
