// The window's facts carried into the manager state: agents, rooms, launch
// results and failed sends.
#include <gtest/gtest.h>

#include "../state_test_support.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_handoffs.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

// Builds what the window reports for one idle agent in room 2 of workspace 1. Tests pass a list of
// these to sync_manager_agents, and a recorded agent left out of the list counts as vanished. The
// session id follows from the agent id, for example "session-10" for 10, and the generation is 1.
AgentObservation seen(std::uint64_t id, bool paused = false) {
    AgentObservation o;
    o.agent_id = id;
    o.workspace_id = 1;
    o.group_id = 2;
    o.display_name = "Agent " + std::to_string(id);
    o.session_id = "session-" + std::to_string(id);
    o.generation = 1;
    o.observed_at_ms = 1000;
    o.busy = false;
    o.dispatch_paused = paused;
    return o;
}

TEST(WindowSync, VanishedAgentsGetAClosedSessionAndPausedDispatchFollowsTheWindow) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    // The last argument holds the ids of agents with a saved conversation; here there are none.
    sync_manager_agents(*f.rt, {seen(9), seen(10, true)}, {});
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    EXPECT_EQ(f.rt->dispatch_paused_agents, (std::set<std::uint64_t>{10}));
    EXPECT_EQ(find_agent(f.rt->state, 10)->session_id, "session-10");
    EXPECT_TRUE(f.rt->session_events.empty());

    run_manager_dispatch(*f.rt, 600);  // a save in flight closes the gate
    ASSERT_TRUE(f.rt->save_in_flight);
    const auto generation = f.rt->generation;
    // Agent 10 is missing from this pass while the gate is closed. The set of paused agents is
    // still brought up to date, but the part that touches the saved state waits: no generation is
    // counted and no closed session is queued.
    sync_manager_agents(*f.rt, {seen(9)}, {});
    EXPECT_TRUE(f.rt->dispatch_paused_agents.empty());
    EXPECT_EQ(f.rt->generation, generation);
    EXPECT_TRUE(f.rt->session_events.empty());
    f.settle();

    // The same observations again, now with an open gate, produce the event the earlier pass had
    // to leave out. The vanished agent is found by comparing records with observations, so a
    // skipped pass loses nothing.
    sync_manager_agents(*f.rt, {seen(9)}, {});
    ASSERT_EQ(f.rt->session_events.size(), 1u);
    EXPECT_EQ(f.rt->session_events[0].kind, SessionEventKind::SessionClosed);
    EXPECT_EQ(f.rt->session_events[0].agent_id, 10u);
    EXPECT_EQ(f.rt->session_events[0].reason, "Agent removed from the quarryden");
}

// The room manager is set running with an active decision, so that both effects of losing its room
// can be seen: the change of state and the cleared decision.
TEST(WindowSync, RoomsReplacedOnceAndARemovedRoomsManagerNeedsAttention) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    s.groups = {GroupRecord{2, 1, "Room"}};
    s.managers.push_back(manager::testing::room_manager(10, 1, 2));
    s.managers[1].state = ManagerRunState::Running;
    s.managers[1].active_decision_id = "decision-3";
    f.start(s);
    const auto generation = f.rt->generation;
    // The list equals the one already held, so the call counts no generation.
    sync_manager_rooms(*f.rt, {GroupRecord{2, 1, "Room"}});
    EXPECT_EQ(f.rt->generation, generation);
    // Room 2 is replaced by room 3. The list keeps its size of one, so a check on the count alone
    // would not notice that the manager of room 2 has lost its room.
    sync_manager_rooms(*f.rt, {GroupRecord{3, 1, "Other"}});
    EXPECT_EQ(f.rt->state.groups.size(), 1u);
    EXPECT_EQ(f.rt->state.managers[1].state, ManagerRunState::NeedsAttention);
    EXPECT_FALSE(f.rt->state.managers[1].active_decision_id);
    // The workspace manager is not tied to a room and keeps its state.
    EXPECT_EQ(f.rt->state.managers[0].state, ManagerRunState::Paused);
}

