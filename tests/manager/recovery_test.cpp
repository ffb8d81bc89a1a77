/*
 * Checks what a saved manager snapshot turns into when the host restarts and its agent sessions
 * are gone. Small builders make agents and deliveries in chosen states on top of a shared base
 * state, and the tests pass the resulting snapshot to recovery and compare the output with the
 * input. One test covers a crowded version 1 state, two more isolate session loss and the policy
 * defaults, and the last goes through a file on disk. Work that may have started is expected to
 * become Uncertain, while work that had not started is Cancelled.
 */
#include <gtest/gtest.h>

#include "core_test_support.h"
#include "manager/manager_agents.h"
#include "manager/manager_persistence.h"
#include "manager/manager_recovery.h"
#include "support/run_program.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::live_agent;
using testing::queued_delivery;
namespace fs = std::filesystem;

// Compared word for word with the error on delivery 20, the accepted assignment. The other restart
// errors in the table come from shared constants, so a change to this wording in recovery must be
// repeated here.
constexpr const char* kReclaimStarted =
    "Quarryden restarted without an attached provider session; provider turn had started because this delivery "
    "reached Accepted; this is not evidence of comprehension";

// Resets the status to its defaults with revision 0, so the two flags are the only activity
// information recovery can work from.
AgentRecord legacy_agent(std::uint64_t id, bool active, bool busy) {
    AgentRecord a = live_agent(id);
    a.active = active;
    a.busy = busy;
    a.status = default_agent_status();
    a.status.status_revision = 0;
    return a;
}

// Derives `active` from the phase so the two cannot disagree: Stopped gives an inactive agent, any
// other phase an active one.
AgentRecord canonical_agent(std::uint64_t id, AgentPhase phase) {
    AgentRecord a = live_agent(id);
    a.status.phase = phase;
    a.status.quality = StatusQuality::Canonical;
    a.status.status_revision = 3;
    a.active = phase != AgentPhase::Stopped;
    return a;
}

// Leaves the task fields alone, so a caller that wants an assignment tied to a task must set
// `task_id` and `task_attempt` itself, as delivery 20 does.
Delivery delivery(std::uint64_t id, DeliveryState state, std::uint64_t target, DeliveryKind kind) {
    Delivery d = queued_delivery(id, 1, target);
    d.state = state;
    d.kind = kind;
    return d;
}

// Returns a reference into the snapshot, which must outlive it. A missing id throws, which gtest
// reports as a failure of the running test.
const Delivery& delivery_of(const ManagerSnapshot& s, std::uint64_t id) {
    for (const Delivery& d : s.deliveries)
        if (d.id == id) return d;
    throw std::runtime_error("no delivery");
}

