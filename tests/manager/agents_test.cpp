/*
 * Drives the functions that fold an observed agent into a ManagerSnapshot and the lookups that
 * read it back. Tests with a snapshot build it with base_state(), edit its tasks, deliveries or
 * agents by hand, call the function under test and then read the same snapshot. Where one snapshot
 * is carried through several steps, the steps depend on their order, because the generation,
 * status and deliveries left by one call are the starting point of the next. The remaining tests
 * pass plain values to functions that need no snapshot.
 */
#include <gtest/gtest.h>

#include "base/digests.h"
#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_agents.h"
#include "manager/manager_receipts.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::live_agent;
using testing::queued_delivery;
using testing::room_manager;
using testing::valid_task;
using testing::workspace_manager;

// A valid observation of a running, idle agent, which tests then change. busy is false and not
// empty, since an observation with no busy value leaves the agent's status as it was.
AgentObservation observation(std::uint64_t id, std::uint64_t generation = 1) {
    AgentObservation o;
    o.agent_id = id;
    o.workspace_id = 1;
    o.group_id = 2;
    o.display_name = "Worker";
    o.generation = generation;
    o.observed_at_ms = 5000;
    o.busy = false;
    return o;
}

TEST(ManagerAgents, SessionIdentityPrefersThreadThenAcpThenSaved) {
    using O = std::optional<std::string>;
    struct Row {
        O thread, acp, saved, want;
    };
    const std::vector<Row> rows = {
        {"thr", "acp", "saved", "thr"}, {std::nullopt, "acp", "saved", "acp"},
        {std::nullopt, std::nullopt, "saved", "saved"}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"thr", std::nullopt, std::nullopt, "thr"},
    };
    for (const Row& r : rows) EXPECT_EQ(provider_session_identity(r.thread, r.acp, r.saved), r.want);
}

// The result follows the input order and keeps repeats: ids 9, 3, 4, 1, 9 with flags true, none,
// false, true, true give 9, 1, 9. A missing flag counts as not paused.
TEST(ManagerAgents, FlaggedEntriesAreThePausedOnesInOrder) {
    std::vector<AgentObservation> seen(5);
    const std::optional<bool> flags[] = {true, std::nullopt, false, true, true};
    const std::uint64_t ids[] = {9, 3, 4, 1, 9};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        seen[i].agent_id = ids[i];
        seen[i].dispatch_paused = flags[i];
    }
    EXPECT_EQ(collect_flagged_entry_ids(seen), (std::vector<std::uint64_t>{9, 1, 9}));
    EXPECT_TRUE(collect_flagged_entry_ids({}).empty());
}

TEST(ManagerAgents, ObservationOpensTheNamespaceToolExecutionFinds) {
    ManagerSnapshot s = base_state();
    const std::optional<std::string> thread = "codex-thread-7";
    const std::optional<std::string> saved = "saved-session-1";
    AgentObservation o = observation(20);
    // The thread outranks the saved session, so the observation carries codex-thread-7 and the
    // namespace is opened under that name.
    o.session_id = provider_session_identity(thread, std::nullopt, saved);
    ASSERT_TRUE(observe_agent(s, o).ok());
    // Tool execution later asks with the same identity and finds the namespace.
    const auto at_execution = provider_session_identity(thread, std::nullopt, saved);
    auto found = find_receipt_namespace_by_session(s, 20, *at_execution);
    ASSERT_TRUE(found.has_value());
    // Opening again for the same agent and session returns the existing namespace; a second one
    // would make the size check below see 2.
    EXPECT_EQ(open_receipt_namespace(s, 20, *at_execution).value(), *found);
    // The saved id lost to the thread, so no namespace exists under it.
    EXPECT_EQ(find_receipt_namespace_by_session(s, 20, *saved), std::nullopt);
    EXPECT_EQ(find_agent(s, 20)->session_id, thread);
    EXPECT_EQ(s.receipt_namespaces.size(), 1u);
}

TEST(ManagerAgents, ARenameOrAMoveAloneIsAChange) {
    ManagerSnapshot s = base_state();
    ASSERT_TRUE(observe_agent(s, observation(20)).ok());
    // ok() says that the observation was accepted; the bool inside says whether the snapshot
    // changed.
    EXPECT_FALSE(observe_agent(s, observation(20)).value()) << "the same observation again changes nothing";
    AgentObservation renamed = observation(20);
    renamed.display_name = "Scout two";
    EXPECT_TRUE(observe_agent(s, renamed).value());
    EXPECT_EQ(find_agent(s, 20)->display_name, "Scout two");
    // Copied from renamed, not from observation(20), so that the group is the one field that
    // differs from the stored record. Otherwise the name would change back as well and hide the
    // result.
    AgentObservation moved = renamed;
    moved.group_id = 3;
    EXPECT_TRUE(observe_agent(s, moved).value());
    EXPECT_FALSE(observe_agent(s, moved).value());
}

