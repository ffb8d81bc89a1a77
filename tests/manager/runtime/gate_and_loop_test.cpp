// The storage gate, start-up, the size gauge and the save-and-dispatch loop.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>

#include "../state_test_support.h"
#include "json/writer.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_decisions.h"
#include "runtime_support.h"
#include "support/files.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

// A small change that passes validation, used wherever a test just needs the state to become
// dirty.
Result<void> add_group(ManagerSnapshot& s) {
    s.groups.push_back(GroupRecord{2, 1, "Room"});
    return {};
}

TEST(ManagerStartup, PreservesAnUnreadableFileAndNeverSaves) {
    RuntimeFixture f;
    std::filesystem::create_directories(f.path.parent_path());
    // The file exists but does not parse. Start-up must tell this from a missing file, which is a
    // normal first run.
    test::write_file(f.path, "{not json");
    auto rt = new_manager_runtime(f.path, f.services(), true);
    EXPECT_EQ(rt->storage_error.rfind("Manager state preserved, not overwritten: ", 0), 0u) << rt->storage_error;
    EXPECT_EQ(rt->state, default_manager_state());
    // With no persistence object there is nothing that could write over the file. The gate refuses
    // changes as well, so the default state shown in its place stays unedited.
    EXPECT_FALSE(rt->persistence);
    EXPECT_EQ(run_gated_mutation(*rt, add_group).error(), "Wait for saving, or resolve the manager storage error");
    EXPECT_EQ(rt->generation, 0u);
    run_manager_dispatch(*rt, 600);
    EXPECT_EQ(test::read_file(f.path), "{not json");

    ASSERT_TRUE(rt->unread_state);
    // unread_state holds the bare reason, and storage_error is the same reason behind a fixed
    // prefix. The two must not drift apart.
    EXPECT_EQ("Manager state preserved, not overwritten: " + *rt->unread_state, rt->storage_error);

    // One byte over the limit for reading a file. That limit is 8 MiB, or 8,388,608 bytes, while
    // the gate for changes stops at 8,323,072, which is 65,536 less. A state that the gate admits
    // can therefore be read back.
    test::write_file(f.path, std::string(kSnapshotFileLimit + 1, ' '));
    auto oversized = new_manager_runtime(f.path, f.services(), true);
    EXPECT_EQ(oversized->storage_error, "Manager state preserved, not overwritten: Manager snapshot exceeds 8 MiB");
    EXPECT_EQ(oversized->unread_state, "Manager snapshot exceeds 8 MiB");
    // A path that could not be found arrives as a failed result and ends in the same blocked
    // state, with its own reason after the prefix.
    EXPECT_EQ(new_manager_runtime(Result<std::filesystem::path>(fail("Cannot locate the manager state directory")),
                                  f.services(), true)
                  ->storage_error,
              "Manager state preserved, not overwritten: Cannot locate the manager state directory");
}

TEST(ManagerStartup, MissingFileSavesTheFirstChangeAndRepairModeOnlyViews) {
    RuntimeFixture f;
    auto rt = new_manager_runtime(f.path, f.services(), true);
    EXPECT_TRUE(rt->storage_error.empty());
    EXPECT_FALSE(rt->unread_state);
    ASSERT_TRUE(storage_gate_open(*rt));
    // The gauge has a size before any save because start-up measures the state it holds.
    const auto gauge = measure_snapshot_gauge(*rt);
    EXPECT_TRUE(gauge.bytes.has_value());
    EXPECT_FALSE(gauge.pending);
    ASSERT_TRUE(run_gated_mutation(*rt, add_group).ok());
    f.rt = std::move(rt);
    f.settle();
    ASSERT_TRUE(std::filesystem::exists(f.path));
    // The first admitted change is generation 1, and the saved size is stored with the generation
    // it belongs to.
    EXPECT_EQ(f.rt->persisted_size->generation, 1u);

    // False opens the runtime for viewing: the saved group is loaded and can be read, but the gate
    // stays closed.
    auto viewing = new_manager_runtime(f.path, f.services(), false);
    EXPECT_EQ(viewing->storage_error, "Manager saving disabled while workspace settings need repair");
    EXPECT_EQ(viewing->state.groups.size(), 1u);
    EXPECT_FALSE(storage_gate_open(*viewing));
}