TEST(WindowSync, SendFailuresRetryWithinTheLimitThenFail) {
    struct Case {
        std::uint32_t retry_attempts;
        std::vector<bool> retried;
    };
    // The policy's retry_attempts counts up to a ceiling of two: 0 fails at once, 1 gives one
    // retry, and 5 still gives two before the third failure is final.
    for (const Case& c : std::vector<Case>{{0, {false}}, {5, {true, true, false}}, {1, {true, false}}}) {
        RuntimeFixture f;
        ManagerSnapshot s = manager::testing::base_state();
        // The manager's policy applies only while its agent is active and has a session. Without
        // this line the default of two retries would be used whatever the row says.
        s.agents[0].session_id = "session-9";
        s.managers[0].policy.retry_attempts = c.retry_attempts;
        Delivery d = manager::testing::queued_delivery(50);
        d.kind = DeliveryKind::Message;
        s.deliveries.push_back(d);
        f.start(s);
        // The clock stands still through the rounds. A failure is recorded even if the previous
        // retry time has not come yet.
        std::uint64_t now = 600;
        for (std::size_t i = 0; i < c.retried.size(); ++i) {
            // A retried delivery goes back to Queued, and a failure may be recorded only for one
            // that is Dispatching, so the state is set by hand before each round.
            find_delivery(f.rt->state, 50)->state = DeliveryState::Dispatching;
            EXPECT_EQ(record_delivery_send_failure(*f.rt, 50, "pipe closed", true, now), c.retried[i])
                << c.retry_attempts << " #" << i;
        }
        const Delivery* after = find_delivery(f.rt->state, 50);
        EXPECT_EQ(after->state, DeliveryState::Failed);
        EXPECT_EQ(after->last_error, "pipe closed");
        // The run above ended in Failed and replaced the retry text with the plain error, so the
        // wording and time of the first retry are checked in a fresh runtime. It waits one second:
        // a failure at 600 gives retry_after 601.
        if (c.retry_attempts == 5) {
            RuntimeFixture g;
            g.start(s);
            find_delivery(g.rt->state, 50)->state = DeliveryState::Dispatching;
            EXPECT_TRUE(record_delivery_send_failure(*g.rt, 50, "pipe closed", true, now));
            EXPECT_EQ(find_delivery(g.rt->state, 50)->last_error, "Not sent; retrying in 1s: pipe closed");
            EXPECT_EQ(find_delivery(g.rt->state, 50)->retry_after, now + 1);
        }
    }
}

// A launch that carries a task passes its failure on: the launch keeps the error, the task fails
// with a new revision, and an event with the launch id and the reason is queued.
TEST(WindowSync, FailedLaunchFailsItsTaskAndTellsTheReviewer) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    s.tasks[0].reviewer_id = 9;
    LaunchIntent launch;
    launch.id = 40;
    launch.state = DeliveryState::Dispatching;
    // The last field ties the launch to task 1. With no value there, a failed launch leaves the
    // tasks and events untouched, as LaunchResults shows.
    launch.effect.value = LaunchWorkerEffect{1, 2, "Worker", 1};
    s.launches.push_back(launch);
    f.start(s);
    record_launch_result(*f.rt, 40, Result<std::uint64_t>(fail("codex not found")));
    EXPECT_EQ(f.rt->state.launches[0].state, DeliveryState::Failed);
    EXPECT_EQ(f.rt->state.launches[0].error, "codex not found");
    EXPECT_EQ(f.rt->state.tasks[0].state, ManagedTaskState::Failed);
    EXPECT_EQ(f.rt->state.tasks[0].revision, 2u);
    ASSERT_FALSE(f.rt->state.pending_events.empty());
    EXPECT_EQ(f.rt->state.pending_events.back().summary, "Worker launch 40 failed: codex not found");
}

