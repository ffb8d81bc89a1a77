#include "tools/handlers/coordination_stream.h"

#include <limits>

#include "base/sha256.h"
#include "json/writer.h"
#include "tools/handlers/coordination_rules.h"

namespace vantoril::tools::handlers {

using json::alternative_variant;
using json::EnumDesc;
using json::field;
using json::FieldDesc;
using json::RecordDesc;
using json::Shape;
using json::VariantDesc;

// ---- record forms

const RecordDesc& json_record(StreamBinding*) {
    using R = StreamBinding;
    static const FieldDesc fields[] = {field<&R::workspace>("workspace"),
                                       field<&R::host_incarnation>("host_incarnation")};
    static const RecordDesc desc{"struct StreamBinding", fields};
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
    static const FieldDesc fields[] = {field<&R::id>("id"),
                                       field<&R::room>("room"),
                                       field<&R::title>("title"),
                                       field<&R::revision>("revision"),
                                       field<&R::state>("state"),
                                       json::omit_empty(json::defaulted<&R::assignee>("assignee", true)),
                                       field<&R::attempt>("attempt")};
    static const RecordDesc desc{"struct variant Record::Task", fields};
    return desc;
}
const RecordDesc& json_record(ManagerRow*) {
    using R = ManagerRow;
    static const FieldDesc fields[] = {field<&R::id>("id"), json::omit_empty(json::defaulted<&R::room>("room", true)),
                                       field<&R::revision>("revision"), field<&R::state>("state")};
    static const RecordDesc desc{"struct variant Record::Manager", fields};
    return desc;
}
const EnumDesc& json_enum(Record*) {
    using E = Record;
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("room", Shape::Struct),
        alternative_variant<&E::value, 1>("agent", Shape::Struct),
        alternative_variant<&E::value, 2>("task", Shape::Struct),
        alternative_variant<&E::value, 3>("manager", Shape::Struct),
    };
    static const EnumDesc desc{"Record", variants, "kind", &json::variant_index<E>, &json::variant_select<E>, {}, true};
    return desc;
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
const EnumDesc& json_enum(Change*) {
    using E = Change;
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("upsert", Shape::Struct),
        alternative_variant<&E::value, 1>("remove", Shape::Struct),
    };
    static const EnumDesc desc{"Change", variants, "operation", &json::variant_index<E>, &json::variant_select<E>, {},
                               true};
    return desc;
}
const RecordDesc& json_record(SnapshotBegin*) {
    using R = SnapshotBegin;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor"),
                                       field<&R::bytes>("bytes"), field<&R::pages>("pages"),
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
const RecordDesc& json_record(StreamCursor*) {
    using R = StreamCursor;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor")};
    static const RecordDesc desc{"struct variant StreamMessage::Cursor", fields};
    return desc;
}
const RecordDesc& json_record(CatchupRequest*) {
    using R = CatchupRequest;
    static const FieldDesc fields[] = {field<&R::binding>("binding"), field<&R::cursor>("cursor")};
    static const RecordDesc desc{"struct variant StreamMessage::CatchupRequest", fields};
    return desc;
}
const RecordDesc& json_record(ResyncRequired*) {
    static const FieldDesc fields[] = {field<&ResyncRequired::binding>("binding")};
    static const RecordDesc desc{"struct variant StreamMessage::ResyncRequired", fields};
    return desc;
}
const EnumDesc& json_enum(StreamMessage*) {
    using E = StreamMessage;
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("snapshot_begin", Shape::Struct),
        alternative_variant<&E::value, 1>("snapshot_page", Shape::Struct),
        alternative_variant<&E::value, 2>("snapshot_end", Shape::Struct),
        alternative_variant<&E::value, 3>("event", Shape::Struct),
        alternative_variant<&E::value, 4>("cursor", Shape::Struct),
        alternative_variant<&E::value, 5>("catchup_request", Shape::Struct),
        alternative_variant<&E::value, 6>("resync_required", Shape::Struct),
    };
    static const EnumDesc desc{"StreamMessage", variants, "type", &json::variant_index<E>, &json::variant_select<E>,
                               {}, true};
    return desc;
}

// ---- document sync services

