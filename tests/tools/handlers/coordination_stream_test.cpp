// The coordination document stream: events published from manager state
// changes, bounded catch-up, paged snapshots, and a replica that applies
// messages strictly in order and refuses stale or conflicting ones.
#include <gtest/gtest.h>

#include <limits>

#include "../../manager/state_test_support.h"
#include "tools/handlers/coordination_stream.h"

namespace vantoril::tools::handlers {
namespace {

// Workspace and host incarnation together identify a stream. Messages and catch-up requests carry
// this pair, and a mismatch in the host part alone is enough for a refusal.
const StreamBinding kBinding{"ws-1", "host-1"};

// Two states built with different names differ in the row of room 2 alone, which lets tests expect
// exactly one event from a rename. Room 7 belongs to workspace 2 and is there to be left out.
// Agents and managers come from base_state.
manager::ManagerSnapshot state_with_room(std::string name) {
    manager::ManagerSnapshot s = manager::testing::base_state();
    s.groups = {{2, 1, std::move(name)}, {7, 2, "Elsewhere"}};
    return s;
}

// EXPECT is used because ASSERT cannot return from a function with a result. If the build gave the
// other alternative, std::get would throw and end the test anyway.
std::vector<StreamMessage> snapshot_of(const CoordinationStream& stream) {
    auto built = build_coordination_snapshot(stream);
    EXPECT_TRUE(std::holds_alternative<std::vector<StreamMessage>>(built));
    return std::get<std::vector<StreamMessage>>(built);
}

CoordinationReplica replica_from(const CoordinationStream& stream) {
    // No cursor yet means that nothing has been applied; it is filled by the snapshot. Tests that
    // dereference replica.cursor rely on this having succeeded.
    CoordinationReplica replica{kBinding, std::nullopt, {}, std::nullopt, {}};
    for (const StreamMessage& m : snapshot_of(stream))
        EXPECT_EQ(apply_coordination_stream_message(replica, m), StreamOutcome::StreamOk);
    return replica;
}

TEST(CoordinationStream, PublishesOnlyChanges) {
    CoordinationStream stream{kBinding, 0, {}, {}};
    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("North"), 1), StreamOutcome::StreamOk);
    EXPECT_TRUE(stream.rows.contains("room:2"));
    EXPECT_FALSE(stream.rows.contains("room:7")) << "rooms of other workspaces stay out";
    EXPECT_TRUE(stream.rows.contains("manager:9"));
    const std::uint64_t first = stream.cursor;
    // Starting from cursor 0 and no rows, each new row costs one event and one sequence number, so
    // the two counts agree.
    EXPECT_EQ(first, stream.rows.size());

    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("North"), 1), StreamOutcome::StreamOk);
    EXPECT_EQ(stream.cursor, first) << "no differences, no events";

    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("Renamed"), 1), StreamOutcome::StreamOk);
    ASSERT_EQ(stream.cursor, first + 1);
    const auto& renamed = std::get<StreamEvent>(stream.history.back().message.value);
    // A changed row travels as a whole record, from which its key is derived; a removal, tested
    // below, carries just the key.
    ASSERT_TRUE(std::holds_alternative<UpsertChange>(renamed.change.value));
    EXPECT_EQ(format_document_row_key(std::get<UpsertChange>(renamed.change.value).record), "room:2");

    manager::ManagerSnapshot without = state_with_room("Renamed");
    // Erases room 2, the first group. Room 7 stays behind but never had a row, so the removal is
    // the last event.
    without.groups.erase(without.groups.begin());
    ASSERT_EQ(publish_coordination_rows(stream, without, 1), StreamOutcome::StreamOk);
    const auto& removed = std::get<StreamEvent>(stream.history.back().message.value);
    EXPECT_EQ(std::get<RemoveChange>(removed.change.value).key, "room:2");
}

