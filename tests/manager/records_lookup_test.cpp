// Lookups over the manager state's records.
#include <gtest/gtest.h>

#include <string>

#include "manager/manager_records.h"

namespace vantoril::manager {
namespace {

// Agent 7 in session "s" of generation 2 with deliveries 40 (an older
// generation), 41 (handed over in a batch), 42 and 43.
ManagerSnapshot inbox_state() {
    ManagerSnapshot s;
    AgentRecord a;
    a.id = 7;
    a.generation = 2;
    a.session_id = "s";
    a.status.status_revision = 3;
    a.status.phase = AgentPhase::Busy;
    s.agents.push_back(a);
    auto delivery = [](std::uint64_t id, std::uint64_t generation) {
        Delivery d;
        d.id = id;
        d.target_agent_id = 7;
        d.process_generation = generation;
        d.session_id = "s";
        d.state = DeliveryState::Accepted;
        return d;
    };
    s.deliveries = {delivery(40, 1), delivery(41, 2), delivery(42, 2), delivery(43, 2)};
    PeerInboxBatch b;
    b.actor = 9;
    b.messages = {41};
    s.peer_inboxes.push_back(b);
    return s;
}

TEST(InboxTurn, FirstAcceptedDeliveryOfTheLiveSession) {
    ManagerSnapshot s = inbox_state();
    const Delivery* d = find_active_inbox_turn(s, 7, "s");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 42u);
    EXPECT_EQ(find_active_inbox_turn(s, 7, "other"), nullptr);
    EXPECT_EQ(find_active_inbox_turn(s, 8, "s"), nullptr);
    s.peer_inboxes.clear();
    EXPECT_EQ(find_active_inbox_turn(s, 7, "s")->id, 41u);
    s.deliveries[1].state = DeliveryState::Sent;
    EXPECT_EQ(find_active_inbox_turn(s, 7, "s")->id, 42u);
}

TEST(InboxTurn, LivenessFromPhaseOrActiveFlag) {
    struct Case {
        std::uint64_t status_revision;
        AgentPhase phase;
        bool active;
        bool found;
    };
    for (auto c : {
             Case{3, AgentPhase::Stopped, true, false},
             Case{3, AgentPhase::SessionLost, true, false},
             Case{3, AgentPhase::Paused, false, true},
             Case{3, AgentPhase::Starting, false, true},
             Case{0, AgentPhase::Stopped, true, true},
             Case{0, AgentPhase::Busy, false, false},
         }) {
        ManagerSnapshot s = inbox_state();
        s.agents[0].status.status_revision = c.status_revision;
        s.agents[0].status.phase = c.phase;
        s.agents[0].active = c.active;
        EXPECT_EQ(find_active_inbox_turn(s, 7, "s") != nullptr, c.found) << c.status_revision;
    }
    ManagerSnapshot s = inbox_state();
    s.agents[0].session_id.reset();
    EXPECT_EQ(find_active_inbox_turn(s, 7, "s"), nullptr);
}

}  // namespace
}  // namespace vantoril::manager
