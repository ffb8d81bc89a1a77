/*
 * Checks three functions that turn plain facts into what a page shows: rows for the diagnostics
 * list, the state of the manager page's header and a note on the plugins page. They are called
 * with values built in the test, so no window has to be opened.
 */
#include <gtest/gtest.h>

#include "window/central_views.h"

namespace vantoril::window {
namespace {

TEST(CentralViews, DiagnosticsRowsCountEveryDeskOfTheApplication) {
    std::vector<TerminalDeskFacts> terminals = {{"other", 0, 0, false}, {"shell", 1, 0, false}, {"old", 1, 0, true}};
    std::vector<AgentDeskFacts> agents(4);
    agents[0].name = "elsewhere";
    agents[1].name = "Ada";
    agents[1].workspace_index = 1;
    agents[2].name = "Bo";
    agents[2].workspace_index = 1;
    agents[2].provider = storage::ProviderKind::OpenCode;
    agents[2].has_protocol_session = true;
    agents[3].name = "Cy";
    agents[3].workspace_index = 1;
    agents[3].provider = storage::ProviderKind::Claude;
    agents[3].has_protocol_session = true;
    agents[3].exited = true;
    using D = DiagnosticsRow::Desk;
    // Workspace 1 picks the rows, but the number in a row is the desk's place in the full list, so
    // shell is 1 and not 0. Cy has both a session and exited set, and exited wins.
    EXPECT_EQ(diagnostics_rows(terminals, agents, 1),
              (std::vector<DiagnosticsRow>{{D::Terminal, 1, "shell \u00B7 terminal \u00B7 running"},
                                           {D::Terminal, 2, "old \u00B7 terminal \u00B7 exited"},
                                           {D::Agent, 1, "Ada \u00B7 Codex conversation \u00B7 starting"},
                                           {D::Agent, 2, "Bo \u00B7 OpenCode conversation \u00B7 connected"},
                                           {D::Agent, 3, "Cy \u00B7 Claude conversation \u00B7 stopped"}}));
    EXPECT_TRUE(diagnostics_rows(terminals, agents, 5).empty());
}

TEST(CentralViews, ManagerHeader) {
    struct Row {
        std::string_view error;
        bool store, saving, pending;
        ManagerViewHeader want;
    };
    // The second wanted member is set while saving or pending; the third needs a store, no save
    // under way and no error, so a pending change alone leaves it set.
    const Row rows[] = {
        {"", true, false, false, {std::nullopt, false, true}},
        {"", true, false, true, {std::nullopt, true, true}},
        {"", true, true, false, {std::nullopt, true, false}},
        {"", false, false, false, {std::nullopt, false, false}},
        {"disk full", true, false, false, {"disk full", false, false}},
    };
    for (const Row& r : rows) EXPECT_EQ(manager_view_header(r.error, r.store, r.saving, r.pending), r.want);
}

TEST(CentralViews, PluginsPageNoteForWsl) {
    EXPECT_FALSE(plugins_page_note(std::nullopt));
    EXPECT_EQ(plugins_page_note("Ubuntu"),
              "Codex runs inside WSL (Ubuntu) for this workspace, so a plugin's command must be a Linux program and its "
              "paths Linux paths. Claude Code and the ACP agents run where they were discovered.");
}

}  // namespace
}  // namespace vantoril::window
