#pragma once
// The viewer's copy of one subscribed document: it takes a batch only when
// the batch continues exactly where the copy stands, and all or nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "document_sync/document_batch.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kRememberedDeliveries = 64;
inline constexpr std::uint64_t kMaxDocumentValueBytes = 33554432;  // root and rows together

struct DocumentReplica {
    std::optional<RowChronology> lower;
    StreamBinding binding;
    std::optional<Cursor> cursor;
    Document document;
    std::shared_ptr<const json::Value> root = std::make_shared<const json::Value>();
    std::uint64_t total = 0;
    std::map<std::string, std::shared_ptr<const json::Value>> rows;
    std::map<std::uint64_t, std::string> deliveries;  // transfer generation -> digest
    std::uint64_t state_size = 4;
    std::uint64_t root_size = 4;
    std::map<std::string, std::uint64_t> row_sizes;
    bool more = false;
};

DocumentReplica new_document_replica(StreamBinding binding, Document document);
// True when applied, false when the same transfer was applied before; on a
// failure the replica is unchanged.
Result<bool> apply_document_batch(DocumentReplica& replica, const Batch& batch, std::uint64_t generation,
                                  std::string_view digest);
void rebind_document_replica(DocumentReplica& replica, const StreamBinding& binding);
// The value the viewer shows; conversations get their rows and "_sync".
json::Value materialize_document_value(const DocumentReplica& replica, std::string_view subscription);

}  // namespace vantoril::document_sync