TEST(StorageGate, RefusesWhileSavingAndRollsBackFailures) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    EXPECT_EQ(f.rt->generation, 1u);
    EXPECT_TRUE(f.rt->dirty);
    run_manager_dispatch(*f.rt, 600);  // queues the save
    ASSERT_TRUE(f.rt->save_in_flight.has_value());
    // A call refused by the closed gate never runs its mutation, so the generation stays at 1.
    // This differs from the failing mutation further down, which does move it.
    EXPECT_EQ(run_gated_mutation(*f.rt, add_group).error(), std::string(kGateClosed));
    EXPECT_EQ(f.rt->generation, 1u);
    f.settle();
    ASSERT_FALSE(f.rt->save_in_flight);

    // A failing mutation: everything restored, generation moves, gate refusal kept only for limits.
    const ManagerSnapshot before = f.rt->state;
    // Planted by hand, to show that an ordinary failure does not wipe an earlier limit refusal.
    f.rt->last_gate_refusal = "refused, no effect: task_field gate limit=1 actual=2";
    auto conflict = run_gated_mutation(*f.rt, [](ManagerSnapshot& s) -> Result<void> {
        // The tasks are already gone when the failure is returned, so the comparison below proves
        // that the gate restores the state and does not rely on a mutation to fail cleanly.
        s.tasks.clear();
        return fail("Task revision conflict");
    });
    EXPECT_EQ(conflict.error(), "Task revision conflict");
    EXPECT_EQ(f.rt->state, before);
    EXPECT_EQ(f.rt->generation, 2u);
    EXPECT_EQ(f.rt->last_gate_refusal, "refused, no effect: task_field gate limit=1 actual=2");
    // The failed attempt took the generation to 2 while the saved size belongs to generation 1.
    // The gauge therefore reports the saved bytes and marks them as pending.
    EXPECT_TRUE(measure_snapshot_gauge(*f.rt).pending);
    EXPECT_EQ(measure_snapshot_gauge(*f.rt).bytes, f.rt->persisted_size->bytes);

    auto invalid = run_gated_mutation(*f.rt, [](ManagerSnapshot& s) -> Result<void> {
        // This mutation reports success. It is the gate's own check of the changed state that
        // refuses it, with the same rollback.
        s.tasks.push_back(s.tasks[0]);  // a repeated id
        return {};
    });
    EXPECT_FALSE(invalid.ok());
    EXPECT_EQ(f.rt->state, before);

    // Neighbours that now refuse the state before as well: the failed change
    // is still undone, not left in place.
    f.neighbours->plans_index_refusal = "Plans index is unreadable";
    // The refusal is set after the state was admitted, so checking the restored state would fail
    // too. A rollback that depended on such a check would leave the tasks cleared.
    auto refused_everywhere = run_gated_mutation(*f.rt, [](ManagerSnapshot& s) -> Result<void> {
        s.tasks.clear();
        return {};
    });
    EXPECT_EQ(refused_everywhere.error(), "Plans index is unreadable");
    EXPECT_EQ(f.rt->state, before);
    // Cleared so that the next refusal can come only from the size.
    f.neighbours->plans_index_refusal.clear();

    auto oversized = run_gated_mutation(*f.rt, [](ManagerSnapshot& s) -> Result<void> {
        // 2,000 messages of 4,200 bytes make 8,400,000 bytes, over the limit of 8,323,072 before
        // any other field is counted.
        for (int i = 0; i < 2000; ++i)
            s.outcomes.push_back(CommandOutcome{9, "decision-1", "c" + std::to_string(i), "{}", true,
                                                std::string(4200, 'm')});
        return {};
    });
    ASSERT_FALSE(oversized.ok());
    EXPECT_EQ(oversized.error().rfind("refused, no effect: manager_snapshot_candidate gate limit=8323072 actual=", 0),
              0u);
    EXPECT_EQ(f.rt->last_gate_refusal, oversized.error());
    EXPECT_EQ(f.rt->state, before);
    // The only admitted change so far was saved by the settle above, and a refused change must not
    // ask for a save.
    EXPECT_FALSE(f.rt->dirty);

    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    // An admitted change clears the kept refusal, so a reader of it does not see a limit that no
    // longer stands in the way.
    EXPECT_TRUE(f.rt->last_gate_refusal.empty());
    const auto gauge = measure_snapshot_gauge(*f.rt);
    // Not pending although nothing has been saved since: the admitted size is measured in the gate
    // and matches the current generation.
    EXPECT_FALSE(gauge.pending);
    // An unknown size is written as null and not as 0, which would read as an empty state.
    EXPECT_EQ(json::write_compact(write_snapshot_gauge(SnapshotGauge{std::nullopt, true, kSnapshotGateLimit})),
              R"({"bytes":null,"limit":8323072,"pending":true})");
}

