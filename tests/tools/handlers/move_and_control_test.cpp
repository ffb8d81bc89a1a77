// The move and agent control tools against a window stand-in: refusals change
// nothing, and each uncertain step names what already happened.
#include <gtest/gtest.h>

#include "handler_fixture.h"
#include "tools/handlers/agent_control_tool.h"
#include "tools/handlers/move_agent_tool.h"

namespace vantoril::tools::handlers {
namespace {

using testing::HandlerFixture;

// Dereferences the lookup without a check, so the id must exist in the fixture's state. The result
// refers into that state, so a caller sees the record as it stands after the tool has run.
const manager::AgentRecord& agent(HandlerFixture& f, std::uint64_t id) { return *manager::find_agent(f.rt->state, id); }

// The array form of the arguments is read by position: agent, room left, room entered, reason. The
// fixture knows North as group 2 and South as group 3, which is why the host is expected to
// receive 2 and 3. The test covers three separate effects: the host's move, the cleared placement
// in the settings, and the agent record with its receipt.
TEST(MoveAgentTool, MovesTheDeskClearsItsPlacementAndCommitsTheReceipt) {
    HandlerFixture f;
    // Without a seeded placement the later check that it is gone would pass even if the tool
    // cleared nothing.
    f.host.workspaces[0].collaboration.positions[storage::AgentId{10}] = storage::Placement{storage::GroupId{2}, 5, 5};
    auto reply = f.until_saved([&] { return execute_move_agent_tool_call(f.host, *f.rt, f.caller(),
                                              f.call("quarryden_move_agent", R"(["Ann","North","South","balance"])")); });
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(json::write_compact(*reply),
              R"({"agent":"Ann","from_room":"North","reason":"balance","room":"South","session_preserved":true,)"
              R"("status":"applied","tasks_unchanged":true})");
    ASSERT_EQ(f.host.moves.size(), 1u);
    EXPECT_EQ(f.host.moves[0].expected_name, "Ann");
    // The host's move carries both an expected and a new name. Equal names mean that this tool
    // changes the room and leaves the agent's name alone.
    EXPECT_EQ(f.host.moves[0].new_name, "Ann");
    EXPECT_EQ(f.host.moves[0].from_room, 2u);
    EXPECT_EQ(f.host.moves[0].to_room, 3u);
    EXPECT_FALSE(f.host.workspaces[0].collaboration.positions.contains(storage::AgentId{10}));
    // One settings save covers the placement cleanup. Compare the move within one room, which
    // clears nothing and saves nothing.
    EXPECT_EQ(f.host.saves, 1);
    EXPECT_EQ(agent(f, 10).group_id, 3u);
    EXPECT_TRUE(f.has_receipt(9, "call-1"));
}

// A move from North to North still succeeds, but the placement belongs to that same room and so
// stays valid. Clearing it would lose the desk's position for no reason, and would cost a settings
// save.
TEST(MoveAgentTool, SameRoomKeepsThePlacement) {
    HandlerFixture f;
    f.host.workspaces[0].collaboration.positions[storage::AgentId{10}] = storage::Placement{storage::GroupId{2}, 5, 5};
    auto reply = f.until_saved([&] { return execute_move_agent_tool_call(
        f.host, *f.rt, f.caller(),
        f.call("quarryden_move_agent", R"({"agent":"Ann","from_room":"North","room":"North","reason":"stay"})")); });
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(f.host.workspaces[0].collaboration.positions.contains(storage::AgentId{10}));
    EXPECT_EQ(f.host.saves, 0);
}

// The cases follow the order in which the tool can fail. The first four stop before the host is
// asked and leave no receipt. The last three have reached the host, so a saved intent exists and
// has to be settled as Failed or Uncertain. In none of them does the agent record change its room.
TEST(MoveAgentTool, FailuresInStepOrder) {
    struct Case {
        const char* name;
        void (*setup)(HandlerFixture&);
        std::string expected;
        // True once the host has been handed the move, even if it refuses it: the full room counts
        // as true, because the host notes the request before it answers.
        bool desk_moved;
        // False in all the cases here, since the record is committed after the host's move and the
        // placement save have both succeeded.
        bool record_moved;
    };
    const Case cases[] = {
        {"settings not writable", [](HandlerFixture& f) { f.host.writable = false; },
         "Settings and command receipts must be writable", false, false},
        {"gate closed", [](HandlerFixture& f) { f.close_gate(); }, "Settings and command receipts must be writable",
         false, false},
        {"stopped desk", [](HandlerFixture& f) { f.host.desk_list[1].stopped = true; },
         "Live agent session is unavailable", false, false},
        {"desk in another workspace", [](HandlerFixture& f) { f.host.desk_list[1].workspace = WorkspaceId{2}; },
         "Live agent session is unavailable", false, false},
        {"room full",
         [](HandlerFixture& f) {
             // A refusal of class Failed means nothing moved, so its text reaches the caller
             // unchanged. The next case answers with class Uncertain, and there the tool puts a
             // warning in front of the host's text.
             f.host.move_outcome = {EffectClass::Failed,
                                    "Agent cannot move to this room under current room capacity or manager role"};
         },
         "Agent cannot move to this room under current room capacity or manager role", true, false},
        {"command uncertain",
         [](HandlerFixture& f) { f.host.move_outcome = {EffectClass::Uncertain, "settings save failed"}; },
         "uncertain, room change may exist: settings save failed", true, false},
        {"placement save fails", [](HandlerFixture& f) { f.host.save_refusal = "Workspace settings exceed 1 MiB"; },
         "uncertain, room moved but placement cleanup could not be saved: Workspace settings exceed 1 MiB", true,
         false},
    };
    for (const Case& c : cases) {
        // A new fixture for every case keeps the receipts and the recorded moves of one failure
        // from showing up in the next.
        HandlerFixture f;
        c.setup(f);
        auto reply = f.until_saved([&] { return execute_move_agent_tool_call(
            f.host, *f.rt, f.caller(), f.call("quarryden_move_agent", R"(["Ann","North","South","balance"])")); });
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.expected) << c.name;
        // Searching backwards from position 0 makes this a prefix test. The failure code must
        // agree with the wording: an error that begins with "uncertain" carries the uncertain
        // code, and another error must not.
        EXPECT_EQ(reply.code() == FailureCode::uncertain, c.expected.rfind("uncertain", 0) == 0) << c.name;
        EXPECT_EQ(!f.host.moves.empty(), c.desk_moved) << c.name;
        EXPECT_EQ(agent(f, 10).group_id, c.record_moved ? 3u : 2u) << c.name;
        // A failure once the intent was saved settles it; one before leaves none.
        const auto settled = c.expected.rfind("uncertain", 0) == 0 ? manager::ReceiptClass::Uncertain
                                                                   : manager::ReceiptClass::Failed;
        // An empty optional stands for no receipt at all, which differs from a receipt of class
        // Failed. The stopped desk expects the first, the full room the second.
        EXPECT_EQ(f.receipt_class(9, "call-1"), c.desk_moved ? std::optional(settled) : std::nullopt) << c.name;
    }
}

// Covers the last step of a move. The host has moved the desk and the settings are being saved
// when the gate closes, so the commit of record and receipt is refused. The caller must hear
// "uncertain" rather than a plain failure, because a blind second try would start from a room the
// desk has already left.
TEST(MoveAgentTool, ReceiptCommitFailureIsUncertain) {
    HandlerFixture f;
    f.host.on_save = [&] { f.close_gate(); };  // the gate closes while the settings are saved
    auto reply = f.until_saved([&] { return execute_move_agent_tool_call(f.host, *f.rt, f.caller(),
                                              f.call("quarryden_move_agent", R"(["Ann","North","South","x"])")); });
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "uncertain, room moved but command receipt could not be committed: Wait for saving, or "
                             "resolve the manager storage error");
    EXPECT_EQ(reply.code(), FailureCode::uncertain);
    EXPECT_EQ(f.host.moves.size(), 1u);
    // The record still says North although the host has carried out the move. This split between
    // the two is what the uncertain reply reports.
    EXPECT_EQ(agent(f, 10).group_id, 2u);
}

