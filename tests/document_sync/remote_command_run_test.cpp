/*
 * Runs remote commands against an in-memory manager state and checks the receipt and the state
 * each leaves behind. A command first passes admission, which writes a receipt to the ledger in
 * the state, and is then executed by its id, which settles that receipt, leaves it pending or
 * refuses it. Three kinds of refusal are kept apart: an error at admission with no receipt, a
 * Refused receipt when authority or target fails at run time, and a Failed receipt when the
 * action's own rules turn it down. Most cases build a fresh Host, because both steps change its
 * state in place. Expected texts are compared exactly, so rewording a receipt detail breaks these
 * tests.
 */
#include "document_sync/remote_command_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "manager/manager_deliveries.h"
#include "manager/manager_host_roles.h"
#include "manager/manager_operations.h"
#include "manager/manager_roles.h"
#include "manager/manager_task_results.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::document_sync {
namespace {
namespace run {

using manager::ReceiptState;
using workspace_net::Action;

// Milliseconds: the executor is handed kNow / 1000 where it wants seconds, here 2,000.
constexpr std::uint64_t kNow = 2'000'000;
const std::string kKey(32, 'k');

// The "rw" and "inc-1" values and workspace 5 recur in the commands and fixtures below, so change
// them together. The closing time lies 600,000 ms ahead, well beyond the 60,000 ms the commands
// themselves use.
CommandAuthority viewer() { return CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, kNow + 600'000}; }

// Workspace 5: agent 10 manages the workspace (role revision 2), agent 11 works in room 20;
// a queued message delivery to agent 11 and a queued launch into room 20.
struct Host {
    // Declaration order matters: members are initialised top to bottom, and operations takes
    // checks while rules takes both, so moving rules up would hand it objects not yet constructed.
    plans::PlanNeighbourChecks checks;
    manager::CoreManagerOperations operations{checks};
    ManagerRules rules{operations, checks};
    WorkspaceTargets targets;
    manager::ManagerSnapshot state;
    std::uint64_t delivery = 0;

    Host() {
        // Version 2 is accepted when a kept state is restored; a later test sets 3 to make that
        // restore fail.
        state.version = 2;
        // Lies above the fixed ids the tests assign by hand, the highest being 62, so ids drawn
        // from the counter cannot collide with them.
        state.next_id = 100;
        for (std::uint64_t id : {10, 11}) {
            manager::AgentRecord a;
            a.id = id;
            a.workspace_id = 5;
            a.group_id = 20;
            a.generation = 1;
            a.active = true;
            state.agents.push_back(a);
        }
        manager::GroupRecord g;
        g.id = 20;
        g.workspace_id = 5;
        state.groups.push_back(g);
        manager::ManagerRecord m;
        m.agent_id = 10;
        m.scope.value = manager::WorkspaceScope{5};
        // Commands must name this revision to act on the role: 2 is current, and the stale cases
        // send 1.
        m.role_revision = 2;
        m.policy = manager::default_manager_policy();
        state.managers.push_back(m);
        manager::WorkerTemplate t;
        t.id = 50;
        t.workspace_id = 5;
        t.group_id = 20;
        state.templates.push_back(t);
        manager::LaunchIntent l;
        l.id = 60;
        // The intent is given no workspace of its own; room 20 in its effect is what ties it to
        // workspace 5.
        l.effect.value = manager::CommandEffect::LaunchWorker{50, 20, "w", std::nullopt};
        state.launches.push_back(l);
        auto d = manager::queue_delivery(state, 5, 11, std::nullopt, 0, manager::DeliveryKind::Message, "hello",
                                         std::nullopt);
        // A non-fatal check, since gtest's ASSERT macros cannot be used in a constructor. On
        // failure the id falls back to 0 instead of reading a value that is not there.
        EXPECT_TRUE(d.ok()) << d.error();
        delivery = d.ok() ? d.value() : 0;
        // Terminal 3 of workspace 5 is the sole one that exists, which is what lets the terminal
        // command through admission.
        targets.has_terminal = [](std::uint64_t w, std::uint64_t t) { return w == 5 && t == 3; };
    }

    // Admission happens at kNow while run_at moves the execution alone, so a test can let time
    // pass between the two. An error in the result may come from either step; a command that was
    // admitted and then turned down normally comes back as a receipt with a Failed or Refused
    // outcome.
    Result<manager::Receipt> admit_and_run(Action action, bool edits = true, std::uint64_t run_at = kNow) {
        // The id begins with a time, 2,060,000 here, which is the moment the command stops being
        // runnable. One Host should admit a single command through this helper, as the id is the
        // same on each call.
        const Command c{2, std::to_string(kNow + 60'000) + "-c", "rw", "inc-1", std::move(action)};
        auto admitted = admit_command_to_ledger(state, viewer(), c, kNow, true, kKey, targets);
        if (!admitted.ok()) return admitted.failure();
        return execute_ledger_command(state, viewer(), c.id, run_at, true, edits, targets, rules);
    }
};

// Goes through the real JSON reader, so these cases also cover the wire form. Bad JSON is reported
// as a test failure and yields a default Action, so the caller carries on.
Action parsed(std::string_view json) {
    auto a = workspace_net::read_action_from_text(json);
    EXPECT_TRUE(a.ok()) << json << ": " << a.error();
    return a.ok() ? a.value() : Action{};
}

// The reason is pasted in without JSON escaping, so pass no quotes or backslashes. The task
// revision is fixed at null; a test that needs one sets it on the parsed Action.
std::string delivery_action(std::uint64_t id, const char* expected, bool retry, const char* reason) {
    return R"({"operation":"delivery","delivery":)" + std::to_string(id) + R"(,"expected_state":")" + expected +
           R"(","expected_task_revision":null,"retry":)" + (retry ? "true" : "false") + R"(,"reason":")" + reason +
           R"("})";
}

// Beyond outcome and text, this holds three rules for each case: the returned receipt equals the
// one in the ledger, a failed action leaves the rest of the state as it was, and running the same
// id again returns the same receipt.
TEST(RemoteCommandRun, RunsOnceWithTheOutcomeOfItsAction) {
    struct Case {
        const char* name;
        // Takes the Host because the delivery's id is known only once the constructor has queued
        // it.
        std::function<Action(const Host&)> action;
        ReceiptState outcome;
        const char* detail;
    };
    // Role pairs are agent id and role revision. The Host has one manager, agent 10 at revision 2,
    // so [[10,2]] pauses, while [[10,1]] is stale and an empty list leaves a role out; both fail
    // with the same text.
    const Case cases[] = {
        {"pause with the workspace's roles",
         [](const Host&) { return parsed(R"({"operation":"pause_workspace","roles":[[10,2]]})"); },
         ReceiptState::Completed, "Workspace manager dispatch paused"},
        {"pause with a stale revision",
         [](const Host&) { return parsed(R"({"operation":"pause_workspace","roles":[[10,1]]})"); },
         ReceiptState::Failed, "Workspace manager roles changed; refresh before pausing"},
        {"pause missing a role", [](const Host&) { return parsed(R"({"operation":"pause_workspace","roles":[]})"); },
         ReceiptState::Failed, "Workspace manager roles changed; refresh before pausing"},
        {"cancel a queued message delivery",
         [](const Host& h) { return parsed(delivery_action(h.delivery, "queued", false, "")); },
         ReceiptState::Completed, "Queued delivery cancelled"},
        {"stale delivery state",
         [](const Host& h) { return parsed(delivery_action(h.delivery, "sent", true, "")); }, ReceiptState::Failed,
         "Delivery state changed; refresh before acting"},
        {"cancel launch", [](const Host&) { return parsed(R"({"operation":"cancel_launch","launch":60})"); },
         ReceiptState::Completed, "Queued host launch cancelled"},
        {"terminal runs outside the manager state",
         [](const Host&) { return parsed(R"({"operation":"terminal","terminal":3,"action":{"action":"stop"}})"); },
         ReceiptState::Executing, "Host operation awaiting observed result; recovery must not replay it"},
        {"role with a policy and no agent",
         [](const Host&) {
             Action a;
             // Revision 2 is current, so the refusal comes from setting a policy with no agent to
             // hold it, not from staleness.
             a.value = Action::Role{manager::ManagerScope{manager::WorkspaceScope{5}}, 2, std::nullopt,
                                    manager::default_manager_policy()};
             return a;
         },
         ReceiptState::Failed, "Policy needs an assigned manager"},
        {"plan status waits for the host",
         [](const Host&) {
             Action a;
             // The run cannot settle this by itself: the receipt stays Executing until the plan's
             // revision has been checked on the host.
             manager::ManagerCommand::PlanStatus status;
             status.workspace_id = 5;
             status.name = "notes";
             a.value = Action::Manager{manager::ManagerCommand{status}};
             return a;
         },
         ReceiptState::Executing, "Host plan revision check pending"},
    };
    for (const Case& c : cases) {
        Host host;
        // Copied before admission, so the comparison below covers changes made by either step.
        const manager::ManagerSnapshot before = host.state;
        auto receipt = host.admit_and_run(c.action(host));
        ASSERT_TRUE(receipt.ok()) << c.name << ": " << receipt.error();
        EXPECT_EQ(receipt.value().outcome, c.outcome) << c.name;
        EXPECT_EQ(receipt.value().detail, c.detail) << c.name;
        ASSERT_EQ(host.state.remote_commands.size(), 1u);
        EXPECT_EQ(host.state.remote_commands[0], receipt.value()) << c.name;
        if (c.outcome == ReceiptState::Failed) {
            // Nothing but the receipt changed.
            manager::ManagerSnapshot without = host.state;
            // The receipt is the one permitted difference, as a failed command still has to leave
            // its record.
            without.remote_commands.clear();
            EXPECT_EQ(without, before) << c.name;
        }
        // A second run changes nothing.
        auto again = execute_ledger_command(host.state, viewer(), receipt.value().id, kNow, true, true, host.targets,
                                            host.rules);
        ASSERT_TRUE(again.ok());
        // This also covers the Executing cases: an unsettled receipt is handed back as it stands,
        // not started a second time.
        EXPECT_EQ(again.value(), receipt.value()) << c.name;
    }
}

// A queued assignment of task 40 to agent 11.
std::uint64_t assignment(Host& h) {
    // The revision is left at its default, which the cancellation test below matches with 0.
    manager::ManagedTask t;
    t.id = 40;
    t.workspace_id = 5;
    t.group_id = 20;
    t.title = "Task";
    t.description = "Do it";
    t.acceptance_criteria = "Done";
    h.state.tasks.push_back(t);
    // Passing task 40 and the Assignment kind is what sets this apart from the Host's plain
    // message, whose cancellation needs neither a reason nor a task revision.
    auto d = manager::queue_delivery(h.state, 5, 11, 40, 0, manager::DeliveryKind::Assignment, "do", std::nullopt);
    EXPECT_TRUE(d.ok()) << d.error();
    return d.ok() ? d.value() : 0;
}

TEST(RemoteCommandRun, DeliveryLaunchAndRoleActionsKeepTheirRules) {
    using manager::DeliveryState;
    struct Case {
        const char* name;
        // May alter the Host as well as build the action. It runs before the snapshot is taken, so
        // its changes are not mistaken for effects of the command.
        std::function<Action(Host&)> prepare;
        ReceiptState outcome;
        std::string detail;
        // Null where the outcome and detail say enough; the loop tests it before calling.
        std::function<void(const Host&)> check;
    };
    // The policy stays unset, so these cases exercise the assignment and revision rules alone.
    auto role = [](manager::ManagerScope scope, std::uint64_t expected, std::optional<std::uint64_t> agent) {
        Action a;
        a.value = Action::Role{scope, expected, agent, std::nullopt};
        return a;
    };
    auto running = [](bool on) {
        Action a;
        a.value = Action::RoleRunning{10, 2, on};
        return a;
    };
    // Starting a role must queue exactly one such event for agent 10, and stopping it none.
    auto coordination_events = [](const Host& h) {
        return std::count_if(h.state.pending_events.begin(), h.state.pending_events.end(), [](const auto& e) {
            return e.manager_id == 10 && e.summary == manager::kCoordinationRequested;
        });
    };
    // The Host has no manager for this room, so an expected revision of 0 matches and 3 is refused
    // as stale.
    const manager::ManagerScope room{manager::GroupScope{5, 20}};
    // The reason rules differ by kind. A message delivery may be cancelled with an empty reason,
    // but 16,385 characters is too long. An assignment needs real text: three spaces, or the
    // Unicode spaces U+00A0 and U+3000, count as blank. Those assignment cases also send no task
    // revision yet get the reason text, so the reason is checked first.
    const Case cases[] = {
        {"cancel a dispatching delivery",
         [](Host& h) {
             // The command names this same state, so it is not stale; it fails because a delivery
             // already dispatching can no longer be cancelled.
             manager::find_delivery(h.state, h.delivery)->state = DeliveryState::Dispatching;
             return parsed(delivery_action(h.delivery, "dispatching", false, "stop"));
         },
         ReceiptState::Failed, "Only queued delivery can be cancelled, with a bounded reason", nullptr},
        {"cancel with an overlong reason",
         [](Host& h) { return parsed(delivery_action(h.delivery, "queued", false, std::string(16385, 'r').c_str())); },
         ReceiptState::Failed, "Only queued delivery can be cancelled, with a bounded reason", nullptr},
        {"cancel an assignment with a blank reason",
         [](Host& h) { return parsed(delivery_action(assignment(h), "queued", false, "   ")); }, ReceiptState::Failed,
         "Only queued delivery can be cancelled, with a bounded reason", nullptr},
        {"cancel an assignment with a reason of no-break spaces",
         [](Host& h) { return parsed(delivery_action(assignment(h), "queued", false, "\u00a0\u3000")); },
         ReceiptState::Failed, "Only queued delivery can be cancelled, with a bounded reason", nullptr},
        {"cancel a queued control",
         [](Host& h) {
             auto d = manager::queue_delivery(h.state, 5, 10, std::nullopt, 0, manager::DeliveryKind::Control, "c",
                                              std::nullopt);
             EXPECT_TRUE(d.ok());
             // Set to Running so that the pause caused by cancelling the control shows up in the
             // check below.
             h.state.managers[0].state = manager::ManagerRunState::Running;
             return parsed(delivery_action(d.value(), "queued", false, ""));
         },
         ReceiptState::Completed, "Queued control cancelled; manager paused",
         [](const Host& h) {
             EXPECT_NE(h.state.managers[0].state, manager::ManagerRunState::Running);
             EXPECT_EQ(h.state.deliveries.back().state, DeliveryState::Cancelled);
         }},
        {"cancel a launch no longer queued",
         [](Host& h) {
             // The launch still exists and belongs to the workspace, so admission passes and the
             // executor is the one to turn it down.
             h.state.launches[0].state = DeliveryState::Sent;
             return parsed(R"({"operation":"cancel_launch","launch":60})");
         },
         ReceiptState::Failed, "Launch is no longer queued", nullptr},
        {"role for a room without a manager", [&](Host&) { return role(room, 0, 11); }, ReceiptState::Completed,
         "Host role updated",
         [&](const Host& h) {
             EXPECT_TRUE(std::any_of(h.state.managers.begin(), h.state.managers.end(),
                                     [&](const auto& m) { return m.agent_id == 11 && m.scope == room; }));
         }},
        {"role for a room with a stale revision", [&](Host&) { return role(room, 3, 11); }, ReceiptState::Failed,
         "Role changed or has an active decision", nullptr},
        {"role with a stale revision", [&](Host&) { return role(manager::ManagerScope{manager::WorkspaceScope{5}}, 1, 10); },
         ReceiptState::Failed, "Role changed or has an active decision", nullptr},
        {"start a role", [&](Host&) { return running(true); }, ReceiptState::Completed, "Host role state updated",
         [&](const Host& h) {
             EXPECT_EQ(coordination_events(h), 1);
             EXPECT_EQ(h.state.managers[0].state, manager::ManagerRunState::Running);
         }},
        {"stop a role", [&](Host&) { return running(false); }, ReceiptState::Completed, "Host role state updated",
         [&](const Host& h) { EXPECT_EQ(coordination_events(h), 0); }},
        {"start a role at a stale revision",
         [](Host&) {
             Action a;
             // The role is at revision 2, so 1 is stale.
             a.value = Action::RoleRunning{10, 1, true};
             return a;
         },
         ReceiptState::Failed, "Role changed or is deciding", nullptr},
    };
    for (const Case& c : cases) {
        Host host;
        const Action action = c.prepare(host);
        const manager::ManagerSnapshot before = host.state;
        auto receipt = host.admit_and_run(action);
        ASSERT_TRUE(receipt.ok()) << c.name << ": " << receipt.error();
        EXPECT_EQ(receipt.value().outcome, c.outcome) << c.name;
        EXPECT_EQ(receipt.value().detail, c.detail) << c.name;
        if (c.check) c.check(host);
        if (c.outcome == ReceiptState::Failed) {
            manager::ManagerSnapshot without = host.state;
            without.remote_commands.clear();
            EXPECT_EQ(without, before) << c.name;
        }
    }
    // A launch gone by the time the executor runs (admission refuses one gone before).
    Host host;
    // Calls the executor directly, with workspace 5 and the time in seconds, to get past
    // admission. Launch 61 was never added to this Host, so the lookup finds nothing and the
    // result is an error, not a receipt.
    EXPECT_EQ(execute_manager_state_action(host.state, 5, parsed(R"({"operation":"cancel_launch","launch":61})"),
                                           kNow / 1000, host.rules)
                  .error(),
              "Launch no longer exists");
}

// Agent 11 also manages room 20 (role revision 4); both roles run.
TEST(RemoteCommandRun, PauseComparesTheWorkspacesRolesInAnyOrder) {
    struct Case {
        const char* roles;
        bool paused;
    };
    // The list must match the workspace's roles as a set. [[11,4],[11,4]] has the right length of
    // two but leaves agent 10 out, so comparing lengths and looking up each entry would not be
    // enough; [[11,4],[10,2],[10,3]] holds both right pairs and still fails on the extra one.
    const Case cases[] = {
        {"[[11,4],[10,2]]", true},
        {"[[10,2],[11,4]]", true},
        {"[[10,2]]", false},
        {"[[11,4],[10,2],[10,3]]", false},
        {"[[11,3],[10,2]]", false},
        {"[[11,4],[11,4]]", false},
    };
    for (const Case& c : cases) {
        Host host;
        // A copy, not a reference, because the push_back below may reallocate the vector. It keeps
        // the policy of the first manager.
        manager::ManagerRecord room = host.state.managers[0];
        room.agent_id = 11;
        room.scope.value = manager::GroupScope{5, 20};
        room.role_revision = 4;
        host.state.managers.push_back(room);
        // Both start Running, so a Paused state afterwards can only come from the command.
        for (auto& m : host.state.managers) m.state = manager::ManagerRunState::Running;
        auto receipt =
            host.admit_and_run(parsed(std::string(R"({"operation":"pause_workspace","roles":)") + c.roles + "}"));
        ASSERT_TRUE(receipt.ok()) << c.roles << ": " << receipt.error();
        EXPECT_EQ(receipt.value().outcome, c.paused ? ReceiptState::Completed : ReceiptState::Failed) << c.roles;
        EXPECT_EQ(receipt.value().detail, c.paused ? "Workspace manager dispatch paused"
                                                   : "Workspace manager roles changed; refresh before pausing")
            << c.roles;
        // All or nothing: a match pauses both the workspace manager and the room manager, and a
        // mismatch pauses neither.
        for (const auto& m : host.state.managers)
            EXPECT_EQ(m.state == manager::ManagerRunState::Paused, c.paused) << c.roles << " " << m.agent_id;
    }
}

// Task records are dated by the host's clock (now in whole seconds), never the viewer's.
TEST(RemoteCommandRun, TaskRecordsTakeTheHostsTimeInSeconds) {
    // 2,001,999 ms gives 2,001 by whole division, where rounding would give 2,002. It is still
    // before the command's limit of 2,060,000.
    constexpr std::uint64_t kRunAt = kNow + 1'999;  // 2,001 s
    {
        Host host;
        manager::ManagedTask t;
        t.id = 41;
        t.workspace_id = 5;
        t.group_id = 20;
        t.title = "Task";
        t.description = "Old";
        t.acceptance_criteria = "Done";
        t.revision = 1;
        host.state.tasks.push_back(t);
        Action amend;
        // Revision 1 matches the task set up above. The closing 7 is nowhere near 2,001, so a
        // record dated from the command's own number would be caught.
        amend.value = Action::Manager{manager::ManagerCommand{
            manager::ManagerCommand::AmendTask{41, 1, std::string("New"), std::nullopt, "clearer", 7}}};
        auto receipt = host.admit_and_run(amend, true, kRunAt);
        ASSERT_TRUE(receipt.ok()) << receipt.error();
        EXPECT_EQ(receipt.value().outcome, ReceiptState::Completed) << receipt.value().detail;
        const manager::ManagedTask* task = manager::find_task(host.state, 41);
        ASSERT_TRUE(task);
        ASSERT_EQ(task->amendment_history.size(), 1u);
        EXPECT_EQ(task->amendment_history[0].recorded_at, 2'001u);
        EXPECT_EQ(task->description, "New");
    }
    {
        // Cancelling a queued assignment cancels its task at the task's revision.
        Host host;
        const std::uint64_t delivery = assignment(host);
        Action cancel = parsed(delivery_action(delivery, "queued", false, "not needed"));
        // The helper sends null, which is refused for an assignment; 0 is the revision
        // assignment() leaves on the task.
        std::get<Action::Delivery>(cancel.value).expected_task_revision = 0;
        auto receipt = host.admit_and_run(cancel, true, kRunAt);
        ASSERT_TRUE(receipt.ok()) << receipt.error();
        EXPECT_EQ(receipt.value().outcome, ReceiptState::Completed) << receipt.value().detail;
        const manager::ManagedTask* task = manager::find_task(host.state, 40);
        ASSERT_TRUE(task);
        ASSERT_TRUE(task->cancellation);
        EXPECT_EQ(task->cancellation->recorded_at, 2'001u);
        EXPECT_EQ(task->cancellation->reason, "not needed");
    }
    {
        // Without the task's revision nothing is cancelled.
        Host host;
        const std::uint64_t delivery = assignment(host);
        // The reason is valid here, so the null task revision is the sole ground for failure.
        auto receipt = host.admit_and_run(parsed(delivery_action(delivery, "queued", false, "not needed")));
        ASSERT_TRUE(receipt.ok()) << receipt.error();
        EXPECT_EQ(receipt.value().outcome, ReceiptState::Failed);
        EXPECT_EQ(receipt.value().detail, "Assignment cancellation needs the current task revision");
    }
}

// When the kept state cannot be put back, the run fails with that text and the
// receipt stays accepted for a later frame.
TEST(RemoteCommandRun, ARefusedRestoreLeavesTheReceiptAccepted) {
    Host host;
    const Command c{2, std::to_string(kNow + 60'000) + "-c", "rw", "inc-1",
                    parsed(R"({"operation":"pause_workspace","roles":[]})")};
    auto admitted = admit_command_to_ledger(host.state, viewer(), c, kNow, true, kKey, host.targets);
    ASSERT_TRUE(admitted.ok()) << admitted.error();
    // Changed after admission, so the accepted receipt is already in the ledger. The empty role
    // list then makes the pause fail, the run tries to put the kept state back, and version 3 is
    // rejected there.
    host.state.version = 3;
    auto run = execute_ledger_command(host.state, viewer(), c.id, kNow, true, true, host.targets, host.rules);
    // An error and not a Failed receipt: nothing was settled, so the command can still be run
    // later.
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "Unsupported manager snapshot version or ID counter");
    ASSERT_EQ(host.state.remote_commands.size(), 1u);
    EXPECT_EQ(host.state.remote_commands[0], admitted.value());
}

TEST(RemoteCommandRun, ArchiveTakesOnlyTheAdmittedWorkspacesFinishedLaunches) {
    Host host;
    manager::GroupRecord other_room;
    other_room.id = 30;
    other_room.workspace_id = 6;
    host.state.groups.push_back(other_room);
    // Launch 61 sits in room 20 of workspace 5 and launch 62 in room 30 of workspace 6. They are
    // otherwise alike, down to the template, so the room alone decides which is archived.
    for (const auto& [id, room] : {std::pair<std::uint64_t, std::uint64_t>{61, 20}, {62, 30}}) {
        manager::LaunchIntent l;
        l.id = id;
        l.effect.value = manager::CommandEffect::LaunchWorker{50, room, "w", std::nullopt};
        l.state = manager::DeliveryState::Finished;
        l.assignment_complete = true;
        host.state.launches.push_back(l);
    }
    auto receipt = host.admit_and_run(parsed(R"({"operation":"archive_completed"})"));
    ASSERT_TRUE(receipt.ok()) << receipt.error();
    EXPECT_EQ(receipt.value().outcome, ReceiptState::Completed);
    EXPECT_EQ(receipt.value().detail, "Host archived completed tasks and deliveries");
    std::vector<std::uint64_t> launches;
    for (const auto& l : host.state.launches) launches.push_back(l.id);
    // The queued launch stays, the admitted workspace's finished one goes, the other workspace's stays.
    EXPECT_EQ(launches, (std::vector<std::uint64_t>{60, 62}));
}

// Workspace 6 beside the host's: agent 12 in room 21, its task 31, a queued
// message delivery to it and a queued launch into room 21.
struct OtherWorkspace {
    std::uint64_t delivery = 0;
    // Revision, generation and delivery state mirror the Host's own workspace, so a command aimed
    // here is current in every respect but the workspace. Build it before taking a snapshot, since
    // it writes into the Host's state.
    explicit OtherWorkspace(Host& h) {
        manager::GroupRecord g;
        g.id = 21;
        g.workspace_id = 6;
        h.state.groups.push_back(g);
        manager::AgentRecord a;
        a.id = 12;
        a.workspace_id = 6;
        a.group_id = 21;
        a.generation = 1;
        a.active = true;
        h.state.agents.push_back(a);
        manager::ManagerRecord m;
        m.agent_id = 12;
        m.scope.value = manager::WorkspaceScope{6};
        m.role_revision = 2;
        m.policy = manager::default_manager_policy();
        h.state.managers.push_back(m);
        manager::ManagedTask t;
        t.id = 31;
        t.workspace_id = 6;
        t.group_id = 21;
        h.state.tasks.push_back(t);
        manager::LaunchIntent l;
        l.id = 61;
        l.effect.value = manager::CommandEffect::LaunchWorker{51, 21, "w", std::nullopt};
        h.state.launches.push_back(l);
        auto d = manager::queue_delivery(h.state, 6, 12, std::nullopt, 0, manager::DeliveryKind::Message, "hello",
                                         std::nullopt);
        EXPECT_TRUE(d.ok()) << d.error();
        delivery = d.ok() ? d.value() : 0;
    }
};

TEST(RemoteCommandRun, ALaunchDeliveryTaskOrAgentOfAnotherWorkspaceIsRefusedAndKeepsItsState) {
    struct Case {
        const char* name;
        std::function<Action(const Host&, const OtherWorkspace&)> action;
        bool own;
        const char* detail;  // the own workspace's outcome
    };
    auto value = [](auto v) {
        Action a;
        a.value = std::move(v);
        return a;
    };
    // Own and foreign targets are paired with matching values: generation 1 for the messages,
    // revision 2 for the roles. A foreign case therefore cannot be refused for being stale.
    const Case cases[] = {
        {"cancel own launch", [&](const Host&, const OtherWorkspace&) { return value(Action::CancelLaunch{60}); },
         true, "Queued host launch cancelled"},
        {"cancel other workspace's launch",
         [&](const Host&, const OtherWorkspace&) { return value(Action::CancelLaunch{61}); }, false, nullptr},
        {"cancel own delivery",
         [](const Host& h, const OtherWorkspace&) { return parsed(delivery_action(h.delivery, "queued", false, "")); },
         true, "Queued delivery cancelled"},
        {"cancel other workspace's delivery",
         [](const Host&, const OtherWorkspace& o) { return parsed(delivery_action(o.delivery, "queued", false, "")); },
         false, nullptr},
        {"message own agent",
         [&](const Host&, const OtherWorkspace&) { return value(Action::Message{11, 1, "hi"}); }, true,
         "Message queued on the host; provider completion is separate"},
        {"message other workspace's agent",
         [&](const Host&, const OtherWorkspace&) { return value(Action::Message{12, 1, "hi"}); }, false, nullptr},
        {"start own role", [&](const Host&, const OtherWorkspace&) { return value(Action::RoleRunning{10, 2, true}); },
         true, "Host role state updated"},
        {"start other workspace's role",
         [&](const Host&, const OtherWorkspace&) { return value(Action::RoleRunning{12, 2, true}); }, false, nullptr},
        {"cancel other workspace's task",
         [&](const Host&, const OtherWorkspace&) {
             return value(Action::Manager{manager::ManagerCommand{manager::ManagerCommand::CancelTask{31, 0, "x", 0}}});
         },
         false, nullptr},
    };
    for (const Case& c : cases) {
        Host host;
        const OtherWorkspace other(host);
        const manager::ManagerSnapshot before = host.state;
        auto receipt = host.admit_and_run(c.action(host, other));
        if (c.own) {
            ASSERT_TRUE(receipt.ok()) << c.name << ": " << receipt.error();
            EXPECT_EQ(receipt.value().detail, c.detail) << c.name;
            // Not compared with Completed, because a message ends as Queued.
            EXPECT_NE(receipt.value().outcome, ReceiptState::Failed) << c.name;
            manager::ManagerSnapshot after = host.state;
            after.remote_commands.clear();
            EXPECT_NE(after, before) << c.name << " acts";
            continue;
        }
        ASSERT_FALSE(receipt.ok()) << c.name;
        EXPECT_EQ(receipt.error(), kTargetOutside) << c.name;
        // The ledger is not cleared here: a target outside the workspace is stopped at admission,
        // before a receipt is written.
        EXPECT_EQ(host.state, before) << c.name;
    }
}

TEST(RemoteCommandRun, ALaunchWhoseRoomWentIsRefusedWhenItRuns) {
    Host host;
    const Command c{2, std::to_string(kNow + 60'000) + "-c", "rw", "inc-1",
                    parsed(R"({"operation":"cancel_launch","launch":60})")};
    ASSERT_TRUE(admit_command_to_ledger(host.state, viewer(), c, kNow, true, kKey, host.targets).ok());
    // A launch is placed in a workspace through its room. With the room gone after admission,
    // launch 60 can no longer be shown to belong to workspace 5, so the target check made again at
    // run time refuses it and the launch stays queued.
    host.state.groups.clear();
    auto receipt = execute_ledger_command(host.state, viewer(), c.id, kNow, true, true, host.targets, host.rules);
    ASSERT_TRUE(receipt.ok()) << receipt.error();
    EXPECT_EQ(receipt.value().outcome, ReceiptState::Refused);
    EXPECT_EQ(receipt.value().detail, kTargetOutside);
    EXPECT_EQ(host.state.launches[0].state, manager::DeliveryState::Queued);
}

TEST(RemoteCommandRun, AMessageKeepsItsPromptBinding) {
    Host host;
    Action message;
    message.value = Action::Message{11, 1, "please look"};
    auto receipt = host.admit_and_run(message);
    ASSERT_TRUE(receipt.ok()) << receipt.error();
    EXPECT_EQ(receipt.value().outcome, ReceiptState::Queued);
    EXPECT_EQ(receipt.value().detail, "Message queued on the host; provider completion is separate");
    ASSERT_TRUE(receipt.value().prompt_binding);
    // The binding names the delivery this command queued, the newest one, and not the message the
    // Host started with.
    EXPECT_EQ(*receipt.value().prompt_binding, "delivery-" + std::to_string(host.state.deliveries.back().id));
}

TEST(RemoteCommandRun, RefusesWithoutAuthorityOrAdministration) {
    const Action archive = parsed(R"({"operation":"archive_completed"})");
    {
        Host host;
        // Disabled edits do not stop admission; they turn the run into a Refused receipt.
        auto receipt = host.admit_and_run(archive, false);
        ASSERT_TRUE(receipt.ok());
        EXPECT_EQ(receipt.value().outcome, ReceiptState::Refused);
        EXPECT_EQ(receipt.value().detail, "Host workspace edits are disabled");
        // The refused receipt keeps its operation's name, not its payload.
        EXPECT_EQ(json::write_compact(receipt.value().command.action), R"({"operation":"archive_completed"})");
        EXPECT_TRUE(validate_remote_command_ledger(host.state.remote_commands).ok());
    }
    {
        Host host;
        auto receipt = host.admit_and_run(parsed(R"({"operation":"pause_workspace","roles":[[10,2]]})"), false);
        ASSERT_TRUE(receipt.ok());
        EXPECT_EQ(receipt.value().outcome, ReceiptState::Refused);
        // The role list is gone from the stored command, and payload_retained says so. The ledger
        // must still validate with such a shortened action in it.
        EXPECT_EQ(json::write_compact(receipt.value().command.action), R"({"operation":"pause_workspace"})");
        EXPECT_FALSE(receipt.value().payload_retained);
        EXPECT_TRUE(validate_remote_command_ledger(host.state.remote_commands).ok());
    }
    {
        Host host;
        // Exactly the time in the command's id, 2,060,000, so the limit itself already counts as
        // expired.
        auto receipt = host.admit_and_run(archive, true, kNow + 60'000);
        ASSERT_TRUE(receipt.ok());
        EXPECT_EQ(receipt.value().outcome, ReceiptState::Refused);
        EXPECT_EQ(receipt.value().detail, "Command expired or exceeds its dispatch window");
    }
    Host host;
    // An id that was never admitted has no receipt to settle, so the caller gets an error.
    EXPECT_EQ(execute_ledger_command(host.state, viewer(), "1-x", kNow, true, true, host.targets, host.rules).error(),
              "Unknown command");
}

}  // namespace run
}  // namespace
}  // namespace vantoril::document_sync
