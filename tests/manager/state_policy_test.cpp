// Policy bounds, policy replacement, manager runs and worker templates.
// Table rows give only the members they are about.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/manager_events.h"
#include "manager/manager_policy.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::valid_policy;

// Most rows come in pairs at a limit, one on the last accepted value and one just past it. A row
// changes a valid policy in one respect, so a refusal can be put down to that member. The refusals
// share one message, which does not say which limit was broken.
TEST(StatePolicy, Bounds) {
    struct Case {
        const char* name;
        // Taking the policy by reference lets the rows use generic lambdas, and the change lands
        // in the loop's own copy.
        std::function<void(ManagerPolicy&)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, true},
        {"instructions of 65536 bytes", [](auto& p) { p.instructions.assign(65536, 'i'); }, true},
        {"instructions of 65537 bytes", [](auto& p) { p.instructions.assign(65537, 'i'); }, false},
        {"64 templates", [](auto& p) { p.allowed_templates.assign(64, 1); }, true},
        {"65 templates", [](auto& p) { p.allowed_templates.assign(65, 1); }, false},
        {"0 workers", [](auto& p) { p.max_active_workers = 0; }, false},
        {"32 workers", [](auto& p) { p.max_active_workers = 32; }, true},
        {"33 workers", [](auto& p) { p.max_active_workers = 33; }, false},
        {"0 turns per run", [](auto& p) { p.max_turns_per_run = 0; }, false},
        {"50 turns per run", [](auto& p) { p.max_turns_per_run = 50; }, true},
        {"51 turns per run", [](auto& p) { p.max_turns_per_run = 51; }, false},
        {"0 turns per minute", [](auto& p) { p.max_turns_per_minute = 0; }, false},
        {"10 turns per minute", [](auto& p) { p.max_turns_per_minute = 10; }, true},
        {"11 turns per minute", [](auto& p) { p.max_turns_per_minute = 11; }, false},
        {"0 retries", [](auto& p) { p.retry_attempts = 0; }, true},
        {"2 retries", [](auto& p) { p.retry_attempts = 2; }, true},
        {"3 retries", [](auto& p) { p.retry_attempts = 3; }, false},
        {"daily 0", [](auto& p) { p.daily_turn_allowance = 0; }, false},
        {"daily 10000", [](auto& p) { p.daily_turn_allowance = 10000; }, true},
        {"daily 10001", [](auto& p) { p.daily_turn_allowance = 10001; }, false},
        {"no schedule", [](auto& p) { p.schedule_minutes.reset(); }, true},
        {"schedule 0", [](auto& p) { p.schedule_minutes = 0; }, false},
        {"schedule 1", [](auto& p) { p.schedule_minutes = 1; }, true},
        {"schedule 1440", [](auto& p) { p.schedule_minutes = 1440; }, true},
        {"schedule 1441", [](auto& p) { p.schedule_minutes = 1441; }, false},
        {"review not required", [](auto& p) { p.require_review = false; }, false},
        {"0 peer hops", [](auto& p) { p.max_peer_hops = 0; }, false},
        {"1 peer hop", [](auto& p) { p.max_peer_hops = 1; }, true},
        {"64 peer hops", [](auto& p) { p.max_peer_hops = 64; }, true},
        {"65 peer hops", [](auto& p) { p.max_peer_hops = 65; }, false},
        {"objective and mode are free",
         [](auto& p) {
             // The validator gets no snapshot, so it cannot tell whether task 999 exists. The
             // objective is checked when a run starts, in set_manager_running.
             p.mode = ManagerMode::UntilComplete;
             p.objective_task_id = 999;
         },
         true},
    };
    for (const Case& c : cases) {
        // A fresh policy per row keeps one row's change from leaking into the next.
        ManagerPolicy p = valid_policy();
        c.change(p);
        auto r = validate_manager_policy(p);
        EXPECT_EQ(r.ok(), c.accepted) << c.name;
        if (!r) {
            EXPECT_EQ(r.error(),
                      "Manager policy exceeds instructions, concurrency, turn, retry, schedule, or template limits")
                << c.name;
        }
    }
}

