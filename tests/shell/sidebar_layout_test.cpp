/*
 * Checks how the sidebar's state becomes a flat list of lines, and how lines become positions on
 * screen. The tests of the list fill a TeamSidebar, pass it to sidebar_lines and compare kinds,
 * targets, ids and texts; sidebar_line_tops and find_sidebar_line then work on the resulting list.
 * The other tests give rectangles to the placing functions and compare exact edges. An id means
 * nothing without its line's target, since it may hold a workspace, a desk, a kept agent or a
 * position. Order matters as much as content, because several checks index lines by number.
 */
#include "shell/sidebar_layout.h"

#include <gtest/gtest.h>

#include "core/campus_rows.h"
#include "support/two_workspaces.h"

namespace vantoril::window::testing {
namespace {

// The selection these arguments give shows in the table of lines below: Quarry, the second
// workspace, and Office, its second room.
TeamSidebar two_workspaces() { return two_workspace_sidebar(1, 1); }

TEST(SidebarLayout, FrameLeavesTheAccountRowAtTheFoot) {
    const SidebarFrame f = sidebar_frame({0, 41, 232, 850});
    // The list loses 14 points at each side and 8 at the top. The account row takes the last 46:
    // 850 - 46 = 804, which is also where the list ends.
    EXPECT_EQ(f.list, (ui::Rect{14, 49, 218, 804}));
    EXPECT_EQ(f.account, (ui::Rect{14, 804, 218, 850}));
    // Only 19 points high, less than the account row takes: 60 - 46 = 14 lies above the frame, so
    // the row starts at 41 instead and the list shrinks to no height rather than a negative one.
    const SidebarFrame tiny = sidebar_frame({0, 41, 232, 60});
    EXPECT_EQ(tiny.list, (ui::Rect{14, 41, 218, 41}));
    EXPECT_EQ(tiny.account, (ui::Rect{14, 41, 218, 60}));
}

TEST(SidebarLayout, LinesTopToBottom) {
    using K = SidebarLineKind;
    using T = SidebarTarget;
    const auto lines = sidebar_lines(two_workspaces());
    struct Want {
        K kind;
        T target;
        std::string text;
        bool selected;
        float height;
    };
    // Notes carry height 0 because theirs is not fixed, which is why the test of tops further down
    // gets none after the first note. Rooms stand straight after their workspace. Two spaces in a
    // row show that an empty section of saved terminals keeps its space but has no heading.
    const Want want[] = {
        {K::Space, T::None, "", false, 12},
        {K::Row, T::ApplicationSettings, "Application settings", false, 38},
        {K::Row, T::ApplicationConnections, "Application connections", false, 38},
        {K::Row, T::ReleaseNotes, "What's new", false, 52},
        {K::Space, T::None, "", false, 16},
        {K::WorkspacesHeading, T::None, "Workspaces", false, 18},
        {K::Row, T::Workspace, "Harbour", false, 38},
        {K::Room, T::Room, "Docks", false, 26},
        {K::Room, T::Room, "Lighthouse", false, 26},
        {K::Row, T::Workspace, "Quarry", true, 38},
        {K::Room, T::Room, "Pit", false, 26},
        {K::Room, T::Room, "Office", true, 26},
        {K::Row, T::CreateWorkspace, "Create workspace", false, 38},
        {K::Space, T::None, "", false, 18},
        {K::Heading, T::None, "Team", false, 18},
        {K::Note, T::None, "No agents in this workspace yet.", false, 0},
        {K::Space, T::None, "", false, 18},  // before the saved terminals, of which there are none
        {K::Space, T::None, "", false, 18},
        {K::Heading, T::None, "Conversation history", false, 18},
        {K::Note, T::None, std::string(kHistoryNote), false, 0},
        {K::Note, T::None, std::string(kNoHistoryNote), false, 0},
        {K::Space, T::None, "", false, 18},
        {K::Heading, T::None, "Local process mode", false, 18},
        {K::Note, T::None, std::string(kLocalProcessModeNote), false, 0},
        {K::Space, T::None, "", false, 16},
    };
    ASSERT_EQ(lines.size(), std::size(want));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].kind, want[i].kind);
        EXPECT_EQ(lines[i].target, want[i].target);
        EXPECT_EQ(lines[i].text, want[i].text);
        EXPECT_EQ(lines[i].selected, want[i].selected);
        EXPECT_FLOAT_EQ(lines[i].height, want[i].height);
    }
    // A room line carries two keys: the workspace that owns it in id, and the room itself in room.
    EXPECT_EQ(lines[8].id, kHarbour.value());
    EXPECT_EQ(lines[8].room, kLighthouse);
    EXPECT_EQ(lines[10].id, kQuarry.value());
    EXPECT_EQ(lines[10].room, kPit);
    EXPECT_EQ(lines[6].accent, kWorkspaceRowColor);
    EXPECT_EQ(lines[1].accent, kSettingsRowColor);
    EXPECT_EQ(lines[3].accent, kSettingsRowColor);
    EXPECT_EQ(lines[3].detail, kReleaseNotesBadge) << "the version badge";
    EXPECT_EQ(lines[12].accent, kConnectionsRowColor);  // the add controls' pink
}