TEST(WindowSync, FailedProviderSetupsCloseTheirLaunchesAllOrNothing) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    // The launches are already Finished with an agent assigned, 161 and 162: the worker was
    // started, and it is the provider's setup afterwards that failed.
    for (std::uint64_t id : {61u, 62u}) {
        LaunchIntent l;
        l.id = id;
        l.state = DeliveryState::Finished;
        l.agent_id = id + 100;
        l.requested_by = 9;
        s.launches.push_back(l);
    }
    f.start(s);
    // The first item names manager 9 as the one to tell; the second names nobody, yet its launch
    // is completed as well.
    ASSERT_TRUE(report_failed_provider_setups(
                    *f.rt, {{9, 61, "Provider process stopped before setup completed"}, {std::nullopt, 62, "gone"}})
                    .ok());
    EXPECT_EQ(f.rt->state.launches[0].error,
              "Provider setup failed; initial prompt not sent: Provider process stopped before setup completed");
    EXPECT_TRUE(f.rt->state.launches[0].assignment_complete);
    EXPECT_TRUE(f.rt->state.launches[1].assignment_complete);
    ASSERT_FALSE(f.rt->state.pending_events.empty());
    // The launch's error and the event word the same failure differently; the event adds the
    // launch id so that it can be understood on its own.
    EXPECT_EQ(f.rt->state.pending_events.back().summary,
              "Launch 61: provider setup failed; initial prompt not sent: Provider process stopped before setup completed");

    // An event that cannot be queued rolls every item back.
    RuntimeFixture g;
    g.start(s);
    const ManagerSnapshot before = g.rt->state;
    // The order of the items matters here. The one for launch 61 is valid and comes first, so an
    // unchanged state proves that its work was undone when the 70000-character reason of the
    // second could not be queued.
    EXPECT_FALSE(report_failed_provider_setups(*g.rt, {{std::nullopt, 61, "first"}, {9, 62, std::string(70000, 'x')}})
                     .ok());
    EXPECT_EQ(g.rt->state, before);
}

TEST(WindowSync, HandoffPassesRunOncePerSecondAndWaitForAnOpenGate) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    // An empty graph for workspace 1 is enough, since the first pass sets up the journal without
    // needing any links.
    const WorkspaceGraphs graphs{{1, storage::Graph{}}};
    f.rt->save_in_flight = 1;
    run_automatic_handoffs(*f.rt, 500, graphs);
    EXPECT_EQ(f.rt->last_handoff_second, 0u) << "a closed gate leaves the second for the next open frame";
    f.rt->save_in_flight.reset();
    // Second 500 is tried again. The pass behind the closed gate did not use it up, so it can
    // still run.
    run_automatic_handoffs(*f.rt, 500, graphs);
    EXPECT_EQ(f.rt->last_handoff_second, 500u);
    EXPECT_TRUE(f.rt->state.handoffs.initialized) << "the first pass sets the journal up";
    // Read after the first pass, so that pass's own generation is not mistaken for a second one.
    const std::uint64_t generation = f.rt->generation;
    run_automatic_handoffs(*f.rt, 500, graphs);
    EXPECT_EQ(f.rt->generation, generation) << "one pass a second";
    EXPECT_TRUE(f.rt->storage_error.empty());
}