// The tests compare their arguments with this constant to tell a stop from an interrupt. Writing
// one as an object and the other as an array also runs both argument shapes through the tool.
constexpr std::string_view kStopAnn = R"({"operation":"stop","agent":"Ann","reason":"runaway"})";
constexpr std::string_view kInterruptAnn = R"(["interrupt","Ann","wrong file"])";

// All but the last case are refused before an intent is saved, so they leave no receipt. The last
// one is turned down by the provider after that point and leaves a Failed receipt. In none of them
// may the host record a stop or an interrupt.
TEST(AgentControlTool, RefusalsLeaveNoEffect) {
    struct Case {
        const char* name;
        std::string_view arguments;
        void (*setup)(HandlerFixture&);
        std::uint64_t caller = 9;
        // Selects a manager whose scope is one room instead of the whole workspace. It goes with
        // caller 12 in the one case that uses it.
        bool room_scope = false;
        std::string expected;
    };
    const auto none = [](HandlerFixture&) {};
    // The order of checks shows in the first case: its agent does not exist either, yet the blank
    // reason is what gets reported. A stopped agent gets the same answer as an unknown name, while
    // two live agents of one name are refused rather than picked from.
    const Case cases[] = {
        {"blank reason", R"({"operation":"stop","agent":"Nobody","reason":"   "})", none, 9, false,
         "Supply a durable reason for stopping or interrupting an agent; no effect"},
        {"other workspace scope", kStopAnn, [](HandlerFixture& f) { f.host.workspaces[0].id = storage::WorkspaceId{7}; }, 9, false,
         "Manager scope does not cover this workspace; no effect"},
        {"two live namesakes", kStopAnn, [](HandlerFixture& f) { f.host.desk_list[2].name = "Ann"; }, 9, false,
         "That name matches more than one live agent in this workspace; no effect"},
        {"no such agent", R"(["stop","Zed","x"])", none, 9, false,
         "No live agent of that name in this workspace; it may already be stopped"},
        {"stopped agent", kStopAnn, [](HandlerFixture& f) { f.host.desk_list[1].stopped = true; }, 9, false,
         "No live agent of that name in this workspace; it may already be stopped"},
        {"own desk", R"(["stop","Boss","x"])", none, 9, false,
         "A manager cannot stop or interrupt its own running turn; no effect"},
        {"room manager, other room", R"(["stop","Bob","x"])", none, 12, true,
         "Room manager scope does not cover that agent's room; no effect"},
        {"no session to stop", kStopAnn, [](HandlerFixture& f) { f.host.desk_list[1].provider.reset(); },
         9, false, "That agent has no live provider conversation to stop; no effect"},
        {"no session to interrupt", kInterruptAnn,
         [](HandlerFixture& f) { f.host.desk_list[1].provider.reset(); }, 9, false,
         "That agent has no live provider conversation to interrupt; no effect"},
        {"turn not acknowledged", kInterruptAnn,
         [](HandlerFixture& f) { f.host.interrupt_refusal = "Turn not yet acknowledged"; }, 9, false,
         "Turn not yet acknowledged"},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        c.setup(f);
        // The scope is passed apart from the caller, so a case can pair any caller with either
        // kind. Changing the workspace's id to 7 in a setup therefore puts it outside this scope
        // of workspace 1.
        const manager::ManagerScope scope =
            c.room_scope ? manager::ManagerScope{manager::GroupScope{1, 2}} : manager::ManagerScope{manager::WorkspaceScope{1}};
        auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(c.caller), scope,
                                                     f.call("quarryden_agent", std::string(c.arguments), "call-1", c.caller)); });
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.expected) << c.name;
        EXPECT_TRUE(f.host.stopped.empty()) << c.name;
        EXPECT_TRUE(f.host.interrupted.empty()) << c.name;
        // The provider's refusal comes once the intent was saved, and settles it.
        const bool provider_refused = !f.host.interrupt_refusal.empty();
        EXPECT_EQ(f.receipt_class(c.caller, "call-1"),
                  provider_refused ? std::optional(manager::ReceiptClass::Failed) : std::nullopt)
            << c.name;
    }
}

