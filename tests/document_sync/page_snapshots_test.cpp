/*
 * Checks how a document is served to a remote reader page by page from a cached snapshot. A
 * request at offset 0 without a revision asks the document source for the text and stores it under
 * the caller's key; later requests name the SHA-256 revision they got and are cut from that stored
 * text, whatever the source would return by then. The cache belongs to the caller and carries the
 * state from one call to the next. The clock is passed in as a number, so lifetime and eviction
 * order can be tested without waiting.
 */
#include "document_sync/page_snapshots.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace vantoril::document_sync {
namespace {
namespace snapshots {

// An arbitrary base for the clock. Ages are what matter: a snapshot still serves at 59999 ms and
// has expired at 60000 ms.
constexpr std::uint64_t kNow = 1'000'000;

// Leaving the revision out marks a first page. The document is the same in each request, so the
// tests tell snapshots apart by cache key alone.
PageRequest page_at(std::uint64_t offset, std::uint64_t limit, std::optional<std::string> revision = std::nullopt) {
    PageRequest r;
    r.document.value = Document::Plans{};
    r.revision = std::move(revision);
    r.offset = offset;
    r.limit = limit;
    return r;
}

// The lambda keeps its own text and returns a copy, so the source gives the same answer however
// often it is called.
std::function<Result<std::string>()> document_of(std::string text) {
    return [text = std::move(text)]() -> Result<std::string> { return text; };
}

// Each refusal sits beside the nearest request that passes, such as offset 30001 against 30000, or
// age 60000 against 59999.
TEST(PageSnapshots, RefusesBadBoundsAndContinuationsWithoutASnapshot) {
    struct Case {
        const char* name;
        PageRequest request;
        std::uint64_t at;
        const char* refusal;
    };
    // Two full pages of 12288 bytes and a rest of 5424, so offset 12288 is a valid continuation.
    const std::string doc(30000, 'x');
    // The revision is the digest of the whole document, not of one page.
    const std::string revision = base::sha256_hex(doc);
    // A null refusal marks a request that must succeed. Offset 30000 equals the total and gives an
    // empty page, while 30001 lies beyond it.
    const Case cases[] = {
        {"limit 0", page_at(0, 0), kNow, "Invalid document page bounds"},
        {"limit above a page", page_at(0, 12289), kNow, "Invalid document page bounds"},
        {"first page not at 0", page_at(100, 10), kNow, "Continuation needs a snapshot revision"},
        {"beyond the total", page_at(30001, 10, revision), kNow, "Invalid document page bounds"},
        {"another revision", page_at(12288, 10, std::string(64, '0')), kNow,
         "Document changed; restart from its current revision"},
        {"expired", page_at(12288, 10, revision), kNow + 60000, "Snapshot expired; restart the selected document"},
        {"just alive", page_at(12288, 10, revision), kNow + 59999, nullptr},
        {"empty page at the total", page_at(30000, 10, revision), kNow, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh cache for each case, since a request may expire or replace what an earlier one
        // stored.
        DocumentSnapshotCache cache;
        ASSERT_TRUE(serve_remote_document_page(cache, "k", page_at(0, 12288), kNow, document_of(doc)).ok());
        // The source now returns "changed", which is shorter than the offsets asked for, so a
        // continuation can pass only if it is cut from the stored text.
        auto page = serve_remote_document_page(cache, "k", c.request, c.at, document_of("changed"));
        if (c.refusal) {
            ASSERT_FALSE(page.ok()) << c.name;
            EXPECT_EQ(page.error(), c.refusal) << c.name;
        } else {
            EXPECT_TRUE(page.ok()) << c.name << ": " << page.error();
        }
    }
}

TEST(PageSnapshots, ContinuationsAreCutFromTheFirstPagesSnapshot) {
    DocumentSnapshotCache cache;
    const std::string doc(30000, 'a');
    auto first = serve_remote_document_page(cache, "k", page_at(0, 12288), kNow, document_of(doc));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().bytes.size(), 12288u);
    EXPECT_EQ(first.value().total, 30000u);
    EXPECT_EQ(first.value().revision, base::sha256_hex(doc));
    // The document changes; the read goes on with the version it started.
    auto third = serve_remote_document_page(cache, "k", page_at(24576, 12288, first.value().revision), kNow + 10,
                                            document_of("changed"));
    ASSERT_TRUE(third.ok());
    // The last page is cut short: 30000 - 24576 = 5424 bytes.
    EXPECT_EQ(third.value().bytes.size(), 5424u);
    // An 'a' comes from the first version; the changed document would begin with 'c'.
    EXPECT_EQ(third.value().bytes.front(), 'a');
}

// Exercises the two limits separately: first the number of snapshots with tiny documents, then
// their total size with very large ones.
TEST(PageSnapshots, KeepsAtMost16SnapshotsAnd64MiBOldestFirst) {
    DocumentSnapshotCache cache;
    // Creation times rise with the key, from k100 to k116, so the seventeenth insert has one clear
    // oldest entry to drop.
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(serve_remote_document_page(cache, "k" + std::to_string(100 + i), page_at(0, 1),
                                               kNow + static_cast<std::uint64_t>(i), document_of("d"))
                        .ok());
    EXPECT_EQ(cache.snapshots.size(), 16u);
    EXPECT_FALSE(cache.snapshots.contains("k100"));

    DocumentSnapshotCache big;
    // Documents of the largest size accepted. With "a" and "b" stored, the single byte of "c" must
    // cost the cache "a" but not "b".
    const std::string half(kMaxSnapshotBytes, 'b');
    ASSERT_TRUE(serve_remote_document_page(big, "a", page_at(0, 1), kNow, document_of(half)).ok());
    ASSERT_TRUE(serve_remote_document_page(big, "b", page_at(0, 1), kNow + 1, document_of(half)).ok());
    ASSERT_TRUE(serve_remote_document_page(big, "c", page_at(0, 1), kNow + 2, document_of("c")).ok());
    EXPECT_FALSE(big.snapshots.contains("a"));
    EXPECT_TRUE(big.snapshots.contains("b"));
    // One byte above the size limit for a single document is refused outright, whatever room
    // eviction could make.
    EXPECT_EQ(serve_remote_document_page(big, "d", page_at(0, 1), kNow, document_of(half + "!")).error(),
              "Document requires a streaming content view");
}

TEST(PageSnapshots, EvictsAsManyOldSnapshotsAsNeededInCreationThenKeyOrder) {
    // Equal creation times: the first key goes first.
    DocumentSnapshotCache tied;
    // Fills the cache exactly, with keys k10 to k25 all created at the same moment.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(serve_remote_document_page(tied, "k" + std::to_string(10 + i), page_at(0, 1), kNow,
                                               document_of("d"))
                        .ok());
    // "a" sorts before "k10" and has the same creation time, so it would be the first to go if the
    // new snapshot were itself a candidate. It must stay, and k10 goes instead.
    ASSERT_TRUE(serve_remote_document_page(tied, "a", page_at(0, 1), kNow, document_of("d")).ok());
    EXPECT_EQ(tied.snapshots.size(), 16u);
    EXPECT_TRUE(tied.snapshots.contains("a"));
    EXPECT_FALSE(tied.snapshots.contains("k10"));
    EXPECT_TRUE(tied.snapshots.contains("k11"));