// Whether a record counts as present depends on its status revision. Above zero the phase decides
// and the active mark is ignored, so a busy agent marked inactive is still closed. At zero the
// phase is ignored and the active mark decides, so an active record with phase Stopped is closed.
// Stopped and SessionLost count as already gone.
TEST(WindowSync, OnlyPresentRecordsThatVanishGetAClosedSession) {
    struct Case {
        const char* name;
        std::uint64_t status_revision;
        AgentPhase phase;
        bool active;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"busy", 3, AgentPhase::Busy, true, true},
        {"busy, marked inactive", 3, AgentPhase::Busy, false, true},
        {"starting", 3, AgentPhase::Starting, true, true},
        {"ready", 3, AgentPhase::Ready, true, true},
        {"queued", 3, AgentPhase::Queued, true, true},
        {"paused", 3, AgentPhase::Paused, true, true},
        {"stopped", 3, AgentPhase::Stopped, true, false},
        {"session lost", 3, AgentPhase::SessionLost, true, false},
        {"no structured status, active", 0, AgentPhase::Stopped, true, true},
        {"no structured status, inactive", 0, AgentPhase::Busy, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = manager::testing::base_state();
        AgentRecord& a = s.agents[1];
        a.status.status_revision = c.status_revision;
        a.status.phase = c.phase;
        a.active = c.active;
        // Different from the 1 that seen() reports, so the event's generation can be recognised as
        // coming from the record. With agent 10 unobserved there is no other source for it.
        a.generation = 4;
        a.session_id = "session-10";
        RuntimeFixture f;
        f.start(s);
        // Agent 10 is listed as having a saved conversation, which keeps its record from being
        // pruned. The cases then differ only in whether a closed session is queued.
        sync_manager_agents(*f.rt, {seen(9)}, {10});
        ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
        if (!c.closed) {
            EXPECT_TRUE(f.rt->session_events.empty());
            continue;
        }
        ASSERT_EQ(f.rt->session_events.size(), 1u);
        const SessionEvent& e = f.rt->session_events[0];
        EXPECT_EQ(e.kind, SessionEventKind::SessionClosed);
        EXPECT_EQ(e.agent_id, 10u);
        EXPECT_EQ(e.generation, 4u);
        EXPECT_EQ(e.session_id, "session-10");
        EXPECT_EQ(e.reason, "Agent removed from the quarryden");
    }
}

// An unobserved agent's record is dropped unless a saved conversation, an open task, an open
// delivery or a manager role still refers to it.
TEST(WindowSync, UnobservedAgentsArePrunedUnlessSomethingStillNeedsThem) {
    struct Case {
        const char* name;
        std::function<void(ManagerSnapshot&)> arrange;
        std::set<std::uint64_t> conversations;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"nothing refers to it", [](ManagerSnapshot&) {}, {}, false},
        {"a saved conversation", [](ManagerSnapshot&) {}, {10}, true},
        {"assignee of an open task", [](ManagerSnapshot& s) { s.tasks[0].assignee_id = 10; }, {}, true},
        {"assignee of a finished task",
         [](ManagerSnapshot& s) {
             s.tasks[0].assignee_id = 10;
             // The assignee is the same as in the row before; finishing the task is what releases
             // the record.
             s.tasks[0].state = ManagedTaskState::Done;
         },
         {},
         false},
        {"target of an open delivery",
         [](ManagerSnapshot& s) { s.deliveries.push_back(manager::testing::queued_delivery(50)); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = manager::testing::base_state();
        s.agents[1].active = false;  // no closed session to queue
        // Runs before the runtime starts, so the case's changes are part of the state it starts
        // from.
        c.arrange(s);
        RuntimeFixture f;
        f.start(s);
        const std::uint64_t generation = f.rt->generation;
        // With no observations at all, agent 9 is missing too. Its manager role is what keeps it,
        // whatever the row arranges for agent 10.
        sync_manager_agents(*f.rt, {}, c.conversations);
        EXPECT_EQ(find_agent(f.rt->state, 10) != nullptr, c.kept);
        ASSERT_TRUE(find_agent(f.rt->state, 9)) << "a manager's agent stays";
        // Removing the record is one counted change; a pass that keeps it neither counts a
        // generation nor marks the state for saving.
        EXPECT_EQ(f.rt->generation, generation + (c.kept ? 0 : 1));
        EXPECT_EQ(f.rt->dirty, !c.kept);
    }
}

// Observations are applied in order: 9 and the renamed 10 are taken, the blank name of 11 stops
// the pass, and 12 is not reached. Unlike the all-or-nothing operations, this pass keeps what it
// had already applied, so the state stays marked as changed.
TEST(WindowSync, AnObservationThatCannotBeRecordedStopsThePass) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    AgentObservation renamed = seen(10);
    renamed.display_name = "Builder";
    AgentObservation blank = seen(11);
    blank.display_name = " \t";
    sync_manager_agents(*f.rt, {seen(9), renamed, blank, seen(12)}, {});
    EXPECT_EQ(f.rt->storage_error, "Invalid structured agent observation");
    EXPECT_EQ(find_agent(f.rt->state, 10)->display_name, "Builder") << "earlier changes stay";
    EXPECT_TRUE(f.rt->dirty);
    EXPECT_FALSE(find_agent(f.rt->state, 11));
    EXPECT_FALSE(find_agent(f.rt->state, 12)) << "the rest are dropped";
    // A storage error closes the gate by itself, with no save in flight.
    EXPECT_FALSE(storage_gate_open(*f.rt));
}