// The account's other devices follow "Create workspace": the online
// workspaces, then "Offline device registrations" with its note and the
// others while it is open.
TEST(SidebarLayout, RemoteDirectoryFollowsTheWorkspaces) {
    using K = SidebarLineKind;
    using T = SidebarTarget;
    // The last two fields say whether the device is online and whether its row is selected; of the
    // three rows only this one is selected.
    const RemoteDirectoryRow harbour{"ws-1", "Harbour", "Harbour \u00b7 Desk", "Remote device registration \u00b7 Online",
                                     true, true};
    const RemoteDirectoryRow old{"ws-2", "Test profile", "Test profile \u00b7 Old laptop",
                                 "Remote device registration \u00b7 Offline", false, false};
    const RemoteDirectoryRow yard{"ws-3", "Yard", "Yard \u00b7 Desk", "Remote device registration \u00b7 Online", true,
                                  false};
    struct Want {
        K kind;
        T target;
        std::string text;
        std::uint64_t id;
        bool selected;
        std::string hover;
    };
    // The id of a directory row is its index in rows, not its place on screen: in the last two
    // cases harbour is shown first but has id 1, because old stands before it in the input. The
    // second case is open but has no offline rows, so it gets no label for them.
    const struct {
        const char* name;
        std::vector<RemoteDirectoryRow> rows;
        bool open;
        std::vector<Want> want;
    } cases[] = {
        {"none", {}, false, {}},
        {"online only", {harbour, yard}, true,
         {{K::Space, T::None, "", 0, false, ""},
          {K::Row, T::RemoteWorkspace, harbour.label, 0, true, harbour.hover},
          {K::Row, T::RemoteWorkspace, yard.label, 1, false, yard.hover}}},
        {"offline closed", {old, harbour}, false,
         {{K::Space, T::None, "", 0, false, ""},
          {K::Row, T::RemoteWorkspace, harbour.label, 1, true, harbour.hover},
          {K::Label, T::OfflineRegistrations, std::string(kOfflineRegistrationsRow), 0, false, ""}}},
        {"offline open", {old, harbour}, true,
         {{K::Space, T::None, "", 0, false, ""},
          {K::Row, T::RemoteWorkspace, harbour.label, 1, true, harbour.hover},
          {K::Label, T::OfflineRegistrations, std::string(kOfflineRegistrationsRow), 0, false, ""},
          {K::Note, T::None, std::string(kOfflineRegistrationsNote), 0, false, ""},
          {K::Row, T::RemoteWorkspace, old.label, 0, false, old.hover}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TeamSidebar sidebar = two_workspaces();
        sidebar.remote_directory = c.rows;
        sidebar.offline_registrations_open = c.open;
        const auto lines = sidebar_lines(sidebar);
        // Finds the line after "Create workspace" by its target, so the test does not depend on
        // how many rooms stand above it.
        std::size_t first = 0;
        while (first < lines.size() && lines[first].target != T::CreateWorkspace) ++first;
        ++first;
        // The directory only adds lines and takes none of the others away; with no rows it does
        // not even add its space.
        ASSERT_EQ(lines.size(), sidebar_lines(two_workspaces()).size() + c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            const SidebarLine& l = lines[first + i];
            EXPECT_EQ(l.kind, c.want[i].kind);
            EXPECT_EQ(l.target, c.want[i].target);
            EXPECT_EQ(l.text, c.want[i].text);
            EXPECT_EQ(l.id, c.want[i].id);
            EXPECT_EQ(l.selected, c.want[i].selected);
            EXPECT_EQ(l.hover, c.want[i].hover);
        }
        // The team follows the directory.
        EXPECT_EQ(lines[first + c.want.size()].kind, K::Space);
        EXPECT_EQ(lines[first + c.want.size() + 1].text, "Team");
    }
}

TEST(SidebarLayout, TopsAddHeightsAndGapsUntilTheFirstNote) {
    const auto lines = sidebar_lines(two_workspaces());
    const auto tops = sidebar_line_tops(lines);
    ASSERT_EQ(tops.size(), lines.size());
    // 12 of space, two rows of 38 and "What's new" of 52 with their 4-point gaps, 16 of space, the heading.
    EXPECT_EQ(tops[0], 0.0f);
    EXPECT_EQ(tops[1], 12.0f);
    EXPECT_EQ(tops[2], 54.0f);
    EXPECT_EQ(tops[5], 168.0f);
    EXPECT_EQ(tops[6], 190.0f);  // Harbour
    // A gap of 4 points follows a row, a room or a heading but not a space: this line is at 190 +
    // 38 + 4 = 232, while "Team" follows a space and is at 436 + 18 = 454.
    EXPECT_EQ(tops[7], 232.0f);  // Docks
    EXPECT_EQ(tops[9], 292.0f);  // Quarry
    EXPECT_EQ(tops[11], 364.0f);  // Office
    EXPECT_EQ(tops[12], 394.0f);  // Create workspace
    EXPECT_EQ(tops[14], 454.0f);  // Team
    EXPECT_EQ(tops[15], 476.0f);  // the first note
    // The note itself still has a top, 454 + 18 + 4 = 476, but its height is not known, so nothing
    // after it can be placed.
    EXPECT_EQ(tops[16], std::nullopt);

    EXPECT_EQ(find_sidebar_line(lines, SidebarTarget::Workspace, kQuarry.value()), 9u);
    // The room alone is not enough: the workspace must match as well, or a room could be found
    // under a workspace that does not own it.
    EXPECT_EQ(find_sidebar_line(lines, SidebarTarget::Room, kQuarry.value(), kOffice), 11u);
    EXPECT_EQ(find_sidebar_line(lines, SidebarTarget::Room, kHarbour.value(), kLighthouse), 8u);
    EXPECT_EQ(find_sidebar_line(lines, SidebarTarget::Room, kHarbour.value(), kOffice), std::nullopt) << "another's room";
    // Lines without an identity, such as spaces, also have id 0, so a search that left out the
    // target would find one of them.
    EXPECT_EQ(find_sidebar_line(lines, SidebarTarget::Terminal, 0), std::nullopt);
}

TEST(SidebarLayout, TeamRowsCarryTheirStatusAndTarget) {
    TeamSidebar sidebar;
    // Most sources get a number of their own, so a line that took its id from the wrong one would
    // fail: desk 4 for the terminal, desk 2 for the agent, 90 for the kept agent, 3 for the
    // history entry.
    sidebar.terminals = {{DeskId{4}, "shell", "Running", true}};
    AgentRow agent;
    agent.desk = DeskId{2};
    agent.name = "Ada";
    agent.status = TeamAgentStatus::Working;
    sidebar.agents = {agent};
    sidebar.kept_agents = {{storage::AgentId{90}, "Cy"}};
    sidebar.saved_terminals = {{0, "probe", true}};
    sidebar.history = {{3, "Fix the build", "Codex \u00B7 0123abcd", "hover"}};
    const auto lines = sidebar_lines(sidebar);
    // Returns a reference into lines, which must outlive each use. The first line with the text
    // wins, so the texts have to differ.
    auto find = [&](std::string_view text) -> const SidebarLine& {
        for (const SidebarLine& l : lines)
            if (l.text == text) return l;
        ADD_FAILURE() << text;
        return lines.front();
    };
    EXPECT_EQ(find("shell").target, SidebarTarget::Terminal);
    EXPECT_EQ(find("shell").id, 4u);
    EXPECT_EQ(find("shell").detail, "Running");
    EXPECT_TRUE(find("shell").selected);
    EXPECT_FLOAT_EQ(find("shell").height, kSidebarTwoLineRowHeight);
    EXPECT_EQ(find("Ada").target, SidebarTarget::Agent);
    EXPECT_EQ(find("Ada").id, 2u);
    EXPECT_EQ(find("Ada").detail, "Working");
    EXPECT_EQ(find("Cy").kind, SidebarLineKind::Agent);
    EXPECT_EQ(find("Cy").target, SidebarTarget::KeptAgent);
    EXPECT_EQ(find("Cy").id, 90u) << "the kept agent's identity";
    EXPECT_EQ(find("Cy").detail, kKeptNotRunning);
    // The history holds a single entry, so id 3 comes from the entry's own field and not from its
    // index, which is 0.
    EXPECT_EQ(find("Fix the build").id, 3u) << "the history entry's position";
    EXPECT_EQ(find("probe").kind, SidebarLineKind::Label);
    // A saved terminal opens its launch settings and carries its switch.
    EXPECT_EQ(find("probe").target, SidebarTarget::SavedTerminal);
    EXPECT_EQ(find("probe").id, 0u) << "the profile's position";
    EXPECT_EQ(find("probe").hover, kSavedTerminalHover);
    EXPECT_EQ(find("probe").startup, std::optional<bool>(true));
    EXPECT_EQ(find("shell").startup, std::nullopt);
    EXPECT_EQ(find("Fix the build").detail, "Codex \u00B7 0123abcd");
    EXPECT_EQ(find("Fix the build").kind, SidebarLineKind::Preview) << "its detail is its second line";
    EXPECT_EQ(find("Fix the build").hover, "hover");
    for (const SidebarLine& l : lines) {
        EXPECT_NE(l.text, kNoAgentsNote);
        EXPECT_NE(l.text, kNoHistoryNote);
    }
}

// Each agent row: its robot's role, whether it has a status dot, and its
// startup marker (on while the agent loads on startup), from its kind.
TEST(SidebarLayout, AgentRowsCarryTheirRobotDotAndMarker) {
    TeamSidebar sidebar;
    auto running = [](std::uint64_t desk, std::string name, TeamAgentStatus status, AgentRole role,
                      std::optional<AgentStartupRequest> startup) {
        AgentRow a;
        a.desk = DeskId{desk};
        a.name = std::move(name);
        a.status = status;
        a.role = role;
        a.startup = std::move(startup);
        return a;
    };
    // The marker is the reverse of the request's last field, which says that the start is held
    // back: false gives on, true gives off. No request gives no marker, and a stopped agent has
    // none even with a request.
    sidebar.agents = {
        running(1, "kept, loads on startup", TeamAgentStatus::Ready, AgentRole::WorkspaceManager,
                AgentStartupRequest{1, 1, "r", false}),
        running(2, "kept, held back", TeamAgentStatus::Working, AgentRole::RoomManager,
                AgentStartupRequest{2, 1, "r", true}),
        running(3, "not kept", TeamAgentStatus::NeedsInput, AgentRole::Worker, std::nullopt),
        running(4, "stopped manager", TeamAgentStatus::Stopped, AgentRole::RoomManager,
                AgentStartupRequest{4, 1, "r", false}),
    };
    sidebar.kept_agents = {{storage::AgentId{7}, "saved manager", AgentRole::RoomManager, {7, 0, "r7", false}},
                           {storage::AgentId{8}, "saved, held back", AgentRole::Worker, {8, 0, "r8", true}}};
    // A row from another computer brings its role as a number, and its last field is reversed in
    // the same way: true gives a marker that is off. Neither remote row has a dot, not even the
    // one that is working.
    RemoteTeamRow remote_kept{9, std::nullopt, 100003, "remote kept", "Saved", "rev", false, 1, true};
    RemoteTeamRow remote_live{5, std::nullopt, 64, "remote live", "Working", std::nullopt, false, 2, std::nullopt};
    sidebar.remote_team = {remote_kept, remote_live};
    struct Want {
        std::string name;
        std::string detail;
        std::uint8_t role;
        bool dot;
        std::optional<bool> startup;
    };
    // The roles as numbers: 0 for a worker, 1 for a room manager, 2 for a workspace manager.
    const Want wants[] = {
        {"kept, loads on startup", "Ready", 2, true, true},
        {"kept, held back", "Working", 1, true, false},
        {"not kept", "Needs input", 0, true, std::nullopt},
        {"stopped manager", "Stopped", 0, true, std::nullopt},
        {"saved manager", std::string(kKeptNotRunning), 1, false, true},
        {"saved, held back", std::string(kKeptNotRunning), 0, false, false},
        {"remote kept", "Saved", 1, false, false},
        {"remote live", "Working", 2, false, std::nullopt},
    };
    const auto lines = sidebar_lines(sidebar);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const SidebarLine& l) { return l.text == w.name; });
        ASSERT_NE(line, lines.end());
        EXPECT_EQ(line->kind, SidebarLineKind::Agent);
        EXPECT_EQ(line->detail, w.detail);
        EXPECT_EQ(line->role, w.role);
        EXPECT_EQ(line->status_dot, w.dot);
        EXPECT_EQ(line->startup, w.startup);
        EXPECT_FLOAT_EQ(line->height, kSidebarAgentRowHeight);
    }
}