TEST(ManagerAgents, ObservationRefusals) {
    struct Row {
        const char* name;
        std::function<void(AgentObservation&)> change;
    };
    const std::vector<Row> rows = {
        {"agent 0", [](AgentObservation& o) { o.agent_id = 0; }},
        {"workspace 0", [](AgentObservation& o) { o.workspace_id = 0; }},
        {"group 0", [](AgentObservation& o) { o.group_id = 0; }},
        {"blank name", [](AgentObservation& o) { o.display_name = "   "; }},
        {"101 bytes", [](AgentObservation& o) { o.display_name = std::string(101, 'n'); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = base_state();
        AgentObservation o = observation(20);
        row.change(o);
        auto r = observe_agent(s, o);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Invalid structured agent observation");
    }
    ManagerSnapshot s = base_state();
    AgentObservation hundred = observation(20);
    // 100 bytes is the longest name accepted; the row above with 101 is the first length refused.
    hundred.display_name = std::string(100, 'n');
    EXPECT_TRUE(observe_agent(s, hundred).ok());

    ManagerSnapshot full = base_state();
    full.agents.clear();
    // Ids 100 to 163 make exactly 64 active agents once the base agents are cleared, so one more
    // live agent goes over the limit.
    for (std::uint64_t id = 100; id < 164; ++id) full.agents.push_back(live_agent(id));
    auto refused = observe_agent(full, observation(20));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Structured active-agent limit reached (64)");
    AgentObservation stopped = observation(20);
    // A stopped agent takes no active place, so it is still registered when the snapshot is full.
    stopped.stopped = true;
    ASSERT_TRUE(observe_agent(full, stopped).ok());
    EXPECT_EQ(find_agent(full, 20)->status.phase, AgentPhase::Stopped);
}

// One snapshot follows agent 20 from first sight through queued, busy and restarted to stopped.
// The generation starts at 4 so that there is an older one to reject and a newer one to accept.
TEST(ManagerAgents, GenerationsAndStatus) {
    ManagerSnapshot s = base_state();
    AgentObservation first = observation(20, 4);
    first.busy.reset();
    ASSERT_TRUE(observe_agent(s, first).ok());
    // Without a busy value the default status stays.
    EXPECT_EQ(find_agent(s, 20)->status, default_agent_status());
    EXPECT_FALSE(find_agent(s, 20)->active);

    // Generation 3 is older than the stored 4. The late observation is not an error; it just
    // reports no change.
    EXPECT_FALSE(observe_agent(s, observation(20, 3)).value());

    // Two queued deliveries: queued, count 2, next work the lower id.
    s.deliveries = {queued_delivery(31, 1, 20), queued_delivery(30, 1, 20)};
    ASSERT_TRUE(observe_agent(s, observation(20, 4)).ok());
    const AgentRecord* a = find_agent(s, 20);
    EXPECT_EQ(a->status.phase, AgentPhase::Queued);
    EXPECT_EQ(a->status.queued_count, 2u);
    // Delivery 31 stands first in the list, so 30 shows that the lowest id is chosen and not the
    // first entry.
    EXPECT_EQ(a->status.next_work->delivery_id, 30u);
    EXPECT_TRUE(a->active);

    // Busy without an accepted delivery: the unattributed operation, kept on refresh.
    s.deliveries.clear();
    AgentObservation busy = observation(20, 4);
    busy.busy = true;
    ASSERT_TRUE(observe_agent(s, busy).ok());
    const AgentWorkRef work = *find_agent(s, 20)->status.current_work;
    EXPECT_EQ(work.label, "Provider reports unattributed active work");
    EXPECT_EQ(work.started_at_ms, 5000u);
    busy.observed_at_ms = 9000;
    ASSERT_TRUE(observe_agent(s, busy).ok());
    // The observation time moved from 5000 to 9000, yet the whole reference compares equal, so
    // started_at_ms stays at 5000 while the agent stays busy.
    EXPECT_EQ(*find_agent(s, 20)->status.current_work, work);
    EXPECT_TRUE(find_agent(s, 20)->busy);

    // A newer generation reclaims the older generation's assignment.
    s.tasks[0].assignee_id = 20;
    s.tasks[0].state = ManagedTaskState::Queued;
    Delivery assignment = queued_delivery(40, 1, 20);
    assignment.task_id = 1;
    assignment.task_attempt = 1;
    assignment.process_generation = 4;
    s.deliveries = {assignment};
    ASSERT_TRUE(observe_agent(s, observation(20, 5)).ok());
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Cancelled);
    EXPECT_EQ(s.deliveries[0].last_error,
              "Agent process generation changed before work completed; reclaimed before any assignment delivery "
              "reached Accepted, so no provider turn was observed to start");
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Todo);
    EXPECT_EQ(find_agent(s, 20)->generation, 5u);

    // Stopped, and it stays stopped while a delivery is queued without an observation.
    AgentObservation stop = observation(20, 5);
    stop.stopped = true;
    ASSERT_TRUE(observe_agent(s, stop).ok());
    EXPECT_EQ(find_agent(s, 20)->status.phase, AgentPhase::Stopped);
    s.deliveries.push_back(queued_delivery(41, 1, 20));
    // With no observed values to go on, a refresh must not turn the queued delivery into a Queued
    // phase. Stopped is left in place and false reports no change.
    EXPECT_FALSE(refresh_agent_status(s, 20, std::nullopt, std::nullopt, 10000, std::nullopt).value());
    EXPECT_EQ(find_agent(s, 20)->status.phase, AgentPhase::Stopped);
    EXPECT_EQ(refresh_agent_status(s, 99, std::nullopt, std::nullopt, 1, std::nullopt).error(),
              "Agent status target is not registered");
}