// The gauge through one run: measured at start-up, pending with no saved size
// after a refusal, measured again after an admitted change, then the saved
// size while a later refusal leaves it behind.
TEST(SnapshotGauge, FollowsAdmittedRefusedAndSavedChanges) {
    RuntimeFixture f;
    f.rt = new_manager_runtime(f.path, f.services(), true);
    ASSERT_TRUE(f.rt->committed_size.has_value());
    const std::uint64_t at_start = f.rt->committed_size->bytes;
    // Changes the state before it fails, so a size measured from the abandoned change would show
    // up in the gauge.
    auto refuse = [](ManagerSnapshot& s) -> Result<void> {
        s.groups.push_back(GroupRecord{3, 1, "Refused"});
        return fail("Task revision conflict");
    };
    auto text = [&] { return json::write_compact(write_snapshot_gauge(measure_snapshot_gauge(*f.rt))); };

    EXPECT_EQ(measure_snapshot_gauge(*f.rt), (SnapshotGauge{at_start, false, 8323072}));
    EXPECT_EQ(text(), R"({"bytes":)" + std::to_string(at_start) + R"(,"limit":8323072,"pending":false})");

    ASSERT_FALSE(run_gated_mutation(*f.rt, refuse).ok());
    // The refusal moved the generation past the one measured at start-up, and no save has happened
    // to fall back on, so no byte count is left to show.
    EXPECT_EQ(measure_snapshot_gauge(*f.rt), (SnapshotGauge{std::nullopt, true, 8323072}));
    EXPECT_EQ(text(), R"({"bytes":null,"limit":8323072,"pending":true})");

    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    ASSERT_FALSE(f.rt->persisted_size.has_value()) << "not saved yet";
    const std::uint64_t admitted = f.rt->committed_size->bytes;
    EXPECT_GT(admitted, at_start);
    // The admitted size counts at once, without waiting for the save.
    EXPECT_EQ(measure_snapshot_gauge(*f.rt), (SnapshotGauge{admitted, false, 8323072}));

    f.settle();
    ASSERT_TRUE(f.rt->persisted_size.has_value());
    // The save writes the state that was measured, so the number does not change when it
    // completes.
    EXPECT_EQ(measure_snapshot_gauge(*f.rt), (SnapshotGauge{admitted, false, 8323072}));
    ASSERT_FALSE(run_gated_mutation(*f.rt, refuse).ok());
    // The same refusal as before the save, but now a saved size exists, so the gauge shows it in
    // place of null and still reports pending.
    EXPECT_EQ(measure_snapshot_gauge(*f.rt), (SnapshotGauge{f.rt->persisted_size->bytes, true, 8323072}));
}

// A refusal is kept as the last gate refusal when a gate gave it and it names
// its limit; words alone, or a limit code without " gate limit=", are not.
TEST(StorageGate, GateRefusalsByCodeAndSaturation) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    // The second case has the right words without the code, the third has the code without a
    // limit. The fourth starts with "gate limit=", so the space that the search needs in front is
    // missing. Each must fail on its own.
    const struct {
        Failure failure;
        bool kept;
    } cases[] = {
        {fail(FailureCode::gate_limit, "refused, no effect: task_field gate limit=1 actual=2"), true},
        {fail("Agent x gate limit=1 already exists"), false},
        {fail(FailureCode::gate_limit, "Command exceeds size limit"), false},
        {fail(FailureCode::gate_limit, "gate limit=1 actual=2"), false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, since a refusal that is not kept leaves the earlier text in place
        // and would hide the result.
        f.rt->last_gate_refusal.clear();
        auto refused = run_gated_mutation(*f.rt, [&](ManagerSnapshot&) -> Result<void> { return c.failure; });
        EXPECT_EQ(refused.error(), c.failure.text);
        EXPECT_EQ(f.rt->last_gate_refusal, c.kept ? c.failure.text : "") << c.failure.text;
    }
    // At the highest value the generation stays where it is. Wrapping to 0 would make a new state
    // look older than the saved one.
    f.rt->generation = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    EXPECT_EQ(f.rt->generation, std::numeric_limits<std::uint64_t>::max());
}

