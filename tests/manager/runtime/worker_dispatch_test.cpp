// Worker delivery dispatch, one frame at a time: which queued delivery of an
// idle agent moves to dispatching, which waits, which stale control turn is
// cancelled, and what the governing managers are charged.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../state_test_support.h"
#include "manager/manager_deliveries.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace worker_dispatch {

using testing::RuntimeFixture;

// The tests hand this instant to the dispatcher in place of a clock. It is exactly 16,667 * 60, so
// it opens minute 16,667, and 1,000,020 / 86,400 truncates to day 11. The budget cases go one
// below these values to make a counter stale.
constexpr std::uint64_t kNow = 1'000'020;
constexpr std::uint64_t kWorkspaceManager = 9;
constexpr std::uint64_t kWorker = 10;
constexpr std::uint64_t kRoomManager = 11;

// Workspace 1: workspace manager 9 and room manager 11 (room 2) both running,
// their counters in this minute and day; worker 10 in room 2; every agent live
// with a session.
ManagerSnapshot dispatch_state() {
    // base_state() must supply manager 9 first and worker 10 second, because cases below edit them
    // as agents[0] and agents[1]. The room manager is appended, so those positions stay put.
    ManagerSnapshot s = manager::testing::base_state();
    s.agents.push_back(manager::testing::live_agent(kRoomManager));
    s.managers.push_back(manager::testing::room_manager(kRoomManager));
    for (AgentRecord& a : s.agents) {
        // A delivery to an agent without a session stays queued, so agents that a test adds later
        // need a session of their own.
        a.session_id = "session-" + std::to_string(a.id);
        a.generation = 3;
    }
    for (ManagerRecord& m : s.managers) {
        // By default no manager holds anything, so a case that changes one field shows the effect
        // of that field alone.
        m.state = ManagerRunState::Running;
        m.minute_bucket = kNow / 60;
        m.utc_day = static_cast<std::int64_t>(kNow / 86400);
        // Equals the default revision in control(), so a control turn is current unless a case
        // changes one side.
        m.role_revision = 4;
    }
    return s;
}

// Cases pass Sent or Cancelling to make a delivery that already occupies its agent, or a Sent
// assignment to take up a worker slot.
Delivery delivery(std::uint64_t id, std::uint64_t target, DeliveryKind kind,
                  DeliveryState state = DeliveryState::Queued) {
    Delivery d = manager::testing::queued_delivery(id, 1, target);
    d.kind = kind;
    d.state = state;
    return d;
}

// A control turn's delivery whose prompt names the decision and role revision.
Delivery control(std::uint64_t id, std::uint64_t manager, const std::string& decision, std::uint64_t revision = 4) {
    Delivery d = delivery(id, manager, DeliveryKind::Control);
    // The identity is a JSON object on the line after the heading, for example
    // {"decision_id":"decision-7","role_revision":4}. The decision is inserted without escaping,
    // so it must not contain quotes or backslashes.
    d.payload = "Manager turn\n{\"decision_id\":\"" + decision + "\",\"role_revision\":" + std::to_string(revision) + "}";
    return d;
}

// Returns the record inside the snapshot, not a copy, so a case can write through it. The tests
// also use it to read the runtime's state after a pass.
ManagerRecord& manager_of(ManagerSnapshot& s, std::uint64_t agent) {
    for (ManagerRecord& m : s.managers)
        if (m.agent_id == agent) return m;
    throw std::logic_error("no manager");
}

struct DispatchCase {
    const char* name;
    // The second argument is the set of agents whose dispatch is paused. It is passed apart from
    // the snapshot because the runtime holds it.
    std::function<void(ManagerSnapshot&, std::set<std::uint64_t>&)> arrange;
    // Delivery IDs with the state each must have after one pass; a delivery left out is not
    // checked.
    std::vector<std::pair<std::uint64_t, DeliveryState>> expected;
};