TEST(ManagerAgents, AStoppedProcessKeepsItsInterruptedTurn) {
    ManagerSnapshot s = base_state();
    ASSERT_TRUE(observe_agent(s, observation(20, 4)).ok());
    s.tasks[0].assignee_id = 20;
    s.tasks[0].state = ManagedTaskState::Running;
    s.tasks[0].attempt = 1;
    Delivery started = queued_delivery(40, 1, 20);
    started.task_id = 1;
    started.task_attempt = 1;
    started.process_generation = 4;
    started.state = DeliveryState::Accepted;
    s.deliveries = {started, queued_delivery(41, 1, 20)};
    AgentObservation paused = observation(20, 4);
    paused.dispatch_paused = true;
    ASSERT_TRUE(observe_agent(s, paused).ok());
    // The observation says busy is false, but an Accepted delivery still makes the phase Busy.
    ASSERT_EQ(find_agent(s, 20)->status.phase, AgentPhase::Busy);
    // Taken while the delivery is still Accepted, because the stop changes that delivery.
    const AgentWorkRef turn = work_ref_of_delivery(s.deliveries[0]);

    AgentObservation stop = observation(20, 4);
    stop.stopped = true;
    stop.observed_at_ms = 7000;
    ASSERT_TRUE(observe_agent(s, stop).value());
    const AgentRecord* a = find_agent(s, 20);
    EXPECT_EQ(a->status.phase, AgentPhase::Stopped);
    EXPECT_EQ(a->status.quality, StatusQuality::Canonical);
    EXPECT_EQ(a->status.interrupted_work, turn);
    EXPECT_FALSE(a->status.current_work);
    EXPECT_FALSE(a->status.next_work);
    EXPECT_EQ(a->status.queued_count, 0u);
    EXPECT_FALSE(a->status.dispatch_paused);
    EXPECT_EQ(a->status.reason, "Provider process is stopped; this observation does not distinguish explicit user "
                                "stop from process exit.");
    EXPECT_FALSE(a->active);
    EXPECT_FALSE(a->busy);
    // The provider had accepted this delivery, so its outcome is unknown and it becomes Uncertain,
    // not Cancelled like the queued one in the previous test.
    EXPECT_EQ(s.deliveries[0].state, DeliveryState::Uncertain);
    EXPECT_TRUE(s.deliveries[0].last_error.value_or("").starts_with("Provider process was observed stopped; "));
    EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Todo);
}

