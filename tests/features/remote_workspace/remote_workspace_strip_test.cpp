// The remote workspace view's documents, its strip's plugin tabs and active
// tab, what a tab click and a refresh do, and what the host's workspace
// document gives the viewer's campus.
#include "features/remote_workspace/remote_workspace_strip.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "features/remote_workspace/remote_workspace_document.h"

namespace vantoril::window {
namespace {

// Stores the parsed text under the encoded Workspace selector, the key remote_plugin_tabs looks
// for. Text that does not parse fails the test without stopping it, prints itself, and leaves the
// map empty, so the parse result is dereferenced only when it holds a value.
RemoteDocuments with_workspace(std::string_view text) {
    RemoteDocuments documents;
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    if (parsed) documents[encode_document_selector_json(Document{DocumentSurface::Workspace})] = *parsed;
    return documents;
}

// The encoded text is used as a map key in RemoteDocuments, so the member order and the omissions
// are part of the contract: a different spelling would be a different key. Zero and empty members
// are left out, and the order is not that of the initialiser: for the image the path is given
// before the agent, yet "agent" is written before "path".
TEST(DocumentSelector, EncodesTheSurfaceFirstAndTheMembersInTheirOrder) {
    const struct {
        Document document;
        std::string json;
    } cases[] = {
        {{DocumentSurface::Workspace}, R"({"surface":"workspace"})"},
        {{DocumentSurface::Notifications}, R"({"surface":"notifications"})"},
        {{DocumentSurface::Terminal, "", 7, "", 120}, R"({"surface":"terminal","agent":7,"scroll":120})"},
        {{DocumentSurface::Image, "a\"b.png", 3}, R"({"surface":"image","agent":3,"path":"a\"b.png"})"},
        {{DocumentSurface::Plan, "", 0, "road map"}, R"({"surface":"plan","name":"road map"})"},
        {{DocumentSurface::Plugin, "", 0, "", 0, 42}, R"({"surface":"plugin","plugin":42})"},
        {{DocumentSurface::GitDiff, "src/a.cpp"}, R"({"surface":"git_diff","path":"src/a.cpp"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_document_selector_json(c.document), c.json);
}

// A bad entry costs only itself, while a plugins member that is not an array gives no tabs. The
// tabs keep the document's order instead of being sorted by id, which is why 4 comes before 2.
TEST(RemoteStripPluginTabs, ReadsWellFormedPluginsInOrderAndSkipsTheRest) {
    const struct {
        const char* name;
        std::string workspace;  // empty: no workspace document
        std::vector<RemotePluginTab> tabs;
    } cases[] = {
        {"no document", "", {}},
        {"no plugins member", R"({"workspace": {"name": "Harbour"}})", {}},
        {"plugins not an array", R"({"plugins": {"id": 1, "name": "Gauge"}})", {}},
        {"empty", R"({"plugins": []})", {}},
        {"two plugins", R"({"plugins": [{"id": 4, "name": "Gauge"}, {"id": 2, "name": "Board"}]})",
         {{4, "Gauge"}, {2, "Board"}}},
        {"one malformed among others",
         R"({"plugins": [{"id": 4, "name": "Gauge"}, {"id": "5", "name": "Text id"}, {"id": -1, "name": "Negative"},
                         {"id": 6}, {"name": "No id"}, {"id": 1.5, "name": "Fraction"}, "Loose", null,
                         {"id": 9, "name": "Board", "extra": true}]})",
         {{4, "Gauge"}, {9, "Board"}}},
    };
    for (const auto& c : cases) {
        const RemoteDocuments documents = c.workspace.empty() ? RemoteDocuments{} : with_workspace(c.workspace);
        // In the mixed case nine entries shrink to two. A text id, a negative id, a fraction, a
        // missing name, a missing id, a bare string and a null each drop out, while the unknown
        // member beside id 9 does no harm.
        EXPECT_EQ(remote_plugin_tabs(documents), c.tabs) << c.name;
    }
    // Another surface's document gives no tabs.
    RemoteDocuments other;
    // The value has a perfectly good plugin list, so an empty result shows that the lookup goes by
    // the selector key and not by the shape of the content.
    other[encode_document_selector_json(Document{DocumentSurface::Manager})] =
        *json::parse(R"({"plugins": [{"id": 4, "name": "Gauge"}]})");
    EXPECT_TRUE(remote_plugin_tabs(other).empty());
}