// An agent's robot is chosen by its identity: a renamed agent keeps its look
// in the team list, as on the campus and its desk; a row without an identity
// (another computer's team) keeps its name's.
TEST(SidebarLayout, AnAgentsRobotFollowsItsIdentityNotItsName) {
    // Builds the same three agents, with the same identities, under a given name, so whatever
    // differs between two calls comes from the name alone.
    auto robot_of = [](const std::string& name) {
        TeamSidebar sidebar;
        AgentRow a;
        a.desk = DeskId{3};
        a.agent_id = 41;
        a.name = name;
        sidebar.agents = {a};
        sidebar.kept_agents = {{storage::AgentId{42}, name + " kept", AgentRole::Worker, {42, 0, "r", false}}};
        sidebar.remote_team = {{5, std::nullopt, 64, name + " remote", "Working", std::nullopt, false, 0, std::nullopt}};
        std::vector<std::string> robots;
        for (const SidebarLine& l : sidebar_lines(sidebar))
            if (l.kind == SidebarLineKind::Agent) robots.push_back(l.robot.empty() ? l.text : l.robot);
        return robots;
    };
    const std::vector<std::string> before = robot_of("Claude 7"), after = robot_of("Harbour pilot");
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0], after[0]) << "running";
    // With identity 41 the name passed in plays no part; identity 0 stands for none and gives the
    // name back.
    EXPECT_EQ(before[0], campus::robot_identity(41, "anything"));
    EXPECT_EQ(before[1], after[1]) << "kept";
    EXPECT_NE(before[0], before[1]) << "two agents, two identities";
    EXPECT_EQ(before[2], "Claude 7 remote");
    EXPECT_EQ(campus::robot_identity(0, "Shell 2"), "Shell 2") << "a terminal keeps its name's robot";
}