std::string format_document_row_key(const Record& record) {
    return std::visit(
        [](const auto& row) {
            using R = std::decay_t<decltype(row)>;
            std::string_view prefix = std::is_same_v<R, RoomRow>    ? "room:"
                                      : std::is_same_v<R, AgentRow> ? "agent:"
                                      : std::is_same_v<R, TaskRow>  ? "task:"
                                                                    : "manager:";
            return std::string(prefix) + std::to_string(row.id);
        },
        record.value);
}

StreamOutcome check_document_state_limits(const DocumentRows& rows) {
    if (rows.size() > 8192) return StreamOutcome::TooLarge;
    std::uint64_t total = 0;
    for (const auto& [key, record] : rows) {
        if (format_document_row_key(record) != key) return StreamOutcome::InvalidMessage;
        auto text = json::try_write_to_text(record, json::TextForm::Compact);
        if (!text) return StreamOutcome::InvalidMessage;
        if (text->size() > 8192) return StreamOutcome::TooLarge;
        total += key.size() + text->size() + 4;
    }
    if (total >= 4ull * 1024 * 1024) return StreamOutcome::TooLarge;
    return StreamOutcome::StreamOk;
}

Result<std::string> write_stream_message(const StreamMessage& message) {
    return json::try_write_to_text(message, json::TextForm::Compact);
}

void record_stream_event(std::deque<RecordedEvent>& history, StreamMessage message, std::uint64_t sequence,
                         std::uint64_t size) {
    history.push_back(RecordedEvent{sequence, std::move(message), size});
    auto total = [&] {
        std::uint64_t sum = 0;
        for (const RecordedEvent& e : history) sum += e.size;
        return sum;
    };
    while (!history.empty() && (history.size() > kEventHistoryLimit || total() > kEventHistoryBytes))
        history.pop_front();
}

// ---- host side

DocumentRows build_coordination_rows(const manager::ManagerSnapshot& state, std::uint64_t workspace_id) {
    DocumentRows rows;
    auto put = [&](Record record) {
        std::string key = format_document_row_key(record);
        rows.insert_or_assign(std::move(key), std::move(record));
    };
    for (const manager::GroupRecord& g : state.groups)
        if (g.workspace_id == workspace_id) put(Record{RoomRow{g.id, g.display_name}});
    for (const manager::AgentRecord& a : state.agents) {
        if (a.workspace_id != workspace_id) continue;
        const bool observed = a.status.status_revision != 0;
        const bool active = observed ? is_live_agent_record(a) : a.active;
        const bool busy = observed ? a.status.phase == manager::AgentPhase::Busy : a.busy;
        put(Record{AgentRow{a.id, a.group_id, a.display_name, a.generation, a.status.status_revision, active, busy}});
    }
    for (const manager::ManagedTask& t : state.tasks)
        if (t.workspace_id == workspace_id)
            put(Record{TaskRow{t.id, t.group_id, t.title, t.revision, t.state, t.assignee_id, t.attempt}});
    for (const manager::ManagerRecord& m : state.managers) {
        std::optional<std::uint64_t> room;
        std::uint64_t workspace = 0;
        if (const auto* g = std::get_if<manager::GroupScope>(&m.scope.value)) {
            workspace = g->workspace_id;
            room = g->group_id;
        } else {
            workspace = std::get<manager::WorkspaceScope>(m.scope.value).workspace_id;
        }
        if (workspace == workspace_id) put(Record{ManagerRow{m.agent_id, room, m.role_revision, m.state}});
    }
    return rows;
}

