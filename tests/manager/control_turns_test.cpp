// Manager control turns: when a turn begins, its budgets, and a decision
// applied once and replayed from its stored outcomes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/manager_control.h"
#include "manager/manager_operations.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;

// Manager 9 running with three events waiting.
ManagerSnapshot turn_state() {
    // Ids continue from the base state, whose next one is 100: hence "decision-100" for the first
    // turn begun here.
    ManagerSnapshot s = base_state();
    s.managers[0].state = ManagerRunState::Running;
    // decision() carries 5 by default. The two must agree, or apply_manager_decision refuses the
    // decision as stale.
    s.managers[0].role_revision = 5;
    for (std::uint64_t id : {60u, 61u, 62u}) s.pending_events.push_back(PendingManagerEvent{id, 9, "event"});
    return s;
}

TEST(ControlTurns, BeginGivesADecisionIdOnce) {
    ManagerSnapshot s = turn_state();
    // Manager 9 now has 13 events, 60 to 72. With 60 acknowledged and event 80 belonging to
    // manager 10, 12 qualify, yet the turn carries only 8, starting at 61.
    for (std::uint64_t id = 63; id < 73; ++id) s.pending_events.push_back(PendingManagerEvent{id, 9, "more"});
    s.pending_events[0].acknowledged = true;
    s.pending_events.push_back(PendingManagerEvent{80, 10, "not mine"});
    auto turn = begin_manager_control_turn(s, 9, 1000, 3);
    ASSERT_TRUE(turn.ok()) << turn.error();
    // Two layers to check: ok() says the call did not fail, and the inner optional says whether a
    // turn began.
    ASSERT_TRUE(turn.value());
    EXPECT_EQ((*turn)->decision_id, "decision-100");
    ASSERT_EQ((*turn)->events.size(), 8u);
    EXPECT_EQ((*turn)->events[0].id, 61u);
    const ManagerRecord& m = s.managers[0];
    EXPECT_EQ(m.active_decision_id, "decision-100");
    EXPECT_EQ(m.turns_this_run, 1u);
    EXPECT_EQ(m.turns_this_minute, 1u);
    EXPECT_EQ(m.turns_today, 1u);
    EXPECT_EQ(m.minute_bucket, 1000u);
    EXPECT_EQ(m.utc_day, 3);
    // While decision-100 is still active, a second call succeeds with an empty optional, so no
    // second id is handed out even though unacknowledged events remain.
    auto again = begin_manager_control_turn(s, 9, 1000, 3);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
    EXPECT_EQ(begin_manager_control_turn(s, 77, 1000, 3).error(), "Manager role not found");
}

