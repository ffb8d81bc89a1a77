/*
 * Checks how plugin terminals, launch approvals and reported tool lists follow the stored
 * workspace settings. The terminal tests start /bin/sh children and key each entry by workspace,
 * plugin and name, so the ids that one_plugin() hands out must match the keys used in the table.
 * Ensuring a terminal adds, reuses or replaces an entry, and pruning drops what the view or the
 * settings no longer name; the sync test runs both against a view held in a PluginHost. The
 * approval and tool list tests start no plugin: they change settings or a hand-filled
 * PluginProcess and look at what the host makes of it.
 */
#include "features/plugins/plugin_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_view_model.h"
#include "support/files.h"
#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace host_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Workspace 5 with plugin 9, the pair most keys below use. With `enabled` false the prune treats
// the terminals of that plugin as orphans.
std::vector<storage::Workspace> one_plugin(bool enabled) {
    std::vector<storage::Workspace> workspaces(1);
    workspaces[0].id = storage::WorkspaceId{5};
    workspaces[0].plugins.resize(1);
    workspaces[0].plugins[0].id = 9;
    workspaces[0].plugins[0].enabled = enabled;
    // Name, command, arguments and environment, in that order; the approval test reads the first
    // two back.
    workspaces[0].plugins[0].server = {"board", "/bin/true", {}, {}};
    return workspaces;
}

class PluginTerminals : public ::testing::Test {
protected:
    // Workspace, program and folder are fixed here, so a test varies just the plugin, the name and
    // the arguments. A good result holds the terminal's number, which tells reuse from
    // replacement.
    Result<std::uint64_t> ensure(std::uint64_t plugin, const std::string& name, std::vector<std::string> args) {
        return ensure_plugin_terminal(table_, {5, plugin, name}, "/bin/sh", args, folder_.path());
    }
    // Declared before the table and so destroyed after it: the folder outlives the entries of the
    // terminals started in it.
    test::TempDir folder_;
    PluginTerminalRegistry table_;
};

TEST_F(PluginTerminals, ABlockKeepsItsTerminalUntilItsProgramChangesOrItLeavesTheView) {
    // `exec` turns the shell into sleep, which leaves a single child, and 30 s outlasts the test,
    // so reuse is checked on a terminal that is still running.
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
    // Two rather than three: the changed arguments took over the entry {5, 9, "log"}, and {5, 10,
    // "log"} is the other one.
    EXPECT_EQ(table_.size(), 2u);

    // A block that left the view loses its terminal; the other plugin's stays.
    ASSERT_TRUE(ensure(9, "build", waiting).ok());
    // The last argument names the blocks still in view. "log" is not among them and goes, while
    // plugin 10 is outside the pair (5, 9) and keeps its own "log".
    prune_agent_plugin_terminals(table_, 5, 9, {"build"});
    EXPECT_EQ(table_.count({5, 9, "log"}), 0u);
    EXPECT_EQ(table_.count({5, 9, "build"}), 1u);
    EXPECT_EQ(table_.count({5, 10, "log"}), 1u);

    // A disabled or removed plugin loses every terminal.
    auto workspaces = one_plugin(false);
    // Both reasons meet here: {5, 9, "build"} goes because plugin 9 is disabled, {5, 10, "log"}
    // because the settings hold no plugin 10.
    prune_orphan_plugin_terminals(table_, workspaces);
    EXPECT_TRUE(table_.empty());
}

TEST_F(PluginTerminals, AProgramThatCannotStartGetsNoEntryAndItsReason) {
    // The shell itself exists; the missing working folder is what prevents the start. The table
    // has to stay empty, or an entry would stand for a terminal that never ran.
    auto failed = ensure_plugin_terminal(table_, {5, 9, "x"}, "/bin/sh", {}, fs::path(folder_.path()) / "missing");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Project folder does not exist");
    EXPECT_TRUE(table_.empty());
}

