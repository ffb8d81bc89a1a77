/*
 * Serves one viewer from a single loop that sends replies, document packets, the host clock and
 * record stream changes, and forwards viewer requests to the host's request channel.
 * run_document_server sends the clock, hands the first message to open, then gives every source a
 * turn. Wakes come through the link: a delivered message, a ready reply or an announced change
 * ends the wait in receive. A step that returns false ends the session. The record stream is read
 * under the source's mutex, and its messages are sent after the mutex is released.
 */
#include "document_sync/document_server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace vantoril::document_sync {

std::optional<std::string> InboxServerLink::receive(std::uint64_t wait_ms, bool& closed) {
    std::unique_lock lock(mu_);
    // woken_ is kept as a flag, so an interrupt that comes before this wait begins still ends it
    // at once.
    cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !inbox_.empty() || closed_ || woken_; });
    woken_ = false;
    if (!inbox_.empty()) {
        std::string m = std::move(inbox_.front());
        inbox_.pop_front();
        return m;
    }
    // Reached only with an empty inbox: messages queued before close() are still handed out, and
    // the closing is reported after the last of them.
    closed = closed_;
    return std::nullopt;
}

void InboxServerLink::interrupt() {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
}

bool InboxServerLink::deliver(std::string message, std::size_t limit) {
    std::lock_guard lock(mu_);
    // A full inbox refuses the new message and keeps the waiting ones; with limit 2 the third
    // undelivered message gets false.
    if (inbox_.size() >= limit) return false;
    inbox_.push_back(std::move(message));
    cv_.notify_all();
    return true;
}

void InboxServerLink::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
}

bool InboxServerLink::closed() {
    std::lock_guard lock(mu_);
    return closed_;
}

void RecordStreamSource::announce_change() {
    // Counted before the wakes, so a server that wakes finds a count different from the one it
    // remembers.
    announced_.fetch_add(1);
    std::lock_guard lock(watchers_mu_);
    // The wakes run under the watchers' mutex. A wake must therefore not call watch or unwatch,
    // and once unwatch has returned its callback neither runs nor will run again.
    for (const auto& [id, wake] : watchers_) wake();
}

std::uint64_t RecordStreamSource::watch(std::function<void()> wake) {
    std::lock_guard lock(watchers_mu_);
    // Ids start at 1 and are not reused when a watcher leaves.
    watchers_.emplace_back(++next_watcher_, std::move(wake));
    return next_watcher_;
}

void RecordStreamSource::unwatch(std::uint64_t id) {
    std::lock_guard lock(watchers_mu_);
    std::erase_if(watchers_, [id](const auto& w) { return w.first == id; });
}

namespace {

using ForwardKind = HostRequest::Kind;

// A probe names the workspace document at offset 0; a read in any other form is a page read.
bool in_probe_form(const ClientControl::Read& read) {
    return std::holds_alternative<Document::Workspace>(read.request.document.value) && read.request.offset == 0;
}

bool is_probe(const ClientControl::Read& read, std::string_view id) { return read.id == id && in_probe_form(read); }

}  // namespace

DocumentServer::DocumentServer(DocumentServerSetup setup, ServerLink& link) : setup_(std::move(setup)), link_(link) {}

// Unanswered slots are dropped with the server; the window's state is left as
// it is.
DocumentServer::~DocumentServer() {
    // The source is shared and may outlive this server, while the wake holds a plain reference to
    // the link, so the watch must go before the link does.
    if (watch_) setup_.records->unwatch(*watch_);
}

bool DocumentServer::send_reply(const Reply& reply) { return link_.send(write_reply(reply)); }

bool DocumentServer::send_refusal(const std::string& id, std::string_view text) {
    return send_reply(Reply{Reply::DocumentRefused{id, std::string(text)}});
}

bool DocumentServer::send_stream_message_batch(const std::vector<StreamMessage>& messages) {
    for (const StreamMessage& m : messages)
        if (!link_.send_document(write_stream_message(m))) return false;
    return true;
}

// Gives the messages that bring a viewer from the position up to date. A lone ResyncRequired is
// not passed on: a full snapshot takes its place and resynced tells the caller so. None means that
// the snapshot could not be built, and both callers then end the session.
std::optional<std::vector<StreamMessage>> DocumentServer::stream_since(std::uint64_t position, bool& resynced) {
    // Called with the source locked.
    RecordStream& stream = setup_.records->stream;
    std::vector<StreamMessage> messages = collect_catchup_events(stream, binding_, position);
    resynced = messages.size() == 1 && std::holds_alternative<ResyncRequired>(messages.front().value);
    if (resynced) {
        auto snapshot = build_record_snapshot(stream);
        if (!std::holds_alternative<std::vector<StreamMessage>>(snapshot)) return std::nullopt;
        messages = std::get<std::vector<StreamMessage>>(std::move(snapshot));
    }
    return messages;
}

