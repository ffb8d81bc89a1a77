/*
 * Checks DocumentState, which holds a document's root, the rows of a conversation and a bounded
 * log of changes to both. Publishing and upserting compare the new value with the held one, and a
 * real change takes the next sequence number and, if it fits, a log entry. build_document_batch
 * then turns the entries after a subscriber's cursor into deltas, or sends a reset when the log
 * cannot bridge the gap. The tests look straight into the state's fields, so the expected
 * sequences depend on the changes accepted earlier in the same test.
 */
#include "document_sync/document_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <functional>

#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::document_sync {
namespace {

using json::Value;

// The "h" is the front half of epochs such as "h:3"; the generation follows the colon.
const StreamBinding kStateBinding{"w", "h"};

// Only the first of the four key numbers varies, so `when` alone sets the row's place in time,
// while `output` sets its size.
Value state_row(const std::string& id, std::uint64_t when, std::size_t output = 1) {
    json::Object o;
    o.set("id", Value(id));
    o.set("key", Value(json::Array{Value(when), Value(0), Value(0), Value(0)}));
    o.set("output", Value(std::string(output, 'o')));
    return Value(std::move(o));
}

// The state returned already stands at sequence 1 with one root entry in its log, so tests compare
// with a sequence they have read and not with 0.
DocumentState conversation() {
    DocumentState state = new_document_state(kStateBinding, Document{Document::Conversation{1}}, 3);
    EXPECT_TRUE(publish_document_state(state, *json::parse(R"({"display_name":"A","provider":"p","trimmed":false})")));
    return state;
}

// For calls that must send something. NothingToSend is a valid result elsewhere, but here it fails
// the test and std::get throws.
Batch batch_of(Result<std::variant<Batch, NothingToSend>> built) {
    EXPECT_TRUE(built);
    EXPECT_TRUE(std::holds_alternative<Batch>(*built));
    return std::get<Batch>(*built);
}

TEST(DocumentState, PublishingLogsDiffsAndKeepsItsBounds) {
    DocumentState state = new_document_state(kStateBinding, Document{Document::Plans{}}, 3);
    EXPECT_EQ(state.epoch, "h:3");
    ASSERT_TRUE(publish_document_state(state, *json::parse(R"({"a":1})")));
    ASSERT_EQ(state.log.size(), 1u);
    EXPECT_EQ(write_document_patch_list_json(std::get<RootChange>(state.log[0].change).patches),
              R"([{"op":"set","path":[],"value":{"a":1}}])");
    // An equal root is accepted but not logged, so the sequence stays at 1.
    ASSERT_TRUE(publish_document_state(state, *json::parse(R"({"a":1})")));
    EXPECT_EQ(state.sequence, 1u);
    // {"a":1} is seven bytes when written as JSON.
    EXPECT_EQ(state.root_size, 7u);

    // Only the path of the field is logged, where the first publication had to set the whole root
    // at the empty path.
    ASSERT_TRUE(update_owner_projection_field(state, "a", Value(2)));
    EXPECT_EQ(write_document_patch_list_json(std::get<RootChange>(state.log.back().change).patches),
              R"([{"op":"set","path":["a"],"value":2}])");
    EXPECT_EQ(update_owner_projection_field(state, "gauge", Value(1)).error(), "Missing owner projection field");

    // The 257th change drops the oldest; an entry heavier than 512 KiB is dropped at once.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(publish_document_state(state, Value(i)));
    EXPECT_EQ(state.log.size(), 256u);
    EXPECT_EQ(state.log.front().sequence, state.sequence - 255);
    // The publication itself succeeds; only its log entry is given up, so the log no longer leads
    // up to the current sequence.
    ASSERT_TRUE(publish_document_state(state, Value(std::string(600000, 'x'))));
    EXPECT_TRUE(state.log.empty() || state.log.back().sequence != state.sequence);
    EXPECT_LE(state.log_weight, kChangeLogWeight);

    const Value kept = state.root;
    // The text alone is 32 MiB, and its quotes come on top. The size has to be checked before the
    // root is replaced, or the old root would be lost on refusal.
    EXPECT_EQ(publish_document_state(state, Value(std::string(33554432, 'x'))).error(),
              "Document state exceeds its memory limit");
    EXPECT_EQ(state.root, kept);

    // At the highest sequence a further change is refused instead of wrapping to 0, where old
    // cursors would look newer than the state.
    state.sequence = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(publish_document_state(state, Value(1)).error(), "Document cursor exhausted");
    EXPECT_EQ(state.root, kept);
}

TEST(DocumentState, TranscriptRows) {
    DocumentState state = conversation();
    ASSERT_TRUE(upsert_transcript_row(state, state_row("a", 1), 1));
    const auto& added = std::get<RowChange>(state.log.back().change);
    EXPECT_FALSE(added.old_key);
    EXPECT_EQ(write_document_patch_list_json(added.patches).substr(0, 30), R"([{"op":"set","path":[],"value")");
    const std::uint64_t sequence = state.sequence;
    // The content is equal, so only the revision moves, from 1 to 9, and nothing is logged.
    ASSERT_TRUE(upsert_transcript_row(state, state_row("a", 1), 9));
    EXPECT_EQ(state.sequence, sequence);
    EXPECT_EQ(transcript_row_revision(state, "a"), 9u);
    ASSERT_TRUE(upsert_transcript_row(state, state_row("a", 2), 10));
    const auto& changed = std::get<RowChange>(state.log.back().change);
    // The two keys tell what happened to a row: only a new one means added, both mean changed,
    // only an old one means removed. With both present it can be seen whether the row crossed a
    // subscriber's lower bound.
    EXPECT_TRUE(changed.old_key && changed.new_key);
    ASSERT_TRUE(retain_transcript_rows(state, {}));
    const auto& removed = std::get<RowChange>(state.log.back().change);
    EXPECT_FALSE(removed.new_key);
    EXPECT_TRUE(removed.patches.empty());
    // A removal has no patches yet still has a weight, so removals also use up the room in the
    // log.
    EXPECT_EQ(state.log.back().weight, 1u + 80u);
    EXPECT_EQ(state.rows_size, 0u);

    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(upsert_transcript_row(state, state_row("r" + std::to_string(i), i), 0));
    EXPECT_EQ(upsert_transcript_row(state, state_row("extra", 1), 0).error(), "Transcript row limit");
    // The limit applies to the number of rows, so with 2000 held a known id can still be changed
    // and only a new one is refused.
    EXPECT_TRUE(upsert_transcript_row(state, state_row("r5", 5, 3), 0));
    EXPECT_EQ(upsert_transcript_row(state, state_row(std::string(193, 'a'), 1), 0).error(), "Invalid row identity");
    // This row also lacks an output and the table is full, so the message shows that the
    // chronology is checked before the bounds and before the row limit.
    EXPECT_EQ(upsert_transcript_row(state, *json::parse(R"({"id":"a","key":[1,2,3]})"), 0).error(),
              "Invalid row chronology");
    EXPECT_EQ(upsert_transcript_row(state, state_row("r6", 6, 262401), 0).error(), "Invalid transcript row bounds");
}

// The checks run in order, and a refused row changes nothing.
TEST(DocumentState, RowIdentityChecks) {
    const std::string id192(192, 'i');
    // The rows sit on both sides of several edges: an id of 192 characters passes and one of 193
    // fails, a third key number of 255 passes and 256 fails, an empty output passes and a missing
    // one fails. Each refused row has a single fault, so the message identifies the check that
    // caught it.
    struct Case {
        std::string row;
        const char* failure;  // none: accepted
    } cases[] = {
        {R"({"id":"a","key":[1,2,255,3],"output":""})", nullptr},
        {R"({"id":")" + id192 + R"(","key":[1,2,3,4],"output":""})", nullptr},
        {R"({"key":[1,2,3,4],"output":""})", "Invalid row identity"},
        {R"({"id":"","key":[1,2,3,4],"output":""})", "Invalid row identity"},
        {R"({"id":7,"key":[1,2,3,4],"output":""})", "Invalid row identity"},
        {R"({"id":")" + id192 + R"(i","key":[1,2,3,4],"output":""})", "Invalid row identity"},
        {R"({"id":"caf\u00e9","key":[1,2,3,4],"output":""})", "Invalid row identity"},
        {R"({"id":"a","output":""})", "Invalid row chronology"},
        {R"({"id":"a","key":[1,2,3],"output":""})", "Invalid row chronology"},
        {R"({"id":"a","key":[1,2,3,4,5],"output":""})", "Invalid row chronology"},
        {R"({"id":"a","key":"1,2,3,4","output":""})", "Invalid row chronology"},
        {R"({"id":"a","key":[1,-2,3,4],"output":""})", "Invalid row chronology integer"},
        {R"({"id":"a","key":[1,2.5,3,4],"output":""})", "Invalid row chronology integer"},
        {R"({"id":"a","key":[1,2,256,3],"output":""})", "Invalid transcript row bounds"},
        {R"({"id":"a","key":[1,2,3,4]})", "Invalid transcript row bounds"},
        {R"({"id":"a","key":[1,2,3,4],"output":5})", "Invalid transcript row bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto row = json::parse(c.row);
        ASSERT_TRUE(row);
        // Reading the identity alone and upserting the row have to agree, down to the same
        // message.
        auto identity = read_row_identity(*row);
        DocumentState state = conversation();
        const std::uint64_t sequence = state.sequence;
        auto upserted = upsert_transcript_row(state, *row, 1);
        if (!c.failure) {
            ASSERT_TRUE(identity);
            EXPECT_TRUE(upserted);
            continue;
        }
        ASSERT_FALSE(identity);
        EXPECT_EQ(identity.error(), c.failure);
        ASSERT_FALSE(upserted);
        EXPECT_EQ(upserted.error(), c.failure);
        EXPECT_EQ(state.sequence, sequence);
        EXPECT_TRUE(state.rows.empty());
    }
}

TEST(DocumentState, BatchesForSubscribers) {
    DocumentState state = conversation();
    // Ids r100 to r199 carry the times 0 to 99, so r199 is the newest. At a little over 3000 bytes
    // each, about 21 rows fit in 64 KiB, so the size ends the first page before the count of 32
    // does.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(upsert_transcript_row(state, state_row("r" + std::to_string(100 + i), i, 3000), 0));

    // A new subscriber gets the newest rows that fit 64 KiB, at most 32.
    Batch first = batch_of(build_document_batch(state, std::nullopt, std::nullopt, false));
    EXPECT_TRUE(first.reset);
    EXPECT_EQ(first.total, 100u);
    EXPECT_TRUE(first.more);
    std::size_t puts = 0;
    // The batch carries the root as well, so only the puts are counted.
    for (const Delta& d : first.changes) puts += std::holds_alternative<PutDelta>(d.value);
    EXPECT_GE(puts, 1u);
    EXPECT_LE(puts, 32u);
    // lower is the time of the oldest row sent: with 21 puts, rows 79 to 99 went out and lower is
    // 79.
    EXPECT_EQ(first.lower, (RowChronology{100 - puts, 0, 0, 0}));

    // A current subscriber gets nothing, unless it asks for history.
    auto current = build_document_batch(state, first.cursor, first.lower, false);
    EXPECT_TRUE(std::holds_alternative<NothingToSend>(*current));
    // The cursor is current, so this batch exists only because history was asked for. It extends
    // the window downwards and leaves the rows already sent in place, hence no reset.
    Batch older = batch_of(build_document_batch(state, first.cursor, first.lower, true));
    EXPECT_FALSE(older.reset);
    EXPECT_LT((*older.lower)[0], (*first.lower)[0]);

    // A row changed three times arrives as one row delta with the patches in order.
    ASSERT_TRUE(upsert_transcript_row(state, state_row("r199", 99, 1), 0));
    ASSERT_TRUE(upsert_transcript_row(state, state_row("r199", 99, 2), 0));
    ASSERT_TRUE(upsert_transcript_row(state, state_row("r199", 99, 3), 0));
    Batch three = batch_of(build_document_batch(state, first.cursor, first.lower, false));
    ASSERT_EQ(three.changes.size(), 1u);
    // The patches are not merged: each is a diff against the version before it, so they work only
    // when applied in log order.
    EXPECT_EQ(std::get<RowDelta>(three.changes[0].value).patches.size(), 3u);

    // A row that moves below lower leaves the window: "remove".
    ASSERT_TRUE(upsert_transcript_row(state, state_row("r199", 0, 3), 0));
    Batch moved = batch_of(build_document_batch(state, three.cursor, first.lower, false));
    ASSERT_EQ(moved.changes.size(), 1u);
    EXPECT_EQ(std::get<RemoveDelta>(moved.changes[0].value).id, "r199");

    // Another epoch gets a reset batch carrying its base.
    Batch other = batch_of(build_document_batch(state, Cursor{"h:9", 1}, std::nullopt, false));
    EXPECT_TRUE(other.reset);
    EXPECT_EQ(other.base, (Cursor{"h:9", 1}));

    // A non-conversation document carries only root deltas and total 0.
    DocumentState plans = new_document_state(kStateBinding, Document{Document::Plans{}}, 1);
    ASSERT_TRUE(publish_document_state(plans, Value(1)));
    // History is requested here too, but a document without rows has none, so the flag adds
    // nothing.
    Batch p = batch_of(build_document_batch(plans, std::nullopt, std::nullopt, true));
    EXPECT_EQ(p.total, 0u);
    ASSERT_EQ(p.changes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RootDelta>(p.changes[0].value));
}

TEST(DocumentState, IncrementalReachOfTheLog) {
    DocumentState state = new_document_state(kStateBinding, Document{Document::Plans{}}, 1);
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(publish_document_state(state, Value(i)));
    while (state.log.front().sequence < 10) state.log.pop_front();
    // The log now holds 10 to 20. Cursor 9 needs entry 10 next, which is there; cursor 8 needs 9,
    // which is gone; cursor 21 is ahead of the state's 20 and matches no point in its history.
    EXPECT_FALSE(batch_of(build_document_batch(state, Cursor{state.epoch, 9}, std::nullopt, false)).reset);
    EXPECT_TRUE(batch_of(build_document_batch(state, Cursor{state.epoch, 8}, std::nullopt, false)).reset);
    EXPECT_TRUE(batch_of(build_document_batch(state, Cursor{state.epoch, 21}, std::nullopt, false)).reset);
}

TEST(DocumentState, HistoryOnTheOldestRowEndsTheWindow) {
    DocumentState state = conversation();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(upsert_transcript_row(state, state_row("r" + std::to_string(i), i), 0));
    const Cursor at{state.epoch, state.sequence};
    // The window already starts at the oldest row, so there is nothing older to add. The answer is
    // still a batch, because `more` being false and `lower` being empty tell the subscriber that
    // it has reached the beginning.
    Batch b = batch_of(build_document_batch(state, at, RowChronology{0, 0, 0, 0}, true));
    EXPECT_FALSE(b.more);
    EXPECT_FALSE(b.lower);
    for (const Delta& d : b.changes) EXPECT_FALSE(std::holds_alternative<PutDelta>(d.value));
    // The newest row alone above 64 KiB still makes a page.
    ASSERT_TRUE(upsert_transcript_row(state, state_row("big", 10, 70000), 0));
    // 70000 bytes are over the page bound of 65536. Without this exception a large newest row
    // would give an empty page, and the rows behind it could not be reached either.
    EXPECT_EQ(select_transcript_page(state, std::nullopt).size(), 1u);
}

TEST(DocumentState, ABatchOfMoreThan16384ChangesIsRefused) {
    // A reset within the epoch sends every held row: the root and 16,383 rows fit, one more does not.
    for (const std::size_t rows : {std::size_t{16383}, std::size_t{16384}}) {
        DocumentState state = conversation();
        // The rows share one value and go straight into the map, because upsert_transcript_row
        // stops at 2000 rows.
        const auto value = std::make_shared<const Value>(state_row("r", 1));
        for (std::size_t i = 0; i < rows; ++i)
            state.rows.emplace("r" + std::to_string(i), PublishedRow{value, {i, 0, 0, 0}, 0, 1});
        // The cursor is in the right epoch but one ahead of the state, which forces a reset with
        // every row. With no cursor at all only the newest page would be sent, and the bound would
        // not be reached.
        const auto built = build_document_batch(state, Cursor{state.epoch, state.sequence + 1}, std::nullopt, false);
        if (rows == 16383) {
            ASSERT_TRUE(built);
            EXPECT_EQ(std::get<Batch>(*built).changes.size(), 16384u);
        } else {
            EXPECT_EQ(built.error(), "Too many document changes");
        }
    }
}

TEST(DocumentState, TheMemoryBoundOfRootAndRowsChangesNothing) {
    DocumentState state = conversation();
    ASSERT_TRUE(upsert_transcript_row(state, state_row("a", 1, 100), 1));
    json::Object root = state.root.as_object();
    root.set("gauge", Value(1));
    ASSERT_TRUE(publish_document_state(state, Value(root)));
    // Root and rows together may reach the bound exactly.
    const std::uint64_t room = kMaxDocumentState - state.root_size - state.rows_size;
    // A text of n characters takes n + 2 bytes in place of the one-byte 1, a growth of n + 1. With
    // n = room that is one byte too many; with n = room - 1 it fills the bound exactly.
    const std::uint64_t gauge_text = room;  // replacing the 1: one byte over with its quotes
    const Value kept_root = state.root;
    const std::uint64_t sequence = state.sequence;
    EXPECT_EQ(update_owner_projection_field(state, "gauge", Value(std::string(gauge_text, 'g'))).error(),
              "Document memory limit");
    EXPECT_EQ(state.root, kept_root);
    EXPECT_EQ(state.sequence, sequence);
    ASSERT_TRUE(update_owner_projection_field(state, "gauge", Value(std::string(gauge_text - 1, 'g'))));
    EXPECT_EQ(state.root_size + state.rows_size, kMaxDocumentState);
    EXPECT_EQ(state.sequence, sequence + 1);
    EXPECT_TRUE(state.log.empty());  // one change far above the log's weight is dropped at once

    // Full: a grown row and a new row are refused; an equal row only takes its revision.
    const std::uint64_t full = state.sequence;
    // One more byte of output is enough to be refused, since no room is left.
    EXPECT_EQ(upsert_transcript_row(state, state_row("a", 1, 101), 2).error(), "Transcript memory limit");
    EXPECT_EQ(upsert_transcript_row(state, state_row("b", 2), 2).error(), "Transcript memory limit");
    // Equal content needs no bytes and no sequence, so this passes although the state is full.
    ASSERT_TRUE(upsert_transcript_row(state, state_row("a", 1, 100), 7));
    EXPECT_EQ(transcript_row_revision(state, "a"), 7u);
    EXPECT_FALSE(transcript_row_revision(state, "b"));
    EXPECT_EQ(state.sequence, full);
    // With its quotes this root is over the bound on its own, whatever the rows take up.
    EXPECT_EQ(publish_document_state(state, Value(std::string(kMaxDocumentState, 'r'))).error(),
              "Document state exceeds its memory limit");
    EXPECT_EQ(state.sequence, full);
}

TEST(DocumentState, AnExhaustedCursorLeavesRemovedRowsRemoved) {
    DocumentState state = conversation();
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(upsert_transcript_row(state, state_row(id, 1), 0));
    // This leaves a single sequence number: the removal of "a" takes the maximum, and that of "b"
    // finds none left.
    state.sequence = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(retain_transcript_rows(state, {"c"}).error(), "Document cursor exhausted");
    // "a" was removed and logged, "b" removed without a log entry; "c" stays.
    EXPECT_FALSE(transcript_row_revision(state, "a"));
    EXPECT_FALSE(transcript_row_revision(state, "b"));
    EXPECT_TRUE(transcript_row_revision(state, "c"));
    EXPECT_EQ(std::get<RowChange>(state.log.back().change).id, "a");
    // The bytes of "b" are deducted too, even though its removal was not logged.
    EXPECT_EQ(state.rows_size, encoded_value_size(state_row("c", 1)));
    const Value root = state.root;
    // Unlike the removals, a field update and a new row must leave the state untouched when no
    // sequence is left.
    EXPECT_EQ(update_owner_projection_field(state, "trimmed", Value(true)).error(), "Document cursor exhausted");
    EXPECT_EQ(upsert_transcript_row(state, state_row("d", 1), 0).error(), "Document cursor exhausted");
    EXPECT_EQ(state.root, root);
    EXPECT_FALSE(transcript_row_revision(state, "d"));
}

TEST(DocumentState, IncrementalRowsFollowTheSubscribersWindow) {
    // Of the rows r0 to r9 set up below, r5 to r9 are inside the window and r0 to r4 are under it.
    const RowChronology lower{5, 0, 0, 0};
    using Step = std::function<void(DocumentState&)>;
    struct Case {
        const char* name;
        Step change;
        std::vector<std::string> deltas;  // "root", "put:id", "row:id/patches", "remove:id", in order
    };
    auto upsert = [](std::string id, std::uint64_t when, std::size_t output = 1) {
        // The lambda runs after upsert has returned, so it captures copies. ASSERT_TRUE leaves
        // only the lambda, which must return void for it to compile.
        return [=](DocumentState& s) { ASSERT_TRUE(upsert_transcript_row(s, state_row(id, when, output), 0)); };
    };
    auto retain_all_but = [](std::string gone) {
        return [=](DocumentState& s) {
            // The ids are read when the step runs, so a row added by an earlier step of the same
            // case is included.
            std::set<std::string, std::less<>> keep;
            for (const auto& [id, row] : s.rows)
                if (id != gone) keep.insert(id);
            ASSERT_TRUE(retain_transcript_rows(s, keep));
        };
    };
    auto root = [](int n) {
        return [=](DocumentState& s) {
            // Starting from a copy of the current root keeps the other fields, so the change
            // touches display_name alone.
            json::Object o = s.root.as_object();
            o.set("display_name", Value(std::to_string(n)));
            ASSERT_TRUE(publish_document_state(s, Value(std::move(o))));
        };
    };
    auto all = [](std::vector<Step> steps) {
        return [=](DocumentState& s) {
            for (const Step& step : steps) step(s);
        };
    };
    // What counts is where a row was and where it ends up relative to time 5. r2 going from 2 to 7
    // is put whole, as the subscriber never held it, and r7 going from 7 to 1 is removed. A row
    // that came and went inside the window still yields a removal. Two root changes stay two
    // deltas, while rows are grouped by id: r6 precedes r9 although r9 changed first.
    const Case cases[] = {
        {"new row added and removed in the window", all({upsert("n", 20), retain_all_but("n")}), {"remove:n"}},
        {"old row added and removed below the window", all({upsert("o", 1), retain_all_but("o")}), {}},
        {"row below the window changed", upsert("r2", 2, 4), {}},
        {"row moving into the window", upsert("r2", 7), {"put:r2"}},
        {"row moving out of the window", upsert("r7", 1), {"remove:r7"}},
        {"row changed twice", all({upsert("r7", 7, 2), upsert("r7", 7, 3)}), {"row:r7/2"}},
        {"row removed in the window", retain_all_but("r8"), {"remove:r8"}},
        {"roots first in log order, then rows by id",
         all({root(1), upsert("r9", 9, 2), upsert("r6", 6, 2), root(2)}), {"root", "root", "row:r6/1", "row:r9/1"}},
    };
    for (const Case& c : cases) {
        DocumentState state = conversation();
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(upsert_transcript_row(state, state_row("r" + std::to_string(i), i), 0));
        // Taken after the ten rows are in, so the batch covers only what the case changes.
        const Cursor base{state.epoch, state.sequence};
        c.change(state);
        // A batch is demanded even where no deltas are expected: the sequence has moved on, so the
        // subscriber needs the new cursor although nothing in its window changed.
        Batch b = batch_of(build_document_batch(state, base, lower, false));
        EXPECT_FALSE(b.reset) << c.name;
        EXPECT_EQ(b.base_lower, lower) << c.name;
        EXPECT_EQ(b.lower, lower) << c.name;
        // In each case some row, such as r0, remains below the window, so there is still history
        // to ask for.
        EXPECT_TRUE(b.more) << c.name;
        std::vector<std::string> seen;
        for (const Delta& d : b.changes) {
            if (std::holds_alternative<RootDelta>(d.value)) seen.push_back("root");
            else if (const auto* put = std::get_if<PutDelta>(&d.value)) seen.push_back("put:" + std::string(put->row.find("id")->as_string()));
            else if (const auto* row = std::get_if<RowDelta>(&d.value))
                seen.push_back("row:" + row->id + "/" + std::to_string(row->patches.size()));
            else seen.push_back("remove:" + std::get<RemoveDelta>(d.value).id);
        }
        EXPECT_EQ(seen, c.deltas) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::document_sync