    // Three 20 MiB snapshots and a full-size one: the two oldest go, the newest stays.
    DocumentSnapshotCache big;
    // Three of these take 60 MiB and fit under 64. Dropping "a" alone would leave 40 MiB beside
    // the full-size snapshot, still too much, so eviction has to go on to "b".
    const std::string part(20u * 1048576u, 'p');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(serve_remote_document_page(big, std::string(1, static_cast<char>('a' + i)), page_at(0, 1),
                                               kNow + static_cast<std::uint64_t>(i), document_of(part))
                        .ok());
    ASSERT_TRUE(serve_remote_document_page(big, "z", page_at(0, 1), kNow + 3,
                                           document_of(std::string(kMaxSnapshotBytes, 'z')))
                    .ok());
    EXPECT_FALSE(big.snapshots.contains("a"));
    EXPECT_FALSE(big.snapshots.contains("b"));
    EXPECT_TRUE(big.snapshots.contains("c"));
    EXPECT_TRUE(big.snapshots.contains("z"));
}

// Replacing an entry in a full cache must not count as a seventeenth snapshot, or k10 would be
// evicted for nothing.
TEST(PageSnapshots, ARestartedReadReplacesItsOwnSnapshotOnly) {
    DocumentSnapshotCache cache;
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(serve_remote_document_page(cache, "k" + std::to_string(10 + i), page_at(0, 1),
                                               kNow + static_cast<std::uint64_t>(i), document_of("old"))
                        .ok());
    auto again = serve_remote_document_page(cache, "k20", page_at(0, 3), kNow + 100, document_of("new"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(std::string(again.value().bytes.begin(), again.value().bytes.end()), "new");
    EXPECT_EQ(cache.snapshots.size(), 16u);
    EXPECT_TRUE(cache.snapshots.contains("k10"));
    // The new creation time starts the lifetime again and also moves the entry to the back of the
    // eviction order.
    EXPECT_EQ(cache.snapshots.at("k20").created_ms, kNow + 100);
    // The earlier revision no longer continues.
    EXPECT_EQ(serve_remote_document_page(cache, "k20", page_at(1, 1, base::sha256_hex("old")), kNow + 101,
                                         document_of("x"))
                  .error(),
              "Document changed; restart from its current revision");
}

// A failed first page may drop expired snapshots but must not touch a live one, not even the one
// under its own key.
TEST(PageSnapshots, ARefusalOnlyExpires) {
    DocumentSnapshotCache cache;
    // At kNow + 60000 this snapshot has reached its age limit, while "k", stored 30000 ms later,
    // is halfway there.
    ASSERT_TRUE(serve_remote_document_page(cache, "old", page_at(0, 1), kNow, document_of("o")).ok());
    ASSERT_TRUE(serve_remote_document_page(cache, "k", page_at(0, 1), kNow + 30000, document_of("keep")).ok());
    const auto failing = []() -> Result<std::string> { return fail("Cannot encode workspace document"); };
    auto refused = serve_remote_document_page(cache, "k", page_at(0, 1), kNow + 60000, failing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Cannot encode workspace document");
    // Expiry takes effect even though the call itself fails.
    EXPECT_FALSE(cache.snapshots.contains("old"));
    ASSERT_TRUE(cache.snapshots.contains("k"));
    EXPECT_EQ(cache.snapshots.at("k").bytes, "keep");
    // A refused oversized document leaves the earlier snapshot too.
    EXPECT_FALSE(serve_remote_document_page(cache, "k", page_at(0, 1), kNow + 60001,
                                            document_of(std::string(kMaxSnapshotBytes + 1, 'x')))
                     .ok());
    EXPECT_EQ(cache.snapshots.at("k").bytes, "keep");
}

}  // namespace snapshots
}  // namespace
}  // namespace vantoril::document_sync