bool DocumentServer::send_opening_clock() { return send_reply(Reply{Reply::HostClock{setup_.now_ms()}}); }

bool DocumentServer::open(std::string_view first_message) {
    auto first = read_stream_message(first_message);
    if (!first.ok()) return false;
    const auto* request = std::get_if<CatchupRequest>(&first.value().value);
    if (!request || !setup_.records) return false;
    // A change announced from here on wakes the server; one announced before
    // is in the catch-up below.
    if (!watch_) watch_ = setup_.records->watch([&link = link_] { link.interrupt(); });
    // Read after the watch is set and before the stream is locked. A change announced later makes
    // the count differ, so at worst the stream is looked at once more, and no announcement is
    // lost.
    announced_seen_ = setup_.records->announced();
    std::vector<StreamMessage> messages;
    {
        std::lock_guard lock(setup_.records->mu);
        // The viewer must name the very stream this host has now; a cursor from another binding
        // would point into different records.
        if (request->binding != setup_.records->stream.binding) return false;
        binding_ = request->binding;
        bool resynced = false;
        auto since = stream_since(request->cursor, resynced);
        if (!since) return false;
        messages = std::move(*since);
        // A viewer at cursor 0 has no copy yet: it always gets a snapshot, even
        // of an empty stream, or it would wait for one forever.
        if (request->cursor == 0 && !resynced) {
            auto snapshot = build_record_snapshot(setup_.records->stream);
            if (!std::holds_alternative<std::vector<StreamMessage>>(snapshot)) return false;
            messages = std::get<std::vector<StreamMessage>>(std::move(snapshot));
        }
        // Taken under the same lock as the messages, so the position is exactly where they leave
        // the viewer.
        stream_position_ = setup_.records->stream.cursor;
    }
    if (setup_.on_host_link && !setup_.on_host_link()) return false;
    if (!send_reply(Reply{Reply::HostClock{setup_.now_ms()}})) return false;
    if (!send_stream_message_batch(messages)) return false;
    setup_.authority.expires_at_ms = setup_.expiry_ms();
    const std::uint64_t now = setup_.now_ms();
    // The tick and the stream are due at once. The clock was sent just above, so its next turn is
    // a second away.
    next_tick_ = now;
    next_stream_ = now;
    next_clock_ = now + 1000;
    return true;
}

bool DocumentServer::authority_holds() {
    if (setup_.sign_in_current && !setup_.sign_in_current()) return false;
    if (setup_.session && !setup_.session->admitted.load()) return false;
    // The expiry is asked for on every call, so an extended or shortened authority takes effect on
    // the next turn. The end itself is already too late: with expiry 5000, 4999 holds and 5000
    // does not. The fresh value is stored because forwarded requests and samples carry
    // setup_.authority.
    const std::uint64_t expiry = setup_.expiry_ms();
    if (setup_.now_ms() >= expiry) return false;
    setup_.authority.expires_at_ms = expiry;
    return true;
}

// Tries the readers in a fixed order: the companion, then a command fragment, then a control
// message. What none of them can read ends the session.
bool DocumentServer::on_viewer_message(std::string_view bytes) {
    if (!authority_holds()) return false;
    if (setup_.companion && setup_.companion->on_message)
        if (std::optional<std::string> answer = setup_.companion->on_message(bytes))
            return answer->empty() || link_.send(std::move(*answer));
    if (auto fragment = read_command_fragment(bytes); fragment.ok()) {
        auto assembled = accept_command_fragment(upload_, fragment.value(), setup_.now_ms());
        if (!assembled.ok()) return false;
        // The command still lacks fragments; the upload keeps what came so far.
        if (!assembled.value()) return true;
        return on_control(ClientControl{ClientControl::CommandMessage{std::move(*assembled.value())}});
    }
    auto control = read_client_control(bytes);
    if (!control.ok()) return false;
    return on_control(std::move(control).value());
}

