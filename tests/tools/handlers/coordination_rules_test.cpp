/*
 * Checks the argument rules for launching agents, sending messages, finding live agents and moving
 * an agent between rooms, mostly with tables of cases run against one function. The launch and
 * message validators see the request alone and answer a broken limit with one fixed sentence. The
 * lookups and the move also read a manager snapshot, which MoveState builds as a small world that
 * the tests then alter. Move cases rely on ids and vector positions in that fixture, so editing it
 * can change what they prove. A move can break several rules at once, so its table also pins which
 * refusal wins.
 */
#include "tools/handlers/coordination_rules.h"

#include <gtest/gtest.h>

#include "providers/provider_table.h"
#include "support/json_text.h"

namespace vantoril::tools::handlers {
namespace {

using manager::AgentPhase;
using manager::AgentRecord;
using manager::GroupRecord;
using manager::GroupScope;
using manager::ManagerRecord;
using manager::ManagerRunState;
using manager::ManagerScope;
using manager::ManagerSnapshot;
using manager::WorkspaceScope;

// Expected word for word whichever launch limit is broken, so a change to the wording in the
// handler has to be made here as well.
constexpr std::string_view kLaunchRule =
    "Supply a name, existing room, provider model ID (or empty default), 1\u201315 agents and a task up to 16 KiB";
constexpr std::string_view kMessageRule =
    "Supply an agent, message up to 16 KiB, and optional correlation ID up to 128 bytes";

// Filled by position, so the order must follow the fields of LaunchRequest. The empty model stands
// for the default and passes, as the "defaults" case shows.
manager::LaunchRequest valid_launch() { return manager::LaunchRequest{"codex", "Worker", "Room", "", 1, "Do it", false, 0, ""}; }

TEST(LaunchRule, AcceptsOnlyTheBoundedRecord) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; a
        // capturing lambda would not convert to it.
        void (*change)(manager::LaunchRequest&);
        bool accepted;
    };
    const Case cases[] = {
        {"defaults", [](manager::LaunchRequest&) {}, true},
        {"claude", [](manager::LaunchRequest& l) { l.provider = "claude"; }, true},
        {"cursor", [](manager::LaunchRequest& l) { l.provider = "cursor"; }, true},
        {"capital provider", [](manager::LaunchRequest& l) { l.provider = "Codex"; }, false},
        {"other provider", [](manager::LaunchRequest& l) { l.provider = "gemini"; }, false},
        {"blank name", [](manager::LaunchRequest& l) { l.name = "  "; }, false},
        {"name 80 bytes", [](manager::LaunchRequest& l) { l.name = std::string(80, 'n'); }, true},
        {"name 81 bytes", [](manager::LaunchRequest& l) { l.name = std::string(81, 'n'); }, false},
        {"blank room", [](manager::LaunchRequest& l) { l.room = "\u3000"; }, false},
        {"count 0", [](manager::LaunchRequest& l) { l.count = 0; }, false},
        {"count 15", [](manager::LaunchRequest& l) { l.count = 15; }, true},
        {"count 16", [](manager::LaunchRequest& l) { l.count = 16; }, false},
        {"count 2 room manager", [](manager::LaunchRequest& l) { l.count = 2; l.room_manager = true; }, false},
        {"count 2 worker", [](manager::LaunchRequest& l) { l.count = 2; }, true},
        {"task 16384", [](manager::LaunchRequest& l) { l.prompt = std::string(16384, 't'); }, true},
        {"task 16385", [](manager::LaunchRequest& l) { l.prompt = std::string(16385, 't'); }, false},
        {"task multibyte over", [](manager::LaunchRequest& l) { l.prompt = std::string(16383, 't') + "\u00e9"; }, false},
        {"blank task", [](manager::LaunchRequest& l) { l.prompt = "\t\n"; }, false},
        {"model 120", [](manager::LaunchRequest& l) { l.model = std::string(120, 'm'); }, true},
        {"model 121", [](manager::LaunchRequest& l) { l.model = std::string(121, 'm'); }, false},
        {"effort 80", [](manager::LaunchRequest& l) { l.reasoning_effort = std::string(80, 'e'); }, true},
        {"effort 81", [](manager::LaunchRequest& l) { l.reasoning_effort = std::string(81, 'e'); }, false},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, so a refusal can come only from that case's own change.
        manager::LaunchRequest launch = valid_launch();
        c.change(launch);
        auto result = validate_launch_tool_arguments(launch);
        EXPECT_EQ(result.ok(), c.accepted) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), kLaunchRule) << c.name;
        }
    }
}

// The manager's launch tool and the desks' launch take every provider of the table by its tool name.
TEST(LaunchRule, TakesEveryProviderOfTheTable) {
    // Walking the table means that a newly added provider is tested without an edit here. The
    // stored name has to be refused, so an entry whose manager_kind and stored_kind were equal
    // would fail one of the two expectations.
    for (const providers::ProviderEntry& entry : providers::provider_table()) {
        manager::LaunchRequest launch = valid_launch();
        launch.provider = std::string(entry.manager_kind);
        EXPECT_TRUE(validate_launch_tool_arguments(launch).ok()) << entry.manager_kind;
        launch.provider = std::string(entry.stored_kind);
        EXPECT_FALSE(validate_launch_tool_arguments(launch).ok()) << entry.stored_kind;
    }
}

