#include "document_sync/record_stream.h"

#include <limits>

#include "base/sha256.h"
#include "json/writer.h"

namespace vantoril::document_sync {

void record_stream_event(std::deque<RecordedEvent>& history, StreamMessage message, std::uint64_t sequence,
                         std::uint64_t size) {
    history.push_back(RecordedEvent{sequence, std::move(message), size});
    std::uint64_t total = 0;
    for (const RecordedEvent& e : history) total += e.size;
    while (!history.empty() && (history.size() > kEventHistoryLimit || total > kEventHistoryBytes)) {
        total -= history.front().size;
        history.pop_front();
    }
}

namespace {
StreamOutcome outcome_of(StateCheck check) {
    switch (check) {
        case StateCheck::Accepted: return StreamOutcome::StreamOk;
        case StateCheck::Limit: return StreamOutcome::TooLarge;
        case StateCheck::Misplaced: break;
    }
    return StreamOutcome::InvalidMessage;
}
}  // namespace

StreamOutcome publish_record_rows(RecordStream& stream, DocumentRows rows) {
    if (const StreamOutcome checked = outcome_of(check_document_state_limits(rows)); checked != StreamOutcome::StreamOk)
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
    std::uint64_t cursor = stream.cursor;
    for (Change& change : changes) {
        StreamMessage message{StreamEvent{stream.binding, ++cursor, std::move(change)}};
        const std::size_t size = write_stream_message(message).size();
        record_stream_event(stream.history, std::move(message), cursor, size);
    }
    stream.cursor = cursor;
    stream.rows = std::move(rows);
    return StreamOutcome::StreamOk;
}

std::vector<StreamMessage> collect_catchup_events(const RecordStream& stream, const StreamBinding& binding,
                                                  std::uint64_t cursor) {
    const std::vector<StreamMessage> resync{StreamMessage{ResyncRequired{stream.binding}}};
    if (!(binding == stream.binding)) return resync;
    if (stream.history.empty()) return cursor == stream.cursor ? std::vector<StreamMessage>{} : resync;
    const std::uint64_t oldest = stream.history.front().sequence;
    if (cursor > stream.cursor || cursor < oldest - 1) return resync;  // sequences start at 1
    std::vector<StreamMessage> events;
    for (const RecordedEvent& e : stream.history)
        if (e.sequence > cursor) events.push_back(e.message);
    return events;
}

std::variant<std::vector<StreamMessage>, StreamOutcome> build_record_snapshot(const RecordStream& stream) {
    const std::string text = json::write_to_text(stream.rows, json::TextForm::Compact);
    if (text.size() > kSnapshotTextLimit) return StreamOutcome::TooLarge;
    const auto pages = static_cast<std::uint32_t>((text.size() + kSnapshotPageSize - 1) / kSnapshotPageSize);
    std::vector<StreamMessage> messages;
    messages.push_back(
        StreamMessage{SnapshotBegin{stream.binding, stream.cursor, pages, text.size(), base::sha256_hex(text)}});
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::size_t from = std::size_t{i} * kSnapshotPageSize;
        const std::size_t to = std::min(text.size(), from + kSnapshotPageSize);
        messages.push_back(StreamMessage{SnapshotPage{
            stream.binding, stream.cursor, i, std::vector<std::uint8_t>(text.begin() + from, text.begin() + to)}});
    }
    messages.push_back(StreamMessage{SnapshotEnd{stream.binding, stream.cursor}});
    return messages;
}