// A renamed room and a new one arrive in the same list, and the whole replacement counts as one
// generation. No manager is tied to a room at that point, so the change in the room list alone is
// enough to mark the state.
TEST(WindowSync, ChangedRoomsAreMarkedOnceEvenWithoutARoleChange) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    s.groups = {GroupRecord{2, 1, "Room"}};
    f.start(s);
    const auto generation = f.rt->generation;
    const std::vector<GroupRecord> renamed = {GroupRecord{2, 1, "Renamed"}, GroupRecord{3, 1, "Annex"}};
    sync_manager_rooms(*f.rt, renamed);
    EXPECT_EQ(f.rt->state.groups, renamed);
    EXPECT_EQ(f.rt->generation, generation + 1);
    EXPECT_TRUE(f.rt->dirty);
    // The same room under another workspace id is a different room.
    f.rt->state.managers.push_back(manager::testing::room_manager(10, 1, 2));
    f.rt->state.managers[1].state = ManagerRunState::Running;
    // Rooms are matched by id and workspace together. Room 2 now belongs to workspace 5, so the
    // manager of room 2 in workspace 1 has lost its room.
    sync_manager_rooms(*f.rt, {GroupRecord{2, 5, "Renamed"}});
    EXPECT_EQ(f.rt->state.managers[1].state, ManagerRunState::NeedsAttention);

    f.rt->save_in_flight = 1;
    // Behind the closed gate the list is not taken over in part or kept for later; the state still
    // holds the previous one.
    sync_manager_rooms(*f.rt, renamed);
    EXPECT_EQ(f.rt->state.groups, (std::vector<GroupRecord>{GroupRecord{2, 5, "Renamed"}})) << "gate closed";
}