TEST(ControlTurns, Budgets) {
    ManagerSnapshot s = turn_state();
    ManagerRecord& m = s.managers[0];
    // Two of two turns are used in minute 1000. Another call in that minute yields no turn and no
    // error, and leaves the whole snapshot as it was; minute 1001 starts a new count, which the
    // new turn brings to 1.
    m.policy.max_turns_per_minute = 2;
    m.minute_bucket = 1000;
    m.turns_this_minute = 2;
    const ManagerSnapshot before = s;
    auto waiting = begin_manager_control_turn(s, 9, 1000, 0);
    ASSERT_TRUE(waiting.ok());
    EXPECT_FALSE(waiting.value());
    EXPECT_EQ(s, before);
    auto next_minute = begin_manager_control_turn(s, 9, 1001, 0);
    ASSERT_TRUE(next_minute.ok() && next_minute.value());
    EXPECT_EQ(s.managers[0].turns_this_minute, 1u);

    ManagerSnapshot r = turn_state();
    // Unlike the minute limit, which just makes the manager wait, a spent run budget is an error
    // and moves the manager to NeedsAttention.
    r.managers[0].turns_this_run = r.managers[0].policy.max_turns_per_run;
    EXPECT_EQ(begin_manager_control_turn(r, 9, 1000, 0).error(), "Manager model-turn budget reached");
    EXPECT_EQ(r.managers[0].state, ManagerRunState::NeedsAttention);
    EXPECT_EQ(r.managers[0].minute_bucket, 1000u);  // the reset stays

    // The daily allowance holds only for an always-available manager.
    ManagerSnapshot d = turn_state();
    // The stored day equals the day passed in, so the count is not reset and the allowance counts
    // as fully used.
    d.managers[0].utc_day = 4;
    d.managers[0].turns_today = d.managers[0].policy.daily_turn_allowance;
    auto on_demand = begin_manager_control_turn(d, 9, 1000, 4);
    ASSERT_TRUE(on_demand.ok() && on_demand.value());
    EXPECT_EQ(d.managers[0].turns_today, d.managers[0].policy.daily_turn_allowance + 1);
    ManagerSnapshot a = turn_state();
    a.managers[0].policy.mode = ManagerMode::AlwaysAvailable;
    a.managers[0].utc_day = 4;
    a.managers[0].turns_today = a.managers[0].policy.daily_turn_allowance;
    EXPECT_EQ(begin_manager_control_turn(a, 9, 1000, 4).error(), "Manager model-turn budget reached");
    // The stored day is left at its base value, which differs from day 5. The used-up count is
    // therefore cleared before the budget check, and this turn becomes the first of the day.
    ManagerSnapshot next_day = turn_state();
    next_day.managers[0].policy.mode = ManagerMode::AlwaysAvailable;
    next_day.managers[0].turns_today = next_day.managers[0].policy.daily_turn_allowance;
    ASSERT_TRUE(begin_manager_control_turn(next_day, 9, 1000, 5).ok());
    EXPECT_EQ(next_day.managers[0].turns_today, 1u);
}

ControlDecision decision(std::vector<DecisionCommand> commands, std::uint64_t role_revision = 5) {
    return ControlDecision{1, "decision-100", role_revision, "Planned the work", std::move(commands), DecisionNext::Wait};
}

// Tasks 1 and 2 exist in the base state and can be cancelled at revision 1; task 77 does not
// exist, so cancelling it gives a command that fails.
DecisionCommand cancel(std::string id, std::uint64_t task, std::uint64_t revision = 1) {
    return DecisionCommand{std::move(id), ManagerCommand{CancelTaskCommand{task, revision, "Stop", 5}}};
}

class ControlDecisions : public ::testing::Test {
protected:
    // Must stay declared before operations, which is built from it: members are initialised in
    // declaration order.
    FakeNeighbours neighbours;
    CoreManagerOperations operations{neighbours};
    ManagerSnapshot s = turn_state();
    // The active id is set by hand instead of through begin_manager_control_turn, so no turn is
    // counted and the snapshot otherwise equals turn_state().
    void SetUp() override { s.managers[0].active_decision_id = "decision-100"; }
    // Works on the fixture's own snapshot, so a second call sees what the first one stored. The
    // replay tests depend on that.
    Result<AppliedDecision> apply(const ControlDecision& d) {
        return apply_manager_decision(s, 9, d, operations, neighbours);
    }
};

TEST_F(ControlDecisions, AppliedOnceThenReplayed) {
    // The second command names a missing task. Its failure is recorded as an outcome and does not
    // fail the decision, and the one success is enough to keep no_progress_count at 0.
    const ControlDecision d = decision({cancel("a", 1), cancel("b", 77)});
    auto first = apply(d);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(first->outcomes.size(), 2u);
    EXPECT_TRUE(first->outcomes[0].success);
    EXPECT_EQ(first->outcomes[0].message, "Task 1 cancellation recorded: Stop");
    // The payload is stored with the outcome so that a later replay can be compared with what was
    // first applied.
    EXPECT_EQ(first->outcomes[0].canonical_payload, canonical_payload(d.commands[0].command));
    EXPECT_FALSE(first->outcomes[1].success);
    EXPECT_EQ(first->outcomes[1].message, "Task not found");
    EXPECT_EQ(std::vector<CommandOutcome>(s.outcomes.begin(), s.outcomes.end()), first->outcomes);
    EXPECT_FALSE(s.managers[0].active_decision_id);
    EXPECT_EQ(s.managers[0].no_progress_count, 0u);
    EXPECT_EQ(s.audit.back(), (AuditRecord{2, "manager 9", "manager_decision", "Planned the work"}));

    const ManagerSnapshot after = s;
    // The decision is no longer active, so the answer comes from the stored outcomes. Effects come
    // back empty, which keeps a caller from carrying out follow-ups twice.
    auto replay = apply(d);
    ASSERT_TRUE(replay.ok()) << replay.error();
    EXPECT_EQ(replay->outcomes, first->outcomes);
    EXPECT_TRUE(replay->effects.empty());
    EXPECT_EQ(s, after);

    ControlDecision changed = d;
    // Command id "b" stays the same but its task changes from 77 to 2, so the payload no longer
    // matches the stored one.
    changed.commands[1] = cancel("b", 2);
    EXPECT_EQ(apply(changed).error(), "Conflicting command replay for the same decision identity");
    // Command "a" alone matches a stored outcome, but two were stored for this decision, so a
    // shortened list is not a complete replay.
    ControlDecision shorter = decision({cancel("a", 1)});
    EXPECT_EQ(apply(shorter).error(), "Decision is not active and has no complete replay record");
    EXPECT_EQ(s, after);
}

