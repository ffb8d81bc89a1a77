/*
 * Checks which settings documents validate_settings accepts and which message it gives for the
 * others. Each table entry edits a fresh copy of one valid document and names the expected
 * message, or null if the document must pass. The first group breaks two rules at once to fix the
 * order in which they are checked; the later groups go through the rules area by area, often with
 * one value at a limit and one just past it. Separate tests cover the replaceable plugin entry
 * check and the lookup of workspace names.
 */
#include "storage/settings_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "settings_builders.h"

namespace vantoril::storage {
namespace {

using testing::make_conversation;
using testing::make_launch_profile;
using testing::make_settings;
using testing::make_workspace;

// The messages are spelled out here, not taken from the code under test, so a changed wording
// fails the table. Several rules share one message, so a case can show which area refused the
// document but not always which rule.
constexpr const char* kSessions = "Invalid recent provider-session references";
constexpr const char* kAccounts = "Invalid provider account metadata";
constexpr const char* kRecovery = "Invalid conversation recovery metadata";
constexpr const char* kPlacement = "Invalid room placement";
constexpr const char* kPluginCount = "Each workspace supports up to 32 plugins";
constexpr const char* kPluginUnique = "Plugin ids and names must be unique within a workspace";
constexpr const char* kGlobal = "Unsupported settings version, identity counter, or workspace/profile limit exceeded";
constexpr const char* kBindingLimit = "Remote workspace binding limit exceeded";
constexpr const char* kBindingMissing = "Remote binding references a missing local workspace";
constexpr const char* kBindingInvalid = "remote binding metadata is invalid";
constexpr const char* kBindingDuplicated = "Remote workspace binding is duplicated";
// The escape is an en dash, and the comparison is exact, so a plain hyphen in the message would
// not match.
constexpr const char* kRooms = "Workspace rooms require names and 1\u2013128 seats (64 rooms maximum)";
constexpr const char* kNames = "Workspace names must be unique";
constexpr const char* kProfiles = "Invalid saved agent configuration";
constexpr const char* kConversations = "Invalid saved conversations";
constexpr const char* kTasks = "Invalid task board or task limit exceeded";
constexpr const char* kCounter = "Identity counter must be greater than every committed ID";

// An entry with only an id is valid, so a case can spoil one field and know that it is the cause.
ProviderSessionRecord session(std::string id) {
    ProviderSessionRecord r;
    r.session_id = std::move(id);
    return r;
}

ProviderAccount account(std::uint64_t id, std::string name) {
    ProviderAccount a;
    a.id = id;
    a.name = std::move(name);
    return a;
}

// The command is filled in so that a case can turn on the id or the name alone.
WorkspacePlugin plugin(std::uint64_t id, std::string name) {
    WorkspacePlugin p;
    p.id = id;
    p.server.name = std::move(name);
    p.server.command = "run";
    return p;
}

// The fields that depend on each other are set together: a remote id brings a registration
// revision, and the Conflict and RecoveryRequired states bring an issue. Leaving out the remote id
// of a Published binding gives the case that fails the binding's own check.
RemoteWorkspaceBinding binding(std::uint64_t key, RemoteBindingState state, std::optional<std::string> remote = {}) {
    RemoteWorkspaceBinding b;
    b.local_workspace_id = storage::WorkspaceId{key};
    b.state = state;
    if (remote) {
        b.remote_workspace_id = remote;
        b.registration_revision = 1;
    }
    if (state == RemoteBindingState::Conflict || state == RemoteBindingState::RecoveryRequired)
        b.issue = RemoteBindingIssue::AmbiguousResponse;
    return b;
}

// The workspace is a position in the list and is not checked here, so that cases can pass one that
// does not exist.
Task task(size_t workspace, std::string title) {
    Task t;
    t.id = 1;
    t.workspace = workspace;
    t.title = std::move(title);
    return t;
}

// A case is an edit, not a whole document: what it does not touch comes from the builder and is
// valid.
struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    const char* expected;  // nullptr: passes
};

// The checks run in this order: recent sessions, accounts, recovery data, room frames, global
// limits, remote bindings, rooms, launch profiles, conversations, tasks and last the counter.
// Moving a check changes which message a doubly broken document gets, and the cases that follow
// would show it.
const Case kCases[] = {
    {"valid document", [](Settings&) {}, nullptr},
    // Order: the first broken rule wins.
    {"sessions before workspace names",
     [](Settings& s) {
         s.session_history.push_back(session(" "));
         // The builder's first workspace is Alpha, so this repeats its name. The blank session id
         // must still be reported first.
         s.workspaces[1].name = "Alpha";
     },
     kSessions},
    {"accounts before recovery data",
     [](Settings& s) {
         // Zero is not a valid account id.
         s.accounts.push_back(account(0, "a"));
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         // A model of 513 bytes is one past the limit of 512.
         s.conversations.back().runtime.model.assign(513, 'm');
     },
     kAccounts},
    {"recovery before placement",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         s.conversations.back().runtime.switch_.eligible.assign(33, 1);
         // Position 9 has no room, which would be a placement error if the recovery data were
         // sound.
         s.workspaces[0].room_frames[9] = {0, 0, 300, 250};
     },
     kRecovery},
    {"placement before global limits",
     [](Settings& s) {
         // The width is one below the minimum of 300.
         s.workspaces[0].room_frames[0] = {0, 0, 299, 250};
         s.version = 2;
     },
     kPlacement},
    {"global limits before bindings",
     [](Settings& s) {
         // A counter of 0 belongs to the global limits. A counter that is merely too low is found
         // only by the last check.
         s.next_identity = 0;
         s.remote_workspace_bindings[storage::WorkspaceId{99}] = binding(99, RemoteBindingState::RegistrationPending);
     },
     kGlobal},
    {"bindings before rooms",
     [](Settings& s) {
         s.remote_workspace_bindings[storage::WorkspaceId{99}] = binding(99, RemoteBindingState::RegistrationPending);
         // A room without seats breaks the room rule, but the binding to missing workspace 99 is
         // found first.
         s.workspaces[0].seats[0] = 0;
     },
     kBindingMissing},
    {"rooms before profiles",
     [](Settings& s) {
         s.workspaces[0].groups[0] = "  ";
         // Only workspaces 0 and 1 exist, so position 7 is out of range.
         s.profiles.push_back(make_launch_profile(7, 0));
     },
     kRooms},
    {"profiles before conversations",
     [](Settings& s) {
         s.profiles.push_back(make_launch_profile(7, 0));
         // An agent id of 0 is invalid, so both the profile and the conversation are wrong here.
         s.conversations.push_back(make_conversation(s, 0, 0, 0));
     },
     kProfiles},
    {"conversations before tasks",
     [](Settings& s) {
         // 11 is already the identity of a room in workspace 0, and agents may not reuse it.
         s.conversations.push_back(make_conversation(s, 11, 0, 0));
         s.tasks.push_back(task(9, "t"));
     },
     kConversations},
    {"tasks before counter",
     [](Settings& s) {
         s.tasks.push_back(task(9, "t"));
         // 5 is above zero, so it gets past the global limits, but it is below identities such as
         // 22 and would fail the last check.
         s.next_identity = 5;
     },
     kTasks},