TEST(WindowSync, SendFailureOutcomes) {
    // Gives each block a fresh state with delivery 50 already Dispatching and a governing policy
    // of two retries.
    auto dispatching = [] {
        ManagerSnapshot s = manager::testing::base_state();
        s.agents[0].session_id = "session-9";
        s.managers[0].policy.retry_attempts = 2;
        Delivery d = manager::testing::queued_delivery(50);
        d.kind = DeliveryKind::Message;
        d.state = DeliveryState::Dispatching;
        s.deliveries.push_back(d);
        return s;
    };
    {
        RuntimeFixture f;
        f.start(dispatching());
        EXPECT_TRUE(record_delivery_send_failure(*f.rt, 50, "busy", true, 700));
        find_delivery(f.rt->state, 50)->state = DeliveryState::Dispatching;
        const std::uint64_t generation = f.rt->generation;
        // The second failure uses the last permitted retry and waits longer than the first: five
        // seconds after 702 gives 707, where the first wait is one second.
        EXPECT_TRUE(record_delivery_send_failure(*f.rt, 50, "still busy", true, 702));
        const Delivery* d = find_delivery(f.rt->state, 50);
        EXPECT_EQ(d->state, DeliveryState::Queued);
        EXPECT_EQ(d->unsent_retries, 2u);
        EXPECT_EQ(d->retry_after, 707u);
        EXPECT_EQ(d->last_error, "Not sent; retrying in 5s: still busy");
        EXPECT_EQ(f.rt->generation, generation + 1);
        EXPECT_TRUE(f.rt->storage_error.empty());
    }
    {
        RuntimeFixture f;
        f.start(dispatching());
        // The false argument marks a failure that a new attempt cannot cure. The delivery fails at
        // once with both retries unused, and the error is stored without the retry text.
        EXPECT_FALSE(record_delivery_send_failure(*f.rt, 50, "Agent is gone", false, 700));
        const Delivery* d = find_delivery(f.rt->state, 50);
        EXPECT_EQ(d->state, DeliveryState::Failed) << "a send that cannot succeed is not retried";
        EXPECT_EQ(d->last_error, "Agent is gone");
        EXPECT_EQ(d->unsent_retries, 0u);
        EXPECT_TRUE(f.rt->storage_error.empty());
        EXPECT_TRUE(f.rt->dirty);
    }
    struct Broken {
        std::uint64_t id;
        DeliveryState state;
        std::string error;
    };
    // Calls that do not fit the delivery: an unknown id, and delivery 50 in a state other than
    // Dispatching. A delivery already marked Sent must not be queued again on the strength of a
    // send failure, as it could go out twice.
    for (const Broken& b : std::vector<Broken>{{51, DeliveryState::Dispatching, "Delivery not found"},
                                              {50, DeliveryState::Queued,
                                               "Only an unambiguously unsent dispatch may fail before send"},
                                              {50, DeliveryState::Sent,
                                               "Only an unambiguously unsent dispatch may fail before send"}}) {
        SCOPED_TRACE(b.error);
        ManagerSnapshot s = dispatching();
        s.deliveries.edit(0).state = b.state;
        RuntimeFixture f;
        f.start(s);
        const std::uint64_t generation = f.rt->generation;
        EXPECT_FALSE(record_delivery_send_failure(*f.rt, b.id, "pipe closed", true, 700));
        // The return value is false for a final failure and for a misplaced call alike. What
        // separates them is storage_error, which stays empty after an ordinary failure and names
        // the reason here.
        EXPECT_EQ(f.rt->storage_error, b.error);
        EXPECT_EQ(find_delivery(f.rt->state, 50)->state, b.state);
        // The call entered the gate before it was refused, so a generation is counted although the
        // delivery keeps its state.
        EXPECT_EQ(f.rt->generation, generation + 1);
    }
}