TEST_F(ControlDecisions, RefusedAsAWhole) {
    const ManagerSnapshot before = s;
    EXPECT_EQ(apply(decision({cancel("a", 1)}, 4)).error(), "Decision is stale or not the active manager control turn");
    // A hop count of 9 is over the limit of 8 and refuses the whole decision, unlike a missing
    // task, which only yields a failed outcome. The valid cancel placed before it must leave no
    // trace either.
    DecisionCommand too_far{"m", ManagerCommand{SendMessageCommand{10, {}, "hi", "c", 9, {}}}};
    EXPECT_EQ(apply(decision({cancel("a", 1), too_far})).error(), "Peer message exceeded the maximum hop count of 8");
    EXPECT_EQ(apply_manager_decision(s, 77, decision({}), operations, neighbours).error(), "Manager role not found");
    EXPECT_EQ(s, before);
}

TEST_F(ControlDecisions, ThreeFruitlessDecisionsNeedAttention) {
    for (int round = 0; round < 3; ++round) {
        // Applying a decision clears the active id, so each round needs a new one. The count goes
        // 1, 2, 3, and the third round changes the state.
        s.managers[0].active_decision_id = "decision-" + std::to_string(round);
        // Command id "a" is reused in every round without a conflict, because outcomes are matched
        // by decision id together with command id.
        ControlDecision d = decision({cancel("a", 77)});
        d.decision_id = "decision-" + std::to_string(round);
        ASSERT_TRUE(apply(d).ok());
        EXPECT_EQ(s.managers[0].no_progress_count, round + 1);
        EXPECT_EQ(s.managers[0].state, round < 2 ? ManagerRunState::Running : ManagerRunState::NeedsAttention);
    }
    // The manager is still in NeedsAttention here. An active decision is applied all the same, and
    // one successful command sets the count back to 0.
    s.managers[0].active_decision_id = "decision-9";
    ControlDecision good = decision({cancel("a", 1)});
    good.decision_id = "decision-9";
    ASSERT_TRUE(apply(good).ok());
    EXPECT_EQ(s.managers[0].no_progress_count, 0u);
}

TEST_F(ControlDecisions, FollowUpsBecomeEffects) {
    DecisionCommand assign{"x", ManagerCommand{AssignTaskCommand{1, 1, 10}}};
    auto r = apply(decision({assign}));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->outcomes[0].success) << r->outcomes[0].message;
    // The follow-up of a successful assignment is handed back to the caller in effects.
    ASSERT_EQ(r->effects.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DispatchFollowUp>(r->effects[0].value));
}

