#pragma once
// The workspace peer connection: creation from the ICE configuration with the
// one negotiated data channel "polvane-workspace-v1", the event handler that
// feeds the trace and the state watches, the route query, closing, and the
// admitted session record that sends and receives run on.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "workspace_net/connection_trace.h"
#include "workspace_net/ice_configuration.h"
#include "workspace_net/network_errors.h"
#include "workspace_net/peer/rtc_peer.h"
#include "workspace_net/transport_contract.h"

namespace vantoril::workspace_net {

using workspace_peer::PeerConnectionState;

inline constexpr const char* kWorkspaceChannelLabel = "polvane-workspace-v1";
inline constexpr int kSctpReceiveBuffer = 524'288;

// A single-value channel: the latest value, and a wait for a change.
template <class T>
class Watch {
public:
    explicit Watch(T initial) : value_(std::move(initial)) {}
    T get() const {
        std::lock_guard lock(mu_);
        return value_;
    }
    void set(T value) {
        {
            std::lock_guard lock(mu_);
            value_ = std::move(value);
            ++version_;
        }
        cv_.notify_all();
    }
    std::uint64_t version() const {
        std::lock_guard lock(mu_);
        return version_;
    }
    // Waits until the version differs from `seen` or the time passes; true on a change.
    template <class Clock, class Duration>
    bool wait_change(std::uint64_t seen, std::chrono::time_point<Clock, Duration> until) const {
        std::unique_lock lock(mu_);
        return cv_.wait_until(lock, until, [&] { return version_ != seen; });
    }

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    T value_;
    std::uint64_t version_ = 0;
};

// What the data channel delivered, in order.
struct ChannelEvent {
    enum class Kind : std::uint8_t { Open, Message, Closed };
    Kind kind = Kind::Message;
    std::string bytes;
    bool binary = true;
};

// Called by the stack on its own threads: writes the trace and moves the watches.
class PeerEventHandler : public workspace_peer::RtcObserver {
public:
    explicit PeerEventHandler(std::shared_ptr<ConnectionTrace> trace) : trace_(std::move(trace)) {}

    void on_signaling_state(workspace_peer::SignalingState s) override;
    void on_ice_state(workspace_peer::IceConnectionState s) override;
    void on_gathering_state(workspace_peer::IceGatheringState s) override;
    void on_connection_state(PeerConnectionState s) override;
    void on_gather_error(std::uint16_t code, const std::string& url) override;
    void on_socket_bound(const std::string& local) override;
    void on_socket_error(bool outgoing, std::optional<int> os_error) override;
    void on_datagram(bool outgoing, const std::string& local, const std::string& remote, std::string_view bytes) override;
    void on_channel_open() override;
    void on_channel_message(std::string bytes, bool binary) override;
    void on_channel_closed() override;

    Watch<bool> gathering_complete{false};
    Watch<PeerConnectionState> connection_state{PeerConnectionState::New};

    // Waits for the next channel event until `until`, or until the connection
    // state changes from the version `state_seen` (when given).
    struct Wake {
        std::optional<ChannelEvent> event;
        bool state_changed = false;
    };
    Wake next_event(std::chrono::steady_clock::time_point until, std::optional<std::uint64_t> state_seen);
    // Observes every datagram's addresses (tests check that they stay on loopback).
    void set_datagram_check(std::function<void(const std::string& local, const std::string& remote)> check);

private:
    void push(ChannelEvent event);
    std::shared_ptr<ConnectionTrace> trace_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<ChannelEvent> events_;
    std::function<void(const std::string&, const std::string&)> datagram_check_;
};

struct WebRtcPeer {
    std::optional<AdmittedSession> admitted;
    std::shared_ptr<ConnectionTrace> trace;
    std::shared_ptr<workspace_peer::RtcPeerConnection> connection;
    std::shared_ptr<PeerEventHandler> events;  // the channel and the two watches
    bool relay_only = false;
    bool relay_configured = false;
    std::string remote_fingerprint;  // the one admission checked; renewals must name it again
};

struct PeerRoute {
    std::string local_kind, remote_kind;
    bool relayed = false;
    bool operator==(const PeerRoute&) const = default;
};

// `trace_sink` replaces standard error for the trace lines (tests); `trace_key`
// is the connection's (connection_trace_key), a random one when absent.
TransportResult<WebRtcPeer> create_webrtc_peer(const IceConfiguration& config,
                                               ConnectionTrace::LineSink trace_sink = {},
                                               std::optional<TraceKey> trace_key = std::nullopt);
void close_peer(WebRtcPeer& peer);
// From a statistics report; nothing when the selected path cannot be told.
std::optional<PeerRoute> route_from_stats(const workspace_peer::StatsReport& report);

// One admitted peer connection, from admission until teardown. Sends and
// receives may come from several threads: the outbound queue and the inbound
// assembler are only ever tried, never waited for, so at most one send and one
// receive run at a time; the live session is held only for a check or a step.
class PeerSession {
public:
    PeerSession(WebRtcPeer peer, AdmittedSession admitted);
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    WebRtcPeer& peer() { return peer_; }
    Watch<std::uint64_t>& expiry() { return expiry_; }
    // Renewal and revocation marks reach the live session here.
    template <class F>
    auto with_live_session(F&& f) {
        std::lock_guard lock(live_mu_);
        return f(live_);
    }
    void start_watchdog();
    void stop_watchdog();

private:
    friend TransportResult<Done> send_fragmented_peer_message(PeerSession&, std::string, std::uint8_t);
    friend TransportResult<AssembledMessage> receive_peer_message(PeerSession&);
    WebRtcPeer peer_;
    Watch<std::uint64_t> expiry_;
    std::mutex live_mu_;
    AdmittedSession live_;
    std::mutex outbound_mu_;
    OutboundQueue outbound_;
    std::mutex inbound_mu_;
    InboundAssembler inbound_;
    std::mutex watchdog_mu_;
    std::condition_variable watchdog_cv_;
    bool watchdog_stop_ = false;
    std::thread watchdog_;
};

// Stops the session's background task, then closes the connection.
void close_peer_session(PeerSession& session);
std::optional<PeerRoute> selected_route(PeerSession& session);
// "Connected directly", "Connected via relay" or "Connected · Route unavailable".
std::string connected_label(const std::optional<PeerRoute>& route);

}  // namespace vantoril::workspace_net
