#include "document_sync/page_snapshots.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace vantoril::document_sync {
namespace {
namespace snapshots {

constexpr std::uint64_t kNow = 1'000'000;

PageRequest page_at(std::uint64_t offset, std::uint64_t limit, std::optional<std::string> revision = std::nullopt) {
    PageRequest r;
    r.document.value = Document::Plans{};
    r.revision = std::move(revision);
    r.offset = offset;
    r.limit = limit;
    return r;
}

std::function<Result<std::string>()> document_of(std::string text) {
    return [text = std::move(text)]() -> Result<std::string> { return text; };
}

TEST(PageSnapshots, RefusesBadBoundsAndContinuationsWithoutASnapshot) {
    struct Case {
        const char* name;
        PageRequest request;
        std::uint64_t at;
        const char* refusal;
    };
    const std::string doc(30000, 'x');
    const std::string revision = base::sha256_hex(doc);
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
        DocumentSnapshotCache cache;
        ASSERT_TRUE(serve_remote_document_page(cache, "k", page_at(0, 12288), kNow, document_of(doc)).ok());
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
    EXPECT_EQ(third.value().bytes.size(), 5424u);
    EXPECT_EQ(third.value().bytes.front(), 'a');
}

TEST(PageSnapshots, KeepsAtMost16SnapshotsAnd64MiBOldestFirst) {
    DocumentSnapshotCache cache;
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(serve_remote_document_page(cache, "k" + std::to_string(100 + i), page_at(0, 1),
                                               kNow + static_cast<std::uint64_t>(i), document_of("d"))
                        .ok());
    EXPECT_EQ(cache.snapshots.size(), 16u);
    EXPECT_FALSE(cache.snapshots.contains("k100"));

    DocumentSnapshotCache big;
    const std::string half(kMaxSnapshotBytes, 'b');
    ASSERT_TRUE(serve_remote_document_page(big, "a", page_at(0, 1), kNow, document_of(half)).ok());
    ASSERT_TRUE(serve_remote_document_page(big, "b", page_at(0, 1), kNow + 1, document_of(half)).ok());
    ASSERT_TRUE(serve_remote_document_page(big, "c", page_at(0, 1), kNow + 2, document_of("c")).ok());
    EXPECT_FALSE(big.snapshots.contains("a"));
    EXPECT_TRUE(big.snapshots.contains("b"));
    EXPECT_EQ(serve_remote_document_page(big, "d", page_at(0, 1), kNow, document_of(half + "!")).error(),
              "Document requires a streaming content view");
}

}  // namespace snapshots
}  // namespace
}  // namespace vantoril::document_sync
