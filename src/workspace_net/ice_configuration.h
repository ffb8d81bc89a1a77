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
#include "workspace_net/network_errors.h"

namespace vantoril::workspace_net {

// One ICE server, as the WebRTC standard names it. Unknown keys ignored.
struct RTCIceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
    bool operator==(const RTCIceServer&) const = default;
};
const json::RecordDesc& json_record(RTCIceServer*);

// The network settings of one peer connection. The default below and the form
// loaded from the environment are this one record, so the loader keeps the
// default's bind addresses and replaces only the servers and the relay switch.
struct IceConfiguration {
    std::vector<RTCIceServer> ice_servers;
    std::vector<std::string> bind_addresses;  // "host:port"
    bool relay_only = false;
    bool operator==(const IceConfiguration&) const = default;
};

// No ICE server; every IPv4 interface then the loopback, ports chosen by the system.
IceConfiguration default_ice_configuration();

// The value of POLVANE_WORKSPACE_ICE_SERVERS_JSON: one JSON array of servers.
Result<std::vector<RTCIceServer>> read_ice_server_list(std::string_view text);

// From the two environment values (none: not set): the default configuration
// with the servers (the built-in STUN pair when none is set) and the relay
// switch. Every failure is InvalidDescription, without its cause.
TransportResult<IceConfiguration> ice_configuration_from_values(const std::optional<std::string>& servers_json,
                                                                const std::optional<std::string>& force_relay);

// Forced relay needs a TURN server; checked when a peer connection is built.
bool has_relay_server(const IceConfiguration& config);

// The same from POLVANE_WORKSPACE_ICE_SERVERS_JSON and POLVANE_WORKSPACE_FORCE_RELAY,
// read afresh at each call.
TransportResult<IceConfiguration> load_ice_configuration();

// The transport clock: the wall clock in ms captured once per process plus the
// monotonic time elapsed since, saturating; never goes backwards.
std::uint64_t monotonic_now_ms();

}  // namespace vantoril::workspace_net
