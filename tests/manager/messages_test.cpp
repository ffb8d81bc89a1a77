// Agent messages along capped chains, and help requests routed to the
// responsible manager, through the transaction.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_operations.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;
using testing::run;

// Workspace manager 9, workers 10 and 11 in room 2, agent 20 in workspace 3.
ManagerSnapshot messaging_state() {
    // The base agents come first and the new ones are appended, so the positions the tests rely
    // on, such as agents[1] for agent 10, stay as they are.
    ManagerSnapshot s = base_state();
    s.agents.push_back(testing::live_agent(11));
    s.agents.push_back(testing::live_agent(20, 3, 4));
    return s;
}

// The text is fixed and only the routing varies. The parameters take reply before task, while the
// command takes the task second and the reply last, so message(10, "c1", 0, {}, 77) names task 77
// and no reply.
ManagerCommand message(std::uint64_t target, std::string chain = "c1", std::uint8_t hops = 0,
                       std::optional<std::uint64_t> reply = std::nullopt,
                       std::optional<std::uint64_t> task = std::nullopt) {
    return ManagerCommand{SendMessageCommand{target, task, "Hello", std::move(chain), hops, reply}};
}

// A message that is already Finished, so it can serve as the parent of a reply or as the past of a
// chain without waiting in a queue. An empty chain makes it a legacy message without correlation.
Delivery parent_message(std::uint64_t id, std::uint64_t from, std::uint64_t to, std::optional<std::string> chain) {
    Delivery d = testing::queued_delivery(id, 1, to);
    d.kind = DeliveryKind::Message;
    d.sender_agent_id = from;
    d.correlation_id = std::move(chain);
    d.state = DeliveryState::Finished;
    return d;
}

TEST(AgentMessages, Refusals) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        ManagerActor actor;
        ManagerCommand command;
        std::string error;
    };
    // Agent 10 with a recorded status, so that the refusal can name the phase. The row that merely
    // clears active gets "legacy/unobserved" instead.
    auto stopped = [](ManagerSnapshot& s) {
        s.agents[1].status.status_revision = 3;
        s.agents[1].status.phase = AgentPhase::Stopped;
    };
    auto nothing = [](ManagerSnapshot&) {};
    // An empty actor stands for the user. In most reply rows the message goes from 11 to 10, so a
    // proper parent goes from 10 to 11: Delivery 50 sent by 9 is not reciprocal, without a chain
    // it is legacy, and with "c0" it does not match the reply's "c1".
    const std::vector<Row> rows = {
        {"unregistered sender", nothing, 55, message(10), "Actor agent is not registered"},
        {"unregistered target", nothing, 11, message(56), "Message target is not registered"},
        {"stopped target", stopped, 11, message(10),
         "Message target is unavailable (phase Stopped); wait for a current provider observation before messaging"},
        {"unobserved inactive target", [](ManagerSnapshot& s) { s.agents[1].active = false; }, 11, message(10),
         "Message target is unavailable (phase legacy/unobserved); wait for a current provider observation before "
         "messaging"},
        {"itself", nothing, 10, message(10), "An agent cannot message itself"},
        {"another workspace", nothing, 10, message(20), "Messages cannot cross workspaces"},
        {"reply target missing", nothing, 11, message(10, "c1", 0, 77), "Reply target Delivery not found"},
        {"user reply", [](ManagerSnapshot& s) { s.deliveries = {parent_message(50, 10, 11, "c1")}; }, std::nullopt,
         message(10, "c1", 0, 50), "A user-originated message cannot claim an agent reply linkage"},
        {"reply to a third agent's message",
         [](ManagerSnapshot& s) { s.deliveries = {parent_message(50, 9, 11, "c1")}; }, 11, message(10, "c1", 0, 50),
         "Reply target is not the reciprocal message in this workspace"},
        {"reply to a legacy message", [](ManagerSnapshot& s) { s.deliveries = {parent_message(50, 10, 11, {})}; }, 11,
         message(10, "c1", 0, 50), "Legacy message has no structured correlation to reply to"},
        {"reply on another chain", [](ManagerSnapshot& s) { s.deliveries = {parent_message(50, 10, 11, "c0")}; }, 11,
         message(10, "c1", 0, 50), "Reply correlation does not match the parent message"},
        {"related task missing", nothing, 11, message(10, "c1", 0, {}, 77), "Related task not found"},
        {"related task elsewhere", [](ManagerSnapshot& s) { s.tasks[1].workspace_id = 3; }, 11,
         message(10, "c1", 0, {}, 2), "Related task is outside the recipient workspace"},
        {"hop count over the bound", nothing, 11, message(10, "c1", 9), "Peer message exceeded the maximum hop count of 8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = messaging_state();
        row.change(s);
        // The whole snapshot is compared as text before and after, so a refused command must leave
        // no delivery, hop count or event behind.
        const std::string before = write_manager_snapshot(s);
        auto r = run(s, row.actor, row.command);
        ASSERT_FALSE(r.ok()) << r->message;
        EXPECT_EQ(r.error(), row.error);
        EXPECT_EQ(write_manager_snapshot(s), before);
    }
}