// A stop or interrupt is a request, so the reply says "requested" and does not claim that the
// agent has ended. The wording of a stop is the same for the three providers tried, while that of
// an interrupt depends on the provider; the two that share the ACP wording are both listed.
TEST(AgentControlTool, RequestsOnTheProviderAndRecordsReceiptAndOutcome) {
    struct Case {
        std::string_view arguments;
        providers::ProviderCli provider;
        std::string detail;
    };
    // The interrupt names the turn of the desk's own provider.
    using providers::ProviderCli;
    const Case cases[] = {
        {kStopAnn, ProviderCli::Codex, "Provider session stop requested"},
        {kStopAnn, ProviderCli::KiroCli, "Provider session stop requested"},
        {kStopAnn, ProviderCli::ClaudeCode, "Provider session stop requested"},
        {kInterruptAnn, ProviderCli::Codex, "Interrupt sent to the Codex turn"},
        {kInterruptAnn, ProviderCli::KiroCli, "Cancel sent to the ACP turn"},
        {kInterruptAnn, ProviderCli::OpenCode, "Cancel sent to the ACP turn"},
        {kInterruptAnn, ProviderCli::ClaudeCode, "Interrupt sent to the Claude Code turn"},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        // Index 1 is Ann's desk, the one both argument constants name. The provider is replaced
        // before the call because the tool reads it from the desk.
        f.host.desk_list[1].provider = c.provider;
        // Kept in a variable because its receipt id is compared with the recorded outcome after
        // the call.
        const HandlerCall call = f.call("quarryden_agent", std::string(c.arguments));
        auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(),
                                                     manager::ManagerScope{manager::WorkspaceScope{1}}, call); });
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(test::at(*reply, {"status"}).as_string(), "requested");
        EXPECT_EQ(test::at(*reply, {"detail"}).as_string(), c.detail);
        EXPECT_TRUE(f.has_receipt(9, "call-1"));
        ASSERT_FALSE(f.rt->state.outcomes.empty());
        EXPECT_EQ(f.rt->state.outcomes.back().decision_id, call.receipt_id);
        // The outcome stores the reply in compact form, so the message and what the caller
        // received must match byte for byte.
        EXPECT_EQ(f.rt->state.outcomes.back().message, json::write_compact(*reply));
        const bool stop = c.arguments == kStopAnn;
        EXPECT_EQ(f.host.stopped.size(), stop ? 1u : 0u);
        EXPECT_EQ(f.host.interrupted.size(), stop ? 0u : 1u);
    }
}