// A version 1 state: every agent from before canonical statuses, one worker
// mid-assignment, and work in every delivery state.
ManagerSnapshot version_one_state() {
    ManagerSnapshot s = base_state();
    s.version = 1;
    s.capacity_defaults_applied = false;
    s.daily_defaults_applied = false;
    // The four agents separate the cases: 9 is active but idle, 10 is busy with a known
    // assignment, 11 is already inactive, and 12 is busy with no delivery to explain it.
    s.agents = {legacy_agent(9, true, false), legacy_agent(10, true, true), legacy_agent(11, false, false),
                legacy_agent(12, true, true)};
    // These values are chosen to differ from the expected result, so the later checks fail if
    // recovery leaves the manager's run state untouched.
    s.managers[0].state = ManagerRunState::Paused;
    s.managers[0].wake_on_report = true;
    s.managers[0].active_decision_id = "decision-1";
    s.managers[0].role_revision = 4;
    s.tasks[0].assignee_id = 10;
    s.tasks[0].state = ManagedTaskState::Running;
    s.deliveries = {
        [] {
            Delivery d = delivery(20, DeliveryState::Accepted, 10, DeliveryKind::Assignment);
            d.task_id = 1;
            d.task_attempt = 1;
            return d;
        }(),
        delivery(21, DeliveryState::Sent, 11, DeliveryKind::UserInstruction),
        delivery(22, DeliveryState::Accepted, 11, DeliveryKind::UserInstruction),
        delivery(23, DeliveryState::Finished, 11, DeliveryKind::Message),
        delivery(24, DeliveryState::Queued, 11, DeliveryKind::UserInstruction),
        delivery(25, DeliveryState::Finished, 11, DeliveryKind::UserInstruction),
    };
    // Places message 23 in turn 22 of agent 11, a turn still only Accepted. That is why 23 is
    // expected to become Uncertain although it was Finished, while 25, Finished and in no batch,
    // stays as it is.
    PeerInboxBatch batch;
    batch.actor = 11;
    batch.session = "s";
    batch.call_id = "c";
    batch.turn = 22;
    batch.messages = {23};
    s.peer_inboxes = {batch};
    // Launches and remote commands each come as a pair: one item in progress, which must become
    // Uncertain, and one not yet begun, which must come back unchanged.
    LaunchIntent dispatching;
    dispatching.id = 30;
    dispatching.state = DeliveryState::Dispatching;
    LaunchIntent queued;
    queued.id = 31;
    s.launches = {dispatching, queued};
    Receipt executing;
    executing.outcome = ReceiptState::Executing;
    executing.detail = "running";
    Receipt waiting;
    waiting.outcome = ReceiptState::Queued;
    waiting.detail = "waiting";
    s.remote_commands = {executing, waiting};
    return s;
}

