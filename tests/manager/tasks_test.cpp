/*
 * These tests drive the manager's task and launch commands against an in-memory ManagerSnapshot
 * and check both the returned result and the records left behind. The usual path is a fresh base
 * snapshot, a small change to it or to the command, a call to create_task, assign_task or
 * launch_worker, then a look at tasks, deliveries, launches, pending events and audit entries.
 * Refusal texts are compared word for word, so rewording a message in the manager code breaks the
 * matching row here. The later launch tests go through run instead and also compare the serialized
 * snapshot before and after a refusal. Snapshots are rebuilt for each table row, so rows don't
 * depend on one another.
 */
#include <gtest/gtest.h>

#include "manager/assignment_prompt.h"
#include "manager/manager_tasks.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

// A command that create_task accepts on an unchanged base state. Group 2 matters: base_state has
// no record for it that must be kept in step, and the workspace is found through an agent in that
// group. Rows change one thing at a time from here, so a refusal can be traced to that change.
CreateTaskCommand command() {
    CreateTaskCommand c;
    c.title = "Write the parser";
    c.description = "Parse it";
    c.acceptance_criteria = "Tests pass";
    c.group_id = 2;
    return c;
}

// Each row breaks one precondition and expects the exact text of that refusal. The actor is either
// empty, meaning the user, or an agent id; 55 is not registered at all, while 10 is registered but
// manages nothing, and the two give different errors.
TEST(ManagerTasks, CreateTaskRefusals) {
    struct Row {
        const char* name;
        ManagerActor actor;
        // Runs on the row's own snapshot and command just before the call, so it may change either
        // one or both.
        std::function<void(ManagerSnapshot&, CreateTaskCommand&)> change;
        std::string error;
    };
    // Two pairs are easy to mix up. An unknown group 77 fails while the workspace is being
    // inferred, but group 2 with a group list that names just room 3 gets past that step and fails
    // as a group that is gone. A parent with no expected revision gets the same error as one with
    // a wrong revision, so leaving the field out does not skip the check.
    const std::vector<Row> rows = {
        {"capacity", std::nullopt,
         [](ManagerSnapshot& s, CreateTaskCommand&) {
             s.tasks.clear();
             // Exactly 1000 tasks are already present, so the refused one would be number 1001.
             for (std::uint64_t i = 1; i <= 1000; ++i) s.tasks.push_back(testing::valid_task(i));
             // Ids 1 to 1000 are now taken, and the next id has to lie above them or a new record
             // could collide with an existing task.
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
        {"parent without an expected revision", std::nullopt,
         [](ManagerSnapshot&, CreateTaskCommand& c) { c.parent_task_id = 1; },
         "Parent task revision or workspace changed"},
        {"parent revision", std::nullopt,
         [](ManagerSnapshot&, CreateTaskCommand& c) {
             c.parent_task_id = 1;
             // Task 1 is at revision 1 in the base state, so 9 can't match.
             c.expected_parent_revision = 9;
         },
         "Parent task revision or workspace changed"},
        {"dependency outside", std::nullopt,
         [](ManagerSnapshot& s, CreateTaskCommand& c) {
             // The dependency still exists, but now in workspace 3 while the new task belongs to
             // workspace 1. Existence alone is not enough.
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
        ManagerSnapshot s = base_state();
        CreateTaskCommand c = command();
        row.change(s, c);
        auto r = create_task(s, row.actor, c);
        // A fatal check, because error() is meaningful only on a failed result. It also ends the
        // whole test, so rows after a wrongly accepted one do not run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.error);
    }
}

// Follows one fully filled command through to its records, then repeats the call as a manager
// agent to show what differs: the task joins that manager's run and no further event is queued.
TEST(ManagerTasks, CreateTaskRecordsEventsAndAudit) {
    ManagerSnapshot s = base_state();
    // An on-demand manager gets no event for a new task, so without this line pending_events would
    // stay empty.
    s.managers[0].policy.mode = ManagerMode::AlwaysAvailable;
    CreateTaskCommand c = command();
    c.parent_task_id = 1;
    c.expected_parent_revision = 1;
    // Task 2 is not yet accepted here, and creation allows that. The dependency has to be accepted
    // only when the task is assigned, where the same {2} is refused.
    c.dependencies = {2};
    c.reviewer_id = 9;
    auto r = create_task(s, std::nullopt, c);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Created task 100");
    EXPECT_FALSE(r->follow_up.has_value());
    // This reference points into s.tasks. The second create_task below adds another element, which
    // can move the vector's storage, so t must not be read after that call.
    const ManagedTask& t = s.tasks.back();
    EXPECT_EQ(t.id, 100u);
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
    // Only the second task is listed: the one the user created did not join the manager's run.
    EXPECT_EQ(s.managers[0].run_task_ids, (std::vector<std::uint64_t>{s.tasks.back().id}));
    EXPECT_EQ(by_manager->message, "Created task " + std::to_string(s.tasks.back().id));
    // Still the single event from the user's task. Manager 9 is not notified about a task it
    // created itself.
    EXPECT_EQ(s.pending_events.size(), 1u);
}

// Checks how a new task gets its workspace and which managers hear about it. A group record
// decides the workspace when there is one: with group 2 recorded under workspace 5 the task lands
// in 5, although the agent in that group would give 1.
TEST(ManagerTasks, CreateTaskWorkspaceAndCoveringEvents) {
    // Takes the record by value and returns the changed copy, so it can be used inside the braces
    // that build the managers list.
    auto always = [](ManagerRecord m) {
        m.policy.mode = ManagerMode::AlwaysAvailable;
        return m;
    };
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        std::uint64_t workspace;
        // Manager ids in the order their events are queued. The comparison is on the whole vector,
        // so a changed order fails as well as a missing or extra event.
        std::vector<std::uint64_t> event_targets;
    };
    const std::vector<Row> rows = {
        {"group known only from an agent, on-demand manager", [](ManagerSnapshot&) {}, 1, {}},
        {"group record of another workspace",
         [](ManagerSnapshot& s) { s.groups = {GroupRecord{2, 5, "Room"}}; }, 5, {}},
        {"always-available covering roles in order",
         [&](ManagerSnapshot& s) {
             s.agents.push_back(testing::live_agent(11));
             s.agents.push_back(testing::live_agent(12));
             s.agents.push_back(testing::live_agent(13, 1, 3));
             // Of these four, 12 is left out because it is on demand and 13 because it belongs to
             // room 3 while the task is in group 2. Room manager 11 and workspace manager 9
             // remain, giving {11, 9}.
             s.managers = {always(testing::room_manager(11)), testing::room_manager(12),
                           always(testing::room_manager(13, 1, 3)), always(testing::workspace_manager(9))};
         },
         1, {11, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = base_state();
        row.change(s);
        auto r = create_task(s, std::nullopt, command());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(s.tasks.back().workspace_id, row.workspace);
        std::vector<std::uint64_t> targets;
        for (const PendingManagerEvent& e : s.pending_events) {
            EXPECT_EQ(e.summary, "User created task " + std::to_string(s.tasks.back().id));
            targets.push_back(e.manager_id);
        }
        EXPECT_EQ(targets, row.event_targets);
    }
}

// Pins the size limit on both sides: a composed prompt of 65536 bytes is accepted and one of 65537
// is refused. The limit applies to the whole prompt, not to the description, so the test first
// measures the text around the description.
TEST(ManagerTasks, CompositionGateHoldsAt64KiB) {
    CreateTaskCommand c = command();
    // The probe must repeat the values create_task will give the real task, including id 100,
    // because the prompt's length is measured from it. A field that differs in printed length
    // would move the boundary.
    ManagedTask probe;
    probe.id = 100;
    probe.workspace_id = 1;
    probe.group_id = 2;
    probe.title = c.title;
    probe.acceptance_criteria = c.acceptance_criteria;
    probe.attempt = 1;
    probe.revision = 1;
    probe.description = "x";
    // Composed with a one-byte description and reduced by that byte, this leaves the length of the
    // surrounding text. A description of 65536 - base bytes then fills the prompt to the limit
    // exactly.
    const std::size_t base = compose_assignment_prompt(probe, 1, 2, std::nullopt).size() - 1;
    c.description = std::string(65536 - base, 'd');
    probe.description = c.description;
    // Proves the arithmetic before it is relied on. If the prompt did not grow byte for byte with
    // the description, the test stops here and not at a misleading boundary result.
    ASSERT_EQ(compose_assignment_prompt(probe, 1, 2, std::nullopt).size(), 65536u);

    ManagerSnapshot at = base_state();
    EXPECT_TRUE(create_task(at, std::nullopt, c).ok());

    // A second snapshot, since the first already holds an accepted task and its next id has moved
    // past 100.
    ManagerSnapshot over = base_state();
    c.description += 'd';
    auto refused = create_task(over, std::nullopt, c);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "refused, no effect: assignment_composition gate limit=65536 actual=65537; move "
                               "description or acceptance_criteria to a pinned plan reference");
}

}  // namespace
}  // namespace vantoril::manager

namespace vantoril::manager {
namespace {

// The argument order differs from the struct's: here it is task, agent, revision, while
// AssignTaskCommand takes task, revision, agent. The values are all integers, so a swap would
// compile. The defaults give task 1 at revision 1 to agent 10.
AssignTaskCommand assign(std::uint64_t task = 1, std::uint64_t agent = 10, std::uint64_t revision = 1) {
    return AssignTaskCommand{task, revision, agent};
}

// The payload is the composed brief, then a line on how to reach the reviewer, then how to submit.
// The last two depend on the worker's provider: Codex is told to call the tools natively, KiroCli
// to pipe JSON into the app bridge.
TEST(ManagerTasks, AssignToAWorkerQueuesTheAssignment) {
    struct Row {
        ProviderCli provider;
        std::string help;
        // Both texts quote expected_task_revision 2, not 1, because the assignment itself raises
        // the revision and the worker has to report against the new one.
        std::string submit_start;
    };
    const std::vector<Row> rows = {
        {ProviderCli::Codex,
         "\nTo ask a question or report a blocker before finishing, send a quarryden_message to Agent 9.",
         "\nSubmit the final result through native quarryden_report with operation=submit, task_id=1, attempt=1, "
         "expected_task_revision=2 (or the newer task_revision returned by declare_steps), summary and evidence."},
        {ProviderCli::KiroCli,
         "\nTo ask a question or report a blocker before finishing, message Agent 9 through the app bridge: printf "
         "'%s' '{\"agent\":\"Agent 9\",\"text\":\"your message\"}' | \"$BRINMARSH_QUARRYDEN_EXE\" --quarryden-tool "
         "quarryden_message - report-1 . Use a new request ID per message; reuse one only to retry the same message.",
         "\nUse the app bridge for every quarryden_report operation (declare_steps, update_step, and submit). After "
         "writing a plan with ordinary file tools, declare it with implementation_plan {\"name\":\"your-plan-name\"}; "
         "expected_revision is optional only for this file path, and Quarryden pins the exact file it reads. Submit "
         "the final result through the bridge, replacing expected_task_revision below with the newer task_revision "
         "returned by declare_steps: printf '%s' '{\"operation\":\"submit\",\"task_id\":1,\"attempt\":1,"
         "\"expected_task_revision\":2,\"summary\":\"your summary\",\"evidence\":[{\"label\":\"test or artifact\","
         "\"reference\":\"path or command\"}]}' | \"$BRINMARSH_QUARRYDEN_EXE\" --quarryden-tool quarryden_report - "
         "report-1-1-1 . Reuse that request ID only to retry the same report."},
    };
    for (const Row& row : rows) {
        ManagerSnapshot s = testing::base_state();
        // agents[1] is agent 10, the default target of assign(); agents[0] is the reviewer, agent
        // 9.
        s.agents[1].provider = row.provider;
        auto r = assign_task(s, std::nullopt, assign());
        ASSERT_TRUE(r.ok()) << r.error();
        // The follow-up names this delivery's id, so the caller dispatches the very record that
        // was queued here.
        const Delivery& d = s.deliveries.back();
        EXPECT_EQ(r->message, "Queued task 1 for agent 10");
        EXPECT_EQ(r->follow_up, (CommandFollowUp{DispatchFollowUp{d.id}}));
        // Built from a fresh task 1, because s.tasks[0] has already been changed by the
        // assignment.
        const std::string brief = compose_assignment_prompt(testing::valid_task(1), 1, 2, std::nullopt);
        EXPECT_EQ(d.payload, brief + row.help + row.submit_start);
        EXPECT_EQ(d.kind, DeliveryKind::Assignment);
        EXPECT_EQ(d.task_attempt, 1u);
        const ManagedTask& t = s.tasks[0];
        EXPECT_EQ(t.state, ManagedTaskState::Queued);
        EXPECT_EQ(t.assignee_id, 10u);
        EXPECT_EQ(t.reviewer_id, 9u);
        EXPECT_EQ(t.revision, 2u);
        EXPECT_EQ(s.audit.back().action, "assign_task");
        EXPECT_EQ(s.audit.back().detail, "1 -> 10");
    }
}

// The reviewer's display name appears twice in the help line, once as plain text and once inside
// JSON within a single-quoted shell word. Only the second place needs escaping: a double quote
// becomes \" for JSON, and a single quote becomes '\'' to close the shell word, add a literal
// quote and reopen it. So O'Brien "QA" is written O'\''Brien \"QA\".
TEST(ManagerTasks, BridgeHelpLineKeepsTheReviewerNameQuoted) {
    // Starts with the single quote that ends printf's JSON argument, which the row's help text
    // leaves open.
    const std::string tail =
        R"(' | "$BRINMARSH_QUARRYDEN_EXE" --quarryden-tool quarryden_message - report-1 . Use a new request ID per )"
        "message; reuse one only to retry the same message.";
    struct Row {
        const char* name;
        std::string reviewer;
        bool reviewer_active;
        std::string help;  // empty: no help line
    };
    // In the third name the quotes would end the shell word early if copied as they are, and the
    // text after them would run as a command. Escaped, the whole name stays one piece of data. An
    // inactive reviewer gets no help line, yet the assignment still succeeds.
    const std::vector<Row> rows = {
        {"plain name", "Agent 9", true,
         R"(message Agent 9 through the app bridge: printf '%s' '{"agent":"Agent 9","text":"your message"})"},
        {"quotes in the name", R"(O'Brien "QA")", true,
         R"(message O'Brien "QA" through the app bridge: printf '%s' '{"agent":"O'\''Brien \"QA\"",)"
         R"("text":"your message"})"},
        {"a shell command in the name", "x'; rm -rf ~; echo '", true,
         R"(message x'; rm -rf ~; echo ' through the app bridge: printf '%s' '{"agent":"x'\''; rm -rf ~; )"
         R"(echo '\''","text":"your message"})"},
        {"inactive reviewer", "Agent 9", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = testing::base_state();
        s.agents[0].display_name = row.reviewer;
        s.agents[0].active = row.reviewer_active;
        s.agents[1].provider = ProviderCli::KiroCli;
        auto r = assign_task(s, std::nullopt, assign());
        ASSERT_TRUE(r.ok()) << r.error();
        const std::string& payload = s.deliveries.back().payload;
        const std::string brief = compose_assignment_prompt(testing::valid_task(1), 1, 2, std::nullopt);
        const std::string submit = "\nUse the app bridge for every quarryden_report operation";
        // rfind with position 0 tests for a prefix. It must hold before the next line cuts at
        // brief.size().
        ASSERT_EQ(payload.rfind(brief, 0), 0u);
        // Takes what lies between the brief and the submit section. If the submit text were not
        // found, the count would be huge, substr would run to the end of the payload, and the
        // comparison below would fail.
        const std::string added = payload.substr(brief.size(), payload.find(submit, brief.size()) - brief.size());
        if (row.help.empty()) {
            EXPECT_EQ(added, "");
            continue;
        }
        EXPECT_EQ(added, "\nTo ask a question or report a blocker before finishing, " + row.help + tail);
    }
}

// The default command is valid on the base state, so each refusal comes from the row's change.
// Agent 9 is a manager that has not been started, so naming it as the target is treated as
// delegation and not as ordinary work.
TEST(ManagerTasks, AssignRefusals) {
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&, AssignTaskCommand&)> change;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"unknown task", [](ManagerSnapshot&, AssignTaskCommand& c) { c.task_id = 50; }, "Task not found"},
        {"revision", [](ManagerSnapshot&, AssignTaskCommand& c) { c.expected_task_revision = 5; },
         "Task revision changed"},
        {"state", [](ManagerSnapshot& s, AssignTaskCommand&) { s.tasks[0].state = ManagedTaskState::Done; },
         "Task is not assignable in its current state"},
        {"dependency", [](ManagerSnapshot& s, AssignTaskCommand&) { s.tasks[0].dependencies = {2}; },
         "Task dependencies must be accepted before assignment"},
        {"unknown agent", [](ManagerSnapshot&, AssignTaskCommand& c) { c.agent_id = 70; },
         "Agent status target is not registered"},
        {"stopped agent",
         [](ManagerSnapshot& s, AssignTaskCommand&) {
             s.agents[1].active = false;
         },
         "Assignment target is not an active structured agent"},
        {"other group", [](ManagerSnapshot& s, AssignTaskCommand&) { s.agents[1].group_id = 7; },
         "Assignment target must belong to the task group"},
        {"busy with a task",
         [](ManagerSnapshot& s, AssignTaskCommand&) {
             // An Accepted delivery that is not a message means the worker is in the middle of a
             // task. It is no longer queued, hence phase=Busy together with queued_count=0 in the
             // error.
             Delivery d = testing::queued_delivery(30, 1, 10);
             d.state = DeliveryState::Accepted;
             s.deliveries = {d};
         },
         "Worker is not assignable: phase=Busy, status_revision=1, queued_count=0, reason=none. Inspect the canonical "
         "agent status and settle or stop genuine work before retrying."},
        {"own reviewer", [](ManagerSnapshot& s, AssignTaskCommand&) { s.tasks[0].reviewer_id = 10; },
         "Worker cannot be its own reviewer"},
        {"manager not running", [](ManagerSnapshot&, AssignTaskCommand& c) { c.agent_id = 9; },
         "Start the receiving manager before delegating an objective to it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = testing::base_state();
        AssignTaskCommand c = assign();
        row.change(s, c);
        auto r = assign_task(s, std::nullopt, c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), row.error);
    }
}

