/*
 * Describes the stream's rows, changes and messages to the generic JSON code, converts them to and
 * from compact text, and decides whether a whole row map may be accepted. The json_record and
 * json_enum overloads are lookup tables: the pointer argument only selects the overload and is
 * never read. The limit check builds on the key formatter and the record writer defined here, so
 * it measures a record by the same text that the writer produces.
 */
#include "document_sync/stream_records.h"

#include "json/writer.h"
#include "workspace_net/remote_protocol_names.h"
#include "workspace_net/tagged_enums.h"

namespace vantoril::document_sync {

using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;
using workspace_net::TagRules;

// ---- record forms

const RecordDesc& json_record(StreamBinding*) {
    using R = StreamBinding;
    // Both tables are function-local statics, so they are built once, on the first call, and the
    // returned reference stays valid afterwards. The quoted names are the JSON field names.
    static const FieldDesc fields[] = {field<&R::workspace>("workspace"),
                                       field<&R::host_incarnation>("host_incarnation")};
    static const RecordDesc desc{"struct StreamBinding", fields};
    return desc;
}
const RecordDesc& json_record(Cursor*) {
    static const FieldDesc fields[] = {field<&Cursor::epoch>("epoch"), field<&Cursor::sequence>("sequence")};
    static const RecordDesc desc{"struct Cursor", fields};
    return desc;
}
const RecordDesc& json_record(RoomRow*) {
    using R = RoomRow;
    static const FieldDesc fields[] = {field<&R::id>("id"), field<&R::name>("name")};
    static const RecordDesc desc{"struct variant Record::Room", fields};
    return desc;
}
const RecordDesc& json_record(AgentRow*) {
    using R = AgentRow;
    static const FieldDesc fields[] = {field<&R::id>("id"),           field<&R::room>("room"),
                                       field<&R::name>("name"),       field<&R::generation>("generation"),
                                       field<&R::revision>("revision"), field<&R::active>("active"),
                                       field<&R::busy>("busy")};
    static const RecordDesc desc{"struct variant Record::Agent", fields};
    return desc;
}
const RecordDesc& json_record(TaskRow*) {
    using R = TaskRow;
    // Only assignee is marked optional, in line with its std::optional member.
    static const FieldDesc fields[] = {field<&R::id>("id"),
                                       field<&R::room>("room"),
                                       field<&R::title>("title"),
                                       field<&R::revision>("revision"),
                                       field<&R::state>("state"),
                                       field<&R::assignee>("assignee", Presence::Optional),
                                       field<&R::attempt>("attempt")};
    static const RecordDesc desc{"struct variant Record::Task", fields};
    return desc;
}
const RecordDesc& json_record(ManagerRow*) {
    using R = ManagerRow;
    static const FieldDesc fields[] = {field<&R::id>("id"), field<&R::room>("room", Presence::Optional),
                                       field<&R::revision>("revision"), field<&R::state>("state")};
    static const RecordDesc desc{"struct variant Record::Manager", fields};
    return desc;
}
// Inside a stream event the tags of a change and its record may be variant
// indexes (buffered content); in a snapshot's text they are names.
const json::EnumDesc& json_enum(Record*) {
    // Since a buffered tag may be an index, the order of the alternatives in Record::value matters
    // to readers: index 1 means an agent only while AgentRow stays second.
    return workspace_net::tagged_enum<Record>(workspace_net::kRecordNames, TagRules{false, false});
}
const RecordDesc& json_record(UpsertChange*) {
    static const FieldDesc fields[] = {field<&UpsertChange::record>("record")};
    static const RecordDesc desc{"struct variant Change::Upsert", fields};
    return desc;
}
const RecordDesc& json_record(RemoveChange*) {
    static const FieldDesc fields[] = {field<&RemoveChange::key>("key")};
    static const RecordDesc desc{"struct variant Change::Remove", fields};
    return desc;
}
const json::EnumDesc& json_enum(Change*) {
    return workspace_net::tagged_enum<Change>(workspace_net::kChangeNames, TagRules{false, false});
}
const RecordDesc& json_record(SnapshotBegin*) {
    using R = SnapshotBegin;
    // Here bytes is a number, while SnapshotPage uses the same field name for the page's byte
    // vector. The cursor is a bare 64-bit number in both, not the Cursor record with its epoch.
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor"),
                                       field<&R::pages>("pages"), field<&R::bytes>("bytes"),
                                       field<&R::digest>("digest")};
    static const RecordDesc desc{"struct variant StreamMessage::SnapshotBegin", fields};
    return desc;
}
const RecordDesc& json_record(SnapshotPage*) {
    using R = SnapshotPage;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor"),
                                       field<&R::index>("index"), field<&R::bytes>("bytes")};
    static const RecordDesc desc{"struct variant StreamMessage::SnapshotPage", fields};
    return desc;
}
const RecordDesc& json_record(SnapshotEnd*) {
    using R = SnapshotEnd;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor")};
    static const RecordDesc desc{"struct variant StreamMessage::SnapshotEnd", fields};
    return desc;
}
const RecordDesc& json_record(StreamEvent*) {
    using R = StreamEvent;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::sequence>("sequence"),
                                       field<&R::change>("change")};
    static const RecordDesc desc{"struct variant StreamMessage::Event", fields};
    return desc;
}
const RecordDesc& json_record(CatchupRequest*) {
    using R = CatchupRequest;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor")};
    static const RecordDesc desc{"struct variant StreamMessage::CatchupRequest", fields};
    return desc;
}
const RecordDesc& json_record(StreamCursor*) {
    using R = StreamCursor;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor")};
    static const RecordDesc desc{"struct variant StreamMessage::Cursor", fields};
    return desc;
}
const RecordDesc& json_record(ResyncRequired*) {
    static const FieldDesc fields[] = {field<&ResyncRequired::binding>("binding")};
    static const RecordDesc desc{"struct variant StreamMessage::ResyncRequired", fields};
    return desc;
}
const json::EnumDesc& json_enum(StreamMessage*) {
    return workspace_net::tagged_enum<StreamMessage>(workspace_net::kStreamMessageNames, TagRules{true, false});
}

