#pragma once
// Document deliveries: the deltas of a batch, the batch itself and the
// document-sync requests with which a viewer follows a document.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "document_sync/document_patch.h"
#include "document_sync/document_selector.h"
#include "document_sync/stream_records.h"
#include "json/record.h"

namespace vantoril::document_sync {

struct RootDelta {
    PatchList patches;
    bool operator==(const RootDelta&) const = default;
};
struct PutDelta {
    json::Value row;
    bool operator==(const PutDelta&) const = default;
};
struct RowDelta {
    std::string id;
    PatchList patches;
    bool operator==(const RowDelta&) const = default;
};
struct RemoveDelta {
    std::string id;
    bool operator==(const RemoveDelta&) const = default;
};
// Tagged by "change": root, put, row, remove.
struct Delta {
    std::variant<RootDelta, PutDelta, RowDelta, RemoveDelta> value;
    bool operator==(const Delta&) const = default;
};

inline constexpr std::uint16_t kBatchVersion = 1;
inline constexpr std::size_t kMaxBatchChanges = 16384;
inline constexpr std::uint64_t kMaxTranscriptRows = 2000;

struct Batch {
    std::uint16_t version = kBatchVersion;
    StreamBinding binding;
    Document document;
    bool reset = false;
    std::optional<Cursor> base;
    std::optional<RowChronology> base_lower;
    Cursor cursor;
    std::optional<RowChronology> lower;
    bool more = false;
    std::uint64_t total = 0;
    std::vector<Delta> changes;
    bool operator==(const Batch&) const = default;
};

// Appends the compact JSON of the batch; on a failure nothing is appended.
// Cursors and deltas travel as text only inside a batch or a request, so they
// have no text helpers of their own: their record descriptions below serve those.
Result<void> write_document_batch_json(const Batch& batch, std::string& out);
// {"epoch", "sequence"}, for documents that show a cursor.
json::Value cursor_to_value(const Cursor& cursor);
// A whole JSON text: only whitespace may follow, nesting below 128 levels.
Result<Batch> read_document_batch(std::string_view bytes);

// The document-sync requests (tagged by "operation").
struct SubscribeRequest {
    Document document;
    std::optional<Cursor> cursor;
    std::optional<RowChronology> lower;
    bool operator==(const SubscribeRequest&) const = default;
};
struct AckRequest {
    std::uint64_t delivery = 0;  // the generation of the transfer that carried the batch
    Cursor cursor;
    std::optional<RowChronology> lower;
    bool operator==(const AckRequest&) const = default;
};
struct UnsubscribeRequest {
    bool operator==(const UnsubscribeRequest&) const = default;
};
struct HistoryRequest {
    RowChronology before{};
    bool operator==(const HistoryRequest&) const = default;
};
struct SyncRequest {
    std::variant<SubscribeRequest, AckRequest, UnsubscribeRequest, HistoryRequest> value;
    bool operator==(const SyncRequest&) const = default;
};

// The identity ("id") and chronology ("key") of a transcript row.
struct RowIdentity {
    std::string id;
    RowChronology key{};
};
Result<RowIdentity> read_row_identity(const json::Value& row);

const json::RecordDesc& json_record(RootDelta*);
const json::RecordDesc& json_record(PutDelta*);
const json::RecordDesc& json_record(RowDelta*);
const json::RecordDesc& json_record(RemoveDelta*);
const json::EnumDesc& json_enum(Delta*);
const json::RecordDesc& json_record(Batch*);
const json::RecordDesc& json_record(SubscribeRequest*);
const json::RecordDesc& json_record(AckRequest*);
const json::RecordDesc& json_record(HistoryRequest*);
const json::EnumDesc& json_enum(SyncRequest*);

}  // namespace vantoril::document_sync