// Shows when a worker that looks occupied may still be given work, and which attempt number the
// assignment gets. The number must be the same on the task and on its delivery.
TEST(ManagerTasks, AssignAvailabilityAndAttempt) {
    // Differs from the refused busy case only in kind: a worker answering a message may still have
    // an assignment queued behind that turn.
    auto message_turn = [](ManagerSnapshot& s) {
        Delivery d = testing::queued_delivery(30, 1, 10);
        d.kind = DeliveryKind::Message;
        d.state = DeliveryState::Accepted;
        s.deliveries = {d};
    };
    struct Row {
        const char* name;
        std::function<void(ManagerSnapshot&)> change;
        std::string error;  // empty: accepted
        // Read only for accepted rows; refused ones carry 0 and leave the loop earlier.
        std::uint32_t attempt;
    };
    // The attempt stays 1 for a first assignment and becomes 2 after a failure. It also becomes 2
    // when a delivery for task 1, attempt 1 already exists, even though the task itself never
    // failed, so that two deliveries don't share a task and attempt pair. A dependency in
    // AwaitingReview does not count as accepted.
    const std::vector<Row> rows = {
        {"idle worker, first assignment", [](ManagerSnapshot&) {}, "", 1},
        {"busy with a message turn", message_turn, "", 1},
        {"again after failing", [](ManagerSnapshot& s) { s.tasks[0].state = ManagedTaskState::Failed; }, "", 2},
        {"attempt already delivered",
         [](ManagerSnapshot& s) {
             Delivery d = testing::queued_delivery(31, 1, 10);
             d.task_id = 1;
             d.task_attempt = 1;
             d.state = DeliveryState::Finished;
             s.deliveries = {d};
         },
         "", 2},
        {"dependency awaiting review",
         [](ManagerSnapshot& s) {
             s.tasks[1].state = ManagedTaskState::AwaitingReview;
             s.tasks[0].dependencies = {2};
         },
         "Task dependencies must be accepted before assignment", 0},
        {"dispatch paused while idle", [](ManagerSnapshot& s) { s.agents[1].status.dispatch_paused = true; },
         "Worker is not assignable: phase=Paused, status_revision=1, queued_count=0, reason=none. Inspect the "
         "canonical agent status and settle or stop genuine work before retrying.",
         0},
        {"dispatch paused in a message turn",
         [&](ManagerSnapshot& s) {
             message_turn(s);
             // The pause wins over the message exception: the same turn without it is accepted.
             // The error still reports phase=Busy, since the turn is what the worker is doing, so
             // the phase alone does not explain this refusal.
             s.agents[1].status.dispatch_paused = true;
         },
         "Worker is not assignable: phase=Busy, status_revision=1, queued_count=0, reason=none. Inspect the "
         "canonical agent status and settle or stop genuine work before retrying.",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = testing::base_state();
        row.change(s);
        auto r = assign_task(s, std::nullopt, assign());
        if (!row.error.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), row.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(s.tasks[0].attempt, row.attempt);
        EXPECT_EQ(s.deliveries.back().task_attempt, row.attempt);
        EXPECT_EQ(s.tasks[0].state, ManagedTaskState::Queued);
    }
}

// Assigning to a running manager delegates instead of queueing a delivery: the task goes straight
// to Running, joins the manager's run, and the instructions travel as a pending event. Starting
// from a cancelled task also covers resumption, which begins attempt 2.
TEST(ManagerTasks, DelegationAndResumedCancellation) {
    ManagerSnapshot s = testing::base_state();
    s.agents.push_back(testing::live_agent(11));
    s.managers.push_back(testing::room_manager(11));
    // Without this the call would be refused with the request to start the manager first.
    s.managers[1].state = ManagerRunState::Running;
    s.tasks[0].state = ManagedTaskState::Cancelled;
    s.tasks[0].cancellation = CancellationRecord{};
    auto r = assign_task(s, std::nullopt, assign(1, 11));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->message, "Delegated objective 1 to manager 11");
    EXPECT_FALSE(r->follow_up.has_value());
    const ManagedTask& t = s.tasks[0];
    EXPECT_EQ(t.state, ManagedTaskState::Running);
    EXPECT_EQ(t.attempt, 2u);
    EXPECT_EQ(t.reviewer_id, 9u);
    EXPECT_FALSE(t.cancellation.has_value());
    // The cancellation record is moved to the history, not dropped, so the task no longer reads as
    // cancelled but the evidence stays.
    EXPECT_EQ(t.prior_cancellations.size(), 1u);
    EXPECT_EQ(s.managers[1].run_task_ids, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].summary.rfind("Delegated objective 1: coordinate child work and submit_result only "
                                                "after reviewing it.\n",
                                                0),
              0u);
    // Resuming has its own audit action in place of assign_task.
    EXPECT_EQ(s.audit.back().action, "resume_cancelled_task");
    EXPECT_EQ(s.audit.back().detail, "task=1 attempt=2 assignee=11; prior evidence retained");
}

