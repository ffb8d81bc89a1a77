/*
 * Serves viewer sessions on the host and holds the state that the window thread and the viewers'
 * threads share, with the fields used here guarded by one mutex. For a registered workspace,
 * serve_viewer_session starts a document server on its own thread. Viewer messages reach it
 * through SessionServerLink, and its replies go into the session's outgoing queue. Callbacks are
 * copied out under the mutex and run after it is released. When a session ends, its helper threads
 * are joined before the end mark is raised, because they use locals of the serving call.
 */
#include "features/remote_workspace/remote_workspace_link.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include <cstdio>

#include "features/remote_workspace/host_intake.h"
#include "workspace_net/ice_configuration.h"

namespace vantoril::app {

using namespace std::chrono_literals;

namespace {

// The document server's side of a connected session: viewer messages arrive
// from the session's receive thread, replies leave through its outgoing queue.
class SessionServerLink final : public document_sync::InboxServerLink {
public:
    explicit SessionServerLink(std::shared_ptr<workspace_net::PeerMessageQueue> outgoing)
        : outgoing_(std::move(outgoing)) {}

    // Both sends share send_on and differ just in the queue lane they name, so control bytes and
    // document bytes wait in separate lanes.
    bool send(std::string bytes) override { return send_on(std::move(bytes), kControlLane); }
    bool send_document(std::string bytes) override { return send_on(std::move(bytes), kDocumentLane); }
    // False when too many messages wait: the viewer outpaces the server.
    bool deliver(std::string message) { return InboxServerLink::deliver(std::move(message), 256); }

private:
    static constexpr std::uint8_t kControlLane = 0;
    static constexpr std::uint8_t kDocumentLane = 1;