TEST(CoordinationStream, AgentRowsTakeActiveAndBusyFromTheObservedPhase) {
    using manager::AgentPhase;
    struct Case {
        std::uint64_t status_revision;
        AgentPhase phase;
        bool own_active, own_busy;
        bool active, busy;
    };
    // With revision 0 the phase is ignored, even Busy, and the record's own flags pass through.
    // With any other revision here the phase replaces both flags: Starting with own_busy set gives
    // active and not busy, Busy alone gives busy, and Stopped or SessionLost clear both even where
    // the record has them set.
    const Case cases[] = {
        {0, AgentPhase::Stopped, true, true, true, true},  // never observed: the record's own flags
        {0, AgentPhase::Busy, false, false, false, false},
        {3, AgentPhase::Starting, false, true, true, false},
        {3, AgentPhase::Ready, false, false, true, false},
        {3, AgentPhase::Queued, false, false, true, false},
        {3, AgentPhase::Busy, false, false, true, true},
        {3, AgentPhase::Paused, false, false, true, false},
        {3, AgentPhase::Stopped, true, true, false, false},
        {3, AgentPhase::SessionLost, true, true, false, false},
    };
    for (const Case& c : cases) {
        manager::ManagerSnapshot s = manager::testing::base_state();
        // A reference into the snapshot, so the edits below have to come before the rows are
        // built.
        manager::AgentRecord& a = s.agents[0];
        a.status.status_revision = c.status_revision;
        a.status.phase = c.phase;
        a.active = c.own_active;
        a.busy = c.own_busy;
        a.generation = 4;
        const DocumentRows rows = build_coordination_rows(s, 1);
        // at() throws if the agent has no row, so a missing row cannot pass unnoticed.
        const AgentRow& row = std::get<AgentRow>(rows.at("agent:" + std::to_string(a.id)).value);
        EXPECT_EQ(row.active, c.active) << c.status_revision << "/" << static_cast<int>(c.phase);
        EXPECT_EQ(row.busy, c.busy) << c.status_revision << "/" << static_cast<int>(c.phase);
        EXPECT_EQ(row.revision, c.status_revision);
        EXPECT_EQ(row.generation, 4u);
    }
}

TEST(CoordinationStream, CatchUpAtTheLastSequenceNumber) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    // One sequence number is left. The full state needs several events and is refused as a whole:
    // the cursor does not move, which is why the single-row state can still take that last number
    // afterwards.
    CoordinationStream stream{kBinding, kLast - 1, {}, {}};
    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("North"), 1), StreamOutcome::SequenceExhausted);
    manager::ManagerSnapshot one = manager::testing::base_state();
    // Strips the state down to one room and therefore one event; any further row would exhaust the
    // sequence again.
    one.agents.clear();
    one.managers.clear();
    one.tasks.clear();
    one.groups = {{2, 1, "North"}};
    ASSERT_EQ(publish_coordination_rows(stream, one, 1), StreamOutcome::StreamOk);
    ASSERT_EQ(stream.cursor, kLast);
    // Adding 1 to this cursor would wrap to 0, so catch-up has to recognise a viewer who is up to
    // date without computing the next number.
    EXPECT_TRUE(collect_catchup_events(stream, kBinding, kLast).empty()) << "a viewer at the host's cursor";
    EXPECT_EQ(collect_catchup_events(stream, kBinding, kLast - 1).size(), 1u);
}

TEST(CoordinationStream, HistoryKeepsTheLast256AndCatchUpAnswers) {
    CoordinationStream stream{kBinding, 0, {}, {}};
    manager::ManagerSnapshot s = manager::testing::base_state();
    // 300 rooms plus the base rows in one publish push more than 256 events through the history,
    // so the earliest are dropped within that same call.
    for (std::uint64_t i = 0; i < 300; ++i) s.groups.push_back({100 + i, 1, "Room " + std::to_string(i)});
    ASSERT_EQ(publish_coordination_rows(stream, s, 1), StreamOutcome::StreamOk);
    ASSERT_GT(stream.cursor, 300u);
    EXPECT_EQ(stream.history.size(), 256u);
    const std::uint64_t oldest = stream.history.front().sequence;

    // The type check matters because a catch-up with one event also has size 1.
    auto resync = [](const std::vector<StreamMessage>& m) {
        return m.size() == 1 && std::holds_alternative<ResyncRequired>(m[0].value);
    };
    // A viewer at oldest - 2 needs event oldest - 1, which is gone, so it has to start over. At
    // oldest - 1 the next event needed is the oldest one kept, and all 256 are sent.
    EXPECT_TRUE(resync(collect_catchup_events(stream, kBinding, oldest - 2)));
    EXPECT_EQ(collect_catchup_events(stream, kBinding, oldest - 1).size(), 256u);
    EXPECT_EQ(collect_catchup_events(stream, kBinding, stream.cursor - 3).size(), 3u);
    // A cursor ahead of the host cannot belong to this history, and neither can one from another
    // host incarnation, even if its number matches.
    EXPECT_TRUE(resync(collect_catchup_events(stream, kBinding, stream.cursor + 1)));
    EXPECT_TRUE(resync(collect_catchup_events(stream, {"ws-1", "host-2"}, stream.cursor)));

    // The cursor is 5 but no events are held. A viewer at 5 misses nothing, while one at 4 needs
    // event 5, which cannot be supplied.
    CoordinationStream quiet{kBinding, 5, {}, {}};
    EXPECT_TRUE(collect_catchup_events(quiet, kBinding, 5).empty());
    EXPECT_TRUE(resync(collect_catchup_events(quiet, kBinding, 4)));
}