    // Recent sessions.
    {"65 recent sessions",
     [](Settings& s) {
         // The ids differ, so only the count can be the reason: 64 entries pass and 65 do not.
         for (int i = 0; i < 65; ++i) s.session_history.push_back(session("s" + std::to_string(i)));
     },
     kSessions},
    {"64 recent sessions",
     [](Settings& s) {
         for (int i = 0; i < 64; ++i) s.session_history.push_back(session("s" + std::to_string(i)));
     },
     nullptr},
    {"session id 4097 bytes", [](Settings& s) { s.session_history.push_back(session(std::string(4097, 'x'))); }, kSessions},
    {"session id 4096 bytes", [](Settings& s) { s.session_history.push_back(session(std::string(4096, 'x'))); }, nullptr},
    {"session id of a no-break space", [](Settings& s) { s.session_history.push_back(session("\u00a0")); }, kSessions},
    {"label 201 bytes",
     [](Settings& s) {
         s.session_history.push_back(session("a"));
         // Labels may have up to 200 bytes. The limits in this group count bytes, so text outside
         // ASCII reaches them with fewer characters.
         s.session_history.back().label.assign(201, 'l');
     },
     kSessions},
    {"reasoning effort 129 bytes",
     [](Settings& s) {
         s.session_history.push_back(session("a"));
         s.session_history.back().reasoning_effort.assign(129, 'r');
     },
     kSessions},
    {"model 513 bytes",
     [](Settings& s) {
         s.session_history.push_back(session("a"));
         s.session_history.back().model.assign(513, 'm');
     },
     kSessions},
    {"label, model, effort and rollout path at their limits",
     [](Settings& s) {
         // The four fields are at their limits together, which shows that each limit is inclusive:
         // 200, 512, 128 and 8192 bytes.
         s.session_history.push_back(session("a"));
         s.session_history.back().label.assign(200, 'l');
         s.session_history.back().model.assign(512, 'm');
         s.session_history.back().reasoning_effort.assign(128, 'r');
         s.session_history.back().rollout_path = std::string(8192, 'p');
     },
     nullptr},
    {"rollout path 8193 bytes",
     [](Settings& s) {
         s.session_history.push_back(session("a"));
         s.session_history.back().rollout_path = std::string(8193, 'p');
     },
     kSessions},

