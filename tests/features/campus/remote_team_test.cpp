/*
 * Checks how a viewer turns a host's Workspace document into campus rooms, and how a request made
 * on that campus becomes either a command for the host or a change in the viewer's own session.
 * Many tests pass team_document() and one CampusRequest to run_request(), which reads the rooms,
 * applies the request and returns the session, the pending deletion and the outgoing actions as a
 * TeamRun. Requests name a room by its position in the list, while the expected commands carry the
 * room's id and the document's revision "r1". The later tests build JSON text by hand, because
 * broken entries cannot be written through the typed document.
 */
#include "features/campus/remote_team.h"

#include <gtest/gtest.h>

#include "features/campus/campus.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::campus {
namespace {

using workspace_net::Action;
using workspace_net::RoomAction;

// Callers in this file fill either agent or terminal, and the reader makes the row's key from the
// one that is set. Role and state are plain texts here because that is how the document carries
// them.
workspace_net::CampusOccupant occupant(std::uint64_t id, std::optional<std::uint64_t> agent,
                                      std::optional<std::uint64_t> terminal, std::string role, std::string state,
                                      std::string name, std::array<std::uint8_t, 4> color = {160, 160, 170, 255}) {
    workspace_net::CampusOccupant o;
    o.id = id;
    o.agent = agent;
    o.terminal = terminal;
    o.role = std::move(role);
    o.state = std::move(state);
    o.name = std::move(name);
    o.color = color;
    return o;
}

// A Workspace document as the host writes it, read back as a viewer reads it.
workspace_net::WorkspaceDocument as_read(const workspace_net::WorkspaceDocument& written) {
    // Going through JSON means the tests see only what survives writing and reading. A failed read
    // is reported with EXPECT, since ASSERT cannot be used in a function that returns a value. The
    // empty document returned then lets the calling test go on to its own checks.
    auto read = workspace_net::read_document<workspace_net::WorkspaceDocument>(json::write_to_value(written));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? std::move(read).value() : workspace_net::WorkspaceDocument{};
}

// The host's Workspace document: rooms Docks (11) and Mill (12), a running
// agent 7 and a terminal 3 in Docks, a saved agent 9 in Mill.
workspace_net::WorkspaceDocument team_document(bool placement = true) {
    workspace_net::WorkspaceDocument d;
    d.revision = "r1";
    d.administration = true;
    d.agent_placement = placement;
    d.workspace.emplace();
    d.workspace->id = storage::WorkspaceId{10};
    d.workspace->name = "Harbour";
    // The ids, names, seats and the campus lists below run in parallel by room position. Position
    // 1 is therefore id 12, "Mill", 2 seats and the second campus list, so a change to one list
    // must be made in the others too.
    d.workspace->group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    d.workspace->groups = {"Docks", "Mill"};
    d.workspace->seats = {4, 2};
    // The key is a room position, not a group id, so this frame belongs to Mill. The fraction in
    // 20.5 shows that frames are not rounded to whole numbers on the way through JSON.
    d.workspace->room_frames = {{1, {10, 20.5f, 300, 200}}};
    // The second account has a blank name on purpose: the account choices must then show a
    // fallback label for id 6.
    d.accounts = {{false, 5, "Work", providers::ProviderCli::Codex}, {false, 6, "", providers::ProviderCli::ClaudeCode}};
    storage::ConversationProfile kept;
    kept.agent_id = 9;
    // The pair ties agent 9 to the key "k9". The command that starts a saved agent carries both,
    // so this entry and the campus entry of agent 9 must name the same agent.
    d.kept_agents = {{kept, "k9"}};
    // The first number of an entry is its own id, separate from the agent or terminal id. Agent
    // 9's entry has 100000, the lowest id that counts as a saved agent, while 64 marks agent 7 as
    // one that is already there to be opened.
    d.campus = {{occupant(0, std::nullopt, 3, "Worker", "Terminal", "Ledger"),
                 occupant(64, 7, std::nullopt, "GroupManager", "Working", "Scout", {1, 2, 3, 255})},
                {occupant(100000, 9, std::nullopt, "Worker", "Offline", "Keeper")}};
    return as_read(d);
}

// Owns what a request may change. The context is built over these members, so whatever the request
// writes can be read here after the call.
struct TeamRun {
    window::RemoteSessionView session;
    std::optional<RemoteRoomDeletion> room_delete;
    std::vector<Action> actions;
};

// The default document is built anew for each call, so one run cannot affect the next. The session
// starts empty, which lets a test take an unset member as proof that the request did not touch it.
TeamRun run_request(const CampusRequest& request, bool allowed = true,
                    const workspace_net::WorkspaceDocument& document = team_document()) {
    TeamRun run;
    const RemoteCampusRooms rooms = read_remote_campus_rooms(document);
    // The document from team_document() has administration set even when allowed is false. A
    // refusal in these tests therefore comes from this flag, not from the document.
    RemoteTeamContext context{document, rooms, allowed, run.session, run.room_delete, run.actions};
    apply_remote_campus_request(request, context);
    return run;
}

// The revision is fixed to "r1", the one team_document() and campus_document() use, so comparing
// with this value also checks that the command names the revision it was based on.
Action room(RoomAction action) { return Action{Action::Room{"r1", std::move(action)}}; }

TEST(RemoteTeam, ReadsTheRoomsAndTheDesksOfTheCampusEntries) {
    const RemoteCampusRooms rooms = read_remote_campus_rooms(team_document());
    EXPECT_EQ(rooms.group_ids, (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(rooms.room_names, (std::vector<std::string>{"Docks", "Mill"}));
    EXPECT_EQ(rooms.seats, (std::vector<std::uint64_t>{4, 2}));
    ASSERT_TRUE(rooms.room_frames.contains(1));
    EXPECT_FLOAT_EQ(rooms.room_frames.at(1)[1], 20.5f);
    ASSERT_EQ(rooms.rosters.size(), 2u);
    ASSERT_EQ(rooms.rosters[0].size(), 2u);
    // Entry 0 has terminal 3 and no agent, so its key is of the terminal kind. The two kinds are
    // kept apart, as an agent and a terminal could have the same number.
    EXPECT_EQ(rooms.rosters[0][0].key, CampusRowKey::terminal(3));
    EXPECT_EQ(rooms.rosters[0][1].key, CampusRowKey::agent(7));
    // The document's text "GroupManager" becomes the room manager role, and "Working" below
    // becomes a state value, so code that uses the rows need not compare texts.
    EXPECT_EQ(rooms.rosters[0][1].role, kRoleRoomManager);
    EXPECT_EQ(rooms.rosters[0][1].state, CampusAgentState::Working);
    EXPECT_EQ(rooms.rosters[0][1].color, (ui::Color32{1, 2, 3, 255}));
    ASSERT_EQ(rooms.rosters[1].size(), 1u);
    // The entries map leads from a row's key back to the document's entry in whichever room it is.
    // The entry id found there decides whether opening the row starts a saved agent.
    EXPECT_EQ(rooms.entries.at(CampusRowKey::agent(9)).id, 100000u);
    // A document without rooms has no campus.
    workspace_net::WorkspaceDocument roomless;
    // The campus list does hold an agent, but there is no workspace to give the room ids, so no
    // roster is made from it.
    roomless.campus = {{occupant(1, 2, std::nullopt, "Worker", "Ready", "Scout")}};
    EXPECT_TRUE(read_remote_campus_rooms(as_read(roomless)).rosters.empty());
}

TEST(RemoteTeam, RoomRequestsBecomeRoomCommandsOfTheDocumentsRevision) {
    // The last number of SetRoomFrame and RenameRoom is the room's position: 1 must give id 12 and
    // 0 must give id 11. ResetArrangement concerns the whole campus and names no room.
    const struct {
        CampusRequest request;
        Action expected;
    } cases[] = {
        {SetRoomFrame{1, 2, 300, 200, 1}, room({RoomAction::Place{12, {1, 2, 300, 200}}})},
        {RenameRoom{"Quay", 0}, room({RoomAction::Rename{11, "Quay"}})},
        {ResetArrangement{}, room({RoomAction::Tidy{}})},
    };
    for (const auto& c : cases) {
        const TeamRun run = run_request(c.request);
        // Stops the test before the next line indexes the list, which would be out of range if
        // nothing had been sent.
        ASSERT_EQ(run.actions.size(), 1u);
        EXPECT_EQ(run.actions[0], c.expected);
        // Without the host's leave nothing is sent and the view says why.
        const TeamRun refused = run_request(c.request, false);
        EXPECT_TRUE(refused.actions.empty());
        EXPECT_EQ(refused.session.error_text, kRemoteRoomAdministrationUnavailable);
    }
}

TEST(RemoteTeam, ARoomOutsideTheListSendsNothing) {
    // The document has rooms at positions 0 and 1, so 2 is the first one past the end. Such a
    // request is dropped without an error text, unlike one refused for lack of administration.
    for (const CampusRequest& request : {CampusRequest{SetRoomFrame{1, 2, 3, 4, 2}}, CampusRequest{RenameRoom{"X", 5}},
                                         CampusRequest{LaunchProvider{2, 0}}, CampusRequest{DeleteRoom{2}},
                                         CampusRequest{PlaceAgent{CampusRowKey::agent(7), 2, 0}}}) {
        const TeamRun run = run_request(request);
        EXPECT_TRUE(run.actions.empty());
        EXPECT_FALSE(run.room_delete);
        EXPECT_TRUE(run.session.error_text.empty());
    }
    // Managers for an unknown room are the whole workspace's; a terminal has no room.
    const TeamRun managers = run_request(AssignRoomManager{9});
    // managers_room is an optional within an optional. The outer one says that the managers were
    // asked for, the inner one names the room, and an empty inner value means the whole workspace.
    // That is why the outer is asserted before it is dereferenced.
    ASSERT_TRUE(managers.session.managers_room);
    EXPECT_FALSE(*managers.session.managers_room);
    const TeamRun terminal = run_request(OpenLaunchDialog{9});
    EXPECT_FALSE(terminal.session.terminal_room);
    // An unset terminal_room looks the same as a request that was ignored, so the section to be
    // shown is what proves the dialog request was handled.
    EXPECT_EQ(terminal.session.pending_section, window::RemoteSection::Terminals);
}

TEST(RemoteTeam, StartingAnAgentNamesTheProviderAndTheChosenAccount) {
    // The numbers are positions in the provider menu, the same ones remote_team_providers()
    // returns in a later test. Changing one order without the other would start a different
    // provider from the one chosen.
    const std::pair<std::uint8_t, providers::ProviderCli> providers[] = {
        {0, providers::ProviderCli::Codex}, {1, providers::ProviderCli::ClaudeCode}, {2, providers::ProviderCli::KiroCli},
        {3, providers::ProviderCli::Cursor}, {4, providers::ProviderCli::OpenCode}};
    for (const auto& [position, kind] : providers) {
        TeamRun run;
        // The account must be in the session before the request is applied. run_request() starts
        // from an empty session, so this test puts its context together by hand.
        run.session.host_account = 5;
        const workspace_net::WorkspaceDocument document = team_document();
        const RemoteCampusRooms rooms = read_remote_campus_rooms(document);
        RemoteTeamContext context{document, rooms, true, run.session, run.room_delete, run.actions};
        apply_remote_campus_request(LaunchProvider{1, position}, context);
        ASSERT_EQ(run.actions.size(), 1u);
        // Room position 1 gives id 12, and account 5 comes from the session rather than from the
        // request, which carries only the room and the provider.
        EXPECT_EQ(run.actions[0], (Action{Action::StartAgent{12, kind, 5, "r1"}}));
    }
}

TEST(RemoteTeam, DroppingAnAgentPlacesItWhereTheHostCanPlaceAgents) {
    // The drop point is packed into one 32-bit number, with 200 in the low 16 bits and 300 in the
    // high 16 bits. The placement expected below has them unpacked with the low half first: 200,
    // then 300.
    const CampusRequest drop = PlaceAgent{CampusRowKey::agent(7), 0, (std::uint32_t{300} << 16) | 200};
    const TeamRun run = run_request(drop);
    ASSERT_EQ(run.actions.size(), 1u);
    EXPECT_EQ(run.actions[0], (Action{Action::AgentPlacement{7, 11, 200, 300, "r1"}}));
    // The agent sits in Docks, not Mill; a terminal is no agent.
    EXPECT_TRUE(run_request(PlaceAgent{CampusRowKey::agent(7), 1, 0}).actions.empty());
    EXPECT_TRUE(run_request(PlaceAgent{CampusRowKey::terminal(3), 0, 0}).actions.empty());
    // Only agent_placement differs from the first run, and administration is still allowed. The
    // error text must therefore be the one about placement, not the one about room administration.
    const TeamRun old_host = run_request(drop, true, team_document(false));
    EXPECT_TRUE(old_host.actions.empty());
    EXPECT_EQ(old_host.session.error_text, kRemoteAgentPlacementUnavailable);
}

TEST(RemoteTeam, OpeningDesksShowsTheirSectionsOrStartsASavedAgent) {
    // Agent 7's entry id is 64, below the range of saved agents, so opening it changes the
    // viewer's session and sends the host nothing.
    const TeamRun agent = run_request(OpenAgent{CampusRowKey::agent(7)});
    EXPECT_EQ(agent.session.selected_agent, 7u);
    EXPECT_TRUE(agent.session.open_provider_state);
    EXPECT_EQ(agent.session.pending_section, window::RemoteSection::Conversation);
    EXPECT_TRUE(agent.actions.empty());

    const TeamRun terminal = run_request(OpenAgent{CampusRowKey::terminal(3)});
    EXPECT_EQ(terminal.session.selected_terminal, 3u);
    EXPECT_EQ(terminal.session.pending_section, window::RemoteSection::Terminals);

    const TeamRun saved = run_request(OpenAgent{CampusRowKey::agent(9)});
    ASSERT_EQ(saved.actions.size(), 1u);
    // The key "k9" is not part of the campus entry. It is looked up among the document's kept
    // agents by the agent's id, 9.
    EXPECT_EQ(saved.actions[0], (Action{Action::SavedAgent{9, "k9", false}}));
    // Starting the agent leaves the shown section as it was, whereas opening a desk sets one.
    EXPECT_FALSE(saved.session.pending_section);
    // Without administration a saved agent is opened in the conversation instead.
    const TeamRun viewing = run_request(OpenAgent{CampusRowKey::agent(9)}, false);
    EXPECT_TRUE(viewing.actions.empty());
    EXPECT_EQ(viewing.session.selected_agent, 9u);
}

// Only entry ids from 100000 up name saved agents: one below, the same kept
// agent is opened instead of started.
TEST(RemoteTeam, OnlyEntriesFrom100000UpStartASavedAgent) {
    const struct {
        std::uint64_t entry;
        bool starts;
    } cases[] = {{100000, true}, {99999, false}};
    for (const auto& c : cases) {
        workspace_net::WorkspaceDocument document = team_document();
        // Nothing but the entry id changes: the agent is still 9 and is still among the kept
        // agents. The different outcomes can thus come only from the limit between 99999 and
        // 100000.
        document.campus[1][0].id = c.entry;
        const TeamRun run = run_request(OpenAgent{CampusRowKey::agent(9)}, true, as_read(document));
        EXPECT_EQ(run.actions.size(), c.starts ? 1u : 0u) << c.entry;
        // The check of the count above does not end the test when it fails, so the list is tested
        // for being empty before its first action is read.
        if (c.starts && !run.actions.empty()) EXPECT_EQ(run.actions[0], (Action{Action::SavedAgent{9, "k9", false}}));
        EXPECT_EQ(run.session.selected_agent, c.starts ? std::nullopt : std::optional<std::uint64_t>(9)) << c.entry;
        EXPECT_EQ(run.session.pending_section,
                  c.starts ? std::nullopt : std::optional(window::RemoteSection::Conversation))
            << c.entry;
    }
}

TEST(RemoteTeam, ManagersDeletionAndTerminalsFollowTheirRoom) {
    const TeamRun room_managers = run_request(AssignRoomManager{1});
    ASSERT_TRUE(room_managers.session.managers_room);
    // Position 1 becomes id 12 inside the inner optional. The workspace request below sets the
    // outer one too but leaves the inner one empty.
    EXPECT_EQ(*room_managers.session.managers_room, std::optional<std::uint64_t>(12));
    EXPECT_EQ(room_managers.session.pending_section, window::RemoteSection::Managers);
    const TeamRun workspace_managers = run_request(AssignWorkspaceManager{});
    ASSERT_TRUE(workspace_managers.session.managers_room);
    EXPECT_FALSE(*workspace_managers.session.managers_room);

    const TeamRun terminal = run_request(OpenLaunchDialog{0});
    EXPECT_EQ(terminal.session.terminal_room, 11u);

    // Deletion waits for the confirmation, which sends the revision of the request.
    const TeamRun deletion = run_request(DeleteRoom{1});
    EXPECT_TRUE(deletion.actions.empty());
    ASSERT_TRUE(deletion.room_delete);
    // The pending deletion holds the room's id, not its position 1. A list that changes before the
    // confirmation cannot then turn it towards another room.
    EXPECT_EQ(*deletion.room_delete, (RemoteRoomDeletion{12, "r1"}));
    EXPECT_EQ(remote_delete_room_action(*deletion.room_delete), room({RoomAction::Delete{12}}));
}

TEST(RemoteTeam, TheAccountChoicesAndTheRoomCreation) {
    // The default choice comes first and has no id, then the document's accounts in their order,
    // which makes three choices for two accounts.
    const std::vector<RemoteAccountChoice> choices = remote_account_choices(team_document());
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].label, kDefaultProviderAccount);
    EXPECT_FALSE(choices[0].id);
    EXPECT_EQ(choices[1].label, "Work");
    EXPECT_EQ(choices[2].label, "Account");
    EXPECT_EQ(choices[2].id, 6u);
    EXPECT_EQ(format_account_fallback_label(std::nullopt, kDefaultProviderAccount), "Default provider account");
    // This label is for a caller that knows only the id, so it shows the number: 6 gives "Account
    // 6". An account that is in the list with a blank name is shown as plain "Account" instead.
    EXPECT_EQ(format_account_fallback_label(6, kDefaultProviderAccount), "Account 6");
    EXPECT_EQ(remote_create_room_action(team_document(), "Quay"), room({RoomAction::Create{"Quay"}}));
}

// Each "accounts" element read by the id-and-name rules: a name that is not a
// text leaves the element out, a blank one reads and is shown as "Account".
TEST(RemoteTeam, AccountEntriesReadOneByOne) {
    struct Row {
        const char* name;
        const char* element;
        std::optional<std::string> label;  // none: the element is left out
    };
    // The name must be there and be a text, and the id must be a number that is not negative. The
    // provider is matched without regard to capitals, so "CODEX" reads, but an unknown provider
    // drops the element.
    const Row rows[] = {
        {"name present", R"({"id":5,"name":"Work","provider":"codex"})", "Work"},
        {"name missing", R"({"id":5,"provider":"codex"})", std::nullopt},
        {"name not text", R"({"id":5,"name":7,"provider":"codex"})", std::nullopt},
        {"name null", R"({"id":5,"name":null,"provider":"codex"})", std::nullopt},
        {"name blank", R"({"id":5,"name":"","provider":"codex"})", "Account"},
        {"id negative", R"({"id":-1,"name":"Work","provider":"codex"})", std::nullopt},
        {"id not a number", R"({"id":"5","name":"Work","provider":"codex"})", std::nullopt},
        {"provider in capitals", R"({"id":5,"name":"Work","provider":"CODEX"})", "Work"},
        {"provider unknown", R"({"id":5,"name":"Work","provider":"other"})", std::nullopt},
        {"not an object", R"("Work")", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A good account after the element shows one bad entry hides no other.
        const std::string text = std::string(R"({"accounts":[)") + row.element +
                                 R"(,{"id":9,"name":"Home","provider":"claude"}]})";
        auto value = json::parse(text);
        ASSERT_TRUE(value.ok());
        auto document = workspace_net::read_document<workspace_net::WorkspaceDocument>(value.value());
        ASSERT_TRUE(document.ok()) << document.error();
        const std::vector<RemoteAccountChoice> choices = remote_account_choices(document.value());
        // The default choice and "Home" make 2, and an element that reads makes 3. The tested
        // account, when kept, is thus at index 1 and "Home" is last.
        ASSERT_EQ(choices.size(), row.label ? 3u : 2u);
        EXPECT_EQ(choices.back().id, 9u);
        EXPECT_EQ(choices.back().label, "Home");
        if (row.label) {
            EXPECT_EQ(choices[1].id, 5u);
            EXPECT_EQ(choices[1].label, *row.label);
        }
    }
    // "accounts" that is not an array gives only the default choice.
    auto value = json::parse(R"({"accounts":{"id":5,"name":"Work"}})");
    ASSERT_TRUE(value.ok());
    auto document = workspace_net::read_document<workspace_net::WorkspaceDocument>(value.value());
    // The wrong type of this one member does not fail the document as a whole.
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(remote_account_choices(document.value()).size(), 1u);
}

TEST(RemoteTeam, TheCollaborationGraphIsReadFromTheWorkspace) {
    // team_document() sets no collaboration, so a document without links or specialties must read
    // as an empty graph.
    EXPECT_EQ(team_document().workspace->collaboration, storage::Graph{});
    workspace_net::WorkspaceDocument graphed = team_document();
    graphed.workspace->collaboration.links = {storage::Link{storage::AgentId{7}, storage::AgentId{9}, "review", storage::LinkKind::Handoff, {}, {}}};
    graphed.workspace->collaboration.specialties[storage::AgentId{7}] = {storage::Specialty::Reviewer};
    // The graph was added after team_document() had done its own round trip, so a second one is
    // needed here. The result is compared with the graph as it was before writing.
    EXPECT_EQ(as_read(graphed).workspace->collaboration, graphed.workspace->collaboration);
}


// The host's Workspace document with one room Docks (11) whose campus list
// holds `entries`, each as JSON text.
json::Value campus_document(std::vector<std::string> entries, std::string_view providers = "[]") {
    std::string list;
    // The comma goes before every entry but the first, so no entries give an empty room,
    // "campus":[[]]. Both entries and providers are put in unescaped and must already be valid
    // JSON.
    for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
    auto parsed = json::parse(R"({"administration":true,"revision":"r1","workspace":{"id":10,"name":"Harbour",)"
                              R"("directory":"/srv/harbour","group_ids":[11],"groups":["Docks"]},"campus":[[)" +
                              list + "]],\"providers\":" + std::string(providers) + "}");
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? std::move(parsed).value() : json::Value();
}

// A campus entry of agent 7 (entry id 64) whose members `change` replaces.
std::string campus_entry(std::string_view change = "") {
    // Maps each member's name to its JSON text, which is why texts carry their own quotes. The map
    // is sorted by name, so the same changes give the same entry text.
    std::map<std::string, std::string> members = {
        {"color", "[255,0,0,255]"}, {"role", "\"Worker\""},    {"state", "\"Working\""},
        {"quota_hit", "false"},     {"id", "64"},              {"agent", "7"},
        {"terminal", "null"},       {"name", "\"Scout\""},     {"status", "\"Working\""},
        {"bubble", "\"\""},         {"model_provider", "\"gpt-5\""}};
    // The braces are added here, so a caller passes bare members such as "id":65,"agent":8. An
    // empty change parses as an empty object and leaves the entry as it is.
    auto changes = json::parse("{" + std::string(change) + "}");
    EXPECT_TRUE(changes.ok()) << change;
    for (const auto& [key, v] : changes.value().as_object()) {
        if (v.is_string() && v.as_string() == "<none>") members.erase(key);
        else members[key] = json::write_compact(v);
    }
    std::string out;
    // The separator also opens the name's quote, so the text begins {"agent":7,"bubble":"" and
    // goes on in name order.
    for (const auto& [key, v] : members) out += (out.empty() ? "{\"" : ",\"") + key + "\":" + v;
    return out + "}";
}

TEST(RemoteTeam, EachCampusEntryReadsOnItsOwnAndABadOneHidesNoOther) {
    // A colour needs four numbers up to 255, so three numbers or a 256 drop the entry. Role and
    // state must match in capitals but may also be an object with the name as its key, as in
    // {"GroupManager":null}. An entry id may be 0, but not -1 or 1.0.
    const struct {
        std::string change;
        // Some members do not decide whether an entry is kept: an odd summary, no model_provider
        // and a quota_hit of 1 all leave it in.
        bool kept;
    } cases[] = {
        {"", true},
        {R"("color":[255,0,0])", false},
        {R"("color":"#ff0000")", false},
        {R"("color":[255,0,0,256])", false},
        {R"("role":{"GroupManager":null})", true},
        {R"("role":"manager")", false},
        {R"("state":"Quota")", true},
        {R"("state":"quota")", false},
        {R"("id":-1)", false},
        {R"("id":1.0)", false},
        {R"("id":0)", true},
        {R"("name":null)", false},
        {R"("status":"<none>")", false},
        {R"("bubble":3)", false},
        {R"("summary":{"credits":"x"})", true},
        {R"("model_provider":"<none>")", true},
        {R"("quota_hit":1)", true},
    };
    // Has its own entry id and agent, so its key cannot be taken for that of the tested entry. It
    // stands after that entry to show that reading goes on past a bad one.
    const std::string good = campus_entry(R"("id":65,"agent":8,"name":"Keeper")");
    for (const auto& c : cases) {
        auto read = read_remote_team_document(campus_document({campus_entry(c.change), good}));
        ASSERT_TRUE(read.ok()) << c.change << ": " << read.error();
        const RemoteCampusRooms rooms = read_remote_campus_rooms(read.value());
        ASSERT_EQ(rooms.rosters.size(), 1u);
        std::vector<CampusRowKey> keys;
        for (const CampusAgentRow& row : rooms.rosters[0]) keys.push_back(row.key);
        std::vector<CampusRowKey> expected;
        if (c.kept) expected.push_back(CampusRowKey::agent(7));
        expected.push_back(CampusRowKey::agent(8));
        // Comparing the whole lists checks the order as well, and that no entry turns up twice.
        EXPECT_EQ(keys, expected) << c.change;
    }
    // Inner lists that are not arrays are empty; rooms keep their positions.
    auto parsed = json::parse(R"({"workspace":{"id":10,"name":"W","directory":"/w","group_ids":[11,12,13],"groups":["A","B","C"]},)"
                              R"("campus":[[)" +
                              campus_entry() + "],5,[" + campus_entry(R"("id":66,"agent":9)") + "]]}");
    ASSERT_TRUE(parsed.ok());
    auto three = read_remote_team_document(parsed.value());
    ASSERT_TRUE(three.ok()) << three.error();
    ASSERT_EQ(three.value().campus.size(), 3u);
    EXPECT_TRUE(three.value().campus[1].empty());
    const RemoteCampusRooms rooms = read_remote_campus_rooms(three.value());
    ASSERT_EQ(rooms.rosters.size(), 3u);
    // If the 5 in the middle were skipped rather than read as an empty list, agent 9 would move
    // from room C to room B.
    EXPECT_EQ(rooms.rosters[2].at(0).key, CampusRowKey::agent(9));
}

TEST(RemoteTeam, CampusEntriesKeepWhatTheyRead) {
    auto read = read_remote_team_document(campus_document(
        {campus_entry(R"("role":{"GroupManager":null},"state":{"Quota":null},"quota_hit":true,"color":[255,0,0,0])"),
         campus_entry(R"("id":65,"agent":8,"color":[255,0,0,128],"summary":{"model":"gpt-5","tasks":["a"]})")}));
    ASSERT_TRUE(read.ok()) << read.error();
    const workspace_net::CampusOccupant& first = read.value().campus.at(0).at(0);
    // The object form {"GroupManager":null} is reduced to its key, so later code sees the same
    // text as from the plain form.
    EXPECT_EQ(first.role, "GroupManager");
    EXPECT_EQ(first.state, "Quota");
    EXPECT_TRUE(first.quota_hit);
    const RemoteCampusRooms rooms = read_remote_campus_rooms(read.value());
    ASSERT_EQ(rooms.rosters.at(0).size(), 2u);
    EXPECT_EQ(rooms.rosters[0][0].role, kRoleRoomManager);
    EXPECT_EQ(rooms.rosters[0][0].state, CampusAgentState::Quota);
    EXPECT_TRUE(rooms.rosters[0][0].needs_account_switch);
    EXPECT_EQ(rooms.rosters[0][0].color, ui::TRANSPARENT);
    // Row colours are stored with the alpha multiplied in: red 255 at alpha 128 gives 255 x 128 /
    // 255 = 128. With alpha 0 every channel becomes 0, hence the transparent colour above.
    EXPECT_EQ(rooms.rosters[0][1].color, (ui::Color32{128, 0, 0, 128}));
    EXPECT_EQ(rooms.rosters[0][1].model, "gpt-5");
    EXPECT_EQ(rooms.rosters[0][1].tasks, (std::vector<std::string>{"a"}));
    auto no_provider = read_remote_team_document(campus_document({campus_entry(R"("model_provider":"<none>")")}));
    ASSERT_TRUE(no_provider.ok());
    // An absent model_provider gets this text and the entry stays, while an absent status drops
    // the entry.
    EXPECT_EQ(no_provider.value().campus.at(0).at(0).model_provider, "Model/provider unavailable");
    // The document's other members still read as its record.
    EXPECT_EQ(read.value().revision, "r1");
    EXPECT_TRUE(read.value().administration);
    // The lenient reading is for the campus lists. A revision that is not a text fails the whole
    // document, since commands depend on it.
    EXPECT_FALSE(read_remote_team_document(json::parse(R"({"revision":3})").value()).ok());
}

TEST(RemoteTeam, TheProviderMenuNamesProvidersByTheirDisplayNames) {
    const json::Value document = campus_document(
        {}, R"([{"name":"Codex"},{"name":"Claude","available":true},{"name":"claude","available":true},)"
            R"({"name":"Claude Code","available":1},{"name":"Kiro CLI","available":true},{"name":"Kiro"},)"
            R"({"name":"Cursor","available":true},{"name":"OpenCode","available":true},{"name":7},"Codex",)"
            R"({"available":true}])");
    using Menu = std::vector<std::pair<std::uint8_t, bool>>;
    // The names are matched exactly, so "claude" is left out, as are elements with no text for a
    // name. "Claude Code" and "Claude" both give 1 and are both listed. Available must be the
    // value true: the 1 of "Claude Code" and Codex's absent member count as false.
    EXPECT_EQ(remote_team_providers(document, true, true),
              (Menu{{0, false}, {1, true}, {1, false}, {2, true}, {2, false}, {3, true}, {4, true}}));
    // Either flag being false keeps the same rows in the same order and only marks them
    // unavailable, so the menu does not change its shape.
    const Menu unavailable{{0, false}, {1, false}, {1, false}, {2, false}, {2, false}, {3, false}, {4, false}};
    EXPECT_EQ(remote_team_providers(document, false, true), unavailable);
    EXPECT_EQ(remote_team_providers(document, true, false), unavailable);
    EXPECT_TRUE(remote_team_providers(json::parse(R"({"providers":{"name":"Codex"}})").value(), true, true).empty());
}

}  // namespace
}  // namespace vantoril::campus
