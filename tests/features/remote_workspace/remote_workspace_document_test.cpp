// The host's view of a shared workspace and the messages host and viewer exchange.
#include "features/remote_workspace/remote_workspace_document.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "commands/record_revisions.h"
#include "desks/remote_choices.h"
#include "features/remote_workspace/remote_terminals.h"

namespace vantoril::window {
namespace {

// Two workspaces, so that a view built for index 1 (Harbour, id 2) can be checked for leaving out
// what belongs to Quarry. The group ids run parallel to the group names, so "Docks" is room 21 and
// "Mill" is room 22, and the seats hold one number per group.
storage::Settings two_workspaces() {
    storage::Settings s;
    s.remote_administration = true;
    storage::Workspace a;
    a.id = storage::WorkspaceId{1};
    a.name = "Quarry";
    a.groups = {"Pit"};
    a.group_ids = {storage::GroupId{11}};
    a.seats = {2};
    storage::Workspace b;
    b.id = storage::WorkspaceId{2};
    b.name = "Harbour";
    b.groups = {"Docks", "Mill"};
    b.group_ids = {storage::GroupId{21}, storage::GroupId{22}};
    b.seats = {2, 2};
    s.workspaces = {a, b};
    return s;
}

TEST(RemoteWorkspaceView, ListsRoomsTerminalsAndProvidersByIdNeverByPath) {
    const storage::Settings settings = two_workspaces();
    // Terminals 41 and 43 are in workspace 2 and must appear, the second although it has exited.
    // Terminal 42 is in workspace 1 and must not.
    std::vector<TerminalDeskFacts> terminals(3);
    terminals[0] = {"shell", storage::WorkspaceId{2}, storage::GroupId{22}, false, 41, ""};
    terminals[1] = {"pit shell", storage::WorkspaceId{1}, storage::GroupId{11}, false, 42, ""};
    terminals[2] = {"stopped", storage::WorkspaceId{2}, storage::GroupId{21}, true, 43, ""};
    // One slot per provider, with just the first filled. The path and the argument are planted so
    // that the text searches further down would find them if the view carried them.
    std::array<std::optional<providers::Command>, 5> located;
    located[0] = providers::Command{"/home/u/.npm-global/bin/codex", {"--host-only"}};
    std::vector<AgentDeskFacts> agents(3);
    agents[0].name = "Scout";
    agents[0].agent_id = 7;
    agents[0].generation = 2;
    agents[0].workspace_id = storage::WorkspaceId{2};
    agents[0].room_id = storage::GroupId{21};
    // The two copies differ from the first agent in one respect each: one has id 0, the other is
    // closed. With the rest equal, that single difference is what must keep them out of the rows.
    agents[1] = agents[0];
    agents[1].agent_id = 0;  // no identity yet
    agents[2] = agents[0];
    agents[2].agent_id = 8;
    agents[2].closed = true;
    // Parallel to the agents by index. Agent 7 gets an empty object and not a null, which is why
    // its row can be expected to point at a provider document.
    const std::vector<json::Value> documents = {json::Value(json::Object{}), json::Value(), json::Value()};
    const json::Value view =
        json::write_to_value(build_remote_workspace_view(settings, 1, terminals, agents, documents, located));

    EXPECT_EQ(*view.find("revision"), json::Value(workspace_json_digest_hex(settings.workspaces[1])));
    EXPECT_EQ(*view.find("administration"), json::Value(true));
    // The workspace's id: the connections page and the viewer's commands name it.
    EXPECT_EQ(*view.find("workspace")->find("id"), json::Value(settings.workspaces[1].id.value()));
    EXPECT_EQ(workspace_room_choices(view), (std::vector<RoomChoice>{{21, "Docks"}, {22, "Mill"}}));
    // Exited terminal 43 stays listed with its flag set, and the order is that of the facts handed
    // in, with 42 skipped.
    EXPECT_EQ(remote_terminal_rows(view),
              (std::vector<RemoteTerminalRow>{{41, "shell", 22u, false}, {43, "stopped", 21u, true}}));
    // The Terminals section reads the same terminals by their "id" and "room".
    EXPECT_EQ(remote_terminal_choices(view), (std::vector<RemoteTerminalChoice>{{41, "shell", true, 22},
                                                                               {43, "stopped", true, 21}}));
    const auto agent_rows = remote_agent_rows(view);
    ASSERT_EQ(agent_rows.size(), 1u);
    EXPECT_EQ(agent_rows[0].agent, 7u);
    EXPECT_EQ(agent_rows[0].generation, 2u);
    EXPECT_EQ(agent_rows[0].provider, "Codex");
    EXPECT_NE(agent_rows[0].provider_document, nullptr);
    // The viewer learns which providers the host has, by id; no host path or argument leaves it.
    const std::string providers = json::write_compact(*view.find("providers"));
    EXPECT_EQ(providers.find("npm-global"), std::string::npos);
    EXPECT_EQ(providers.find("--host-only"), std::string::npos);
    // The launch form reads them through the Workspace document's record.
    const Result<workspace_net::WorkspaceDocument> read = workspace_net::read_document<workspace_net::WorkspaceDocument>(view);
    ASSERT_TRUE(read.ok()) << read.error();
    // The provider that was located is offered with its id and an empty argument list, although
    // its command on the host has an argument. The other four are still listed, as unavailable,
    // with an empty id and "null" for arguments.
    EXPECT_EQ(host_provider_buttons(read.value().providers),
              (std::vector<HostProviderButton>{{"Codex", true, "codex", "[]"},
                                               {"Claude Code", false, "", "null"},
                                               {"Kiro CLI", false, "", "null"},
                                               {"Cursor", false, "", "null"},
                                               {"OpenCode", false, "", "null"}}));
}

// A terminal entry without a name text is "Terminal"; its room is "room" when
// that is a non-negative integer, else none, and the campus's "group" counts
// only when the host sends no "room".
TEST(RemoteWorkspaceView, TerminalRowsDefaultTheirNameAndReadTheirRoom) {
    // The first and last rows show how "room" and "group" rank: with both sent, room 7 wins over
    // group 9, and group 9 counts once "room" is missing. The fifth row shows that a null "room"
    // still counts as sent, so its group 9 is ignored.
    const struct {
        const char* entry;
        RemoteTerminalRow row;
    } cases[] = {
        {R"({"terminal":3,"name":"shell","room":7,"group":9})", {3, "shell", 7u, false}},
        {R"({"terminal":3,"room":7})", {3, "Terminal", 7u, false}},
        {R"({"terminal":3,"name":5,"room":-2})", {3, "Terminal", std::nullopt, false}},
        {R"({"terminal":3,"name":"shell","room":1.5,"exited":true})", {3, "shell", std::nullopt, true}},
        {R"({"terminal":3,"name":"shell","room":null,"group":9})", {3, "shell", std::nullopt, false}},
        {R"({"terminal":3,"name":"shell","group":9})", {3, "shell", 9u, false}},
    };
    for (const auto& c : cases) {
        // The entry is wrapped as the sole element of the list, so the result can be compared with
        // a vector of one row and a dropped entry would show up as well.
        const json::Value document = json::parse(std::string(R"({"terminals":[)") + c.entry + "]}").value();
        EXPECT_EQ(remote_terminal_rows(document), std::vector<RemoteTerminalRow>{c.row}) << c.entry;
        const RemoteTerminalRow row = remote_terminal_rows(document).at(0);
        // A draft made from a row holds the name and the room twice, both copies equal at the
        // start. The defaults are taken over too: a nameless terminal starts with "Terminal" in
        // both places.
        EXPECT_EQ(TerminalMetadataDraft::from_terminal(row.name, row.room),
                  (TerminalMetadataDraft{c.row.name, c.row.name, c.row.room, c.row.room}));
    }
    // An entry without a terminal id names nothing.
    EXPECT_TRUE(remote_terminal_rows(json::parse(R"({"terminals":[{"name":"x"}]})").value()).empty());
}

TEST(RemoteWorkspaceView, OnlyPanelPluginsAreListedAndATerminalOfAGoneRoomHasNoRoom) {
    storage::Workspace ws;
    ws.id = storage::WorkspaceId{4};
    ws.groups = {"Docks"};
    ws.group_ids = {storage::GroupId{11}};
    struct Case {
        std::uint64_t id;
        bool enabled, panel;
    };
    // Plugin 1 is enabled and has a panel, 2 lacks the panel and 3 is disabled. Both flags are
    // needed, so one entry is left.
    for (const Case& c : {Case{1, true, true}, Case{2, true, false}, Case{3, false, true}}) {
        storage::WorkspacePlugin& p = ws.plugins.emplace_back();
        p.id = c.id;
        p.enabled = c.enabled;
        p.panel = c.panel;
        p.server.name = "plugin " + std::to_string(c.id);
    }
    const auto plugins = list_host_plugins_json(ws);
    ASSERT_EQ(plugins.size(), 1u);
    // The exact text also pins down that id and name are the whole entry; the server's command,
    // arguments and environment are not part of it.
    EXPECT_EQ(json::write_compact(json::write_to_value(plugins[0])), R"({"id":1,"name":"plugin 1"})");

    std::vector<TerminalDeskFacts> terminals(3);
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        // Ids run from 20 to 22, so the rows that remain can be told apart by id.
        terminals[i].terminal_id = 20 + i;
        terminals[i].workspace_id = storage::WorkspaceId{4};
        terminals[i].room_id = storage::GroupId{11};
    }
    terminals[1].room_id = storage::GroupId{12};  // a room the workspace no longer has
    terminals[2].workspace_id = storage::WorkspaceId{5};
    const auto rows = list_host_terminals_json(terminals, ws);
    // Terminal 22 belongs to workspace 5 and is dropped, while terminal 21 is kept although its
    // room 12 is unknown. A missing room costs a terminal its room, not its place in the list.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 20u);
    EXPECT_EQ(rows[0].room, std::optional<std::uint64_t>(11));
    EXPECT_EQ(rows[1].room, std::nullopt);
}

// The viewer is shown the workspace record with every plugin's arguments and
// environment emptied; the revision still follows the host's own record.
TEST(RemoteWorkspaceView, TheWorkspaceRecordHidesThePluginsArgumentsAndEnvironment) {
    storage::Settings settings = two_workspaces();
    storage::WorkspacePlugin plugin;
    plugin.id = 31;
    // The server's fields are its name, command, arguments and environment, in that order. The
    // arguments and the environment are the two that must not reach the viewer.
    plugin.server = {"Gauge", "gauge-server", {"--token", "s3cret-arg"}, {{"API_TOKEN", "s3cret-env"}}};
    settings.workspaces[1].plugins = {plugin};
    settings.workspaces[1].room_frames = {{1, {400, 20.5f, 300, 250}}};
    // Settings are the sole input that varies; terminals, agents, documents and providers stay
    // empty. Two views can therefore differ just by what the settings hold.
    const auto view_of = [](const storage::Settings& s) {
        return json::write_to_value(build_remote_workspace_view(s, 1, {}, {}, {}, {}));
    };
    const json::Value view = view_of(settings);
    const std::string text = json::write_compact(*view.find("workspace"));
    // The variable's name and the option's name are searched for as well as their values, so
    // masking the values alone would not pass.
    for (const char* secret : {"s3cret-arg", "s3cret-env", "API_TOKEN", "--token"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    // The emptied members stay in the record as [] and {}, and the command is still shown. Leaving
    // the members out would change the record's shape for whoever reads it back.
    EXPECT_NE(text.find(R"("args":[],"command":"gauge-server")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("env":{})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("room_frames":{"1":[400.0,20.5,300.0,250.0]})"), std::string::npos) << text;

    // The viewer reads it back as the record, the rest of it whole.
    const Result<workspace_net::WorkspaceDocument> read = workspace_net::read_document<workspace_net::WorkspaceDocument>(view);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read.value().workspace);
    // The expected record is the host's own with just the two members cleared. Equality after
    // reading therefore also proves that the room frame, the seats and the group ids survive the
    // trip through JSON.
    storage::Workspace expected = settings.workspaces[1];
    expected.plugins[0].server.args.clear();
    expected.plugins[0].server.env.clear();
    EXPECT_EQ(*read.value().workspace, expected);
    EXPECT_EQ(redacted_workspace(settings.workspaces[1]), expected);

    // A changed argument or variable changes the revision, not what is shown.
    for (int change = 0; change < 2; ++change) {
        // Each round starts from the unchanged settings, so the argument and the variable are
        // tested one at a time and not added up.
        storage::Settings changed = settings;
        if (change == 0) changed.workspaces[1].plugins[0].server.args.push_back("--more");
        else changed.workspaces[1].plugins[0].server.env["API_TOKEN"] = "other";
        const json::Value other = view_of(changed);
        // The revision has to come from the record before it is emptied. Taken from the shown
        // record, it would be the same for both, and a viewer could not tell that the host's
        // workspace had changed.
        EXPECT_NE(*other.find("revision"), *view.find("revision")) << change;
        EXPECT_EQ(*other.find("workspace"), *view.find("workspace")) << change;
    }
}

TEST(RemoteWorkspaceView, TheHostsSavedTerminalProfilesReadOneByOneAndFillTheLaunchForm) {
    const json::Value document = json::parse(R"({
        "workspace": {"group_ids": [21, -4, "x"]},
        "terminal_profiles": [
            {"profile": {"name": "Ledger", "workspace": 1, "group": 0, "executable": "bash",
                         "args": ["-l", "say \"hi\""], "startup": true}, "revision": "r1"},
            {"profile": {"name": "No room id", "workspace": 1, "group": 1, "executable": "sh", "args": []},
             "revision": 7},
            {"profile": {"name": "Broken", "group": 0}, "revision": "r3"},
            {"revision": "r4"},
            5,
            {"profile": {"name": "Text id", "workspace": 1, "group": 2, "executable": "zsh", "args": []}},
            {"profile": {"name": "Past the rooms", "workspace": 1, "group": 9, "executable": "fish", "args": []},
             "revision": "r6"}
        ]})").value();
    // Seven entries go in and four come out. "Broken" lacks its workspace, executable and
    // arguments, one entry has no profile and one is the number 5; each is skipped without
    // spoiling its neighbours.
    const std::vector<HostTerminalProfile> profiles = host_terminal_profiles(document);
    ASSERT_EQ(profiles.size(), 4u);
    std::vector<std::string> names;
    for (const HostTerminalProfile& p : profiles) names.push_back(p.profile.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ledger", "No room id", "Text id", "Past the rooms"}));
    // Only a text revision can be forgotten.
    EXPECT_EQ(profiles[0].revision, "r1");
    // A revision of the wrong type, here the number 7, reads as none but does not cost the profile
    // its place; the next profile has no revision at all and ends up the same.
    EXPECT_EQ(profiles[1].revision, std::nullopt);
    EXPECT_EQ(profiles[2].revision, std::nullopt);
    EXPECT_TRUE(profiles[0].profile.startup);
    EXPECT_FALSE(profiles[1].profile.startup);

    // The profile's "group" is an index into the workspace's "group_ids", not an id: index 0 of
    // [21, -4, "x"] gives room 21. The arguments become one JSON text, with the inner quotes
    // escaped.
    EXPECT_EQ(host_launch_form(profiles[0].profile, document),
              (HostLaunchForm{"Ledger", "bash", R"(["-l","say \"hi\""])", 21}));
    // Gives the comparisons below an optional of the room's own type.
    const std::optional<std::uint64_t> none;
    EXPECT_EQ(host_launch_form(profiles[1].profile, document).room, none);  // a negative id
    EXPECT_EQ(host_launch_form(profiles[2].profile, document).room, none);  // a text id
    EXPECT_EQ(host_launch_form(profiles[3].profile, document).room, none);  // no such room
    // A profile without arguments fills the field with an empty JSON list and not with empty text.
    EXPECT_EQ(host_launch_form(profiles[1].profile, document).arguments, "[]");

    // A missing key, an object in place of the list and an empty list end alike, in no profiles
    // and without an error.
    for (const char* nothing : {R"({})", R"({"terminal_profiles": {"profile": {}}})", R"({"terminal_profiles": []})"})
        EXPECT_TRUE(host_terminal_profiles(json::parse(nothing).value()).empty()) << nothing;
}

}  // namespace
}  // namespace vantoril::window