TEST(CoordinationStream, SnapshotPagesAndAnnouncementChecks) {
    CoordinationStream stream{kBinding, 0, {}, {}};
    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("North"), 1), StreamOutcome::StreamOk);
    const auto messages = snapshot_of(stream);
    const auto& begin = std::get<SnapshotBegin>(messages.front().value);
    EXPECT_EQ(begin.pages, 1u);
    EXPECT_EQ(begin.digest.size(), 64u);

    CoordinationReplica replica = replica_from(stream);
    EXPECT_EQ(replica.rows, stream.rows);
    EXPECT_EQ(replica.cursor, stream.cursor);

    struct Case {
        std::uint64_t bytes, pages;
        std::size_t digest;
        StreamOutcome expected;
    };
    // A page holds up to 12288 bytes, and the announced page count has to fit the byte count:
    // 12289 bytes need two pages, so announcing one is refused. An empty snapshot and a digest
    // that is not 64 characters long get the same TooLarge outcome.
    const Case cases[] = {{12288, 1, 64, StreamOutcome::StreamOk},
                          {12289, 2, 64, StreamOutcome::StreamOk},
                          {12289, 1, 64, StreamOutcome::TooLarge},
                          {0, 0, 64, StreamOutcome::TooLarge},
                          {100, 1, 63, StreamOutcome::TooLarge}};
    for (const Case& c : cases) {
        // A new replica per case, so no announcement meets a snapshot begun by the case before.
        CoordinationReplica fresh{kBinding, std::nullopt, {}, std::nullopt, {}};
        EXPECT_EQ(apply_coordination_stream_message(
                      fresh, StreamMessage{SnapshotBegin{kBinding, 1, static_cast<std::uint32_t>(c.pages), c.bytes,
                                                           std::string(c.digest, 'a')}}),
                  c.expected)
            << c.bytes << "/" << c.pages;
    }

    // A snapshot whose bytes do not match the digest keeps the previous rows.
    CoordinationReplica kept = replica;
    std::string digest = begin.digest;
    // Changes one character but keeps the length at 64, so the announcement itself is still
    // accepted and the mismatch can show only once the content has arrived.
    digest[0] = digest[0] == 'a' ? 'b' : 'a';
    auto tampered = messages;
    std::get<SnapshotBegin>(tampered.front().value).digest = digest;
    // Applies everything but the closing message, whose outcome is checked separately. Writing i +
    // 1 < size() avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < tampered.size(); ++i) apply_coordination_stream_message(kept, tampered[i]);
    EXPECT_EQ(apply_coordination_stream_message(kept, tampered.back()), StreamOutcome::SnapshotProtocol);
    // Pages received so far must not touch the visible rows or cursor; those are replaced only
    // when the digest matches.
    EXPECT_EQ(kept.rows, replica.rows);
    EXPECT_EQ(kept.cursor, replica.cursor);
}