TEST(MessageRule, AcceptsOnlyTheBoundedRecord) {
    struct Case {
        const char* name;
        manager::MessageRequest message;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", {"Ann", "hello", std::nullopt, std::nullopt}, true},
        {"agent 100", {std::string(100, 'a'), "hi", std::nullopt, std::nullopt}, true},
        {"agent 101", {std::string(101, 'a'), "hi", std::nullopt, std::nullopt}, false},
        {"blank text", {"Ann", " \u00a0", std::nullopt, std::nullopt}, false},
        {"text 16385", {"Ann", std::string(16385, 'x'), std::nullopt, std::nullopt}, false},
        {"correlation 128", {"Ann", "hi", std::string(128, 'c'), std::nullopt}, true},
        {"correlation with space", {"Ann", "hi", std::string("a b\x01"), std::nullopt}, true},
        {"correlation 129", {"Ann", "hi", std::string(129, 'c'), std::nullopt}, false},
        {"correlation empty", {"Ann", "hi", std::string(), std::nullopt}, false},
        {"correlation non-ASCII", {"Ann", "hi", std::string("caf\u00e9"), std::nullopt}, false},
    };
    for (const Case& c : cases) {
        auto result = validate_message_tool_arguments(c.message);
        EXPECT_EQ(result.ok(), c.accepted) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), kMessageRule) << c.name;
        }
    }
}

// Workspace 1 with rooms 10 "North" and 11 "South" (and " North" in
// workspace 2); manager 1 runs the workspace, manager 2 room North.
struct MoveState {
    // Cases reach into this by index: managers[0] is the workspace role, managers[1] the room role
    // and agents[2] is Ann. Put new entries at the end to keep those positions.
    ManagerSnapshot state;
    MoveState() {
        // Room 12 has the same name as room 10 but lies in workspace 2, so a lookup of "North"
        // that ignored the workspace would find two rooms.
        state.groups = {{10, 1, "North"}, {11, 1, "South"}, {12, 2, "North"}};
        // A role is tied to its agent by id: roles 1 and 2 belong to "Boss" and "Room boss" below.
        state.managers.push_back(role(1, ManagerScope{WorkspaceScope{1}}));
        state.managers.push_back(role(2, ManagerScope{GroupScope{1, 10}}));
        state.agents = {agent(1, 10, "Boss"), agent(2, 10, "Room boss"), agent(5, 10, "Ann"), agent(6, 11, "Bob")};
    }
    static ManagerRecord role(std::uint64_t id, ManagerScope scope) {
        ManagerRecord r;
        r.agent_id = id;
        r.scope = scope;
        r.state = ManagerRunState::Running;
        return r;
    }
    // Leaves the status at its defaults, so the agent counts as never observed and is live through
    // its active flag. The workspace is always 1; a test that needs another one overwrites it.
    static AgentRecord agent(std::uint64_t id, std::uint64_t room, std::string name) {
        AgentRecord a;
        a.id = id;
        a.workspace_id = 1;
        a.group_id = room;
        a.display_name = std::move(name);
        a.active = true;
        return a;
    }
};

// Available: a paused agent is, a stopped one is not even when active is set;
// an agent never observed goes by its active flag.
TEST(AgentKeys, ByNameAndByListAmongTheLiveAgentsOfTheWorkspace) {
    MoveState m;
    // The non-zero revision is what makes the phase count; without it the active flag would
    // decide.
    auto observed = [](AgentRecord a, manager::AgentPhase phase) {
        a.status.status_revision = 1;
        a.status.phase = phase;
        return a;
    };
    m.state.agents.push_back(observed(MoveState::agent(7, 11, "Ann"), manager::AgentPhase::Paused));
    // Still has active set from the helper, so it drops out of the results through its phase
    // alone.
    m.state.agents.push_back(observed(MoveState::agent(8, 10, "Ann"), manager::AgentPhase::Stopped));
    AgentRecord inactive = MoveState::agent(9, 10, "Ann");
    inactive.active = false;
    m.state.agents.push_back(inactive);
    AgentRecord elsewhere = MoveState::agent(3, 12, "Ann");
    elsewhere.workspace_id = 2;
    m.state.agents.push_back(elsewhere);

    using Ids = std::vector<std::uint64_t>;
    // Five agents are called Ann, but 8 is stopped, 9 is inactive and 3 is in workspace 2, which
    // leaves 5 and 7. The optional last argument narrows the search to one room, and case matters.
    EXPECT_EQ(find_live_agent_keys_by_name(m.state, 1, "Ann"), (Ids{5, 7}));
    EXPECT_EQ(find_live_agent_keys_by_name(m.state, 1, "Ann", 11), (Ids{7}));
    EXPECT_EQ(find_live_agent_keys_by_name(m.state, 1, "ann"), Ids{});
    EXPECT_EQ(find_live_agent_keys_by_name(m.state, 2, "Ann"), (Ids{3}));
    // With caller 6 in workspace 1, the list loses 6 itself, stopped 8, inactive 9 and foreign 3.
    // The remaining 7 and 1 come back as 1, 7, so the order of the request is not kept.
    const Ids listed{7, 8, 9, 3, 1, 6};
    EXPECT_EQ(collect_listed_peer_agent_keys(m.state, 6, 1, listed), (Ids{1, 7}));
    // An empty list selects nobody; it does not mean every peer.
    EXPECT_EQ(collect_listed_peer_agent_keys(m.state, 6, 1, {}), Ids{});
}