// A terminal block as a plugin's view names it.
Block terminal_block(std::string id, std::string command, std::vector<std::string> args) {
    // The two trailing optional fields start unset, so a number found on a block after a sync was
    // put there by that sync.
    return Block{TerminalBlock{std::move(id), std::move(command), std::move(args), std::nullopt, std::nullopt}};
}

TEST_F(PluginTerminals, TwoWorkspacesKeepTheirOwnTerminalOfOneNameAndAnExitedOneIsNotRestarted) {
    auto mine = ensure_plugin_terminal(table_, {5, 9, "log"}, "/bin/sh", {"-c", "exit 0"}, folder_.path());
    auto theirs = ensure_plugin_terminal(table_, {6, 9, "log"}, "/bin/sh", {"-c", "exit 0"}, folder_.path());
    ASSERT_TRUE(mine.ok() && theirs.ok());
    EXPECT_NE(*mine, *theirs);
    // The reference is held across the polling, so polling must leave the entry in the table even
    // after its shell has ended.
    PluginTerminal& entry = table_.at({5, 9, "log"});
    ASSERT_TRUE(test::wait_until([&] {
        // The exit text reaches the session through polling, so each round polls before it looks.
        poll_plugin_terminals(table_);
        return entry.session->exit_text.has_value();
    }));
    // The block is unchanged: the ended terminal stays, with its number, in
    // another working folder too.
    auto again = ensure_plugin_terminal(table_, {5, 9, "log"}, "/bin/sh", {"-c", "exit 0"}, "/");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *mine);
    // The exit text is still set, which shows that the ended session was kept and not swapped for
    // a fresh one.
    EXPECT_TRUE(table_.at({5, 9, "log"}).session->exit_text.has_value());
    // With no names in view, everything of (5, 9) goes. Workspace 6 has a plugin 9 too, and its
    // terminal must survive.
    prune_agent_plugin_terminals(table_, 5, 9, {});
    EXPECT_EQ(table_.count({5, 9, "log"}), 0u);
    EXPECT_EQ(table_.count({6, 9, "log"}), 1u);
}

TEST(PluginViewTerminals, TheSyncRunsTheViewsBlocksWritesTheirNumbersAndPrunesTheRest) {
    test::TempDir folder;
    PluginHost host;
    auto process = std::make_unique<PluginProcess>();
    process->folder = folder.path();
    View view;
    // The terminal blocks sit inside a card and inside columns, so both the sync and
    // collect_terminal_blocks() have to descend into containers. The expected order is that of the
    // view: build, broken, log.
    CardBlock card{"Jobs", "", {terminal_block("build", "/bin/sh", {"-c", "exec sleep 30"})}};
    // A command of blanks cannot start. It stands before "log" to show that one failing block does
    // not keep the next from running.
    ColumnsBlock columns{{{terminal_block("broken", "  ", {})}, {terminal_block("log", "/bin/sh", {"-c", "exec sleep 30"})}}, {}};
    view.blocks = {Block{std::move(card)}, Block{std::move(columns)}};
    process->view = std::move(view);
    // Moving the unique_ptr into the host hands over the same object, so this reference stays good
    // after the move.
    PluginProcess& shown = *process;
    host.own[{5, 9}] = std::move(process);
    // A terminal the view no longer shows, and another plugin's.
    ASSERT_TRUE(ensure_plugin_terminal(host.terminals, {5, 9, "old"}, "/bin/sh", {"-c", "exec sleep 30"}, folder.path()).ok());
    ASSERT_TRUE(ensure_plugin_terminal(host.terminals, {5, 10, "old"}, "/bin/sh", {"-c", "exec sleep 30"}, folder.path()).ok());

    sync_plugin_view_terminals(host, 5, 9);
    // These point into the live view: the height written through blocks[0] further down reaches
    // the next sync, and the pointers must not be used once the view is reset.
    std::vector<TerminalBlock*> blocks = collect_terminal_blocks(*shown.view);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]->id, "build");
    ASSERT_TRUE(blocks[0]->terminal_id);
    EXPECT_EQ(*blocks[0]->terminal_id, host.terminals.at({5, 9, "build"}).number);
    EXPECT_EQ(blocks[1]->id, "broken");
    EXPECT_FALSE(blocks[1]->terminal_id) << "a block that cannot start carries no number";
    EXPECT_EQ(host.terminals.count({5, 9, "broken"}), 0u);
    ASSERT_TRUE(blocks[2]->terminal_id);
    EXPECT_EQ(*blocks[2]->terminal_id, host.terminals.at({5, 9, "log"}).number);
    EXPECT_EQ(host.terminals.count({5, 9, "old"}), 0u);
    EXPECT_EQ(host.terminals.count({5, 10, "old"}), 1u);

    // A second sync keeps the running terminals; a changed height keeps them too.
    const std::uint64_t build = *blocks[0]->terminal_id;
    blocks[0]->height = 400;
    sync_plugin_view_terminals(host, 5, 9);
    EXPECT_EQ(*collect_terminal_blocks(*shown.view)[0]->terminal_id, build);

    // A plugin without a process is left alone; one whose process has no view
    // loses every terminal.
    sync_plugin_view_terminals(host, 5, 10);
    EXPECT_EQ(host.terminals.count({5, 10, "old"}), 1u);
    shown.view.reset();
    sync_plugin_view_terminals(host, 5, 9);
    EXPECT_EQ(host.terminals.count({5, 9, "build"}), 0u);
    EXPECT_EQ(host.terminals.count({5, 9, "log"}), 0u);
    EXPECT_EQ(host.terminals.count({5, 10, "old"}), 1u);
}

