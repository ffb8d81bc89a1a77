// Lookups over the manager state's records.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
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
    s.deliveries.edit(1).state = DeliveryState::Sent;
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

// Which delivery is the turn, by changes to the state of `inbox_state` (42
// when nothing changes).
TEST(InboxTurn, RecordAndDeliveryConditions) {
    struct Case {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        std::string session;
        std::optional<std::uint64_t> turn;
    };
    const Case cases[] = {
        {"as built", [](ManagerSnapshot&) {}, "s", 42},
        {"session compared byte for byte", [](ManagerSnapshot&) {}, "S", std::nullopt},
        {"session with a trailing blank", [](ManagerSnapshot&) {}, "s ", std::nullopt},
        {"delivery without a session", [](ManagerSnapshot& s) { s.deliveries.edit(2).session_id.reset(); }, "s", 43},
        {"delivery of another session", [](ManagerSnapshot& s) { s.deliveries.edit(2).session_id = "t"; }, "s", 43},
        {"delivery to another agent", [](ManagerSnapshot& s) { s.deliveries.edit(2).target_agent_id = 8; }, "s", 43},
        {"finished delivery", [](ManagerSnapshot& s) { s.deliveries.edit(2).state = DeliveryState::Finished; }, "s",
         43},
        {"every later delivery taken by batches",
         [](ManagerSnapshot& s) {
             PeerInboxBatch b;
             b.actor = 7;
             b.messages = {43, 42};
             s.peer_inboxes.push_back(b);
         },
         "s", std::nullopt},
        // A stopped record of the same agent first: the live one after it decides,
        // with its own generation.
        {"first live record of the agent",
         [](ManagerSnapshot& s) {
             AgentRecord stopped = s.agents[0];
             stopped.status.phase = AgentPhase::Stopped;
             stopped.generation = 1;
             s.agents.insert(s.agents.begin(), stopped);
         },
         "s", 42},
        {"live record of the earlier generation first",
         [](ManagerSnapshot& s) {
             AgentRecord older = s.agents[0];
             older.generation = 1;
             s.agents.insert(s.agents.begin(), older);
         },
         "s", 40},
        {"live record of another session first",
         [](ManagerSnapshot& s) {
             AgentRecord other = s.agents[0];
             other.session_id = "t";
             s.agents.insert(s.agents.begin(), other);
         },
         "s", 42},
    };
    for (const Case& c : cases) {
        ManagerSnapshot s = inbox_state();
        c.change(s);
        const Delivery* d = find_active_inbox_turn(s, 7, c.session);
        EXPECT_EQ(d ? std::optional<std::uint64_t>(d->id) : std::nullopt, c.turn) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::manager