// A plugin selector can outlive its plugin. With plugins 4 and 9 listed, a selector for 9 gives
// its tab, but one for 5 gives nullopt, so no tab is marked active.
TEST(RemoteStripActiveTab, FollowsTheSelectorAndShowsNoneForAGonePlugin) {
    const std::vector<RemotePluginTab> plugins = {{4, "Gauge"}, {9, "Board"}};
    const struct {
        RemoteViewSelector selector;
        std::optional<CentralView> active;
    } cases[] = {
        {{RemoteViewKind::Campus}, core::pages::kCampus},
        {{RemoteViewKind::Tasks}, core::pages::kManagerTasks},
        {{RemoteViewKind::Managers}, core::pages::kManagers},
        {{RemoteViewKind::Plans}, core::pages::kPlans},
        {{RemoteViewKind::PluginPanel, 9}, plugin_tab_view(9)},
        {{RemoteViewKind::PluginPanel, 5}, std::nullopt},  // no longer among the plugins
        {{RemoteViewKind::Other}, std::nullopt},
    };
    // The kind is printed as a number to identify a failing row; both PluginPanel rows print the
    // same one, so the compared values tell them apart.
    for (const auto& c : cases)
        EXPECT_EQ(remote_active_tab(c.selector, plugins), c.active) << static_cast<int>(c.selector.kind);
    // Plugin 4 was found in the list above; with an empty list the same selector has no tab.
    EXPECT_EQ(remote_active_tab({RemoteViewKind::PluginPanel, 4}, {}), std::nullopt);
    // The strip's extra tabs name the plugins in order.
    EXPECT_EQ(remote_extra_tabs(plugins),
              (std::vector<ExtraTab>{{plugin_tab_view(4), "Gauge"}, {plugin_tab_view(9), "Board"}}));
}

TEST(RemoteStripTabClick, SetsTheSelectorAndItsCopyAndClearsTheLastRefresh) {
    const std::vector<RemotePluginTab> plugins = {{4, "Gauge"}, {9, "Board"}};
    const struct {
        CentralView tab;
        std::optional<RemoteViewSelector> chosen;  // none: nothing changes
    } cases[] = {
        {core::pages::kCampus, RemoteViewSelector{RemoteViewKind::Campus}},
        {core::pages::kManagerTasks, RemoteViewSelector{RemoteViewKind::Tasks}},
        {core::pages::kManagers, RemoteViewSelector{RemoteViewKind::Managers}},
        {core::pages::kPlans, RemoteViewSelector{RemoteViewKind::Plans}},
        {plugin_tab_view(9), RemoteViewSelector{RemoteViewKind::PluginPanel, 9}},
        {plugin_tab_view(1), std::nullopt},  // a tab the strip does not hold
        {core::pages::kDiagnostics, std::nullopt},
    };
    // One fixed instant serves every row, so an untouched last_refresh can be compared exactly.
    const RemoteClock::time_point then = RemoteClock::now();
    for (const auto& c : cases) {
        RemoteWorkspaceView view;
        // Other is a kind that none of the rows choose, so a click that takes effect always shows
        // as a change in both selectors.
        view.selector = view.selector_copy = {RemoteViewKind::Other};
        view.last_refresh = then;
        choose_remote_tab(view, c.tab, plugins);
        if (c.chosen) {
            EXPECT_EQ(view.selector, *c.chosen);
            EXPECT_EQ(view.selector_copy, *c.chosen);
            EXPECT_FALSE(view.last_refresh);
        } else {
            // Plugin 1 is absent from the list and the diagnostics page is not one of the strip's
            // tabs. Such a click must also keep the refresh time, or it would cause a needless
            // request.
            EXPECT_EQ(view.selector, RemoteViewSelector{RemoteViewKind::Other});
            EXPECT_EQ(view.last_refresh, then);
        }
    }
}

