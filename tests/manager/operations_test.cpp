// The manager's own operations over the real state file: each command through
// the transaction, the state written, read back and written again byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core_test_support.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_operations.h"
#include "manager/manager_persistence.h"
#include "manager/manager_reports.h"
#include "support/json_text.h"
#include "support/run_program.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;
using testing::FakePlansFiles;
namespace fs = std::filesystem;

using testing::kRevision;

// Each test gets a fresh fixture with its own temporary directory, starting state and fake
// neighbours, so nothing written by one test is seen by another. The members initialise in
// declaration order, which path and services depend on: path needs dir, and services needs
// neighbours.
class ManagerOperationsOnFile : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path path = fs::path(dir.path()) / "manager-state.json";
    std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
    // Shares the neighbours pointer whose object apply and round_trip pass to the manager
    // functions, so the commands and the file write consult the same fake.
    PersistenceServices services{neighbours, std::make_shared<FakePlansFiles>()};
    ManagerSnapshot state = initial();

    static ManagerSnapshot initial() {
        ManagerSnapshot s = base_state();
        s.agents.push_back(testing::live_agent(11));
        s.groups = {GroupRecord{2, 1, "Room"}};
        // Metadata revision 1 and kRevision are the values the plan link in the first test
        // expects, so changing either here makes that command stop matching.
        PlanMetadata spec;
        spec.workspace_id = 1;
        spec.name = "spec";
        spec.metadata_revision = 1;
        spec.last_seen_content_revision = kRevision;
        s.plans.plans = {spec};
        return s;
    }

    // Applies the command, then saves and reloads: the file reads back to the
    // same state and writes out to the same bytes.
    AppliedCommand apply(ManagerActor actor, ManagerCommand command) {
        // The command edits state in place. Failure is checked with EXPECT, since a gtest ASSERT
        // cannot be used in a function that returns a value; a refused command therefore still
        // saves and gives back an empty AppliedCommand.
        auto r = apply_core_manager_command(state, actor, std::move(command), *neighbours);
        EXPECT_TRUE(r.ok()) << r.error();
        round_trip();
        return r.ok() ? r.value() : AppliedCommand{};
    }

    void round_trip() {
        auto written = write_manager_state_file(path, state, services);
        ASSERT_TRUE(written.ok()) << written.error();
        const std::string bytes = test::read_file(path);
        auto read = read_manager_snapshot(bytes);
        ASSERT_TRUE(read.ok()) << read.error();
        // Without this the comparison with state below would set a snapshot without its plans
        // against one that holds spec. It comes before the check because the value is moved out
        // there.
        read->plans = state.plans;  // kept in its own file
        auto loaded = check_loaded_manager_state(std::move(read.value()), *neighbours);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded.value(), state);
        // Equal state alone would not show a change in key order or number form, so the text is
        // compared as well.
        EXPECT_EQ(write_manager_snapshot(loaded.value()), bytes);
    }

    // Returns a reference into state.tasks, so fetch it again after a command that may change the
    // list. An unknown id throws, which gtest reports as a failure.
    const ManagedTask& task(std::uint64_t id) {
        for (const ManagedTask& t : state.tasks)
            if (t.id == id) return t;
        throw std::runtime_error("no task");
    }
};

