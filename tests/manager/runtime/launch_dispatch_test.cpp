// Worker launches: a queued launch admitted once its template, authority,
// managers and a worker slot allow, its waiting reason told once; a started
// worker set up once, all or nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../state_test_support.h"
#include "manager/manager_deliveries.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

// Id of the launch under test in this file. The expected texts spell it out as "Launch 80: ..."
// and the correlation id as "launch:80", so changing the number means changing those strings too.
constexpr std::uint64_t kLaunch = 80;

// Workspace manager 9 running and live; worker 10 in room 2 ("Room"); room 3
// ("Annex"); template 30 builds into room 2, template 31 into room 3.
ManagerSnapshot launch_state() {
    // The tests index into this state: managers[0] and agents[0] stand for manager 9, agents[1]
    // for worker 10. Extra records are therefore appended, so that these positions stay put.
    ManagerSnapshot s = manager::testing::base_state();
    s.groups = {GroupRecord{2, 1, "Room"}, GroupRecord{3, 1, "Annex"}};
    for (AgentRecord& a : s.agents) {
        // Each agent needs a session, because a pause holds launches only while the paused
        // workspace manager has one, and setup waits for the worker's session.
        a.session_id = "session-" + std::to_string(a.id);
        a.generation = 1;
    }
    s.managers[0].state = ManagerRunState::Running;
    s.templates = {WorkerTemplate{30, 1, 2, "Builder"}, WorkerTemplate{31, 1, 3, "Annex builder"}};
    return s;
}

// Builds a queued launch that is admitted as it stands in launch_state(). Passing std::nullopt as
// requested_by would give a launch with no manager to tell; the cases below reset the field
// instead.
LaunchIntent launch(std::uint64_t template_id = 30, std::optional<std::uint64_t> requested_by = 9) {
    LaunchIntent l;
    l.id = kLaunch;
    l.state = DeliveryState::Queued;
    l.requested_by = requested_by;
    // The room has to agree with the template: 31 gives room 3, and any other id gives room 2. The
    // last field is the task to hand over, absent here.
    l.effect.value = LaunchWorkerEffect{template_id, template_id == 31 ? 3u : 2u, "Builder 1", std::nullopt};
    return l;
}

AgentRecord agent(std::uint64_t id, std::uint64_t group) {
    AgentRecord a = manager::testing::live_agent(id, 1, group);
    a.session_id = "session-" + std::to_string(id);
    a.generation = 1;
    return a;
}

// Counts exact matches of the whole summary, so a count of 1 shows both that the text is right and
// that it was not told twice.
std::size_t events_with(const ManagerSnapshot& s, const std::string& summary) {
    std::size_t n = 0;
    for (const PendingManagerEvent& e : s.pending_events) n += e.summary == summary;
    return n;
}