bool DocumentServer::on_control(ClientControl control) {
    std::string id = std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ClientControl::CommandMessage>)
                return m.command.id;
            else
                return m.id;
        },
        control.value);
    if (id.size() > kMaxRequestIdBytes) return false;
    if (auto* read = std::get_if<ClientControl::Read>(&control.value)) {
        // Tested before the companion, so the sync probe is answered here and switches sync on for
        // the rest of the session. A workspace read at offset 0 under another id goes to the
        // companion first and, if it declines, is forwarded as an ordinary read.
        if (is_probe(*read, kSyncProbeId)) {
            sync_enabled_ = true;
            return send_reply(Reply{Reply::SyncCapabilities{std::string(kSyncProbeId), 1}});
        }
        if (setup_.companion && setup_.companion->on_opening && in_probe_form(*read))
            if (std::optional<std::string> answer = setup_.companion->on_opening(read->id))
                return link_.send(std::move(*answer));
        return forward(ForwardKind::Read, std::move(id), std::move(control));
    }
    if (auto* sync = std::get_if<ClientControl::Sync>(&control.value)) {
        // Sync messages are valid only after the probe; an early one ends the session instead of
        // being refused.
        if (!sync_enabled_ || !valid_subscription_id(sync->id)) return false;
        return apply(handle_sync_request(table_, sync->id, sync->request, setup_.now_ms()), sync->id);
    }
    if (std::holds_alternative<ClientControl::CommandMessage>(control.value))
        return forward(ForwardKind::Command, std::move(id), std::move(control));
    return forward(ForwardKind::ReceiptQuery, std::move(id), std::move(control));
}

// Refuse tells the viewer and keeps the session as long as the send succeeds; End drops it without
// a reply.
bool DocumentServer::apply(const TableStep& step, const std::string& id) {
    switch (step.verdict) {
    case TableStep::Verdict::Continue: return true;
    case TableStep::Verdict::Refuse: return send_refusal(id, step.text);
    case TableStep::Verdict::End: return false;
    }
    return false;
}

// Puts the request on the host's channel and keeps the receiving end, which on_host_replies polls
// later. A full queue refuses this one request, not the session: reads get DocumentRefused,
// commands and receipt queries get CommandRefused.
bool DocumentServer::forward(ForwardKind kind, std::string id, ClientControl control) {
    auto refuse = [&](std::string_view read_text, std::string_view other_text) {
        if (kind == ForwardKind::Read) return send_refusal(id, read_text);
        return send_reply(Reply{Reply::CommandRefused{id, std::string(other_text)}});
    };
    // With 32 replies outstanding the next request is refused before a slot is made.
    if (pending_.size() >= kMaxPendingHostReplies) return refuse(kReadQueueFull, kRequestQueueFull);
    auto [sender, receiver] = make_reply_slot();
    HostRequest request;
    request.kind = kind;
    request.id = id;
    if (auto* c = std::get_if<ClientControl::CommandMessage>(&control.value)) request.command = std::move(c->command);
    if (auto* r = std::get_if<ClientControl::Read>(&control.value)) request.read = std::move(r->request);
    request.authority = setup_.authority;
    request.session = setup_.session;
    request.reply = std::move(sender);
    // A true result from offer means that the channel did not take the request.
    if (!setup_.requests || setup_.requests->offer(std::move(request)))
        return refuse(kReadChannelFull, kRequestChannelFull);
    receiver.on_ready([&link = link_] { link.interrupt(); });
    if (setup_.wake) setup_.wake();
    // The id is moved only here, since the refusals above still need it.
    pending_.push_back({std::move(id), std::move(receiver)});
    return true;
}

bool DocumentServer::on_tick() {
    const std::uint64_t tick = setup_.now_ms();
    // Counted from now and not from the missed due time, so a late tick causes no burst: one due
    // at 1050 but run at 1070 sets the next to 1120.
    next_tick_ = tick + kServerTickMs;
    if (!check_delivery_deadlines(table_, tick)) return false;
    // When a new sample was requested, its reply must wake the loop like any forwarded one.
    if (sample_due_subscription(table_, tick, setup_.authority, setup_.session, *setup_.requests, setup_.wake))
        table_.pending_sample->reply.on_ready([&link = link_] { link.interrupt(); });
    if (setup_.records) {
        // Changes a publisher did not announce are found here.
        if (!stream_waiting_) {
            std::lock_guard lock(setup_.records->mu);
            stream_waiting_ = setup_.records->stream.cursor != stream_position_;
        }
        // Without sync the viewer hears the stream's cursor every second.
        if (tick >= next_stream_ && (stream_waiting_ || !sync_enabled_) && !bring_stream_up_to_date(tick))
            return false;
    }
    if (setup_.companion && setup_.companion->on_tick)
        for (std::string& said : setup_.companion->on_tick())
            if (!link_.send(std::move(said))) return false;
    if (tick >= next_clock_) {
        if (!send_reply(Reply{Reply::HostClock{setup_.now_ms()}})) return false;
        // tick was read before the work above, so the interval runs from the start of this tick:
        // 15 seconds with sync, 1 second without.
        next_clock_ = tick + (sync_enabled_ ? 15000 : 1000);
    }
    return true;
}

