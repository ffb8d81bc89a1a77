#pragma once
// Where releases come from and how every update request is made.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantoril::updates {

inline constexpr const char* kRunningVersion = "0.1.4";
inline constexpr const char* kUserAgent = "Polvane/0.1.4";
// This program is built for Linux; its feed entries are keyed accordingly.
inline constexpr const char* kPlatformKey = "linux-x86_64";
inline constexpr const char* kFeedPath = "/downloads/stable.json";
inline constexpr const char* kTrustedPathPrefix = "/downloads/";

struct UpdateSite {
    std::string host;                 // lower case
    std::optional<std::uint16_t> port;  // none: the scheme's own
    std::array<std::uint8_t, 32> public_key{};
    // Test settings: an extra trusted certificate file, and addresses that
    // "host:port" resolves to (curl's resolve entries).
    std::string ca_file;
    std::vector<std::string> resolve;

    std::string origin() const;    // https://host[:port]
    std::string feed_url() const;  // origin + /downloads/stable.json
};

// The site of this build: its host and public key are build settings.
UpdateSite built_in_update_site();

}  // namespace vantoril::updates
