// The campus page's rows and requests on the window state, without a window:
// each row is keyed by what it is, so it keeps its key and its selection when
// an earlier desk is gone.
#include "features/campus/view/campus_service.h"
#include "features/campus/view/campus_feature.h"

#include <gtest/gtest.h>

#include "commands/refusing_effects.h"
#include "desks/listed_desks.h"
#include "features/campus/view/collaboration_service.h"

namespace vantoril::app {
namespace {

using campus::CampusRowKey;
using window::DeskId;

// Records the kept agent it is asked to bring back; refuses everything else.
class RecordingEffects final : public vantoril::test::RefusingEffects {
public:
    // Agent ids in the order they were asked for; a test that sends several requests clears the
    // list between them.
    std::vector<std::uint64_t> resumed;

    // Answers with the agent's own id as a success, which is the value that then reaches
    // `select_opened_agent` in the context.
    Result<std::uint64_t> resume_kept_agent(window::WorkspaceEditor&, const storage::ConversationProfile& p) override {
        resumed.push_back(p.agent_id);
        return p.agent_id;
    }
};

using ListedDesks = vantoril::test::ListedDesks<RecordingEffects>;

// In Mill (below).
window::TerminalDeskFacts terminal(std::string name, std::uint64_t desk, std::uint64_t room) {
    // The workspace is fixed at 7, so a test that needs a desk elsewhere overwrites `workspace_id`
    // afterwards. `room` is the room's identity (71 or 72), not its index.
    window::TerminalDeskFacts t;
    t.name = std::move(name);
    t.workspace_id = storage::WorkspaceId{7};
    t.room_id = storage::GroupId{room};
    t.desk = DeskId{desk};
    return t;
}

// Desk and agent carry separate ids: Ada sits at desk 5 and is agent 50. Row keys use one or the
// other, so the two must not be swapped in a call.
window::AgentDeskFacts agent(std::string name, std::uint64_t desk, std::uint64_t agent_id, std::uint64_t room) {
    window::AgentDeskFacts a;
    a.name = std::move(name);
    a.agent_id = agent_id;
    a.workspace_id = storage::WorkspaceId{7};
    a.room_id = storage::GroupId{room};
    a.desk = DeskId{desk};
    return a;
}

// Mill (id 7; rooms Build 71, Review 72): a terminal (desk 3) and Ada (desk 5,
// agent 50) in Build, Bo (desk 6, agent 60) in Review; Cy (agent 90) is kept
// in Review and does not run.
class CampusPageRows : public ::testing::Test {
protected:
    void SetUp() override {
        storage::Workspace w;
        w.id = storage::WorkspaceId{7};
        w.name = "Mill";
        // Names, identities and seats are parallel lists: index 0 is Build with identity 71, index
        // 1 is Review with 72. Requests name a room by index while desks and window state hold the
        // identity, and many checks below rest on that difference.
        w.groups = {"Build", "Review"};
        w.group_ids = {storage::GroupId{71}, storage::GroupId{72}};
        w.seats = {4, 4};
        settings.workspaces = {w};
        settings.next_identity = 1000;  // above every identity here, as saved settings keep it
        storage::ConversationProfile ada;
        ada.agent_id = 50;
        ada.name = "Ada";
        ada.workspace_id = 7;
        ada.group_id = 71;
        // Copied from Ada to keep workspace 7. The room is then changed both as an index and as an
        // identity, so that the two agree on Review.
        storage::ConversationProfile cy = ada;
        cy.agent_id = 90;
        cy.name = "Cy";
        cy.group = 1;
        cy.group_id = 72;
        settings.conversations = {ada, cy};
        desks.listed.terminals = {terminal("shell", 3, 71)};
        // Bo has a desk but no conversation, Cy a conversation but no desk, and Ada has both. That
        // gives the row builder each combination it has to tell apart.
        desks.listed.agents = {agent("Ada", 5, 50, 71), agent("Bo", 6, 60, 72)};
        window.selected_workspace = storage::WorkspaceId{7};
    }

