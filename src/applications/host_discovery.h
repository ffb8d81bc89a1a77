#pragma once
// The local host application: its announcement file under the user's data
// folder, the record the connections page offers for it, and when an
// auto-discovered connection is due for an automatic connect.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/value.h"
#include "platform/environment.h"

namespace vantoril::applications {

struct DiscoveredHost {
    std::filesystem::path host_file;
    std::vector<std::string> capabilities;  // 1 to 128, each 1 to 128 bytes, in order
    bool operator==(const DiscoveredHost&) const = default;
};

inline constexpr std::size_t kHostFileLimit = 16384;
inline constexpr std::chrono::milliseconds kHostProbeTimeout{150};

// "Brinmarsh/Agent/host.json" under XDG_DATA_HOME (absolute), else under
// ~/.local/share: the Linux counterpart of Windows' LOCALAPPDATA. None
// without either.
std::optional<std::filesystem::path> host_announcement_path(const platform::EnvLookup& env);

struct HostAnnouncement {
    std::uint16_t port = 0;
    std::vector<std::string> capabilities;
};
// The announcement's `capabilities` array as texts, when every element is a
// string of 1 to 128 bytes; none at the first element that is not.
std::optional<std::vector<std::string>> read_capability_list(const json::Value& capabilities);

// Checks the announcement's bytes: at most 16,384, version 1 (an integer),
// appId "brinmarsh", discoveryPairing true, endpoint "ws://127.0.0.1:PORT/PATH",
// capabilities; other keys are ignored.
std::optional<HostAnnouncement> read_host_announcement(std::string_view bytes);

// Reads the announcement and probes 127.0.0.1 at its port for 150 ms; none
// on any failure. Blocks: only for a background thread.
std::optional<DiscoveredHost> discover_local_host(const platform::EnvLookup& env);
std::optional<DiscoveredHost> discover_local_host();

// The record offered for the workspace: none without a host or when the
// workspace already has a connection "brinmarsh". The runner key comes from
// the registry file's path and the workspace.
std::optional<ConnectionConfig> build_discovered_connection_config(const std::optional<DiscoveredHost>& host,
                                                                   const std::filesystem::path& registry_path,
                                                                   const std::vector<ConnectionConfig>& connections,
                                                                   std::uint64_t workspace_id);

// Takes the host's capabilities when the connection was discovered from the
// same announcement file (compared as paths).
void refresh_discovered_capabilities(ConnectionConfig& config, const DiscoveredHost& host);

// The connection's discovery path, then its credential reference: each, when
// present, at most 4,096 bytes without NUL; only the first failure is told.
Result<void> validate_host_discovery_references(const ConnectionConfig& config);

using ConnectionKey = std::pair<std::uint64_t, std::string>;  // workspace, connection

// The key when an auto-discovered connection with autoConnect is neither
// connecting nor connected and its last automatic attempt is 30 s or more ago.
std::optional<ConnectionKey> select_auto_connect_candidate(
    const std::map<ConnectionKey, ConnectionPhase>& phases,
    const std::map<ConnectionKey, std::chrono::steady_clock::time_point>& last_attempts,
    std::chrono::steady_clock::time_point now, const ConnectionKey& key, const ConnectionConfig& config);

}  // namespace vantoril::applications