TEST(ManagerRecovery, VersionOneStateBecomesSessionLostAndUncertain) {
    const ManagerSnapshot before = version_one_state();
    const ManagerSnapshot s = recover_manager_state_after_restart(before);

    EXPECT_TRUE(s.peer_inboxes.empty());
    EXPECT_EQ(s.version, 2u);
    EXPECT_TRUE(s.daily_defaults_applied);
    EXPECT_TRUE(s.capacity_defaults_applied);

    EXPECT_EQ(s.remote_commands[0].outcome, ReceiptState::Uncertain);
    EXPECT_EQ(s.remote_commands[0].detail,
              "Host restarted before the operation result was committed; reconcile before retrying");
    EXPECT_EQ(s.remote_commands[1], before.remote_commands[1]);

    EXPECT_EQ(s.launches[0].state, DeliveryState::Uncertain);
    EXPECT_EQ(s.launches[0].error, "Launch may have occurred before restart; inspect before launching again");
    EXPECT_EQ(s.launches[1], before.launches[1]);

    const ManagerRecord& m = s.managers[0];
    EXPECT_EQ(m.policy.daily_turn_allowance, 10000u);
    EXPECT_EQ(m.policy.max_active_workers, 32u);
    // Raising the daily allowance and raising the worker limit each add one revision, so 4 becomes
    // 6.
    EXPECT_EQ(m.role_revision, 6u);
    EXPECT_EQ(m.state, ManagerRunState::Running);
    EXPECT_FALSE(m.wake_on_report);
    EXPECT_FALSE(m.active_decision_id.has_value());

    // Every agent of a version 1 state, stopped ones too, lost its session.
    for (const AgentRecord& a : s.agents) {
        SCOPED_TRACE(a.id);
        EXPECT_EQ(a.status.phase, AgentPhase::SessionLost);
        EXPECT_EQ(a.status.quality, StatusQuality::Legacy);
        EXPECT_EQ(a.status.reason, std::string(kSessionLostReason));
        EXPECT_FALSE(a.active);
        EXPECT_FALSE(a.busy);
        EXPECT_FALSE(a.status.current_work.has_value());
        EXPECT_EQ(a.status.queued_count, 0u);
    }
    // The worker's accepted assignment is its interrupted work.
    ASSERT_TRUE(s.agents[1].status.interrupted_work.has_value());
    // The expected reference is built from `before`, because recovery has already moved delivery
    // 20 to Uncertain in `s`.
    EXPECT_EQ(*s.agents[1].status.interrupted_work, work_ref_of_delivery(delivery_of(before, 20)));
    // A busy legacy agent without an assignment keeps its legacy work item.
    ASSERT_TRUE(s.agents[3].status.interrupted_work.has_value());
    EXPECT_EQ(s.agents[3].status.interrupted_work->kind, AgentWorkKind::UnknownLegacyTurn);
    EXPECT_EQ(s.agents[3].status.interrupted_work->label, "Legacy snapshot recorded busy without durable work identity");
    EXPECT_FALSE(s.agents[0].status.interrupted_work.has_value());

    // The reclaimed task is open again and unassigned.
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Todo);
    EXPECT_FALSE(s.tasks[0].assignee_id.has_value());
    EXPECT_EQ(s.tasks[0].revision, 2u);

    struct Row {
        std::uint64_t id;
        DeliveryState state;
        std::optional<std::string> last_error;
    };
    // Accepted means a turn had begun, so 20 and 22 end Uncertain, whereas Sent and Queued end
    // Cancelled. Delivery 20 has its own error text because it is the assignment being reclaimed
    // from agent 10.
    const std::vector<Row> rows = {
        {20, DeliveryState::Uncertain, kReclaimStarted},
        {21, DeliveryState::Cancelled, std::string(kUnstartedRestartError)},
        {22, DeliveryState::Uncertain, std::string(kAcceptedRestartError)},
        {23, DeliveryState::Uncertain, std::string(kInboxRestartError)},
        {24, DeliveryState::Cancelled, std::string(kUnstartedRestartError)},
        {25, DeliveryState::Finished, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(delivery_of(s, row.id).state, row.state);
        EXPECT_EQ(delivery_of(s, row.id).last_error, row.last_error);
    }

    // The manager hears of the reopened task and of each uncertain delivery.
    std::vector<std::pair<ManagerTriggerKind, std::uint64_t>> triggers;
    for (const PendingManagerEvent& e : s.pending_events) {
        EXPECT_EQ(e.manager_id, 9u);
        triggers.emplace_back(*e.trigger_kind, *e.subject_id);
    }
    const std::vector<std::pair<ManagerTriggerKind, std::uint64_t>> expected = {
        {ManagerTriggerKind::TaskStateChanged, 1},
        {ManagerTriggerKind::DeliveryFailed, 20},
        {ManagerTriggerKind::DeliveryFailed, 22},
        {ManagerTriggerKind::DeliveryFailed, 23},
    };
    // Comparing whole vectors fixes the order as well as the content: the task event comes first,
    // then deliveries by id. The cancelled deliveries 21 and 24 must raise no event.
    EXPECT_EQ(triggers, expected);
    EXPECT_EQ(s.pending_events[1].summary,
              "Delivery 20 became Uncertain; inspect transport evidence before retrying. Accepted proves only that a "
              "provider turn started, never comprehension.");
    EXPECT_EQ(s.pending_events[1].subject_revision, 2u);
    // Calling `back()` on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(s.audit.empty());
    EXPECT_EQ(s.audit.back().action, "reclaim_started_assignment");
    EXPECT_EQ(s.audit.back().detail, "task 1 from agent 10");
}

