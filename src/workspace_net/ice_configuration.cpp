/*
 * Builds a peer connection's network settings from two environment values and supplies the
 * transport clock. load_ice_configuration only reads the environment;
 * ice_configuration_from_values starts from the default, puts in the servers and then applies the
 * limits and the relay switch, so it also works on plain values. The clock is separate and keeps
 * its starting point in function statics.
 */
#include "workspace_net/ice_configuration.h"

#include "base/utf8.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace vantoril::workspace_net {

const json::RecordDesc& json_record(RTCIceServer*) {
    using R = RTCIceServer;
    static const json::FieldDesc fields[] = {
        json::field<&R::urls>("urls"),
        json::field<&R::username>("username"),
        json::field<&R::credential>("credential"),
    };
    // Unknown keys are skipped; the shared reader skips them iteratively and
    // without its depth limit, so only nesting in the read fields counts.
    static const json::RecordDesc desc{"struct RTCIceServer", fields, true};
    return desc;
}

IceConfiguration default_ice_configuration() { return {{}, {"0.0.0.0:0", "127.0.0.1:0"}, false}; }

Result<std::vector<RTCIceServer>> read_ice_server_list(std::string_view text) {
    return json::read_record_from_text<std::vector<RTCIceServer>>(text);
}

namespace {

// Looks at counts, byte lengths and the scheme prefix, which must be in lower case; the rest of a
// URL is not examined. An empty list passes.
bool usable_servers(const std::vector<RTCIceServer>& servers) {
    if (servers.size() > 4) return false;
    for (const RTCIceServer& server : servers) {
        if (server.urls.size() > 4) return false;
        for (const std::string& url : server.urls) {
            if (url.size() < 5 || url.size() > 2048) return false;
            if (!url.starts_with("stun:") && !url.starts_with("turn:") && !url.starts_with("turns:")) return false;
        }
    }
    return true;
}

}  // namespace

TransportResult<IceConfiguration> ice_configuration_from_values(const std::optional<std::string>& servers_json,
                                                                const std::optional<std::string>& force_relay) {
    const TransportError invalid = TransportError::of(TransportError::Kind::InvalidDescription);
    IceConfiguration config = default_ice_configuration();
    // Only an unset value selects the built-in pair; a value that is set, even to nothing, goes to
    // the reader.
    if (!servers_json) {
        config.ice_servers = {{{"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302"}, "", ""}};
    } else {
        // Both checks come before parsing, so the reader gets at most 8192 bytes of valid UTF-8.
        if (!base::is_valid_utf8(*servers_json) || servers_json->size() > 8192) return invalid;
        auto list = read_ice_server_list(*servers_json);
        if (!list) return invalid;
        config.ice_servers = std::move(*list);
    }
    if (!usable_servers(config.ice_servers)) return invalid;
    if (force_relay) {
        // "0" and an unset value leave the switch off; other text, such as "true", makes the whole
        // configuration invalid.
        if (*force_relay == "1") config.relay_only = true;
        else if (*force_relay != "0") return invalid;
    }
    return config;
}

bool has_relay_server(const IceConfiguration& config) {
    for (const RTCIceServer& server : config.ice_servers)
        for (const std::string& url : server.urls)
            if (url.starts_with("turn:") || url.starts_with("turns:")) return true;
    return false;
}

TransportResult<IceConfiguration> load_ice_configuration() {
    // Keeps unset apart from empty, and copies the text because getenv's pointer may not survive a
    // later change to the environment.
    auto read = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
    return ice_configuration_from_values(read("POLVANE_WORKSPACE_ICE_SERVERS_JSON"),
                                         read("POLVANE_WORKSPACE_FORCE_RELAY"));
}

std::uint64_t monotonic_now_ms() {
    using namespace std::chrono;
    constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
    static std::uint64_t base_ms = 0;
    static steady_clock::time_point base_instant;
    static std::once_flag once;
    // The wall clock is read only here, so later adjustments to it do not move the result.
    // call_once lets threads race to the first call and still share one starting point.
    std::call_once(once, [] {
        base_instant = steady_clock::now();
        const auto since_epoch = system_clock::now().time_since_epoch();
        base_ms = since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
    });
    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - base_instant).count();
    const auto add = static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed);
    // Compares against the room left instead of adding first, since an unsigned sum would wrap.
    // With base_ms 5 below the maximum, an add of 6 returns the maximum.
    return add > saturated - base_ms ? saturated : base_ms + add;
}

}  // namespace vantoril::workspace_net
