#include "document_sync/page_snapshots.h"

#include <algorithm>

#include "base/keyed_pruning.h"
#include "base/sha256.h"

namespace vantoril::document_sync {
namespace {

std::uint64_t cached_bytes(const DocumentSnapshotCache& cache) {
    std::uint64_t total = 0;
    for (const auto& [key, s] : cache.snapshots) total += s.bytes.size();
    return total;
}

}  // namespace

Result<Page> serve_remote_document_page(DocumentSnapshotCache& cache, const std::string& key,
                                        const PageRequest& request, std::uint64_t now_ms,
                                        const std::function<Result<std::string>()>& encode) {
    base::expire_document_snapshots(cache.snapshots, now_ms,
                                    [](const DocumentSnapshot& snapshot) { return snapshot.created_ms; });
    if (request.limit < 1 || request.limit > kPageSize) return fail("Invalid document page bounds");
    if (!request.revision) {
        if (request.offset != 0) return fail("Continuation needs a snapshot revision");
        auto bytes = encode();
        if (!bytes.ok()) return bytes.failure();
        if (bytes.value().size() > kMaxSnapshotBytes) return fail("Document requires a streaming content view");
        // The session's earlier snapshot of this document goes first, so that
        // replacing it never evicts another viewer's read to make room.
        cache.snapshots.erase(key);
        while (!cache.snapshots.empty() && (cache.snapshots.size() >= kMaxSnapshots ||
                                            cached_bytes(cache) + bytes.value().size() > kMaxSnapshotCacheBytes)) {
            // Oldest first; among equal times the first in key order.
            auto oldest = std::min_element(
                cache.snapshots.begin(), cache.snapshots.end(),
                [](const auto& a, const auto& b) { return a.second.created_ms < b.second.created_ms; });
            cache.snapshots.erase(oldest);
        }
        DocumentSnapshot snapshot;
        snapshot.created_ms = now_ms;
        snapshot.revision = base::sha256_hex(bytes.value());
        snapshot.bytes = std::move(bytes).value();
        cache.snapshots.insert_or_assign(key, std::move(snapshot));
    }
    auto it = cache.snapshots.find(key);
    if (it == cache.snapshots.end()) return fail("Snapshot expired; restart the selected document");
    const DocumentSnapshot& s = it->second;
    const std::uint64_t total = s.bytes.size();
    if (request.offset > total) return fail("Invalid document page bounds");
    if (request.revision && *request.revision != s.revision)
        return fail("Document changed; restart from its current revision");
    Page page;
    page.document = request.document;
    page.revision = s.revision;
    page.offset = request.offset;
    page.total = total;
    const std::uint64_t end = std::min(total, request.offset + request.limit);
    page.bytes.assign(s.bytes.begin() + static_cast<std::ptrdiff_t>(request.offset),
                      s.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    return page;
}

}  // namespace vantoril::document_sync