// The size gate at its edge: exactly 8,323,072 serialised bytes are admitted,
// one byte more is refused with the state, dirt and saved size left as they were.
TEST(StorageGate, SnapshotSizeGateEdge) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    // Grows the state until its serialised text is exactly the target size, and returns the size
    // reached so that the caller can check it.
    auto fill = [](ManagerSnapshot& s, std::uint64_t target) {
        const auto size_of = [](const ManagerSnapshot& x) {
            // The indented form is the one the gate counts: the admitted size below equals the
            // target reached with it.
            return json::try_write_to_text(x, json::TextForm::Pretty).value().size();
        };
        // Outcomes of one width each add the same bytes after the first.
        const auto add = [&s](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                // Starting at 100000 keeps each id at six digits. Ids of mixed width would add
                // different numbers of bytes and spoil the division below.
                std::string id = std::to_string(100000 + s.outcomes.size());
                s.outcomes.push_back(CommandOutcome{9, "decision-1", "c" + id, "{}", true, std::string(4000, 'm')});
            }
        };
        // The first outcome may also change the text around the list, so it is measured apart. The
        // second one then gives the steady cost of an entry.
        add(1);
        const std::uint64_t one = size_of(s);
        add(1);
        const std::uint64_t each = size_of(s) - one;
        // Whole entries as far as they fit, rounded down. With 25 bytes to go and 10 per entry, 2
        // would be added and 5 left over for the padding below.
        add((target - size_of(s)) / each);
        // Measured before the edit: a chunk's text written while its element is held would be kept stale.
        const std::uint64_t missing = target - size_of(s);
        // The letter needs no escaping in JSON, so each one adds exactly one byte and the target
        // is met without overshoot.
        s.outcomes.edit(s.outcomes.size() - 1).message.append(missing, 'm');
        return size_of(s);
    };
    const ManagerSnapshot before = f.rt->state;
    const auto committed = f.rt->committed_size;
    const std::uint64_t generation = f.rt->generation;
    auto over = run_gated_mutation(*f.rt, [&](ManagerSnapshot& s) -> Result<void> {
        // Checked inside the mutation, because the refusal undoes the filled state before the call
        // returns.
        EXPECT_EQ(fill(s, kSnapshotGateLimit + 1), kSnapshotGateLimit + 1);
        return {};
    });
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().rfind("refused, no effect: manager_snapshot_candidate gate limit=8323072 actual=8323073; "
                                 "largest contributors: outcomes=",
                                 0),
              0u)
        << over.error();
    EXPECT_EQ(f.rt->state, before);
    EXPECT_EQ(f.rt->generation, generation + 1);
    EXPECT_FALSE(f.rt->dirty);
    // The committed size must stay that of the last admitted state, not of the refused candidate.
    EXPECT_EQ(f.rt->committed_size, committed);
    EXPECT_EQ(f.rt->last_gate_refusal, over.error());

    auto at = run_gated_mutation(*f.rt, [&](ManagerSnapshot& s) -> Result<void> {
        EXPECT_EQ(fill(s, kSnapshotGateLimit), kSnapshotGateLimit);
        return {};
    });
    ASSERT_TRUE(at.ok()) << at.error();
    // The refused attempt took one generation and this one takes the next, hence two more than at
    // the start. The limit itself is admitted, so the comparison is "greater than" and not "at
    // least".
    EXPECT_EQ(f.rt->committed_size, (MeasuredSize{generation + 2, kSnapshotGateLimit}));
    EXPECT_TRUE(f.rt->dirty);
    EXPECT_TRUE(f.rt->last_gate_refusal.empty());
}