TEST(AgentMessages, ChainReachesTheCapOfARoomWithoutManager) {
    ManagerSnapshot s = messaging_state();
    // Without a manager no room policy applies, and the cap is 8 hops.
    s.managers.clear();
    // The command gives the hops already made and the delivery records the next one, so 7 becomes
    // 8. That is still within the cap, and the count is stored under workspace 1 and the chain.
    auto first = run(s, 11, message(10, "c1", 7));
    ASSERT_TRUE(first.ok()) << first.error();
    const Delivery& d = s.deliveries.back();
    EXPECT_EQ(d.correlation_hop, 8u);
    EXPECT_EQ(d.correlation_id, "c1");
    EXPECT_EQ(s.peer_hops.at(peer_hop_key(1, "c1")), 8u);
    EXPECT_EQ(first->message,
              "Queued message Delivery " + std::to_string(d.id) +
                  " for agent 10's next Quarryden tool response or idle turn. Replies do not require interrupting "
                  "the current turn. Avoid acknowledgement-only loops.");
    EXPECT_EQ(first->follow_up, (CommandFollowUp{DispatchFollowUp{d.id}}));

    const std::size_t deliveries = s.deliveries.size();
    // The sender claims 0 hops, but the recorded 8 counts, and a ninth hop would pass the cap. A
    // lower claim thus does not restart a chain.
    auto capped = run(s, 10, message(11, "c1", 0));
    ASSERT_TRUE(capped.ok()) << capped.error();
    // A capped chain is not an error: the command succeeds with a kind that says nothing was sent,
    // so callers must look at kind as well as ok(). The follow-up has no manager id, because there
    // is no manager to tell.
    EXPECT_EQ(capped->kind, CommandOutcomeKind::MessageRefusedNotSent);
    EXPECT_EQ(capped->message,
              "Peer message refused: correlation chain c1 reached this room's cap of 8 hops. Start a new "
              "correlation_id for new work; the room manager can reopen the chain by messaging on it.");
    EXPECT_EQ(capped->follow_up, (CommandFollowUp{AttentionFollowUp{std::nullopt, "Hello"}}));
    EXPECT_EQ(s.deliveries.size(), deliveries);
}