TEST_F(ControlDecisions, AnOutcomeAlreadyStoredForTheActiveDecisionIsNotRunAgain) {
    const ControlDecision d = decision({cancel("a", 1), cancel("b", 2)});
    // Stands for a decision that was only partly recorded while still active. The payload must
    // match command "a"; the message differs from what a real run would produce, so it shows which
    // outcome was returned.
    const CommandOutcome kept{9, "decision-100", "a", canonical_payload(d.commands[0].command), true, "kept earlier"};
    s.outcomes = {kept};
    auto r = apply(d);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->outcomes.size(), 2u);
    EXPECT_EQ(r->outcomes[0], kept);
    EXPECT_EQ(r->outcomes[1].message, "Task 2 cancellation recorded: Stop");
    EXPECT_EQ(s.outcomes.size(), 2u);  // the kept one is not stored twice
    EXPECT_EQ(s.tasks[0], turn_state().tasks[0]);  // command "a" did not run

    // The same command id with another payload refuses the decision and leaves no trace.
    s = turn_state();
    s.managers[0].active_decision_id = "decision-100";
    // The conflict sits on the second command, so the check has to come before "a" leaves any
    // change in the snapshot.
    s.outcomes = {CommandOutcome{9, "decision-100", "b", canonical_payload(cancel("b", 1).command), true, "other"}};
    const ManagerSnapshot before = s;
    EXPECT_EQ(apply(d).error(), "Conflicting command replay for the same decision identity");
    EXPECT_EQ(s, before);
}

TEST_F(ControlDecisions, TheNewest2000OutcomesAreKeptForReplay) {
    // Fills the store to its limit with c0 to c1999. The next applied command makes 2001, so the
    // oldest, c0, is dropped and c1 becomes the front.
    for (int i = 0; i < 2000; ++i)
        s.outcomes.push_back(CommandOutcome{9, "old", "c" + std::to_string(i), "{}", true, ""});
    const ControlDecision d = decision({cancel("a", 1)});
    ASSERT_TRUE(apply(d).ok());
    ASSERT_EQ(s.outcomes.size(), 2000u);
    EXPECT_EQ(s.outcomes.front().command_id, "c1");
    EXPECT_EQ(s.outcomes.back().decision_id, "decision-100");
    ASSERT_TRUE(apply(d).ok());  // still answered from its outcome

    // Once its outcome has been pushed out, the decision has no replay record.
    for (int i = 0; i < 2000; ++i)
        s.outcomes.push_back(CommandOutcome{9, "newer", "c" + std::to_string(i), "{}", true, ""});
    // Direct pushes bypass the trimming done when a decision is applied, so it is repeated here:
    // 4000 entries lose their first 2000, the outcome of decision-100 among them.
    s.outcomes.erase_front(s.outcomes.size() - 2000);
    EXPECT_EQ(apply(d).error(), "Decision is not active and has no complete replay record");
}

TEST(ControlTurns, ReleaseStaleActiveDecision) {
    ManagerSnapshot s = turn_state();
    // With no active decision there is nothing to release, and the result is false.
    EXPECT_FALSE(release_stale_active_decision(s, 9));
    s.managers[0].active_decision_id = "decision-100";
    Delivery control = testing::queued_delivery(50, 1, 9);
    control.kind = DeliveryKind::Control;
    control.state = DeliveryState::Sent;
    // The JSON is on the second line, between plain text and with CRLF endings. The id must still
    // be found there, since a Sent delivery that carries it keeps the decision active.
    control.payload = "Control turn\r\n{\"decision_id\":\"decision-100\",\"events\":[]}\r\nmore";
    s.deliveries = {control};
    EXPECT_FALSE(release_stale_active_decision(s, 9));
    EXPECT_TRUE(s.managers[0].active_decision_id);
    // Once the delivery is Finished it no longer holds the decision, so the id is cleared and the
    // call returns true.
    s.deliveries.edit(0).state = DeliveryState::Finished;
    EXPECT_TRUE(release_stale_active_decision(s, 9));
    EXPECT_FALSE(s.managers[0].active_decision_id);

    // A first JSON line that does not parse carries nothing.
    s.managers[0].active_decision_id = "decision-100";
    // Back to Sent, so that only the unreadable payload can explain the release. The valid id on
    // the next line is not considered.
    s.deliveries.edit(0).state = DeliveryState::Sent;
    s.deliveries.edit(0).payload = "{broken\n{\"decision_id\":\"decision-100\"}";
    EXPECT_TRUE(release_stale_active_decision(s, 9));
}

}  // namespace
}  // namespace vantoril::manager
