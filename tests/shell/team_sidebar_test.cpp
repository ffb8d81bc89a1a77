/*
 * Checks how application settings, window state and desk facts become sidebar rows, and how those
 * rows become drawn lines. The local tests fill a Fixture, pass it through build_team_sidebar and
 * compare the resulting rows, sometimes going on to sidebar_lines for the flattened list. The
 * remote tests start from a parsed JSON document, which build_remote_team or the sidebar builder
 * turns into the host's team, and then ask what a click or a startup marker on a row would
 * request. Tests share no state: those that need a Fixture make their own and change its fields
 * between builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "commands/record_revisions.h"
#include "json/text_reader.h"
#include "storage/settings_json.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "support/json_text.h"

namespace vantoril::window {
namespace {

// Two workspaces with ids 3 and 7 that differ from their positions 0 and 1, so a mix-up of id and
// index shows. Lab (7) is selected, which makes anything a test places in workspace 3 a row that
// the local team must leave out.
struct Fixture {
    storage::Settings settings;
    WindowState state;
    std::vector<TerminalDeskFacts> terminals;
    std::vector<AgentDeskFacts> agents;
    manager::ManagerSnapshot manager;

    Fixture() {
        settings.workspaces.resize(2);
        settings.workspaces[0].id = storage::WorkspaceId{3};
        settings.workspaces[0].name = "Home";
        settings.workspaces[1].id = storage::WorkspaceId{7};
        settings.workspaces[1].name = "Lab";
        settings.workspaces[1].groups = {"Build"};
        // Room names and room ids are two lists matched by position, so a test that changes one
        // has to change the other in step. Here Build is room 10.
        settings.workspaces[1].group_ids = {storage::GroupId{10}};
        state.selected_workspace = storage::WorkspaceId{7};
    }

    // Reads the fields as they stand at the call, so a test can change one field, build again and
    // compare. The host document and the selected remote agent are not passed here; tests that
    // need them fill in the input themselves.
    TeamSidebar build(bool remote = false) const {
        return build_team_sidebar({settings, state, terminals, agents, manager, remote});
    }
};

// The desk id is derived from the agent id, so agent 3 sits at DeskId{103}, the value tests use to
// select it. The fixed generation 2 comes back as the second value of a running agent's startup
// request.
AgentDeskFacts agent(std::string name, std::uint64_t id, std::uint64_t workspace) {
    AgentDeskFacts a;
    a.name = std::move(name);
    a.agent_id = id;
    a.generation = 2;
    a.workspace_id = storage::WorkspaceId{workspace};
    a.desk = DeskId{100 + id};
    return a;
}

// The terminal belongs to no room unless a test sets one. Desk ids are given by the caller, and
// the tests use numbers from 40 up to stay clear of the agents' 100 + id.
TerminalDeskFacts terminal(std::string name, std::uint64_t desk, std::uint64_t workspace, bool exited = false) {
    TerminalDeskFacts t{std::move(name), storage::WorkspaceId{workspace}, storage::kNoGroup, exited};
    t.desk = DeskId{desk};
    return t;
}

// A saved agent profile. It is tied to a running desk through agent_id, so a test makes an agent
// both kept and running by giving the same id here and to agent().
storage::ConversationProfile kept(std::string name, std::uint64_t agent_id, std::uint64_t workspace_id,
                                  bool startup_disabled = false) {
    storage::ConversationProfile c;
    c.name = std::move(name);
    c.agent_id = agent_id;
    c.workspace_id = workspace_id;
    c.runtime.startup_disabled = startup_disabled;
    return c;
}

TEST(TeamSidebar, WorkspaceRowsAndTopRows) {
    Fixture f;
    auto sidebar = f.build();
    ASSERT_EQ(sidebar.workspaces.size(), 2u);
    EXPECT_EQ(sidebar.workspaces[1].name, "Lab");
    EXPECT_FALSE(sidebar.workspaces[0].selected);
    EXPECT_TRUE(sidebar.workspaces[1].selected);
    EXPECT_FALSE(sidebar.settings_selected);

    // Both page flags are set, and release_notes_open is never cleared below, which matters for
    // the last remote checks.
    f.state.settings_page_open = true;
    f.state.release_notes_open = true;
    sidebar = f.build();
    EXPECT_FALSE(sidebar.workspaces[1].selected);
    EXPECT_TRUE(sidebar.settings_selected);
    EXPECT_TRUE(sidebar.release_notes_selected);

    f.state.settings_page_open = false;
    // Ada is put in the selected workspace so that the empty agent list below is the work of the
    // remote flag and not of missing data. The note about having no agents stays off as well,
    // although the list is empty.
    f.agents = {agent("Ada", 1, 7)};
    sidebar = f.build(true);
    EXPECT_FALSE(sidebar.workspaces[1].selected);  // a remote workspace is open
    EXPECT_TRUE(sidebar.agents.empty());
    EXPECT_FALSE(sidebar.no_agents_note);
    // Nor is a page of this window lit while the host's workspace is shown.
    f.state.settings_page_open = true;
    f.state.connections_page_open = true;
    sidebar = f.build(true);
    EXPECT_FALSE(sidebar.settings_selected);
    EXPECT_FALSE(sidebar.connections_selected);
    EXPECT_FALSE(sidebar.release_notes_selected);
    // The same state built as local lights the page, which shows that the false values above come
    // from the remote flag alone.
    EXPECT_TRUE(f.build(false).connections_selected);
}

TEST(TeamSidebar, WorkspaceRowsCarryTheirRooms) {
    Fixture f;
    f.settings.workspaces[0].groups = {"North", "South"};
    f.settings.workspaces[0].group_ids = {storage::GroupId{1}, storage::GroupId{2}};
    // Selection moves to the workspace at index 0, whose id is 3. Room 2 is its second room, so a
    // match on position instead of id would light the wrong one or none.
    f.state.selected_workspace = storage::WorkspaceId{3};
    f.state.selected_room = storage::GroupId{2};
    auto sidebar = f.build();
    EXPECT_EQ(sidebar.workspaces[0].id, storage::WorkspaceId{3});
    ASSERT_EQ(sidebar.workspaces[0].rooms.size(), 2u);
    EXPECT_EQ(sidebar.workspaces[0].rooms[0].name, "North");
    EXPECT_FALSE(sidebar.workspaces[0].rooms[0].selected);
    EXPECT_EQ(sidebar.workspaces[0].rooms[1].id, storage::GroupId{2});
    EXPECT_TRUE(sidebar.workspaces[0].rooms[1].selected);
    ASSERT_EQ(sidebar.workspaces[1].rooms.size(), 1u);
    EXPECT_EQ(sidebar.workspaces[1].rooms[0].name, "Build");
    EXPECT_FALSE(sidebar.workspaces[1].rooms[0].selected) << "only the selected workspace has a selected room";

    // The application settings page covers the workspace: no room shows selected.
    f.state.settings_page_open = true;
    sidebar = f.build();
    EXPECT_FALSE(sidebar.workspaces[0].rooms[1].selected);
}

TEST(TeamSidebar, LocalTeamRows) {
    Fixture f;
    // One terminal is in the other workspace and drops out. The exited one stays listed and
    // differs from the running one by its status, so two rows are expected.
    f.terminals = {terminal("home shell", 40, 3), terminal("lab shell", 41, 7), terminal("old", 42, 7, true)};
    f.agents = {agent("Home agent", 1, 3), agent("Ada", 2, 7), agent("Bo", 3, 7)};
    // The four profiles cover each outcome: Ada is kept and running, Cy is kept and not running,
    // and the last two belong to workspace 3. That leaves Cy as the one kept row.
    f.settings.conversations = {kept("Ada", 2, 7, true), kept("Cy", 4, 7), kept("Elsewhere", 5, 3),
                                kept("Home agent", 1, 3)};
    // The record is joined to Bo by agent id 3, and its workspace scope is what gives Bo's row the
    // WorkspaceManager role.
    manager::ManagerRecord lead;
    lead.agent_id = 3;
    lead.scope.value = manager::WorkspaceScope{7};
    f.manager.managers = {lead};
    // 103 is Bo's desk, from 100 + 3. Ada's desk is 102 and must stay unselected.
    f.state.selected_agent = DeskId{103};

    auto sidebar = f.build();
    ASSERT_EQ(sidebar.terminals.size(), 2u);
    EXPECT_EQ(sidebar.terminals[0].desk, DeskId{41});
    EXPECT_EQ(sidebar.terminals[0].status, "Running");
    EXPECT_EQ(sidebar.terminals[1].status, "Exited");

    ASSERT_EQ(sidebar.agents.size(), 2u);
    EXPECT_EQ(sidebar.agents[0].desk, DeskId{102});
    // This is the profile's index in settings.conversations, and 0 is a real answer here: Ada's
    // profile comes first. Bo has no profile, so his row has neither an index nor a startup
    // request.
    EXPECT_EQ(sidebar.agents[0].kept, 0u);
    ASSERT_TRUE(sidebar.agents[0].startup);
    // The request holds agent id 2, generation 2, the digest of the profile as it is now, and the
    // wanted setting. Ada's startup is disabled, so the marker asks to enable it and the last
    // value is true.
    EXPECT_EQ(*sidebar.agents[0].startup,
              (AgentStartupRequest{2, 2, conversation_profile_json_digest_hex(f.settings.conversations[0]), true}));
    // The digest is 64 hex characters, that is 32 bytes written as text.
    EXPECT_EQ(sidebar.agents[0].startup->expected_profile.size(), 64u);
    EXPECT_FALSE(sidebar.agents[0].selected);
    EXPECT_EQ(sidebar.agents[1].role, AgentRole::WorkspaceManager);
    EXPECT_FALSE(sidebar.agents[1].kept);
    EXPECT_FALSE(sidebar.agents[1].startup);
    EXPECT_TRUE(sidebar.agents[1].selected);

    // A kept agent that runs is listed once, as a running agent.
    ASSERT_EQ(sidebar.kept_agents.size(), 1u);
    EXPECT_EQ(sidebar.kept_agents[0].agent, storage::AgentId{4});
    EXPECT_EQ(sidebar.kept_agents[0].name, "Cy");
    EXPECT_FALSE(sidebar.no_agents_note);
}

// A kept agent that does not run shows its manager role's robot, and its
// marker asks to flip its startup setting against its profile's digest.
TEST(TeamSidebar, AKeptAgentsRowCarriesItsRoleAndItsStartupRequest) {
    Fixture f;
    f.settings.conversations = {kept("Cy", 4, 7), kept("Dee", 6, 7, true)};
    // Puts Cy in room 10 of workspace 7, the same pair that the manager record's scope names
    // below.
    f.settings.conversations[0].group_id = 10;
    manager::ManagerRecord room_lead;
    room_lead.agent_id = 4;
    room_lead.scope.value = manager::GroupScope{7, 10};
    f.manager.managers = {room_lead};
    const TeamSidebar sidebar = f.build();
    ASSERT_EQ(sidebar.kept_agents.size(), 2u);
    EXPECT_EQ(sidebar.kept_agents[0].role, AgentRole::RoomManager);
    // An agent that is not running has no generation, so the second value is 0 where a running
    // agent's request carries its own. Cy's startup is enabled now, so the request asks to disable
    // it.
    EXPECT_EQ(sidebar.kept_agents[0].startup,
              (AgentStartupRequest{4, 0, conversation_profile_json_digest_hex(f.settings.conversations[0]), false}));
    EXPECT_EQ(sidebar.kept_agents[1].role, AgentRole::Worker);
    EXPECT_EQ(sidebar.kept_agents[1].startup,
              (AgentStartupRequest{6, 0, conversation_profile_json_digest_hex(f.settings.conversations[1]), true}))
        << "enabling what is now disabled";
    EXPECT_EQ(sidebar.kept_agents[1].startup.expected_profile.size(), 64u);
}

// The host's rows read their robot from "role", as text or as an object of one
// key, and carry a startup marker only for an agent the host keeps.
TEST(RemoteTeam, RowsReadTheirRoleAndTheirKeptAgentsStartup) {
    json::Value doc = test::parse_json(R"({
      "campus": [[
        {"agent": 1, "id": 64, "role": {"GroupManager": null}},
        {"agent": 2, "id": 65, "role": "Reviewer"},
        {"agent": 3, "id": 100003, "role": "WorkspaceManager"},
        {"agent": 4, "id": 100004, "role": {"GroupManager": null, "WorkspaceManager": null}},
        {"terminal": 5, "id": 5}
      ]],
      "kept_agents": [
        {"profile": {"agent_id": 3, "runtime": {"startup_disabled": true}}, "revision": "r3"},
        {"profile": {"agent_id": 4}}
      ]
    })");
    const auto rows = build_remote_team(doc, std::nullopt);
    // Stops the test on a wrong size, because the loop below uses the number of rows to index the
    // five expected entries.
    ASSERT_EQ(rows.size(), 5u);
    struct Want {
        std::uint8_t role;
        std::optional<bool> startup_disabled;
        std::optional<AgentStartupRequest> startup;
    };
    // In document order: an object with one known key gives role 1, the unknown text "Reviewer"
    // gives 0, "WorkspaceManager" gives 2, an object with two keys gives 0 and a terminal gives 0.
    // Agents 1 and 2 are absent from kept_agents and get no startup. Agent 4 is listed without
    // runtime or revision, and it still gets a request, with startup taken as not disabled.
    const Want wants[] = {
        {1, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},
        {2, true, AgentStartupRequest{3, 0, "r3", true}},
        {0, false, AgentStartupRequest{4, 0, "", false}},
        {0, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].role, wants[i].role);
        EXPECT_EQ(rows[i].startup_disabled, wants[i].startup_disabled);
        EXPECT_EQ(remote_team_startup(rows[i]), wants[i].startup);
    }
}

// A running agent's row names the first state that holds, in a fixed order,
// whatever its desk's header and the campus say of it.
TEST(TeamSidebar, AnAgentRowNamesTheFirstStateThatHolds) {
    struct Case {
        std::string_view name;
        bool exited, session, handshake, awaiting, turn, provider_id;
        DeskStatus console;
        std::string_view word;
    };
    // Each case leaves later states true as well, so the word proves the order and not just the
    // match. In a2 the missing session gives Starting although the handshake, the waiting and the
    // turn are all set. In a5 the active turn wins over the missing provider session id, which by
    // itself gives Setup in a8. In a6 and a7 the console's account limit and pause do not reach
    // the row.
    const Case cases[] = {
        {"a1", true, true, true, true, true, true, DeskStatus::Working, "Stopped"},
        {"a2", false, false, true, true, true, true, DeskStatus::Connecting, "Starting"},
        {"a3", false, true, false, true, true, true, DeskStatus::Connecting, "Connecting"},
        {"a4", false, true, true, true, true, true, DeskStatus::NeedsApproval, "Needs input"},
        {"a5", false, true, true, false, true, false, DeskStatus::Working, "Working"},
        {"a6", false, true, true, false, false, true, DeskStatus::AccountLimit, "Ready"},
        {"a7", false, true, true, false, false, true, DeskStatus::Paused, "Ready"},
        {"a8", false, true, true, false, false, false, DeskStatus::Ready, "Setup"},
        {"a9", false, true, true, false, false, true, DeskStatus::Ready, "Ready"},
    };
    Fixture f;
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        // Ids run from 1 to 9 in case order, so a9 is agent 9, the one the manager record below
        // names.
        AgentDeskFacts a = agent(std::string(c.name), id++, 7);
        a.room_id = storage::GroupId{10};
        a.exited = c.exited;
        a.has_protocol_session = c.session;
        a.handshake_done = c.handshake;
        a.awaiting_user = c.awaiting;
        a.turn_active = c.turn;
        a.has_provider_session_id = c.provider_id;
        a.console_status = c.console;
        f.agents.push_back(a);
    }
    // A manager record that needs attention does not change its agent's row.
    manager::ManagerRecord lead;
    lead.agent_id = 9;
    lead.scope.value = manager::WorkspaceScope{7};
    lead.state = manager::ManagerRunState::NeedsAttention;
    f.manager.managers = {lead};

    const auto sidebar = f.build();
    const auto lines = sidebar_lines(sidebar);
    ASSERT_EQ(sidebar.agents.size(), std::size(cases));
    for (const Case& c : cases) {
        // Rows are found by name, so this test does not depend on their order; that is checked
        // separately at the end.
        const auto row = std::find_if(sidebar.agents.begin(), sidebar.agents.end(),
                                      [&](const AgentRow& r) { return r.name == c.name; });
        ASSERT_NE(row, sidebar.agents.end()) << c.name;
        EXPECT_EQ(team_agent_status_word(row->status), c.word) << c.name;
        // The state word must also survive the flattening into lines, where it is the detail
        // beside the agent's name.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const SidebarLine& l) { return l.text == c.name && l.detail == c.word; }))
            << c.name;
    }
    // The desk's header and the campus keep their own state words.
    EXPECT_EQ(shown_agent_state(f.agents[5], f.manager).word, "Account limit");
    EXPECT_EQ(shown_agent_state(f.agents[6], f.manager).word, "Paused");
    // Index 8 is a9, whose row read Ready above. Its console status is Ready too, so this word
    // comes from the manager record.
    EXPECT_EQ(shown_agent_state(f.agents[8], f.manager).word, "Needs attention");
}

TEST(TeamSidebar, TheSelectedRowsStaySelectedWhenEarlierOnesAreGone) {
    Fixture f;
    f.settings.workspaces[0].groups = {"North"};
    f.settings.workspaces[0].group_ids = {storage::GroupId{1}};
    f.settings.workspaces[1].groups = {"Build", "Review"};
    f.settings.workspaces[1].group_ids = {storage::GroupId{10}, storage::GroupId{11}};
    f.terminals = {terminal("lab shell", 40, 7), terminal("lab watch", 41, 7)};
    f.agents = {agent("Ada", 2, 7), agent("Bo", 3, 7)};
    f.state.selected_workspace = storage::WorkspaceId{7};
    f.state.selected_room = storage::GroupId{11};
    f.state.selected_agent = DeskId{103};
    f.state.selected_terminal = DeskId{41};
    // Gathers the names of the selected rows in a fixed order: workspace, its rooms, terminals,
    // agents. Since it collects all of them, a second row wrongly lit in the same list makes the
    // comparison fail too.
    auto selected = [](const TeamSidebar& sidebar) {
        std::vector<std::string> out;
        for (const WorkspaceRow& w : sidebar.workspaces) {
            if (w.selected) out.push_back(w.name);
            for (const RoomRow& r : w.rooms)
                if (r.selected) out.push_back(r.name);
        }
        for (const TerminalRow& t : sidebar.terminals)
            if (t.selected) out.push_back(t.name);
        for (const AgentRow& a : sidebar.agents)
            if (a.selected) out.push_back(a.name);
        return out;
    };
    const std::vector<std::string> want = {"Lab", "Review", "lab watch", "Bo"};
    EXPECT_EQ(selected(f.build()), want);

    // The first workspace, the first room, the first terminal and the first agent go.
    f.settings.workspaces.erase(f.settings.workspaces.begin());
    // With the first workspace erased, index 0 is now Lab, so this removes Build. The name and the
    // id go together to keep the two lists matched.
    f.settings.workspaces[0].groups.erase(f.settings.workspaces[0].groups.begin());
    f.settings.workspaces[0].group_ids.erase(f.settings.workspaces[0].group_ids.begin());
    f.terminals.erase(f.terminals.begin());
    f.agents.erase(f.agents.begin());
    // Each selected item has moved from position 1 to 0 while the state is untouched. The same
    // four names prove that selection follows ids and not positions.
    EXPECT_EQ(selected(f.build()), want);

    // The selected room goes: the workspace stands for its first room.
    f.settings.workspaces[0].groups = {"Build"};
    f.settings.workspaces[0].group_ids = {storage::GroupId{10}};
    // The state still names room 11, which no longer exists. The builder falls back to room 10 for
    // display, and the other three selections are not disturbed.
    EXPECT_EQ(selected(f.build()), (std::vector<std::string>{"Lab", "Build", "lab watch", "Bo"}));
}

TEST(TeamSidebar, EmptyWorkspaceShowsTheNote) {
    Fixture f;
    // The single terminal is in workspace 3, so the selected workspace has nothing to list.
    f.terminals = {{"home shell", storage::WorkspaceId{3}, storage::kNoGroup, false}};
    EXPECT_TRUE(f.build().no_agents_note);
    f.settings.conversations = {kept("Cy", 4, 7)};
    // A kept agent is enough to remove the note, even though none is running.
    EXPECT_FALSE(f.build().no_agents_note);
}

TEST(TeamSidebar, SavedTerminalsAndHistory) {
    Fixture f;
    f.settings.profiles.resize(3);
    f.settings.profiles[0].name = "home";
    f.settings.profiles[0].workspace = 0;
    f.settings.profiles[1].name = "build";
    // A saved terminal names its workspace by index, so 1 means Lab. Session records below use the
    // id instead, where Lab is 7.
    f.settings.profiles[1].workspace = 1;
    f.settings.profiles[1].startup = true;
    f.settings.profiles[2].name = "watch";
    f.settings.profiles[2].workspace = 1;
    auto record = [](std::string label, std::string session, std::uint64_t workspace, providers::ProviderCli p) {
        storage::ProviderSessionRecord r;
        r.label = std::move(label);
        r.session_id = std::move(session);
        r.workspace_id = workspace;
        r.provider = p;
        return r;
    };
    // Stored oldest first and shown newest first. The record at index 2 becomes the first row, the
    // one for workspace 3 is skipped, and index 0 comes last. Each row keeps its index in this
    // list as its entry.
    f.settings.session_history = {record("old", "0123456789ab", 7, providers::ProviderCli::KiroCli),
                                  record("elsewhere", "zz", 3, providers::ProviderCli::Codex),
                                  record("new", "abc", 7, providers::ProviderCli::ClaudeCode)};
    auto sidebar = f.build();
    ASSERT_EQ(sidebar.saved_terminals.size(), 2u);
    EXPECT_EQ(sidebar.saved_terminals[0].profile, 1u);
    EXPECT_TRUE(sidebar.saved_terminals[0].startup);
    EXPECT_EQ(sidebar.saved_terminals[1].name, "watch");
    ASSERT_EQ(sidebar.history.size(), 2u);
    EXPECT_EQ(sidebar.history[0].entry, 2u);
    EXPECT_EQ(sidebar.history[0].second_line, "Claude Code \u00B7 abc");
    EXPECT_EQ(sidebar.history[1].title, "old");
    // The second line shows the first 8 characters of the session id, so 0123456789ab is cut to
    // 01234567, while the shorter abc above is shown whole. The hover text keeps the full id.
    EXPECT_EQ(sidebar.history[1].second_line, "Kiro CLI \u00B7 01234567");
    EXPECT_EQ(sidebar.history[1].hover,
              "Provider session 0123456789ab. Opens temporarily unless you explicitly keep its agent.");
}

// Space before the saved terminals is kept when there are none; the local
// workspace's history and process mode are not listed while a host's
// workspace is shown, whose team row of the view's selected agent is lit.
TEST(TeamSidebar, TheLocalSectionsBelongToTheLocalTeamOnly) {
    Fixture f;
    // Space lines are written as their height in whole points, so that gaps can be compared in
    // sequence with the headings.
    auto texts = [](const std::vector<SidebarLine>& lines) {
        std::vector<std::string> out;
        for (const SidebarLine& line : lines)
            out.push_back(line.kind == SidebarLineKind::Space ? "space " + std::to_string(int(line.height)) : line.text);
        return out;
    };
    const std::vector<std::string> local = texts(sidebar_lines(f.build()));
    const auto note = std::find(local.begin(), local.end(), std::string(kNoAgentsNote));
    ASSERT_NE(note, local.end());
    EXPECT_EQ(std::vector<std::string>(note + 1, note + 4),
              (std::vector<std::string>{"space 18", "space 18", std::string(kHistoryHeading)}));
    EXPECT_NE(std::find(local.begin(), local.end(), std::string(kLocalProcessModeHeading)), local.end());

    // A saved terminal and a history record are added to the selected workspace, so their absence
    // from the lines below is due to the remote flag and not to empty settings.
    f.settings.profiles.resize(1);
    f.settings.profiles[0].name = "build";
    f.settings.profiles[0].workspace = 1;
    f.settings.session_history.resize(1);
    f.settings.session_history[0].label = "old";
    f.settings.session_history[0].workspace_id = 7;
    const json::Value doc = test::parse_json(
        R"({"campus": [[{"agent": 5, "id": 64, "name": "Ada"}, {"agent": 6, "id": 65, "name": "Bo"}]]})");
    // The last value is the agent id selected in the host's team. It matches Bo, the second campus
    // entry, and has nothing to do with the local selected_agent desk.
    TeamSidebarInput in{f.settings, f.state, f.terminals, f.agents, f.manager, true, &doc, 6};
    const TeamSidebar shown = build_team_sidebar(in);
    EXPECT_TRUE(shown.remote);
    ASSERT_EQ(shown.remote_team.size(), 2u);
    EXPECT_FALSE(shown.remote_team[0].selected);
    EXPECT_TRUE(shown.remote_team[1].selected);
    const std::vector<SidebarLine> lines = sidebar_lines(shown);
    for (const std::string& text : texts(lines)) {
        EXPECT_NE(text, kHistoryHeading);
        EXPECT_NE(text, kLocalProcessModeHeading);
        EXPECT_NE(text, "build");
        EXPECT_NE(text, "old");
    }
    // The host's team ends with its History / File changes, after 18 points of space.
    ASSERT_GE(lines.size(), 3u);
    // The last three lines are the team's last row, a space and the history line. The size check
    // above matters because the subtraction is unsigned and would wrap on a shorter list.
    EXPECT_EQ(lines[lines.size() - 3].text, "Bo");
    EXPECT_TRUE(lines[lines.size() - 3].selected);
    EXPECT_EQ(lines[lines.size() - 2].kind, SidebarLineKind::Space);
    EXPECT_FLOAT_EQ(lines[lines.size() - 2].height, 18.0f);
    EXPECT_EQ(lines.back().kind, SidebarLineKind::HostHistory);
}

TEST(TeamSidebar, LocateFailuresOpenSettings) {
    // Of these codes, a missing provider program is the one that leads to the settings page; the
    // absence of a failure must not open it.
    const std::pair<FailureCode, bool> cases[] = {{FailureCode::provider_cli_missing, true},
                                                  {FailureCode::none, false},
                                                  {FailureCode::save_failed, false},
                                                  {FailureCode::job_assignment_failed, false}};
    for (const auto& [code, opens] : cases)
        EXPECT_EQ(failure_opens_application_settings(code), opens) << static_cast<int>(code);
}

TEST(RemoteTeam, RowsFromTheHostDocument) {
    json::Value doc = test::parse_json(R"({
      "administration": true,
      "campus": [
        [{"agent": 5, "id": 64, "name": "Ada", "bubble": "Working"}, {"terminal": 2, "id": 2}],
        "not a room",
        [],
        [{"agent": 9, "id": 100003}, {"agent": -1, "name": 7}]
      ],
      "kept_agents": [{"profile": {"agent_id": 9}, "revision": "rev9"}, {"profile": {"agent_id": 5}}]
    })");
    // The text entry and the empty room add no rows, and the other two rooms are joined in order,
    // giving 2 + 2 = 4 rows. The second argument is the selected agent, 5.
    auto rows = build_remote_team(doc, 5);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (RemoteTeamRow{5, std::nullopt, 64, "Ada", "Working", std::string(), true, 0, false}));
    // A row without a name or a bubble gets the texts Agent and Saved, terminals included.
    EXPECT_EQ(rows[1], (RemoteTeamRow{std::nullopt, 2, 2, "Agent", "Saved", std::nullopt, false}));
    EXPECT_EQ(rows[2], (RemoteTeamRow{9, std::nullopt, 100003, "Agent", "Saved", "rev9", false, 0, false}));
    // A negative agent number and a number in place of a name are each read as missing. The row
    // itself stays, so later rows keep their places in the team.
    EXPECT_EQ(rows[3], (RemoteTeamRow{std::nullopt, std::nullopt, std::nullopt, "Agent", "Saved", std::nullopt, false}));
    // A campus of the wrong type and a document without one both give an empty team instead of an
    // error.
    EXPECT_TRUE(build_remote_team(test::parse_json(R"({"campus": 4})"), std::nullopt).empty());
    EXPECT_TRUE(build_remote_team(test::parse_json("{}"), std::nullopt).empty());
}

TEST(RemoteTeam, ClicksSelectOrResume) {
    struct Row {
        RemoteTeamRow row;
        bool admin;
        RemoteTeamClick want;
    };
    // The agent wins when a row names both an agent and a terminal. The rows with ids 100003 and
    // 100000 are not selected although they name an agent: they can be resumed, which takes both
    // administration rights and a revision. Dropping either one, as the fifth and sixth cases do,
    // makes the click do nothing. The last row names neither an agent nor a terminal, so it has no
    // target even for an administrator.
    const Row rows[] = {
        {{5, 2, 64, "a", "b", std::nullopt, false}, false, SelectRemoteAgent{5}},
        {{std::nullopt, 2, 2, "a", "b", std::nullopt, false}, false, SelectRemoteTerminal{2}},
        {{5, std::nullopt, std::nullopt, "a", "b", std::nullopt, false}, false, SelectRemoteAgent{5}},
        {{9, std::nullopt, 100003, "a", "b", "rev9", false}, true, ResumeRemoteKeptAgent{9, "rev9"}},
        {{9, std::nullopt, 100003, "a", "b", "rev9", false}, false, std::monostate{}},
        {{9, std::nullopt, 100000, "a", "b", std::nullopt, false}, true, std::monostate{}},
        {{std::nullopt, std::nullopt, 99999, "a", "b", std::nullopt, false}, true, std::monostate{}},
    };
    for (const Row& r : rows) EXPECT_EQ(remote_team_click(r.row, r.admin), r.want);
}

// While the host's workspace is shown, this window's workspaces list no
// rooms and the team is the host's: one row per campus entry, a click on
// which names its place in the team; the top bar counts the host's rooms and
// its desks that have not exited.
TEST(RemoteTeam, TheSidebarAndTheCountsShowTheHostsWorkspace) {
    Fixture f;
    // This terminal is in the selected local workspace, so it would be listed if the remote view
    // let local rows through.
    f.terminals.push_back({});
    f.terminals.back().workspace_id = storage::WorkspaceId{7};
    f.terminals.back().name = "Local shell";
    const json::Value doc = test::parse_json(R"({
      "workspace": {"id": 10, "name": "Harbour", "groups": ["Docks", "Mill"], "group_ids": [11, 12]},
      "terminals": [{"id": 1, "terminal": 2, "name": "Ledger", "exited": false}, {"id": 3, "terminal": 4, "exited": true}],
      "agents": [{"agent": 5, "name": "Scout", "exited": false}],
      "campus": [[{"terminal": 2, "id": 2, "name": "Ledger", "bubble": "Running"}], [{"agent": 5, "id": 64, "name": "Scout"}]]
    })");
    // Built from the same fixture as a contrast: its Room lines, checked further down, show that
    // the remote view has something to leave out.
    const TeamSidebar local = f.build(false);
    TeamSidebar shown = build_team_sidebar({f.settings, f.state, f.terminals, f.agents, f.manager, true, &doc});
    for (const WorkspaceRow& row : shown.workspaces) {
        EXPECT_TRUE(row.rooms.empty()) << row.name;
        EXPECT_FALSE(row.selected) << row.name;
    }
    EXPECT_TRUE(shown.terminals.empty());
    ASSERT_EQ(shown.remote_team.size(), 2u);
    EXPECT_EQ(shown.remote_team[0].name, "Ledger");
    EXPECT_EQ(shown.remote_team[1].name, "Scout");

    std::vector<std::pair<std::uint64_t, std::string>> members;
    for (const SidebarLine& line : sidebar_lines(shown)) {
        EXPECT_NE(line.kind, SidebarLineKind::Room);
        EXPECT_NE(line.text, "Local shell");
        if (line.target == SidebarTarget::RemoteTeamMember) members.emplace_back(line.id, line.text);
    }
    // The id on a team line is the row's position, 0 and 1, and not the desk id (2 and 64) or the
    // terminal or agent number (2 and 5).
    EXPECT_EQ(members, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "Ledger"}, {1, "Scout"}}));
    bool local_rooms = false;
    for (const SidebarLine& line : sidebar_lines(local)) local_rooms = local_rooms || line.kind == SidebarLineKind::Room;
    EXPECT_TRUE(local_rooms) << "the local sidebar lists its rooms";

    // Active desks are counted over terminals and agents together: one of the two terminals has
    // exited, so 1 + 1 = 2.
    EXPECT_EQ(remote_workspace_agent_counts(doc), (AgentCounts{"2 rooms", "2 active"}));
    EXPECT_EQ(remote_workspace_agent_counts(test::parse_json("{}")), (AgentCounts{"0 rooms", "0 active"}));
    // Parts of the wrong type count as empty. In the agents list the number 3 is skipped, while
    // the empty object has no exited field and counts as active, which gives 1.
    EXPECT_EQ(remote_workspace_agent_counts(test::parse_json(R"({"workspace": [], "terminals": {}, "agents": [3, {}]})")),
              (AgentCounts{"0 rooms", "1 active"}));
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// Terminals and agents are listed as the window's desks are, kept agents as
// the settings keep them; each kind keeps its place in the team.
TEST(TeamSidebar, EachListKeepsTheOrderOfItsList) {
    Fixture f;
    // The names are in neither alphabetical nor numeric order, so a sort would be noticed. Desk
    // ids follow the list size at each step, from 40 to 45, which puts desk00 at 43.
    for (const char* name : {"desk03", "desk04", "desk22", "desk00", "desk10", "desk2"})
        f.terminals.push_back(terminal(name, 40 + f.terminals.size(), 7));
    std::uint64_t id = 1;
    // Mixed case and the pair Codex 10 and Codex 2 would change places under a plain, a case-blind
    // or a number-aware sort.
    for (const char* name : {"Codex 10", "claude", "Codex 2", "Codex"}) f.agents.push_back(agent(name, id++, 7));
    f.settings.conversations = {kept("Zed", 20, 7), kept("amy", 21, 7), kept("Bea", 22, 7)};
    const TeamSidebar sidebar = f.build();
    // Generic because it has to read the name from three different row types.
    auto names = [](const auto& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    };
    EXPECT_EQ(names(sidebar.terminals),
              (std::vector<std::string>{"desk03", "desk04", "desk22", "desk00", "desk10", "desk2"}));
    EXPECT_EQ(names(sidebar.agents), (std::vector<std::string>{"Codex 10", "claude", "Codex 2", "Codex"}));
    EXPECT_EQ(names(sidebar.kept_agents), (std::vector<std::string>{"Zed", "amy", "Bea"}));
    EXPECT_EQ(sidebar.terminals[3].desk, DeskId{43}) << "each row keeps its own desk";
}

}  // namespace
}  // namespace vantoril::window