TEST(ManagerRecovery, VersionTwoLosesOnlyLiveSessionsAndKeepsAppliedDefaults) {
    ManagerSnapshot s = base_state();
    // With both flags set, the limits 4 and 100 below must survive, although the same values are
    // raised to 32 and 10000 when the flags are clear.
    s.capacity_defaults_applied = true;
    s.daily_defaults_applied = true;
    s.agents = {canonical_agent(9, AgentPhase::Stopped), canonical_agent(10, AgentPhase::Ready)};
    s.managers[0].policy.max_active_workers = 4;
    s.managers[0].policy.daily_turn_allowance = 100;
    const ManagerSnapshot r = recover_manager_state_after_restart(s);
    // Compares the whole record, so a Stopped agent may not change at all here, unlike in a
    // version 1 state, where stopped agents also become SessionLost.
    EXPECT_EQ(r.agents[0], s.agents[0]);
    EXPECT_EQ(r.agents[1].status.phase, AgentPhase::SessionLost);
    EXPECT_EQ(r.agents[1].status.quality, StatusQuality::Canonical);
    EXPECT_FALSE(r.agents[1].active);
    EXPECT_EQ(r.managers[0].policy, s.managers[0].policy);
    EXPECT_EQ(r.managers[0].role_revision, s.managers[0].role_revision);
}

// A default is raised only if its flag is clear and the stored value is still the old one, 100
// turns or 4 workers. The last row has both flags clear but holds 99 and 5, so nothing changes and
// the revision stays put.
TEST(ManagerRecovery, PolicyDefaultsChangeOnlyTheOldValues) {
    struct Row {
        bool daily_flag, capacity_flag;
        std::uint32_t daily, workers;
        std::uint32_t want_daily, want_workers;
        std::uint64_t revision_step;
    };
    const std::vector<Row> rows = {
        {false, false, 100, 4, 10000, 32, 2}, {true, true, 100, 4, 100, 4, 0},  {false, true, 100, 4, 10000, 4, 1},
        {true, false, 100, 4, 100, 32, 1},    {false, false, 99, 5, 99, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::uint32_t>{row.daily, row.workers}));
        ManagerSnapshot s = base_state();
        // With no agents, recovery has no sessions to mark lost and the rows exercise the policy
        // step alone.
        s.agents.clear();
        s.daily_defaults_applied = row.daily_flag;
        s.capacity_defaults_applied = row.capacity_flag;
        s.managers[0].policy.daily_turn_allowance = row.daily;
        s.managers[0].policy.max_active_workers = row.workers;
        // One below the 64-bit maximum, so a step of 1 just reaches the limit and a step of 2
        // would wrap to 0 without saturation.
        s.managers[0].role_revision = 18446744073709551615ull - 1;
        const ManagerSnapshot r = recover_manager_state_after_restart(s);
        EXPECT_EQ(r.managers[0].policy.daily_turn_allowance, row.want_daily);
        EXPECT_EQ(r.managers[0].policy.max_active_workers, row.want_workers);
        // Saturates at the maximum.
        EXPECT_EQ(r.managers[0].role_revision, s.managers[0].role_revision + std::min<std::uint64_t>(row.revision_step, 1));
    }
}

TEST(ManagerRecovery, VersionOneFileLoadsThroughRecovery) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    ManagerSnapshot s = base_state();
    s.version = 1;
    s.agents = {legacy_agent(9, true, false), legacy_agent(10, false, false)};
    s.deliveries = {delivery(20, DeliveryState::Accepted, 10, DeliveryKind::UserInstruction),
                    delivery(21, DeliveryState::Dispatching, 10, DeliveryKind::UserInstruction)};
    // Uses the real writer, so the test covers the round trip from snapshot to file and back
    // through the loader.
    test::write_file(path, write_manager_snapshot(s));
    auto loaded = load_manager_state(path, testing::services_with(std::make_shared<testing::FakePlansFiles>()));
    // Must be an ASSERT, since the lines below dereference `loaded`.
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    for (const AgentRecord& a : loaded->agents) EXPECT_EQ(a.status.phase, AgentPhase::SessionLost);
    EXPECT_EQ(delivery_of(loaded.value(), 20).state, DeliveryState::Uncertain);
    // A Dispatching delivery counts as not started and is cancelled, whereas a Dispatching launch
    // in the version 1 test becomes Uncertain.
    EXPECT_EQ(delivery_of(loaded.value(), 21).state, DeliveryState::Cancelled);
    EXPECT_EQ(loaded->version, 2u);
}

}  // namespace
}  // namespace vantoril::manager
