#pragma once
// The ICE servers and network settings of a workspace peer connection: the
// default configuration, the server list from the environment with its
// limits, and the relay switch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace vantoril::workspace_net {

// One ICE server, as the WebRTC standard names it. Unknown keys ignored.
struct RTCIceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
    bool operator==(const RTCIceServer&) const = default;
};
const json::RecordDesc& json_record(RTCIceServer*);

struct PeerNetworkConfig {
    std::vector<RTCIceServer> ice_servers;
    std::vector<std::string> bind_addresses;  // "host:port"
    bool force_relay = false;
    bool operator==(const PeerNetworkConfig&) const = default;
};

// No ICE server; every IPv4 interface then the loopback, ports chosen by the system.
PeerNetworkConfig default_peer_network_config();

// The value of POLVANE_WORKSPACE_ICE_SERVERS_JSON: one JSON array of servers.
Result<std::vector<RTCIceServer>> read_ice_server_list(std::string_view text);

// From the two environment values (none: not set): the default configuration
// with the servers (the built-in STUN pair when none is set) and the relay switch.
Result<PeerNetworkConfig> load_ice_configuration(const std::optional<std::string>& servers_json,
                                                 const std::optional<std::string>& force_relay);

// Forced relay needs a TURN server; checked when a peer connection is built.
bool has_relay_server(const PeerNetworkConfig& config);

// The same from POLVANE_WORKSPACE_ICE_SERVERS_JSON and POLVANE_WORKSPACE_FORCE_RELAY,
// read afresh at each call. Failure: the reason (a connection task reports it
// as InvalidDescription).
Result<PeerNetworkConfig> load_ice_configuration_from_environment();

// The transport clock: the wall clock in ms captured once per process plus the
// monotonic time elapsed since, saturating; never goes backwards.
std::uint64_t monotonic_now_ms();

}  // namespace vantoril::workspace_net
