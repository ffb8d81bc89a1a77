/*
 * Checks the helpers that keep the plugins' tables in order: dropping pages whose plugin may no
 * longer show one, finding and focusing terminals, and polling terminals for their exit. Each test
 * fills its own table, calls the helper on it and reads the same table back, so nothing carries
 * over between tests. The last test starts a real shell and has to wait for it.
 */
#include "features/plugins/plugin_tables.h"

#include <gtest/gtest.h>

#include "support/wait.h"

namespace vantoril::plugins {
namespace {
namespace tables_test {

// The ids matter: workspace 5 and plugin 9 form the key {5, 9} that the page test looks for.
std::vector<storage::Workspace> one_workspace(bool enabled, bool panel) {
    std::vector<storage::Workspace> workspaces(1);
    workspaces[0].id = storage::WorkspaceId{5};
    workspaces[0].plugins.resize(1);
    workspaces[0].plugins[0].id = 9;
    workspaces[0].plugins[0].enabled = enabled;
    workspaces[0].plugins[0].panel = panel;
    return workspaces;
}

TEST(PluginTables, PageTabsStayOnlyForEnabledPanelPlugins) {
    struct Case {
        const char* what;
        std::vector<storage::Workspace> workspaces;
        bool kept;
    };
    // Still enabled and with a panel, but as plugin 10, so the page under {5, 9} has lost its
    // plugin.
    auto other_id = one_workspace(true, true);
    other_id[0].plugins[0].id = 10;
    const Case cases[] = {
        {"enabled with a panel", one_workspace(true, true), true},
        {"panel off", one_workspace(true, false), false},
        {"disabled", one_workspace(false, true), false},
        {"plugin gone", other_id, false},
        {"workspace gone", {}, false},
    };
    for (const auto& c : cases) {
        std::map<PluginKey, std::string> pages{{{5, 9}, "tab"}, {{6, 1}, "orphan"}};
        // No case has a workspace 6, so the orphan is removed each time: one page comes back when
        // {5, 9} is kept, two when it is not.
        const auto removed = prune_orphan_plugin_pages(pages, c.workspaces);
        EXPECT_EQ(pages.count({5, 9}) == 1, c.kept) << c.what;
        EXPECT_EQ(pages.count({6, 1}), 0u) << c.what;
        ASSERT_EQ(removed.size(), c.kept ? 1u : 2u) << c.what;
        EXPECT_EQ(removed.back().second, "orphan") << c.what;  // key order
    }
}

TEST(PluginTables, TerminalsAreFoundByNumberAndOneHoldsTheFocus) {
    PluginTerminalRegistry table;
    // Two keys share number 7 and b goes in first; the lookup must still give a, the lower key.
    table[{5, 1, "b"}].number = 7;
    table[{5, 1, "a"}].number = 7;
    table[{5, 2, "a"}].number = 8;
    auto* found = find_plugin_terminal_by_terminal_id(table, 7);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->first, (PluginTerminalKey{5, 1, "a"}));
    EXPECT_EQ(find_plugin_terminal_by_terminal_id(table, 99), nullptr);
    EXPECT_EQ(table.count({5, 3, "a"}), 0u);  // another plugin's is another terminal

    auto& first = table[{5, 1, "a"}];
    auto& second = table[{5, 2, "a"}];
    note_plugin_terminal_focus(table, first, true);
    EXPECT_TRUE(first.focused);
    note_plugin_terminal_focus(table, second, true);
    EXPECT_FALSE(first.focused);
    EXPECT_TRUE(second.focused);
    // Keeping the focus clears nobody; losing it clears only its own flag.
    first.focused = true;
    note_plugin_terminal_focus(table, second, true);
    EXPECT_TRUE(first.focused);
    note_plugin_terminal_focus(table, second, false);
    EXPECT_FALSE(second.focused);
    EXPECT_TRUE(first.focused);
}

TEST(PluginTables, ThePollRecordsATerminalsExit) {
    PluginTerminalRegistry table;
    auto spawned = terminal::spawn_terminal_process("/bin/sh", {"-c", "exit 3"}, "/");
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    auto& entry = table[{1, 0, "shell"}];
    entry.session = std::move(*spawned);
    table[{1, 0, "empty"}];  // an entry without a terminal is passed over
    // The shell exits in its own time, so the poll repeats until the exit text appears or ten
    // seconds pass.
    EXPECT_TRUE(test::wait_until(
        [&] {
            poll_plugin_terminals(table);
            return entry.session->exit_text.has_value();
        },
        std::chrono::seconds(10)));
}

}  // namespace tables_test
}  // namespace
}  // namespace vantoril::plugins
