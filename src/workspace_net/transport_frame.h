#pragma once
// The binary frame of one transport fragment on the data channel
// (big-endian integers, one frame per data-channel message).
#include <string>
#include <string_view>

#include "workspace_net/network_errors.h"
#include "workspace_net/transport_contract.h"

namespace vantoril::workspace_net {

inline constexpr std::size_t kMaxFrameBytes = 16'544;

// InvalidFrame when the fragment carries more than 16 KiB.
TransportResult<std::string> encode_transport_frame(const TransportFragment& fragment);
// InvalidFrame, or the contract error InvalidIdentifier of an identifier.
TransportResult<TransportFragment> decode_transport_frame(std::string_view frame);

}  // namespace vantoril::workspace_net
