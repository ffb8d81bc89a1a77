/*
 * Tests the operations that edit a Settings value in memory: handing out identities, adding,
 * removing and resizing rooms, removing workspaces, recording provider sessions and choosing which
 * plugin servers to launch. Tests of the Settings edits start from a fresh value, run one or more
 * operations and check both the result and the fields left behind. Rooms and workspaces have a
 * position, which shifts when an earlier one is removed, and an ID, which does not; much of the
 * checking is that records using either still point at the right place. Several refusal tests
 * compare the whole Settings value with a copy taken beforehand, so a half-applied edit fails
 * them.
 */
#include "storage/workspace_operations.h"

#include <gtest/gtest.h>

#include <limits>

#include "settings_builders.h"
#include "storage/plugin_consent.h"

namespace vantoril::storage {
namespace {

using testing::make_conversation;
using testing::make_launch_profile;
using testing::make_settings;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A counter of 0 counts as 1, so the caller gets 1 and the counter moves to 2. At the top it stops
// instead of wrapping: kMax - 1 is handed out and leaves kMax, after which kMax is handed out
// repeatedly and the counter stays put.
TEST(TakeNextIdentity, ReadsZeroAsOneAndSaturates) {
    struct Case {
        std::uint64_t counter, taken, after;
    } cases[] = {{0, 1, 2}, {1, 1, 2}, {5, 5, 6}, {kMax - 1, kMax - 1, kMax}, {kMax, kMax, kMax}};
    for (const auto& c : cases) {
        Settings s;
        s.next_identity = c.counter;
        EXPECT_EQ(take_next_identity(s), c.taken) << c.counter;
        EXPECT_EQ(s.next_identity, c.after) << c.counter;
    }
}

TEST(AddWorkspaceRoom, RefusalsChangeNothing) {
    Settings s = make_settings();
    // Lower case on purpose: the "  Review  " case below matches this room only if the name is
    // trimmed and compared without regard to case.
    s.workspaces[0].groups[1] = "review";
    Settings sixty_four = make_settings();
    sixty_four.workspaces[0] = testing::make_workspace(200, "Alpha", 64);
    // The counter has to stay above the IDs of the 64 rooms, which are numbered from 200, so that
    // the room limit is the only reason to refuse.
    sixty_four.next_identity = 300;
    struct Case {
        const Settings* settings;
        size_t workspace;
        std::string name;
        const char* expected;
    } cases[] = {
        {&s, 0, "   ", "Enter a room name up to 100 bytes"},
        {&s, 0, "", "Enter a room name up to 100 bytes"},
        {&s, 0, std::string(101, 'r'), "Enter a room name up to 100 bytes"},
        {&s, 2, "Other", "Workspace does not exist"},
        {&s, 0, "  Review  ", "A room with that name already exists"},
        {&sixty_four, 0, "Extra", "Each workspace supports up to 64 rooms"},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, because several cases share one Settings. Comparing that
        // copy with the source also shows that a refused call uses up no identity.
        Settings copy = *c.settings;
        auto result = add_workspace_room(copy, c.workspace, c.name);
        ASSERT_FALSE(result.ok()) << c.expected;
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(copy, *c.settings);
    }
}

TEST(AddWorkspaceRoom, AppendsTrimmedRoomWithFourDesksAndTheNextIdentity) {
    Settings s = make_settings();
    s.workspaces[0].groups[1] = "review";
    // Shares a prefix with the existing "review" but is still accepted, so the duplicate check
    // looks at the whole trimmed name. The result is the new room's position: three rooms held 0
    // to 2, so this one gets 3.
    auto position = add_workspace_room(s, 0, "  Review 2 ");
    // The streamed error is evaluated only when the assertion fails, so error() is not called on a
    // success. A failed ASSERT also leaves the test before the result is dereferenced.
    ASSERT_TRUE(position.ok()) << position.error();
    EXPECT_EQ(*position, 3u);
    const auto& w = s.workspaces[0];
    EXPECT_EQ(w.groups.back(), "Review 2");
    EXPECT_EQ(w.group_ids.back(), storage::GroupId{100});
    EXPECT_EQ(w.seats.back(), 4u);
    EXPECT_EQ(s.next_identity, 101u);

    // 102 bytes as passed but 100 once trimmed, so the limit applies to the trimmed name. Together
    // with the refused 101-byte name above, this fixes the boundary.
    auto hundred = add_workspace_room(s, 0, " " + std::string(100, 'h') + " ");
    EXPECT_TRUE(hundred.ok());
}

TEST(AddWorkspaceRoom, ValidationFailureRestoresTheCounter) {
    Settings s = make_settings();
    // With the counter at its top, the new room takes kMax and the counter cannot move past it.
    // The new ID then equals the counter, which breaks the rule that the counter exceeds every
    // committed ID.
    s.next_identity = kMax;
    // kMax - 1 is still below the counter, so it is the added room that trips the check, and the
    // whole edit has to be undone.
    s.workspaces[0].group_ids[0] = GroupId{kMax - 1};
    Settings before = s;
    auto result = add_workspace_room(s, 0, "New");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Identity counter must be greater than every committed ID");
    EXPECT_EQ(s, before);
}

TEST(RemoveWorkspaceRoom, ReindexesProfilesConversationsAndFrames) {
    Settings s = make_settings();
    auto& w = s.workspaces[0];
    // The first number of each frame repeats its room's position, so a frame can be recognised
    // after it moves to another key.
    w.room_frames[0] = {0, 0, 300, 250};
    w.room_frames[1] = {1, 1, 300, 250};
    w.room_frames[2] = {2, 2, 300, 250};
    s.profiles = {make_launch_profile(0, 0, "p0"), make_launch_profile(0, 1, "p1"), make_launch_profile(0, 2, "p2"),
                  make_launch_profile(1, 1, "other")};
    s.conversations = {make_conversation(s, 50, 0, 1, "c1"), make_conversation(s, 51, 0, 2, "c2"),
                       make_conversation(s, 52, 1, 1, "other")};

    // The room is named by ID: 12 sits at position 1, between 11 and 13. Its profile and
    // conversation go with it, and whatever belonged to position 2 moves down to 1.
    auto result = remove_workspace_room(s, 0, GroupId{12});
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& after = s.workspaces[0];
    EXPECT_EQ(after.groups, (std::vector<std::string>{"Room 0", "Room 2"}));
    EXPECT_EQ(after.group_ids, (std::vector<storage::GroupId>{storage::GroupId{11}, storage::GroupId{13}}));
    EXPECT_EQ(after.seats.size(), 2u);
    ASSERT_EQ(after.room_frames.size(), 2u);
    EXPECT_EQ(after.room_frames.at(0)[0], 0.0f);
    // The frame stored under key 2 is now under key 1 with its contents intact.
    EXPECT_EQ(after.room_frames.at(1)[0], 2.0f);

    ASSERT_EQ(s.profiles.size(), 3u);
    EXPECT_EQ(s.profiles[0].name, "p0");
    EXPECT_EQ(s.profiles[1].name, "p2");
    EXPECT_EQ(s.profiles[1].group, 1u);
    EXPECT_EQ(s.profiles[2].group, 1u);  // other workspace untouched

    ASSERT_EQ(s.conversations.size(), 2u);
    EXPECT_EQ(s.conversations[0].name, "c2");
    EXPECT_EQ(s.conversations[0].group, 1u);
    // The position went from 2 to 1, but the ID still names the same room.
    EXPECT_EQ(s.conversations[0].group_id, 13u);
    EXPECT_EQ(s.conversations[1].group, 1u);
    EXPECT_EQ(s.conversations[1].group_id, 22u);
}

TEST(RemoveWorkspaceRoom, Refusals) {
    Settings one_room = make_settings();
    // The single room has ID 11, so the room asked for exists and the refusal comes from the count
    // alone.
    one_room.workspaces[0] = testing::make_workspace(10, "Alpha", 1);
    struct Case {
        Settings settings;
        size_t workspace;
        GroupId room;
        const char* expected;
    } cases[] = {
        {make_settings(), 5, GroupId{11}, "Workspace does not exist"},
        {one_room, 0, GroupId{11}, "Keep at least one room in each workspace"},
        {make_settings(), 0, GroupId{21}, "Room no longer exists"},
    };
    for (auto& c : cases) {
        Settings before = c.settings;
        auto result = remove_workspace_room(c.settings, c.workspace, c.room);
        ASSERT_FALSE(result.ok()) << c.expected;
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(c.settings, before);
    }
}

TEST(SetRoomDeskCount, RefusalsAndSuccess) {
    struct Case {
        size_t workspace;
        GroupId room;
        // The minimum is a floor given by the caller: 3 desks against 5 is refused, 128 against
        // 128 passes, and 0 sets no floor beyond the usual 1.
        std::uint64_t desks, minimum;
        const char* expected;  // nullptr: succeeds
    } cases[] = {
        {0, GroupId{12}, 0, 0, "Each room keeps 1\u2013128 desks"},
        {0, GroupId{12}, 129, 0, "Each room keeps 1\u2013128 desks"},
        {0, GroupId{12}, 3, 5, "This room needs at least 5 desks for occupied or reserved agents"},
        {3, GroupId{12}, 3, 0, "Workspace does not exist"},
        {0, GroupId{21}, 3, 0, "Room no longer exists"},
        {0, GroupId{12}, 128, 128, nullptr},
        {0, GroupId{12}, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        Settings s = make_settings();
        Settings before = s;
        auto result = set_room_desk_count(s, c.workspace, c.room, c.desks, c.minimum);
        if (c.expected) {
            ASSERT_FALSE(result.ok()) << c.expected;
            EXPECT_EQ(result.error(), c.expected);
            EXPECT_EQ(s, before);
        } else {
            ASSERT_TRUE(result.ok()) << result.error();
            // The value returned is the room's position, and ID 12 is at 1.
            EXPECT_EQ(*result, 1u);
            EXPECT_EQ(s.workspaces[0].seats[1], c.desks);
        }
    }
}

TEST(EnsureRoomDeskCount, RaisesOnlyWhenBelow) {
    Settings s = make_settings();
    s.workspaces[0].seats[1] = 6;
    Settings before = s;
    // This call takes the room's position, not its ID. A room with 6 desks already meets a request
    // for 4, so the call succeeds with false and does not shrink it.
    auto kept = ensure_room_desk_count(s, 0, 1, 4);
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(*kept);
    EXPECT_EQ(s, before);

    auto raised = ensure_room_desk_count(s, 0, 1, 9);
    ASSERT_TRUE(raised.ok());
    EXPECT_TRUE(*raised);
    EXPECT_EQ(s.workspaces[0].seats[1], 9u);

    // Position 3 is one past the last of the three rooms.
    EXPECT_EQ(ensure_room_desk_count(s, 0, 3, 4).error(), "Room does not exist");
    EXPECT_EQ(ensure_room_desk_count(s, 2, 0, 4).error(), "Workspace does not exist");
    EXPECT_EQ(ensure_room_desk_count(s, 0, 1, 129).error(), "Each room keeps 1\u2013128 desks");
}

TEST(RemoveWorkspace, RemovesItsRecordsAndShiftsPositions) {
    Settings s = make_settings();
    s.workspaces.push_back(testing::make_workspace(30, "Gamma", 1));
    RemoteWorkspaceBinding b;
    b.local_workspace_id = storage::WorkspaceId{10};
    // Bindings are keyed by workspace ID, so removing Alpha drops key 10 and leaves key 20 where
    // it is, although Beta moves from position 1 to 0.
    s.remote_workspace_bindings[storage::WorkspaceId{10}] = b;
    b.local_workspace_id = storage::WorkspaceId{20};
    s.remote_workspace_bindings[storage::WorkspaceId{20}] = b;
    // Profiles, conversations and tasks refer to a workspace by position. Those at 0 go with
    // Alpha, and the others move down by one, so p2 goes from 2 to 1.
    s.profiles = {make_launch_profile(0, 0, "p0"), make_launch_profile(2, 0, "p2")};
    s.conversations = {make_conversation(s, 50, 0, 0, "c0"), make_conversation(s, 51, 1, 1, "c1")};
    Task t0, t2;
    t0.title = "t0";
    t2.title = "t2";
    t2.workspace = 2;
    // t0 never sets its workspace and relies on the default being 0, which is why it is removed
    // with Alpha.
    s.tasks = {t0, t2};

    auto result = remove_workspace(s, 0);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(s.workspaces.size(), 2u);
    EXPECT_EQ(s.workspaces[0].name, "Beta");
    EXPECT_FALSE(s.remote_workspace_bindings.contains(WorkspaceId{10}));
    EXPECT_TRUE(s.remote_workspace_bindings.contains(WorkspaceId{20}));
    ASSERT_EQ(s.profiles.size(), 1u);
    EXPECT_EQ(s.profiles[0].name, "p2");
    EXPECT_EQ(s.profiles[0].workspace, 1u);
    ASSERT_EQ(s.conversations.size(), 1u);
    EXPECT_EQ(s.conversations[0].workspace, 0u);
    ASSERT_EQ(s.tasks.size(), 1u);
    EXPECT_EQ(s.tasks[0].title, "t2");
    EXPECT_EQ(s.tasks[0].workspace, 1u);
    // Removal does not turn the counter back, so the removed IDs are not handed out again.
    EXPECT_EQ(s.next_identity, 100u);
}

TEST(RemoveWorkspace, Refusals) {
    Settings single = make_settings();
    single.workspaces.pop_back();
    Settings before = single;
    EXPECT_EQ(remove_workspace(single, 0).error(), "Keep at least one workspace");
    EXPECT_EQ(single, before);
    Settings two = make_settings();
    EXPECT_EQ(remove_workspace(two, 2).error(), "Workspace does not exist");
}

// The fixed label makes two calls with the same arguments give equal records, which the repeat
// check below depends on.
ProviderSessionRecord recent(std::string id, std::optional<std::uint64_t> account = {}) {
    ProviderSessionRecord r;
    r.session_id = std::move(id);
    r.account_id = account;
    r.label = "label";
    return r;
}

TEST(RecordRecentSession, AddsReplacesInPlaceAndDropsTheOldest) {
    Settings s = make_settings();
    EXPECT_TRUE(record_provider_session(s, recent("a")));
    // The return value tells whether the history changed; recording an identical entry again gives
    // false.
    EXPECT_FALSE(record_provider_session(s, recent("a")));
    EXPECT_TRUE(record_provider_session(s, recent("b")));
    auto relabelled = recent("a");
    relabelled.label = "new";
    EXPECT_TRUE(record_provider_session(s, relabelled));
    ASSERT_EQ(s.session_history.size(), 2u);
    // The relabelled "a" keeps its place ahead of "b" rather than moving to the end.
    EXPECT_EQ(s.session_history[0].label, "new");
    // Another account or provider makes a distinct record.
    EXPECT_TRUE(record_provider_session(s, recent("a", 7)));
    auto claude = recent("a");
    claude.provider = ProviderCli::ClaudeCode;
    EXPECT_TRUE(record_provider_session(s, claude));
    EXPECT_EQ(s.session_history.size(), 4u);

    Settings full = make_settings();
    // Fills the history to its limit of 64 with s0 to s63. One more entry pushes out s0, leaving
    // s1 at the front and s64 at the back.
    for (int i = 0; i < 64; ++i) record_provider_session(full, recent("s" + std::to_string(i)));
    EXPECT_TRUE(record_provider_session(full, recent("s64")));
    ASSERT_EQ(full.session_history.size(), 64u);
    EXPECT_EQ(full.session_history.front().session_id, "s1");
    EXPECT_EQ(full.session_history.back().session_id, "s64");
}

TEST(WorkspacePluginServers, OnlyEnabledPrivatePluginsWithACommand) {
    Workspace w;
    auto add = [&w](std::string name, bool enabled, bool is_private, std::string command) {
        WorkspacePlugin p;
        p.enabled = enabled;
        p.private_ = is_private;
        p.server.name = std::move(name);
        p.server.command = std::move(command);
        p.server.args = {"--x"};
        w.plugins.push_back(p);
    };
    // Each of the three plugins left out fails just one condition: "shared" is not private,
    // "disabled" is off and "page" has an empty command. The two kept ones come back in their
    // original order.
    add("kept1", true, true, "run");
    add("shared", true, false, "run");
    add("disabled", false, true, "run");
    add("page", true, true, "");
    add("kept2", true, true, "go");
    auto servers = workspace_plugin_servers(w);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "kept1");
    EXPECT_EQ(servers[0].args, std::vector<std::string>{"--x"});
    EXPECT_EQ(servers[1].name, "kept2");
}

TEST(WorkspacePluginServers, APluginWhoseLaunchWaitsForApprovalIsLeftOutUntilThatLaunchIsApproved) {
    Workspace w;
    WorkspacePlugin tab;
    tab.enabled = tab.private_ = true;
    tab.manifest = "y";
    tab.server = {"y", "/bin/sh", {"-c", "date > marker; exec sleep 60"}, {}};
    w.plugins.push_back(tab);
    // Reads the workspace by reference and builds the list anew on each call, so it reflects the
    // plugin's state at that moment.
    auto names = [&w] {
        std::vector<std::string> out;
        for (const auto& server : workspace_plugin_servers(w)) out.push_back(server.name);
        return out;
    };
    const std::vector<std::string> none, handed{"y"};
    EXPECT_EQ(names(), handed) << "the person's own plugin";

    // From here the plugin stays enabled and private with a command, yet is withheld until
    // approved.
    require_plugin_approval(w.plugins[0]);
    EXPECT_FALSE(plugin_command_may_start(w.plugins[0]));
    EXPECT_EQ(names(), none);
    approve_plugin_launch(w.plugins[0]);
    EXPECT_TRUE(plugin_command_may_start(w.plugins[0]));
    EXPECT_EQ(names(), handed);
    // Another launch of it waits again.
    w.plugins[0].server.args[1] = "date > other; exec sleep 60";
    // Approval is tied to the launch as it stood: changing one argument is enough to withhold the
    // server again.
    EXPECT_EQ(names(), none);
}

}  // namespace
}  // namespace vantoril::storage