// Replacing a policy also invalidates work begun under the old one. The active decision is
// cleared, the role revision goes up, and the manager's unacknowledged events are removed.
// Acknowledged events and those of other managers stay.
TEST(StatePolicy, UpdateReplacesPolicyAndDropsPendingWork) {
    ManagerSnapshot s = testing::base_state();
    s.managers[0].role_revision = 4;
    s.managers[0].active_decision_id = "decision-7";
    // Event 1 is unread and belongs to manager 9, event 2 is acknowledged, and event 3 belongs to
    // manager 11. Just the first meets both conditions for removal.
    s.pending_events = {PendingManagerEvent{1, 9, "a", false}, PendingManagerEvent{2, 9, "b", true},
                        PendingManagerEvent{3, 11, "c", false}};
    ManagerPolicy bad = valid_policy();
    bad.retry_attempts = 3;
    // One copy serves both refusals below. A bad policy and an unknown manager must each leave the
    // snapshot untouched, including the decision and the queue.
    const ManagerSnapshot before = s;
    EXPECT_EQ(update_manager_policy(s, 9, bad).error(),
              "Manager policy exceeds instructions, concurrency, turn, retry, schedule, or template limits");
    EXPECT_EQ(update_manager_policy(s, 77, valid_policy()).error(), "Manager role not found");
    EXPECT_EQ(s, before);

    ManagerPolicy next = valid_policy();
    next.instructions = "New instructions";
    ASSERT_TRUE(update_manager_policy(s, 9, next));
    EXPECT_EQ(s.managers[0].policy, next);
    EXPECT_EQ(s.managers[0].role_revision, 5u);
    EXPECT_FALSE(s.managers[0].active_decision_id);
    ASSERT_EQ(s.pending_events.size(), 2u);
    EXPECT_EQ(s.pending_events[0].id, 2u);
    EXPECT_EQ(s.pending_events[1].id, 3u);

    // The revision stops at its maximum instead of wrapping to 0, which would make a new policy
    // look older than those before it.
    s.managers[0].role_revision = UINT64_MAX;
    ASSERT_TRUE(update_manager_policy(s, 9, next));
    EXPECT_EQ(s.managers[0].role_revision, UINT64_MAX);
}

// Starting a run fixes its task list at that moment: live tasks within the manager's scope, in
// snapshot order. It also resets the per-run counters. Pausing keeps the list but drops the active
// decision.
TEST(StatePolicy, RunsStartAndPause) {
    ManagerSnapshot s = testing::base_state();
    s.tasks.push_back(testing::valid_task(3));
    // Task 4 differs from the others of its workspace in its last argument, 5, while the second
    // manager is built with 2. The first manager takes tasks 1, 3 and 4, the second just 1 and 3.
    // Task 5 has another workspace and appears in neither list.
    s.tasks.push_back(testing::valid_task(4, 1, 5));
    s.tasks.push_back(testing::valid_task(5, 2, 2));
    // A finished task stays in the snapshot but is left out of both lists.
    s.tasks[1].state = ManagedTaskState::Done;
    s.managers.push_back(testing::room_manager(10, 1, 2));
    // Values left from an earlier run. The turn count has to return to 0 at the start, since a
    // manager that reaches max_turns_per_run is refused its next wake.
    s.managers[0].turns_this_run = 7;
    s.managers[0].no_progress_count = 2;
    s.managers[0].wake_on_report = true;

    ASSERT_TRUE(set_manager_running(s, 9, true));
    EXPECT_EQ(s.managers[0].state, ManagerRunState::Running);
    EXPECT_EQ(s.managers[0].run_task_ids, (std::vector<std::uint64_t>{1, 3, 4}));
    EXPECT_EQ(s.managers[0].turns_this_run, 0u);
    EXPECT_EQ(s.managers[0].no_progress_count, 0u);
    EXPECT_FALSE(s.managers[0].wake_on_report);
    ASSERT_TRUE(set_manager_running(s, 10, true));
    EXPECT_EQ(s.managers[1].run_task_ids, (std::vector<std::uint64_t>{1, 3}));

    s.managers[0].active_decision_id = "decision-9";
    // Set on purpose before the pause, so that the check below proves the call clears it. If the
    // flag survived, the next trigger would take the pause for an automatic one and wake the
    // manager.
    s.managers[0].wake_on_report = true;
    ASSERT_TRUE(set_manager_running(s, 9, false));
    EXPECT_EQ(s.managers[0].state, ManagerRunState::Paused);
    EXPECT_FALSE(s.managers[0].active_decision_id);
    EXPECT_FALSE(s.managers[0].wake_on_report);
    EXPECT_EQ(s.managers[0].run_task_ids, (std::vector<std::uint64_t>{1, 3, 4}));
    // An explicit pause holds against the next trigger.
    ASSERT_TRUE(record_manager_trigger(s, 9, ManagerTriggerKind::WorkerReport, 3, 1, "Task 3 submitted", {}, 1000));
    EXPECT_EQ(s.managers[0].state, ManagerRunState::Paused);
    EXPECT_EQ(s.pending_events.back().wake_blocked_reason,
              "Explicit user pause blocks automatic wake; trigger retained");
    EXPECT_EQ(set_manager_running(s, 77, true).error(), "Manager role not found");
}