TEST(WorkerDispatch, EachObstacleLeavesTheDeliveryQueued) {
    using enum DeliveryKind;
    using enum DeliveryState;
    // The rows separate what a user instruction passes (a paused manager, paused dispatch) from
    // what stops it too (a busy agent, no session, a delivery in flight, a later retry time). The
    // last two rows fix the order of choice when several deliveries wait for one agent.
    const std::vector<DispatchCase> cases = {
        {"an idle worker receives its assignment",
         [](ManagerSnapshot& s, auto&) { s.deliveries = {delivery(50, kWorker, Assignment)}; },
         {{50, Dispatching}}},
        {"a busy worker waits",
         [](ManagerSnapshot& s, auto&) {
             // A user instruction passes the managers' holds, so its wait here comes from the
             // agent itself.
             s.agents[1].busy = true;
             s.deliveries = {delivery(50, kWorker, UserInstruction)};
         },
         {{50, Queued}}},
        {"a worker without a session waits",
         [](ManagerSnapshot& s, auto&) {
             s.agents[1].session_id.reset();
             s.deliveries = {delivery(50, kWorker, UserInstruction)};
         },
         {{50, Queued}}},
        {"a sent delivery holds even a user instruction",
         [](ManagerSnapshot& s, auto&) {
             // An agent takes one delivery at a time, so 51 waits behind 50 whatever its kind.
             s.deliveries = {delivery(50, kWorker, Assignment, Sent), delivery(51, kWorker, UserInstruction)};
         },
         {{50, Sent}, {51, Queued}}},
        {"a cancelling delivery is in flight too",
         [](ManagerSnapshot& s, auto&) {
             // A cancellation under way still occupies the agent. Only 51 is expected below, so
             // the row leaves the state of 50 open.
             s.deliveries = {delivery(50, kWorker, Message, Cancelling), delivery(51, kWorker, UserInstruction)};
         },
         {{51, Queued}}},
        {"a paused room manager does not hold a user instruction",
         [](ManagerSnapshot& s, auto&) {
             manager_of(s, kRoomManager).state = ManagerRunState::Paused;
             s.deliveries = {delivery(50, kWorker, UserInstruction)};
         },
         {{50, Dispatching}}},
        {"a paused room manager holds an assignment",
         [](ManagerSnapshot& s, auto&) {
             manager_of(s, kRoomManager).state = ManagerRunState::Paused;
             // Only the kind differs from the row before, so it is the kind that decides whether
             // the manager's pause counts.
             s.deliveries = {delivery(50, kWorker, Assignment)};
         },
         {{50, Queued}}},
        {"a room manager in need of attention holds a review",
         [](ManagerSnapshot& s, auto&) {
             manager_of(s, kRoomManager).state = ManagerRunState::NeedsAttention;
             s.deliveries = {delivery(50, kWorker, Review)};
         },
         {{50, Queued}}},
        {"a paused workspace manager holds the workers of every room",
         [](ManagerSnapshot& s, auto&) {
             manager_of(s, kWorkspaceManager).state = ManagerRunState::Paused;
             // Agent 12 is in room 5, which room manager 11 does not govern, so only the workspace
             // manager can hold its delivery.
             s.agents.push_back(manager::testing::live_agent(12, 1, 5));
             s.agents.back().session_id = "session-12";
             s.deliveries = {delivery(50, kWorker, Message), delivery(51, 12, Assignment)};
         },
         {{50, Queued}, {51, Queued}}},
        {"a paused workspace manager does not hold a room manager's own control turn",
         [](ManagerSnapshot& s, auto&) {
             manager_of(s, kWorkspaceManager).state = ManagerRunState::Paused;
             // Must match the decision in the prompt; otherwise the turn would be cancelled as
             // stale and the row would show nothing about the hold.
             manager_of(s, kRoomManager).active_decision_id = "decision-7";
             s.deliveries = {control(50, kRoomManager, "decision-7")};
         },
         {{50, Dispatching}}},
        {"a workspace manager without a live agent governs nobody",
         [](ManagerSnapshot& s, auto&) {
             manager_of(s, kWorkspaceManager).state = ManagerRunState::Paused;
             // The pause alone would hold the assignment. Without a session manager 9 no longer
             // counts as governing, and the running room manager lets delivery 50 go.
             s.agents[0].session_id.reset();
             s.deliveries = {delivery(50, kWorker, Assignment)};
         },
         {{50, Dispatching}}},
        {"paused dispatch lets only user instructions through",
         [](ManagerSnapshot& s, std::set<std::uint64_t>& paused) {
             paused.insert(kWorker);
             // A second agent is needed because an agent takes one delivery at a time: on worker
             // 10 the message would wait behind the user instruction even without a pause.
             s.agents.push_back(manager::testing::live_agent(12));
             s.agents.back().session_id = "session-12";
             paused.insert(12);
             s.deliveries = {delivery(50, kWorker, UserInstruction), delivery(51, 12, Message)};
         },
         {{50, Dispatching}, {51, Queued}}},
        {"a retry time equal to now passes",
         [](ManagerSnapshot& s, auto&) {
             s.deliveries = {delivery(50, kWorker, Assignment)};
             // The bound is inclusive: 1,000,020 against a now of 1,000,020 goes out, while
             // 1,000,021 in the next row waits.
             s.deliveries.edit(0).retry_after = kNow;
         },
         {{50, Dispatching}}},
        {"a retry time one second later waits, even for a user instruction",
         [](ManagerSnapshot& s, auto&) {
             s.deliveries = {delivery(50, kWorker, UserInstruction)};
             s.deliveries.edit(0).retry_after = kNow + 1;
         },
         {{50, Queued}}},
        {"a user instruction goes before an earlier reply",
         [](ManagerSnapshot& s, auto&) {
             s.deliveries = {delivery(50, kWorker, Message), delivery(51, kWorker, UserInstruction)};
             // Setting this field is what makes 50 a reply; the snapshot itself has no delivery
             // 40. Delivery 50 comes first by ID and by position, yet the user instruction
             // overtakes it.
             s.deliveries.edit(0).reply_to_delivery_id = 40;
         },
         {{50, Queued}, {51, Dispatching}}},
        {"a reply goes before an earlier assignment",
         [](ManagerSnapshot& s, auto&) {
             s.deliveries = {delivery(50, kWorker, Assignment), delivery(51, kWorker, Message)};
             // Together with the row above this gives the order: user instruction, reply,
             // assignment. The delivery that loses stays queued and is not dropped.
             s.deliveries.edit(1).reply_to_delivery_id = 40;
         },
         {{50, Queued}, {51, Dispatching}}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = dispatch_state();
        std::set<std::uint64_t> paused;
        c.arrange(s, paused);
        // A new fixture for each row keeps one case's runtime state out of the next.
        RuntimeFixture f;
        f.start(s);
        // The pauses are no part of the snapshot given to start(), so they have to be set between
        // it and the pass.
        f.rt->dispatch_paused_agents = paused;
        dispatch_worker_deliveries(*f.rt, kNow);
        for (const auto& [id, state] : c.expected) {
            const Delivery* d = find_delivery(f.rt->state, id);
            // A missing delivery ends the whole test, later rows included, because the next line
            // dereferences the pointer.
            ASSERT_TRUE(d) << id;
            EXPECT_EQ(d->state, state) << "delivery " << id;
        }
    }
}

TEST(WorkerDispatch, ADispatchedDeliveryTakesTheAgentsGenerationAndSession) {
    ManagerSnapshot s = dispatch_state();
    // Both values differ from the 3 and "session-10" of dispatch_state(), so a match below shows
    // that they were read from this agent's current record.
    s.agents[1].generation = 7;
    s.agents[1].session_id = "session-new";
    s.deliveries = {delivery(50, kWorker, DeliveryKind::UserInstruction)};
    RuntimeFixture f;
    f.start(s);
    // This is the runtime's own counter, separate from the agent's generation. A pass that
    // dispatches must raise it; the test fixes no step size.
    const std::uint64_t before = f.rt->generation;
    dispatch_worker_deliveries(*f.rt, kNow);
    const Delivery* d = find_delivery(f.rt->state, 50);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->state, DeliveryState::Dispatching);
    EXPECT_EQ(d->process_generation, 7u);
    EXPECT_EQ(d->session_id, std::optional<std::string>("session-new"));
    EXPECT_GT(f.rt->generation, before);
}