// The provider has been asked by the time the gate closes, so the request cannot be taken back.
// Reporting a plain failure would invite the caller to send it again.
TEST(AgentControlTool, ReceiptFailureAfterTheRequestIsUncertain) {
    for (std::string_view arguments : {kStopAnn, kInterruptAnn}) {
        HandlerFixture f;
        f.host.on_request = [&] { f.close_gate(); };  // the gate closes once the provider was asked
        auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(),
                                                     manager::ManagerScope{manager::WorkspaceScope{1}},
                                                     f.call("quarryden_agent", std::string(arguments))); });
        ASSERT_FALSE(reply.ok());
        const std::string operation = arguments == kStopAnn ? "stop" : "interrupt";
        EXPECT_EQ(reply.error(), "uncertain, effect may exist: the agent was asked to " + operation +
                                     " but the durable receipt was not admitted: Wait for saving, or resolve the "
                                     "manager storage error");
        EXPECT_EQ(reply.code(), FailureCode::uncertain);
        // The saved intent stays: a restart finds it uncertain.
        EXPECT_EQ(f.receipt_class(9, "call-1"), manager::ReceiptClass::Uncertain);
    }
}

// A stop or interrupt whose saved intent a restart carried over: one that
// landed (the agent does not come back, or its turn ended with the run) is
// answered from the intent; a stop of an agent that came back runs once.
TEST(AgentControlTool, AnIntentCarriedOverARestartIsAnsweredFromItOrRunOnce) {
    struct Case {
        const char* name;
        std::string_view arguments;
        // What the settings keep of the agent after a restart. An empty value means it is not kept
        // at all, so a stop has nothing left to do.
        std::optional<KeptAgent> kept;
        // Whether the second call may reach the host. Of the four cases, the stop of an agent that
        // came back is the one that does.
        bool runs;
    };
    const Case cases[] = {
        {"stop of an agent not kept", kStopAnn, std::nullopt, false},
        {"stop whose start-up the settings hold", kStopAnn, KeptAgent{2, true}, false},
        {"stop of an agent that came back", kStopAnn, KeptAgent{2, false}, true},
        {"interrupt", kInterruptAnn, KeptAgent{2, false}, false},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        if (c.kept) f.host.kept[10] = *c.kept;
        const manager::ManagerScope scope{manager::WorkspaceScope{1}};
        const HandlerCall call = f.call("quarryden_agent", std::string(c.arguments));
        // The earlier run saved the intent and ended.
        auto cut = execute_agent_control_tool_call(f.host, *f.rt, f.caller(), scope, call);
        ASSERT_EQ(cut.error(), kIntentSaving) << c.name;
        f.settle();
        // Emptying this list stands for the restart: the receipt survives in the state, but the
        // new run no longer knows the intent as its own. Without this step the second call would
        // look like a continuation of the first.
        f.rt->intents_recorded.clear();
        auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(), scope, call); });
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
        EXPECT_EQ(test::at(*reply, {"status"}).as_string(), "requested") << c.name;
        // Adding both lists counts the requests of either kind, so a stop that wrongly came out as
        // an interrupt would not slip past a case that expects zero.
        EXPECT_EQ(f.host.stopped.size() + f.host.interrupted.size(), c.runs ? 1u : 0u) << c.name;
        // The receipt ends as Applied even where the second call sent nothing, since the earlier
        // request is taken to have landed.
        EXPECT_EQ(f.receipt_class(9, "call-1"), manager::ReceiptClass::Applied) << c.name;
    }
}