TEST(StorageGate, ContainsGateLimitIsAPlainSubstringTest) {
    // The text looked for is " gate limit=" with its leading space, lower case and equals sign.
    // The negative cases each lose one of these, and the empty text has none.
    const struct {
        std::string_view text;
        bool named;
    } cases[] = {
        {"refused, no effect: manager_snapshot_candidate gate limit=8323072 actual=8323073", true},
        {"gate limit=1 actual=2", false},
        {"x gate limit=", true},
        {"x Gate limit=1", false},
        {"x gate limit 1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(contains_gate_limit(c.text), c.named) << c.text;
}

// Archiving is one gated change of the live state: refused with no effect
// while a save is in flight, then it takes the workspace's finished work.
TEST(StorageGate, ArchiveCompletedWorkRunsThroughTheGate) {
    RuntimeFixture f;
    ManagerSnapshot s = manager::testing::base_state();
    // The finished task is what archiving is expected to take out.
    s.tasks[0].state = ManagedTaskState::Done;
    f.start(s);
    // Archiving needs a closed gate first, so an unrelated change is made and one dispatch call
    // puts its save in flight.
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    run_manager_dispatch(*f.rt, 600);
    ASSERT_TRUE(f.rt->save_in_flight.has_value());
    const std::uint64_t generation = f.rt->generation;
    EXPECT_EQ(archive_completed_work(*f.rt, 1).error(), std::string(kGateClosed));
    EXPECT_EQ(f.rt->generation, generation);
    EXPECT_EQ(f.rt->state.tasks.size(), s.tasks.size());
    f.settle();

    ASSERT_TRUE(archive_completed_work(*f.rt, 1).ok());
    EXPECT_EQ(f.rt->generation, generation + 1);
    EXPECT_TRUE(f.rt->dirty);
    // Exactly one task leaves, and the loop below checks that it is the finished one and not just
    // any task.
    EXPECT_EQ(f.rt->state.tasks.size(), s.tasks.size() - 1);
    for (const ManagedTask& t : f.rt->state.tasks) EXPECT_NE(t.id, s.tasks[0].id);
}

// Worker 10 ready with a queued user instruction.
ManagerSnapshot dispatch_state() {
    ManagerSnapshot s = manager::testing::base_state();
    // The session and process generation given here are the values that dispatch stamps on a
    // delivery, which the tests below compare.
    s.agents[1].session_id = "session-10";
    s.agents[1].generation = 4;
    return s;
}

TEST(SaveAndDispatch, DeliveryGoesToTheWindowOnlyAfterItsSave) {
    RuntimeFixture f;
    f.start(dispatch_state());
    // The mutation returns a value through the gate, here the id of the new delivery, which is
    // needed to find it again later.
    auto queued = run_gated_mutation<std::uint64_t>(*f.rt, [](ManagerSnapshot& s) {
        return queue_delivery(s, 1, 10, std::nullopt, 0, DeliveryKind::UserInstruction, "hello", std::nullopt);
    });
    ASSERT_TRUE(queued.ok()) << queued.error();
    // One call moves the delivery to Dispatching and starts the save of that state. The window
    // gets it only once the save is acknowledged, so a message is never sent while its Dispatching
    // mark could still be lost.
    run_manager_dispatch(*f.rt, 600);
    const Delivery* d = find_delivery(f.rt->state, *queued);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->state, DeliveryState::Dispatching);
    EXPECT_EQ(d->process_generation, 4u);
    EXPECT_EQ(d->session_id, "session-10");
    EXPECT_TRUE(f.rt->deliveries_to_send.empty()) << "not before the save is acknowledged";
    f.settle();
    ASSERT_EQ(f.rt->deliveries_to_send.size(), 1u);
    EXPECT_EQ(f.rt->deliveries_to_send.front().id, *queued);
    // The window has not emptied the queue: the loop only takes acknowledgements.
    const std::uint64_t generation = f.rt->generation;
    // The released delivery still sits in the queue, so this call must neither change the state
    // nor hand out more work.
    run_manager_dispatch(*f.rt, 600);
    EXPECT_EQ(f.rt->generation, generation);
    // Emptying the queue stands in for the window taking the work. The outcome is reported after
    // that.
    f.rt->deliveries_to_send.clear();
    // The request number 77 is stored as text, and the delivery moves from Dispatching to Sent.
    record_delivery_send_outcome(*f.rt, *queued, std::uint64_t{77});
    EXPECT_EQ(find_delivery(f.rt->state, *queued)->state, DeliveryState::Sent);
    EXPECT_EQ(find_delivery(f.rt->state, *queued)->request_id, "77");
    f.settle();
    EXPECT_TRUE(f.rt->deliveries_to_send.empty()) << "a sent delivery is not handed out again";
}

// Carries the same session and process generation 4 as the worker in dispatch_state, so events for
// that process can be matched to it.
Delivery loop_delivery(std::uint64_t id, std::uint64_t target, DeliveryState state) {
    Delivery d = manager::testing::queued_delivery(id, 1, target);
    d.kind = DeliveryKind::UserInstruction;
    d.state = state;
    d.process_generation = 4;
    d.session_id = "session-10";
    return d;
}

Result<void> add_other_group(ManagerSnapshot& s) {
    s.groups.push_back(GroupRecord{3, 1, "Other"});
    return {};
}

TEST(SaveAndDispatch, EachAcknowledgedSaveReleasesWhatItHolds) {
    RuntimeFixture f;
    ManagerSnapshot s = dispatch_state();
    // Both are in the durable state from the start. 50 is already cancelling, so no save turns it
    // into new work, while 51 is dispatching and unreported, so the next acknowledged save
    // releases it.
    s.deliveries = {loop_delivery(50, 9, DeliveryState::Cancelling), loop_delivery(51, 10, DeliveryState::Dispatching)};
    f.start(s);
    // The group has nothing to do with the deliveries. It only makes the state dirty, so that
    // there is a save to acknowledge.
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    f.settle();
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    EXPECT_TRUE(f.rt->agents_to_interrupt.empty()) << "already cancelling in the durable state before";
    ASSERT_EQ(f.rt->deliveries_to_send.size(), 1u);
    EXPECT_EQ(f.rt->deliveries_to_send.front().id, 51u);
    f.rt->deliveries_to_send.clear();

    // The window never reported on 51: the next save hands it out again;
    // a delivery that became cancelling since is interrupted once.
    ASSERT_TRUE(run_gated_mutation(*f.rt, [](ManagerSnapshot& st) -> Result<void> {
                    st.groups.push_back(GroupRecord{3, 1, "Other"});
                    st.deliveries.push_back(loop_delivery(52, 9, DeliveryState::Cancelling));
                    return {};
                }).ok());
    f.settle();
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    ASSERT_EQ(f.rt->deliveries_to_send.size(), 1u);
    EXPECT_EQ(f.rt->deliveries_to_send.front().id, 51u);
    // The single 9 comes from delivery 52, which became cancelling between two durable states.
    // Delivery 50 has the same target but was cancelling in both, so it adds no second interrupt.
    EXPECT_EQ(f.rt->agents_to_interrupt, (std::deque<std::uint64_t>{9}));
}

TEST(SaveAndDispatch, SessionEventsWaitForTheSaveAndTheReleasedWork) {
    RuntimeFixture f;
    ManagerSnapshot s = dispatch_state();
    s.deliveries = {loop_delivery(50, 10, DeliveryState::Dispatching)};
    f.start(s);
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    run_manager_dispatch(*f.rt, 600);
    ASSERT_TRUE(f.rt->save_in_flight);
    // Agent 10, process generation 4 and delivery 50 match the stored delivery. With the session
    // id set as well, the event can move it to Accepted.
    SessionEvent started{SessionEventKind::TurnStarted, 10, 4, 50};
    started.session_id = "session-10";
    // Queued while the save is in flight, so applying it now would change the state under a
    // running save.
    enqueue_session_event(*f.rt, started);
    f.settle();
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    ASSERT_EQ(f.rt->deliveries_to_send.size(), 1u);
    // Released work still waits for the window: the event stays queued.
    run_manager_dispatch(*f.rt, 600);
    EXPECT_EQ(f.rt->session_events.size(), 1u);
    EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Dispatching);
    // With the released work taken, the next call is free to apply the event.
    f.rt->deliveries_to_send.clear();
    const std::uint64_t generation = f.rt->generation;
    run_manager_dispatch(*f.rt, 600);
    EXPECT_TRUE(f.rt->session_events.empty());
    EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Accepted);
    EXPECT_EQ(f.rt->generation, generation + 1);
    EXPECT_TRUE(f.rt->save_in_flight) << "the applied event is saved in the same frame";
    f.settle();

    // An event that changes nothing moves neither the generation nor the save.
    const std::uint64_t quiet = f.rt->generation;
    // Unlike the first event, this one matches nothing in the state. It must still leave the
    // queue, or it would block the events behind it, but it must not cost a save.
    enqueue_session_event(*f.rt, SessionEvent{SessionEventKind::TurnStarted, 77, 1});
    run_manager_dispatch(*f.rt, 600);
    EXPECT_TRUE(f.rt->session_events.empty());
    EXPECT_EQ(f.rt->generation, quiet);
    EXPECT_FALSE(f.rt->dirty);
    EXPECT_FALSE(f.rt->save_in_flight);
}