// A control turn goes out only for the manager's active decision at its
// current role revision; otherwise it is cancelled, never sent.
TEST(WorkerDispatch, OnlyTheActiveDecisionsControlTurnGoesOut) {
    // The manager's side (active, role_revision) is kept apart from the prompt's side (payload),
    // so a row can make just one of them disagree.
    struct ControlCase {
        const char* name;
        std::optional<std::string> active;
        std::uint64_t role_revision;
        std::string payload;
        DeliveryState expected;
    };
    const std::string prompt = "Manager turn\n{\"decision_id\":\"decision-7\",\"role_revision\":4}";
    // Both values must match. Revision 5 against the prompt's 4 cancels the turn even with the
    // right decision, and "Decision-7" does not match "decision-7". A prompt without the JSON
    // object counts as stale too.
    const std::vector<ControlCase> cases = {
        {"the active decision", "decision-7", 4, prompt, DeliveryState::Dispatching},
        {"another decision", "decision-8", 4, prompt, DeliveryState::Cancelled},
        {"no active decision", std::nullopt, 4, prompt, DeliveryState::Cancelled},
        {"a changed role revision", "decision-7", 5, prompt, DeliveryState::Cancelled},
        {"a prompt without an identity", "decision-7", 4, "Manager turn", DeliveryState::Cancelled},
        {"a decision ID that differs in case", "Decision-7", 4, prompt, DeliveryState::Cancelled},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = dispatch_state();
        ManagerRecord& m = manager_of(s, kWorkspaceManager);
        m.active_decision_id = c.active;
        m.role_revision = c.role_revision;
        // Built with delivery() instead of control() because one row needs a payload that carries
        // no identity.
        Delivery d = delivery(60, kWorkspaceManager, DeliveryKind::Control);
        d.payload = c.payload;
        s.deliveries = {d};
        RuntimeFixture f;
        f.start(s);
        dispatch_worker_deliveries(*f.rt, kNow);
        EXPECT_EQ(find_delivery(f.rt->state, 60)->state, c.expected);
        // A control turn is no worker's turn: nothing is charged for it here.
        EXPECT_EQ(manager_of(f.rt->state, kWorkspaceManager).turns_this_run, 0u);
    }
}

