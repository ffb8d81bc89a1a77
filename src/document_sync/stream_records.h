#pragma once
// The record stream of a shared workspace: the rows (rooms, agents, tasks,
// manager roles) that a host keeps in step with its viewers, their changes,
// the stream messages that carry them, and the binding and cursor records
// that document deliveries share with the stream.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "manager/manager_records.h"

namespace vantoril::document_sync {

// Which hosted workspace and which run of its host a message belongs to.
struct StreamBinding {
    std::string workspace;
    std::string host_incarnation;
    bool operator==(const StreamBinding&) const = default;
};

// A position in a document's change sequence: its epoch and last change.
struct Cursor {
    std::string epoch;
    std::uint64_t sequence = 0;
    bool operator==(const Cursor&) const = default;
};

// The "key" of a transcript row; ordered by its first integer, then the rest.
using RowChronology = std::array<std::uint64_t, 4>;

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
    std::optional<std::uint64_t> room;  // none: the manager covers the whole workspace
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
    std::uint32_t pages = 0;
    std::uint64_t bytes = 0;
    std::string digest;
    bool operator==(const SnapshotBegin&) const = default;
};
struct SnapshotPage {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    std::uint32_t index = 0;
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
struct CatchupRequest {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    bool operator==(const CatchupRequest&) const = default;
};
struct StreamCursor {
    StreamBinding binding;
    std::uint64_t cursor = 0;
    bool operator==(const StreamCursor&) const = default;
};
struct ResyncRequired {
    StreamBinding binding;
    bool operator==(const ResyncRequired&) const = default;
};
// Tagged by "type", in this order.
struct StreamMessage {
    std::variant<SnapshotBegin, SnapshotPage, SnapshotEnd, StreamEvent, CatchupRequest, StreamCursor, ResyncRequired>
        value;
    bool operator==(const StreamMessage&) const = default;
};

// The record map, ordered by the bytes of its row keys.
using DocumentRows = std::map<std::string, Record>;

inline constexpr std::size_t kMaxStateRecords = 8192;
inline constexpr std::size_t kMaxRecordText = 8192;
inline constexpr std::size_t kSnapshotTextLimit = 4194304;
inline constexpr std::size_t kSnapshotPageSize = 12288;

// "room:", "agent:", "task:" or "manager:" and the record's id in decimal.
std::string format_document_row_key(const Record& record);

enum class StateCheck : std::uint8_t { Accepted, Limit, Misplaced };
// At most 8,192 records, each under its own row key and at most 8,192 bytes of
// compact JSON, and the whole map's compact text at most 4 MiB.
StateCheck check_document_state_limits(const DocumentRows& rows);

// Compact JSON writers.
std::string write_stream_message(const StreamMessage& message);
// Appends the record's compact JSON to `out`.
void write_record_json(const Record& record, std::string& out);

// Readers of one complete JSON text: only whitespace may follow the value.
Result<StreamMessage> read_stream_message(std::string_view bytes);
Result<Record> read_record(std::string_view bytes);
Result<DocumentRows> read_record_map(std::string_view bytes);
// Readers of an already buffered value (a tag may be a variant index there).
Result<Change> read_change_from_content(json::Value value);

const json::RecordDesc& json_record(StreamBinding*);
const json::RecordDesc& json_record(Cursor*);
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
const json::RecordDesc& json_record(CatchupRequest*);
const json::RecordDesc& json_record(StreamCursor*);
const json::RecordDesc& json_record(ResyncRequired*);
const json::EnumDesc& json_enum(StreamMessage*);

}  // namespace vantoril::document_sync
