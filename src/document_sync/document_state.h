#pragma once
// The host's published state of one document: its root value, its transcript
// rows (conversations only), the numbered log of its recent changes, and the
// batches built from it for each subscriber.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "document_sync/document_batch.h"

namespace vantoril::document_sync {

inline constexpr std::uint64_t kMaxDocumentState = 33554432;  // root and rows together
inline constexpr std::size_t kChangeLogEntries = 256;
inline constexpr std::uint64_t kChangeLogWeight = 524288;
inline constexpr std::uint64_t kRowChangeOverhead = 80;

using SharedValue = std::shared_ptr<const json::Value>;

struct PublishedRow {
    SharedValue value;  // never changed in place
    RowChronology key{};
    std::uint64_t revision = 0;
    std::uint64_t size = 0;
};

struct RootChange {
    PatchList patches;
};
struct RowChange {
    std::optional<RowChronology> old_key;  // none: a new row
    std::optional<RowChronology> new_key;  // none: the row was removed
    std::string id;
    PatchList patches;
};
struct LoggedChange {
    std::uint64_t sequence = 0;
    std::variant<RootChange, RowChange> change;
    std::uint64_t weight = 0;
};

struct DocumentState {
    StreamBinding binding;
    std::string epoch;
    std::uint64_t sequence = 0;
    std::deque<LoggedChange> log;
    std::uint64_t log_weight = 0;
    Document document;
    json::Value root;
    std::uint64_t root_size = 4;
    std::map<std::string, PublishedRow> rows;
    std::uint64_t rows_size = 0;
};

// "<host incarnation>:<generation>".
DocumentState new_document_state(StreamBinding binding, Document document, std::uint64_t generation);

Result<void> publish_document_state(DocumentState& state, json::Value root);
Result<void> update_owner_projection_field(DocumentState& state, std::string_view member, json::Value value);
Result<void> upsert_transcript_row(DocumentState& state, json::Value row, std::uint64_t revision);
Result<void> retain_transcript_rows(DocumentState& state, const std::set<std::string, std::less<>>& keep);
std::optional<std::uint64_t> transcript_row_revision(const DocumentState& state, std::string_view id);
Result<void> append_document_change(DocumentState& state, std::variant<RootChange, RowChange> change,
                                    std::uint64_t weight);

// At most 32 rows before `before` (all rows when none), the newest that fit
// 64 KiB (at least one), oldest first.
std::vector<const PublishedRow*> select_transcript_page(const DocumentState& state,
                                                        const std::optional<RowChronology>& before);

struct NothingToSend {};
// The next batch for a subscriber at `base` with window `lower`, nothing when
// it is current, or "Too many document changes".
Result<std::variant<Batch, NothingToSend>> build_document_batch(const DocumentState& state,
                                                                const std::optional<Cursor>& base,
                                                                const std::optional<RowChronology>& lower,
                                                                bool history);

}  // namespace vantoril::document_sync
