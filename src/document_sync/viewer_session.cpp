/*
 * Runs the viewer's side of one connection: it asks the host to catch up, then alternates ticks
 * that send queued work with received messages that are applied. The ViewerSessionState is used
 * without a lock, as it belongs to the loop's thread during a phase, and it carries the record
 * stream and unsettled commands over to the next connection. Results for the window go to the
 * RemoteViewerStatus under its mutex. For the methods that send or handle messages, false means
 * the session has to end, while true lets it go on even if an item was dropped or refused. open
 * has to succeed before the first tick or message.
 */
#include "document_sync/viewer_session.h"

#include <limits>

#include "document_sync/command_upload.h"
#include "document_sync/document_server.h"
#include "json/text_reader.h"

namespace vantoril::document_sync {

// Refuses instead of waiting, so the window is not held up by a slow connection: at a capacity of
// 32 the 33rd item is turned away until the loop has taken one.
bool ViewerCommandQueue::push(ViewerRequest item) {
    std::lock_guard lock(mu_);
    if (items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    return true;
}

std::optional<ViewerRequest> ViewerCommandQueue::try_pop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    ViewerRequest item = std::move(items_.front());
    items_.pop_front();
    return item;
}

// A cursor means something only within its binding, so a changed binding discards rows and cursor
// together. A complete stream at cursor 120 asks to go on from 120; one without a cursor, or with
// a snapshot half assembled, sends the largest value to get a fresh snapshot.
CatchupRequest viewer_catch_up(RecordStreamState& stream, const StreamBinding& binding) {
    if (!(stream.binding == binding)) {
        stream = RecordStreamState{};
        stream.binding = binding;
    }
    // The host answers a cursor it has not reached with a fresh snapshot.
    const std::uint64_t cursor =
        stream.cursor && !stream.assembly ? *stream.cursor : std::numeric_limits<std::uint64_t>::max();
    return CatchupRequest{binding, cursor};
}

namespace {

// The host sends its workspace view to a session until the session's first
// message shows it speaks the record stream; such views are passed over.
bool is_workspace_view(std::string_view bytes) {
    // The text search spares most messages a parse. The words could also stand inside some other
    // field, so the parsed "kind" decides.
    if (bytes.find("\"workspace_view\"") == std::string_view::npos) return false;
    auto value = json::parse(bytes);
    if (!value.ok()) return false;
    const json::Value* kind = value.value().find("kind");
    return kind && kind->is_string() && kind->as_string() == "workspace_view";
}

}  // namespace

ViewerSyncLoop::ViewerSyncLoop(ViewerLoopSetup setup, ViewerChannel& channel)
    : setup_(std::move(setup)), channel_(channel) {}

// The cursor may come from an earlier connection, so this can hold before the present one has
// brought any stream message.
bool ViewerSyncLoop::snapshot_complete() const {
    return setup_.state->stream.cursor.has_value() && !setup_.state->stream.assembly;
}

// Only the text is compared, so calling this after every stream message costs nothing while it
// stays the same. The callback runs after the lock is released and may therefore read the status
// itself.
void ViewerSyncLoop::set_status_text(const std::string& text, workspace_net::LinkState state) {
    if (written_text_ == text) return;
    written_text_ = text;
    {
        std::lock_guard lock(setup_.status->mu);
        setup_.status->status_text = text;
    }
    if (setup_.on_status_text) setup_.on_status_text(text, state);
}

// The catch-up has to go out first, because the session's first message is what tells the host
// that this viewer speaks the record stream. Commands left from an earlier connection are settled
// last.
bool ViewerSyncLoop::open() {
    ViewerSessionState& state = *setup_.state;
    state.pending_reads.clear();
    const CatchupRequest catch_up = viewer_catch_up(state.stream, setup_.binding);
    state.client.bind_document_client(setup_.binding);
    // The text stays as the connection found it ("Reconnecting… Last
    // synchronized view" after a drop) until a stream message is applied.
    if (!channel_.send(write_stream_message(StreamMessage{catch_up}))) return false;
    PageRequest probe{Document{Document::Workspace{}}, std::nullopt, 0, 1};
    if (!channel_.send(write_client_control(ClientControl{ClientControl::Read{std::string(kSyncProbeId), probe}})))
        return false;
    for (const std::string& id : state.awaiting) {
        const auto held = state.unanswered.find(id);
        // A command still in `unanswered` had no receipt and may never have arrived, so it is
        // uploaded again under its old identity. One the host has acknowledged is only asked
        // about.
        const bool sent = held != state.unanswered.end()
                              ? send_fragments(held->second)
                              : channel_.send(write_client_control(ClientControl{ClientControl::ReceiptQuery{id}}));
        if (!sent) return false;
    }
    return true;
}

// A first-page read already under way is not repeated, and a new one beyond the limit is passed
// over; both return true because the session goes on. Any other read starts with an empty
// assembly, replacing one held under its id.
bool ViewerSyncLoop::admit_read(const ClientControl::Read& read) {
    auto& pending = setup_.state->pending_reads;
    if (read.request.offset == 0 && pending.count(read.id)) return true;
    if (pending.size() >= kMaxPendingReads && !pending.count(read.id)) return true;
    pending.insert_or_assign(read.id, PageAssembly{});
    return channel_.send(write_client_control(ClientControl{read}));
}

bool ViewerSyncLoop::send_control(const ClientControl& control) {
    if (const auto* read = std::get_if<ClientControl::Read>(&control.value)) return admit_read(*read);
    return channel_.send(write_client_control(control));
}

// At the limit the refusal is written here, without the host, so the window sees an outcome for
// the identity it was given.
bool ViewerSyncLoop::send_command(const ClientControl& control, const std::string& id) {
    auto& awaiting = setup_.state->awaiting;
    if (awaiting.size() >= kMaxAwaitingReceipts) {
        std::lock_guard lock(setup_.status->mu);
        put_bounded(setup_.status->command_outcomes, id,
                    Reply{Reply::CommandRefused{id, std::string(kTooManyAwaiting)}}, kMaxCommandOutcomes);
        return true;
    }
    if (!send_fragments(control)) return false;
    // Only a command wholly sent waits for its receipt.
    awaiting.insert(id);
    setup_.state->unanswered.insert_or_assign(id, control);
    return true;
}

// The fragments go out in order, with no other message of this loop between them. A command that
// cannot be split ends the session just as a failed send does.
bool ViewerSyncLoop::send_fragments(const ClientControl& control) {
    auto fragments = split_command_upload(control);
    if (!fragments.ok()) return false;
    for (Fragment& f : fragments.value())
        if (!channel_.send(write_command_fragment_json(CommandFragment{std::move(f)}))) return false;
    return true;
}

// Sends in a fixed order: what the document client wants, then a bounded number of dictation
// packets, then a single window request. One request per tick means that ten queued requests need
// ten ticks.
bool ViewerSyncLoop::on_tick() {
    ViewerSessionState& state = *setup_.state;
    auto polled = state.client.poll_document_client();
    if (!polled.ok()) return false;
    for (const ClientControl& c : polled.value())
        if (!send_control(c)) return false;
    for (std::size_t i = 0; setup_.side && i < kSidePacketsPerTick; ++i) {
        std::optional<ViewerRequest> packet = setup_.side->try_pop();
        if (!packet) break;
        if (auto* raw = std::get_if<RawItem>(&*packet); raw && !channel_.send(std::move(raw->bytes))) return false;
    }
    std::optional<ViewerRequest> item = setup_.queue ? setup_.queue->try_pop() : std::nullopt;
    if (!item) return true;
    if (auto* raw = std::get_if<RawItem>(&*item)) return channel_.send(std::move(raw->bytes));
    ClientControl& control = std::get<ClientControl>(*item);
    if (!screen_viewer_request(state.client, control)) return true;
    if (auto* read = std::get_if<ClientControl::Read>(&control.value)) return admit_read(*read);
    if (auto* command = std::get_if<ClientControl::CommandMessage>(&control.value))
        return send_command(control, command->command.id);
    return channel_.send(write_client_control(control));
}

// True means the request still has to be sent. A first-page read returns false once the document
// client has subscribed to the document, since the content then comes through the client; with
// sync disabled or the subscription refused it goes out as a plain read.
bool screen_viewer_request(DocumentClient& client, const ClientControl& request) {
    if (const auto* read = std::get_if<ClientControl::Read>(&request.value))
        return read->request.offset != 0 || client.sync_state() == DocumentSyncState::Disabled ||
               !client.subscribe_document(read->request.document).ok();
    if (const auto* sync = std::get_if<ClientControl::Sync>(&request.value))
        return !std::holds_alternative<HistoryRequest>(sync->request.value) || client.admit_history(sync->id);
    return true;
}

bool ViewerSyncLoop::on_reply(const Reply& reply) {
    ViewerSessionState& state = *setup_.state;
    // The document client sees each reply first; what it consumes must not be handled again as a
    // paged read or a command outcome.
    if (state.client.handle_sync_reply(reply) == ReplyUse::Consumed) return true;
    RemoteViewerStatus& status = *setup_.status;
    if (const auto* clock = std::get_if<Reply::HostClock>(&reply.value)) {
        {
            std::lock_guard lock(status.mu);
            status.host_clock_ms = clock->now_ms;
            // The local time of arrival is stored with the host's clock under one lock, so that
            // submit can add the time passed since then to a matching pair.
            status.host_clock_received_ms = setup_.now_ms();
        }
        // After a reconnect with the cursor kept there may be no new records to apply; this reply
        // then moves the text to connected.
        if (snapshot_complete()) set_status_text(setup_.route_text, workspace_net::LinkState::Connected);
        return true;
    }
    if (const auto* receipt = std::get_if<Reply::CommandReceipt>(&reply.value)) {
        // The host holds the command: a later connection asks for its receipt.
        state.unanswered.erase(receipt->id);
        // Accepted and Executing are not final, so the identity stays in `awaiting` and the next
        // connection asks for its receipt. Any other outcome settles it.
        if (receipt->outcome != ReceiptState::Accepted && receipt->outcome != ReceiptState::Executing)
            state.awaiting.erase(receipt->id);
        std::lock_guard lock(status.mu);
        put_bounded(status.command_outcomes, receipt->id, reply, kMaxCommandOutcomes);
        return true;
    }
    if (const auto* refused = std::get_if<Reply::CommandRefused>(&reply.value)) {
        state.awaiting.erase(refused->id);
        state.unanswered.erase(refused->id);
        std::lock_guard lock(status.mu);
        put_bounded(status.command_outcomes, refused->id, reply, kMaxCommandOutcomes);
        return true;
    }
    if (const auto* refused = std::get_if<Reply::DocumentRefused>(&reply.value)) {
        state.pending_reads.erase(refused->id);
        std::lock_guard lock(status.mu);
        put_bounded(status.document_errors, refused->id, refused->detail, kMaxStatusDocuments);
        return true;
    }
    const auto* page = std::get_if<Reply::DocumentPage>(&reply.value);
    if (!page) return true;
    auto pending = state.pending_reads.find(page->id);
    // Pending reads are keyed by the encoded selector. A page whose id does not match its own
    // document, or that nobody waits for, is ignored without ending the session.
    if (encode_document_selector_json(page->page.document) != page->id || pending == state.pending_reads.end())
        return true;
    auto assembled = assemble_document_page(pending->second, page->page);
    if (!assembled.ok()) {
        state.pending_reads.erase(pending);
        std::lock_guard lock(status.mu);
        put_bounded(status.document_errors, page->id, assembled.error(), kMaxStatusDocuments);
        return true;
    }
    if (!assembled.value()) {
        // The next read starts where this page ended, so 1000 bytes at offset 0 lead to offset
        // 1000, and it names the same revision. It is sent directly because admit_read would
        // replace the partly filled assembly with an empty one.
        PageRequest next{page->page.document, page->page.revision, page->page.offset + page->page.bytes.size(),
                         kPageSize};
        return channel_.send(write_client_control(ClientControl{ClientControl::Read{page->id, std::move(next)}}));
    }
    state.pending_reads.erase(pending);
    auto value = json::parse(*assembled.value());
    if (!value.ok()) return true;
    std::lock_guard lock(status.mu);
    auto held = status.documents.find(page->id);
    // An equal value leaves the held object in place, so the shared pointer changes only when the
    // content does.
    if (held == status.documents.end() || !(*held->second == value.value()))
        put_bounded(status.documents, page->id, std::make_shared<const json::Value>(std::move(value).value()),
                    kMaxStatusDocuments);
    status.document_errors.erase(page->id);
    return true;
}

// Tries the message kinds in turn: dictation reply, document packet, reply, stream message. What
// fits none of them ends the session, unless it is a workspace view.
bool ViewerSyncLoop::on_message(std::string_view bytes) {
    constexpr std::string_view kDictation = "{\"dictation_reply\":";
    if (bytes.starts_with(kDictation)) {
        if (auto value = json::parse(bytes); value.ok()) {
            std::lock_guard lock(setup_.status->mu);
            auto& replies = setup_.status->dictation_replies;
            // When full, the oldest reply makes room, so a window that does not collect them
            // cannot make the queue grow without end.
            if (replies.size() >= kMaxDictationReplies) replies.pop_front();
            replies.push_back(std::move(value).value());
        }
        return true;
    }
    switch (setup_.state->client.handle_document_packet(bytes)) {
    case PacketUse::Consumed: return true;
    case PacketUse::Failed: return false;
    case PacketUse::NotAPacket: break;
    }
    if (auto reply = read_reply(bytes); reply.ok()) return on_reply(reply.value());
    auto message = read_stream_message(bytes);
    if (!message.ok()) return is_workspace_view(bytes);
    // A stream message that does not apply ends the session, as the rows could no longer be relied
    // on to follow the host's.
    if (apply_record_stream_message(setup_.state->stream, message.value()) != StreamOutcome::StreamOk) return false;
    if (snapshot_complete()) {
        // The rows are put in a new constant object before the lock is taken, so the lock covers
        // just the pointer's exchange and a reader keeps a whole set while the stream moves on.
        auto records = std::make_shared<const DocumentRows>(setup_.state->stream.rows);
        {
            std::lock_guard lock(setup_.status->mu);
            setup_.status->records = std::move(records);
        }
        set_status_text(setup_.route_text, workspace_net::LinkState::Connected);
    } else {
        set_status_text(std::string(kSynchronizing), workspace_net::LinkState::Synchronizing);
    }
    return true;
}

void run_remote_viewer_sync_loop(ViewerLoopSetup setup, ViewerChannel& channel, const std::atomic<bool>& stop) {
    // Both functions are copied out before `setup` is moved into the loop; read from it
    // afterwards, they could be empty.
    const std::function<std::uint64_t()> clock = setup.now_ms;
    const std::function<bool()> current = setup.session_current;
    ViewerSyncLoop loop(std::move(setup), channel);
    if (!loop.open()) return;
    std::uint64_t next_tick = clock() + kViewerTickMs;
    bool closed = false;
    while (!stop.load()) {
        if (current && !current()) return;
        std::uint64_t now = clock();
        if (now >= next_tick) {
            // The next tick counts from now, not from when this one was due, so a long send is not
            // followed by a burst of missed ticks.
            next_tick = now + kViewerTickMs;
            if (!loop.on_tick()) return;
            // Sending may have taken a while, so the time is read again before the wait is worked
            // out.
            now = clock();
        }
        // Waits no longer than until the next tick: due at 1050 with the time at 1020, that is 30
        // ms, and 0 when already due. No message just means the time ran out, and the loop checks
        // stop and the session again.
        std::optional<std::string> message = channel.receive(next_tick > now ? next_tick - now : 0, closed);
        if (closed) return;
        if (message && !loop.on_message(*message)) return;
    }
}

}  // namespace vantoril::document_sync
