/*
 * Checks that a viewer's replica follows a host's document state through batches and turns down
 * those that do not fit. Link joins the two sides: it builds a batch for the replica's cursor and
 * lower bound, writes it as text, reads it back and applies it, so the generated tests cover the
 * written form too. The remaining tests build batches by hand and change one thing at a time.
 * Order matters, because a batch without reset must name the cursor and lower bound the previous
 * one left behind.
 */
#include "document_sync/document_replica.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "document_sync/document_state.h"
#include "document_sync/generated_documents.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "document_sync/batch_json.h"

namespace vantoril::document_sync {
namespace {

using json::Value;

const StreamBinding kReplicaBinding{"w", "h"};
const Document kConversation{Document::Conversation{7}};
const Document kPlans{Document::Plans{}};

Value transcript_root(int n) {
    return *json::parse(R"({"display_name":"A","provider":"codex","trimmed":false,"n":)" + std::to_string(n) + "}");
}
Value transcript_row(const std::string& id, std::uint64_t when, const std::string& output) {
    json::Object o;
    o.set("id", Value(id));
    o.set("key", Value(json::Array{Value(when), Value(0), Value(0), Value(0)}));
    o.set("output", Value(output));
    return Value(std::move(o));
}

// Delivers the host's next batch to the replica as the client would: through
// the written text, with a fresh generation and the text's digest.
struct Link {
    DocumentState state;
    DocumentReplica replica;
    // Raised before use, so the first delivery is generation 1 and none repeats; a repeat would be
    // ignored or refused as a conflict.
    std::uint64_t generation = 0;

