// The viewer's copy of the record stream, message by message.
#include "document_sync/record_stream.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantoril::document_sync {
namespace {
namespace receiver {

// The two bindings share a workspace and differ in the host's incarnation, as they would after a
// host restart.
const StreamBinding kOurs{"w", "h-1"};
const StreamBinding kOther{"w", "h-2"};

// The id is fixed at 3, so each agent built here competes with the same stored row and only
// generation and revision decide.
Record agent(std::uint64_t generation, std::uint64_t revision) {
    return Record{AgentRow{3, 1, "a", generation, revision, true, false}};
}
// Task 4 is the row that the key "task:4" names in the removal case.
Record task(std::uint64_t revision) { return Record{TaskRow{4, 1, "t", revision, {}, std::nullopt, 0}}; }
Record manager_row(std::uint64_t revision) { return Record{ManagerRow{5, std::nullopt, revision, {}}}; }

StreamMessage upsert(std::uint64_t sequence, Record record) {
    return StreamMessage{StreamEvent{kOurs, sequence, Change{UpsertChange{std::move(record)}}}};
}
StreamMessage removal(std::uint64_t sequence, std::string key) {
    return StreamMessage{StreamEvent{kOurs, sequence, Change{RemoveChange{std::move(key)}}}};
}

// A viewer synchronised at cursor 10 with a room, an agent (generation 2,
// revision 5), a task and a manager (revision 5).
RecordStreamState synchronised() {
    // Builds the state through a real snapshot instead of filling the fields, so the tests start
    // from what a viewer would hold, including an empty list of remembered events.
    RecordStream host;
    host.binding = kOurs;
    host.cursor = 10;
    for (Record r : {Record{RoomRow{1, "r"}}, agent(2, 5), task(5), manager_row(5)})
        host.rows.emplace(format_document_row_key(r), r);
    // The binding has to be set before the first message, because messages of another binding are
    // refused.
    RecordStreamState state;
    state.binding = kOurs;
    // The builder returns a variant, and only one of its alternatives is the list of messages.
    auto messages = build_record_snapshot(host);
    EXPECT_TRUE(std::holds_alternative<std::vector<StreamMessage>>(messages));
    for (const StreamMessage& m : std::get<std::vector<StreamMessage>>(messages))
        EXPECT_EQ(apply_record_stream_message(state, m), StreamOutcome::StreamOk);
    EXPECT_EQ(state.cursor, 10u);
    return state;
}

// Each case applies one message to a fresh state at cursor 10, where 11 is the only sequence an
// event may carry.
TEST(RecordStreamReceiver, EventsAreCheckedAgainstTheCursorAndTheStoredRecords) {
    struct Case {
        const char* name;
        StreamMessage message;
        StreamOutcome outcome;
    };
    // For an agent the generation is compared before the revision. Against the stored (2, 5), the
    // pair (3, 1) is newer although its revision is lower, and (1, 9) is older although its
    // revision is higher. Equal pairs pass. Sequence 10 is a gap here because the snapshot left no
    // event digest to compare it with.
    const Case cases[] = {
        {"other binding", StreamMessage{StreamEvent{kOther, 11, Change{RemoveChange{"room:1"}}}},
         StreamOutcome::ForeignBinding},
        {"next", upsert(11, agent(2, 6)), StreamOutcome::StreamOk},
        {"gap", upsert(12, agent(2, 6)), StreamOutcome::SequenceGap},
        {"replayed old sequence", upsert(10, agent(2, 6)), StreamOutcome::SequenceGap},
        {"agent of an older revision", upsert(11, agent(2, 4)), StreamOutcome::InvalidMessage},
        {"agent of an older generation", upsert(11, agent(1, 9)), StreamOutcome::InvalidMessage},
        {"agent of a newer generation, lower revision", upsert(11, agent(3, 1)), StreamOutcome::StreamOk},
        {"agent of the same revision", upsert(11, agent(2, 5)), StreamOutcome::StreamOk},
        {"task of an older revision", upsert(11, task(4)), StreamOutcome::InvalidMessage},
        {"manager of an older revision", upsert(11, manager_row(4)), StreamOutcome::InvalidMessage},
        {"room always replaced", upsert(11, Record{RoomRow{1, "renamed"}}), StreamOutcome::StreamOk},
        {"new room", upsert(11, Record{RoomRow{9, "n"}}), StreamOutcome::StreamOk},
        {"removal", removal(11, "task:4"), StreamOutcome::StreamOk},
        {"removal of a missing key", removal(11, "task:99"), StreamOutcome::InvalidMessage},
        {"cursor equal", StreamMessage{StreamCursor{kOurs, 10}}, StreamOutcome::StreamOk},
        {"cursor ahead", StreamMessage{StreamCursor{kOurs, 11}}, StreamOutcome::SequenceGap},
        {"catch-up request", StreamMessage{CatchupRequest{kOurs, 10}}, StreamOutcome::InvalidMessage},
        {"resync", StreamMessage{ResyncRequired{kOurs}}, StreamOutcome::ResyncDemanded},
        {"page without a snapshot", StreamMessage{SnapshotPage{kOurs, 10, 0, {'{', '}'}}},
         StreamOutcome::SnapshotProtocol},
        {"end without a snapshot", StreamMessage{SnapshotEnd{kOurs, 10}}, StreamOutcome::SnapshotProtocol},
        {"snapshot of a lower cursor", StreamMessage{SnapshotBegin{kOurs, 9, 1, 2, std::string(64, 'a')}},
         StreamOutcome::InvalidMessage},
    };
    for (const Case& c : cases) {
        RecordStreamState state = synchronised();
        // A full copy, so that a refusal can be shown to have changed nothing.
        const RecordStreamState before = state;
        const StreamOutcome outcome = apply_record_stream_message(state, c.message);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // An accepted event moves the cursor by one and is remembered. An accepted StreamCursor
        // message is left out, since it merely confirms the position.
        if (outcome == StreamOutcome::StreamOk && std::holds_alternative<StreamEvent>(c.message.value)) {
            EXPECT_EQ(state.cursor, 11u) << c.name;
            EXPECT_EQ(state.recent.size(), 1u) << c.name;
        } else if (outcome != StreamOutcome::StreamOk) {
            EXPECT_EQ(state.cursor, before.cursor) << c.name;
            EXPECT_EQ(state.rows, before.rows) << c.name;
            EXPECT_EQ(state.recent, before.recent) << c.name;
        }
    }
}

// A resent event is harmless when it repeats what was applied, but the same sequence with other
// content means the two sides disagree.
TEST(RecordStreamReceiver, ARememberedEventIsADuplicateOnlyWithTheSameContent) {
    RecordStreamState state = synchronised();
    ASSERT_EQ(apply_record_stream_message(state, upsert(11, agent(2, 6))), StreamOutcome::StreamOk);
    ASSERT_EQ(apply_record_stream_message(state, upsert(12, task(6))), StreamOutcome::StreamOk);
    const DocumentRows rows = state.rows;
    // Sequence 11 is behind the cursor at 12, yet passes because its digest is still remembered
    // and matches.
    EXPECT_EQ(apply_record_stream_message(state, upsert(11, agent(2, 6))), StreamOutcome::StreamOk);
    EXPECT_EQ(apply_record_stream_message(state, upsert(11, agent(2, 7))), StreamOutcome::InvalidMessage);
    EXPECT_EQ(state.rows, rows);
    EXPECT_EQ(state.cursor, 12u);
    // Only the latest 256 event digests are kept.
    for (std::uint64_t s = 13; s <= 300; ++s)
        ASSERT_EQ(apply_record_stream_message(state, upsert(s, Record{RoomRow{1, std::to_string(s)}})),
                  StreamOutcome::StreamOk);
    // Events 11 to 300 make 290 digests, of which the last 256 remain: 300 - 256 + 1 = 45 is the
    // oldest.
    EXPECT_EQ(state.recent.size(), 256u);
    EXPECT_EQ(state.recent.begin()->first, 45u);
    // The same resend that passed as a duplicate above is now a gap, because its digest has been
    // dropped.
    EXPECT_EQ(apply_record_stream_message(state, upsert(11, agent(2, 6))), StreamOutcome::SequenceGap);
    // The last cursor has no successor.
    state.cursor = std::numeric_limits<std::uint64_t>::max();
    // With no digests left, sequence 0 can be judged by the cursor alone.
    state.recent.clear();
    // Adding 1 to the largest value wraps to 0, so a plain comparison with cursor + 1 would accept
    // this event.
    EXPECT_EQ(apply_record_stream_message(state, upsert(0, agent(2, 8))), StreamOutcome::SequenceGap);
}

// Rows and cursor must change together at the end message, and not at all if anything in between
// was wrong.
TEST(RecordStreamReceiver, ASnapshotIsTakenOnlyWhenWhole) {
    RecordStream host;
    host.binding = kOurs;
    host.cursor = 20;
    // The names alone take 400 * 40 = 16000 bytes, more than one page of 12288, so the snapshot
    // needs at least two pages.
    for (std::uint64_t id = 1; id <= 400; ++id)
        host.rows.emplace("room:" + std::to_string(id), Record{RoomRow{id, std::string(40, 'n')}});
    auto built = build_record_snapshot(host);
    ASSERT_TRUE(std::holds_alternative<std::vector<StreamMessage>>(built));
    const std::vector<StreamMessage> snapshot = std::get<std::vector<StreamMessage>>(built);
    // Later steps use entries 1 and 2 as the first two pages, which holds only with four messages
    // or more.
    ASSERT_GE(snapshot.size(), 4u);  // begin, two pages or more, end
    const SnapshotBegin& begin = std::get<SnapshotBegin>(snapshot.front().value);
    // All messages but the first and the last are pages.
    EXPECT_EQ(begin.pages, snapshot.size() - 2);

    // Replays an altered copy of the snapshot on a fresh state. It returns the outcome of the last
    // message alone, so refusals along the way show up only through the end message and the state.
    auto run = [&](auto change) {
        RecordStreamState state = synchronised();
        std::vector<StreamMessage> messages = snapshot;
        change(messages);
        StreamOutcome last = StreamOutcome::StreamOk;
        for (const StreamMessage& m : messages) last = apply_record_stream_message(state, m);
        return std::pair{last, state};
    };
    {
        auto [outcome, state] = run([](auto&) {});
        EXPECT_EQ(outcome, StreamOutcome::StreamOk);
        EXPECT_EQ(state.cursor, 20u);
        // The snapshot replaces the old rows rather than merging with them: the agent, task and
        // manager from cursor 10 are gone.
        EXPECT_EQ(state.rows, host.rows);
        EXPECT_FALSE(state.assembly);
    }
    struct Case {
        const char* name;
        std::function<void(std::vector<StreamMessage>&)> change;
        StreamOutcome outcome;
    };
    // The inserted event is refused, yet the snapshot around it still completes, hence the
    // successful outcome in that case.
    const Case cases[] = {
        {"page missing", [](auto& m) { m.erase(m.begin() + 1); }, StreamOutcome::SnapshotProtocol},
        {"end of another cursor", [](auto& m) { std::get<SnapshotEnd>(m.back().value).cursor = 21; },
         StreamOutcome::SnapshotProtocol},
        {"digest differs",
         [](auto& m) { std::get<SnapshotBegin>(m.front().value).digest = std::string(64, '0'); },
         StreamOutcome::SnapshotProtocol},
        {"event inside",
         [](auto& m) { m.insert(m.end() - 1, upsert(11, agent(2, 6))); }, StreamOutcome::StreamOk},
    };
    for (const Case& c : cases) {
        auto [outcome, state] = run(c.change);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_FALSE(state.assembly) << c.name;  // the end closes the assembly whatever happened
        // The case that succeeds has moved on to cursor 20 and is left out.
        if (outcome != StreamOutcome::StreamOk) {
            EXPECT_EQ(state.cursor, 10u) << c.name;
        }
    }
    // Inside a snapshot an event waits for it, and a page out of order is refused.
    RecordStreamState state = synchronised();
    ASSERT_EQ(apply_record_stream_message(state, snapshot[0]), StreamOutcome::StreamOk);
    // Refusing the event does not end the snapshot, since the first page is still accepted below.
    EXPECT_EQ(apply_record_stream_message(state, upsert(11, agent(2, 6))), StreamOutcome::SnapshotProtocol);
    // Entry 2 is the second page, while the first is still expected. This refusal does not end the
    // snapshot either.
    EXPECT_EQ(apply_record_stream_message(state, snapshot[2]), StreamOutcome::InvalidMessage);
    ASSERT_EQ(apply_record_stream_message(state, snapshot[1]), StreamOutcome::StreamOk);
    // A page that was already taken is refused, not skipped as a duplicate.
    EXPECT_EQ(apply_record_stream_message(state, snapshot[1]), StreamOutcome::InvalidMessage);
    // A resync drops the snapshot in progress.
    EXPECT_EQ(apply_record_stream_message(state, StreamMessage{ResyncRequired{kOurs}}), StreamOutcome::ResyncDemanded);
    EXPECT_FALSE(state.assembly);
    // The page taken so far went to the assembly only, so the position from before the snapshot
    // still stands.
    EXPECT_EQ(state.cursor, 10u);
}

TEST(RecordStreamReceiver, ASnapshotBeginMustAnnounceItsPages) {
    struct Case {
        const char* name;
        std::uint64_t bytes;
        std::uint32_t pages;
        // The length of the digest to send, not its text.
        std::size_t digest;
        bool accepted;
    };
    // The page count must be the byte count divided by 12288, rounded up: 12289 needs 2, and
    // 4194304 gives 341.3, so 342. The case with 4194305 bytes also needs 342 pages, so it fails
    // on the size limit alone.
    const Case cases[] = {
        {"one byte", 1, 1, 64, true},
        {"one page full", 12288, 1, 64, true},
        {"one byte more", 12289, 1, 64, false},
        {"two pages", 12289, 2, 64, true},
        {"empty", 0, 0, 64, false},
        {"largest", 4194304, 342, 64, true},
        {"too large", 4194305, 342, 64, false},
        {"short digest", 2, 1, 63, false},
    };
    for (const Case& c : cases) {
        RecordStreamState state = synchronised();
        // The cursor equals the viewer's own, which is allowed; a snapshot behind it is refused.
        // The page count stands before the byte count in the message.
        const StreamOutcome outcome = apply_record_stream_message(
            state, StreamMessage{SnapshotBegin{kOurs, 10, c.pages, c.bytes, std::string(c.digest, 'a')}});
        EXPECT_EQ(outcome == StreamOutcome::StreamOk, c.accepted) << c.name;
        // A refused begin must leave no assembly, or later pages would be gathered for a snapshot
        // that was never accepted.
        EXPECT_EQ(state.assembly.has_value(), c.accepted) << c.name;
    }
}

}  // namespace receiver
}  // namespace
}  // namespace vantoril::document_sync
