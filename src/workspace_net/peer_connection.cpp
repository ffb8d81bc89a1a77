#include "workspace_net/peer_connection.h"

#include <map>

namespace vantoril::workspace_net {

using namespace workspace_peer;

void PeerEventHandler::on_signaling_state(SignalingState s) {
    record_trace_event(*trace_, std::string("signaling=") + state_name(s));
}

void PeerEventHandler::on_ice_state(IceConnectionState s) { record_trace_event(*trace_, std::string("ice=") + state_name(s)); }

void PeerEventHandler::on_gathering_state(IceGatheringState s) {
    record_trace_event(*trace_, std::string("gathering=") + state_name(s));
    gathering_complete.set(s == IceGatheringState::Complete);
}

void PeerEventHandler::on_connection_state(PeerConnectionState s) {
    record_trace_event(*trace_, std::string("connection=") + state_name(s));
    connection_state.set(s);
    cv_.notify_all();
}

void PeerEventHandler::on_gather_error(std::uint16_t code, const std::string& url) {
    record_trace_event(*trace_, "gather_error code=" + std::to_string(code) + " server=" + trace_fingerprint(*trace_, url));
}

void PeerEventHandler::on_socket_bound(const std::string& local) {
    record_trace_event(*trace_, "udp_bound endpoint=" + trace_fingerprint(*trace_, local) +
                   " family=" + (local.starts_with("[") ? "v6" : "v4"));
}

void PeerEventHandler::on_socket_error(bool outgoing, std::optional<int> os_error) {
    record_trace_event(*trace_, socket_error_event(outgoing, os_error));
}

void PeerEventHandler::on_datagram(bool outgoing, const std::string& local, const std::string& remote,
                                   std::string_view bytes) {
    trace_udp_datagram(*trace_, outgoing, local, remote, bytes);
    std::function<void(const std::string&, const std::string&)> check;
    {
        std::lock_guard lock(mu_);
        check = datagram_check_;
    }
    if (check) check(local, remote);
}

void PeerEventHandler::set_datagram_check(std::function<void(const std::string&, const std::string&)> check) {
    std::lock_guard lock(mu_);
    datagram_check_ = std::move(check);
}

void PeerEventHandler::on_channel_open() { push({ChannelEvent::Kind::Open, {}, true}); }
void PeerEventHandler::on_channel_message(std::string bytes, bool binary) {
    push({ChannelEvent::Kind::Message, std::move(bytes), binary});
}
void PeerEventHandler::on_channel_closed() { push({ChannelEvent::Kind::Closed, {}, true}); }

void PeerEventHandler::push(ChannelEvent event) {
    {
        std::lock_guard lock(mu_);
        events_.push_back(std::move(event));
    }
    cv_.notify_all();
}

PeerEventHandler::Wake PeerEventHandler::next_event(std::chrono::steady_clock::time_point until,
                                                    std::optional<std::uint64_t> state_seen) {
    std::unique_lock lock(mu_);
    Wake wake;
    cv_.wait_until(lock, until, [&] {
        return !events_.empty() || (state_seen && connection_state.version() != *state_seen);
    });
    if (!events_.empty()) {
        wake.event = std::move(events_.front());
        events_.pop_front();
    } else if (state_seen && connection_state.version() != *state_seen) {
        wake.state_changed = true;
    }
    return wake;
}

TransportResult<WebRtcPeer> create_webrtc_peer(const IceConfiguration& config, ConnectionTrace::LineSink trace_sink,
                                               std::optional<TraceKey> trace_key) {
    const bool relay_configured = has_relay_server(config);
    if (config.relay_only && !relay_configured) return TransportError::of(TransportError::Kind::RelayNotConfigured);

    WebRtcPeer peer;
    peer.relay_only = config.relay_only;
    peer.relay_configured = relay_configured;
    peer.trace = new_connection_trace(std::move(trace_sink), trace_key);
    record_trace_event(*peer.trace, std::string("peer_create relay_only=") + (config.relay_only ? "true" : "false"));
    peer.events = std::make_shared<PeerEventHandler>(peer.trace);

    RtcConfig rtc;
    for (const auto& server : config.ice_servers) rtc.ice_servers.push_back({server.urls, server.username, server.credential});
    rtc.relay_only = config.relay_only;
    rtc.bind_addresses = config.bind_addresses;
    rtc.sctp_receive_buffer = kSctpReceiveBuffer;
    // The stack has no runtime of its own to wrap: it reports every datagram
    // its sockets carry to the handler, which writes the trace.
    rtc.observer = peer.events;
    // The stack's one channel, "polvane-workspace-v1", is negotiated on stream
    // 0, ordered and fully reliable, and comes up with the association itself:
    // there is no separate channel call that could fail after the connection.
    auto connection = RtcPeerConnection::create(std::move(rtc));
    if (!connection) return TransportError::of(TransportError::Kind::WebRtc, connection.error());
    peer.connection = std::shared_ptr<RtcPeerConnection>(std::move(connection.value()));
    return peer;
}

void close_peer(WebRtcPeer& peer) {
    if (peer.connection) peer.connection->close();
}

std::optional<PeerRoute> route_from_stats(const StatsReport& report) {
    const StatsEntry* transport = nullptr;
    for (const auto& entry : report) {
        if (entry.kind == StatsEntry::Kind::Transport && !entry.selected_pair_id.empty()) {
            transport = &entry;
            break;
        }
    }
    if (!transport) return std::nullopt;
    auto find = [&](const std::string& id) -> const StatsEntry* {
        for (const auto& entry : report)
            if (entry.id == id) return &entry;
        return nullptr;
    };
    const StatsEntry* pair = find(transport->selected_pair_id);
    if (!pair || pair->kind != StatsEntry::Kind::CandidatePair) return std::nullopt;
    const StatsEntry* local = find(pair->local_candidate_id);
    if (!local) local = find("RTCLocalIceCandidate_" + pair->local_candidate_id);
    const StatsEntry* remote = find(pair->remote_candidate_id);
    if (!remote) remote = find("RTCRemoteIceCandidate_" + pair->remote_candidate_id);
    if (!local || !remote || local->kind != StatsEntry::Kind::LocalCandidate ||
        remote->kind != StatsEntry::Kind::RemoteCandidate)
        return std::nullopt;
    auto known = [](const std::string& kind) {
        return kind == "host" || kind == "srflx" || kind == "prflx" || kind == "relay";
    };
    if (!known(local->candidate_kind) || !known(remote->candidate_kind)) return std::nullopt;
    return PeerRoute{local->candidate_kind, remote->candidate_kind,
                     local->candidate_kind == "relay" || remote->candidate_kind == "relay"};
}

PeerSession::PeerSession(WebRtcPeer peer, AdmittedSession admitted)
    : peer_(std::move(peer)),
      expiry_(admitted.expires_at_ms),
      live_(admitted),
      outbound_(new_outbound_queue(admitted)),
      inbound_(new_inbound_assembler(admitted)) {}

PeerSession::~PeerSession() { close_peer_session(*this); }

void PeerSession::start_watchdog() {
    // Closes the connection once the session's expiry passes; a renewal moves the expiry later.
    watchdog_ = std::thread([this] {
        std::unique_lock lock(watchdog_mu_);
        while (!watchdog_stop_) {
            const std::uint64_t seen = expiry_.version();
            const std::uint64_t until = expiry_.get();
            const std::uint64_t now = monotonic_now_ms();
            if (now >= until) {
                lock.unlock();
                close_peer(peer_);
                return;
            }
            const auto wait = std::min<std::uint64_t>(until - now, 100);
            watchdog_cv_.wait_for(lock, std::chrono::milliseconds(wait), [&] { return watchdog_stop_; });
            (void)seen;
        }
    });
}

void PeerSession::stop_watchdog() {
    {
        std::lock_guard lock(watchdog_mu_);
        watchdog_stop_ = true;
    }
    watchdog_cv_.notify_all();
    if (watchdog_.joinable() && watchdog_.get_id() != std::this_thread::get_id()) watchdog_.join();
    else if (watchdog_.joinable()) watchdog_.detach();
}

void close_peer_session(PeerSession& session) {
    session.stop_watchdog();
    close_peer(session.peer());
}

std::optional<PeerRoute> selected_route(PeerSession& session) {
    if (!session.peer().connection) return std::nullopt;
    return route_from_stats(session.peer().connection->stats());
}

std::string connected_label(const std::optional<PeerRoute>& route) {
    if (!route) return "Connected · Route unavailable";
    return route->relayed ? "Connected via relay" : "Connected directly";
}

}  // namespace vantoril::workspace_net