TEST(SaveAndDispatch, AFailingEventRollsBackAndKeepsTheLaterOnesQueued) {
    RuntimeFixture f;
    ManagerSnapshot s = dispatch_state();
    // The task's reviewer holds no manager role: recording its finished turn fails.
    s.tasks[0].assignee_id = 10;
    s.tasks[0].reviewer_id = 10;
    // An accepted assignment that carries the task's id and attempt, so the end of its turn is
    // taken as work on that task and reaches the reviewer step that fails.
    Delivery assignment = loop_delivery(60, 10, DeliveryState::Accepted);
    assignment.kind = DeliveryKind::Assignment;
    assignment.task_id = s.tasks[0].id;
    assignment.task_attempt = s.tasks[0].attempt;
    s.deliveries = {loop_delivery(50, 10, DeliveryState::Dispatching), assignment};
    f.start(s);
    SessionEvent started{SessionEventKind::TurnStarted, 10, 4, 50};
    started.session_id = "session-10";
    SessionEvent ended{SessionEventKind::TurnEnded, 10, 4, 60};
    ended.session_id = "session-10";
    ended.end_status = TurnEndStatus::Completed;
    ended.reply = "done";
    // The order matters: the first event succeeds, the second fails, and the third shows what
    // happens to events behind a failure.
    enqueue_session_event(*f.rt, started);
    enqueue_session_event(*f.rt, ended);
    enqueue_session_event(*f.rt, SessionEvent{SessionEventKind::SessionClosed, 10, 4});
    run_manager_dispatch(*f.rt, 600);
    EXPECT_EQ(f.rt->storage_error, "Trigger target manager role not found");
    EXPECT_EQ(find_delivery(f.rt->state, 50)->state, DeliveryState::Accepted) << "the earlier event stays applied";
    EXPECT_EQ(find_delivery(f.rt->state, 60)->state, DeliveryState::Accepted);
    EXPECT_EQ(f.rt->state.tasks[0], s.tasks[0]);
    // The failing event is used up and not tried again. Only the one behind it stays queued.
    ASSERT_EQ(f.rt->session_events.size(), 1u);
    EXPECT_EQ(f.rt->session_events.front().kind, SessionEventKind::SessionClosed);
    // The first event's change is kept and still unsaved, so the state stays dirty even though the
    // storage error has stopped the saving.
    EXPECT_TRUE(f.rt->dirty);
    EXPECT_FALSE(f.rt->save_in_flight) << "no save in the frame of a failed event";
}

