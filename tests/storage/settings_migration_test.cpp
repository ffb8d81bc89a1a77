/*
 * Checks that migrate_settings_identities repairs identities in place and says truthfully whether
 * it changed any. The tests start from the builder's valid document, damage it in one respect and
 * compare the repaired values; the builder's workspaces are 10 with its rooms and 20 with rooms 21
 * and 22, and its counter stands at 100, so the first fresh identity is 100. Tests that expect
 * success go through migrate_twice, which also demands that a repaired document needs no second
 * repair. Tests that expect failure call the migration directly and compare the message.
 */
#include "storage/settings_migration.h"

#include <gtest/gtest.h>

#include <limits>

#include "settings_builders.h"

namespace vantoril::storage {
namespace {

using testing::make_conversation;
using testing::make_settings;
using testing::make_workspace;

// Migrates s in place, then migrates a copy of the result, which must come out equal and report
// false. The first result is returned, so callers still see what the real repair reported; a first
// failure comes back at once, without a second run.
Result<bool> migrate_twice(Settings& s) {
    auto first = migrate_settings_identities(s);
    if (!first) return first;
    Settings again = s;
    auto second = migrate_settings_identities(again);
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns Result.
    EXPECT_TRUE(second.ok());
    if (second.ok()) {
        EXPECT_FALSE(*second) << "second run reported a change";
        EXPECT_EQ(again, s);
    }
    return first;
}

TEST(SettingsMigration, ValidDocumentIsUnchanged) {
    Settings s = make_settings();
    Settings before = s;
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_FALSE(*changed);
    EXPECT_EQ(s, before);
}

TEST(SettingsMigration, RepeatedWorkspaceIdentityGoesToTheSecond) {
    Settings s = make_settings();
    // Both workspaces now hold 10. The first in list order keeps it and the second takes 100 from
    // the counter, which moves on to 101.
    s.workspaces[1].id = storage::WorkspaceId{10};
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(s.workspaces[0].id, storage::WorkspaceId{10});
    EXPECT_EQ(s.workspaces[1].id, storage::WorkspaceId{100});
    EXPECT_EQ(s.next_identity, 101u);
}

// Missing seats are filled in by room count. In these cases an odd count ends in a room of 6 and
// the other rooms get 4, so three rooms give 4, 4, 6. The flag stays false because it does not
// count filled seats, so a caller cannot learn of them from it.
TEST(SettingsMigration, FillsSeatsWithoutReportingAChange) {
    struct Case {
        size_t rooms;
        std::vector<std::uint64_t> seats;
    } cases[] = {{1, {6}}, {2, {4, 4}}, {3, {4, 4, 6}}, {4, {4, 4, 4, 4}}};
    for (const auto& c : cases) {
        Settings s = make_settings();
        // Starting at 50 keeps the new identities clear of workspace 1, so no renumbering can set
        // the flag.
        s.workspaces[0] = make_workspace(50, "Alpha", c.rooms);
        s.workspaces[0].seats.clear();
        auto changed = migrate_twice(s);
        ASSERT_TRUE(changed.ok()) << changed.error();
        EXPECT_FALSE(*changed) << c.rooms;
        EXPECT_EQ(s.workspaces[0].seats, c.seats);
    }
}

TEST(SettingsMigration, RenumbersRoomsWhenTheirIdentitiesDoNotMatch) {
    Settings s = make_settings();
    s.conversations.push_back(make_conversation(s, 50, 0, 2));
    // Three rooms are left with two identities. The missing identities are not simply appended:
    // the whole list is replaced, and the conversation in the third room has to follow to that
    // room's new identity.
    s.workspaces[0].group_ids.pop_back();
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_TRUE(*changed);
    // The appended identities are taken fresh and then claimed again, as every
    // room identity is, so each is replaced once more.
    EXPECT_EQ(s.workspaces[0].group_ids, (std::vector<storage::GroupId>{storage::GroupId{103}, storage::GroupId{104}, storage::GroupId{105}}));
    EXPECT_EQ(s.conversations[0].group_id, 105u);
    EXPECT_EQ(s.next_identity, 106u);
}

TEST(SettingsMigration, FillsConversationIdentities) {
    Settings s = make_settings();
    // The profile has only list positions, as an old document would. The migration turns position
    // 1 into workspace identity 20 and room position 1 within it into 22, while the agent identity
    // is new and comes from the counter.
    ConversationProfile legacy;
    legacy.name = "Old";
    legacy.workspace = 1;
    legacy.group = 1;
    s.conversations.push_back(legacy);
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(s.conversations[0].agent_id, 100u);
    EXPECT_EQ(s.conversations[0].workspace_id, 20u);
    EXPECT_EQ(s.conversations[0].group_id, 22u);
}

// Identities are claimed by workspaces and their rooms first, then conversations, then launch
// profiles. A later claimant of a used number gets a fresh one, so the conversation takes 100 and
// the profile 101, and room 21 is left alone.
TEST(SettingsMigration, ClaimOrderKeepsTheFirstHolder) {
    Settings s = make_settings();
    s.conversations.push_back(make_conversation(s, 21, 0, 0));  // repeats a room of workspace 1
    LaunchProfile p = testing::make_launch_profile(0, 0);
    p.id = 10;  // repeats workspace 0
    s.profiles.push_back(p);
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_EQ(s.workspaces[1].group_ids[0], GroupId{21});
    EXPECT_EQ(s.conversations[0].agent_id, 100u);
    EXPECT_EQ(s.profiles[0].id, 101u);
}

// The largest identity in the builder's document is 22, so a counter of 3 or 0 is raised to 23. A
// counter already above that, such as 500, stays. Account ids count too: account 40 pushes it to
// 41.
TEST(SettingsMigration, CounterStartsAboveEveryIdentity) {
    struct Case {
        std::uint64_t counter;
        std::uint64_t account;
        std::uint64_t expected;
    } cases[] = {{3, 1, 23}, {0, 1, 23}, {500, 1, 500}, {3, 40, 41}};
    for (const auto& c : cases) {
        Settings s = make_settings();
        s.next_identity = c.counter;
        ProviderAccount a;
        a.id = c.account;
        a.name = "acc";
        s.accounts.push_back(a);
        auto changed = migrate_twice(s);
        ASSERT_TRUE(changed.ok()) << changed.error();
        // Moving the counter is enough to report a change, even when no identity was replaced.
        EXPECT_EQ(*changed, c.counter != c.expected);
        EXPECT_EQ(s.next_identity, c.expected) << c.counter;
    }
}

// Accounts are numbered apart from workspaces: both may hold 10 and neither is renumbered.
TEST(SettingsMigration, AccountsShareNumbersWithoutRenumbering) {
    Settings s = make_settings();
    ProviderAccount a;
    a.id = 10;
    a.name = "acc";
    s.accounts.push_back(a);
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_FALSE(*changed);
    EXPECT_EQ(s.accounts[0].id, 10u);
    EXPECT_EQ(s.workspaces[0].id, storage::WorkspaceId{10});
}

// A task that names its assignee gets an id only if exactly one conversation in its own workspace
// bears that name, compared with case. Two Alices are ambiguous and "alice" does not match; both
// leave the id empty, which is neither an error nor a change.
TEST(SettingsMigration, LegacyTaskAssignees) {
    struct Case {
        std::vector<std::string> names;  // conversations in workspace 0
        std::optional<std::uint64_t> expected;
    } cases[] = {{{"Alice", "Bob"}, 50}, {{"Alice", "Alice"}, std::nullopt}, {{"alice"}, std::nullopt}};
    for (const auto& c : cases) {
        Settings s = make_settings();
        std::uint64_t id = 50;
        for (const auto& n : c.names) s.conversations.push_back(make_conversation(s, id++, 0, 0, n));
        // This Alice must not count. If she did, the first case would become ambiguous and the
        // last would wrongly find her.
        s.conversations.push_back(make_conversation(s, 90, 1, 0, "Alice"));  // another workspace
        Task t;
        t.title = "t";
        t.assignee = "Alice";
        s.tasks.push_back(t);
        auto changed = migrate_twice(s);
        ASSERT_TRUE(changed.ok()) << changed.error();
        EXPECT_EQ(*changed, c.expected.has_value());
        EXPECT_EQ(s.tasks[0].assignee_id, c.expected);
    }
}

TEST(SettingsMigration, Failures) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        const char* expected;
    } cases[] = {
        {"conversation workspace out of range",
         [](Settings& s) {
             s.conversations.push_back(make_conversation(s, 50, 0, 0));
             s.conversations.back().workspace = 2;
         },
         "Legacy conversation references a missing workspace"},
        {"conversation group out of range",
         [](Settings& s) {
             s.conversations.push_back(make_conversation(s, 50, 0, 0));
             s.conversations.back().group = 5;
         },
         "Legacy conversation references a missing group"},
        {"binding key differs from its workspace id",
         [](Settings& s) {
             RemoteWorkspaceBinding b;
             // Workspaces 10 and 20 both exist, so the only fault is that the key and the stored
             // id disagree.
             b.local_workspace_id = storage::WorkspaceId{20};
             s.remote_workspace_bindings[storage::WorkspaceId{10}] = b;
         },
         "remote binding metadata is invalid"},
        {"binding keyed by an unknown workspace",
         [](Settings& s) {
             RemoteWorkspaceBinding b;
             b.local_workspace_id = storage::WorkspaceId{5};
             s.remote_workspace_bindings[storage::WorkspaceId{5}] = b;
         },
         "remote binding metadata is invalid"},
        {"validation", [](Settings& s) { s.version = 2; },
         "Unsupported settings version, identity counter, or workspace/profile limit exceeded"},
    };
    for (const auto& c : cases) {
        Settings s = make_settings();
        // The last case shows that the migration also applies the validation rules and passes
        // their message on unchanged.
        c.change(s);
        auto result = migrate_settings_identities(s);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

// Builds a binding that holds a remote id. Its local revision of 4 is the base for the expected 5
// after a repair, and a Conflict binding also carries an issue.
RemoteWorkspaceBinding published(std::uint64_t key, std::string remote, RemoteBindingState state = RemoteBindingState::Published) {
    RemoteWorkspaceBinding b;
    b.local_workspace_id = storage::WorkspaceId{key};
    b.state = state;
    b.remote_workspace_id = std::move(remote);
    b.registration_revision = 3;
    b.local_revision = 4;
    if (state == RemoteBindingState::Conflict) b.issue = RemoteBindingIssue::AmbiguousResponse;
    return b;
}

// Published and Unpublished bindings that share a remote id both become conflicts, since neither
// can be preferred, and their local revision rises by one.
TEST(SettingsMigration, DuplicateBindingsBecomeConflicts) {
    Settings s = make_settings();
    s.workspaces.push_back(make_workspace(30, "Gamma", 1));
    s.remote_workspace_bindings[storage::WorkspaceId{10}] = published(10, "r");
    s.remote_workspace_bindings[storage::WorkspaceId{20}] = published(20, "r", RemoteBindingState::Unpublished);
    s.remote_workspace_bindings[storage::WorkspaceId{30}] = published(30, "r", RemoteBindingState::Conflict);
    auto changed = migrate_twice(s);
    ASSERT_TRUE(changed.ok()) << changed.error();
    EXPECT_TRUE(*changed);
    for (std::uint64_t key : {10, 20}) {
        const auto& b = s.remote_workspace_bindings.at(storage::WorkspaceId{key});
        EXPECT_EQ(b.state, RemoteBindingState::Conflict);
        EXPECT_EQ(b.issue, RemoteBindingIssue::DuplicateRemoteWorkspace);
        EXPECT_EQ(b.local_revision, 5u);
    }
    // A binding already in conflict keeps its original issue and its revision of 4, although it
    // names the same remote id.
    EXPECT_EQ(s.remote_workspace_bindings.at(storage::WorkspaceId{30}), published(30, "r", RemoteBindingState::Conflict));
}

TEST(SettingsMigration, ExhaustedRevisionChangesNoBinding) {
    Settings s = make_settings();
    s.remote_workspace_bindings[storage::WorkspaceId{10}] = published(10, "r");
    s.remote_workspace_bindings[storage::WorkspaceId{20}] = published(20, "r");
    // Raising this revision would wrap to zero, so the repair is refused. Binding 10 could have
    // been raised but must stay Published: no binding changes unless both can.
    s.remote_workspace_bindings[storage::WorkspaceId{20}].local_revision = std::numeric_limits<std::uint64_t>::max();
    auto result = migrate_settings_identities(s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "remote binding revision is exhausted");
    EXPECT_EQ(s.remote_workspace_bindings.at(storage::WorkspaceId{10}).state, RemoteBindingState::Published);
}

TEST(SettingsMigration, TooManyBindings) {
    Settings s = make_settings();
    // Distinct remote ids keep the duplicate repair out of this case.
    for (std::uint64_t i = 1; i <= 129; ++i) s.remote_workspace_bindings[storage::WorkspaceId{i}] = published(i, std::to_string(i));
    auto result = migrate_settings_identities(s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "remote binding metadata is invalid");
}

}  // namespace
}  // namespace vantoril::storage