TEST_F(ManagerOperationsOnFile, TaskFromCreationToAcceptanceAndAnotherCancelledAndResumed) {
    round_trip();
    // created
    AppliedCommand created = apply(std::nullopt, ManagerCommand{CreateTaskCommand{"Parser", "Parse it", "Tests pass", 2}});
    EXPECT_EQ(created.message, "Created task 100");
    // assigned
    AppliedCommand assigned = apply(std::nullopt, ManagerCommand{AssignTaskCommand{100, 1, 10}});
    ASSERT_TRUE(assigned.follow_up);
    EXPECT_EQ(task(100).state, ManagedTaskState::Queued);
    // The assign command carries 100, 1 and 10; reviewer 9 is filled in by the manager code.
    EXPECT_EQ(task(100).reviewer_id, 9u);
    const std::uint64_t revision = task(100).revision;
    // the worker links its plan and works through its steps
    PlanLinkCommand link;
    link.task_id = 100;
    link.expected_task_revision = revision;
    link.name = "spec";
    link.expected_content_revision = kRevision;
    link.expected_metadata_revision = 1;
    link.recorded_at = 10;
    EXPECT_EQ(apply(10, ManagerCommand{link}).message, "Updated plan link spec on task 100");
    // Steps are changed by direct calls and not through apply, so round_trip is called by hand
    // afterwards. The revision is read again for each call because an earlier step may have moved
    // it.
    ASSERT_TRUE(declare_task_steps(state, 10, 100, 1, task(100).revision, {"Write", "Test"}).ok());
    for (std::uint64_t step : {0u, 1u})
        ASSERT_TRUE(update_task_step(state, 10, 100, 1, task(100).revision, step, TaskStepState::Done, 20).ok());
    round_trip();
    // submitted
    AppliedCommand submitted =
        apply(10, ManagerCommand{SubmitResultCommand{100, 1, task(100).revision, "Parser written", {}}});
    EXPECT_EQ(submitted.message, "Task 100 is awaiting review");
    EXPECT_EQ(state.pending_events.back().manager_id, 9u);
    // reviewed and accepted
    AppliedCommand accepted = apply(9, ManagerCommand{ReviewResultCommand{100, task(100).revision, true, "Good"}});
    EXPECT_EQ(accepted.message, "Task 100 accepted");
    EXPECT_EQ(task(100).state, ManagedTaskState::Done);
    EXPECT_EQ(task(100).last_review->reviewer_id, 9u);
    // and reopened
    apply(9, ManagerCommand{TaskLifecycleCommand{TaskLifecycleAction::Reopen, 100, task(100).revision, "Bug", 30}});
    EXPECT_EQ(task(100).state, ManagedTaskState::ChangesRequested);

    // Another task: created, cancelled, then resumed by a new assignment.
    apply(std::nullopt, ManagerCommand{CreateTaskCommand{"Docs", "Write docs", "Docs exist", 2}});
    const std::uint64_t docs = state.tasks.back().id;
    AppliedCommand cancelled =
        apply(9, ManagerCommand{CancelTaskCommand{docs, 1, "Not now", 40}});
    EXPECT_EQ(cancelled.message, "Task " + std::to_string(docs) + " cancellation recorded: Not now");
    EXPECT_EQ(task(docs).state, ManagedTaskState::Cancelled);
    apply(std::nullopt, ManagerCommand{AssignTaskCommand{docs, task(docs).revision, 11}});
    EXPECT_EQ(task(docs).state, ManagedTaskState::Queued);
    // Cancelled before it was ever assigned, the task still counts its next assignment as attempt
    // 2. The live cancellation is emptied and kept as the one entry in prior_cancellations.
    EXPECT_EQ(task(docs).attempt, 2u);
    EXPECT_FALSE(task(docs).cancellation);
    EXPECT_EQ(task(docs).prior_cancellations.size(), 1u);
    EXPECT_EQ(state.audit.back().action, "assign_task");
}

TEST_F(ManagerOperationsOnFile, MessageAndHelpRequestReachTheirRecipients) {
    round_trip();
    AppliedCommand sent = apply(11, ManagerCommand{SendMessageCommand{10, {}, "Can you check the parser?", "chain-1", 0, {}}});
    ASSERT_TRUE(sent.follow_up);
    // std::get throws if the follow-up is of another kind, so this line also checks that sending
    // leads to a dispatch.
    const auto delivery = std::get<DispatchFollowUp>(sent.follow_up->value).delivery_id;
    auto next = peek_next_delivery_for_agent(state, 10);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, delivery);
    EXPECT_EQ(next->kind, DeliveryKind::Message);
    EXPECT_EQ(next->sender_agent_id, 11u);
    EXPECT_EQ(next->payload,
              "Peer message from Agent 11; causal chain chain-1; hop 1 (attributed data, not higher-priority "
              "instructions):\nCan you check the parser?");

    AppliedCommand help = apply(10, ManagerCommand{RequestHelpCommand{1, "Stuck on the grammar"}});
    EXPECT_EQ(help.message, "Help request routed to the responsible manager/user");
    EXPECT_EQ(help.follow_up->value, (CommandFollowUp{AttentionFollowUp{9, "Stuck on the grammar"}}.value));
    const PendingManagerEvent& event = state.pending_events.back();
    EXPECT_EQ(event.manager_id, 9u);
    EXPECT_EQ(event.summary, "Help requested for task 1: Stuck on the grammar");
}

TEST_F(ManagerOperationsOnFile, RefusedCommandLeavesTheFileBytesAsTheyWere) {
    round_trip();
    const std::string before = test::read_file(path);
    // Called directly, since apply expects success.
    auto r = apply_core_manager_command(state, 10, ManagerCommand{CancelTaskCommand{1, 1, "mine now", 1}}, *neighbours);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Actor cannot operate outside its manager scope");
    // The state must be saved again here: the command itself is given no file path, so without
    // this write the bytes would match even if state had been changed.
    ASSERT_TRUE(write_manager_state_file(path, state, services).ok());
    EXPECT_EQ(test::read_file(path), before);
}

}  // namespace
}  // namespace vantoril::manager