TEST(SaveAndDispatch, FailedSendBecomesUncertainAndUnknownDeliveryBlocks) {
    RuntimeFixture f;
    f.start(dispatch_state());
    auto queued = run_gated_mutation<std::uint64_t>(*f.rt, [](ManagerSnapshot& s) {
        return queue_delivery(s, 1, 10, std::nullopt, 0, DeliveryKind::UserInstruction, "hello", std::nullopt);
    });
    ASSERT_TRUE(queued.ok());
    f.settle();
    f.settle();
    f.rt->deliveries_to_send.clear();
    // A failed send does not prove that the agent received nothing, so the delivery becomes
    // Uncertain with the reason kept, and does not go back to the queue.
    record_delivery_send_outcome(*f.rt, *queued, Result<std::uint64_t>(fail("session closed")));
    EXPECT_EQ(find_delivery(f.rt->state, *queued)->state, DeliveryState::Uncertain);
    EXPECT_EQ(find_delivery(f.rt->state, *queued)->last_error, "session closed");
    // The outcome is a success, but no delivery has this id. The runtime cannot place it in its
    // state, so it raises a storage error.
    record_delivery_send_outcome(*f.rt, 9999, std::uint64_t{1});
    EXPECT_FALSE(f.rt->storage_error.empty());
}