// take_remote_refresh both answers and records: when it returns true it stamps the given instant,
// so calling it twice for one frame would lose the request for the second caller.
TEST(RemoteStripRefresh, AClearedInstantAsksOnceAndIsStamped) {
    RemoteWorkspaceView view;
    const RemoteClock::time_point now = RemoteClock::now();
    EXPECT_TRUE(take_remote_refresh(view, now));
    EXPECT_EQ(view.last_refresh, now);
    EXPECT_FALSE(take_remote_refresh(view, now + std::chrono::seconds(5)));
    // A tab click clears it: the next frame asks again.
    choose_remote_tab(view, core::pages::kManagerTasks, {});
    // Only a second after the refused call, the answer is true because the click cleared the
    // stamp, not because enough time went by. The click needs no plugin list, as the tasks page is
    // a built-in tab.
    EXPECT_TRUE(take_remote_refresh(view, now + std::chrono::seconds(6)));
}

// The argument tells whether the window is maximised now, so true leads to leaving that state.
TEST(RemoteStripDoubleClick, MaximisesOrRestores) {
    EXPECT_EQ(strip_double_click_command(false), ui::ViewportCommand::Maximise);
    EXPECT_EQ(strip_double_click_command(true), ui::ViewportCommand::LeaveMaximised);
}

storage::Settings harbour() {
    storage::Settings s;
    storage::Workspace w;
    w.id = storage::WorkspaceId{2};
    w.name = "Harbour";
    w.groups = {"Docks", "Mill"};
    // Names, ids and seats are parallel lists matched by position: Docks is room 0 with id 21 and
    // 3 seats, Mill is room 1 with id 22 and 2 seats.
    w.group_ids = {storage::GroupId{21}, storage::GroupId{22}};
    w.seats = {3, 2};
    // The key is the room's position, not its group id, so this frame belongs to Mill.
    w.room_frames[1] = {400.0f, 20.0f, 300.0f, 200.0f};
    storage::WorkspacePlugin shown;
    shown.id = 31;
    shown.panel = true;
    shown.server.name = "Gauge";
    // The other two plugins are copies that each differ from the shown one by their id and a
    // single flag, so each flag is proved to withhold the tab on its own.
    storage::WorkspacePlugin hidden = shown;
    hidden.id = 32;
    hidden.panel = false;  // no panel: no tab
    storage::WorkspacePlugin disabled = shown;
    disabled.id = 33;
    disabled.enabled = false;
    w.plugins = {shown, hidden, disabled};
    s.workspaces = {w};
    return s;
}

// Builds the document on the host's side and reads it back with the viewer's functions, so a
// member renamed on one side alone fails here.
TEST(RemoteWorkspaceDocument, CarriesThePluginTabsAndWhatTheCampusDraws) {
    const storage::Settings settings = harbour();
    std::vector<TerminalDeskFacts> terminals(2);
    terminals[0] = {"ledger", storage::WorkspaceId{2}, storage::GroupId{22}, false, 41, ""};
    terminals[1] = {"old", storage::WorkspaceId{2}, storage::GroupId{21}, true, 42, ""};
    std::vector<AgentDeskFacts> agents(1);
    agents[0].name = "Scout";
    agents[0].agent_id = 7;
    agents[0].generation = 1;
    agents[0].workspace_id = storage::WorkspaceId{2};
    agents[0].room_id = storage::GroupId{21};
    const std::vector<json::Value> documents = {json::Value()};
    const json::Value view =
        json::write_to_value(build_remote_workspace_view(settings, 0, terminals, agents, documents, {}));

    RemoteDocuments synced;
    synced[encode_document_selector_json(Document{DocumentSurface::Workspace})] = view;
    // Of the three plugins only 31 remains: 32 has no panel and 33 is disabled.
    EXPECT_EQ(remote_plugin_tabs(synced), (std::vector<RemotePluginTab>{{31, "Gauge"}}));

    // The same document after the trip as text.
    const json::Value travelled = *json::parse(json::write_compact(view));
    const RemoteCampus campus = read_remote_campus(travelled);
    EXPECT_EQ(campus.room_names, (std::vector<std::string>{"Docks", "Mill"}));
    EXPECT_EQ(campus.group_ids, (std::vector<std::uint64_t>{21, 22}));
    EXPECT_EQ(campus.seats, (std::vector<std::uint64_t>{3, 2}));
    // The check must be fatal, because at(1) throws when the frame is missing. The roster sizes
    // below are asserted for a similar reason: indexing past the end of a vector is undefined.
    ASSERT_EQ(campus.room_frames.count(1), 1u);
    EXPECT_EQ(campus.room_frames.at(1), (storage::RoomFrame{400.0f, 20.0f, 300.0f, 200.0f}));
    ASSERT_EQ(campus.rosters.size(), 2u);
    // Rosters follow the room positions, so group 21 is roster 0. Within a room the terminals come
    // before the agents, which puts "old" ahead of Scout.
    ASSERT_EQ(campus.rosters[0].size(), 2u);  // "old" and Scout
    EXPECT_EQ(campus.rosters[0][0].name, "old");
    // "old" was given true where "ledger" was given false, and that flag decides between Offline
    // here and Terminal below.
    EXPECT_EQ(campus.rosters[0][0].state, campus::CampusAgentState::Offline);
    EXPECT_EQ(campus.rosters[0][1].name, "Scout");
    EXPECT_EQ(campus.rosters[0][1].agent_id, 7u);
    ASSERT_EQ(campus.rosters[1].size(), 1u);
    EXPECT_EQ(campus.rosters[1][0].name, "ledger");
    EXPECT_EQ(campus.rosters[1][0].state, campus::CampusAgentState::Terminal);
}

