#pragma once
// Peer messages over an admitted session: one message out as a series of
// transport frames, and frames in until one message is whole.
#include <cstdint>
#include <string>

#include "workspace_net/network_errors.h"
#include "workspace_net/peer_connection.h"

namespace vantoril::workspace_net {

// As long as a silent path is waited for before the connection fails (consent, 30 s).
inline constexpr std::chrono::seconds kFrameSendTimeout{30};

// The caller chooses the lane (0 or 1); the message is consumed either way.
TransportResult<Done> send_fragmented_peer_message(PeerSession& session, std::string message, std::uint8_t lane);
TransportResult<AssembledMessage> receive_peer_message(PeerSession& session);

}  // namespace vantoril::workspace_net