    // Accounts.
    {"two accounts with one id",
     [](Settings& s) {
         // The names differ, so the shared id is the only fault.
         s.accounts.push_back(account(7, "a"));
         s.accounts.push_back(account(7, "b"));
     },
     kAccounts},
    {"account named blanks", [](Settings& s) { s.accounts.push_back(account(7, "   ")); }, kAccounts},
    {"account name 320 bytes", [](Settings& s) { s.accounts.push_back(account(7, std::string(320, 'n'))); }, nullptr},
    {"account name 321 bytes", [](Settings& s) { s.accounts.push_back(account(7, std::string(321, 'n'))); }, kAccounts},
    {"33 accounts",
     [](Settings& s) {
         // Ids 1001 to 1033 are distinct and not zero, so the refusal comes from the number of
         // accounts.
         for (int i = 1; i <= 33; ++i) s.accounts.push_back(account(1000 + i, "a"));
     },
     kAccounts},
    {"account id above the counter", [](Settings& s) { s.accounts.push_back(account(5000, "a")); }, nullptr},

    // Recovery data.
    {"handoff 32769 bytes",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         // Recovery data lives inside a conversation but is checked long before the conversations
         // themselves, and so has its own message.
         s.conversations.back().runtime.switch_.handoff.assign(32769, 'h');
     },
     kRecovery},
    {"33 attempted accounts",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         s.conversations.back().runtime.switch_.attempted.assign(33, 1);
     },
     kRecovery},

    // Room frames.
    {"frame at the minimum size", [](Settings& s) { s.workspaces[0].room_frames[2] = {-100000, 100000, 300, 250}; }, nullptr},
    {"frame height 249.5", [](Settings& s) { s.workspaces[0].room_frames[0] = {0, 0, 300, 249.5f}; }, kPlacement},
    {"frame keyed by the room count", [](Settings& s) { s.workspaces[0].room_frames[3] = {0, 0, 300, 250}; }, kPlacement},
    {"frame with NaN", [](Settings& s) { s.workspaces[0].room_frames[0] = {NAN, 0, 300, 250}; }, kPlacement},
    {"frame with infinity", [](Settings& s) { s.workspaces[0].room_frames[0] = {0, INFINITY, 300, 250}; }, kPlacement},
    {"frame beyond 100000", [](Settings& s) { s.workspaces[0].room_frames[0] = {100001, 0, 300, 250}; }, kPlacement},

    // Plugins.
    {"33 valid plugins",
     [](Settings& s) {
         // Ids and names are all distinct, so the count is the only fault, and it has a message of
         // its own.
         for (int i = 1; i <= 33; ++i) s.workspaces[0].plugins.push_back(plugin(i, "p" + std::to_string(i)));
     },
     kPluginCount},
    {"two plugins with one name",
     [](Settings& s) {
         s.workspaces[0].plugins.push_back(plugin(1, "p"));
         s.workspaces[0].plugins.push_back(plugin(2, "p"));
     },
     kPluginUnique},
    {"plugin id 0", [](Settings& s) { s.workspaces[0].plugins.push_back(plugin(0, "p")); }, kPluginUnique},
    {"two plugins with one id",
     [](Settings& s) {
         // The names differ, which shows that a repeated id is enough for a refusal.
         s.workspaces[0].plugins.push_back(plugin(4, "p"));
         s.workspaces[0].plugins.push_back(plugin(4, "q"));
     },
     kPluginUnique},
    {"one plugin id in two workspaces",
     [](Settings& s) {
         // Plugin ids and names need to be unique only within their workspace, so the same plugin
         // may appear in both.
         s.workspaces[0].plugins.push_back(plugin(1, "p"));
         s.workspaces[1].plugins.push_back(plugin(1, "p"));
     },
     nullptr},

    // Global limits.
    {"version 0", [](Settings& s) { s.version = 0; }, kGlobal},
    {"version 2", [](Settings& s) { s.version = 2; }, kGlobal},
    {"no workspaces", [](Settings& s) { s.workspaces.clear(); }, kGlobal},
    {"129 workspaces",
     [](Settings& s) {
         s.workspaces.clear();
         // Ids go up in steps of two, from 1 to 257, which leaves a number after each workspace
         // for its one room.
         for (int i = 0; i < 129; ++i) s.workspaces.push_back(make_workspace(1 + 2 * i, "W" + std::to_string(i), 1));
         // The new ids go beyond the builder's counter of 100, so it is raised to leave the number
         // of workspaces as the only fault.
         s.next_identity = 1000;
     },
     kGlobal},
    {"65 launch profiles",
     [](Settings& s) {
         // Too many profiles is a global limit, so the message is not the one for an invalid
         // profile.
         for (int i = 0; i < 65; ++i) s.profiles.push_back(make_launch_profile(0, 0));
     },
     kGlobal},
    {"64 launch profiles",
     [](Settings& s) {
         for (int i = 0; i < 64; ++i) s.profiles.push_back(make_launch_profile(0, 0));
     },
     nullptr},

    // Remote bindings.
    {"129 bindings",
     [](Settings& s) {
         // Most of these keys name no workspace, yet the limit is reported: the count is checked
         // before any binding is looked up.
         for (std::uint64_t i = 1; i <= 129; ++i) s.remote_workspace_bindings[storage::WorkspaceId{i}] = binding(i, RemoteBindingState::RegistrationPending);
     },
     kBindingLimit},
    {"binding failing its check",
     [](Settings& s) { s.remote_workspace_bindings[storage::WorkspaceId{10}] = binding(10, RemoteBindingState::Published); },
     kBindingInvalid},
    {"two published bindings with one remote id",
     [](Settings& s) {
         // An Unpublished binding still holds its remote id, so it clashes with a Published one
         // that has the same id.
         s.remote_workspace_bindings[storage::WorkspaceId{10}] = binding(10, RemoteBindingState::Published, "r");
         s.remote_workspace_bindings[storage::WorkspaceId{20}] = binding(20, RemoteBindingState::Unpublished, "r");
     },
     kBindingDuplicated},
    {"published and conflict bindings with one remote id",
     [](Settings& s) {
         // A Conflict binding may share a remote id with another. The migration relies on this: it
         // turns duplicates into conflicts, and the document then passes.
         s.remote_workspace_bindings[storage::WorkspaceId{10}] = binding(10, RemoteBindingState::Published, "r");
         s.remote_workspace_bindings[storage::WorkspaceId{20}] = binding(20, RemoteBindingState::Conflict, "r");
     },
     nullptr},

    // Workspaces and rooms.
    {"room identity equal to its workspace's", [](Settings& s) { s.workspaces[0].group_ids[0] = GroupId{10}; }, kRooms},
    {"workspace id 0", [](Settings& s) { s.workspaces[0].id = storage::WorkspaceId{0}; }, kRooms},
    {"blank workspace name", [](Settings& s) { s.workspaces[0].name = "\t"; }, kRooms},
    {"room with 0 desks", [](Settings& s) { s.workspaces[0].seats[1] = 0; }, kRooms},
    {"room with 129 desks", [](Settings& s) { s.workspaces[0].seats[1] = 129; }, kRooms},
    {"room with 128 desks", [](Settings& s) { s.workspaces[0].seats[1] = 128; }, nullptr},
    {"three rooms and two seats", [](Settings& s) { s.workspaces[0].seats.pop_back(); }, kRooms},
    {"three rooms and two room ids", [](Settings& s) { s.workspaces[0].group_ids.pop_back(); }, kRooms},
    {"65 rooms", [](Settings& s) { s.workspaces[0] = make_workspace(10, "Alpha", 65); s.workspaces[1].id = storage::WorkspaceId{90}; s.workspaces[1].group_ids = {storage::GroupId{91}, storage::GroupId{92}}; s.next_identity = 200; }, kRooms},
    {"64 rooms", [](Settings& s) { s.workspaces[0] = make_workspace(10, "Alpha", 64); s.workspaces[1].id = storage::WorkspaceId{90}; s.workspaces[1].group_ids = {storage::GroupId{91}, storage::GroupId{92}}; s.next_identity = 200; }, nullptr},
    {"names Alpha and alpha", [](Settings& s) { s.workspaces[1].name = "alpha"; }, nullptr},
    {"two workspaces named Alpha", [](Settings& s) { s.workspaces[1].name = "Alpha"; }, kNames},

    // Launch profiles.
    {"profile room out of range", [](Settings& s) { s.profiles.push_back(make_launch_profile(1, 2)); }, kProfiles},
    {"profile workspace out of range", [](Settings& s) { s.profiles.push_back(make_launch_profile(2, 0)); }, kProfiles},
    {"profile with blank name",
     [](Settings& s) {
         s.profiles.push_back(make_launch_profile(0, 0));
         // This is the ideographic space. A name counts as blank by Unicode white space, not just
         // by ASCII blanks, as with the no-break space in a session id.
         s.profiles.back().name = "\u3000";
     },
     kProfiles},
    {"profile with blank executable",
     [](Settings& s) {
         s.profiles.push_back(make_launch_profile(0, 0));
         s.profiles.back().executable = " ";
     },
     kProfiles},
    {"profile with 257 args",
     [](Settings& s) {
         s.profiles.push_back(make_launch_profile(0, 0));
         // 257 arguments are too many for one profile.
         s.profiles.back().args.assign(257, "a");
     },
     kProfiles},
    {"profile id above the counter",
     [](Settings& s) {
         s.profiles.push_back(make_launch_profile(0, 0));
         // The counter stands at 100, but its rule does not cover launch profiles, so this passes,
         // as account id 5000 does.
         s.profiles.back().id = 99999;
     },
     nullptr},

    // Conversations.
    {"agent id equal to a room identity", [](Settings& s) { s.conversations.push_back(make_conversation(s, 12, 0, 0)); }, kConversations},
    {"two conversations with one agent id",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         // Agent ids are unique across the whole document, so placing the second conversation in
         // another workspace does not help.
         s.conversations.push_back(make_conversation(s, 50, 1, 0));
     },
     kConversations},
    {"conversation with blank name",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         s.conversations.back().name = " ";
     },
     kConversations},
    {"conversation room out of range",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         // Workspace 0 has rooms 0 to 2, so 3 is the first position out of range.
         s.conversations.back().group = 3;
     },
     kConversations},
    {"thread id 201 bytes",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         s.conversations.back().thread_id.assign(201, 't');
     },
     kConversations},
    {"group id not at its position",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         // 12 is a real room of the same workspace, but the conversation sits at position 0, whose
         // identity is 11. Position and identity must name the same room.
         s.conversations.back().group_id = 12;
     },
     kConversations},
    {"workspace id not at its position",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         // The same rule holds for workspaces: 20 exists, but position 0 is workspace 10.
         s.conversations.back().workspace_id = 20;
     },
     kConversations},
    {"65 conversations",
     [](Settings& s) {
         // Agent ids 30 to 94 avoid the identities in use and stay below the counter, so the count
         // is what is refused.
         for (int i = 0; i < 65; ++i) s.conversations.push_back(make_conversation(s, 30 + i, 0, 0));
     },
     kConversations},

    // Tasks.
    {"task assigned to no saved conversation",
     [](Settings& s) {
         s.tasks.push_back(task(0, "t"));
         // Tasks refer to an agent by its identity, and one that belongs to no saved conversation
         // is refused.
         s.tasks.back().assignee_id = 50;
     },
     kTasks},
    {"task assigned to a saved conversation",
     [](Settings& s) {
         // The conversation comes first only for readability; what counts is that it is in the
         // document when the check runs.
         s.conversations.push_back(make_conversation(s, 50, 0, 0));
         s.tasks.push_back(task(0, "t"));
         s.tasks.back().assignee_id = 50;
     },
     nullptr},
    {"task title 201 bytes", [](Settings& s) { s.tasks.push_back(task(0, std::string(201, 't'))); }, kTasks},
    {"task with blank title", [](Settings& s) { s.tasks.push_back(task(0, "\t ")); }, kTasks},
    {"task title 200 bytes and description 16384 bytes",
     [](Settings& s) {
         // A title may have 200 bytes and a description 16384, both inclusive. The task is in
         // workspace 1, the last valid position.
         s.tasks.push_back(task(1, std::string(200, 't')));
         s.tasks.back().description.assign(16384, 'd');
     },
     nullptr},
    {"task description 16385 bytes",
     [](Settings& s) {
         s.tasks.push_back(task(0, "t"));
         s.tasks.back().description.assign(16385, 'd');
     },
     kTasks},
    {"501 tasks",
     [](Settings& s) {
         // 500 would be the round number below; 501 tasks are refused with the same message as a
         // faulty task.
         for (int i = 0; i < 501; ++i) s.tasks.push_back(task(0, "t"));
     },
     kTasks},

    // Counter.
    {"counter equal to the largest room identity", [](Settings& s) { s.next_identity = 22; }, kCounter},
    {"counter one above the largest room identity", [](Settings& s) { s.next_identity = 23; }, nullptr},
    {"counter equal to an agent identity",
     [](Settings& s) {
         s.conversations.push_back(make_conversation(s, 60, 0, 0));
         // The counter gives out the next identity, so it must be strictly above the ones in use.
         // At 60 it would hand out the agent's number again.
         s.next_identity = 60;
     },
     kCounter},
};