StreamOutcome publish_coordination_rows(CoordinationStream& stream, const manager::ManagerSnapshot& state,
                                        std::uint64_t workspace_id) {
    DocumentRows rows = build_coordination_rows(state, workspace_id);
    if (const StreamOutcome checked = check_document_state_limits(rows); checked != StreamOutcome::StreamOk)
        return checked;
    std::vector<Change> changes;
    for (const auto& [key, record] : stream.rows)
        if (!rows.contains(key)) changes.emplace_back().value.emplace<RemoveChange>(RemoveChange{key});
    for (const auto& [key, record] : rows) {
        auto old = stream.rows.find(key);
        if (old == stream.rows.end() || !(old->second == record))
            changes.emplace_back().value.emplace<UpsertChange>(UpsertChange{record});
    }
    if (changes.size() > std::numeric_limits<std::uint64_t>::max() - stream.cursor)
        return StreamOutcome::SequenceExhausted;
    // Encode every event first so that a failure publishes nothing.
    std::vector<std::pair<StreamMessage, std::uint64_t>> encoded;
    std::uint64_t cursor = stream.cursor;
    for (Change& change : changes) {
        StreamMessage message{StreamEvent{stream.binding, ++cursor, std::move(change)}};
        auto text = write_stream_message(message);
        if (!text) return StreamOutcome::InvalidMessage;
        encoded.emplace_back(std::move(message), text->size());
    }
    for (auto& [message, size] : encoded) {
        const std::uint64_t sequence = std::get<StreamEvent>(message.value).sequence;
        record_stream_event(stream.history, std::move(message), sequence, size);
    }
    stream.cursor = cursor;
    stream.rows = std::move(rows);
    return StreamOutcome::StreamOk;
}

std::vector<StreamMessage> collect_catchup_events(const CoordinationStream& stream, const StreamBinding& binding,
                                                  std::uint64_t cursor) {
    const std::vector<StreamMessage> resync{StreamMessage{ResyncRequired{stream.binding}}};
    if (!(binding == stream.binding)) return resync;
    if (stream.history.empty()) return cursor == stream.cursor ? std::vector<StreamMessage>{} : resync;
    const std::uint64_t oldest = stream.history.front().sequence;
    if (cursor > stream.cursor || cursor + 1 < oldest) return resync;
    std::vector<StreamMessage> events;
    for (const RecordedEvent& e : stream.history)
        if (e.sequence > cursor) events.push_back(e.message);
    return events;
}

std::variant<std::vector<StreamMessage>, StreamOutcome> build_coordination_snapshot(const CoordinationStream& stream) {
    auto text = json::try_write_to_text(stream.rows, json::TextForm::Compact);
    if (!text) return StreamOutcome::InvalidMessage;
    if (text->size() > kSnapshotTextLimit) return StreamOutcome::TooLarge;
    const std::uint64_t pages = (text->size() + kSnapshotPageSize - 1) / kSnapshotPageSize;
    std::vector<StreamMessage> messages;
    messages.push_back(
        StreamMessage{SnapshotBegin{stream.binding, stream.cursor, text->size(), pages, base::sha256_hex(*text)}});
    for (std::uint64_t i = 0; i < pages; ++i) {
        const std::size_t from = i * kSnapshotPageSize;
        const std::size_t to = std::min(text->size(), from + kSnapshotPageSize);
        messages.push_back(StreamMessage{SnapshotPage{
            stream.binding, stream.cursor, i, std::vector<std::uint8_t>(text->begin() + from, text->begin() + to)}});
    }
    messages.push_back(StreamMessage{SnapshotEnd{stream.binding, stream.cursor}});
    return messages;
}

// ---- viewer side