// ---- row keys and limits

std::string format_document_row_key(const Record& record) {
    return std::visit(
        [](const auto& row) {
            using R = std::decay_t<decltype(row)>;
            // The row's type picks the prefix: an AgentRow with id 12 becomes "agent:12".
            // ManagerRow is the final else, so a further row type needs its own test here or it
            // would share the manager prefix. Ids are not padded, so in a map ordered by bytes
            // "task:10" comes before "task:2".
            std::string_view prefix = std::is_same_v<R, RoomRow>    ? "room:"
                                      : std::is_same_v<R, AgentRow> ? "agent:"
                                      : std::is_same_v<R, TaskRow>  ? "task:"
                                                                    : "manager:";
            return std::string(prefix) + std::to_string(row.id);
        },
        record.value);
}

// Stops at the first failure in key order, so the result reports one problem even if there are
// several. An empty map is accepted.
StateCheck check_document_state_limits(const DocumentRows& rows) {
    if (rows.size() > kMaxStateRecords) return StateCheck::Limit;
    // The map's text is "{" and "}" around, per member, the quoted key, a
    // colon, the record and a comma (one fewer): key + record + 4 - 1 each, so
    // the sum of key + record + 4 may be at most the limit - 2.
    std::uint64_t total = 0;
    for (const auto& [key, record] : rows) {
        // A TaskRow with id 7 stored under "task:8" is misplaced. Requiring the exact key also
        // means that one kind and id cannot appear twice in the map.
        if (format_document_row_key(record) != key) return StateCheck::Misplaced;
        // The writer appends, so the text must start empty for each row; a string shared between
        // rows would measure their running sum.
        std::string text;
        write_record_json(record, text);
        if (text.size() > kMaxRecordText) return StateCheck::Limit;
        // The key has just matched the formatter's output, so it holds only letters, a colon and
        // digits, needs no JSON escapes, and takes exactly its own size plus quotes. "room:1" with
        // a 40-byte record adds 6 + 40 + 4 = 50.
        total += key.size() + text.size() + 4;
    }
    // Rows that pass one by one can still fail together: 512 records of 8,192 bytes make 4,194,304
    // bytes before any key is counted.
    if (total + 2 > kSnapshotTextLimit) return StateCheck::Limit;
    return StateCheck::Accepted;
}

// ---- writers and readers

std::string write_stream_message(const StreamMessage& message) {
    return json::write_to_text(message, json::TextForm::Compact);
}
void write_record_json(const Record& record, std::string& out) {
    out += json::write_to_text(record, json::TextForm::Compact);
}

Result<StreamMessage> read_stream_message(std::string_view bytes) { return json::read_record_from_bytes<StreamMessage>(bytes); }
Result<Record> read_record(std::string_view bytes) { return json::read_record_from_bytes<Record>(bytes); }
// This call only parses; the row keys and size limits are judged separately by
// check_document_state_limits.
Result<DocumentRows> read_record_map(std::string_view bytes) { return json::read_record_from_bytes<DocumentRows>(bytes); }
// Takes the buffered value by value and moves it on, so a caller that is done with it can move it
// in.
Result<Change> read_change_from_content(json::Value value) {
    return json::read_from_buffered<Change>(std::move(value));
}

}  // namespace vantoril::document_sync