// A message that a pending event names reaches the manager through its turn:
// it is neither cancelled nor dispatched, and the control turn after it goes out.
TEST(WorkerDispatch, AMessageThatAnEventNamesWaitsForTheControlTurn) {
    ManagerSnapshot s = dispatch_state();
    manager_of(s, kWorkspaceManager).active_decision_id = "decision-7";
    Delivery message = delivery(50, kWorkspaceManager, DeliveryKind::Message);
    message.sender_agent_id = kWorker;
    s.deliveries = {message, control(51, kWorkspaceManager, "decision-7")};
    PendingManagerEvent event;
    event.id = 70;
    event.manager_id = kWorkspaceManager;
    event.summary = "Message from Agent 10";
    // Acknowledging the event does not release the message: while the event is in pending_events,
    // it still keeps delivery 50 from going out by itself.
    event.acknowledged = true;
    // The two IDs tie the event to the message and to the control turn that carries it, so they
    // must match the deliveries above.
    event.delivery_id = 50;
    event.control_delivery_id = 51;
    s.pending_events = {event};
    RuntimeFixture f;
    f.start(s);
    dispatch_worker_deliveries(*f.rt, kNow);
    EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Queued);
    EXPECT_EQ(find_delivery(f.rt->state, 51)->state, DeliveryState::Dispatching);
}