namespace {

const StreamBinding& binding_of(const StreamMessage& message) {
    return std::visit([](const auto& m) -> const StreamBinding& { return m.binding; }, message.value);
}

// An upsert that would replace a newer row.
bool is_stale(const Record& current, const Record& incoming) {
    if (current.value.index() != incoming.value.index()) return false;
    if (const auto* in = std::get_if<TaskRow>(&incoming.value))
        return in->revision < std::get<TaskRow>(current.value).revision;
    if (const auto* in = std::get_if<ManagerRow>(&incoming.value))
        return in->revision < std::get<ManagerRow>(current.value).revision;
    if (const auto* in = std::get_if<AgentRow>(&incoming.value)) {
        const AgentRow& now = std::get<AgentRow>(current.value);
        return in->generation < now.generation || (in->generation == now.generation && in->revision < now.revision);
    }
    return false;
}

StreamOutcome apply_event(CoordinationReplica& replica, const StreamEvent& event) {
    if (replica.assembly) return StreamOutcome::SnapshotProtocol;
    auto text = write_stream_message(StreamMessage{event});
    if (!text) return StreamOutcome::InvalidMessage;
    const std::string digest = base::sha256_hex(*text);
    if (auto seen = replica.recent.find(event.sequence); seen != replica.recent.end())
        return seen->second == digest ? StreamOutcome::StreamOk : StreamOutcome::InvalidMessage;
    if (!replica.cursor || *replica.cursor == std::numeric_limits<std::uint64_t>::max() ||
        event.sequence != *replica.cursor + 1)
        return StreamOutcome::SequenceGap;
    DocumentRows rows = replica.rows;
    if (const auto* remove = std::get_if<RemoveChange>(&event.change.value)) {
        if (rows.erase(remove->key) == 0) return StreamOutcome::InvalidMessage;
    } else {
        const Record& record = std::get<UpsertChange>(event.change.value).record;
        std::string key = format_document_row_key(record);
        if (auto current = rows.find(key); current != rows.end() && is_stale(current->second, record))
            return StreamOutcome::InvalidMessage;
        rows.insert_or_assign(std::move(key), record);
    }
    if (const StreamOutcome checked = check_document_state_limits(rows); checked != StreamOutcome::StreamOk)
        return checked;
    replica.rows = std::move(rows);
    replica.cursor = event.sequence;
    replica.recent[event.sequence] = digest;
    while (replica.recent.size() > kRecentEventLimit) replica.recent.erase(replica.recent.begin());
    return StreamOutcome::StreamOk;
}

StreamOutcome finish_snapshot(CoordinationReplica& replica, const SnapshotEnd& end) {
    if (!replica.assembly) return StreamOutcome::SnapshotProtocol;
    SnapshotAssembly assembly = std::move(*replica.assembly);
    replica.assembly.reset();
    if (end.cursor != assembly.cursor || assembly.pages_received != assembly.pages ||
        assembly.received.size() != assembly.bytes || base::sha256_hex(assembly.received) != assembly.digest)
        return StreamOutcome::SnapshotProtocol;
    auto rows = json::read_from_text<DocumentRows>(assembly.received);
    if (!rows) return StreamOutcome::InvalidMessage;
    if (const StreamOutcome checked = check_document_state_limits(*rows); checked != StreamOutcome::StreamOk)
        return checked;
    replica.rows = std::move(*rows);
    replica.cursor = assembly.cursor;
    replica.recent.clear();
    return StreamOutcome::StreamOk;
}

}  // namespace

StreamOutcome apply_coordination_stream_message(CoordinationReplica& replica, const StreamMessage& message) {
    if (!(binding_of(message) == replica.binding)) return StreamOutcome::ForeignBinding;
    if (const auto* begin = std::get_if<SnapshotBegin>(&message.value)) {
        const std::uint64_t pages = (begin->bytes + kSnapshotPageSize - 1) / kSnapshotPageSize;
        if (begin->bytes > kSnapshotTextLimit || begin->pages != pages || pages == 0 || begin->digest.size() != 64)
            return StreamOutcome::TooLarge;
        if (replica.cursor && begin->cursor < *replica.cursor) return StreamOutcome::InvalidMessage;
        replica.assembly = SnapshotAssembly{begin->digest, begin->cursor, begin->bytes, begin->pages, 0, {}};
        return StreamOutcome::StreamOk;
    }
    if (const auto* page = std::get_if<SnapshotPage>(&message.value)) {
        if (!replica.assembly) return StreamOutcome::SnapshotProtocol;
        SnapshotAssembly& a = *replica.assembly;
        if (page->cursor != a.cursor || page->index != a.pages_received || page->index >= a.pages ||
            page->bytes.size() > kSnapshotPageSize || a.received.size() + page->bytes.size() > a.bytes)
            return StreamOutcome::InvalidMessage;
        a.received.append(page->bytes.begin(), page->bytes.end());
        ++a.pages_received;
        return StreamOutcome::StreamOk;
    }
    if (const auto* end = std::get_if<SnapshotEnd>(&message.value)) return finish_snapshot(replica, *end);
    if (const auto* event = std::get_if<StreamEvent>(&message.value)) return apply_event(replica, *event);
    if (const auto* cursor = std::get_if<StreamCursor>(&message.value))
        return replica.cursor == cursor->cursor ? StreamOutcome::StreamOk : StreamOutcome::SequenceGap;
    if (std::holds_alternative<CatchupRequest>(message.value)) return StreamOutcome::InvalidMessage;
    replica.assembly.reset();
    return StreamOutcome::ResyncDemanded;
}

}  // namespace vantoril::tools::handlers