    // Returns true when the batch changed the replica, and false when there was nothing to send or
    // a step failed. With history set, it asks for rows older than the replica's lower bound.
    bool deliver(bool history = false) {
        auto built = build_document_batch(state, replica.cursor, replica.lower, history);
        EXPECT_TRUE(built) << (built ? "" : built.error());
        if (!built || std::holds_alternative<NothingToSend>(*built)) return false;
        const std::string text = batch_json(std::get<Batch>(*built));
        auto batch = read_document_batch(text);
        EXPECT_TRUE(batch);
        auto applied = apply_document_batch(replica, *batch, ++generation, base::sha256_hex(text));
        EXPECT_TRUE(applied) << applied.error() << " for " << text.substr(0, 400);
        return applied && *applied;
    }
};

TEST(DocumentReplica, FollowsGeneratedDocumentsThroughBatches) {
    testing::DocumentGenerator gen(7);
    for (int run = 0; run < 60; ++run) {
        Link link{new_document_state(kReplicaBinding, kPlans, 1), new_document_replica(kReplicaBinding, kPlans)};
        Value doc = gen.value(3);
        for (int step = 0; step < 40; ++step) {
            doc = gen.edit(doc, 3);
            ASSERT_TRUE(publish_document_state(link.state, doc));
            // Sometimes the viewer misses several changes; the log carries them.
            if (gen.pick(3) == 0) continue;
            link.deliver();
            ASSERT_EQ(*link.replica.root, link.state.root);
            ASSERT_EQ(link.replica.cursor->sequence, link.state.sequence);
            ASSERT_EQ(link.replica.state_size, json::write_compact(link.state.root).size());
        }
    }
}

TEST(DocumentReplica, ConversationWindowAndRowsFollowTheHost) {
    testing::DocumentGenerator gen(11);
    Link link{new_document_state(kReplicaBinding, kConversation, 1), new_document_replica(kReplicaBinding, kConversation)};
    ASSERT_TRUE(publish_document_state(link.state, transcript_root(0)));
    // First chronology given to each id. Entries outlive the row's removal, so a row first written
    // at step 12, dropped and written again at step 300 returns with key 12 and its old place.
    std::map<std::string, std::uint64_t> whens;
    for (int step = 0; step < 400; ++step) {
        const std::string id = "r" + std::to_string(gen.pick(60));
        if (gen.pick(5) == 0) {
            // retain_transcript_rows takes the ids to keep, so dropping one row means listing all
            // the others. If the host does not hold the id, the set names every row and nothing
            // goes.
            std::set<std::string, std::less<>> keep;
            for (const auto& [kept, r] : link.state.rows)
                if (kept != id) keep.insert(kept);
            ASSERT_TRUE(retain_transcript_rows(link.state, keep));
        } else {
            auto [it, fresh] = whens.try_emplace(id, static_cast<std::uint64_t>(step));
            ASSERT_TRUE(upsert_transcript_row(link.state, transcript_row(id, it->second, gen.text()), step));
        }
        if (gen.pick(2) == 0) link.deliver();
        // Every row the replica holds is the host's, and none inside its window is missing.
        for (const auto& [held, value] : link.replica.rows) {
            // A replica that is behind may still hold a row the host has dropped. The cursor can
            // be read without a check because rows arrive with a batch, and a batch sets the
            // cursor.
            ASSERT_TRUE(link.state.rows.contains(held) || link.replica.cursor->sequence < link.state.sequence);
        }
        if (link.replica.cursor && link.replica.cursor->sequence == link.state.sequence) {
            for (const auto& [id2, published] : link.state.rows) {
                // Without a lower bound the replica claims the whole transcript. With one, a row
                // exactly at the bound is inside, because only smaller keys are left out.
                const bool inside = !link.replica.lower || !(published.key < *link.replica.lower);
                auto held = link.replica.rows.find(id2);
                if (inside) {
                    ASSERT_NE(held, link.replica.rows.end()) << id2;
                    ASSERT_EQ(*held->second, *published.value);
                }
            }
            // A window with a lower bound holds at most 32 rows: 40 rows pass without a bound and
            // fail with one.
            ASSERT_EQ(link.replica.rows.size() <= 32 || !link.replica.lower, true);
        }
    }
    // Asking for older rows until none is left brings the whole transcript.
    link.deliver();
    // The limit of ten pages turns a more flag that never clears into failed expectations instead
    // of an endless loop.
    for (int page = 0; page < 10 && link.replica.more; ++page) link.deliver(true);
    EXPECT_FALSE(link.replica.more);
    EXPECT_FALSE(link.replica.lower);
    EXPECT_EQ(link.replica.rows.size(), link.state.rows.size());
    const Value shown = materialize_document_value(link.replica, "sub-1");
    EXPECT_EQ(shown.find("rows")->as_array().size(), link.state.rows.size());
    EXPECT_EQ(*member_string(*shown.find("_sync"), "id"), "sub-1");
    json::Object cursor;
    cursor.set("epoch", Value(link.state.epoch));
    cursor.set("sequence", Value(link.state.sequence));
    EXPECT_EQ(*shown.find("_sync")->find("cursor"), Value(std::move(cursor)));
    EXPECT_EQ(json::write_compact(cursor_to_value(Cursor{"e:1", 7})), R"({"epoch":"e:1","sequence":7})");
}

// The patch has an empty path, so it replaces the whole root. A test that clears reset must name a
// base, unless the replica is still empty.
Batch reset_batch(const Document& document, Cursor cursor) {
    Batch batch;
    batch.binding = kReplicaBinding;
    batch.document = document;
    batch.reset = true;
    batch.cursor = std::move(cursor);
    batch.changes.push_back(Delta{RootDelta{{Patch{SetPatch{{}, transcript_root(1)}}}}});
    return batch;
}

TEST(DocumentReplica, RefusalsLeaveTheReplicaAsItWas) {
    DocumentReplica replica = new_document_replica(kReplicaBinding, kConversation);
    Batch first = reset_batch(kConversation, {"h:1", 5});
    // The total has to cover the rows held after the batch: the one row added below needs 1, and
    // the count case further down fails with 0.
    first.total = 1;
    first.changes.push_back(Delta{PutDelta{transcript_row("a", 1, "x")}});
    ASSERT_EQ(*apply_document_batch(replica, first, 1, "d1"), true);
    EXPECT_EQ(*apply_document_batch(replica, first, 1, "d1"), false);

    // Builds a batch that would fit the replica as it stands, then spoils one part. The base and
    // lower bound come from the replica, so the row cases get past the cursor check to the one
    // they aim at.
    auto with = [&](auto change) {
        Batch b = first;
        b.reset = false;
        b.base = replica.cursor;
        b.base_lower = replica.lower;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Batch batch;
        std::uint64_t generation;
        const char* failure;
    };
    // The conflict case reuses generation 1, already accepted with digest d1, and the loop offers
    // it with d2. The over-long cases are one past their bound: 257 bytes, a total of 2001 and
    // 16385 changes.
    const Case cases[] = {
        {"version", with([](Batch& b) { b.version = 2; }), 2, "Wrong document binding"},
        {"binding", with([](Batch& b) { b.binding.host_incarnation = "other"; }), 2, "Wrong document binding"},
        {"document", with([](Batch& b) { b.document = Document{Document::Conversation{8}}; }), 2, "Wrong document binding"},
        {"conflict", first, 1, "Conflicting document delivery"},
        {"gap", with([](Batch& b) { b.base->sequence = 4; }), 2, "Document cursor gap"},
        {"no base", with([](Batch& b) { b.base.reset(); }), 2, "Document cursor gap"},
        {"empty epoch", with([](Batch& b) { b.cursor.epoch.clear(); }), 2, "Invalid document batch"},
        {"long epoch", with([](Batch& b) { b.cursor.epoch.assign(257, 'e'); }), 2, "Invalid document batch"},
        {"total", with([](Batch& b) { b.total = 2001; }), 2, "Invalid document batch"},
        {"changes", with([](Batch& b) { b.changes.assign(16385, Delta{RemoveDelta{"z"}}); }), 2, "Invalid document batch"},
        {"regressed", with([](Batch& b) { b.reset = true; b.cursor.sequence = 4; }), 2, "Regressed document cursor"},
        {"row base", with([](Batch& b) { b.changes = {Delta{RowDelta{"q", {}}}}; }), 2, "Missing transcript row base"},
        {"identity", with([](Batch& b) {
             // The row is addressed as a while its own id would become b; applying it would leave
             // a row filed under a name it no longer has.
             b.changes = {Delta{RowDelta{"a", {Patch{SetPatch{{Value("id")}, Value("b")}}}}}};
         }), 2, "Transcript identity changed"},
        {"put null", with([](Batch& b) { b.changes = {Delta{PutDelta{Value()}}}; }), 2, "Invalid row identity"},
        {"metadata", with([](Batch& b) {
             b.changes = {Delta{RootDelta{{Patch{DeletePatch{{Value("trimmed")}}}}}}};
         }), 2, "Invalid transcript metadata"},
        {"count", with([](Batch& b) { b.total = 0; }), 2, "Transcript count mismatch"},
        {"patch", with([](Batch& b) { b.changes = {Delta{RootDelta{{Patch{DeletePatch{{}}}}}}}; }), 2,
         "Cannot delete document root"},
        {"memory", with([](Batch& b) {
             b.changes = {Delta{RootDelta{{Patch{SetPatch{{Value("big")}, Value(std::string(33554432, 'x'))}}}}}};
         }), 2, "Document state exceeds memory limit"},
    };
    const DocumentReplica before = replica;
    for (const Case& c : cases) {
        auto applied = apply_document_batch(replica, c.batch, c.generation, "d2");
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(applied.error(), c.failure) << c.name;
        EXPECT_EQ(*replica.root, *before.root) << c.name;
        EXPECT_EQ(replica.cursor, before.cursor) << c.name;
        EXPECT_EQ(replica.rows.size(), before.rows.size()) << c.name;
        // Had a refusal recorded generation 2 with digest d2, the next case would pass as a repeat
        // and never reach its own check.
        EXPECT_EQ(replica.deliveries, before.deliveries) << c.name;
    }
    // A reset batch with a new epoch applies whatever its sequence.
    Batch fresh = reset_batch(kConversation, {"h:2", 0});
    // Sequence 0 is lower than the 5 held, but the epoch changed from h:1 to h:2. The regressed
    // case above shows a step back refused inside one epoch. This batch brings no rows, so row a
    // goes.
    EXPECT_TRUE(*apply_document_batch(replica, fresh, 3, "d3"));
    EXPECT_TRUE(replica.rows.empty());
}

// The bounds themselves are accepted: a total of 2000, 16384 changes, a cursor
// epoch of 256 bytes.
TEST(DocumentReplica, BatchesAtTheirBoundsApply) {
    struct Case {
        const char* name;
        void (*change)(Batch&);
    };
    // Resizing keeps the root change and appends 16,383 removals of a row the replica does not
    // hold, which are accepted. A total of 2000 with no rows passes as well: the total may exceed
    // the rows held.
    const Case cases[] = {
        {"total 2000", [](Batch& b) { b.total = 2000; }},
        {"16384 changes", [](Batch& b) { b.changes.resize(16384, Delta{RemoveDelta{"z"}}); }},
        {"epoch of 256 bytes", [](Batch& b) { b.cursor.epoch.assign(256, 'e'); }},
    };
    for (const Case& c : cases) {
        DocumentReplica replica = new_document_replica(kReplicaBinding, kConversation);
        Batch b = reset_batch(kConversation, {"h:1", 1});
        c.change(b);
        auto applied = apply_document_batch(replica, b, 1, "d");
        ASSERT_TRUE(applied) << c.name << ": " << applied.error();
        EXPECT_TRUE(*applied) << c.name;
        EXPECT_EQ(replica.cursor, b.cursor) << c.name;
    }
}

// Without a reset, a batch names the position and the lower bound it builds on:
// none and none apply only to a replica that holds neither.
TEST(DocumentReplica, ABatchWithoutABaseAppliesOnlyToAnEmptyReplica) {
    DocumentReplica replica = new_document_replica(kReplicaBinding, kConversation);
    Batch first = reset_batch(kConversation, {"h:1", 1});
    first.reset = false;
    first.lower = RowChronology{1, 0, 0, 0};
    ASSERT_TRUE(*apply_document_batch(replica, first, 1, "d1"));
    EXPECT_EQ(replica.lower, first.lower);

    // The cursor base is right from the start, so the first two refusals come from the lower bound
    // alone. Refusals leave no trace, so all three attempts can share generation 2.
    Batch next = first;
    next.changes.clear();
    next.cursor.sequence = 2;
    next.base = replica.cursor;
    EXPECT_EQ(apply_document_batch(replica, next, 2, "d2").error(), "Document cursor gap") << "no base_lower";
    next.base_lower = RowChronology{1, 0, 0, 1};
    EXPECT_EQ(apply_document_batch(replica, next, 2, "d2").error(), "Document cursor gap") << "another base_lower";
    next.base_lower = replica.lower;
    EXPECT_TRUE(*apply_document_batch(replica, next, 2, "d2"));
    EXPECT_EQ(replica.cursor->sequence, 2u);
}

TEST(DocumentReplica, NonConversationsHoldNoTranscript) {
    struct Case {
        void (*change)(Batch&);
    };
    const Case cases[] = {{[](Batch& b) { b.more = true; }},
                          {[](Batch& b) { b.lower = RowChronology{1, 2, 3, 4}; }},
                          {[](Batch& b) { b.total = 1; }},
                          {[](Batch& b) { b.changes.push_back(Delta{PutDelta{transcript_row("a", 1, "")}}); }}};
    for (const Case& c : cases) {
        DocumentReplica replica = new_document_replica(kReplicaBinding, kPlans);
        Batch b = reset_batch(kPlans, {"h:1", 1});
        c.change(b);
        EXPECT_EQ(apply_document_batch(replica, b, 1, "d").error(),
                  "Transcript operations on a non-conversation document");
    }
}

TEST(DocumentReplica, RemembersTheLatest64DeliveriesAndRebinds) {
    DocumentReplica replica = new_document_replica(kReplicaBinding, kPlans);
    // One delivery more than is remembered: after the 65th, generation 1 has been pushed out and 2
    // to 65 remain. The sequence rises too, as a lower one in the same epoch would be refused.
    for (std::uint64_t g = 1; g <= 65; ++g) {
        Batch b = reset_batch(kPlans, {"h:1", g});
        ASSERT_TRUE(apply_document_batch(replica, b, g, "d" + std::to_string(g)));
    }
    EXPECT_EQ(replica.deliveries.size(), 64u);
    EXPECT_FALSE(replica.deliveries.contains(1));
    // Rebinding to the same binding forgets the deliveries but keeps the position, so numbering
    // can start again from 1 without a conflict.
    rebind_document_replica(replica, kReplicaBinding);
    EXPECT_TRUE(replica.deliveries.empty());
    EXPECT_TRUE(replica.cursor);
    // A different binding drops the position and the content as well, and keeps the choice of
    // document.
    rebind_document_replica(replica, StreamBinding{"w", "h2"});
    EXPECT_FALSE(replica.cursor);
    EXPECT_EQ(replica.document, kPlans);
    EXPECT_TRUE(replica.root->is_null());
}

}  // namespace
}  // namespace vantoril::document_sync
