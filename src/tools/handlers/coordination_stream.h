#pragma once
// The coordination rows of a shared workspace (rooms, agents, tasks, manager
// roles) streamed to viewers: numbered change events with a bounded history,
// paged snapshots, and the viewer's replica that applies them in order.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"

namespace vantoril::tools::handlers {

struct StreamBinding {
    std::string workspace;
    std::string host_incarnation;
    bool operator==(const StreamBinding&) const = default;
};

struct RoomRow {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const RoomRow&) const = default;
};
struct AgentRow {
    std::uint64_t id = 0;
    std::uint64_t room = 0;
    std::string name;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    bool active = false;
    bool busy = false;
    bool operator==(const AgentRow&) const = default;
};
struct TaskRow {
    std::uint64_t id = 0;
    std::uint64_t room = 0;
    std::string title;
    std::uint64_t revision = 0;
    manager::ManagedTaskState state = manager::ManagedTaskState::Todo;
    std::optional<std::uint64_t> assignee;
    std::uint32_t attempt = 0;
    bool operator==(const TaskRow&) const = default;
};
struct ManagerRow {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> room;
    std::uint64_t revision = 0;
    manager::ManagerRunState state = manager::ManagerRunState::Paused;
    bool operator==(const ManagerRow&) const = default;
};
// Tagged by "kind": room, agent, task, manager.
struct Record {
    std::variant<RoomRow, AgentRow, TaskRow, ManagerRow> value;
    bool operator==(const Record&) const = default;
};

struct UpsertChange {
    Record record;
    bool operator==(const UpsertChange&) const = default;
};
struct RemoveChange {
    std::string key;
    bool operator==(const RemoveChange&) const = default;
};
// Tagged by "operation": upsert, remove.
struct Change {
    std::variant<UpsertChange, RemoveChange> value;
    bool operator==(const Change&) const = default;
};

struct SnapshotBegin {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    std::uint64_t bytes = 0;
    std::uint64_t pages = 0;
    std::string digest;
    bool operator==(const SnapshotBegin&) const = default;
};
struct SnapshotPage {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    std::uint64_t index = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const SnapshotPage&) const = default;
};
struct SnapshotEnd {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    bool operator==(const SnapshotEnd&) const = default;
};
struct StreamEvent {
    StreamBinding binding;
    std::uint64_t sequence = 0;
    Change change;
    bool operator==(const StreamEvent&) const = default;
};
struct StreamCursor {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    bool operator==(const StreamCursor&) const = default;
};
struct CatchupRequest {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    bool operator==(const CatchupRequest&) const = default;
};
struct ResyncRequired {
    StreamBinding binding;
    bool operator==(const ResyncRequired&) const = default;
};
// Tagged by "type".
struct StreamMessage {
    std::variant<SnapshotBegin, SnapshotPage, SnapshotEnd, StreamEvent, StreamCursor, CatchupRequest, ResyncRequired>
        value;
    bool operator==(const StreamMessage&) const = default;
};

enum class StreamOutcome : std::uint8_t {
    TooLarge = 0,
    InvalidMessage = 1,
    ForeignBinding = 2,
    SequenceGap = 3,
    SnapshotProtocol = 4,
    ResyncDemanded = 5,
    SequenceExhausted = 6,
    StreamOk = 7,
};

using DocumentRows = std::map<std::string, Record>;

inline constexpr std::size_t kSnapshotTextLimit = 4194304;
inline constexpr std::size_t kSnapshotPageSize = 12288;
inline constexpr std::size_t kEventHistoryLimit = 256;
inline constexpr std::size_t kEventHistoryBytes = 524288;
inline constexpr std::size_t kRecentEventLimit = 256;

// "room:", "agent:", "task:" or "manager:" and the record's id.
std::string format_document_row_key(const Record& record);
// StreamOk, TooLarge for an exceeded limit, InvalidMessage for a key that is
// not its record's or a record that cannot be encoded.
StreamOutcome check_document_state_limits(const DocumentRows& rows);
Result<std::string> write_stream_message(const StreamMessage& message);

struct RecordedEvent {
    std::uint64_t sequence = 0;
    StreamMessage message;
    std::uint64_t size = 0;
};
void record_stream_event(std::deque<RecordedEvent>& history, StreamMessage message, std::uint64_t sequence,
                         std::uint64_t size);

struct CoordinationStream {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    DocumentRows rows;
    std::deque<RecordedEvent> history;
};

struct SnapshotAssembly {
    std::string digest;
    std::uint64_t cursor = 0;
    std::uint64_t bytes = 0;
    std::uint64_t pages = 0;
    std::uint64_t pages_received = 0;
    std::string received;
};

struct CoordinationReplica {
    StreamBinding binding;
    std::optional<std::uint64_t> cursor;
    DocumentRows rows;
    std::optional<SnapshotAssembly> assembly;
    std::map<std::uint64_t, std::string> recent;  // sequence -> SHA-256 of the event text
};

DocumentRows build_coordination_rows(const manager::ManagerSnapshot& state, std::uint64_t workspace_id);
StreamOutcome publish_coordination_rows(CoordinationStream& stream, const manager::ManagerSnapshot& state,
                                        std::uint64_t workspace_id);
std::vector<StreamMessage> collect_catchup_events(const CoordinationStream& stream, const StreamBinding& binding,
                                                  std::uint64_t cursor);
// The snapshot messages, or TooLarge / InvalidMessage.
std::variant<std::vector<StreamMessage>, StreamOutcome> build_coordination_snapshot(const CoordinationStream& stream);
StreamOutcome apply_coordination_stream_message(CoordinationReplica& replica, const StreamMessage& message);

const json::RecordDesc& json_record(StreamBinding*);
const json::RecordDesc& json_record(RoomRow*);
const json::RecordDesc& json_record(AgentRow*);
const json::RecordDesc& json_record(TaskRow*);
const json::RecordDesc& json_record(ManagerRow*);
const json::EnumDesc& json_enum(Record*);
const json::RecordDesc& json_record(UpsertChange*);
const json::RecordDesc& json_record(RemoveChange*);
const json::EnumDesc& json_enum(Change*);
const json::RecordDesc& json_record(SnapshotBegin*);
const json::RecordDesc& json_record(SnapshotPage*);
const json::RecordDesc& json_record(SnapshotEnd*);
const json::RecordDesc& json_record(StreamEvent*);
const json::RecordDesc& json_record(StreamCursor*);
const json::RecordDesc& json_record(CatchupRequest*);
const json::RecordDesc& json_record(ResyncRequired*);
const json::EnumDesc& json_enum(StreamMessage*);

}  // namespace vantoril::tools::handlers
