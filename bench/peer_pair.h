/*
 * Runs both ends of a peer handshake in one process and hands back the two open sessions. The
 * viewer's offer is admitted by the host, whose answer is admitted by the viewer, and each
 * admission gets a locally built grant. Those grants and the expectation repeat the same identity
 * strings, so change them together.
 */
#pragma once
// Two WebRTC peers joined on loopback (ICE, DTLS, SCTP, no STUN) for the
// benchmarks that send through the workspace transport.
#include <future>
#include <memory>
#include <string>

#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace vantoril::bench {

inline workspace_net::IceConfiguration loopback_only() {
    workspace_net::IceConfiguration config;
    // Port 0 lets the system pick a free port, so both peers can bind the same address.
    config.bind_addresses = {"127.0.0.1:0"};
    return config;
}

inline workspace_net::SessionGrant grant_naming(const std::string& fingerprint, const std::string& nonce) {
    // With now at 100'000 ms, the grant's two times are 99'000 and 159'000.
    const std::uint64_t now = workspace_net::monotonic_now_ms();
    workspace_net::SessionGrantWire w{1,     "sess-b",    "acct-1", "viewer-dev", "host-dev", "ws-1",        "inc-1", 1,
                                      nonce, fingerprint, 1,        now - 1'000,  now + 59'000};
    return workspace_net::build_session_grant(w).value();
}

struct PeerPair {
    std::shared_ptr<workspace_net::PeerSession> viewer, host;
};

// Offer to open channel on both sides.
inline PeerPair connect_peer_pair() {
    using namespace workspace_net;
    auto viewer = create_webrtc_peer(loopback_only()).value();
    auto host = create_webrtc_peer(loopback_only()).value();
    const AdmissionExpectation expect{"acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", "", 1, 1};
    AdmissionState host_state, viewer_state;
    auto offer = prepare_local_description(viewer, viewer.connection->create_offer().value()).value();
    (void)admit_remote_description(host, offer, grant_naming(viewer.connection->local_fingerprint(), "n-h"), expect,
                                   host_state, monotonic_now_ms());
    // The host answers only after taking in the offer; this grant names the host's fingerprint
    // because the host wrote the answer.
    auto answer = prepare_local_description(host, host.connection->create_answer().value()).value();
    (void)admit_remote_description(viewer, answer, grant_naming(host.connection->local_fingerprint(), "n-v"), expect,
                                   viewer_state, monotonic_now_ms());
    // The host waits on its own thread so that both ends wait at once; mutable lets the lambda
    // move its captured peer out.
    auto host_session =
        std::async(std::launch::async, [h = std::move(host)]() mutable { return await_peer_connection(std::move(h)); });
    auto viewer_session = await_peer_connection(std::move(viewer));
    return {viewer_session.value(), host_session.get().value()};
}

}  // namespace vantoril::bench
