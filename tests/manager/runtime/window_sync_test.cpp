// The window's facts carried into the manager state: agents, rooms, launch
// results and failed sends.
#include <gtest/gtest.h>

#include "../state_test_support.h"
#include "manager/manager_deliveries.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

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
    sync_manager_agents(*f.rt, {seen(9), seen(10, true)}, {});
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    EXPECT_EQ(f.rt->dispatch_paused_agents, (std::set<std::uint64_t>{10}));
    EXPECT_EQ(find_agent(f.rt->state, 10)->session_id, "session-10");
    EXPECT_TRUE(f.rt->session_events.empty());

    run_manager_dispatch(*f.rt, 600);  // a save in flight closes the gate
    ASSERT_TRUE(f.rt->save_in_flight);
    const auto generation = f.rt->generation;
    sync_manager_agents(*f.rt, {seen(9)}, {});
    EXPECT_TRUE(f.rt->dispatch_paused_agents.empty());
    EXPECT_EQ(f.rt->generation, generation);
    EXPECT_TRUE(f.rt->session_events.empty());
    f.settle();

    sync_manager_agents(*f.rt, {seen(9)}, {});
    ASSERT_EQ(f.rt->session_events.size(), 1u);
    EXPECT_EQ(f.rt->session_events[0].kind, SessionEventKind::SessionClosed);
    EXPECT_EQ(f.rt->session_events[0].agent_id, 10u);
    EXPECT_EQ(f.rt->session_events[0].reason, "Agent removed from the quarryden");
}

TEST(WindowSync, RoomsReplacedOnceAndARemovedRoomsManagerNeedsAttention) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    s.groups = {GroupRecord{2, 1, "Room"}};
    s.managers.push_back(manager::testing::room_manager(10, 1, 2));
    s.managers[1].state = ManagerRunState::Running;
    s.managers[1].active_decision_id = "decision-3";
    f.start(s);
    const auto generation = f.rt->generation;
    sync_manager_rooms(*f.rt, {GroupRecord{2, 1, "Room"}});
    EXPECT_EQ(f.rt->generation, generation);
    sync_manager_rooms(*f.rt, {GroupRecord{3, 1, "Other"}});
    EXPECT_EQ(f.rt->state.groups.size(), 1u);
    EXPECT_EQ(f.rt->state.managers[1].state, ManagerRunState::NeedsAttention);
    EXPECT_FALSE(f.rt->state.managers[1].active_decision_id);
    EXPECT_EQ(f.rt->state.managers[0].state, ManagerRunState::Paused);
}

TEST(WindowSync, SendFailuresRetryWithinTheLimitThenFail) {
    struct Case {
        std::uint32_t retry_attempts;
        std::vector<bool> retried;
    };
    for (const Case& c : std::vector<Case>{{0, {false}}, {5, {true, true, false}}, {1, {true, false}}}) {
        RuntimeFixture f;
        ManagerSnapshot s = manager::testing::base_state();
        s.agents[0].session_id = "session-9";
        s.managers[0].policy.retry_attempts = c.retry_attempts;
        Delivery d = manager::testing::queued_delivery(50);
        d.kind = DeliveryKind::Message;
        s.deliveries.push_back(d);
        f.start(s);
        std::uint64_t now = 600;
        for (std::size_t i = 0; i < c.retried.size(); ++i) {
            find_delivery(f.rt->state, 50)->state = DeliveryState::Dispatching;
            EXPECT_EQ(record_delivery_send_failure(*f.rt, 50, "pipe closed", true, now), c.retried[i])
                << c.retry_attempts << " #" << i;
        }
        const Delivery* after = find_delivery(f.rt->state, 50);
        EXPECT_EQ(after->state, DeliveryState::Failed);
        EXPECT_EQ(after->last_error, "pipe closed");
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

TEST(WindowSync, FailedLaunchFailsItsTaskAndTellsTheReviewer) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    s.tasks[0].reviewer_id = 9;
    LaunchIntent launch;
    launch.id = 40;
    launch.state = DeliveryState::Dispatching;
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
    for (std::uint64_t id : {61u, 62u}) {
        LaunchIntent l;
        l.id = id;
        l.state = DeliveryState::Finished;
        l.agent_id = id + 100;
        l.requested_by = 9;
        s.launches.push_back(l);
    }
    f.start(s);
    ASSERT_TRUE(report_failed_provider_setups(
                    *f.rt, {{9, 61, "Provider process stopped before setup completed"}, {std::nullopt, 62, "gone"}})
                    .ok());
    EXPECT_EQ(f.rt->state.launches[0].error,
              "Provider setup failed; initial prompt not sent: Provider process stopped before setup completed");
    EXPECT_TRUE(f.rt->state.launches[0].assignment_complete);
    EXPECT_TRUE(f.rt->state.launches[1].assignment_complete);
    ASSERT_FALSE(f.rt->state.pending_events.empty());
    EXPECT_EQ(f.rt->state.pending_events.back().summary,
              "Launch 61: provider setup failed; initial prompt not sent: Provider process stopped before setup completed");

    // An event that cannot be queued rolls every item back.
    RuntimeFixture g;
    g.start(s);
    const ManagerSnapshot before = g.rt->state;
    EXPECT_FALSE(report_failed_provider_setups(*g.rt, {{std::nullopt, 61, "first"}, {9, 62, std::string(70000, 'x')}})
                     .ok());
    EXPECT_EQ(g.rt->state, before);
}

TEST(WindowSync, HandoffPassesRunOncePerSecondAndWaitForAnOpenGate) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    const WorkspaceGraphs graphs{{1, storage::Graph{}}};
    f.rt->save_in_flight = 1;
    run_automatic_handoffs(*f.rt, 500, graphs);
    EXPECT_EQ(f.rt->last_handoff_second, 0u) << "a closed gate leaves the second for the next open frame";
    f.rt->save_in_flight.reset();
    run_automatic_handoffs(*f.rt, 500, graphs);
    EXPECT_EQ(f.rt->last_handoff_second, 500u);
    EXPECT_TRUE(f.rt->state.handoffs.initialized) << "the first pass sets the journal up";
    const std::uint64_t generation = f.rt->generation;
    run_automatic_handoffs(*f.rt, 500, graphs);
    EXPECT_EQ(f.rt->generation, generation) << "one pass a second";
    EXPECT_TRUE(f.rt->storage_error.empty());
}

}  // namespace
}  // namespace vantoril::manager::runtime
