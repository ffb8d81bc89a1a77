/*
 * Runs create_task against fresh copies of a shared base state and checks its result, its error
 * text and what it leaves in the snapshot. One valid command serves as the starting point: the
 * refusal table breaks one condition per row, while the other tests extend the command or use it
 * as it is. An empty actor stands for the user and a number for an agent, which decides both the
 * scope checks and the records made. The last test measures the composed assignment prompt to find
 * the exact size at which creation is refused.
 */
#include <gtest/gtest.h>

#include "manager/assignment_prompt.h"
#include "manager/manager_tasks.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

// Accepted as it stands, with parent, dependencies and reviewer left unset, so a refusal in the
// table comes from that row's change.
CreateTaskCommand command() {
    CreateTaskCommand c;
    c.title = "Write the parser";
    c.description = "Parse it";
    c.acceptance_criteria = "Tests pass";
    c.group_id = 2;
    return c;
}

TEST(Core2Tasks, CreateTaskRefusals) {
    struct Row {
        const char* name;
        ManagerActor actor;
        // May alter the snapshot, the command or both, just before create_task runs.
        std::function<void(ManagerSnapshot&, CreateTaskCommand&)> change;
        std::string error;
    };
    // The two group rows reach different checks: group 77 gives no workspace at all, while
    // replacing the group list still lets the workspace be inferred and fails later.
    const std::vector<Row> rows = {
        {"capacity", std::nullopt,
         [](ManagerSnapshot& s, CreateTaskCommand&) {
             s.tasks.clear();
             // 1000 stored tasks are the limit, so the next one is refused. next_id is then moved
             // past the ids 1 to 1000 used here.
             for (std::uint64_t i = 1; i <= 1000; ++i) s.tasks.push_back(testing::valid_task(i));
             s.next_id = 2000;
         },
         "Managed task capacity reached"},
        {"unknown group", std::nullopt, [](ManagerSnapshot&, CreateTaskCommand& c) { c.group_id = 77; },
         "Cannot infer workspace for the selected group"},
        {"unregistered actor", 55, [](ManagerSnapshot&, CreateTaskCommand&) {}, "Actor agent is not registered"},
        {"agent outside its scope", 10, [](ManagerSnapshot&, CreateTaskCommand&) {},
         "Actor cannot operate outside its manager scope"},
        {"group gone from the workspace", std::nullopt,
         [](ManagerSnapshot& s, CreateTaskCommand&) { s.groups = {GroupRecord{3, 1, "Another room"}}; },
         "Task group no longer exists in this workspace"},
        {"parent missing", std::nullopt, [](ManagerSnapshot&, CreateTaskCommand& c) { c.parent_task_id = 50; },
         "Parent task not found"},
        {"parent revision", std::nullopt,
         [](ManagerSnapshot&, CreateTaskCommand& c) {
             // Parent task 1 exists at revision 1, so expecting 9 is a mismatch and not a missing
             // parent.
             c.parent_task_id = 1;
             c.expected_parent_revision = 9;
         },
         "Parent task revision or workspace changed"},
        {"dependency outside", std::nullopt,
         [](ManagerSnapshot& s, CreateTaskCommand& c) {
             // Index 1 holds task 2. Moving it to workspace 3 puts it outside workspace 1, which
             // the command's group 2 belongs to.
             s.tasks[1].workspace_id = 3;
             c.dependencies = {2};
         },
         "Task dependency is missing or outside the workspace"},
        {"reviewer outside", std::nullopt,
         [](ManagerSnapshot&, CreateTaskCommand& c) { c.reviewer_id = 99; },
         "Reviewer is not eligible in this workspace"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so one row's changes cannot cause another row's refusal.
        ManagerSnapshot s = base_state();
        CreateTaskCommand c = command();
        row.change(s, c);
        auto r = create_task(s, row.actor, c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.error);
    }
}

TEST(Core2Tasks, CreateTaskRecordsEventsAndAudit) {
    ManagerSnapshot s = base_state();
    s.managers[0].policy.mode = ManagerMode::AlwaysAvailable;
    CreateTaskCommand c = command();
    c.parent_task_id = 1;
    c.expected_parent_revision = 1;
    c.dependencies = {2};
    c.reviewer_id = 9;
    auto r = create_task(s, std::nullopt, c);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Created task 100");
    EXPECT_FALSE(r->follow_up.has_value());
    const ManagedTask& t = s.tasks.back();
    EXPECT_EQ(t.id, 100u);
    // The command names no workspace; it is derived from group 2.
    EXPECT_EQ(t.workspace_id, 1u);
    EXPECT_EQ(t.state, ManagedTaskState::Todo);
    EXPECT_EQ(t.attempt, 1u);
    EXPECT_EQ(t.revision, 1u);
    EXPECT_EQ(t.dependencies, (std::vector<std::uint64_t>{2}));
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].summary, "User created task 100");
    EXPECT_EQ(s.audit.back().action, "create_task");
    EXPECT_EQ(s.audit.back().detail, "100");

    // A manager agent's task joins its run.
    auto by_manager = create_task(s, 9, command());
    ASSERT_TRUE(by_manager.ok()) << by_manager.error();
    // Only the manager's own task is listed; task 100, created by the user, did not join the run.
    EXPECT_EQ(s.managers[0].run_task_ids, (std::vector<std::uint64_t>{s.tasks.back().id}));
    EXPECT_EQ(by_manager->message, "Created task " + std::to_string(s.tasks.back().id));
    // Still the one event from the user's task: a manager is not notified of a task it created
    // itself.
    EXPECT_EQ(s.pending_events.size(), 1u);
}

TEST(Core2Tasks, CompositionGateHoldsAt64KiB) {
    CreateTaskCommand c = command();
    // Mirrors the task create_task would build, including id 100 and the first attempt and
    // revision, so that both give a prompt of the same length.
    ManagedTask probe;
    probe.id = 100;
    probe.workspace_id = 1;
    probe.group_id = 2;
    probe.title = c.title;
    probe.acceptance_criteria = c.acceptance_criteria;
    probe.attempt = 1;
    probe.revision = 1;
    probe.description = "x";
    // Subtracting the one-character description leaves the fixed part of the prompt. If that were
    // 536 bytes, the description below would get 65000.
    const std::size_t base = compose_assignment_prompt(probe, 1, 2, std::nullopt).size() - 1;
    c.description = std::string(65536 - base, 'd');
    probe.description = c.description;
    // Confirms that the rest of the prompt does not grow with the description; otherwise the
    // boundary would be missed.
    ASSERT_EQ(compose_assignment_prompt(probe, 1, 2, std::nullopt).size(), 65536u);

    ManagerSnapshot at = base_state();
    EXPECT_TRUE(create_task(at, std::nullopt, c).ok());

    // A second snapshot keeps the new task's id at 100, so the extra character is the only
    // difference: 65536 passes and 65537 is refused.
    ManagerSnapshot over = base_state();
    c.description += 'd';
    auto refused = create_task(over, std::nullopt, c);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "refused, no effect: assignment_composition gate limit=65536 actual=65537; move "
                               "description or acceptance_criteria to a pinned plan reference");
}

}  // namespace
}  // namespace vantoril::manager