TEST(MoveResolution, RefusesInTheRulesOrder) {
    struct Case {
        const char* name;
        std::uint64_t caller;
        manager::MoveAgentRequest move;
        void (*change)(ManagerSnapshot&);
        std::string expected;  // empty: resolves
    };
    const auto none = [](ManagerSnapshot&) {};
    // Move fields are agent, from_room, room and reason. The checks run from text sizes to the
    // caller's role, the agent, its own role, the rooms and from_room, and last the room manager's
    // limit. For example, Bob is in South, so when manager 2 claims North the answer is the stale
    // from_room, although Bob is also outside that manager's room. A paused role gives its holder
    // no right to move others, yet still keeps the holder from being moved.
    const Case cases[] = {
        {"workspace manager moves", 1, {"Ann", "North", "South", "busy"}, none, ""},
        {"same room", 1, {"Ann", "North", "North", "stay"}, none, ""},
        {"blank reason", 1, {"Ann", "North", "South", "  "}, none,
         "Supply agent, from_room, room and a reason (1\u20131024 bytes each)"},
        {"long room", 1, {"Ann", "North", std::string(1025, 'r'), "x"}, none,
         "Supply agent, from_room, room and a reason (1\u20131024 bytes each)"},
        {"no role", 5, {"Bob", "South", "North", "x"}, none, "A running manager in this workspace is required"},
        {"paused role", 1, {"Ann", "North", "South", "x"},
         [](ManagerSnapshot& s) { s.managers[0].state = ManagerRunState::Paused; },
         "A running manager in this workspace is required"},
        {"unknown agent", 1, {"Zed", "North", "South", "x"}, none,
         "Agent must identify exactly one live worker in this workspace"},
        {"two live namesakes", 1, {"Ann", "North", "South", "x"},
         [](ManagerSnapshot& s) { s.agents.push_back(MoveState::agent(7, 11, "Ann")); },
         "Agent must identify exactly one live worker in this workspace"},
        {"stopped namesake ignored", 1, {"Ann", "North", "South", "x"},
         [](ManagerSnapshot& s) {
             // Active is set and the name matches, but the observed Stopped phase takes this agent
             // out of the count, so "Ann" still means agent 5 alone.
             AgentRecord a = MoveState::agent(7, 11, "Ann");
             a.status.status_revision = 3;
             a.status.phase = AgentPhase::Stopped;
             s.agents.push_back(a);
         },
         ""},
        {"never observed inactive", 1, {"Ann", "North", "South", "x"},
         [](ManagerSnapshot& s) { s.agents[2].active = false; },
         "Agent must identify exactly one live worker in this workspace"},
        {"paused room manager role", 1, {"Room boss", "North", "South", "x"},
         [](ManagerSnapshot& s) { s.managers[1].state = ManagerRunState::Paused; },
         "Reassign or remove the agent's manager role before moving it"},
        {"unknown room", 1, {"Ann", "North", "East", "x"}, none,
         "Room name must identify exactly one room in this workspace"},
        {"room with leading space", 1, {"Ann", " North", "South", "x"}, none,
         "Room name must identify exactly one room in this workspace"},
        {"stale from_room", 1, {"Ann", "South", "North", "x"}, none,
         "Agent room changed; inspect and retry with its current from_room"},
        {"room manager out of its room", 2, {"Ann", "North", "South", "x"}, none, ""},
        {"room manager other room", 2, {"Bob", "South", "North", "x"}, none,
         "Room managers may transfer only workers currently in their own room"},
        {"room manager stale from first", 2, {"Bob", "North", "South", "x"}, none,
         "Agent room changed; inspect and retry with its current from_room"},
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps one case's change, such as a paused manager, from leaking
        // into the next.
        MoveState fixture;
        c.change(fixture.state);
        auto result = resolve_move_agent_arguments(c.move, fixture.state, c.caller, 1);
        if (c.expected.empty()) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        } else {
            // Has to stop the test before error() is read on a result that succeeded. A failed
            // ASSERT leaves the whole test, so later cases do not run.
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.expected) << c.name;
        }
    }
    MoveState fixture;
    auto moved = resolve_move_agent_arguments({"Ann", "North", "South", "x"}, fixture.state, 1, 1);
    ASSERT_TRUE(moved.ok());
    // Names have become ids: agent 5, from room 10, to room 11. The table checks only that a move
    // resolves, so this is where the resolved values are tested.
    EXPECT_EQ(*moved, (ResolvedMove{5, 10, 11}));
}

}  // namespace
}  // namespace vantoril::tools::handlers