TEST(PluginViewTerminals, RefreshingTheViewsStopsADisabledPluginsTerminals) {
    test::TempDir folder;
    PluginHost host;
    ASSERT_TRUE(ensure_plugin_terminal(host.terminals, {5, 9, "log"}, "/bin/sh", {"-c", "exec sleep 30"}, folder.path()).ok());
    // Plugin 9 has a terminal but no process here. The enabled settings leave the terminal alone,
    // so its loss in the second call comes from the flag.
    refresh_plugin_views(host, one_plugin(true));
    EXPECT_EQ(host.terminals.size(), 1u);
    refresh_plugin_views(host, one_plugin(false));
    EXPECT_TRUE(host.terminals.empty());
}

// A height below the floor is raised, 40 becoming 80, while a block without a height gets 260 and
// not the floor.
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
    // The digest is computed from the launch settings, which ties the later approval to this
    // command, these arguments and this environment.
    EXPECT_EQ(waiting[0], (WaitingPlugin{5, 9, "board", plugin_launch_digest(plugin.server)}));
    // Still unapproved, but a disabled plugin does not ask.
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
    // The flag marks the list as not yet handed over; the list alone would not tell a new one from
    // one already stored.
    process->tools_changed = true;
    host.own[{5, 9}] = std::move(process);
    auto gone = std::make_unique<PluginProcess>();
    gone->tools = std::vector<storage::Tool>{{"x", "", json::Value(nullptr)}};
    gone->tools_changed = true;
    // Plugin 77 is not in the settings, so its list has nowhere to go and must not hinder storing
    // the list of plugin 9.
    host.own[{5, 77}] = std::move(gone);

    std::vector<storage::Workspace> workspaces = one_plugin(true);
    // True says that a stored list was replaced, false that the settings are as before, which is
    // what the second call returns.
    EXPECT_TRUE(store_reported_plugin_tools(host, workspaces));
    ASSERT_EQ(workspaces[0].plugins[0].tools.size(), 1u);
    EXPECT_EQ(workspaces[0].plugins[0].tools[0].name, "echo");
    // Taken once.
    EXPECT_FALSE(store_reported_plugin_tools(host, workspaces));
}

}  // namespace host_test
}  // namespace
}  // namespace vantoril::plugins