TEST(SaveAndDispatch, EventQueueCapacityAndIgnoredKinds) {
    RuntimeFixture f;
    f.start(dispatch_state());
    // Kinds that the loop does not use are dropped on entry and take up no capacity.
    enqueue_session_event(*f.rt, SessionEvent{SessionEventKind::Other, 10});
    EXPECT_TRUE(f.rt->session_events.empty());
    // Fills the queue to exactly its capacity, which must not yet count as an error.
    for (std::size_t i = 0; i < kSessionEventCapacity; ++i)
        enqueue_session_event(*f.rt, SessionEvent{SessionEventKind::TurnStarted, 10});
    EXPECT_TRUE(f.rt->storage_error.empty());
    // One event too many: it is not stored, the queued ones stay, and the error blocks the
    // runtime, since a lost event would leave the state out of step with the sessions.
    enqueue_session_event(*f.rt, SessionEvent{SessionEventKind::TurnEnded, 10});
    EXPECT_EQ(f.rt->storage_error, std::string(kEventCapacity));
    EXPECT_EQ(f.rt->session_events.size(), kSessionEventCapacity);
}

TEST(SaveAndDispatch, UnexpectedAcknowledgementBlocks) {
    RuntimeFixture f;
    f.start(dispatch_state());
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    run_manager_dispatch(*f.rt, 600);
    ASSERT_TRUE(f.rt->save_in_flight);
    // Makes the runtime wait for a generation five higher than the one being saved, so the real
    // acknowledgement cannot match.
    f.rt->save_in_flight = *f.rt->save_in_flight + 5;
    const ManagerSnapshot live = f.rt->state;
    // The save finishes on its own time, so the loop polls. It ends at the first error, or after
    // 12,000 sleeps of 5 ms, about 60 seconds, so a missing error fails the test and does not hang
    // it.
    for (int i = 0; i < 12000 && f.rt->storage_error.empty(); ++i) {
        run_manager_dispatch(*f.rt, 600);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(f.rt->storage_error, std::string(kUnexpectedAck));
    // An acknowledgement that does not match says nothing about which state is on disk, so the
    // live state is kept. A save known to have failed rolls back instead, as the next test shows.
    EXPECT_EQ(f.rt->state, live);
}

TEST(SaveAndDispatch, FailedSaveRollsBackToTheDurableState) {
    RuntimeFixture f;
    f.start(dispatch_state());
    // The write itself is refused, so the change passes the gate and fails only later, when it is
    // saved.
    f.plans->write_refusal = "disk full";
    ASSERT_TRUE(run_gated_mutation(*f.rt, add_group).ok());
    const std::uint64_t generation = f.rt->generation;
    f.settle();
    EXPECT_EQ(f.rt->storage_error, "Manager save failed; dispatch stopped: disk full");
    // Only the bare reason is kept here, while storage_error puts its own prefix in front.
    EXPECT_EQ(f.rt->last_gate_refusal, "disk full");
    EXPECT_EQ(f.rt->state, f.rt->durable_state);
    EXPECT_TRUE(f.rt->state.groups.empty());
    EXPECT_FALSE(f.rt->dirty);
    // The rollback is a change of state too, so it takes a generation of its own and a reader can
    // notice that the admitted group is gone.
    EXPECT_EQ(f.rt->generation, generation + 1);
    // Blocked for the rest of the run: no later frame applies events or saves.
    enqueue_session_event(*f.rt, SessionEvent{SessionEventKind::SessionClosed, 10, 4});
    // Set by hand, because the rollback left nothing to save. With the state dirty, only the
    // storage error can be what holds the save back.
    f.rt->dirty = true;
    run_manager_dispatch(*f.rt, 600);
    EXPECT_EQ(f.rt->session_events.size(), 1u);
    EXPECT_FALSE(f.rt->save_in_flight);
    EXPECT_FALSE(run_gated_mutation(*f.rt, add_other_group).ok());
}

}  // namespace
}  // namespace vantoril::manager::runtime