// While a host's workspace is shown its team ends the list with 18 points of
// space and the host's History / File changes switch; none of the local
// workspace's saved terminals, history or process note follow.
TEST(SidebarLayout, AHostsTeamEndsInItsHistoryOrChanges) {
    TeamSidebar sidebar = two_workspaces();
    sidebar.remote = true;
    sidebar.no_agents_note = false;
    sidebar.remote_team = {{5, std::nullopt, 64, "remote live", "Working", std::nullopt, false, 0, std::nullopt}};
    // A local entry is needed here: with an empty history, its absence from the list would prove
    // nothing.
    sidebar.history = {{0, "local session", "Codex \u00B7 abcdefgh", "hover"}};
    const auto lines = sidebar_lines(sidebar);
    ASSERT_GE(lines.size(), 4u);
    const std::size_t n = lines.size();
    EXPECT_EQ(lines[n - 4].text, "Team");
    EXPECT_EQ(lines[n - 3].target, SidebarTarget::RemoteTeamMember);
    EXPECT_EQ(lines[n - 2].kind, SidebarLineKind::Space);
    EXPECT_FLOAT_EQ(lines[n - 2].height, 18.0f);
    EXPECT_EQ(lines[n - 1].kind, SidebarLineKind::HostHistory);
    for (const SidebarLine& l : lines) {
        EXPECT_NE(l.target, SidebarTarget::HistoryEntry);
        EXPECT_NE(l.text, kHistoryHeading);
        EXPECT_NE(l.text, kLocalProcessModeHeading);
    }
    // What the view draws there has no fixed height; nothing follows it.
    const auto tops = sidebar_line_tops(lines);
    // No note comes before the last line, so the heights above it are all known and its top can be
    // summed.
    EXPECT_TRUE(tops[n - 1].has_value());

    // The local list has no such line.
    for (const SidebarLine& l : sidebar_lines(two_workspaces())) EXPECT_NE(l.kind, SidebarLineKind::HostHistory);
}

