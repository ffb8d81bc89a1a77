#pragma once
// Paged reads of a host document: the first page takes a snapshot of the
// document and later pages of the same read are cut from it, so a viewer
// assembles one version while the document changes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/result.h"
#include "document_sync/document_selector.h"

namespace vantoril::document_sync {

inline constexpr std::uint64_t kMaxSnapshotBytes = 33554432;
inline constexpr std::size_t kMaxSnapshots = 16;
inline constexpr std::uint64_t kMaxSnapshotCacheBytes = 67108864;

struct DocumentSnapshot {
    std::uint64_t created_ms = 0;
    std::string bytes;
    std::string revision;  // SHA-256 of the bytes, lower-case hex
};

struct DocumentSnapshotCache {
    std::map<std::string, DocumentSnapshot> snapshots;  // by page_read_key
};

// The page, or a refusal text. `encode` gives the document's bytes for a first page.
Result<Page> serve_remote_document_page(DocumentSnapshotCache& cache, const std::string& key,
                                        const PageRequest& request, std::uint64_t now_ms,
                                        const std::function<Result<std::string>()>& encode);

}  // namespace vantoril::document_sync