TEST(ManagerAgents, WorkOfADelivery) {
    struct Case {
        DeliveryKind kind;
        std::optional<std::uint64_t> task;
        std::uint32_t attempt;
        AgentWorkKind work;
        std::string label;
    };
    // A task id decides the label but not the kind: a Message on task 7 stays Message work and is
    // labelled "task 7, attempt 0". Without a task, the label is made from the delivery's kind and
    // id.
    const Case cases[] = {
        {DeliveryKind::UserInstruction, std::nullopt, 0, AgentWorkKind::UserTurn, "UserInstruction delivery 5"},
        {DeliveryKind::Assignment, std::nullopt, 0, AgentWorkKind::TaskAttempt, "Assignment delivery 5"},
        {DeliveryKind::Message, std::nullopt, 0, AgentWorkKind::Message, "Message delivery 5"},
        {DeliveryKind::Control, std::nullopt, 0, AgentWorkKind::ManagerControlTurn, "Control delivery 5"},
        {DeliveryKind::Review, std::nullopt, 0, AgentWorkKind::ProviderOperation, "Review delivery 5"},
        {DeliveryKind::Assignment, 7, 2, AgentWorkKind::TaskAttempt, "task 7, attempt 2"},
        {DeliveryKind::Message, 7, 0, AgentWorkKind::Message, "task 7, attempt 0"},
    };
    for (const Case& c : cases) {
        Delivery d;
        d.id = 5;
        d.kind = c.kind;
        d.task_id = c.task;
        d.task_attempt = c.attempt;
        d.provider_turn_id = "turn-1";
        const AgentWorkRef ref = work_ref_of_delivery(d);
        EXPECT_EQ(ref.kind, c.work) << c.label;
        EXPECT_EQ(ref.label, c.label);
        EXPECT_EQ(ref.task_id, c.task) << c.label;
        // Attempt 0 means none: the label prints the 0, while the reference leaves attempt empty.
        EXPECT_EQ(ref.attempt, c.attempt ? std::optional<std::uint32_t>(c.attempt) : std::nullopt) << c.label;
        EXPECT_EQ(ref.delivery_id, std::optional<std::uint64_t>(5)) << c.label;
        EXPECT_EQ(ref.provider_turn_id, std::optional<std::string>("turn-1")) << c.label;
        EXPECT_EQ(ref.started_at_ms, std::nullopt) << c.label;
    }
    // The stored words stay as they were.
    EXPECT_EQ(json::write_to_text(DeliveryKind::UserInstruction, json::TextForm::Compact), "\"user_instruction\"");
}

TEST(ManagerAgents, RetainReferencedAgents) {
    ManagerSnapshot s = base_state();
    s.agents = {live_agent(9), live_agent(10), live_agent(11), live_agent(12), live_agent(13)};
    // The first task keeps its reviewer 11, while the second does not keep its assignee 13 because
    // it is Done.
    s.tasks[0].reviewer_id = 11;
    s.tasks[1].assignee_id = 13;
    s.tasks[1].state = ManagedTaskState::Done;
    Delivery uncertain = queued_delivery(50, 1, 12);
    uncertain.state = DeliveryState::Uncertain;
    s.deliveries = {uncertain};
    EXPECT_TRUE(retain_referenced_agents(s, {10}));
    std::vector<std::uint64_t> ids;
    for (const AgentRecord& a : s.agents) ids.push_back(a.id);
    // 10 is named in the call, 11 reviews a task and 12 has an Uncertain delivery. 9 is named by
    // nothing set in this test, so the reference that keeps it comes from base_state().
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{9, 10, 11, 12}));
    EXPECT_FALSE(retain_referenced_agents(s, {10}));
}

TEST(ManagerAgents, PeersOfAnAgentAreItsCoveringManagersThenItsReviewers) {
    ManagerSnapshot s = base_state();
    AgentRecord inactive = live_agent(13);
    inactive.active = false;
    s.agents = {live_agent(9), live_agent(10), live_agent(11), live_agent(12, 1, 3), inactive,
                live_agent(14, 2, 2), live_agent(15)};
    s.managers = {room_manager(11), workspace_manager(9), room_manager(12, 1, 3)};
    s.tasks.clear();
    std::uint64_t id = 1;
    for (std::uint64_t reviewer : {15, 13, 14, 11, 10}) {
        ManagedTask t = valid_task(id++);
        t.assignee_id = 10;
        t.reviewer_id = reviewer;
        s.tasks.push_back(t);
    }
    ManagedTask other = valid_task(id);
    other.assignee_id = 12;
    other.reviewer_id = 14;
    s.tasks.push_back(other);

    // Managers in role order (the other room's is left out), then reviewers in
    // task order; inactive, other-workspace, repeated and own ids are dropped.
    EXPECT_EQ(report_peers_of_agent(s, 10), (std::vector<std::uint64_t>{11, 9, 15}));
    // Agent 12 manages its own room and is not its own peer, so workspace manager 9 is left;
    // reviewer 14 is in another workspace.
    EXPECT_EQ(report_peers_of_agent(s, 12), (std::vector<std::uint64_t>{9}));
    EXPECT_TRUE(report_peers_of_agent(s, 13).empty()) << "an inactive agent has no peers";
    EXPECT_TRUE(report_peers_of_agent(s, 77).empty()) << "an unknown agent has no peers";
}

}  // namespace
}  // namespace vantoril::manager