bool DocumentServer::on_record_changes() {
    if (!setup_.records) return true;
    const std::uint64_t announced = setup_.records->announced();
    if (announced != announced_seen_) {
        // Remembered before the stream is read, so an announcement made during the read counts as
        // new on the next turn.
        announced_seen_ = announced;
        stream_waiting_ = true;
    }
    if (!stream_waiting_) return true;
    const std::uint64_t now = setup_.now_ms();
    // Too early is no failure: the changes stay marked as waiting, and next_stream_ms gives the
    // loop the time to come back.
    return now < next_stream_ || bring_stream_up_to_date(now);
}

std::optional<std::uint64_t> DocumentServer::next_stream_ms() const {
    // Also compares the counts, because a change may be announced after on_record_changes ran in
    // the same turn.
    const bool waiting = stream_waiting_ || (setup_.records && setup_.records->announced() != announced_seen_);
    if (!waiting) return std::nullopt;
    return next_stream_;
}

// The stream goes out at most once a second: a step that finds nothing to
// send leaves the next change free to go at once.
bool DocumentServer::bring_stream_up_to_date(std::uint64_t now) {
    std::vector<StreamMessage> messages;
    std::uint64_t position = 0;
    {
        std::lock_guard lock(setup_.records->mu);
        bool resynced = false;
        auto since = stream_since(stream_position_, resynced);
        if (!since) return false;
        messages = std::move(*since);
        // Without sync an empty step still sends the cursor. That also counts as a send and moves
        // next_stream_ on.
        if (messages.empty() && !sync_enabled_)
            messages.push_back(StreamMessage{StreamCursor{binding_, stream_position_}});
        position = setup_.records->stream.cursor;
    }
    stream_waiting_ = false;
    if (messages.empty()) return true;
    if (!send_stream_message_batch(messages)) return false;
    // Moved on only after every message went out, to the cursor read together with them.
    stream_position_ = position;
    // After a send at 10000, a change at 10400 waits until 11000, while one at 12500 goes at once.
    next_stream_ = now + kRecordStreamIntervalMs;
    return true;
}

bool DocumentServer::on_transfer_turn() {
    std::optional<std::string> packet = delivery_turn(table_, setup_.now_ms());
    return !packet || link_.send_document(std::move(*packet));
}

bool DocumentServer::on_host_replies() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const ReplyReceiver::State state = it->reply.state();
        if (state == ReplyReceiver::State::Waiting) {
            ++it;
            continue;
        }
        std::optional<HostAnswer> answer = it->reply.take();
        // Copied because erase destroys the entry, and the id is needed if the request was dropped
        // unanswered.
        const std::string id = it->id;
        it = pending_.erase(it);
        const Reply* reply = answer ? std::get_if<Reply>(&*answer) : nullptr;
        if (!(reply ? send_reply(*reply)
                    : send_reply(Reply{Reply::CommandRefused{id, std::string(kResponseInterrupted)}})))
            return false;
    }
    if (table_.pending_sample && table_.pending_sample->reply.state() != ReplyReceiver::State::Waiting) {
        // Copied first, since the handler may change the table that owns the sample.
        const std::string id = table_.pending_sample->id;
        if (!apply(handle_owner_sample_reply(table_, setup_.now_ms()), id)) return false;
    }
    return true;
}

void run_document_server(DocumentServerSetup setup, ServerLink& link, const std::atomic<bool>& stop) {
    // Copied before setup is moved into the server; the loop needs the same clock for its waits.
    const std::function<std::uint64_t()> clock = setup.now_ms;
    DocumentServer server(std::move(setup), link);
    if (!server.send_opening_clock()) return;
    bool closed = false;
    std::optional<std::string> first;
    while (!first && !closed && !stop.load()) first = link.receive(kServerTickMs, closed);
    if (!first || !server.open(*first)) return;
    // Every turn serves each ready source once (replies, one packet, the tick,
    // record changes, one viewer message), so none can starve the others.
    while (!stop.load()) {
        if (!server.authority_holds()) return;
        if (!server.on_host_replies()) return;
        if (server.has_transfer() && !server.on_transfer_turn()) return;
        if (clock() >= server.next_tick_ms() && !server.on_tick()) return;
        if (!server.on_record_changes()) return;
        // The wait ends at the next tick, when waiting record changes may go
        // out, or when a change is announced (the source interrupts the link).
        std::uint64_t wake_at = server.next_tick_ms();
        if (const std::optional<std::uint64_t> stream = server.next_stream_ms()) wake_at = std::min(wake_at, *stream);
        const std::uint64_t now = clock();
        // A due time already past gives 0 instead of wrapping: wake_at 1050 at time 1020 waits 30,
        // at 1060 it does not wait.
        const std::uint64_t until = wake_at > now ? wake_at - now : 0;
        // A delivery in progress only yields once between packets.
        std::optional<std::string> message = link.receive(server.has_transfer() ? 0 : until, closed);
        if (closed) return;
        if (message && !server.on_viewer_message(*message)) return;
    }
}

}  // namespace vantoril::document_sync