// In this mode the run list is built from the objective downwards and not from the manager's
// scope. The objective itself must be live and in scope, but its descendants are taken whatever
// their state or workspace.
TEST(StatePolicy, UntilCompleteRunsTakeTheObjectiveAndItsDescendants) {
    ManagerSnapshot s = testing::base_state();
    s.managers[0].policy.mode = ManagerMode::UntilComplete;
    const ManagerSnapshot before = s;
    EXPECT_EQ(set_manager_running(s, 9, true).error(), "Choose an objective task before starting Until complete");
    EXPECT_EQ(s, before);

    // 3 is a grandchild listed before its parent 4; 6 belongs to another workspace.
    s.tasks.push_back(testing::valid_task(3));
    s.tasks.push_back(testing::valid_task(4));
    s.tasks.push_back(testing::valid_task(6, 8, 8));
    // The tree is a chain, 1 to 4 to 3 to 6. Task 3 stands before its parent in the list, so a
    // single forward pass over the tasks would reach it too early and miss it along with task 6.
    s.tasks[2].parent_task_id = 4;
    s.tasks[3].parent_task_id = 1;
    s.tasks[4].parent_task_id = 3;
    // Task 3 is done and still belongs to the run as a descendant. The loop below refuses the same
    // task as an objective.
    s.tasks[2].state = ManagedTaskState::Done;
    s.managers[0].policy.objective_task_id = 1;
    ASSERT_TRUE(set_manager_running(s, 9, true));
    // Parents come before their children here, unlike the snapshot order 1, 3, 4, 6 that a scan
    // would give.
    EXPECT_EQ(s.managers[0].run_task_ids, (std::vector<std::uint64_t>{1, 4, 3, 6}));

    // Three ways to fail with one message: task 3 is finished, task 6 is outside the workspace,
    // and task 42 does not exist.
    for (auto objective : {std::uint64_t{3}, std::uint64_t{6}, std::uint64_t{42}}) {
        // Each objective gets its own copy, so the attempts cannot affect one another.
        ManagerSnapshot t = s;
        t.managers[0].policy.objective_task_id = objective;
        EXPECT_EQ(set_manager_running(t, 9, true).error(), "Objective must be a live task inside this manager's scope")
            << objective;
    }
}

// The name must hold something besides whitespace and fit in 100 bytes, and the model may be empty
// but not exceed 200. Workspace and group ids of 0 are refused. A refusal shares its message with
// the capacity limit.
TEST(StatePolicy, WorkerTemplates) {
    struct Case {
        const char* name;
        std::uint64_t workspace, group;
        std::string name_text, model;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"empty model", 1, 2, "Builder", "", true},
        {"model of 200 bytes", 1, 2, "Builder", std::string(200, 'm'), true},
        {"model of 201 bytes", 1, 2, "Builder", std::string(201, 'm'), false},
        {"blank name", 1, 2, " \t", "m", false},
        {"name of 100 bytes", 1, 2, std::string(100, 'n'), "m", true},
        {"name of 101 bytes", 1, 2, std::string(101, 'n'), "m", false},
        {"workspace 0", 0, 2, "Builder", "m", false},
        {"group 0", 1, 0, "Builder", "m", false},
    };
    for (const Case& c : cases) {
        ManagerSnapshot s = testing::base_state();
        auto r = create_worker_template(s, c.workspace, c.group, c.name_text, ProviderCli::ClaudeCode, c.model, true);
        EXPECT_EQ(r.ok(), c.accepted) << c.name;
        if (!r) {
            EXPECT_EQ(r.error(), "Invalid worker template or template capacity reached") << c.name;
            // A refused template must leave no audit record either. The check relies on base_state
            // starting with both lists empty.
            EXPECT_TRUE(s.templates.empty() && s.audit.empty()) << c.name;
        }
    }
    ManagerSnapshot s = testing::base_state();
    auto id = create_worker_template(s, 1, 2, "Builder", ProviderCli::ClaudeCode, "model", true);
    ASSERT_TRUE(id);
    // The id is taken from the snapshot's next_id, 100 in the base state, and the audit record
    // names the template by the same number as text.
    EXPECT_EQ(*id, 100u);
    EXPECT_EQ(s.templates.back(), (WorkerTemplate{100, 1, 2, "Builder", ProviderCli::ClaudeCode, "model", true}));
    EXPECT_EQ(s.audit.back(), (AuditRecord{1, "user", "create_template", "100"}));
    while (s.templates.size() < 256) s.templates.push_back(s.templates.back());
    // The list was filled to 256 with copies of one template, so capacity goes by the number of
    // entries and not by distinct ids. An empty model is valid, as the first row shows, which
    // leaves the full list as the cause of the refusal.
    EXPECT_EQ(create_worker_template(s, 1, 2, "Builder", ProviderCli::ClaudeCode, "", false).error(),
              "Invalid worker template or template capacity reached");
}

}  // namespace
}  // namespace vantoril::manager