// A full map of chains never refuses a new chain: the chain messaged longest
// ago makes room, one without a message left before any other.
TEST(AgentMessages, ANewChainInAFullMapTakesThePlaceOfTheChainMessagedLongestAgo) {
    struct Row {
        const char* name;
        bool quiet_chain_has_no_message;
        std::string evicted;
    };
    const std::vector<Row> rows = {
        {"a chain without a message left goes first", true, "quiet"},
        {"else the chain whose newest message is oldest", false, "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = messaging_state();
        s.managers.clear();
        for (std::size_t i = 0; s.peer_hops.size() < kPeerHopChainLimit - 3; ++i)
            s.peer_hops[peer_hop_key(1, "busy" + std::to_string(i))] = 1;
        // The loop stops three short of the limit, and these three chains fill the map exactly;
        // the assertion below checks that before the message is sent.
        s.peer_hops[peer_hop_key(1, "old")] = 2;
        s.peer_hops[peer_hop_key(1, "quiet")] = 2;
        s.peer_hops[peer_hop_key(1, "recent")] = 2;
        // Every chain but "quiet" (when asked) has a message; "old"'s is the oldest.
        std::uint64_t id = 100;
        // Ids and positions rise together, so this message, with id 100, is the oldest. The one
        // for "quiet" comes last, if at all: in the first row that chain goes for want of a
        // message, in the second it is the newest and "old" goes.
        s.deliveries.push_back(parent_message(id++, 11, 10, "old"));
        for (std::size_t i = 0; i < kPeerHopChainLimit - 3; ++i)
            s.deliveries.push_back(parent_message(id++, 11, 10, "busy" + std::to_string(i)));
        s.deliveries.push_back(parent_message(id++, 11, 10, "recent"));
        if (!row.quiet_chain_has_no_message) s.deliveries.push_back(parent_message(id++, 11, 10, "quiet"));
        // The next Delivery must not reuse an id given out by hand above.
        s.next_id = id;
        ASSERT_EQ(s.peer_hops.size(), kPeerHopChainLimit);

        auto sent = run(s, 11, message(10, "new"));
        ASSERT_TRUE(sent.ok()) << sent.error();
        // ok() alone would also hold for a message refused at the cap.
        EXPECT_NE(sent->kind, CommandOutcomeKind::MessageRefusedNotSent) << sent->message;
        EXPECT_EQ(s.peer_hops.size(), kPeerHopChainLimit);
        EXPECT_EQ(s.peer_hops.at(peer_hop_key(1, "new")), 1u);
        EXPECT_FALSE(s.peer_hops.contains(peer_hop_key(1, row.evicted)));
        EXPECT_TRUE(s.peer_hops.contains(peer_hop_key(1, "recent")));

        // A message on a chain already held takes nobody's place.
        auto again = run(s, 10, message(11, "recent"));
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(s.peer_hops.size(), kPeerHopChainLimit);
        EXPECT_EQ(s.peer_hops.at(peer_hop_key(1, "recent")), 3u);
    }
}

// Messages to an agent that takes none stop at its share of the workspace's
// queue; the others' messages still go through.
TEST(AgentMessages, AnAgentThatTakesNoMessagesFillsOnlyItsShareOfTheWorkspaceQueue) {
    ManagerSnapshot s = messaging_state();
    s.managers.clear();
    // Three live agents in workspace 1: a share of 256 / 3.
    for (int i = 0; i < 85; ++i) {
        // A chain of its own for each message keeps the hop cap out of play, so only the queue can
        // refuse. 256 / 3 rounds down to 85, and the loop fills that share exactly.
        auto r = run(s, 11, message(10, "c" + std::to_string(i)));
        ASSERT_TRUE(r.ok()) << r.error();
    }
    const std::string before = write_manager_snapshot(s);
    // Another sender is used here: the share belongs to the recipient, so agent 9 is refused even
    // though agent 11 filled the queue.
    auto refused = run(s, 9, message(10, "more"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "Agent 10's delivery queue reached 85 pending records, its share of the workspace's 256; wait until it "
              "takes its messages");
    EXPECT_EQ(write_manager_snapshot(s), before);
    auto other = run(s, 10, message(11, "other"));
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(s.deliveries.back().target_agent_id, 11u);
}

TEST(AgentMessages, RoomManagerCapAndRestart) {
    ManagerSnapshot s = messaging_state();
    ManagerRecord room = testing::room_manager(11);
    // Lower than 8, so the refusal below shows that the room manager's own policy sets the cap.
    room.policy.max_peer_hops = 3;
    s.managers.push_back(room);
    s.peer_hops[peer_hop_key(1, "c1")] = 3;
    // Counted on from 3, this hop would be 4 and over the room's cap.
    auto capped = run(s, 9, message(10, "c2", 3));
    ASSERT_TRUE(capped.ok()) << capped.error();
    // The workspace manager covers the room, so its message restarts the count.
    EXPECT_EQ(s.deliveries.back().correlation_hop, 1u);

    // The user is no manager of the room, so the recorded 3 stands despite the claimed 0.
    auto refused = run(s, std::nullopt, message(10, "c1", 0));
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(refused->kind, CommandOutcomeKind::MessageRefusedNotSent);
    EXPECT_NE(refused->message.find("cap of 3 hops"), std::string::npos);
    // The room manager is second in managers, and the capped chain puts it in NeedsAttention.
    EXPECT_EQ(s.managers[1].state, ManagerRunState::NeedsAttention);

    // The room's manager reopens the capped chain from 1.
    auto reopened = run(s, 11, message(10, "c1", 0));
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(s.deliveries.back().correlation_hop, 1u);
    EXPECT_EQ(s.peer_hops.at(peer_hop_key(1, "c1")), 1u);

    // A user message has no sender record.
    auto user = run(s, std::nullopt, message(11, "c3", 0));
    ASSERT_TRUE(user.ok()) << user.error();
    EXPECT_FALSE(s.deliveries.back().sender_agent_id);
    // The hop shown is the claimed 0 plus 1, and rfind from 0 makes this a check of how the
    // payload starts.
    EXPECT_EQ(s.deliveries.back().payload.rfind("Peer message from User; causal chain c3; hop 1 ", 0), 0u);
}

// For a manager the message becomes a pending event, and no dispatch follow-up is asked for. The
// event names the Delivery both as its subject and as delivery_id, and repeats the payload as its
// summary.
TEST(AgentMessages, MessageToAManagerWaitsForItsTurn) {
    ManagerSnapshot s = messaging_state();
    auto r = run(s, 10, message(9, "c1", 2));
    ASSERT_TRUE(r.ok()) << r.error();
    const Delivery& d = s.deliveries.back();
    EXPECT_EQ(r->message, "Queued message Delivery " + std::to_string(d.id) +
                              " for manager 9's next Quarryden tool response or control turn. Replies do not require "
                              "interrupting the current turn. Avoid acknowledgement-only loops.");
    EXPECT_FALSE(r->follow_up);
    const PendingManagerEvent& e = s.pending_events.back();
    EXPECT_EQ(e.trigger_kind, ManagerTriggerKind::MessageReceived);
    EXPECT_EQ(e.subject_id, d.id);
    EXPECT_EQ(e.subject_revision, 1u);
    EXPECT_EQ(e.summary, d.payload);
    EXPECT_EQ(e.delivery_id, d.id);
    EXPECT_TRUE(s.audit.empty());
}

TEST(AgentMessages, ReplyToTheReciprocalMessage) {
    ManagerSnapshot s = messaging_state();
    // Sent by 10 to 11, the exact reverse of the reply, and on the same chain; both are needed for
    // the reply to be accepted.
    s.deliveries = {parent_message(50, 10, 11, "c1")};
    auto r = run(s, 11, message(10, "c1", 1, 50));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(s.deliveries.back().reply_to_delivery_id, 50u);
    EXPECT_EQ(s.deliveries.back().correlation_hop, 2u);
}

// The thousand-and-first chain fails the snapshot's record limits and nothing
// of the message stays; a message on a known chain still goes out.
TEST(AgentMessages, ChainKeysAreBoundedByTheSnapshotLimits) {
    ManagerSnapshot s = messaging_state();
    for (int i = 0; i < 1000; ++i) s.peer_hops[peer_hop_key(1, "old-" + std::to_string(i))] = 1;
    auto sent = run(s, 11, message(10, "new"));
    ASSERT_TRUE(sent.ok()) << sent.error();
    // The map holds 1000 chains before and after: the new chain goes in and one without a message
    // goes out.
    EXPECT_EQ(s.peer_hops.size(), 1000u);
    EXPECT_TRUE(s.peer_hops.contains(peer_hop_key(1, "new")));
    auto known = run(s, 11, message(10, "old-7"));
    ASSERT_TRUE(known.ok()) << known.error();
    EXPECT_EQ(s.peer_hops.size(), 1000u);
    // The count goes from 1 to 2, which also shows that "old-7" was not the chain that made way; a
    // fresh chain would start at 1.
    EXPECT_EQ(s.deliveries.back().correlation_hop, 2u);
}

TEST(HelpRequests, RefusalsAndRouting) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        ManagerActor actor;
        std::string result;  // the error, or the manager reached ("user" for none)
    };
    auto nothing = [](ManagerSnapshot&) {};
    // A manager is passed over as its own helper. With room manager 11 in place, the user reaches
    // 11, but 11 itself reaches 9, and workspace manager 9, with nobody above, reaches the user.
    const std::vector<Row> rows = {
        {"no agent record", nothing, 55, "Actor agent not found"},
        {"other workspace", nothing, 20, "Help request is outside the actor workspace"},
        {"worker to the workspace manager", nothing, 10, "9"},
        {"user to the room manager", [](ManagerSnapshot& s) { s.managers.push_back(testing::room_manager(11)); },
         std::nullopt, "11"},
        {"room manager to the workspace manager",
         [](ManagerSnapshot& s) { s.managers.push_back(testing::room_manager(11)); }, 11, "9"},
        {"workspace manager alone", nothing, 9, "user"},
        {"user without any manager", [](ManagerSnapshot& s) { s.managers.clear(); }, std::nullopt, "user"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = messaging_state();
        row.change(s);
        const std::string before = write_manager_snapshot(s);
        auto r = run(s, row.actor, ManagerCommand{RequestHelpCommand{1, "Blocked on access"}});
        if (!r) {
            EXPECT_EQ(r.error(), row.result);
            EXPECT_EQ(write_manager_snapshot(s), before);
            continue;
        }
        const auto& attention = std::get<AttentionFollowUp>(r->follow_up->value);
        EXPECT_EQ(attention.manager_id ? std::to_string(*attention.manager_id) : "user", row.result);
        EXPECT_EQ(attention.message, "Blocked on access");
        EXPECT_EQ(r->message, "Help request routed to the responsible manager/user");
        EXPECT_EQ(s.audit.back().action, "request_help");
        EXPECT_EQ(s.audit.back().detail, "Task 1: Blocked on access");
        if (attention.manager_id) {
            EXPECT_EQ(s.pending_events.back().manager_id, *attention.manager_id);
            EXPECT_EQ(s.pending_events.back().summary, "Help requested for task 1: Blocked on access");
        }
        // A manager that asks for help is itself put in NeedsAttention. For the user the actor is
        // empty and equals no agent id, so nothing is checked.
        for (const ManagerRecord& m : s.managers)
            if (row.actor == m.agent_id) {
                EXPECT_EQ(m.state, ManagerRunState::NeedsAttention);
            }
    }
}

TEST(HelpRequests, ReasonIsNonBlankAndBounded) {
    struct Row {
        std::string reason;
        bool applies;
    };
    // Whitespace alone counts as blank. The bound is inclusive: 16384 characters pass and 16385
    // fail.
    const std::vector<Row> rows = {{" \n\t", false}, {std::string(16385, 'r'), false}, {std::string(16384, 'r'), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason.size());
        ManagerSnapshot s = messaging_state();
        const std::string before = write_manager_snapshot(s);
        // Agent 10 and task 1 already work in the routing test, so the reason is what decides
        // here.
        auto r = run(s, 10, ManagerCommand{RequestHelpCommand{1, row.reason}});
        EXPECT_EQ(r.ok(), row.applies);
        if (!row.applies) {
            EXPECT_EQ(r.error(), kFieldBoundsRefusal);
            EXPECT_EQ(write_manager_snapshot(s), before);
        }
    }
}

}  // namespace
}  // namespace vantoril::manager