    // Blocks the calling thread while the queue is full, trying again every 5 ms. It gives up
    // early once the link is closed, so a server stuck here does not hold up the end of the
    // session for the full 10 s.
    bool send_on(std::string bytes, std::uint8_t lane) {
        // A full queue is waited on for at most 10 s, then the send counts as failed.
        const auto until = std::chrono::steady_clock::now() + 10s;
        // The bytes are passed without a move, so the same message is still there for the next
        // try.
        while (!outgoing_->try_push(bytes, lane)) {
            if (closed() || std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::shared_ptr<workspace_net::PeerMessageQueue> outgoing_;
};

// The session's expiry runs on the peer network's monotonic clock; the
// command authority and the ledger compare wall-clock times.
std::uint64_t wall_clock_expiry(std::uint64_t monotonic_expiry) {
    // The time left is carried over from one clock to the other: with an expiry of 50000, a
    // monotonic now of 20000 and a wall clock of 1000000, the result is 1030000. An expiry already
    // past gives the current wall time, since the unsigned subtraction would wrap to a huge value.
    const std::uint64_t now = workspace_net::monotonic_now_ms();
    return monotonic_expiry > now ? wall_clock_ms() + (monotonic_expiry - now) : wall_clock_ms();
}

// Bytes that do not parse as a stream message count as no catch-up.
bool is_catch_up(const std::string& bytes) {
    auto message = document_sync::read_stream_message(bytes);
    return message.ok() && std::holds_alternative<document_sync::CatchupRequest>(message.value().value);
}

}  // namespace

// Finds or creates the stream of the pair, so callers naming the same workspace and incarnation
// share one object. The binding is filled in before the lock is released, and no other thread sees
// a stream without it.
std::shared_ptr<document_sync::RecordStreamSource> RemoteHostBridge::record_source(
    const std::string& remote_workspace, const std::string& host_incarnation) {
    std::lock_guard lock(mu_);
    auto& source = records_[{remote_workspace, host_incarnation}];
    if (!source) {
        source = std::make_shared<document_sync::RecordStreamSource>();
        source->stream.binding = {remote_workspace, host_incarnation};
    }
    return source;
}

// Matches on the workspace alone and therefore returns the streams of all its host incarnations.
std::vector<std::shared_ptr<document_sync::RecordStreamSource>> RemoteHostBridge::record_sources(
    const std::string& remote_workspace) const {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<document_sync::RecordStreamSource>> out;
    for (const auto& [key, source] : records_)
        if (key.first == remote_workspace) out.push_back(source);
    return out;
}

void RemoteHostBridge::set_hosted_workspaces(const std::vector<std::pair<std::uint64_t, std::string>>& registrations,
                                             const std::string& host_incarnation) {
    std::vector<std::pair<std::uint64_t, std::string>> entries = registrations;
    // Sorting puts equal pairs side by side for unique: (2,b), (1,a), (2,b) becomes (1,a), (2,b).
    // One local id with two different remote ids stays two entries.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::vector<HostedWorkspace> hosted;
    for (auto& [workspace, remote] : entries) {
        // record_source takes the mutex itself, so this loop has to finish before the lock below;
        // the mutex is not recursive. The call also needs the remote id before the next line moves
        // it away.
        auto records = record_source(remote, host_incarnation);
        hosted.push_back({workspace, std::move(remote), std::move(records)});
    }
    std::lock_guard lock(mu_);
    hosted_ = std::move(hosted);
    published_generation_.reset();
}

std::vector<HostedWorkspace> RemoteHostBridge::hosted_workspaces() const {
    std::lock_guard lock(mu_);
    return hosted_;
}

std::optional<std::uint64_t> RemoteHostBridge::published_generation() const {
    std::lock_guard lock(mu_);
    return published_generation_;
}

// The window may publish from a list it read earlier. The streams are compared by pointer, so a
// list from a previous host incarnation does not match even when its ids are the same, and its
// generation is dropped.
void RemoteHostBridge::record_published_generation(std::uint64_t generation, const std::vector<HostedWorkspace>& hosted) {
    std::lock_guard lock(mu_);
    const bool unchanged = hosted.size() == hosted_.size() &&
                           std::equal(hosted.begin(), hosted.end(), hosted_.begin(), [](const auto& a, const auto& b) {
                               return a.workspace == b.workspace && a.remote == b.remote && a.records == b.records;
                           });
    if (unchanged) published_generation_ = generation;
}

void RemoteHostBridge::raise_session_end_mark(const std::string& remote_workspace, std::uint64_t session_number) {
    std::lock_guard lock(mu_);
    // Sessions of one workspace end on separate threads and may finish out of order: after 7, a
    // late 5 leaves the mark at 7.
    auto [mark, added] = session_end_marks_.try_emplace(remote_workspace, session_number);
    if (!added) mark->second = std::max(mark->second, session_number);
}

std::optional<std::uint64_t> RemoteHostBridge::session_end_mark(const std::string& remote_workspace) const {
    std::lock_guard lock(mu_);
    const auto mark = session_end_marks_.find(remote_workspace);
    if (mark == session_end_marks_.end()) return std::nullopt;
    return mark->second;
}

void RemoteHostBridge::set_link_identity(std::string identity) {
    std::lock_guard lock(mu_);
    link_identity_ = std::move(identity);
}

std::string RemoteHostBridge::link_identity() const {
    std::lock_guard lock(mu_);
    return link_identity_;
}

void RemoteHostBridge::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
}

void RemoteHostBridge::set_registrations(std::vector<std::pair<std::uint64_t, std::string>> registrations) {
    std::lock_guard lock(mu_);
    registrations_ = std::move(registrations);
}

void RemoteHostBridge::set_companion_maker(CompanionMaker make) {
    std::lock_guard lock(mu_);
    make_companion_ = std::move(make);
}

std::vector<std::pair<std::uint64_t, std::string>> RemoteHostBridge::registrations() const {
    std::lock_guard lock(mu_);
    return registrations_;
}

void RemoteHostBridge::serve_viewer_session(workspace_net::PeerSession& session, const std::string& remote_workspace,
                                            const std::string& gateway_address,
                                            const workspace_net::WorkspaceSignIn& sign_in,
                                            const workspace_net::Watch<bool>& stop, const std::string& link_identity) {
    auto outgoing = std::make_shared<workspace_net::PeerMessageQueue>();
    std::atomic<bool> done{false};
    // A copy taken once at the start. Its expiry does not follow later changes, which is why
    // expiry_ms below asks the session again.
    const workspace_net::AdmittedSession admitted = session.with_live_session([](const auto& live) { return live; });
    std::optional<std::uint64_t> local;
    // Without a matching registration the local id stays empty: no document server is started, and
    // the first viewer message stops the session.
    for (const auto& [id, remote] : registrations())
        if (remote == remote_workspace) local = id;
    auto liveness = std::make_shared<document_sync::SessionLiveness>();
    SessionServerLink server_link(outgoing);
    std::atomic<bool> server_stop{false};
    std::thread server;
    std::atomic<bool> first{true};
    // The session ends when the host stops it or its document server ended.
    workspace_net::Watch<bool> session_stop(false);
    std::thread stop_mirror([&] {
        std::uint64_t seen = stop.version();
        // Setting done does not signal the watch, so each wait is capped at 100 ms to notice it.
        while (!done.load() && !stop.get()) {
            stop.wait_change(seen, std::chrono::steady_clock::now() + 100ms);
            seen = stop.version();
        }
        session_stop.set(true);
    });

    if (local) {
        // The server opens with the host clock before the viewer says anything,
        // then takes the first message as the record stream catch-up.
        document_sync::DocumentServerSetup setup;
        setup.authority = {admitted.principal, admitted.source_device, remote_workspace,
                           admitted.host_incarnation, *local, wall_clock_expiry(admitted.expires_at_ms)};
        setup.now_ms = wall_clock_ms;
        setup.expiry_ms = [&session] { return wall_clock_expiry(session.expiry().get()); };
        setup.sign_in_current = sign_in.is_current;
        setup.session = liveness;
        setup.requests = requests_;
        // The callback is looked up at each wake, so a later set_wake takes effect for running
        // sessions. It runs after the lock is released and may call back into the bridge.
        setup.wake = [this] {
            std::function<void()> wake;
            {
                std::lock_guard lock(mu_);
                wake = wake_;
            }
            if (wake) wake();
        };
        setup.records = record_source(remote_workspace, admitted.host_incarnation);
        // An empty identity never matches, even while the bridge's own is empty because no link
        // runs.
        setup.on_host_link = [this, link_identity] {
            return !link_identity.empty() && this->link_identity() == link_identity;
        };
        CompanionMaker make;
        {
            std::lock_guard lock(mu_);
            make = make_companion_;
        }
        if (make) setup.companion = make(*local);
        // The setup moves into the thread, but the link and the stop flags are locals held by
        // reference, so the thread must be joined before this method returns.
        server = std::thread([setup = std::move(setup), &server_link, &server_stop, &session_stop]() mutable {
            document_sync::run_document_server(std::move(setup), server_link, server_stop);
            // The server never reconnects: its end closes the connection.
            server_link.close();
            session_stop.set(true);
        });
    }

    workspace_net::ConnectedSessionIo io;
    io.outgoing = outgoing;
    io.on_message = [&](workspace_net::AssembledMessage message) {
        // With a document server the wrong first message is still delivered to it below; here the
        // session is stopped directly just when there is none.
        if (first.exchange(false) && !(local && is_catch_up(message.bytes))) {
            // Anything else first is not this protocol: the session ends.
            std::fprintf(stderr, "Workspace host: a viewer's first message was not a record stream catch-up\n");
            if (!local) session_stop.set(true);
        }
        // A message that cannot be queued closes the link, so the stream is not continued with a
        // gap in it.
        if (local && !server_link.deliver(std::move(message.bytes))) server_link.close();
    };
    // The other activities stop, then the end is recorded, and only then is the
    // connection closed: a viewer that sees the close finds the end mark raised.
    bool ended = false;
    // Runs from before_close and again after the session returns; the flag makes the second run do
    // nothing. done must be set before the mirror thread is joined, or the join would wait for the
    // host's stop.
    auto end_session = [&] {
        if (std::exchange(ended, true)) return;
        done = true;
        stop_mirror.join();
        // The window settles what the ended session left admitted.
        liveness->admitted = false;
        // Flag and link are both closed off before the join, so that the server can leave its loop
        // and a send waiting on a full queue can return.
        server_stop = true;
        server_link.close();
        if (server.joinable()) server.join();
        // The session's end, by its connection epoch.
        raise_session_end_mark(remote_workspace, admitted.connection_epoch);
    };
    io.before_close = end_session;
    workspace_net::run_connected_session(session, gateway_address, sign_in, io, session_stop);
    // Covers a session that returned without calling before_close; leaving joinable threads behind
    // would terminate the program.
    end_session();
}

}  // namespace vantoril::app