// The limit comes from the first role that governs the target and whose agent is active with a
// session. If there is none, two retries are allowed.
TEST(WindowSync, RetryLimitFollowsTheFirstGoverningRole) {
    struct Case {
        const char* name;
        std::function<void(ManagerSnapshot&)> arrange;
        std::size_t retries;
    };
    // The record is taken by value, so the helper can set the limit on its own copy before adding
    // it.
    auto role = [](ManagerSnapshot& s, ManagerRecord m, std::uint32_t retry_attempts) {
        m.policy.retry_attempts = retry_attempts;
        s.managers.push_back(m);
    };
    const std::vector<Case> cases = {
        {"no role", [](ManagerSnapshot& s) { s.managers.clear(); }, 2},
        {"workspace role with a live agent", [&](ManagerSnapshot& s) { s.managers[0].policy.retry_attempts = 1; }, 1},
        {"workspace role whose agent has no session",
         [&](ManagerSnapshot& s) {
             // Zero is chosen so that the policy would show if it were used. The result of two
             // proves that a role whose agent has no session is passed over and the default
             // applies.
             s.managers[0].policy.retry_attempts = 0;
             s.agents[0].session_id.reset();
         },
         2},
        {"workspace role whose agent is inactive",
         [&](ManagerSnapshot& s) {
             s.managers[0].policy.retry_attempts = 0;
             s.agents[0].active = false;
         },
         2},
        {"the room's role comes first",
         [&](ManagerSnapshot& s) {
             s.managers[0].policy.retry_attempts = 2;
             s.agents.push_back(manager::testing::live_agent(11));
             ManagerRecord room = manager::testing::room_manager(11, 1, 2);
             room.policy.retry_attempts = 0;
             // The room's role is placed ahead of the workspace role and allows no retry, while
             // the workspace role allows two. A count of zero shows that the room's policy is used
             // and the two are not combined.
             s.managers.insert(s.managers.begin(), room);
         },
         0},
        {"the role of another room",
         [&](ManagerSnapshot& s) {
             s.managers.clear();
             s.agents.push_back(manager::testing::live_agent(11, 1, 3));
             // This role belongs to room 3, so it does not govern a target outside that room, and
             // its limit of zero has no effect.
             role(s, manager::testing::room_manager(11, 1, 3), 0);
         },
         2},
        {"a workspace manager is not governed by its room's role",
         [&](ManagerSnapshot& s) {
             s.managers.clear();
             s.agents.push_back(manager::testing::live_agent(11));
             role(s, manager::testing::room_manager(11, 1, 2), 0);
             role(s, manager::testing::workspace_manager(10, 1), 1);
             // Agent 10 is made a workspace manager itself, and its role needs a session to count.
             // Its own limit of one then applies, and the zero of room 2's manager is skipped.
             s.agents[1].session_id = "session-10";
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = manager::testing::base_state();
        s.agents[0].session_id = "session-9";
        Delivery d = manager::testing::queued_delivery(50);
        d.kind = DeliveryKind::Message;
        s.deliveries.push_back(d);
        // Comes after the session id and the delivery are set, because some cases take that
        // session away again.
        c.arrange(s);
        RuntimeFixture f;
        f.start(s);
        std::size_t retries = 0;
        // Four rounds are more than the highest expected count of two, so the loop is meant to end
        // by the break. A limit that was ignored would show up as too many retries.
        for (int i = 0; i < 4; ++i) {
            find_delivery(f.rt->state, 50)->state = DeliveryState::Dispatching;
            if (!record_delivery_send_failure(*f.rt, 50, "busy", true, 700)) break;
            ++retries;
        }
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Failed);
        EXPECT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    }
}

TEST(WindowSync, LaunchResults) {
    ManagerSnapshot s = manager::testing::base_state();
    s.tasks[0].reviewer_id = 9;
    for (std::uint64_t id : {40u, 41u}) {
        LaunchIntent launch;
        launch.id = id;
        launch.state = DeliveryState::Dispatching;
        // Launch 40 carries task 1 and launch 41 carries none, which separates the effects on the
        // launch itself from those on a task and its events.
        launch.effect.value = LaunchWorkerEffect{1, 2, "Worker", id == 40 ? std::optional<std::uint64_t>(1) : std::nullopt};
        s.launches.push_back(launch);
    }
    RuntimeFixture f;
    f.start(s);
    std::uint64_t generation = f.rt->generation;
    // A plain agent id converts to a successful result. The launch becomes Finished and remembers
    // agent 12.
    record_launch_result(*f.rt, 40, std::uint64_t{12});
    EXPECT_EQ(f.rt->state.launches[0].state, DeliveryState::Finished);
    EXPECT_EQ(f.rt->state.launches[0].agent_id, 12u);
    EXPECT_FALSE(f.rt->state.launches[0].error);
    EXPECT_EQ(f.rt->state.tasks[0].state, s.tasks[0].state) << "a started worker leaves its task as it was";
    EXPECT_EQ(f.rt->state.tasks[0].revision, s.tasks[0].revision);
    ASSERT_FALSE(f.rt->state.pending_events.empty());
    EXPECT_EQ(f.rt->state.pending_events.back().summary,
              "Worker launch 40 started; initial prompt will be delivered when its session is ready");
    // Manager 9, set above as the task's reviewer, is the one told about the start.
    EXPECT_EQ(f.rt->state.pending_events.back().manager_id, 9u);
    EXPECT_EQ(f.rt->generation, generation + 1);

    // Without a task nothing but the launch changes.
    const ManagerSnapshot before = f.rt->state;
    record_launch_result(*f.rt, 41, Result<std::uint64_t>(fail("spawn failed")));
    // The expected state is the earlier one with two fields changed. Comparing whole snapshots
    // also shows that no event was queued and no task touched, which checks on single fields would
    // miss.
    ManagerSnapshot expected = before;
    expected.launches[1].state = DeliveryState::Failed;
    expected.launches[1].error = "spawn failed";
    EXPECT_EQ(f.rt->state, expected);

    generation = f.rt->generation;
    const ManagerSnapshot known = f.rt->state;
    // No launch has id 99. The result is dropped without an attempt at a change, so not even the
    // generation moves.
    record_launch_result(*f.rt, 99, std::uint64_t{13});
    EXPECT_EQ(f.rt->state, known) << "an unknown launch changes nothing";
    EXPECT_EQ(f.rt->generation, generation);
}

TEST(WindowSync, AFailedHandoffPassBecomesTheStorageError) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    s.managers[0].state = ManagerRunState::Running;
    s.groups = {GroupRecord{2, 1, "Room"}};
    for (AgentRecord& a : s.agents) {
        a.status.phase = AgentPhase::Ready;
        a.status.quality = StatusQuality::Canonical;
        a.status.status_revision = 1;
    }
    // Agent 11 starts as a copy of agent 10, including the ready status set just above, and then
    // gets its own id.
    s.agents.push_back(s.agents[1]);
    s.agents.back().id = 11;
    f.start(s);
    WorkspaceGraphs graphs{{1, storage::Graph{}}};
    graphs[0].second.specialties = {{storage::AgentId{10}, {Specialty::Builder}}, {storage::AgentId{11}, {Specialty::Reviewer}}};
    // The handoff link runs from agent 10 as builder to agent 11 as reviewer, so a result
    // submitted by 10 gives the pass something to hand over.
    graphs[0].second.links = {Link{storage::AgentId{10}, storage::AgentId{11}, "review", LinkKind::Handoff, Specialty::Builder, Specialty::Reviewer}};
    // The first pass sets up the journal while there is no submitted result. The failure under
    // test then belongs to the later pass alone.
    run_automatic_handoffs(*f.rt, 500, graphs);
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;

    // A full history refuses the pass that a submitted result asks for.
    for (std::uint64_t i = 0; i < 4096; ++i)
        f.rt->state.handoffs.receipts.push_back(HandoffReceipt{1000 + i, 1, std::nullopt, HandoffState::Delivered, "d"});
    ManagedTask& t = f.rt->state.tasks[0];
    t.assignee_id = 10;
    // Task 1 now awaits review with a result submitted by its assignee, agent 10. This is what
    // makes the next pass want to add to the history that was just filled with 4096 receipts.
    t.state = ManagedTaskState::AwaitingReview;
    t.result = TaskResult{"done", {}, false, TaskResultProvenance{AssigneeSubmitted{10, 1}}};
    t.revision = 3;
    const ManagerSnapshot before = f.rt->state;
    const std::uint64_t generation = f.rt->generation;
    // Uses the next second, since 500 has been spent and a second pass in it would be skipped.
    run_automatic_handoffs(*f.rt, 501, graphs);
    // The runtime puts "Automatic handoff: " in front of the pass's own message, which begins with
    // the same words, so they appear twice.
    EXPECT_EQ(f.rt->storage_error,
              "Automatic handoff: Automatic handoff history is full; manager intervention required");
    EXPECT_EQ(f.rt->state, before) << "the pass is rolled back";
    EXPECT_EQ(f.rt->generation, generation + 1);
    EXPECT_TRUE(f.rt->last_gate_refusal.empty()) << "no gate limit named";
    // A failed pass uses up its second, unlike one that finds the gate closed.
    EXPECT_EQ(f.rt->last_handoff_second, 501u);
    EXPECT_FALSE(report_failed_provider_setups(*f.rt, {{std::nullopt, 1, "x"}}).ok()) << "the gate stays closed";
}

}  // namespace
}  // namespace vantoril::manager::runtime
