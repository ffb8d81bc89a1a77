/*
 * Keeps a viewer's state over successive connections to one host workspace and turns the window's
 * wishes into queued messages. Each connected phase starts a thread that runs the sync loop; the
 * loop drains the queues and reads the channel that phase_message fills. What it learns goes to
 * the shared view and status objects, which snapshot merges under their own locks, taken one after
 * another and never nested. phase_closed joins the thread before it touches the session state or
 * drops the channel. Requests still queued when a phase ends stay queued for the next one.
 */
#include "document_sync/viewer_link.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "document_sync/remote_command_ledger.h"
#include "json/writer.h"
#include "platform/private_files.h"
#include "workspace_net/transport_contract.h"

namespace vantoril::document_sync {
namespace {

// Steady time has an arbitrary start, so its values serve only for differences; a change of the
// wall clock cannot shift a wait measured with it.
std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Comparing with max - b avoids the overflow of the plain sum: with a = max - 5 and b = 10 the
// result stays at max, where wrapping would give 4, a deadline long past.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// The phase's messages from the host wait in an inbox; sends go to the connection.
class ViewerLink::Channel final : public ViewerChannel {
public:
    // `send` runs on the sync loop's thread, so it may wait there without holding up whoever
    // delivers messages.
    explicit Channel(std::function<bool(std::string)> send) : send_(std::move(send)) {}
    bool send(std::string bytes) override { return send_(std::move(bytes)); }
    std::optional<std::string> receive(std::uint64_t wait_ms, bool& closed) override {
        return inbox_.receive(wait_ms, closed);
    }
    void deliver(std::string bytes) { inbox_.deliver(std::move(bytes)); }
    void close() { inbox_.close(); }

private:
    // Only its inbox is used.
    class Inbox final : public InboxServerLink {
    public:
        bool send(std::string) override { return false; }
    };
    std::function<bool(std::string)> send_;
    Inbox inbox_;
};

ViewerLink::ViewerLink(std::string remote_workspace, std::shared_ptr<workspace_net::RemoteSessionStatus> status,
                       std::function<bool()> session_current, Clocks clocks)
    : remote_workspace_(std::move(remote_workspace)),
      label_(std::move(status)),
      session_current_(std::move(session_current)),
      clocks_(std::move(clocks)) {
    // The fallback has to be in place before state_ is built, because the session state is handed
    // this same clock.
    if (!clocks_.monotonic_ms) clocks_.monotonic_ms = steady_ms;
    state_ = std::make_unique<ViewerSessionState>(view_, clocks_.monotonic_ms);
}

// A std::thread still joinable when destroyed terminates the program, and the loop uses members of
// this object, so the phase is closed first.
ViewerLink::~ViewerLink() { phase_closed(); }

// Closing first joins the thread of any phase still open. It also leaves stop_ set, so the flags
// can be cleared only after it; otherwise the new loop would end before its first receive.
void ViewerLink::phase_opened(const std::string& host_incarnation, const std::string& route_text,
                              std::function<bool(std::string)> send) {
    phase_closed();
    stop_ = false;
    finished_ = false;
    channel_ = std::make_unique<Channel>(std::move(send));
    ViewerLoopSetup setup;
    // The record stream is kept only while the whole binding still matches, so another host
    // incarnation starts again from an empty stream.
    setup.binding = {remote_workspace_, host_incarnation};
    setup.route_text = route_text;
    setup.state = state_.get();
    setup.status = status_;
    setup.queue = queue_;
    setup.side = dictation_;
    setup.session_current = session_current_;
    setup.now_ms = clocks_.monotonic_ms;
    // `announced` lives in the callback, which is made anew for each phase: the line is printed at
    // most once per phase, however often the state returns to connected.
    setup.on_status_text = [label = label_, announced = false](const std::string& text,
                                                               workspace_net::LinkState state) mutable {
        if (label) label->set_label(text, state);
        if (!announced && state == workspace_net::LinkState::Connected) {
            announced = true;
            std::fputs("Workspace viewer: synchronized with the host\n", stderr);
        }
    };
    // The setup moves into the thread, but the channel is used by reference and has to outlive it.
    // finished_ is set whatever ended the loop, a requested stop included.
    thread_ = std::thread([this, setup = std::move(setup)]() mutable {
        run_remote_viewer_sync_loop(std::move(setup), *channel_, stop_);
        finished_ = true;
    });
}

// The callback is copied under the lock and called without it, so that it may call snapshot, which
// takes the same non-recursive mutex. The loop applies the message on its own thread, so a
// snapshot taken right at the wake may still show the state before it.
void ViewerLink::phase_message(std::string bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        wake = wake_;
    }
    if (channel_) channel_->deliver(std::move(bytes));
    if (wake) wake();
}

// May be called with no phase open or twice in a row: without a channel it returns before touching
// the session state. Past the join no other thread uses that state, so the rest needs no lock.
void ViewerLink::phase_closed() {
    stop_ = true;
    if (channel_) channel_->close();
    if (thread_.joinable()) thread_.join();
    if (!channel_) return;
    channel_.reset();
    // The next connection catches up from the last completed snapshot.
    state_->pending_reads.clear();
    // viewer_catch_up asks for a fresh snapshot while an assembly exists; with the unfinished one
    // gone, the kept cursor counts again.
    state_->stream.assembly.reset();
    if (const std::optional<StreamBinding> bound = state_->client.binding()) state_->client.bind_document_client(*bound);
}

// The hooks hold a bare `this`, so the link has to outlive the session that calls them; the queue
// is shared and kept alive by the hooks themselves.
workspace_net::ConnectedSessionIo ViewerLink::session_io(std::shared_ptr<workspace_net::PeerMessageQueue> outgoing) {
    workspace_net::ConnectedSessionIo io;
    io.outgoing = outgoing;
    io.on_open = [this, outgoing](const workspace_net::ConnectedPhaseStart& start) {
        // What an earlier phase left unsent would reach the host before this
        // phase's catch-up, and the host would take the session for a
        // workspace-view one.
        while (outgoing->try_pop()) {
        }
        phase_opened(start.host_incarnation, start.route_text, [this, outgoing](std::string bytes) {
            // A full queue is waited on for at most 10 s, then the send counts as failed.
            const std::uint64_t until = clocks_.monotonic_ms() + 10000;
            while (!outgoing->try_push(bytes)) {
                // Reading stop_ on each turn lets phase_closed join within about one 5 ms sleep
                // instead of sitting out the full 10 s.
                if (stop_.load() || clocks_.monotonic_ms() >= until) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return true;
        });
    };
    io.on_message = [this](workspace_net::AssembledMessage message) { phase_message(std::move(message.bytes)); };
    io.finished = [this] { return phase_finished(); };
    io.on_close = [this] { phase_closed(); };
    return io;
}

void ViewerLink::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
}

RemoteDocumentsSnapshot ViewerLink::snapshot() const {
    RemoteDocumentsSnapshot out;
    if (label_) {
        const workspace_net::RemoteSessionSnapshot s = label_->snapshot();
        out.state_text = s.state_label;
        out.link_state = s.state;
        out.host_incarnation = s.host_incarnation;
    }
    out.workspace_key = remote_workspace_;
    {
        std::lock_guard lock(view_->mu);
        out.documents = view_->documents;
        out.refusals = view_->refusals;
    }
    {
        std::lock_guard lock(status_->mu);
        // emplace leaves an existing key alone, so a value from the document client wins over one
        // read page by page; the same holds for refusals below.
        for (const auto& [key, value] : status_->documents) out.documents.emplace(key, value);
        for (const auto& [key, text] : status_->document_errors) out.refusals.emplace(key, text);
        for (const auto& [id, reply] : status_->command_outcomes) {
            RemoteCommandEntry entry;
            if (const auto* r = std::get_if<Reply::CommandReceipt>(&reply.value))
                entry = {RemoteCommandEntry::Kind::Receipt, r->outcome, r->detail};
            else if (const auto* f = std::get_if<Reply::CommandRefused>(&reply.value))
                entry = {RemoteCommandEntry::Kind::Refusal, ReceiptState::Refused, f->detail};
            out.commands.emplace(id, std::move(entry));
        }
        out.records = status_->records;
    }
    std::lock_guard lock(mu_);
    // Identities that already have an outcome keep it; the others get a default entry and so show
    // as in flight.
    for (const std::string& id : submitted_) out.commands.emplace(id, RemoteCommandEntry{});
    return out;
}

// Queues a plain first-page read; the loop may turn it into a subscription when it takes it from
// the queue.
Result<void> ViewerLink::request_document(const Document& selector) {
    if (requests_closed_ || !queue_->push(first_page_read(selector))) return fail(std::string(kViewerRequestQueueFull));
    return {};
}

Result<ClientControl> older_conversation_page_request(const RemoteDocumentsSnapshot& snapshot,
                                                      const Document& conversation) {
    if (!snapshot.connected()) return fail(std::string(kViewerDisconnected));
    const json::Value* document = snapshot.find(conversation);
    if (!document || !conversation.is_conversation()) return fail(std::string(kConversationNotLoaded));
    const json::Value* sync = document->is_object() ? document->find("_sync") : nullptr;
    const json::Value* id = sync && sync->is_object() ? sync->find("id") : nullptr;
    if (!id || !id->is_string()) return fail(std::string(kNoHistoryPaging));
    const json::Value* before = sync->find("before");
    if (!before || before->is_null()) return fail(std::string(kNoOlderMessages));
    // Anything but four unsigned numbers is no position the host gave.
    RowChronology cursor{};
    if (!before->is_array() || before->as_array().size() != cursor.size()) return fail(std::string(kNoOlderMessages));
    for (std::size_t i = 0; i < cursor.size(); ++i) {
        const json::Value& part = before->as_array()[i];
        // A "before" of [7, 0, 41, 2] becomes the cursor as it stands, while [7, 0, 41] fails on
        // its size and [7, 0, 41, -2] on the kind of its last part.
        if (part.kind() != json::Kind::Unsigned) return fail(std::string(kNoOlderMessages));
        cursor[i] = part.as_u64();
    }
    return ClientControl{ClientControl::Sync{std::string(id->as_string()), SyncRequest{HistoryRequest{cursor}}}};
}

// The cursor is taken from a snapshot made now, so a second call before the answer arrives asks
// for the same page; the loop's screening decides whether that one is sent.
Result<void> ViewerLink::request_older_page(const Document& conversation) {
    ClientControl request = VANTORIL_TRY(older_conversation_page_request(snapshot(), conversation));
    if (requests_closed_ || !queue_->push(std::move(request))) return fail(std::string(kViewerRequestQueueFull));
    return {};
}

// A returned identity means queued, not accepted by the host: the outcome appears later under the
// same identity in the snapshot's commands.
Result<std::string> ViewerLink::submit(const workspace_net::Action& action) {
    const workspace_net::RemoteSessionSnapshot now =
        label_ ? label_->snapshot() : workspace_net::RemoteSessionSnapshot{};
    if (now.state != workspace_net::LinkState::Connected || now.host_incarnation.empty())
        return fail(std::string(kNotConnected));
    std::array<std::byte, 16> random{};
    if (!platform::random_bytes(random)) return fail(std::string(kNoCommandIdentity));
    std::optional<std::uint64_t> host_ms, received_ms;
    {
        std::lock_guard lock(status_->mu);
        host_ms = status_->host_clock_ms;
        received_ms = status_->host_clock_received_ms;
    }
    if (!host_ms || !received_ms) return fail(std::string(kWaitingForHostState));
    // The host's clock as it is now: its last word plus the time since it came.
    const std::uint64_t local = clocks_.monotonic_ms();
    const std::uint64_t since = local > *received_ms ? local - *received_ms : 0;
    // With a host clock of 1000000 received at local 5000 and a local time of 7500 now, 2500 ms
    // have passed and the deadline is 1000000 + 2500 + 60000 = 1062500, so the identity begins
    // with "1062500-".
    const std::uint64_t deadline = add_saturating(add_saturating(*host_ms, since), kCommandLifetimeMs);
    const std::string id = std::to_string(deadline) + "-" +
                           workspace_net::encode_hex_lower(
                               std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
    Command command{2, id, remote_workspace_, now.host_incarnation, action};
    const std::string encoded = write_command(command, json::TextForm::Compact);
    // What the host could not read back is no command.
    if (!read_command_from_json(encoded).ok()) return fail(std::string(kInvalidCommand));
    if (encoded.size() > kMaxCommandJsonBytes) return fail(std::string(kCommandTooLarge));
    // The loop may have an outcome before the identity is entered in submitted_ below; that does
    // no harm, since snapshot fills in outcomes first.
    if (requests_closed_ || !queue_->push(ClientControl{ClientControl::CommandMessage{std::move(command)}}))
        return fail(std::string(kCommandQueueFull));
    std::lock_guard lock(mu_);
    // The set is ordered as text. While deadlines have equally many digits this is also their
    // order in time, "1062500-" before "1063000-", so trimming from the front removes the earliest
    // deadlines.
    submitted_.insert(id);
    // Only the newest identities are shown as in flight.
    while (submitted_.size() > kMaxCommandOutcomes) submitted_.erase(submitted_.begin());
    return id;
}

Result<std::string> submit_remote_workspace_command(ViewerLink* active, const workspace_net::Action& action) {
    if (!active) return fail(std::string(kNotConnected));
    return active->submit(action);
}

Result<void> request_remote_document(ViewerLink* active, const Document& selector) {
    if (!active) return fail(std::string(kViewerClosed));
    return active->request_document(selector);
}

Result<void> request_older_history(ViewerLink* active, const Document& conversation) {
    // Without a viewer nothing is connected.
    if (!active) return fail(std::string(kViewerDisconnected));
    return active->request_older_page(conversation);
}

}  // namespace vantoril::document_sync

namespace vantoril::document_sync {

// The opening is an ordinary read for one byte at offset 0, told apart by its id. Queued as raw
// bytes, it passes the loop's request screening and is not entered among the pending reads.
Result<void> ViewerLink::open_dictation() {
    PageRequest opening{Document{Document::Workspace{}}, std::nullopt, 0, 1};
    return send_dictation(write_client_control(ClientControl{ClientControl::Read{std::string(kDictationOpening), opening}}));
}

// Dictation has a queue of its own, so a full request queue does not refuse a packet, and the loop
// sends from it ahead of the window's requests.
Result<void> ViewerLink::send_dictation(std::string packet) {
    if (!dictation_->push(RawItem{std::move(packet)})) return fail(std::string(kDictationQueueFull));
    return {};
}

// Taking and clearing happen under one lock, so a reply is handed out once, and one that arrives
// meanwhile waits for the next call.
std::vector<json::Value> ViewerLink::take_dictation_replies() {
    std::lock_guard lock(status_->mu);
    std::vector<json::Value> out(std::make_move_iterator(status_->dictation_replies.begin()),
                                 std::make_move_iterator(status_->dictation_replies.end()));
    status_->dictation_replies.clear();
    return out;
}

}  // namespace vantoril::document_sync