// Assignments, messages and reviews to governed agents are charged as turns
// to every governing manager; assignments also need a free worker slot.
TEST(WorkerDispatch, TurnBudgetsAndWorkerCapacity) {
    // Fills the room: agents 12 and 13 hold the sent assignments 112 and 113, which take two of
    // two slots. Adding 100 keeps these IDs clear of 50 and 51.
    auto busy_room = [](ManagerSnapshot& s) {
        manager_of(s, kRoomManager).policy.max_active_workers = 2;
        for (std::uint64_t id : {12u, 13u}) {
            s.agents.push_back(manager::testing::live_agent(id));
            s.agents.back().session_id = "session-" + std::to_string(id);
            s.deliveries.push_back(delivery(id + 100, id, DeliveryKind::Assignment, DeliveryState::Sent));
        }
    };
    {
        SCOPED_TRACE("a full room holds a third assignment, not a message");
        ManagerSnapshot s = dispatch_state();
        busy_room(s);
        s.deliveries.push_back(delivery(50, kWorker, DeliveryKind::Assignment));
        // The message goes to another idle agent, so its dispatch does not depend on what happens
        // to worker 10's assignment.
        s.agents.push_back(manager::testing::live_agent(14));
        s.agents.back().session_id = "session-14";
        s.deliveries.push_back(delivery(51, 14, DeliveryKind::Message));
        RuntimeFixture f;
        f.start(s);
        dispatch_worker_deliveries(*f.rt, kNow);
        EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Queued);
        EXPECT_EQ(find_delivery(f.rt->state, 51)->state, DeliveryState::Dispatching);
        // One message went out, so both managers gain one turn in each of the three counters.
        // Charging the held assignment as well would show 2.
        for (std::uint64_t m : {kWorkspaceManager, kRoomManager}) {
            const ManagerRecord& g = manager_of(f.rt->state, m);
            EXPECT_EQ(g.turns_this_run, 1u) << m;
            EXPECT_EQ(g.turns_this_minute, 1u) << m;
            EXPECT_EQ(g.turns_today, 1u) << m;
        }
    }
    {
        SCOPED_TRACE("the workspace manager's own slots count the workers of its workspace");
        ManagerSnapshot s = dispatch_state();
        busy_room(s);
        // Replaces the limit of 2 from busy_room(), which leaves the room two free slots. Only the
        // workspace manager's limit of 2, used up by agents 12 and 13, can now hold delivery 50.
        manager_of(s, kRoomManager).policy.max_active_workers = 4;
        manager_of(s, kWorkspaceManager).policy.max_active_workers = 2;
        s.deliveries.push_back(delivery(50, kWorker, DeliveryKind::Assignment));
        RuntimeFixture f;
        f.start(s);
        dispatch_worker_deliveries(*f.rt, kNow);
        EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Queued);
        // The room manager had a free slot and still pays nothing: all governing managers must let
        // a delivery pass before any is charged.
        EXPECT_EQ(manager_of(f.rt->state, kRoomManager).turns_this_run, 0u);
    }
    struct Budget {
        const char* name;
        std::function<void(ManagerRecord&)> arrange;
        DeliveryState delivery_state;
        ManagerRunState manager_state;
    };
    // A used-up day or run moves the manager to NeedsAttention. A used-up minute only delays the
    // delivery and leaves the manager running, since the count starts again with the next minute.
    const std::vector<Budget> budgets = {
        {"the day's allowance used up",
         [](ManagerRecord& m) { m.turns_today = m.policy.daily_turn_allowance; }, DeliveryState::Queued,
         ManagerRunState::NeedsAttention},
        {"the run's turns used up", [](ManagerRecord& m) { m.turns_this_run = m.policy.max_turns_per_run; },
         DeliveryState::Queued, ManagerRunState::NeedsAttention},
        {"the minute's turns used up",
         [](ManagerRecord& m) { m.turns_this_minute = m.policy.max_turns_per_minute; }, DeliveryState::Queued,
         ManagerRunState::Running},
        {"the minute's turns used up in an earlier minute",
         [](ManagerRecord& m) {
             m.turns_this_minute = m.policy.max_turns_per_minute;
             // The full count now belongs to minute 16,666, while kNow is in 16,667, so the pass
             // starts a new count and the message goes out.
             m.minute_bucket -= 1;
         },
         DeliveryState::Dispatching, ManagerRunState::Running},
        {"yesterday's allowance used up",
         [](ManagerRecord& m) {
             m.turns_today = m.policy.daily_turn_allowance;
             // The same for the day: the count belongs to day 10 and kNow falls on day 11.
             m.utc_day -= 1;
         },
         DeliveryState::Dispatching, ManagerRunState::Running},
    };
    for (const Budget& b : budgets) {
        SCOPED_TRACE(b.name);
        ManagerSnapshot s = dispatch_state();
        // Only the room manager's counters change, so the result comes from its limits. The
        // delivery is a message, which needs no worker slot.
        b.arrange(manager_of(s, kRoomManager));
        s.deliveries = {delivery(50, kWorker, DeliveryKind::Message)};
        RuntimeFixture f;
        f.start(s);
        dispatch_worker_deliveries(*f.rt, kNow);
        EXPECT_EQ(find_delivery(f.rt->state, 50)->state, b.delivery_state);
        const ManagerRecord& room = manager_of(f.rt->state, kRoomManager);
        EXPECT_EQ(room.state, b.manager_state);
        // Holds also for the two rows that start one behind: the pass brings a stale minute or day
        // up to the present.
        EXPECT_EQ(room.minute_bucket, kNow / 60);
        EXPECT_EQ(room.utc_day, static_cast<std::int64_t>(kNow / 86400));
        // Moving a manager to NeedsAttention here changes its state without adding a pending
        // event.
        EXPECT_TRUE(f.rt->state.pending_events.empty());
    }
}

// A user instruction passes every hold and is charged to no manager.
TEST(WorkerDispatch, AUserInstructionIsNotChargedAsATurn) {
    ManagerSnapshot s = dispatch_state();
    // With this count a message would be held and the manager moved to NeedsAttention, as in the
    // first budget row. That it is still Running below shows that a user instruction does not trip
    // the budget check.
    manager_of(s, kRoomManager).turns_today = manager_of(s, kRoomManager).policy.daily_turn_allowance;
    s.deliveries = {delivery(50, kWorker, DeliveryKind::UserInstruction)};
    RuntimeFixture f;
    f.start(s);
    dispatch_worker_deliveries(*f.rt, kNow);
    EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Dispatching);
    EXPECT_EQ(manager_of(f.rt->state, kRoomManager).state, ManagerRunState::Running);
    EXPECT_EQ(manager_of(f.rt->state, kWorkspaceManager).turns_this_run, 0u);
}

}  // namespace worker_dispatch
}  // namespace vantoril::manager::runtime