namespace {

const StreamBinding& binding_of(const StreamMessage& message) {
    return std::visit([](const auto& m) -> const StreamBinding& { return m.binding; }, message.value);
}

// An upsert that would replace a newer record of the same kind.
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

StreamOutcome apply_event(RecordStreamState& state, const StreamEvent& event) {
    if (state.assembly) return StreamOutcome::SnapshotProtocol;
    const std::string digest = base::sha256_hex(write_stream_message(StreamMessage{event}));
    if (auto seen = state.recent.find(event.sequence); seen != state.recent.end())
        return seen->second == digest ? StreamOutcome::StreamOk : StreamOutcome::InvalidMessage;
    if (!state.cursor || *state.cursor == std::numeric_limits<std::uint64_t>::max() ||
        event.sequence != *state.cursor + 1)
        return StreamOutcome::SequenceGap;
    DocumentRows rows = state.rows;
    if (const auto* remove = std::get_if<RemoveChange>(&event.change.value)) {
        if (rows.erase(remove->key) == 0) return StreamOutcome::InvalidMessage;
    } else {
        const Record& record = std::get<UpsertChange>(event.change.value).record;
        std::string key = format_document_row_key(record);
        if (auto current = rows.find(key); current != rows.end() && is_stale(current->second, record))
            return StreamOutcome::InvalidMessage;
        rows.insert_or_assign(std::move(key), record);
    }
    if (const StreamOutcome checked = outcome_of(check_document_state_limits(rows)); checked != StreamOutcome::StreamOk)
        return checked;
    state.rows = std::move(rows);
    state.cursor = event.sequence;
    state.recent[event.sequence] = digest;
    while (state.recent.size() > kRecentEventLimit) state.recent.erase(state.recent.begin());
    return StreamOutcome::StreamOk;
}

StreamOutcome finish_snapshot(RecordStreamState& state, const SnapshotEnd& end) {
    if (!state.assembly) return StreamOutcome::SnapshotProtocol;
    SnapshotAssembly assembly = std::move(*state.assembly);
    state.assembly.reset();
    if (end.cursor != assembly.cursor || assembly.pages_received != assembly.pages ||
        assembly.received.size() != assembly.bytes || base::sha256_hex(assembly.received) != assembly.digest)
        return StreamOutcome::SnapshotProtocol;
    auto rows = read_record_map(assembly.received);
    if (!rows) return StreamOutcome::InvalidMessage;
    if (const StreamOutcome checked = outcome_of(check_document_state_limits(*rows)); checked != StreamOutcome::StreamOk)
        return checked;
    state.rows = std::move(*rows);
    state.cursor = assembly.cursor;
    state.recent.clear();
    return StreamOutcome::StreamOk;
}

}  // namespace

StreamOutcome apply_record_stream_message(RecordStreamState& state, const StreamMessage& message) {
    if (!(binding_of(message) == state.binding)) return StreamOutcome::ForeignBinding;
    if (const auto* begin = std::get_if<SnapshotBegin>(&message.value)) {
        const std::uint64_t pages = (begin->bytes + kSnapshotPageSize - 1) / kSnapshotPageSize;
        if (begin->bytes > kSnapshotTextLimit || begin->pages != pages || pages == 0 || begin->digest.size() != 64)
            return StreamOutcome::TooLarge;
        if (state.cursor && begin->cursor < *state.cursor) return StreamOutcome::InvalidMessage;
        state.assembly = SnapshotAssembly{begin->digest, begin->cursor, begin->bytes, begin->pages, 0, {}};
        return StreamOutcome::StreamOk;
    }
    if (const auto* page = std::get_if<SnapshotPage>(&message.value)) {
        if (!state.assembly) return StreamOutcome::SnapshotProtocol;
        SnapshotAssembly& a = *state.assembly;
        if (page->cursor != a.cursor || page->index != a.pages_received || a.pages_received >= a.pages ||
            page->bytes.size() > kSnapshotPageSize || a.received.size() + page->bytes.size() > a.bytes)
            return StreamOutcome::InvalidMessage;
        a.received.append(page->bytes.begin(), page->bytes.end());
        ++a.pages_received;
        return StreamOutcome::StreamOk;
    }
    if (const auto* end = std::get_if<SnapshotEnd>(&message.value)) return finish_snapshot(state, *end);
    if (const auto* event = std::get_if<StreamEvent>(&message.value)) return apply_event(state, *event);
    if (const auto* cursor = std::get_if<StreamCursor>(&message.value))
        return state.cursor == cursor->cursor ? StreamOutcome::StreamOk : StreamOutcome::SequenceGap;
    if (std::holds_alternative<CatchupRequest>(message.value)) return StreamOutcome::InvalidMessage;
    state.assembly.reset();
    return StreamOutcome::ResyncDemanded;
}

}  // namespace vantoril::document_sync