TEST(CoordinationStream, ReplicaAppliesEventsInStrictOrder) {
    CoordinationStream stream{kBinding, 0, {}, {}};
    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("North"), 1), StreamOutcome::StreamOk);
    CoordinationReplica replica = replica_from(stream);
    ASSERT_EQ(publish_coordination_rows(stream, state_with_room("Renamed"), 1), StreamOutcome::StreamOk);
    const StreamMessage event = stream.history.back().message;

    // Twice the same event: applied once.
    EXPECT_EQ(apply_coordination_stream_message(replica, event), StreamOutcome::StreamOk);
    // A repeat of the event at the current cursor is acknowledged without effect, so a resent
    // message does no harm.
    EXPECT_EQ(apply_coordination_stream_message(replica, event), StreamOutcome::StreamOk);
    EXPECT_EQ(replica.rows, stream.rows);
    EXPECT_EQ(replica.cursor, stream.cursor);

    StreamMessage other = event;
    // The sequence number is the one already applied, but the room name differs. A repeat is
    // accepted only with the same content, so this is a conflict and not a duplicate.
    std::get<RoomRow>(std::get<UpsertChange>(std::get<StreamEvent>(other.value).change.value).record.value).name = "X";
    EXPECT_EQ(apply_coordination_stream_message(replica, other), StreamOutcome::InvalidMessage);

    StreamMessage gap = event;
    // Skips one number: with the cursor at n the replica expects n + 1 and gets n + 2. The rows
    // must stay as they were, since the missing change is unknown.
    std::get<StreamEvent>(gap.value).sequence = stream.cursor + 2;
    const DocumentRows before = replica.rows;
    EXPECT_EQ(apply_coordination_stream_message(replica, gap), StreamOutcome::SequenceGap);
    EXPECT_EQ(replica.rows, before);

    StreamMessage foreign = event;
    // Apart from the host this equals the event accepted twice above, so the binding has to be
    // checked before the repeat is recognised.
    std::get<StreamEvent>(foreign.value).binding.host_incarnation = "host-2";
    EXPECT_EQ(apply_coordination_stream_message(replica, foreign), StreamOutcome::ForeignBinding);

    // Builds an upsert for agent 10 in which just the sequence number, generation and revision
    // vary, the values that decide whether a row is stale.
    auto agent_event = [&](std::uint64_t sequence, std::uint64_t generation, std::uint64_t revision) {
        StreamEvent e{kBinding, sequence, {}};
        e.change.value.emplace<UpsertChange>(UpsertChange{Record{AgentRow{10, 2, "Agent 10", generation, revision, true, false}}});
        return StreamMessage{e};
    };
    // Advanced only by the accepted event. The refused one does not use up its number, so the next
    // call sends the same number again: after generation 3 revision 5, revision 4 is refused, then
    // generation 4 revision 1 is applied.
    std::uint64_t next = *replica.cursor + 1;
    ASSERT_EQ(apply_coordination_stream_message(replica, agent_event(next++, 3, 5)), StreamOutcome::StreamOk);
    EXPECT_EQ(apply_coordination_stream_message(replica, agent_event(next, 3, 4)), StreamOutcome::InvalidMessage)
        << "same generation, smaller revision is stale";
    EXPECT_EQ(apply_coordination_stream_message(replica, agent_event(next, 4, 1)), StreamOutcome::StreamOk)
        << "a newer generation wins with any revision";

    EXPECT_EQ(apply_coordination_stream_message(replica, StreamMessage{StreamCursor{kBinding, *replica.cursor}}),
              StreamOutcome::StreamOk);
    // A catch-up request is for the host's side to answer, so a replica refuses to apply it.
    // ResyncRequired is understood but has its own outcome, which tells the caller that a resync
    // is needed.
    EXPECT_EQ(apply_coordination_stream_message(replica, StreamMessage{CatchupRequest{kBinding, 0}}),
              StreamOutcome::InvalidMessage);
    EXPECT_EQ(apply_coordination_stream_message(replica, StreamMessage{ResyncRequired{kBinding}}),
              StreamOutcome::ResyncDemanded);
}

TEST(CoordinationStream, ASourceIsMarkedPublishedOnlyWhenThePublishSucceeded) {
    document_sync::RecordStreamSource source;
    // With the cursor at the maximum not even one event can be numbered, so the first publish has
    // to fail.
    source.stream = CoordinationStream{kBinding, std::numeric_limits<std::uint64_t>::max(), {}, {}};
    // The counter is compared with this starting value, so the test does not depend on where it
    // begins.
    const std::uint64_t woken_before = source.announced();
    EXPECT_EQ(publish_coordination_source(source, state_with_room("North"), 1, 5), StreamOutcome::SequenceExhausted);
    // Had revision 5 been recorded here, the retry below with the same revision would be skipped
    // and the rows would never go out.
    EXPECT_FALSE(source.published_revision) << "a refused publish is tried again";
    EXPECT_EQ(source.announced(), woken_before);
    EXPECT_TRUE(source.stream.rows.empty());

    source.stream.cursor = 0;
    EXPECT_EQ(publish_coordination_source(source, state_with_room("North"), 1, 5), StreamOutcome::StreamOk);
    EXPECT_EQ(source.published_revision, std::optional<std::uint64_t>(5));
    EXPECT_EQ(source.announced(), woken_before + 1);
    const std::uint64_t cursor = source.stream.cursor;
    EXPECT_GT(cursor, 0u);

    // The same revision again publishes nothing, even where the rows differ.
    EXPECT_EQ(publish_coordination_source(source, state_with_room("Renamed"), 1, 5), StreamOutcome::StreamOk);
    EXPECT_EQ(source.stream.cursor, cursor);
    EXPECT_EQ(source.announced(), woken_before + 1);
    // The rename skipped under revision 5 goes out once the revision changes: one differing row,
    // one event and one more announcement.
    EXPECT_EQ(publish_coordination_source(source, state_with_room("Renamed"), 1, 6), StreamOutcome::StreamOk);
    EXPECT_EQ(source.stream.cursor, cursor + 1);
    EXPECT_EQ(source.announced(), woken_before + 2);
}

}  // namespace
}  // namespace vantoril::tools::handlers