// Malformed here means valid JSON of the wrong shape, and there are two outcomes. A record that
// does not read gives an empty campus, while surplus entries in a readable record are merely left
// out.
TEST(RemoteWorkspaceDocument, TheCampusSkipsWhatIsMalformed) {
    const struct {
        const char* name;
        const char* document;
        std::vector<std::string> rooms;
        std::size_t frames;
    } cases[] = {
        {"no workspace", R"({})", {}, 0},
        {"names without ids", R"({"workspace": {"name": "W", "directory": "/w", "groups": ["Docks"]}})", {}, 0},
        {"ids past the names", R"({"workspace": {"name": "W", "directory": "/w", "group_ids": [1, 2], "groups": ["A"]}})",
         {"A"}, 0},
        {"no name: the record does not read", R"({"workspace": {"directory": "/w", "group_ids": [1], "groups": ["A"]}})",
         {}, 0},
        {"a room id that is no number: the record does not read",
         R"({"workspace": {"name": "W", "directory": "/w", "group_ids": [1, "2", 3], "groups": ["A", "B", "C"]}})", {}, 0},
        {"frames by position, integers read, those past the rooms left out",
         R"({"workspace": {"name": "W", "directory": "/w", "group_ids": [1, 2], "groups": ["A", "B"],
             "room_frames": {"0": [0, 0, 200, 100], "5": [1, 2, 3, 4]}}})",
         {"A", "B"}, 1},
        {"a frame of three numbers: the record does not read",
         R"({"workspace": {"name": "W", "directory": "/w", "group_ids": [1, 2], "groups": ["A", "B"],
             "room_frames": {"0": [0, 0, 200, 100], "1": [1, 2, 3]}}})",
         {}, 0},
        {"frames listed as older hosts wrote them",
         R"({"workspace": {"name": "W", "directory": "/w", "group_ids": [1, 2], "groups": ["A", "B"],
             "room_frames": [{"room": 0, "frame": [0, 0, 200, 100]}, {"room": 1, "frame": [1, 2, 3, 4]}]}})",
         {"A", "B"}, 2},
    };
    for (const auto& c : cases) {
        const RemoteCampus campus = read_remote_campus(*json::parse(c.document));
        // A room needs both an id and a name, so the shorter list sets the count: two ids with one
        // name give one room, and one name without ids gives none.
        EXPECT_EQ(campus.room_names, c.rooms) << c.name;
        // With two rooms, the frame keyed "5" is dropped and the one keyed "0" stays, giving 1. A
        // frame of three numbers is harsher: it loses the rooms and the good frame too.
        EXPECT_EQ(campus.room_frames.size(), c.frames) << c.name;
        // There is one roster for each room even when nobody is in it, so a room's position is a
        // valid roster index.
        EXPECT_EQ(campus.rosters.size(), c.rooms.size()) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::window
