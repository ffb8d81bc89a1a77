/*
 * Finds the host application on this machine by reading its announcement file and connecting once
 * to the loopback port the file names. The steps run from cheap to costly: work out the path, read
 * the file up to its limit, check the JSON, then probe. The first step that fails ends discovery
 * with an empty result and no reason. A found host's capabilities go into a new connection record
 * or refresh one discovered earlier. The auto-connect choice works from its arguments alone, so
 * its caller has to keep the phase and attempt maps current.
 */
#include "applications/host_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/sha256.h"
#include "json/text_reader.h"
#include "platform/loopback.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vantoril::applications {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEndpointPrefix = "ws://127.0.0.1:";

std::optional<std::uint16_t> endpoint_port(std::string_view endpoint) {
    if (endpoint.size() < 15 || !endpoint.starts_with(kEndpointPrefix)) return std::nullopt;
    const std::string_view rest = endpoint.substr(kEndpointPrefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view port_text = rest.substr(0, slash);
    const std::string_view path = rest.substr(slash + 1);
    // Five digits at most keep the value below 100000, so the sum in the loop cannot overflow
    // before the range test. Leading zeros count towards the five: "08080" passes as 8080,
    // "008080" does not.
    if (port_text.empty() || port_text.size() > 5 || path.empty()) return std::nullopt;
    if (path.find_first_of("?#@") != std::string_view::npos) return std::nullopt;
    unsigned port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<std::string> read_at_most(const fs::path& path, std::size_t limit) {
    auto read = platform::read_regular_file(path, limit);
    // A file over the limit counts as unreadable, so a partial text never reaches the JSON check.
    if (!read || read->over_limit) return std::nullopt;
    return std::move(read->bytes);
}

}  // namespace

std::optional<fs::path> host_announcement_path(const platform::EnvLookup& env) {
    // An unset, empty or relative value is passed over. A relative XDG_DATA_HOME therefore falls
    // through to HOME, and the result never depends on the working directory.
    auto absolute = [](const std::optional<std::string>& v) { return v && !v->empty() && v->front() == '/'; };
    fs::path base;
    if (const auto data = env("XDG_DATA_HOME"); absolute(data)) base = *data;
    else if (const auto home = env("HOME"); absolute(home)) base = fs::path(*home) / ".local" / "share";
    else return std::nullopt;
    return base / "Brinmarsh" / "Agent" / "host.json";
}

// An empty array gives an empty list, not none; the lower bound of one entry is kept by
// read_host_announcement. Order and repeated entries are preserved.
std::optional<std::vector<std::string>> read_capability_list(const json::Value& capabilities) {
    if (!capabilities.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json::Value& item : capabilities.as_array()) {
        if (!item.is_string() || item.as_string().empty() || item.as_string().size() > 128) return std::nullopt;
        out.push_back(item.as_string());
    }
    return out;
}

std::optional<HostAnnouncement> read_host_announcement(std::string_view bytes) {
    if (bytes.size() > kHostFileLimit) return std::nullopt;
    auto parsed = json::parse_bytes(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Value& root = *parsed;
    const json::Value* version = root.find("version");
    // The kind is tested before the number is read, so a version written as the text "1" is
    // refused.
    if (!version || version->kind() != json::Kind::Unsigned || version->as_u64() != 1) return std::nullopt;
    const json::Value* app = root.find("appId");
    if (!app || !app->is_string() || app->as_string() != "brinmarsh") return std::nullopt;
    const json::Value* pairing = root.find("discoveryPairing");
    if (!pairing || !pairing->is_bool() || !pairing->as_bool()) return std::nullopt;
    const json::Value* endpoint = root.find("endpoint");
    if (!endpoint || !endpoint->is_string()) return std::nullopt;
    const auto port = endpoint_port(endpoint->as_string());
    if (!port) return std::nullopt;
    const json::Value* capabilities = root.find("capabilities");
    if (!capabilities || !capabilities->is_array()) return std::nullopt;
    const auto& list = capabilities->as_array();
    if (list.size() < 1 || list.size() > 128) return std::nullopt;
    auto read = read_capability_list(*capabilities);
    if (!read) return std::nullopt;
    return HostAnnouncement{*port, std::move(*read)};
}

std::optional<DiscoveredHost> discover_local_host(const platform::EnvLookup& env) {
    const auto path = host_announcement_path(env);
    if (!path) return std::nullopt;
    const auto bytes = read_at_most(*path, kHostFileLimit);
    if (!bytes) return std::nullopt;
    // The capabilities are checked with the rest of the file, before the
    // probe: a file that cannot give a host costs no connect.
    auto announcement = read_host_announcement(*bytes);
    if (!announcement) return std::nullopt;
    platform::SocketAddress address;
    address.bytes[0] = 127;
    address.bytes[3] = 1;
    address.port = announcement->port;
    if (!platform::connect_with_timeout(address, kHostProbeTimeout)) return std::nullopt;  // closed at once
    return DiscoveredHost{*path, std::move(announcement->capabilities)};
}

std::optional<DiscoveredHost> discover_local_host() {
    return discover_local_host([](const char* name) { return platform::get_env(name); });
}

std::optional<ConnectionConfig> build_discovered_connection_config(const std::optional<DiscoveredHost>& host,
                                                                   const fs::path& registry_path,
                                                                   const std::vector<ConnectionConfig>& connections,
                                                                   std::uint64_t workspace_id) {
    if (!host) return std::nullopt;
    // The same connection ID in another workspace does not block the offer; only the pair of
    // workspace and ID has to be new.
    for (const auto& c : connections)
        if (c.workspace_id == workspace_id && c.connection_id == "brinmarsh") return std::nullopt;
    // The runner key is repeatable: the same registry path and workspace give the same key, and
    // another workspace changes the seed. The prefix takes 10 characters and the hash 64, so the
    // cut to 60 keeps the first 50 hash digits.
    const std::string seed = json::lossy_utf8(registry_path.native()) + ":" + std::to_string(workspace_id);
    ConnectionConfig config = new_connection_config(workspace_id, "brinmarsh", "Brinmarsh",
                                                    ("quarryden-" + base::sha256_hex(seed)).substr(0, 60));
    config.requested_capabilities = host->capabilities;
    config.discovery_path = json::lossy_utf8(host->host_file.native());
    config.auto_discovered = true;
    config.auto_connect = true;
    return config;
}

// Replaces only the requested capabilities; the name, runner key and connect flags stay as they
// are. A connection that was not discovered, or has no discovery path, is left untouched.
void refresh_discovered_capabilities(ConnectionConfig& config, const DiscoveredHost& host) {
    if (!config.auto_discovered || !config.discovery_path) return;
    // Component by component, so doubled separators do not matter.
    const fs::path a = fs::path(*config.discovery_path);
    // Passing both end iterators makes the lengths count too: "/a//b" matches "/a/b", but "/a"
    // does not.
    if (!std::equal(a.begin(), a.end(), host.host_file.begin(), host.host_file.end(),
                    [](const fs::path& x, const fs::path& y) { return x == y; }))
        return;
    config.requested_capabilities = host.capabilities;
}

std::optional<ConnectionKey> select_auto_connect_candidate(
    const std::map<ConnectionKey, ConnectionPhase>& phases,
    const std::map<ConnectionKey, std::chrono::steady_clock::time_point>& last_attempts,
    std::chrono::steady_clock::time_point now, const ConnectionKey& key, const ConnectionConfig& config) {
    if (!config.auto_connect || !config.auto_discovered) return std::nullopt;
    // A key with no recorded phase passes like a disconnected one, and so does a failed
    // connection, which is how it gets retried.
    if (auto it = phases.find(key);
        it != phases.end() && (it->second == ConnectionPhase::Connecting || it->second == ConnectionPhase::Connected))
        return std::nullopt;
    // The cast drops the fraction, so 29.9 s counts as 29 and still waits, while exactly 30 s is
    // due. A key without an earlier attempt is due at once. The map is only read here: unless the
    // caller records the new attempt, the next call gives the key again.
    if (auto it = last_attempts.find(key);
        it != last_attempts.end() && std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count() < 30)
        return std::nullopt;
    return key;
}

Result<void> validate_host_discovery_references(const ConnectionConfig& config) {
    for (const auto& [reference, label] : {std::pair{&config.discovery_path, "Invalid bounded discovery path"},
                                           std::pair{&config.credential_path, "Invalid bounded credential reference"}})
        if (*reference && ((*reference)->size() > 4096 || (*reference)->find('\0') != std::string::npos))
            return fail(label);
    return {};
}

}  // namespace vantoril::applications