// The row's frame sits 2 points inside its line above and below; its robot,
// dot, name and marker sit 8 × 7 inside the frame, 8 points apart; the name
// keeps 26 points free for the marker only when there is one.
TEST(SidebarLayout, AnAgentRowsRobotDotNameAndMarkerSitWhereTheFrameAndSpacingPutThem) {
    EXPECT_FLOAT_EQ(kSidebarAgentRowHeight, 58.0f);
    // The line's 58 points are 2 + 54 + 2 around the frame, and the frame's 54 are 7 + 40 + 7
    // around the robot.
    const ui::Rect line{100, 200, 352, 258};
    const AgentRowPlaces all = agent_row_places(line, true, true);
    EXPECT_EQ(all.frame, (ui::Rect{100, 202, 352, 256}));
    EXPECT_EQ(all.sprite, (ui::Rect{108, 209, 148, 249}));
    // The dot is 9 points across and centred on the frame's middle, 229: 229 - 4.5 = 224.5. It
    // starts at 148 + 8 = 156, and the name 8 points after it, at 165 + 8 = 173.
    EXPECT_EQ(all.dot, (ui::Rect{156, 224.5f, 165, 233.5f}));
    // The name ends at 344 - 26 = 318, which leaves 20 points for the marker and 6 before it.
    EXPECT_EQ(all.text, (ui::Rect{173, 209, 318, 249}));
    EXPECT_EQ(all.startup, (ui::Rect{324, 219, 344, 239}));
    const AgentRowPlaces bare = agent_row_places(line, false, false);
    EXPECT_EQ(bare.sprite, all.sprite);
    EXPECT_EQ(bare.dot.width(), 0.0f);
    // Without a dot the name moves left into its place, at 156; without a marker it runs to the
    // frame's inner edge, 352 - 8 = 344.
    EXPECT_EQ(bare.text, (ui::Rect{156, 209, 344, 249}));
    EXPECT_EQ(bare.startup.width(), 0.0f);
}

TEST(SidebarLayout, ASavedTerminalsControlsEndItsLine) {
    // Both controls are squares of 20 points here, the line's height. Forget takes the right end,
    // 214 - 20 = 194, and the startup switch stands 4 points before it: 194 - 4 - 20 = 170.
    const SavedTerminalControls c = saved_terminal_controls({10, 100, 214, 120});
    EXPECT_EQ(c.forget, (ui::Rect{194, 100, 214, 120}));
    EXPECT_EQ(c.startup, (ui::Rect{170, 100, 190, 120}));
}

}  // namespace
}  // namespace vantoril::window::testing