    // The context points at the fixture's members, so changes a test makes after this call are
    // still seen through it. The lambdas capture `this`, so it must not outlive the test.
    CampusContext context() {
        CampusContext c;
        c.settings = &settings;
        c.window = &window;
        c.desks = &desks;
        c.manager = &manager;
        c.status = &status;
        c.storage_writable = true;
        c.editor = [this](const DeskFacts& facts) {
            // The two flags after the empty braces stand for writable storage and a running demo.
            // A test that changes `storage_writable` or `demo_running` and relies on the editor
            // has to build its own editor with the same values.
            window::WorkspaceEditor e{settings, window, status, manager, {}, true, false, {}, nullptr};
            // The desks come from the facts passed with the call and not from `desks`, so the
            // editor works on the list its caller just read.
            e.desks = {facts.terminals, facts.agents, facts.pending_starts};
            return e;
        };
        // A failed result is dropped, so `opened_agents` holds successes alone.
        c.select_opened_agent = [this](const Result<std::uint64_t>& opened) {
            if (opened) opened_agents.push_back(*opened);
        };
        c.open_launch_dialog = [this] { ++launch_dialogs; };
        return c;
    }

    // Keeps the rows' order, which the tests compare as well. `at` throws for a missing room, so a
    // wrong index fails the test instead of reading past the list.
    std::vector<CampusRowKey> keys(const CampusRows& rows, std::size_t room) {
        std::vector<CampusRowKey> out;
        for (const campus::CampusAgentRow& r : rows.rooms.at(room)) out.push_back(r.key);
        return out;
    }