// Template 40 in room 2, approved for the workspace manager (agent 9).
ManagerSnapshot launch_state() {
    ManagerSnapshot s = testing::base_state();
    WorkerTemplate t;
    t.id = 40;
    t.workspace_id = 1;
    t.group_id = 2;
    t.name = "coder";
    s.templates = {t};
    // Needed when agent 9 asks for the launch. The user may launch from the template without such
    // an approval.
    s.managers[0].policy.allowed_templates = {40};
    return s;
}

// Calls launch_worker directly to check who may launch what and when a task is free for a new
// worker. An accepted launch only queues an intent holding the request.
TEST(ManagerTasks, LaunchWorker) {
    auto state = launch_state;
    auto launch = [](std::uint64_t task_state_id) {
        // Zero stands for no task; rows that need one set c.task_id afterwards.
        return LaunchWorkerCommand{40, 2, "Coder", task_state_id == 0 ? std::nullopt : std::optional(task_state_id)};
    };
    // An earlier launch for task 1. Finished alone does not free the task: until
    // assignment_complete is set, the new worker is still due to receive it, and a second launch
    // would compete for the same work.
    auto reserved = [](DeliveryState st, bool complete) {
        LaunchIntent l;
        l.id = 60;
        l.state = st;
        l.assignment_complete = complete;
        l.effect.value = CommandEffect::LaunchWorker{40, 2, "Old", 1};
        return l;
    };
    struct Row {
        const char* name;
        ManagerActor actor;
        std::function<void(ManagerSnapshot&, LaunchWorkerCommand&)> change;
        std::string error;  // empty: accepted
    };
    const std::vector<Row> rows = {
        {"user, no task", std::nullopt, [](ManagerSnapshot&, LaunchWorkerCommand&) {}, ""},
        {"manager with an approved template", 9, [](ManagerSnapshot&, LaunchWorkerCommand&) {}, ""},
        {"unknown template", std::nullopt, [](ManagerSnapshot&, LaunchWorkerCommand& c) { c.template_id = 41; },
         "Worker template not found"},
        {"other group", std::nullopt, [](ManagerSnapshot&, LaunchWorkerCommand& c) { c.group_id = 3; },
         "Worker template is not approved for the selected group"},
        {"template not approved", 9,
         [](ManagerSnapshot& s, LaunchWorkerCommand&) { s.managers[0].policy.allowed_templates.clear(); },
         "Worker template was not approved for this manager"},
        {"unknown task", std::nullopt, [](ManagerSnapshot&, LaunchWorkerCommand& c) { c.task_id = 77; },
         "Launch task not found"},
        {"task of another group", std::nullopt,
         [](ManagerSnapshot& s, LaunchWorkerCommand& c) {
             s.tasks[0].group_id = 3;
             c.task_id = 1;
         },
         "Launch task is outside the template scope"},
        {"cancelled task", std::nullopt,
         [](ManagerSnapshot& s, LaunchWorkerCommand& c) {
             s.tasks[0].state = ManagedTaskState::Cancelled;
             c.task_id = 1;
         },
         "Launch task is already assigned or is not eligible"},
        {"finished launch without its assignment", std::nullopt,
         [&](ManagerSnapshot& s, LaunchWorkerCommand& c) {
             s.launches = {reserved(DeliveryState::Finished, false)};
             c.task_id = 1;
         },
         "A worker launch is already reserved for this task"},
        {"finished launch with its assignment", std::nullopt,
         [&](ManagerSnapshot& s, LaunchWorkerCommand& c) {
             s.launches = {reserved(DeliveryState::Finished, true)};
             c.task_id = 1;
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = state();
        LaunchWorkerCommand c = launch(0);
        row.change(s, c);
        auto r = launch_worker(s, row.actor, c);
        if (!row.error.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), row.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->message, "Worker launch queued for Coder");
        const LaunchIntent& l = s.launches.back();
        EXPECT_EQ(l.state, DeliveryState::Queued);
        EXPECT_EQ(l.requested_by, row.actor);
        // Uses c.task_id after the row's change, so the last row expects task 1 in the effect and
        // the other accepted rows expect none.
        EXPECT_EQ(l.effect.value, (decltype(l.effect.value){CommandEffect::LaunchWorker{40, 2, "Coder", c.task_id}}));
    }
}

// Carries no task, so the one-launch-per-task rule can't interfere with the tests on list size.
// With no requester given it belongs to the person.
LaunchIntent launch_intent(std::uint64_t id, DeliveryState state, ManagerActor by = std::nullopt) {
    LaunchIntent l;
    l.id = id;
    l.state = state;
    l.requested_by = by;
    l.effect.value = CommandEffect::LaunchWorker{40, 2, "Worker " + std::to_string(id), std::nullopt};
    return l;
}

// `launches` full: these first, then queued launches of the person.
void fill_launches(ManagerSnapshot& s, std::vector<LaunchIntent> first) {
    // The filler belongs to the person, who has no share, so a refusal for an agent comes from the
    // full list and not from its own share. Ids come from allocate_id to stay unique within the
    // snapshot.
    s.launches = std::move(first);
    while (s.launches.size() < kLaunchIntentLimit)
        s.launches.push_back(launch_intent(allocate_id(s), DeliveryState::Queued));
}

// Wrapped as a ManagerCommand because the tests below go through run.
ManagerCommand launch_coder(std::string name = "Coder") {
    return ManagerCommand{LaunchWorkerCommand{40, 2, std::move(name), std::nullopt}};
}

// Searches by id because positions shift when an older launch is removed.
bool holds_launch(const ManagerSnapshot& s, std::uint64_t id) {
    return std::any_of(s.launches.begin(), s.launches.end(), [&](const LaunchIntent& l) { return l.id == id; });
}

// In a full list a settled launch gives way to a new one; an open one, or a
// set-up one whose first prompt is still on its way, never does.
TEST(ManagerTasks, AFullLaunchListMakesRoomOnlyFromSettledLaunches) {
    struct Row {
        const char* name;
        DeliveryState state;
        bool assignment_complete;
        std::optional<DeliveryState> first_prompt;  // a message with the launch's correlation
        bool gives_way;
    };
    // Finished needs both assignment_complete and a first prompt that is finished, failed or
    // absent. Failed and Cancelled need neither, as no worker is waiting for anything.
    const std::vector<Row> rows = {
        {"queued", DeliveryState::Queued, false, std::nullopt, false},
        {"dispatching", DeliveryState::Dispatching, false, std::nullopt, false},
        {"uncertain after a restart", DeliveryState::Uncertain, false, std::nullopt, false},
        {"cancelling", DeliveryState::Cancelling, false, std::nullopt, false},
        {"started, still setting up", DeliveryState::Finished, false, std::nullopt, false},
        {"started and set up", DeliveryState::Finished, true, std::nullopt, true},
        {"failed", DeliveryState::Failed, false, std::nullopt, true},
        {"cancelled", DeliveryState::Cancelled, false, std::nullopt, true},
        {"set up, first prompt queued", DeliveryState::Finished, true, DeliveryState::Queued, false},
        {"set up, first prompt sent", DeliveryState::Finished, true, DeliveryState::Sent, false},
        // An explicit retry of an uncertain first prompt is still known by its launch.
        {"set up, first prompt uncertain", DeliveryState::Finished, true, DeliveryState::Uncertain, false},
        {"set up, first prompt finished", DeliveryState::Finished, true, DeliveryState::Finished, true},
        {"set up, first prompt failed", DeliveryState::Finished, true, DeliveryState::Failed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerSnapshot s = launch_state();
        // Placed first and followed by 255 queued launches, this is the one entry in the list that
        // could give way.
        LaunchIntent oldest = launch_intent(50, row.state, 9);
        oldest.assignment_complete = row.assignment_complete;
        oldest.agent_id = 10;
        fill_launches(s, {oldest});
        if (row.first_prompt) {
            Delivery d = testing::queued_delivery(60);
            d.kind = DeliveryKind::Message;
            d.state = *row.first_prompt;
            // The text "launch:" plus the launch id is what ties the delivery to launch 50.
            // Removing the launch while that message is open would leave it without its origin.
            d.correlation_id = "launch:50";
            s.deliveries.push_back(d);
        }
        // Taken after the setup, which also uses up ids, so the comparison covers just what run
        // does.
        const std::string before = write_manager_snapshot(s);
        auto r = run(s, 9, launch_coder());
        if (!row.gives_way) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "Manager snapshot exceeds record limits");
            EXPECT_EQ(write_manager_snapshot(s), before);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        // The size stays at the limit: one entry left and one was added at the back.
        EXPECT_EQ(s.launches.size(), kLaunchIntentLimit);
        EXPECT_FALSE(holds_launch(s, 50));
        EXPECT_EQ(std::get<CommandEffect::LaunchWorker>(s.launches.back().effect.value).display_name, "Coder");
    }
}

// A manager whose workers all fail to start keeps launching: each new launch
// takes the place of the oldest settled one, and open ones stay.
TEST(ManagerTasks, NewLaunchesPushOutTheOldestSettledLaunchesFirst) {
    ManagerSnapshot s = launch_state();
    fill_launches(s, {launch_intent(50, DeliveryState::Queued, 9), launch_intent(51, DeliveryState::Failed, 9),
                      launch_intent(52, DeliveryState::Dispatching, 9), launch_intent(53, DeliveryState::Cancelled)});
    auto first = run(s, 9, launch_coder("First"));
    ASSERT_TRUE(first.ok()) << first.error();
    // Launch 50 is older but still queued, so it is passed over and 51 goes. Just one entry is
    // removed per launch, which is why 53 is still there.
    EXPECT_FALSE(holds_launch(s, 51));
    EXPECT_TRUE(holds_launch(s, 53));
    auto second = run(s, 9, launch_coder("Second"));
    ASSERT_TRUE(second.ok()) << second.error();
    // Launch 53 was the person's, yet agent 9's request replaces it: once settled, a launch gives
    // way no matter who asked for it.
    EXPECT_FALSE(holds_launch(s, 53));
    EXPECT_EQ(s.launches.size(), kLaunchIntentLimit);

    // None settled: the refusal stands, for a manager and for the person.
    const std::string before = write_manager_snapshot(s);
    for (ManagerActor actor : {ManagerActor{9}, ManagerActor{}}) {
        auto refused = run(s, actor, launch_coder("Third"));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Manager snapshot exceeds record limits");
        EXPECT_EQ(write_manager_snapshot(s), before);
    }
    EXPECT_TRUE(holds_launch(s, 50));
    EXPECT_TRUE(holds_launch(s, 52));
}

// An agent's open launches stop at its share of the 256 (at least 16, so that
// one call's largest count of 15 workers fits), so that one agent's queue
// leaves room for the others'; the person has no share.
TEST(ManagerTasks, AnAgentsOpenLaunchesStopAtItsShare) {
    struct Row {
        std::size_t live_agents;
        // 256 divided by the live agents, rounded down, but at least 16. Three agents get 85;
        // twenty would get 12 and sixty-four would get 4, so both are raised to 16.
        std::size_t share;
    };
    for (const Row row : {Row{2, 128}, Row{3, 85}, Row{20, 16}, Row{64, 16}}) {
        SCOPED_TRACE(row.live_agents);
        ManagerSnapshot s = launch_state();
        // Agents 9 and 10 are already in the base state, so new ids start at 11.
        for (std::uint64_t id = 11; s.agents.size() < row.live_agents; ++id)
            s.agents.push_back(testing::live_agent(id));
        // With two live agents there is no agent 11 to act as the second manager, so that part is
        // skipped for the first row.
        if (row.live_agents > 2) {
            s.managers.push_back(testing::room_manager(11));
            s.managers.back().policy.allowed_templates = {40};
        }
        // Stopped agents, settled launches and launches left uncertain by a
        // restart count for nobody.
        AgentRecord stopped = testing::live_agent(99);
        stopped.active = false;
        s.agents.push_back(stopped);
        s.launches.push_back(launch_intent(allocate_id(s), DeliveryState::Failed, 9));
        // If these counted, the rows with a share of 16 would be over it before a single queued
        // launch was added. An uncertain launch is thus treated differently in the two rules: it
        // uses none of the share, but it also never makes room in a full list.
        for (int i = 0; i < 20; ++i) s.launches.push_back(launch_intent(allocate_id(s), DeliveryState::Uncertain, 9));
        // Fills the share exactly, so the next request is the first one over. At most 128 + 21 =
        // 149 launches are present, well under 256, which keeps the full-list refusal out of the
        // way.
        for (std::size_t i = 0; i < row.share; ++i)
            s.launches.push_back(launch_intent(allocate_id(s), DeliveryState::Queued, 9));
        const std::size_t last_queued = s.launches.size() - 1;

        const std::string before = write_manager_snapshot(s);
        auto refused = run(s, 9, launch_coder());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Agent 9's launch queue reached " + std::to_string(row.share) +
                                       " open launches, its share of the profile's 256; wait until its launches "
                                       "finish");
        EXPECT_EQ(write_manager_snapshot(s), before);
        if (row.live_agents > 2) {
            auto other = run(s, 11, launch_coder("Other"));
            ASSERT_TRUE(other.ok()) << other.error();
        }
        auto person = run(s, std::nullopt, launch_coder("Person's"));
        ASSERT_TRUE(person.ok()) << person.error();
        // Settling one open launch brings agent 9 back to one below its share, so its next request
        // fits. The saved index relies on the launches accepted in between having been appended
        // behind it.
        s.launches[last_queued].state = DeliveryState::Failed;
        auto freed = run(s, 9, launch_coder("Again"));
        ASSERT_TRUE(freed.ok()) << freed.error();
    }
}

}  // namespace
}  // namespace vantoril::manager