// The counterpart of the refused namesakes: with one of the two Anns stopped, the name is unique
// among live agents and the request goes through. The run that was stopped must be that of desk
// 10, not of the added desk 11.
TEST(AgentControlTool, StoppedNamesakeDoesNotCount) {
    HandlerFixture f;
    f.host.desk_list.push_back(HandlerFixture::desk(11, "Ann"));
    f.host.desk_list.back().stopped = true;
    auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(),
                                                 manager::ManagerScope{manager::WorkspaceScope{1}},
                                                 f.call("quarryden_agent", std::string(kStopAnn))); });
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(f.host.stopped, std::vector<AgentRun>{f.host.desk_list[1].run()});
}

// The desks may change between reading them and acting: the host is handed
// the agent's run, never its place in the list.
TEST(AgentControlTool, ReachesTheNamedAgentAfterAnEarlierDeskLeft) {
    for (std::string_view arguments : {kStopAnn, kInterruptAnn}) {
        HandlerFixture f;
        // The extra desk in front puts Ann at index 2. Once it is removed she is at index 1 and
        // Bob at index 2, so a remembered index would stop or interrupt Bob.
        f.host.desk_list.insert(f.host.desk_list.begin(), HandlerFixture::desk(20, "Old"));
        f.host.before_request = [&] { f.host.desk_list.erase(f.host.desk_list.begin()); };
        auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(),
                                                     manager::ManagerScope{manager::WorkspaceScope{1}},
                                                     f.call("quarryden_agent", std::string(arguments))); });
        ASSERT_TRUE(reply.ok()) << reply.error();
        const std::vector<AgentRun> ann{HandlerFixture::desk(10, "Ann").run()};
        EXPECT_EQ(arguments == kStopAnn ? f.host.stopped : f.host.interrupted, ann);
        EXPECT_EQ(f.host.desk_list[1].name, "Ann");
        // A stop marks the desk as stopped; an interrupt ends a turn and leaves the desk live.
        EXPECT_EQ(f.host.desk_list[1].stopped, arguments == kStopAnn);
        EXPECT_FALSE(f.host.desk_list[2].stopped) << "Bob";
    }
}

TEST(AgentControlTool, AnAgentGoneBeforeTheHostActsIsNotFound) {
    for (std::string_view arguments : {kStopAnn, kInterruptAnn}) {
        HandlerFixture f;
        // Erasing Ann's entry moves Bob into index 1, the place she held when the tool looked her
        // up. Acting by index would hit him.
        f.host.before_request = [&] { f.host.desk_list.erase(f.host.desk_list.begin() + 1); };  // Ann's desk
        auto reply = f.until_saved([&] { return execute_agent_control_tool_call(f.host, *f.rt, f.caller(),
                                                     manager::ManagerScope{manager::WorkspaceScope{1}},
                                                     f.call("quarryden_agent", std::string(arguments))); });
        ASSERT_FALSE(reply.ok()) << arguments;
        EXPECT_EQ(reply.code(), FailureCode::not_found) << arguments;
        EXPECT_TRUE(f.host.stopped.empty()) << arguments;
        EXPECT_TRUE(f.host.interrupted.empty()) << arguments;
        EXPECT_FALSE(f.host.desk_list[1].stopped) << "Bob";
        // The intent had been saved before the host looked for the run, so a receipt exists. It
        // settles as Failed and not Uncertain, because it is known that no request went out.
        EXPECT_EQ(f.receipt_class(9, "call-1"), manager::ReceiptClass::Failed) << arguments;
    }
}

}  // namespace
}  // namespace vantoril::tools::handlers
