#pragma once
// A WebRTC peer connection with one data channel, assembled from libnice (ICE),
// OpenSSL (DTLS) and usrsctp (SCTP). Non-trickle: candidates travel inside the
// session description. The data channel is negotiated out of band on stream 0,
// so no in-band opening message is exchanged. Observer calls arrive on the
// stack's own threads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantoril::workspace_peer {

enum class SignalingState : std::uint8_t { Unspecified, Stable, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer,
                                           HaveRemotePranswer, Closed };
enum class IceConnectionState : std::uint8_t { Unspecified, New, Checking, Connected, Completed, Disconnected, Failed,
                                               Closed };
enum class IceGatheringState : std::uint8_t { Unspecified, New, Gathering, Complete };
enum class PeerConnectionState : std::uint8_t { Unspecified, New, Connecting, Connected, Disconnected, Failed, Closed };
enum class DtlsTransportState : std::uint8_t { Unspecified, New, Connecting, Connected, Closed, Failed };
enum class CandidatePairState : std::uint8_t { Unspecified, Frozen, Waiting, InProgress, Failed, Succeeded };
enum class DescriptionType : std::uint8_t { Offer, Answer, Pranswer, Rollback };

const char* state_name(SignalingState s);
const char* state_name(IceConnectionState s);
const char* state_name(IceGatheringState s);
const char* state_name(PeerConnectionState s);
const char* state_name(DtlsTransportState s);
const char* state_name(CandidatePairState s);
const char* type_name(DescriptionType t);  // "offer", "answer", ...

struct SessionDescription {
    DescriptionType type = DescriptionType::Offer;
    std::string sdp;
};

struct IceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
};

class RtcObserver {
public:
    virtual ~RtcObserver() = default;
    virtual void on_signaling_state(SignalingState) {}
    virtual void on_ice_state(IceConnectionState) {}
    virtual void on_gathering_state(IceGatheringState) {}
    virtual void on_connection_state(PeerConnectionState) {}
    virtual void on_gather_error(std::uint16_t /*code*/, const std::string& /*url*/) {}
    // Addresses as "a.b.c.d:port" or "[v6]:port".
    virtual void on_socket_bound(const std::string& /*local*/) {}
    // A send or receive that failed, not one that only had to wait; the
    // operating system's error code when the stack kept one.
    virtual void on_socket_error(bool /*outgoing*/, std::optional<int> /*os_error*/) {}
    virtual void on_datagram(bool /*outgoing*/, const std::string& /*local*/, const std::string& /*remote*/,
                             std::string_view /*bytes*/) {}
    virtual void on_channel_open() {}
    virtual void on_channel_message(std::string /*bytes*/, bool /*binary*/) {}
    virtual void on_channel_closed() {}
};

struct RtcConfig {
    std::vector<IceServer> ice_servers;
    bool relay_only = false;
    // "0.0.0.0:0" gathers on every IPv4 interface; any other "a.b.c.d:port" binds that address.
    std::vector<std::string> bind_addresses;
    int sctp_receive_buffer = 524'288;
    std::shared_ptr<RtcObserver> observer;
};

// The statistics report: entries in report order, each of one kind.
struct StatsEntry {
    enum class Kind : std::uint8_t { Transport, CandidatePair, LocalCandidate, RemoteCandidate };
    Kind kind = Kind::Transport;
    std::string id;
    // Transport
    std::string selected_pair_id;
    IceConnectionState ice_state = IceConnectionState::Unspecified;
    DtlsTransportState dtls_state = DtlsTransportState::Unspecified;
    // CandidatePair
    std::string local_candidate_id, remote_candidate_id;
    CandidatePairState pair_state = CandidatePairState::Unspecified;
    bool nominated = false;
    std::uint64_t requests_sent = 0, requests_received = 0, responses_received = 0;
    // Candidates
    std::string candidate_kind;  // "host", "srflx", "prflx", "relay"
};
using StatsReport = std::vector<StatsEntry>;

// Whether `description` is one that set_remote_description can read: an offer
// or answer with one application section, ICE credentials and a fingerprint.
Result<void> check_remote_description(const SessionDescription& description);

class RtcPeerConnection {
public:
    static Result<std::unique_ptr<RtcPeerConnection>> create(RtcConfig config);
    ~RtcPeerConnection();
    RtcPeerConnection(const RtcPeerConnection&) = delete;
    RtcPeerConnection& operator=(const RtcPeerConnection&) = delete;

    Result<SessionDescription> create_offer();
    Result<SessionDescription> create_answer();
    // Applying the local description starts gathering.
    Result<void> set_local_description(const SessionDescription& description);
    // The applied local description with the candidates gathered so far.
    std::optional<SessionDescription> local_description() const;
    Result<void> set_remote_description(const SessionDescription& description);
    // "candidate:..." as in an SDP line without its "a=".
    Result<void> add_ice_candidate(const std::string& candidate);

    // One message on the negotiated channel; waits for send buffer space until the deadline.
    Result<void> send(std::string_view bytes, bool binary, std::chrono::steady_clock::time_point deadline);
    StatsReport stats() const;
    std::string local_fingerprint() const;  // "AB:CD:..." (SHA-256, upper case)
    // Idempotent; the observer hears Closed.
    void close();

    class Impl;

private:
    explicit RtcPeerConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantoril::workspace_peer