    storage::Settings settings;
    window::WindowState window;
    ListedDesks desks;
    manager::ManagerSnapshot manager;
    std::string status;
    std::vector<std::uint64_t> opened_agents;
    int launch_dialogs = 0;
};

TEST_F(CampusPageRows, EachRowIsKeyedByItsDeskOrItsAgentAndKeepsItsKeyWhenAnEarlierDeskIsGone) {
    // The 0 is the workspace's index in the settings, not its identity 7.
    const CampusRows rows = build_campus_rows(settings, 0, desks.listed, manager);
    EXPECT_EQ(keys(rows, 0), (std::vector<CampusRowKey>{CampusRowKey::terminal_desk(DeskId{3}),
                                                         CampusRowKey::agent_desk(DeskId{5})}));
    EXPECT_EQ(keys(rows, 1),
              (std::vector<CampusRowKey>{CampusRowKey::agent_desk(DeskId{6}), CampusRowKey::agent(90)}))
        << "a kept agent that does not run sits at its desk by its identity";
    // Ada, Bo and Cy; the terminal desk has a row but is no candidate.
    ASSERT_EQ(rows.candidates.size(), 3u);
    EXPECT_EQ(rows.candidates[1].row, CampusRowKey::agent_desk(DeskId{6}));
    EXPECT_EQ(rows.candidates[2].row, CampusRowKey::agent(90));

    // Takes away both desks of Build, the terminal and Ada's, while Ada's conversation stays in
    // the settings.
    desks.listed.terminals.clear();
    desks.listed.agents.erase(desks.listed.agents.begin());
    const CampusRows after = build_campus_rows(settings, 0, desks.listed, manager);
    EXPECT_EQ(keys(after, 0), (std::vector<CampusRowKey>{CampusRowKey::agent(50)})) << "Ada is kept, not running";
    // Bo is now first in the agents list instead of second, yet his key is still desk 6: a key
    // does not depend on the position in the list.
    EXPECT_EQ(keys(after, 1),
              (std::vector<CampusRowKey>{CampusRowKey::agent_desk(DeskId{6}), CampusRowKey::agent(90)}));
}

// The terminal figures of one room: only that room's desks of that workspace,
// in the desks' order, named with the room.
TEST_F(CampusPageRows, TerminalFiguresAreThoseOfTheGivenRoomInDeskOrder) {
    // Desks 3 and 8 are in Build with a Review desk between them, so the result has to skip one
    // and keep the order. Room 99 does not exist in the workspace and its desk must turn up
    // nowhere.
    std::vector<window::TerminalDeskFacts> terminals = {terminal("a", 3, 71), terminal("b", 4, 72),
                                                        terminal("c", 8, 71), terminal("gone", 9, 99)};
    terminals.push_back(terminal("elsewhere", 10, 71));
    // Same room identity 71 but workspace 8: matching the room alone would wrongly add this desk
    // to Build.
    terminals.back().workspace_id = storage::WorkspaceId{8};
    const auto names = [](const std::vector<campus::CampusAgentRow>& rows) {
        std::vector<std::string> out;
        for (const campus::CampusAgentRow& r : rows) out.push_back(r.name + "@" + r.room_name);
        return out;
    };
    EXPECT_EQ(names(build_terminal_campus_figures(settings, 0, 0, terminals)),
              (std::vector<std::string>{"a@Build", "c@Build"}));
    EXPECT_EQ(names(build_terminal_campus_figures(settings, 0, 1, terminals)), (std::vector<std::string>{"b@Review"}));
    // The rooms have indices 0 and 1, so 2 is the first index past the end.
    EXPECT_TRUE(build_terminal_campus_figures(settings, 0, 2, terminals).empty()) << "no such room";
    EXPECT_TRUE(build_terminal_campus_figures(settings, 1, 0, terminals).empty()) << "no such workspace";
}

// A terminal desk's figure says whether its process runs.
TEST_F(CampusPageRows, ATerminalDeskSaysWhetherItsProcessRuns) {
    for (bool exited : {false, true}) {
        SCOPED_TRACE(exited);
        desks.listed.terminals.at(0).exited = exited;
        const CampusRows rows = build_campus_rows(settings, 0, desks.listed, manager);
        const campus::CampusAgentRow& row = rows.rooms.at(0).at(0);
        // Fatal, because the texts checked next would otherwise belong to some other row.
        ASSERT_EQ(row.key, CampusRowKey::terminal_desk(DeskId{3}));
        EXPECT_EQ(row.status_text, exited ? "Exited" : "Running");
        EXPECT_EQ(row.detail_text, exited ? "Exited" : "Terminal running \u00B7 activity unavailable");
        // A running terminal has a state of its own, since its process says nothing about whether
        // work is being done.
        EXPECT_EQ(row.state, exited ? campus::CampusAgentState::Offline : campus::CampusAgentState::Terminal);
    }
}

// A terminal desk's figure names the CLI it runs, or "Terminal", in the
// user's campus colour for that name, else the name's accent.
TEST_F(CampusPageRows, ATerminalDeskShowsItsProviderInItsCampusColour) {
    struct Case {
        std::optional<providers::ProviderCli> provider;
        bool coloured;  // the user stored a colour for the name
        // Serves both as the expected provider text and as the key under which the user's colour
        // is stored, so "Terminal" can be given a colour like any provider.
        const char* label;
    } cases[] = {
        {std::nullopt, false, "Terminal"},
        {std::nullopt, true, "Terminal"},
        {providers::ProviderCli::KiroCli, false, "Kiro CLI"},
        {providers::ProviderCli::ClaudeCode, true, "Claude Code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + std::string(c.coloured ? " coloured" : ""));
        desks.listed.terminals.at(0).provider = c.provider;
        // The settings last for the whole test, so a colour stored by an earlier case would
        // otherwise still apply to a later one with the same label.
        settings.campus_provider_colors.clear();
        if (c.coloured) settings.campus_provider_colors[c.label] = {1, 2, 3};
        const CampusRows rows = build_campus_rows(settings, 0, desks.listed, manager);
        const campus::CampusAgentRow& row = rows.rooms.at(0).at(0);
        ASSERT_EQ(row.key, CampusRowKey::terminal_desk(DeskId{3}));
        EXPECT_EQ(row.provider, c.label);
        // The stored colour has three channels and the row's colour gets full alpha. Without a
        // stored one the expected value comes from the accent function for the same label.
        const ui::Color32 want = c.coloured ? ui::Color32{1, 2, 3, 255} : window::provider_accent_color(c.label);
        EXPECT_EQ(row.color, want);
    }
}

TEST_F(CampusPageRows, OpeningARowSelectsItsDeskOrResumesItsKeptAgent) {
    struct Row {
        const char* what;
        campus::CampusRequest request;
        std::optional<DeskId> agent, terminal;
        std::vector<std::uint64_t> resumed;
    };
    // Before each request no agent is selected and terminal 1 is. An expected `DeskId{1}`
    // therefore means that the selection was left alone, and selecting an agent desk also has to
    // clear the terminal.
    const Row rows[] = {
        {"a terminal desk", campus::OpenAgent{CampusRowKey::terminal_desk(DeskId{3})}, std::nullopt, DeskId{3}, {}},
        {"an agent desk", campus::OpenAgent{CampusRowKey::agent_desk(DeskId{6})}, DeskId{6}, std::nullopt, {}},
        {"a desk that is gone", campus::OpenAgent{CampusRowKey::agent_desk(DeskId{9})}, std::nullopt, DeskId{1}, {}},
        {"a kept agent", campus::OpenAgent{CampusRowKey::agent(90)}, std::nullopt, DeskId{1}, {90}},
        {"another workspace's kept agent", campus::OpenAgent{CampusRowKey::agent(91)}, std::nullopt, DeskId{1}, {}},
        {"the account switch of an agent", campus::SwitchAccount{CampusRowKey::agent_desk(DeskId{5})}, DeskId{5},
         std::nullopt, {}},
        {"the account switch of a terminal", campus::SwitchAccount{CampusRowKey::terminal_desk(DeskId{3})},
         std::nullopt, DeskId{1}, {}},
    };
    // Agent 91 is a copy of Cy moved to workspace 8: its conversation exists, but the selected
    // workspace is 7, so opening it must resume nothing.
    settings.conversations.push_back(settings.conversations[1]);
    settings.conversations.back().agent_id = 91;
    settings.conversations.back().workspace_id = 8;
    for (const Row& r : rows) {
        // Each row starts from the same selection, otherwise the result of one request could pass
        // for that of the next.
        window.selected_agent.reset();
        window.selected_terminal = DeskId{1};
        desks.effects.resumed.clear();
        apply_campus_request(context(), r.request);
        EXPECT_EQ(window.selected_agent, r.agent) << r.what;
        EXPECT_EQ(window.selected_terminal, r.terminal) << r.what;
        EXPECT_EQ(desks.effects.resumed, r.resumed) << r.what;
    }
    // Collected over all rows: of the seven requests, the kept agent 90 is the one that opens an
    // agent.
    EXPECT_EQ(opened_agents, (std::vector<std::uint64_t>{90}));
}

TEST_F(CampusPageRows, RoomRequestsNameTheRoomByItsIdentity) {
    apply_campus_request(context(), campus::DeleteRoom{1});
    // The request carries index 1 and the window keeps workspace 7 and room 72. An identity still
    // names the same room when the room list changes, an index might not.
    EXPECT_EQ(window.room_deletion, (window::RoomKey{storage::WorkspaceId{7}, storage::GroupId{72}}));

    apply_campus_request(context(), campus::EditRoom{1});
    ASSERT_TRUE(window.room_popup);
    EXPECT_EQ(window.room_popup->room, storage::GroupId{72});
    // The name field starts from the room's present name, so an unchanged edit keeps it.
    EXPECT_EQ(window.room_popup->name_edit, "Review");

    apply_campus_request(context(), campus::OpenLaunchDialog{1});
    // The room is selected as well as the dialog opened; the dialog callback takes no room, so the
    // selection is what carries it.
    EXPECT_EQ(window.selected_room, storage::GroupId{72});
    EXPECT_EQ(launch_dialogs, 1);

    // Removes the mark left by the first request, which would otherwise make the last check fail.
    window.room_deletion.reset();
    apply_campus_request(context(), campus::DeleteRoom{2});
    EXPECT_FALSE(window.room_deletion) << "a room the campus does not have";
}

// Without the settings storage the room edits change nothing and say why.
TEST_F(CampusPageRows, RoomEditsWithoutSettingsStorageChangeNothing) {
    // Gives the reset something to lose; with no frame stored, a reset that wrongly went through
    // would look the same as a refused one.
    settings.workspaces[0].room_frames[0] = {0, 0, 400, 300};
    const storage::Settings before = settings;
    const std::string unavailable = "Room changes unavailable: local settings storage needs repair.";
    // One request for each kind of edit: moving a room, forgetting the arrangement and renaming.
    // Two of them name room 1, while the stored frame belongs to room 0.
    const campus::CampusRequest requests[] = {campus::SetRoomFrame{10, 20, 300, 200, 1}, campus::ResetArrangement{},
                                      campus::RenameRoom{"Shed", 1}};
    for (const campus::CampusRequest& request : requests) {
        status.clear();
        window.terminal_typing_active = true;
        CampusContext c = context();
        // The flag is given to the context and, through the editor below, to the workspace edits,
        // so that both see the storage as unavailable.
        c.storage_writable = false;
        c.editor = [this](const DeskFacts& facts) {
            window::WorkspaceEditor e{settings, window, status, manager, {}, false, false, {}, nullptr};
            e.desks = {facts.terminals, facts.agents, facts.pending_starts};
            return e;
        };
        apply_campus_request(c, request);
        // The index printed on failure is the position of the request's type in the variant, which
        // tells the three requests apart.
        EXPECT_EQ(status, unavailable) << request.index();
        EXPECT_EQ(settings.workspaces[0].room_frames, before.workspaces[0].room_frames) << request.index();
        EXPECT_EQ(settings.workspaces[0].groups, before.workspaces[0].groups) << request.index();
        EXPECT_TRUE(window.terminal_typing_active) << "a refused room change keeps key capture " << request.index();
    }
}

// Forgetting the room frames needs the settings storage or a demo; a failed
// save puts them back.
TEST_F(CampusPageRows, ResettingTheArrangementFollowsTheStorageRule) {
    struct Case {
        const char* name;
        bool writable;
        bool demo;
        bool save_fails;
        std::string status;
        bool cleared;
    };
    const Case cases[] = {
        {"saved", true, false, false, "", true},
        {"storage needs repair", false, false, false,
         "Room changes unavailable: local settings storage needs repair.", false},
        {"demo: in memory", false, true, false, "", true},
        {"failed save", true, false, true, "Could not reset arrangement: disk full", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.workspaces[0].room_frames[0] = {0, 0, 400, 300};
        status.clear();
        window.terminal_typing_active = true;
        CampusContext ctx = context();
        ctx.storage_writable = c.writable;
        ctx.demo_running = c.demo;
        int writes = 0;
        // The saver is installed just where a write is expected. In the other two cases the
        // request has to do without one.
        if (c.writable && !c.demo)
            ctx.save = [&](const storage::Settings&) -> Result<void> {
                // Counted before the failure, so a write that fails still counts as one attempt.
                ++writes;
                if (c.save_fails) return fail("disk full");
                return {};
            };
        apply_campus_request(ctx, campus::ResetArrangement{});
        EXPECT_EQ(status, c.status);
        // In the failed save the frame has to be there again afterwards, although the reset had
        // asked to drop it.
        EXPECT_EQ(settings.workspaces[0].room_frames.empty(), c.cleared);
        EXPECT_EQ(writes, c.writable && !c.demo ? 1 : 0);
        // Key capture ends once the reset is allowed, even if its save then fails; it goes on just
        // in the case that is refused outright, with neither storage nor a demo.
        EXPECT_EQ(window.terminal_typing_active, !c.writable && !c.demo);
    }
}

// A context whose editor and saver write through `write`.
struct Writes {
    int count = 0;
    // When set, writes fail with this text; the tests then look for it at the end of the status
    // message.
    std::optional<std::string> failure;
    // Counts the attempt first and then decides, so `count` says how often a write was tried and
    // not how often one succeeded.
    Result<void> operator()(const storage::Settings&) {
        ++count;
        if (failure) return fail(*failure);
        return {};
    }
};

// A desk dropped in its own room runs the placement command with the
// workspace's revision; its refusal is shown in its display form, and a drop in
// a room where the desk does not sit does nothing.
TEST_F(CampusPageRows, PlacingAnAgentRunsThePlacementCommandOfItsRoom) {
    Writes writes;
    CampusContext c = context();
    c.editor = [this, &writes](const DeskFacts& facts) {
        window::WorkspaceEditor e{settings, window, status, manager, {}, true, false, {}, nullptr};
        e.desks = {facts.terminals, facts.agents, facts.pending_starts};
        // Goes through the local `writes` by reference. A copy would do the counting out of the
        // test's sight.
        e.write = [&writes](const storage::Settings& s) { return writes(s); };
        return e;
    };
    manager.agents.resize(1);
    manager.agents[0].id = 50;
    manager.agents[0].display_name = "Ada";
    manager.agents[0].workspace_id = 7;
    // Her desk facts still say Build (71). The two sources disagree on purpose, which separates
    // the check on the desk from the check made by the command.
    manager.agents[0].group_id = 72;  // the manager has her in Review
    // Two 16-bit halves with y above x: 300 << 16 | 200 is 19661000 and unpacks to x 200, y 300.
    const std::uint32_t spot = (std::uint32_t{300} << 16) | 200;
    // A reference into the settings, so each check below sees the current map without fetching it
    // again.
    const auto& positions = settings.workspaces[0].collaboration.positions;

    // Room 0 matches the desk, so the command does run, and it refuses because the manager has the
    // agent in room 72.
    apply_campus_request(c, campus::PlaceAgent{CampusRowKey::agent_desk(DeskId{5}), 0, spot});
    EXPECT_EQ(status, "Refused(\"Placement target is not in this workspace room\")");
    EXPECT_TRUE(positions.empty());

    status.clear();
    // The manager would accept Review, but the desk is in Build, so the drop ends before the
    // command and leaves no message.
    apply_campus_request(c, campus::PlaceAgent{CampusRowKey::agent_desk(DeskId{5}), 1, spot});
    EXPECT_EQ(status, "") << "Ada's desk is not in Review";
    EXPECT_TRUE(positions.empty());

    // Now the desk and the manager agree on Build, and the same drop as the first one goes
    // through.
    manager.agents[0].group_id = 71;
    apply_campus_request(c, campus::PlaceAgent{CampusRowKey::agent_desk(DeskId{5}), 0, spot});
    EXPECT_EQ(status, "");
    EXPECT_EQ(positions.at(storage::AgentId{50}), (storage::Placement{storage::GroupId{71}, 200, 300}));
    // One write over all three drops, so neither the refused nor the ignored one touched the
    // settings storage.
    EXPECT_EQ(writes.count, 1);
}

// A terminal desk dropped in its own room keeps the place with its saved
// terminal (named as the desk, in that workspace), saved by the window's
// rule; the campus finds it there for the desk, as after a restart. A desk
// without a saved terminal, or a drop in another room, saves nothing.
TEST_F(CampusPageRows, PlacingATerminalDeskSavesItsPlaceWithItsSavedTerminal) {
    storage::LaunchProfile shell;
    // The name, together with workspace and room index 0, is what ties this saved terminal to desk
    // 3.
    shell.name = "shell";
    shell.workspace = 0;
    shell.group = 0;
    shell.executable = "/bin/sh";
    settings.profiles = {shell};
    desks.listed.terminals.push_back(terminal("scratch", 4, 71));  // never saved
    const std::uint32_t spot = campus::pack_position(200, 300);
    const storage::Placement placed{storage::GroupId{71}, 200, 300};
    const CampusRowKey desk = CampusRowKey::terminal_desk(DeskId{3});
    struct Case {
        const char* name;
        campus::PlaceAgent drop;
        std::optional<std::string> failure;
        std::optional<storage::Placement> kept;
        int writes;
        std::string status;
    };
    // The order matters because the settings are not reset between cases. The failed write must
    // leave no place behind before "saved" stores one, and the last case needs that stored place.
    // It also has a failing writer, so a needless write would show up in both the count and the
    // status.
    const Case cases[] = {
        {"another room", {desk, 1, spot}, std::nullopt, std::nullopt, 0, ""},
        {"no saved terminal", {CampusRowKey::terminal_desk(DeskId{4}), 0, spot}, std::nullopt, std::nullopt, 0, ""},
        {"a failed write", {desk, 0, spot}, "disk full", std::nullopt, 1, "Could not save desk position: disk full"},
        {"saved", {desk, 0, spot}, std::nullopt, placed, 1, ""},
        {"the same place again", {desk, 0, spot}, "disk full", placed, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        status.clear();
        // A fresh counter for each case, so `writes` is the number for one drop and not a running
        // total.
        Writes writes{0, k.failure};
        CampusContext c = context();
        c.editor = [&](const DeskFacts& facts) {
            window::WorkspaceEditor e{settings, window, status, manager, {}, true, false, {}, nullptr};
            e.desks = {facts.terminals, facts.agents, facts.pending_starts};
            e.write = [&writes](const storage::Settings& s) { return writes(s); };
            return e;
        };
        apply_campus_request(c, k.drop);
        // The profile is checked even for the drop of desk 4: a desk without a saved terminal must
        // not put its place on the one that exists.
        EXPECT_EQ(settings.profiles.at(0).campus_place, k.kept);
        EXPECT_EQ(writes.count, k.writes);
        EXPECT_EQ(status, k.status);
    }
    using Places = std::map<CampusRowKey, campus::TerminalDeskPlaces::Place>;
    // The place is read back as room index 0 with the packed position, although the profile holds
    // the identity 71 with x and y apart.
    EXPECT_EQ(saved_terminal_places(settings, 0, desks.facts()), (Places{{desk, {0, spot}}}));
    // A place in a room the desk has left is not its place.
    settings.profiles[0].campus_place->group = storage::GroupId{72};
    // The saved place now names Review while desk 3 is still in Build, so it is passed over.
    EXPECT_EQ(saved_terminal_places(settings, 0, desks.facts()), Places{});
}

// The wheel's provider code is that of the provider table (1 is Claude Code),
// and the agent starts on the login chosen for new agents of that provider.
TEST_F(CampusPageRows, AddingAnAgentStartsTheWheelsProviderOnItsNewAgentLogin) {
    CampusContext c = context();
    // Just Claude Code has a chosen login, 31. The second launch shows that a provider without one
    // still starts, with no account.
    c.new_agent_account = [](providers::ProviderCli p) -> std::optional<std::uint64_t> {
        if (p == providers::ProviderCli::ClaudeCode) return 31;
        return std::nullopt;
    };
    // Set so that the check after the launch can show that adding an agent ends key capture.
    window.terminal_typing_active = true;
    apply_campus_request(c, campus::LaunchProvider{1, 1});
    EXPECT_EQ(window.selected_room, storage::GroupId{72});
    EXPECT_FALSE(window.terminal_typing_active);
    apply_campus_request(c, campus::LaunchProvider{0, 0});
    using Start = ListedDesks::Start;
    // The third value follows the room of the request, 1 and then 0, and the last is the login
    // from the callback. Comparing the whole list also shows that nothing else was started.
    EXPECT_EQ(desks.starts, (std::vector<Start>{{providers::ProviderCli::ClaudeCode, 0, 1, 31},
                                                {providers::ProviderCli::Codex, 0, 0, std::nullopt}}));
}

// A desk count below the room's occupants is refused; otherwise it is saved
// by the window's rule: kept in memory without storage or in a demo, put back
// when the write fails.
TEST_F(CampusPageRows, ADeskCountIsCheckedAgainstTheOccupantsAndSavedByTheStorageRule) {
    struct Case {
        const char* name;
        std::uint64_t desks;
        bool writable, demo;
        std::optional<std::string> failure;
        std::string status;
        std::uint64_t seats;
        int writes;
    };
    // Build holds the terminal and Ada, so 2 is the smallest count it accepts: 1 is refused before
    // any write, and 6 is stored. The last case has writable storage and a demo at once, and the
    // demo wins: no write.
    const Case cases[] = {
        {"below the terminal and Ada", 1, true, false, std::nullopt,
         "This room needs at least 2 desks for occupied or reserved agents", 4, 0},
        {"saved", 6, true, false, std::nullopt, "", 6, 1},
        {"failed save", 6, true, false, "disk full", "Could not save desk count: disk full", 4, 1},
        {"storage needs repair: in memory", 6, false, false, std::nullopt, "", 6, 0},
        {"demo: in memory", 6, true, true, std::nullopt, "", 6, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Back to 4 desks for each case, since "saved" leaves 6 behind and a failed save could
        // then not be seen to restore the old count.
        settings.workspaces[0].seats = {4, 4};
        status.clear();
        Writes writes{0, k.failure};
        CampusContext c = context();
        c.storage_writable = k.writable;
        c.demo_running = k.demo;
        c.editor = [&](const DeskFacts& facts) {
            window::WorkspaceEditor e{settings, window, status, manager, {}, k.writable, k.demo, {}, nullptr};
            e.desks = {facts.terminals, facts.agents, facts.pending_starts};
            // The writer is attached in every case, also where nothing may be saved, so a count of
            // 0 shows that it was left alone.
            e.write = [&writes](const storage::Settings& s) { return writes(s); };
            return e;
        };
        apply_campus_request(c, campus::SetDeskCount{0, k.desks});
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(settings.workspaces[0].seats[0], k.seats);
        EXPECT_EQ(writes.count, k.writes);
    }
}

// A moved room keeps its frame by the storage rule: saved, kept in memory in a
// demo, put back when the save fails.
TEST_F(CampusPageRows, AMovedRoomsFrameIsSavedByTheStorageRule) {
    struct Case {
        const char* name;
        bool demo;
        std::optional<std::string> failure;
        std::string status;
        bool stored;
        int writes;
    };
    const Case cases[] = {
        {"saved", false, std::nullopt, "", true, 1},
        {"demo: in memory", true, std::nullopt, "", true, 0},
        {"failed save", false, "disk full", "Could not move room: disk full", false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Without this the frame from the first case would still be there and the failed save
        // would seem to have stored it.
        settings.workspaces[0].room_frames.clear();
        status.clear();
        Writes writes{0, k.failure};
        CampusContext c = context();
        c.demo_running = k.demo;
        // This request saves through the context's `save` and not through the editor's `write`. It
        // is set in the demo too, where it must not be called.
        c.save = [&writes](const storage::Settings& s) { return writes(s); };
        apply_campus_request(c, campus::SetRoomFrame{10, 20, 300, 200, 1});
        EXPECT_EQ(status, k.status);
        // Frames are kept by room index, the last value of the request. After the failed save the
        // entry must be gone and not left as an empty frame.
        EXPECT_EQ(settings.workspaces[0].room_frames.contains(1), k.stored);
        if (k.stored) EXPECT_EQ(settings.workspaces[0].room_frames.at(1), (storage::RoomFrame{10, 20, 300, 200}));
        EXPECT_EQ(writes.count, k.writes);
    }
}

// Both assign requests open the managers view, in the workspace's scope or the room's.
TEST_F(CampusPageRows, AssigningAManagerOpensTheManagersViewInItsScope) {
    // A leftover room scope, so that the workspace request has to clear it and cannot pass on an
    // empty default.
    window.manager_view_selection.room_scope = 5;
    apply_campus_request(context(), campus::AssignWorkspaceManager{});
    EXPECT_EQ(window.central_view, core::pages::kManagers);
    EXPECT_FALSE(window.manager_view_selection.room_scope) << "the workspace scope";

    // Leaves the managers view again; otherwise the check after the second request would hold
    // without it doing anything.
    window.central_view = core::pages::kCampus;
    apply_campus_request(context(), campus::AssignRoomManager{1});
    EXPECT_EQ(window.central_view, core::pages::kManagers);
    // Index 1 in the request becomes the room's identity 72 in the scope.
    EXPECT_EQ(window.manager_view_selection.room_scope, std::optional<std::uint64_t>(72));
}

TEST_F(CampusPageRows, CollaborationCandidatesAreTheAgentsAtTheirDesksElseByIdentity) {
    manager.agents.resize(1);
    // Dee is known to the manager alone: she has neither a desk nor a conversation, so her key has
    // to come from her agent id.
    manager.agents[0].id = 70;
    manager.agents[0].display_name = "Dee";
    manager.agents[0].workspace_id = 7;
    manager.agents[0].group_id = 71;
    const std::vector<campus::CollaborationCandidate> rows = collaboration_candidates(settings, 0, &manager, &desks.listed);
    std::vector<std::pair<std::uint64_t, CampusRowKey>> got;
    for (const campus::CollaborationCandidate& c : rows) got.emplace_back(c.agent.value(), c.row_id);
    // Build comes first with Ada at desk 5 and Dee by identity, then Review with Bo at desk 6 and
    // Cy by identity. Ada is found both as a desk and as a conversation but gives one entry, and
    // her desk key wins.
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, CampusRowKey>>{
                       {50, CampusRowKey::agent_desk(DeskId{5})},
                       {70, CampusRowKey::agent(70)},
                       {60, CampusRowKey::agent_desk(DeskId{6})},
                       {90, CampusRowKey::agent(90)}}))
        << "room order; each agent once, at its desk when it has one";
}

}  // namespace
}  // namespace vantoril::app

namespace vantoril::app {
namespace {

// A room's desks come in the order a person reads their names, whichever
// started first: terminals, then running agents, then kept ones.
TEST_F(CampusPageRows, ARoomListsItsDesksByNameWhateverTheStartOrder) {
    // Numbers inside names count by value: 3, 04, 22. Compared as plain text, "desk04" would come
    // first and "desk3" last.
    desks.listed.terminals = {terminal("desk22", 3, 71), terminal("desk3", 4, 71), terminal("desk04", 8, 71)};
    // The desk ids run against the names, "Ada 10" at desk 9 and "Ada 9" at desk 10, so sorting by
    // desk would give a different order.
    desks.listed.agents = {agent("Zoe", 5, 50, 71), agent("Ada 10", 9, 51, 71), agent("Ada 9", 10, 52, 71)};
    // Removes the fixture's conversations: agent 50 is called Zoe here, and Ada's and Cy's records
    // would mix other names into the expected lists.
    settings.conversations.clear();
    storage::ConversationProfile kept;
    kept.workspace_id = 7;
    kept.group_id = 71;
    // Yan is added before Bo, so the order of the settings cannot produce the expected one.
    for (auto [id, name] : {std::pair{80, "Yan"}, std::pair{81, "Bo"}}) {
        kept.agent_id = static_cast<std::uint64_t>(id);
        kept.name = name;
        settings.conversations.push_back(kept);
    }
    const CampusRows rows = build_campus_rows(settings, 0, desks.listed, manager);
    std::vector<std::string> names;
    for (const campus::CampusAgentRow& r : rows.rooms.at(0)) names.push_back(r.name);
    // Names are sorted within a kind and not across kinds: the terminals stand before "Ada 9", and
    // Zoe, who runs, stands before Bo, who is just kept.
    EXPECT_EQ(names, (std::vector<std::string>{"desk3", "desk04", "desk22", "Ada 9", "Ada 10", "Zoe", "Bo", "Yan"}));
}

}  // namespace
}  // namespace vantoril::app
