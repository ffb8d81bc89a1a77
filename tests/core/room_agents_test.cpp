/*
 * Checks what is shown about the agents of a room, their role, state, model and task lines, and
 * the removals that edit saved lists in place. Small builders make a workspace, desks, manager
 * records and tasks whose ids line up, and the tests run these through the lookups. Manager
 * records and tasks are tied to a desk by agent id and workspace id, while
 * collect_room_agent_summaries is told its workspace and room by position.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/room_agents.h"

namespace vantoril::window {
namespace {

using manager::ManagerRunState;

// The workspace under test has id 7 but stands at position 1, behind one with id 3, so mixing up
// id and position shows. groups and group_ids run in parallel: Build is 10, Review is 11.
storage::Settings one_workspace() {
    storage::Settings s;
    storage::Workspace w;
    w.id = storage::WorkspaceId{7};
    w.groups = {"Build", "Review"};
    w.group_ids = {storage::GroupId{10}, storage::GroupId{11}};
    s.workspaces = {storage::Workspace{}, w};
    s.workspaces[0].id = storage::WorkspaceId{3};
    s.workspaces[0].groups = {"Other"};
    s.workspaces[0].group_ids = {storage::GroupId{30}};
    return s;
}

// In Build unless told.
AgentDeskFacts room_desk(std::string name, std::uint64_t agent_id, std::uint64_t workspace = 7,
                         std::uint64_t room = 10) {
    AgentDeskFacts d;
    d.name = std::move(name);
    d.agent_id = agent_id;
    d.workspace_id = storage::WorkspaceId{workspace};
    d.room_id = storage::GroupId{room};
    // The desk id is derived from the agent id, so agent 2 sits at desk 102 and a row's desk tells
    // which agent it came from.
    d.desk = DeskId{100 + agent_id};
    return d;
}

manager::ManagerRecord manager_record(std::uint64_t agent, manager::ManagerScope scope, ManagerRunState state) {
    manager::ManagerRecord m;
    m.agent_id = agent;
    m.scope = std::move(scope);
    m.state = state;
    return m;
}

manager::ManagedTask room_task(std::uint64_t id, ManagedTaskState state, std::optional<std::uint64_t> assignee,
                          std::optional<std::uint64_t> reviewer = std::nullopt, std::uint64_t workspace = 7) {
    manager::ManagedTask t;
    t.id = id;
    t.workspace_id = workspace;
    t.state = state;
    t.assignee_id = assignee;
    t.reviewer_id = reviewer;
    t.title = "Title " + std::to_string(id);
    return t;
}

// Agent 5 in room 10 of workspace 7: the first of its records there decides.
TEST(RoomAgents, TheManagerScopeMarkComesFromTheFirstRecordOfTheAgentInItsWorkspace) {
    using manager::GroupScope;
    using manager::WorkspaceScope;
    const ManagerRunState run = ManagerRunState::Running;
    struct Case {
        const char* name;
        std::vector<manager::ManagerRecord> records;
        AgentRole mark;
    };
    // A record counts only if agent, workspace and scope all fit; one that does not is passed over
    // and the search goes on, as with room 11 and then room 10. Where several fit, the list order
    // decides, not the wider scope: the room record before the workspace one gives RoomManager.
    const Case cases[] = {
        {"no record", {}, AgentRole::Worker},
        {"the whole workspace", {manager_record(5, {WorkspaceScope{7}}, run)}, AgentRole::WorkspaceManager},
        {"its own room", {manager_record(5, {GroupScope{7, 10}}, run)}, AgentRole::RoomManager},
        {"another room is skipped", {manager_record(5, {GroupScope{7, 11}}, run)}, AgentRole::Worker},
        {"another workspace", {manager_record(5, {WorkspaceScope{3}}, run), manager_record(5, {GroupScope{3, 30}}, run)},
         AgentRole::Worker},
        {"another agent's record", {manager_record(6, {WorkspaceScope{7}}, run)}, AgentRole::Worker},
        {"skipped, then its own room",
         {manager_record(5, {GroupScope{7, 11}}, run), manager_record(5, {GroupScope{7, 10}}, run)},
         AgentRole::RoomManager},
        {"the first that matches", {manager_record(5, {GroupScope{7, 10}}, run), manager_record(5, {WorkspaceScope{7}}, run)},
         AgentRole::RoomManager},
    };
    for (const Case& c : cases) {
        manager::ManagerSnapshot managers;
        managers.managers = c.records;
        const manager::ManagerRecord* found =
            find_agent_manager_record(managers, 5, storage::WorkspaceId{7}, storage::GroupId{10});
        // A search without a hit hands on a null pointer, which agent_role_of reads as Worker.
        EXPECT_EQ(agent_role_of(found), c.mark) << c.name;
    }
    // The numbers are pinned as well as the names, so moving the enumerators around fails here.
    EXPECT_EQ(static_cast<int>(AgentRole::RoomManager), 1);
    EXPECT_EQ(static_cast<int>(AgentRole::WorkspaceManager), 2);
}

// The sessions of the workspace, in list order: one room is named by an id
// only, a session without an identity, a closed one, one of a room that is
// gone and one of another workspace are left out.
TEST(RoomAgents, TheWorkspacesAgentRowsFollowTheSessionList) {
    storage::Workspace w = one_workspace().workspaces[1];
    // Takes away the name Review but leaves id 11 in group_ids. The room still exists by id, so
    // its agent is listed with an empty room name, whereas room 12 has no id there and its agent
    // is dropped.
    w.groups.pop_back();
    AgentDeskFacts closed = room_desk("Closed", 5);
    closed.closed = true;
    // Of the six desks two survive: agent id 0 counts as no identity, and the others fail on
    // workspace, closed or room.
    const std::vector<AgentDeskFacts> sessions = {room_desk("Review lead", 1, 7, 11), room_desk("No id", 0),
                                                  room_desk("Other workspace", 3, 3, 30), closed,
                                                  room_desk("Gone room", 6, 7, 12), room_desk("Ada", 2)};
    const std::vector<WorkspaceAgentRow> rows = collect_workspace_agent_rows(sessions, w);
    const std::vector<WorkspaceAgentRow> expected = {
        {"Review lead", 1, "", storage::GroupId{11}, DeskId{101}},
        {"Ada", 2, "Build", storage::GroupId{10}, DeskId{102}},
    };
    EXPECT_EQ(rows, expected);
}

TEST(RoomAgents, RowsOfTheRoomInDeskOrder) {
    storage::Settings settings = one_workspace();
    // Only the desks in room 10 of workspace 7 come back, agents 2 and 4. The first desk shares
    // the workspace but not the room, the third neither.
    std::vector<AgentDeskFacts> desks = {room_desk("Other room", 1, 7, 11), room_desk("Ada", 2), room_desk("Other workspace", 3, 3, 30),
                                         room_desk("Bo", 4)};
    desks[1].model_label = "gpt-5";
    desks[1].effort_label = "high";
    desks[1].activity = "Reading";
    desks[1].edits_allowed = true;
    desks[3].provider = providers::ProviderCli::ClaudeCode;
    desks[3].exited = true;  // stopped desks are listed too
    // The last two arguments are positions in settings: workspace 1 is id 7 and group 0 is Build,
    // id 10.
    auto rows = collect_room_agent_summaries(desks, {}, settings, 1, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].desk, DeskId{102});
    EXPECT_EQ(rows[0].name, "Ada");
    EXPECT_EQ(rows[0].headline, "Worker \u00B7 Ready");
    // The model label stands before the provider's short name; without a label, as for Bo, the
    // short name is alone.
    EXPECT_EQ(rows[0].model_line, "gpt-5 \u00B7 Codex");
    EXPECT_EQ(rows[0].effort, "high");
    EXPECT_EQ(rows[0].activity, "Reading");
    EXPECT_EQ(rows[0].room, "Build");
    EXPECT_TRUE(rows[0].edits_allowed);
    EXPECT_EQ(rows[0].provider_color, Color32::rgb(0x55EBC1));
    EXPECT_EQ(rows[1].desk, DeskId{104});
    EXPECT_EQ(rows[1].model_line, "Claude");
    EXPECT_EQ(rows[1].provider_color, Color32::rgb(0xF8A171));
}

TEST(RoomAgents, RolesAndAttention) {
    storage::Settings settings = one_workspace();
    manager::ManagerSnapshot state;
    state.managers = {
        manager_record(1, {manager::WorkspaceScope{7}}, ManagerRunState::NeedsAttention),
        manager_record(2, {manager::GroupScope{7, 11}}, ManagerRunState::Running),  // another room
        manager_record(3, {manager::GroupScope{7, 10}}, ManagerRunState::Running),
        manager_record(4, {manager::WorkspaceScope{3}}, ManagerRunState::Running),  // another workspace
    };
    std::vector<AgentDeskFacts> desks = {room_desk("Lead", 1), room_desk("Other", 2), room_desk("Room lead", 3), room_desk("Far", 4)};
    // desks[0] has a console at Working but is not busy, so its manager's NeedsAttention wins.
    // Paused on desks[1] stays, for its record is about another room and leaves it a plain Worker.
    desks[0].console_status = DeskStatus::Working;
    desks[1].console_status = DeskStatus::Paused;
    auto rows = collect_room_agent_summaries(desks, state, settings, 1, 0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].headline, "Workspace manager \u00B7 Needs attention");
    EXPECT_EQ(rows[0].role, AgentRole::WorkspaceManager);
    EXPECT_EQ(rows[1].headline, "Worker \u00B7 Paused");
    EXPECT_EQ(rows[2].headline, "Group manager \u00B7 Ready");
    EXPECT_EQ(rows[2].role, AgentRole::RoomManager);
    EXPECT_EQ(rows[3].role, AgentRole::Worker);

    desks[0].busy = true;  // a turn runs: its console's own status
    rows = collect_room_agent_summaries(desks, state, settings, 1, 0);
    EXPECT_EQ(rows[0].headline, "Workspace manager \u00B7 Working");
}

// The one state a desk's header, the team list and the campus show.
TEST(RoomAgents, TheShownStateOfADesk) {
    struct Row {
        const char* name;
        DeskStatus console;
        bool exited, session, handshake, provider_id, busy;
        std::optional<ManagerRunState> manager;
        DeskStatus want;
        std::string_view word;
    };
    // After the console status come exited, session, handshake, provider id and busy, then the
    // manager's state. Exited turns even a Ready console into Offline. A connecting desk takes its
    // word from the first step still open: no session is Starting, no handshake Connecting, no
    // provider id Setup, all with status Connecting. A manager in need of attention changes the
    // idle desk; with busy set the console's Working stands.
    const Row rows[] = {
        {"stopped", DeskStatus::Ready, true, true, true, true, false, {}, DeskStatus::Offline, "Stopped"},
        {"starting", DeskStatus::Connecting, false, false, false, false, false, {}, DeskStatus::Connecting, "Starting"},
        {"connecting", DeskStatus::Connecting, false, true, false, false, false, {}, DeskStatus::Connecting, "Connecting"},
        {"setup", DeskStatus::Connecting, false, true, true, false, false, {}, DeskStatus::Connecting, "Setup"},
        {"ready", DeskStatus::Ready, false, true, true, true, false, {}, DeskStatus::Ready, "Ready"},
        {"account limit", DeskStatus::AccountLimit, false, true, true, true, false, {}, DeskStatus::AccountLimit,
         "Account limit"},
        {"paused", DeskStatus::Paused, false, true, true, true, false, {}, DeskStatus::Paused, "Paused"},
        {"error", DeskStatus::NeedsAttention, false, true, true, true, false, {}, DeskStatus::NeedsAttention,
         "Needs attention"},
        {"manager needs attention", DeskStatus::Ready, false, true, true, true, false, ManagerRunState::NeedsAttention,
         DeskStatus::NeedsAttention, "Needs attention"},
        {"busy manager", DeskStatus::Working, false, true, true, true, true, ManagerRunState::NeedsAttention,
         DeskStatus::Working, "Working"},
        {"running manager", DeskStatus::TurnFinished, false, true, true, true, false, ManagerRunState::Running,
         DeskStatus::TurnFinished, "Turn finished"},
    };
    const storage::Settings settings = one_workspace();
    for (const Row& r : rows) {
        AgentDeskFacts d = room_desk("Ada", 1);
        d.console_status = r.console;
        d.exited = r.exited;
        d.has_protocol_session = r.session;
        d.handshake_done = r.handshake;
        d.has_provider_session_id = r.provider_id;
        d.busy = r.busy;
        manager::ManagerSnapshot managers;
        // A record is added only where the row names a manager state; its scope is room 10, where
        // room_desk puts a desk by default, so it applies.
        if (r.manager) managers.managers = {manager_record(1, {manager::GroupScope{7, 10}}, *r.manager)};
        const ShownAgentState shown = shown_agent_state(d, managers);
        EXPECT_EQ(shown.status, r.want) << r.name;
        EXPECT_EQ(shown.word, r.word) << r.name;
        // The campus's summary says the same.
        const std::vector<AgentDeskFacts> desks = {d};
        // Runs the same desk through the room list, so that the two ways to the state cannot drift
        // apart.
        const auto summaries = collect_room_agent_summaries(desks, managers, settings, 1, 0);
        ASSERT_EQ(summaries.size(), 1u) << r.name;
        EXPECT_EQ(summaries[0].status, r.want) << r.name;
        EXPECT_EQ(summaries[0].status_word, r.word) << r.name;
    }
}

TEST(RoomAgents, StatusLabels) {
    // These are the labels of the bare status. shown_agent_state can be more exact: it says
    // Stopped for Offline and splits Connecting into three words.
    const std::pair<DeskStatus, std::string_view> rows[] = {
        {DeskStatus::Ready, "Ready"},           {DeskStatus::Connecting, "Connecting"},
        {DeskStatus::Working, "Working"},       {DeskStatus::TurnFinished, "Turn finished"},
        {DeskStatus::NeedsApproval, "Needs approval"}, {DeskStatus::NeedsAttention, "Needs attention"},
        {DeskStatus::AccountLimit, "Account limit"},   {DeskStatus::Paused, "Paused"},
        {DeskStatus::Offline, "Offline"},
    };
    for (auto [status, label] : rows) EXPECT_EQ(desk_status_label(status), label);
}

TEST(RoomAgents, AtMostTwelveOpenTaskLines) {
    storage::Settings settings = one_workspace();
    manager::ManagerSnapshot state;
    // Of these four tasks only number 3 counts: 1 is done, 2 cancelled and 4 belongs to workspace
    // 3. Agent 5 is its reviewer, not its assignee, which makes the line read Review.
    state.tasks.push_back(room_task(1, ManagedTaskState::Done, 5));
    state.tasks.push_back(room_task(2, ManagedTaskState::Cancelled, 5));
    state.tasks.push_back(room_task(3, ManagedTaskState::AwaitingReview, 9, 5));
    state.tasks.push_back(room_task(4, ManagedTaskState::Running, 5, std::nullopt, 3));  // another workspace
    // Ids 10 to 21 add twelve more, so 13 are open: 12 lines are shown and further_tasks is 1.
    for (std::uint64_t id = 10; id < 22; ++id) state.tasks.push_back(room_task(id, ManagedTaskState::Running, 5));
    std::vector<AgentDeskFacts> desks = {room_desk("Ada", 5)};
    desks[0].initial_instruction = "Start here";
    auto rows = collect_room_agent_summaries(desks, state, settings, 1, 0);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].task_lines.size(), 12u);
    EXPECT_EQ(rows[0].further_tasks, 1u);
    EXPECT_EQ(rows[0].task_lines[0], "Review #3 \u00B7 AwaitingReview\nTitle 3");
    EXPECT_EQ(rows[0].task_lines[1], "Task #10 \u00B7 Running\nTitle 10");

    state.tasks.resize(2);  // only a done and a cancelled task
    rows = collect_room_agent_summaries(desks, state, settings, 1, 0);
    // With no open task left, the desk's initial instruction takes the place of the task lines.
    EXPECT_EQ(rows[0].task_lines, (std::vector<std::string>{"Initial instruction\nStart here"}));
    EXPECT_EQ(rows[0].further_tasks, 0u);
}

TEST(RoomAgents, ProviderColours) {
    storage::Settings settings = one_workspace();
    // The override is stored under the display name, Kiro CLI, and has no alpha, which comes out
    // as 255. Cursor has no entry and falls back to its accent colour.
    settings.campus_provider_colors["Kiro CLI"] = {1, 2, 3};
    EXPECT_EQ(campus_provider_color(settings, providers::ProviderCli::KiroCli), (Color32{1, 2, 3, 255}));
    EXPECT_EQ(campus_provider_color(settings, providers::ProviderCli::Cursor), Color32::rgb(0x5FB0FF));
    // Names are matched whole and with their case. "codex" and the short name "Claude" match
    // nothing and give the grey 0xA0A0AA, so callers need the display name.
    const std::pair<std::string_view, Color32> rows[] = {
        {"Codex", Color32::rgb(0x55EBC1)},    {"Cursor", Color32::rgb(0x5FB0FF)},  {"Kiro CLI", Color32::rgb(0xB67BFF)},
        {"OpenCode", Color32::rgb(0xDAE0EB)}, {"Claude Code", Color32::rgb(0xF8A171)}, {"codex", Color32::rgb(0xA0A0AA)},
        {"Claude", Color32::rgb(0xA0A0AA)},
    };
    for (auto [name, color] : rows) EXPECT_EQ(provider_accent_color(name), color) << name;
}

TEST(RoomAgents, ProviderNames) {
    using P = providers::ProviderCli;
    // Short and display names part ways for Kiro and Claude Code. The display name is the key for
    // colours, the short one appears in model lines.
    const std::tuple<P, std::string_view, std::string_view> rows[] = {
        {P::Codex, "Codex", "Codex"},       {P::KiroCli, "Kiro", "Kiro CLI"},      {P::Cursor, "Cursor", "Cursor"},
        {P::OpenCode, "OpenCode", "OpenCode"}, {P::ClaudeCode, "Claude", "Claude Code"},
    };
    for (auto [p, short_name, display] : rows) {
        EXPECT_EQ(provider_short_name(p), short_name);
        EXPECT_EQ(provider_display_name(p), display);
    }
}

TEST(ListRemovals, SavedTerminalsOnlyInTheirWorkspace) {
    std::vector<storage::LaunchProfile> profiles(3);
    profiles[0].name = "shell";
    profiles[0].workspace = 0;
    profiles[1].name = "shell";
    profiles[1].workspace = 1;
    profiles[2].name = "other";
    profiles[2].workspace = 1;
    // The name shell exists in two workspaces, so name and workspace must both match. A name that
    // is not in the list gives false and changes nothing that is checked here.
    EXPECT_TRUE(toggle_saved_terminal_startup(profiles, "shell", 1));
    EXPECT_TRUE(profiles[1].startup);
    EXPECT_FALSE(profiles[0].startup);
    EXPECT_FALSE(toggle_saved_terminal_startup(profiles, "missing", 1));
    remove_saved_terminal(profiles, "shell", 1);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].workspace, 0u);
    EXPECT_EQ(profiles[1].name, "other");
}

TEST(ListRemovals, PluginTabsKeepPluginsWithoutATab) {
    std::vector<storage::WorkspacePlugin> plugins(4);
    plugins[0].manifest = "";
    plugins[1].manifest = "mail";
    plugins[2].manifest = "board";
    plugins[3].manifest = "gone";
    for (std::size_t i = 0; i < plugins.size(); ++i) plugins[i].id = i;
    // The names come in another order than the plugins, which keep their own: ids 0, 1 and 2
    // remain and the plugin "gone" falls out.
    const std::string names[] = {"board", "mail"};
    auto kept = plugins;
    prune_removed_plugin_tabs(kept, names);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[2].id, 2u);
    kept = plugins;
    prune_removed_plugin_tabs(kept, {});
    // With no names at all, every plugin that has a manifest goes; the one with an empty manifest
    // stays.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, 0u);
}

TEST(ListRemovals, LinksTasksKeptAgentsEnvironmentAndDesks) {
    storage::Link with_role{storage::AgentId{1}, storage::AgentId{2}, "review", storage::LinkKind::Handoff, storage::Specialty::Reviewer, std::nullopt};
    storage::Link without_role = with_role;
    without_role.from_role.reset();
    std::vector<storage::Link> links = {with_role, without_role, with_role};
    // The optional role is part of the match: without_role lacks only from_role, and removing it
    // spares both copies of with_role. The next call shows that all equal links go, not just the
    // first.
    remove_collaboration_link(links, without_role);
    EXPECT_EQ(links, (std::vector<storage::Link>{with_role, with_role}));
    remove_collaboration_link(links, with_role);
    EXPECT_TRUE(links.empty());

    std::vector<storage::Task> tasks(3);
    tasks[0].id = 1;
    tasks[1].id = 2;
    tasks[2].id = 1;
    // Both tasks with id 1 go, the first and the last, so the removal does not stop at one hit.
    remove_local_task(tasks, 1);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].id, 2u);

    std::vector<storage::ConversationProfile> kept(2);
    kept[0].agent_id = 5;
    kept[1].agent_id = 6;
    remove_kept_agent(kept, 5);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].agent_id, 6u);

    std::vector<std::pair<std::string, std::string>> env = {{"PATH", "/bin"},
                                                            {"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "x"},
                                                            {"HOME", "/h"},
                                                            {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "y"},
                                                            {"brinmarsh_quarryden_mcp_plugins", "z"}};
    // Both names go wherever they stand, but the lower-case spelling is another variable and
    // stays.
    remove_plugin_environment_variables(env);
    EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{
                       {"PATH", "/bin"}, {"HOME", "/h"}, {"brinmarsh_quarryden_mcp_plugins", "z"}}));

    std::vector<TerminalDeskFacts> desks = {{"a", storage::WorkspaceId{0}, storage::kNoGroup, false}, {"b", storage::WorkspaceId{1}, storage::kNoGroup, true}, {"c", storage::WorkspaceId{0}, storage::GroupId{1}, false}};
    // The room plays no part: a has no group and c is in group 1, and both leave with workspace 0.
    remove_workspace_desks(desks, storage::WorkspaceId{0});
    ASSERT_EQ(desks.size(), 1u);
    EXPECT_EQ(desks[0].name, "b");
}

}  // namespace
}  // namespace vantoril::window