TEST(SettingsValidation, RulesAndTheirOrder) {
    for (const auto& c : kCases) {
        // The trace adds the case name to failures inside the loop, which would otherwise all
        // point to the same few lines.
        SCOPED_TRACE(c.name);
        Settings s = make_settings();
        c.change(s);
        auto result = validate_settings(s);
        if (c.expected == nullptr) {
            EXPECT_TRUE(result.ok()) << result.error();
        } else {
            // A failed ASSERT leaves the whole test, so the cases after it are not run until this
            // one passes.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.expected);
        }
    }
}

// Takes the place of the real entry check. It refuses one name, so the test can tell its message
// from those of validate_settings.
Result<void> refuse_named_bad(const WorkspacePlugin& p) {
    if (p.server.name == "bad") return fail("Plugin names use lower-case letters, digits, - and _");
    return {};
}

TEST(SettingsValidation, PluginEntryCheckComesBeforeUniqueness) {
    // The check is set for the whole process, not for one call, so it has to be taken out again.
    set_workspace_plugin_entry_check(refuse_named_bad);
    Settings s = make_settings();
    s.workspaces[0].plugins.push_back(plugin(1, "bad"));
    // The plugins share both id and name and would also fail the uniqueness rule. The entry
    // check's message, with "Invalid plugin: " put before it, must win.
    s.workspaces[0].plugins.push_back(plugin(1, "bad"));
    auto result = validate_settings(s);
    // This comes before the assertions because a failed ASSERT returns, and the check would then
    // stay in place for other tests.
    set_workspace_plugin_entry_check(nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Invalid plugin: Plugin names use lower-case letters, digits, - and _");
}

// Names are compared with case, so "beta" is free while Beta is taken. Only the given workspaces
// are searched: the span with just the first one holds Alpha, and Beta is free there.
TEST(SettingsValidation, WorkspaceNameTaken) {
    Settings s = make_settings();
    EXPECT_TRUE(workspace_name_taken(s.workspaces, "Beta"));
    EXPECT_FALSE(workspace_name_taken(s.workspaces, "beta"));
    EXPECT_FALSE(workspace_name_taken(std::span(s.workspaces).first(1), "Beta"));
}

}  // namespace
}  // namespace vantoril::storage