// Each case changes a state that would admit the launch, runs one dispatch pass and checks the
// launch's state, its recorded reason and the requester's event. A case that expects no hold shows
// where a nearby rule stops applying.
TEST(LaunchDispatch, AQueuedLaunchIsHeldOrAdmitted) {
    struct Case {
        const char* name;
        std::function<void(ManagerSnapshot&, LaunchIntent&)> arrange;
        std::optional<std::string> hold;  // none: admitted
    };
    // Adds an agent together with its manager role for one room. The new role lands behind the
    // workspace manager, which is why the slot cases below reach it as managers[1].
    auto room_role = [](ManagerSnapshot& s, std::uint64_t agent_id, std::uint64_t group, ManagerRunState state) {
        s.agents.push_back(agent(agent_id, group));
        ManagerRecord m = manager::testing::room_manager(agent_id, 1, group);
        m.state = state;
        s.managers.push_back(m);
    };
    const std::vector<Case> cases = {
        {"admitted", [](ManagerSnapshot&, LaunchIntent&) {}, std::nullopt},
        {"template gone", [](ManagerSnapshot& s, LaunchIntent&) { s.templates.clear(); },
         "Launch template no longer exists"},
        {"requester without a role", [](ManagerSnapshot&, LaunchIntent& l) { l.requested_by = 77; },
         "Requesting manager no longer has authority for this launch"},
        {"requester of another room",
         [&](ManagerSnapshot& s, LaunchIntent& l) {
             // Manager 11 runs room 3 while the default launch goes to room 2, so a running role
             // alone is not enough: its scope must cover the target room.
             room_role(s, 11, 3, ManagerRunState::Running);
             l.requested_by = 11;
         },
         "Requesting manager no longer has authority for this launch"},
        {"room manager launching into its own room",
         [&](ManagerSnapshot& s, LaunchIntent& l) {
             // Same role as in the case before, but now for room 2, the launch's own target, so
             // the authority check passes.
             room_role(s, 11, 2, ManagerRunState::Running);
             l.requested_by = 11;
         },
         std::nullopt},
        {"room manager launching its own successor",
         [&](ManagerSnapshot& s, LaunchIntent& l) {
             room_role(s, 11, 2, ManagerRunState::Running);
             l.requested_by = 11;
             // The flag is the one difference from the admitted case above: a room manager may
             // launch workers into its room, but not a manager for it.
             l.room_manager = true;
         },
         "Requesting manager no longer has authority for this launch"},
        {"the room's manager is paused",
         [&](ManagerSnapshot& s, LaunchIntent&) { room_role(s, 11, 2, ManagerRunState::Paused); },
         "Waiting for Room manager to resume dispatch"},
        {"the room's manager needs attention",
         [&](ManagerSnapshot& s, LaunchIntent&) { room_role(s, 11, 2, ManagerRunState::NeedsAttention); },
         "Waiting for Room manager to resume dispatch"},
        {"a paused room manager does not hold its successor",
         [&](ManagerSnapshot& s, LaunchIntent& l) {
             // The requester is still 9, which is running, so authority is not in question. A
             // launch that brings a new manager for room 2 must get past the paused one, or a
             // stuck room could never be given a successor this way.
             room_role(s, 11, 2, ManagerRunState::Paused);
             l.room_manager = true;
         },
         std::nullopt},
        {"a paused manager of a room without a record",
         [&](ManagerSnapshot& s, LaunchIntent&) {
             room_role(s, 11, 2, ManagerRunState::Paused);
             // Without a record for room 2 there is no room name to put in the reason. The launch
             // is still held by manager 11's pause, but the text falls back to the workspace
             // wording even though manager 9 is running.
             s.groups = {GroupRecord{3, 1, "Annex"}};
         },
         "Waiting for workspace manager to resume dispatch"},
        {"a paused manager of another room",
         [&](ManagerSnapshot& s, LaunchIntent&) { room_role(s, 11, 3, ManagerRunState::Paused); }, std::nullopt},
        {"the live workspace manager is paused",
         [](ManagerSnapshot& s, LaunchIntent& l) {
             s.managers[0].state = ManagerRunState::Paused;
             // With no requester, the authority of a paused manager plays no part and the pause
             // itself is what holds the launch. The loop below then also expects no event.
             l.requested_by.reset();
         },
         "Waiting for workspace manager to resume dispatch"},
        {"the live workspace manager is paused, room-manager launch",
         [](ManagerSnapshot& s, LaunchIntent& l) {
             s.managers[0].state = ManagerRunState::Paused;
             l.requested_by.reset();
             // The flag lets a launch past a paused room manager, as shown above, but not past a
             // paused workspace manager.
             l.room_manager = true;
         },
         "Waiting for workspace manager to resume dispatch"},
        {"a paused workspace manager without a session",
         [](ManagerSnapshot& s, LaunchIntent& l) {
             s.managers[0].state = ManagerRunState::Paused;
             // agents[0] is manager 9's agent. Once it has no session its pause no longer counts,
             // so the launch goes through with the manager still marked as paused.
             s.agents[0].session_id.reset();
             l.requested_by.reset();
         },
         std::nullopt},
        {"no worker slot",
         [](ManagerSnapshot& s, LaunchIntent&) { s.managers[0].policy.max_active_workers = 1; },
         "Waiting for manager worker-capacity allowance"},
        {"inactive workers take no slot",
         [](ManagerSnapshot& s, LaunchIntent&) {
             s.managers[0].policy.max_active_workers = 1;
             // Worker 10 would fill the single slot; inactive, it leaves 0 of 1 in use.
             s.agents[1].active = false;
         },
         std::nullopt},
        {"a dispatching launch of another room takes a slot",
         [](ManagerSnapshot& s, LaunchIntent& l) {
             // Worker 10 and the dispatching launch 81 make 2 of 2. A launch on its way must
             // count, or several could be admitted against the same free slot before their workers
             // show up as agents.
             s.managers[0].policy.max_active_workers = 2;
             LaunchIntent other = launch(31);
             other.id = 81;
             other.state = DeliveryState::Dispatching;
             s.launches.push_back(other);
             l.effect.value = LaunchWorkerEffect{30, 2, "Builder 1", std::nullopt};
         },
         "Waiting for manager worker-capacity allowance"},
        {"a finished launch takes no slot",
         [](ManagerSnapshot& s, LaunchIntent&) {
             // Worker 10 is the one user of the two slots: launch 81 is finished, and a worker it
             // started would be counted as an agent instead.
             s.managers[0].policy.max_active_workers = 2;
             LaunchIntent other = launch(31);
             other.id = 81;
             other.state = DeliveryState::Finished;
             s.launches.push_back(other);
         },
         std::nullopt},
        {"the room manager's own slots: managers are no workers",
         [&](ManagerSnapshot& s, LaunchIntent& l) {
             room_role(s, 11, 3, ManagerRunState::Running);
             // The limit of room 3's manager applies to launches into room 3. Agent 11 sits in
             // that room but holds a manager role, so 0 of 1 slots are in use.
             s.managers[1].policy.max_active_workers = 1;
             l = launch(31);
         },
         std::nullopt},
        {"the room manager's own slots are full",
         [&](ManagerSnapshot& s, LaunchIntent& l) {
             room_role(s, 11, 3, ManagerRunState::Running);
             // Agent 12 has no manager role and so counts as a worker of room 3: 1 of 1 slots are
             // in use, and the launch is held by the room's limit.
             s.agents.push_back(agent(12, 3));
             s.managers[1].policy.max_active_workers = 1;
             l = launch(31);
         },
         "Waiting for manager worker-capacity allowance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSnapshot s = launch_state();
        LaunchIntent l = launch();
        c.arrange(s, l);
        l.id = kLaunch;
        // Put in front so that launches[0] is the launch under test even when the case has added
        // launch 81.
        s.launches.insert(s.launches.begin(), l);
        RuntimeFixture f;
        f.start(s);
        const std::uint64_t generation = f.rt->generation;
        dispatch_queued_launches(*f.rt);
        const LaunchIntent& after = f.rt->state.launches[0];
        // One pass raises the generation by exactly one whether the launch is held or admitted,
        // since a newly recorded reason is a change as well.
        EXPECT_EQ(f.rt->generation, generation + 1);
        if (!c.hold) {
            EXPECT_EQ(after.state, DeliveryState::Dispatching);
            EXPECT_FALSE(after.error);
            continue;
        }
        EXPECT_EQ(after.state, DeliveryState::Queued);
        EXPECT_EQ(after.error, *c.hold);
        const std::string told = "Launch 80: " + *c.hold;
        // The event depends on a requester being named, not on that agent still having a role:
        // requester 77 holds none, and its event is expected all the same.
        if (l.requested_by) {
            EXPECT_EQ(events_with(f.rt->state, told), 1u);
        } else {
            EXPECT_EQ(events_with(f.rt->state, told), 0u) << "no requester, no event";
        }
    }
}

TEST(LaunchDispatch, AReasonIsRecordedAndToldOnceAndClearedOnAdmission) {
    ManagerSnapshot s = launch_state();
    // Worker 10 already uses the one slot, so the first pass records the capacity reason.
    s.managers[0].policy.max_active_workers = 1;
    s.launches.push_back(launch());
    RuntimeFixture f;
    f.start(s);
    dispatch_queued_launches(*f.rt);
    const std::string told = "Launch 80: Waiting for manager worker-capacity allowance";
    EXPECT_EQ(events_with(f.rt->state, told), 1u);
    const std::uint64_t generation = f.rt->generation;
    // A full copy, so the comparison after the second pass also catches changes outside the
    // launch, such as another event or a used-up id.
    const ManagerSnapshot held = f.rt->state;
    dispatch_queued_launches(*f.rt);
    EXPECT_EQ(f.rt->state, held) << "an unchanged reason is neither recorded nor told again";
    EXPECT_EQ(f.rt->generation, generation);

    // A new reason is told; the old one stays told once.
    f.rt->state.templates.clear();
    // Both obstacles hold now, as the limit is still 1. The missing template is the reason
    // reported, so the template check comes before the slot check.
    dispatch_queued_launches(*f.rt);
    EXPECT_EQ(f.rt->state.launches[0].error, "Launch template no longer exists");
    EXPECT_EQ(events_with(f.rt->state, "Launch 80: Launch template no longer exists"), 1u);
    EXPECT_EQ(events_with(f.rt->state, told), 1u);

    f.rt->state.templates = launch_state().templates;
    // With a limit of 2 worker 10 leaves one slot free. Admission must also clear the old error,
    // or a dispatching launch would still show a reason for waiting.
    f.rt->state.managers[0].policy.max_active_workers = 2;
    dispatch_queued_launches(*f.rt);
    EXPECT_EQ(f.rt->state.launches[0].state, DeliveryState::Dispatching);
    EXPECT_FALSE(f.rt->state.launches[0].error);
}

TEST(LaunchDispatch, OnlyQueuedWorkerLaunchesAreLookedAt) {
    for (DeliveryState state : {DeliveryState::Dispatching, DeliveryState::Finished, DeliveryState::Failed}) {
        ManagerSnapshot s = launch_state();
        // A missing template would put an error on any launch the pass examined, so an untouched
        // launch proves that it was skipped rather than examined and found fine.
        s.templates.clear();
        LaunchIntent l = launch();
        l.state = state;
        s.launches.push_back(l);
        RuntimeFixture f;
        f.start(s);
        const std::uint64_t generation = f.rt->generation;
        dispatch_queued_launches(*f.rt);
        EXPECT_EQ(f.rt->state.launches[0], l);
        EXPECT_EQ(f.rt->generation, generation);
    }
}

// ---- setup of a started worker

constexpr std::uint64_t kWorker = 12;

// Launch 80 finished: worker 12 started in room 2 and is ready.
ManagerSnapshot started_state(LaunchIntent l) {
    ManagerSnapshot s = launch_state();
    // The worker is the last agent, and the tests reach it through agents.back() to change its
    // session or busy flag.
    s.agents.push_back(agent(kWorker, 2));
    // Overrides the Queued state that launch() sets. Setup looks for the started worker through
    // agent_id, so both fields are needed.
    l.state = DeliveryState::Finished;
    l.agent_id = kWorker;
    s.launches.push_back(l);
    return s;
}

// Setup must wait for an agent that is idle and has a session. The test withholds these one at a
// time, then checks that the prompt becomes one message to the worker and that the launch is
// closed.
TEST(LaunchSetup, AWorkerIsSetUpOnceItsAgentIsReady) {
    LaunchIntent l = launch();
    l.initial_prompt = "Start on the release notes";
    ManagerSnapshot s = started_state(l);
    s.agents.back().busy = true;
    RuntimeFixture f;
    f.start(s);
    finish_launch_setups(*f.rt);
    // Comparing the whole state shows that waiting leaves no trace: no error, no event and no
    // closed launch, so a later pass can still do the setup.
    EXPECT_EQ(f.rt->state, s) << "a busy agent waits";
    f.rt->state.agents.back().busy = false;
    f.rt->state.agents.back().session_id.reset();
    finish_launch_setups(*f.rt);
    EXPECT_FALSE(f.rt->state.launches[0].assignment_complete) << "so does one without a session";

    f.rt->state.agents.back().session_id = "session-12";
    const std::uint64_t generation = f.rt->generation;
    finish_launch_setups(*f.rt);
    const LaunchIntent& after = f.rt->state.launches[0];
    EXPECT_TRUE(after.assignment_complete);
    // The prompt is removed from the launch once it has been turned into a message.
    EXPECT_FALSE(after.initial_prompt);
    EXPECT_FALSE(after.error);
    EXPECT_GT(f.rt->generation, generation);
    const Delivery* message = nullptr;
    for (const Delivery& d : f.rt->state.deliveries)
        if (d.target_agent_id == kWorker && d.kind == DeliveryKind::Message) message = &d;
    ASSERT_TRUE(message);
    // A substring search, because the payload may carry more than the prompt's own text.
    EXPECT_NE(message->payload.find("Start on the release notes"), std::string::npos);
    EXPECT_EQ(message->sender_agent_id, 9u);
    // This id ties the message to its launch. The tests at the end of the file show that a message
    // with another chain does not get the same treatment.
    EXPECT_EQ(message->correlation_id, "launch:80");

    // A setup is attempted once.
    const ManagerSnapshot done = f.rt->state;
    // The worker is still ready, so what stops a second message here is the closed launch.
    finish_launch_setups(*f.rt);
    EXPECT_EQ(f.rt->state, done);
}

TEST(LaunchSetup, ALaunchedTaskIsAssignedToTheWorker) {
    LaunchIntent l = launch();
    // The last field names task 1, which the checks below read as tasks[0].
    l.effect.value = LaunchWorkerEffect{30, 2, "Builder 1", 1};
    l.initial_prompt = "Not sent: the task goes first";
    ManagerSnapshot s = started_state(l);
    // A known starting revision, so that the check for more than 4 proves the assignment went
    // through as a change to the task.
    s.tasks[0].revision = 4;
    RuntimeFixture f;
    f.start(s);
    finish_launch_setups(*f.rt);
    ASSERT_TRUE(f.rt->state.launches[0].assignment_complete);
    // The dereference is evaluated when the check fails, which is exactly when an error is
    // present, so it never touches an empty optional.
    EXPECT_FALSE(f.rt->state.launches[0].error) << *f.rt->state.launches[0].error;
    EXPECT_FALSE(f.rt->state.launches[0].initial_prompt);
    EXPECT_EQ(f.rt->state.tasks[0].assignee_id, kWorker);
    EXPECT_GT(f.rt->state.tasks[0].revision, 4u);
    // The prompt is dropped when there is a task, so no plain message may exist; what tells the
    // worker about its task has another kind.
    for (const Delivery& d : f.rt->state.deliveries) EXPECT_NE(d.kind, DeliveryKind::Message);
}

TEST(LaunchSetup, ALaunchWithoutTaskOrPromptClosesWithNoCommand) {
    ManagerSnapshot s = started_state(launch());
    RuntimeFixture f;
    f.start(s);
    finish_launch_setups(*f.rt);
    // Closing the launch is the one permitted difference. A stray delivery, event or used id would
    // break the comparison.
    ManagerSnapshot expected = s;
    expected.launches[0].assignment_complete = true;
    EXPECT_EQ(f.rt->state, expected);
    // Even without a command the closed launch has to be marked as a change.
    EXPECT_TRUE(f.rt->dirty);
}

TEST(LaunchSetup, ARoomManagerLaunchAssignsTheRoleAndTellsTheRequester) {
    LaunchIntent l = launch();
    l.room_manager = true;
    ManagerSnapshot s = started_state(l);
    RuntimeFixture f;
    f.start(s);
    finish_launch_setups(*f.rt);
    EXPECT_FALSE(f.rt->state.launches[0].error) << *f.rt->state.launches[0].error;
    EXPECT_TRUE(f.rt->state.launches[0].assignment_complete);
    const ManagerRecord* role = nullptr;
    for (const ManagerRecord& m : f.rt->state.managers)
        if (m.agent_id == kWorker) role = &m;
    ASSERT_TRUE(role);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The scope is room 2 of workspace 1, where the worker was started.
    EXPECT_EQ(role->scope.value, (ManagerScope{GroupScope{1, 2}}.value));
    EXPECT_EQ(events_with(f.rt->state, "Launch 80: room-manager role assigned and objective delegated to agent 12"),
              1u);
}

// Setup may run several commands, such as assigning a role and then a task. If a later one fails,
// the earlier ones must be undone; the test checks this by comparing the whole state with the one
// before setup.
TEST(LaunchSetup, AFailedSetupLeavesNoPartialEffect) {
    struct Case {
        const char* name;
        std::function<void(ManagerSnapshot&)> arrange;
        std::string failure;
    };
    auto room_manager_launch = [](ManagerSnapshot& s) { s.launches[0].room_manager = true; };
    const std::vector<Case> cases = {
        {"task gone", [](ManagerSnapshot& s) { s.launches[0].effect.value = LaunchWorkerEffect{30, 2, "B", 55}; },
         "Launch task no longer exists"},
        {"role assigned, task gone",
         [&](ManagerSnapshot& s) {
             room_manager_launch(s);
             // No task 55 exists. The role step comes first, so this fails after the role was
             // assigned and the new manager record must be gone again.
             s.launches[0].effect.value = LaunchWorkerEffect{30, 2, "B", 55};
         },
         "Launch task no longer exists"},
        {"role assigned, task refused",
         [&](ManagerSnapshot& s) {
             room_manager_launch(s);
             s.launches[0].effect.value = LaunchWorkerEffect{30, 2, "B", 1};
             // Here the task exists but cannot be assigned because it is done. The empty failure
             // text means that some error is required while its wording is left open.
             s.tasks[0].state = ManagedTaskState::Done;
         },
         ""},
        {"room-manager launch without a requester",
         [&](ManagerSnapshot& s) {
             room_manager_launch(s);
             // A role needs a requester whose authority it rests on. This is also the case in
             // which no event is expected, as there is nobody to tell.
             s.launches[0].requested_by.reset();
         },
         "Room-manager launch authority or target no longer exists"},
        {"room-manager launch into a room without a record",
         [&](ManagerSnapshot& s) {
             room_manager_launch(s);
             s.groups = {GroupRecord{3, 1, "Annex"}};
         },
         "Room-manager launch authority or target no longer exists"},
        {"room manager changed since the launch",
         [&](ManagerSnapshot& s) {
             room_manager_launch(s);
             // The launch names the manager revision it was based on. Nothing in this state
             // matches 6, so setup refuses rather than replace a manager the requester has not
             // seen.
             s.launches[0].expected_manager_revision = 6;
         },
         "Room manager changed; inspect and retry with its current revision"},
        {"requester no longer running",
         [&](ManagerSnapshot& s) {
             room_manager_launch(s);
             // Authority is checked again at setup: the launch was already admitted, yet pausing
             // the requester afterwards still stops the role from being assigned.
             s.managers[0].state = ManagerRunState::Paused;
         },
         "Only the running workspace manager can administer room managers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchIntent l = launch();
        l.initial_prompt = "Begin";
        ManagerSnapshot s = started_state(l);
        c.arrange(s);
        RuntimeFixture f;
        f.start(s);
        finish_launch_setups(*f.rt);
        const LaunchIntent& after = f.rt->state.launches[0];
        ASSERT_TRUE(after.error);
        if (!c.failure.empty()) {
            EXPECT_EQ(*after.error, c.failure);
        }
        // A failed setup closes the launch as well and drops its prompt, so later passes do not
        // retry it.
        EXPECT_TRUE(after.assignment_complete);
        EXPECT_FALSE(after.initial_prompt);
        // Nothing but the closed launch and the requester's event is left behind.
        ManagerSnapshot expected = s;
        // Takes the launch as it came out, since its fields were checked just above; the
        // comparison below then covers the rest of the state.
        expected.launches[0] = after;
        const std::string told = "Launch 80 could not finish setup: " + *after.error;
        if (s.launches[0].requested_by) {
            ASSERT_EQ(events_with(f.rt->state, told), 1u);
            ASSERT_FALSE(f.rt->state.pending_events.empty());
            expected.pending_events.push_back(f.rt->state.pending_events.back());
            // One id for the event and none for the commands that were undone: a partial setup
            // must give back the ids it took.
            expected.next_id = s.next_id + 1;
        }
        EXPECT_EQ(f.rt->state, expected);
    }
}

// The loop's steps from launch setup to worker dispatch, in loop order.
void setup_to_dispatch(ManagerRuntime& rt, std::uint64_t now) {
    // Must run first, as it queues the prompt that the last step sends. The scheduling step in
    // between may end the manager's run, which is the situation the tests below are about.
    finish_launch_setups(rt);
    // For now = 600 the last two arguments are 10 and 0.
    schedule_manager_turns(rt, now, now / 60, static_cast<std::int64_t>(now / 86400));
    dispatch_worker_deliveries(rt, now);
}

const Delivery* message_to(const ManagerSnapshot& s, std::uint64_t agent) {
    // Returns the first match as a pointer into the snapshot, so it is good until the deliveries
    // change; the result is null when there is none.
    for (const Delivery& d : s.deliveries)
        if (d.target_agent_id == agent && d.kind == DeliveryKind::Message) return &d;
    return nullptr;
}

// An on-demand run that took its turn has no other work left once its launch
// has started: the launched worker's first prompt still goes out, whether its
// session was ready at once or only some frames after the run ended.
TEST(LaunchSetup, TheFirstPromptReachesAWorkerLaunchedLateInARun) {
    // When session_at_once is false, the worker's session appears between the first and second
    // pass. The prompted flag tells whether the message must be sent or stay queued.
    struct Case {
        const char* name;
        bool session_at_once;
        std::function<void(ManagerSnapshot&)> arrange;
        bool prompted;
    };
    const std::vector<Case> cases = {
        {"session ready at once", true, [](ManagerSnapshot&) {}, true},
        {"session ready after the run ended", false, [](ManagerSnapshot&) {}, true},
        {"paused by the user", false,
         [](ManagerSnapshot& s) {
             s.managers[0].state = ManagerRunState::Paused;
             // Paused with wake_on_report off stands for a user's pause, which holds back even the
             // first prompt. The test further down uses Paused with the flag on for a run that
             // ended by itself.
             s.managers[0].wake_on_report = false;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchIntent l = launch();
        l.initial_prompt = "Count the crates";
        ManagerSnapshot s = started_state(l);
        s.managers[0].turns_this_run = 1;  // the turn that asked for the launch, now over
        if (!c.session_at_once) s.agents.back().session_id.reset();
        c.arrange(s);
        RuntimeFixture f;
        f.start(s);
        setup_to_dispatch(*f.rt, 600);
        if (!c.session_at_once) {
            EXPECT_FALSE(f.rt->state.launches[0].assignment_complete);
            f.rt->state.agents.back().session_id = "session-12";
        }
        setup_to_dispatch(*f.rt, 601);
        // One more pass, so the prompt has to hold its expected state beyond the pass that
        // completes the setup.
        setup_to_dispatch(*f.rt, 602);
        ASSERT_TRUE(f.rt->state.launches[0].assignment_complete);
        const Delivery* prompt = message_to(f.rt->state, kWorker);
        ASSERT_TRUE(prompt);
        // In the user-paused case setup still completes and the message exists, but it stays
        // queued.
        EXPECT_EQ(prompt->state, c.prompted ? DeliveryState::Dispatching : DeliveryState::Queued);
    }
}

// Only the first prompt passes a run that ended by itself: other messages to
// the worker wait for the manager's next run.
TEST(LaunchSetup, OtherMessagesWaitForTheNextRun) {
    // The first chain has nothing to do with a launch. The second has the right form but names
    // launch 81, while worker 12 came from launch 80, so the form alone must not let it pass.
    for (const char* chain : {"crates", "launch:81"}) {
        SCOPED_TRACE(chain);
        ManagerSnapshot s = started_state(launch());
        // Already closed, so the setup step adds no prompt of its own.
        s.launches[0].assignment_complete = true;
        s.managers[0].state = ManagerRunState::Paused;
        s.managers[0].wake_on_report = true;
        Delivery d = manager::testing::queued_delivery(50, 1, kWorker);
        d.kind = DeliveryKind::Message;
        d.sender_agent_id = 9;
        d.correlation_id = chain;
        d.correlation_hop = 1;
        s.deliveries.push_back(d);
        RuntimeFixture f;
        f.start(s);
        setup_to_dispatch(*f.rt, 600);
        EXPECT_EQ(f.rt->state.deliveries[0].state, DeliveryState::Queued);
        // The waiting message must not restart the manager either.
        EXPECT_EQ(f.rt->state.managers[0].state, ManagerRunState::Paused);
    }
}

}  // namespace
}  // namespace vantoril::manager::runtime
