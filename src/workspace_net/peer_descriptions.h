#pragma once
// The three steps both sides run on a new peer connection: prepare the local
// description (gathered, non-trickle), admit the remote one against the
// session grant and the DTLS fingerprint it names, and await the open data
// channel; with the pure SDP readers they use.
#include <memory>
#include <string>
#include <string_view>

#include "workspace_net/network_errors.h"
#include "workspace_net/peer_connection.h"
#include "workspace_net/wait_interrupt.h"

namespace vantoril::workspace_net {

using workspace_peer::DescriptionType;
using workspace_peer::SessionDescription;

inline constexpr std::size_t kMaxSdpBytes = 32'768;
inline constexpr std::size_t kMaxRemoteCandidates = 128;

// 32 upper-case hexadecimal pairs joined by ":". InvalidDescription with the
// detail "sdp_too_large" or "invalid_workspace_sdp", or Contract InvalidIdentifier.
TransportResult<std::string> peer_fingerprint_from_sdp(std::string_view sdp);
bool has_usable_candidate(std::string_view sdp, bool relay_only);
// "Workspace ICE {label}: host=… reflexive=… relay=… tcp=…"
std::string candidate_summary(std::string_view label, std::string_view sdp);
void log_candidate_summary(std::string_view label, std::string_view sdp);

// The remote description without its candidate lines ("\r\n" line ends), and the candidates.
struct SplitDescription {
    std::string sdp;
    std::vector<std::string> candidates;  // "candidate:..."
};
SplitDescription split_remote_description(std::string_view sdp);

// A remote description read as the stack reads it: one workspace application
// section with its SHA-256 fingerprint, at most 128 candidates, an offer or an
// answer, and text the stack accepts. InvalidDescription otherwise.
struct ParsedDescription {
    SessionDescription description;  // without its candidate lines
    std::vector<std::string> candidates;
    std::string fingerprint;
};
TransportResult<ParsedDescription> parse_remote_description(const SessionDescription& remote);

// Gathers for at most 10 seconds; a fired `interrupt` ends the gathering at once with Closed.
TransportResult<SessionDescription> prepare_local_description(WebRtcPeer& peer, const SessionDescription& description,
                                                              const WaitInterrupt* interrupt = nullptr);
TransportResult<Done> admit_remote_description(WebRtcPeer& peer, const SessionDescription& remote,
                                               const SessionGrant& grant, AdmissionExpectation expectation,
                                               AdmissionState& state, std::uint64_t now);
// The connected session, its watchdog running.
TransportResult<std::shared_ptr<PeerSession>> await_peer_connection(WebRtcPeer peer);

}  // namespace vantoril::workspace_net
