#include "workspace_net/ice_configuration.h"

#include "base/utf8.h"

namespace vantoril::workspace_net {

const json::RecordDesc& json_record(RTCIceServer*) {
    using R = RTCIceServer;
    static const json::FieldDesc fields[] = {
        json::field<&R::urls>("urls"),
        json::field<&R::username>("username"),
        json::field<&R::credential>("credential"),
    };
    static const json::RecordDesc desc{"struct RTCIceServer", fields, true};
    return desc;
}

PeerNetworkConfig default_peer_network_config() { return {{}, {"0.0.0.0:0", "127.0.0.1:0"}, false}; }

Result<std::vector<RTCIceServer>> read_ice_server_list(std::string_view text) {
    return json::read_from_text<std::vector<RTCIceServer>>(text);
}

Result<PeerNetworkConfig> load_ice_configuration(const std::optional<std::string>& servers_json,
                                                 const std::optional<std::string>& force_relay) {
    PeerNetworkConfig config = default_peer_network_config();
    if (!servers_json) {
        config.ice_servers = {{{"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302"}, "", ""}};
    } else {
        if (!base::is_valid_utf8(*servers_json))
            return fail("POLVANE_WORKSPACE_ICE_SERVERS_JSON is not valid Unicode");
        if (servers_json->size() > 8192) return fail("POLVANE_WORKSPACE_ICE_SERVERS_JSON is longer than 8192 bytes");
        auto list = read_ice_server_list(*servers_json);
        if (!list) return fail("POLVANE_WORKSPACE_ICE_SERVERS_JSON is invalid: " + list.error());
        config.ice_servers = std::move(*list);
    }
    if (config.ice_servers.size() > 4) return fail("At most 4 ICE servers are allowed");
    for (const RTCIceServer& server : config.ice_servers) {
        if (server.urls.size() > 4) return fail("At most 4 URLs are allowed per ICE server");
        for (const std::string& url : server.urls) {
            if (url.size() < 5 || url.size() > 2048) return fail("An ICE server URL must be 5 to 2048 bytes long");
            if (!url.starts_with("stun:") && !url.starts_with("turn:") && !url.starts_with("turns:"))
                return fail("An ICE server URL must begin with stun:, turn: or turns:");
        }
    }
    if (force_relay) {
        if (*force_relay == "1") config.force_relay = true;
        else if (*force_relay != "0") return fail("POLVANE_WORKSPACE_FORCE_RELAY must be 0 or 1");
    }
    return config;
}

bool has_relay_server(const PeerNetworkConfig& config) {
    for (const RTCIceServer& server : config.ice_servers)
        for (const std::string& url : server.urls)
            if (url.starts_with("turn:") || url.starts_with("turns:")) return true;
    return false;
}

}  // namespace vantoril::workspace_net
