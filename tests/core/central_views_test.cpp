/*
 * Checks the pure functions behind the central area: diagnostics rows, the manager header, the
 * plugins note, the background grid, the section crumb and the counts in the top bar. Most take
 * plain desk facts or flags and return text or small structs that are compared whole. The counting
 * functions differ in scope: some look at one workspace, the capacity label at the whole
 * application.
 */
#include <gtest/gtest.h>

#include "core/central_views.h"
#include "core/window_state.h"

namespace vantoril::window {
namespace {

TEST(CentralViews, DiagnosticsRowsCountEveryDeskOfTheApplication) {
    std::vector<TerminalDeskFacts> terminals = {{"other", storage::WorkspaceId{0}, storage::kNoGroup, false}, {"shell", storage::WorkspaceId{1}, storage::kNoGroup, false}, {"old", storage::WorkspaceId{1}, storage::kNoGroup, true}};
    // Terminals get desk ids from 10 and agents from 20, so the ids in the expected rows show
    // which entry a row came from.
    for (std::size_t i = 0; i < terminals.size(); ++i) terminals[i].desk = DeskId{10 + i};
    std::vector<AgentDeskFacts> agents(4);
    for (std::size_t i = 0; i < agents.size(); ++i) agents[i].desk = DeskId{20 + i};
    agents[0].name = "elsewhere";
    agents[1].name = "Ada";
    agents[1].workspace_id = storage::WorkspaceId{1};
    agents[2].name = "Bo";
    agents[2].workspace_id = storage::WorkspaceId{1};
    agents[2].provider = providers::ProviderCli::OpenCode;
    agents[2].has_protocol_session = true;
    agents[3].name = "Cy";
    agents[3].workspace_id = storage::WorkspaceId{1};
    agents[3].provider = providers::ProviderCli::ClaudeCode;
    agents[3].has_protocol_session = true;
    agents[3].exited = true;
    using D = DiagnosticsRow::Desk;
    // Only desks of the given workspace get a row, terminals first and then agents, each in list
    // order. An agent without a protocol session is "starting" and one with it "connected"; having
    // exited outweighs both, so Cy is "stopped". Ada's provider is left at its default, which
    // reads as Codex.
    EXPECT_EQ(diagnostics_rows(terminals, agents, storage::WorkspaceId{1}),
              (std::vector<DiagnosticsRow>{{D::Terminal, DeskId{11}, "shell \u00B7 terminal \u00B7 running"},
                                           {D::Terminal, DeskId{12}, "old \u00B7 terminal \u00B7 exited"},
                                           {D::Agent, DeskId{21}, "Ada \u00B7 Codex conversation \u00B7 starting"},
                                           {D::Agent, DeskId{22}, "Bo \u00B7 OpenCode conversation \u00B7 connected"},
                                           {D::Agent, DeskId{23}, "Cy \u00B7 Claude conversation \u00B7 stopped"}}));
    EXPECT_TRUE(diagnostics_rows(terminals, agents, storage::WorkspaceId{5}).empty());
}

TEST(CentralViews, ManagerHeader) {
    struct Row {
        std::string_view error;
        bool store, saving, pending;
        ManagerViewHeader want;
    };
    // The second field of the result is true while a save runs or waits. The third needs a store,
    // no error and no running save; a waiting save does not turn it off. An error text is passed
    // on as the first field.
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
    // Without a WSL distribution there is no note; with one, its name is put into the text.
    EXPECT_FALSE(plugins_page_note(std::nullopt));
    EXPECT_EQ(plugins_page_note("Ubuntu"),
              "Codex runs inside WSL (Ubuntu) for this workspace, so a plugin's command must be a Linux program and its "
              "paths Linux paths. Claude Code and the ACP agents run where they were discovered.");
}

TEST(CentralViews, GridLinesStayFixedToTheWindow) {
    // Lines lie on multiples of 48, from the last one at or before the start up to the end
    // inclusive: for 250 to 400 the first is 240 and the last 384.
    EXPECT_EQ(grid_lines(250, 400), (std::vector<float>{240, 288, 336, 384}));
    EXPECT_EQ(grid_lines(41, 150), (std::vector<float>{0, 48, 96, 144}));
    EXPECT_EQ(grid_lines(96, 96), (std::vector<float>{96}));
    // A negative start must round down to -48; truncating toward zero would begin at 0 and lose
    // the line before the edge.
    EXPECT_EQ(grid_lines(-10, 40), (std::vector<float>{-48, 0}));
}

TEST(CentralViews, TheSectionCrumbNamesWhatNoTabShowsAndLeadsBackToTheCampus) {
    struct Case {
        bool settings, connections;
        CentralView view;
        std::optional<std::string_view> crumb;
    };
    // The settings page wins over the connections page, and either wins over the view beneath. The
    // campus, tasks and plans views give no crumb by themselves.
    const Case cases[] = {
        {false, false, core::pages::kCampus, std::nullopt},
        {false, false, core::pages::kManagerTasks, std::nullopt},
        {false, false, core::pages::kPlans, std::nullopt},
        {false, false, core::pages::kDiagnostics, "diagnostics"},
        {false, false, core::pages::kPlugins, "plugins"},
        {true, false, core::pages::kPlans, "application settings"},
        {true, true, core::pages::kPlugins, "application settings"},
        {false, true, core::pages::kDiagnostics, "application connections"},
    };
    for (const Case& c : cases) EXPECT_EQ(section_crumb(c.settings, c.connections, c.view), c.crumb);
    WindowState state;
    state.settings_page_open = state.connections_page_open = true;
    state.central_view = core::pages::kPlugins;
    // Both page flags and the view must be reset together, since any one left as it was would
    // still produce a crumb.
    return_to_campus(state);
    EXPECT_FALSE(state.settings_page_open);
    EXPECT_FALSE(state.connections_page_open);
    EXPECT_EQ(state.central_view, core::pages::kCampus);
    EXPECT_EQ(section_crumb(state.settings_page_open, state.connections_page_open, state.central_view), std::nullopt);
}

TEST(CentralViews, TopBarCountsRoomsAndRunningDesksOfTheWorkspace) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].id = storage::WorkspaceId{5};
    settings.workspaces[1].id = storage::WorkspaceId{6};
    settings.workspaces[1].groups = {"a", "b", "c"};
    std::vector<TerminalDeskFacts> terminals = {{"t1", storage::WorkspaceId{6}, storage::kNoGroup, false}, {"t2", storage::WorkspaceId{6}, storage::kNoGroup, true}, {"t3", storage::WorkspaceId{5}, storage::kNoGroup, false}};
    std::vector<AgentDeskFacts> agents(3);
    agents[0].workspace_id = storage::WorkspaceId{6};
    agents[1].workspace_id = storage::WorkspaceId{6};
    agents[1].exited = true;
    agents[2].workspace_id = storage::WorkspaceId{5};
    // The second argument is an index into the workspace list, not an id: index 1 is workspace 6.
    // One terminal and one agent run there, and the exited ones are not counted.
    EXPECT_EQ(workspace_agent_counts(settings, 1, terminals, agents), (AgentCounts{"3 rooms", "2 active"}));
    EXPECT_EQ(workspace_agent_counts(settings, 0, terminals, agents), (AgentCounts{"0 rooms", "2 active"}));
    // An index past the end of the list gives zeros instead of reading outside it.
    EXPECT_EQ(workspace_agent_counts(settings, 5, {}, {}), (AgentCounts{"0 rooms", "0 active"}));
}

TEST(CentralViews, CapacityLabelCountsRunningDesksOfEveryWorkspaceUnclamped) {
    // Three running agents, one stopped, one running terminal and one exited one.
    std::vector<TerminalDeskFacts> terminals = {{"t1", storage::WorkspaceId{0}, storage::kNoGroup, false}, {"t2", storage::WorkspaceId{1}, storage::kNoGroup, true}};
    std::vector<AgentDeskFacts> agents(4);
    agents[1].workspace_id = storage::WorkspaceId{1};
    agents[2].workspace_id = storage::WorkspaceId{2};
    agents[3].exited = true;
    // Three agents and one terminal run, spread over different workspaces; the two exited desks
    // are left out.
    EXPECT_EQ(application_capacity_label(terminals, agents), "4/32 active");
    EXPECT_EQ(application_capacity_label({}, {}), "0/32 active");
    std::vector<AgentDeskFacts> many(40);
    // The count may pass the limit of 32 and is shown as it is, so an excess stays visible.
    EXPECT_EQ(application_capacity_label({}, many), "40/32 active");
}

}  // namespace
}  // namespace vantoril::window
