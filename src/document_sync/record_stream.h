#pragma once
// Both ends of the record stream: the host's numbered events with a bounded
// history and its paged snapshots, and the viewer's copy that applies them in
// order.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document_sync/stream_records.h"

namespace vantoril::document_sync {

enum class StreamOutcome : std::uint8_t {
    TooLarge = 0,          // refused: a limit
    InvalidMessage = 1,    // refused
    ForeignBinding = 2,    // ignored: another stream
    SequenceGap = 3,       // gap
    SnapshotProtocol = 4,  // no snapshot
    ResyncDemanded = 5,    // resync
    SequenceExhausted = 6,
    StreamOk = 7,          // applied
};

inline constexpr std::size_t kEventHistoryLimit = 256;
inline constexpr std::size_t kEventHistoryBytes = 524288;
inline constexpr std::size_t kRecentEventLimit = 256;

struct RecordedEvent {
    std::uint64_t sequence = 0;
    StreamMessage message;
    std::uint64_t size = 0;  // bytes of its text
};
// Appends the event, then forgets the oldest while more than 256 events or
// more than 512 KiB of text are kept.
void record_stream_event(std::deque<RecordedEvent>& history, StreamMessage message, std::uint64_t sequence,
                         std::uint64_t size);

// The host's side of one stream.
struct RecordStream {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    DocumentRows rows;
    std::deque<RecordedEvent> history;
};

// Publishes the changes from the stream's rows to these: the removals, then
// the new or changed records, each in key order, each one event. Nothing is
// published when the rows break a limit or the sequence would pass 2^64 - 1.
StreamOutcome publish_record_rows(RecordStream& stream, DocumentRows rows);
// The retained events after the viewer's cursor, or "resync_required".
std::vector<StreamMessage> collect_catchup_events(const RecordStream& stream, const StreamBinding& binding,
                                                  std::uint64_t cursor);
// The snapshot messages, or TooLarge when its text exceeds 4 MiB.
std::variant<std::vector<StreamMessage>, StreamOutcome> build_record_snapshot(const RecordStream& stream);

struct SnapshotAssembly {
    std::string digest;
    std::uint64_t cursor = 0;
    std::uint64_t bytes = 0;
    std::uint32_t pages = 0;
    std::uint32_t pages_received = 0;
    std::string received;
};

// The viewer's copy of one stream.
struct RecordStreamState {
    StreamBinding binding;
    std::optional<std::uint64_t> cursor;  // none until a snapshot ends
    DocumentRows rows;
    std::optional<SnapshotAssembly> assembly;
    std::map<std::uint64_t, std::string> recent;  // sequence -> SHA-256 of the event text
};

// Anything but StreamOk leaves the state as it was, except that "snapshot_end"
// and "resync_required" always end a snapshot in progress.
StreamOutcome apply_record_stream_message(RecordStreamState& state, const StreamMessage& message);

}  // namespace vantoril::document_sync
