#pragma once
// The signed release feed: its records, the checks on them, and the check
// that fetches and verifies it.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "updates/update_site.h"

namespace vantoril::json {
struct RecordDesc;
}

namespace vantoril::updates {

inline constexpr std::size_t kFeedLimit = 65536;
inline constexpr std::size_t kNotesLimit = 8192;
inline constexpr std::size_t kAssetLimit = 8;
inline constexpr std::uint64_t kInstallerSizeLimit = 2147483648ULL;

struct Envelope {
    std::string payload;
    std::string signature;
};

struct Asset {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const Asset&) const = default;
};

struct Release {
    std::string version;
    std::string notes;
    std::map<std::string, Asset> assets;
    bool operator==(const Release&) const = default;
};

const json::RecordDesc& json_record(Envelope*);
const json::RecordDesc& json_record(Asset*);
const json::RecordDesc& json_record(Release*);

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

// Three dot-separated decimal fields.
Result<Version> parse_version(std::string_view text);
// Bytes spelled in hexadecimal (either case); an empty text is no bytes.
Result<std::vector<std::uint8_t>> decode_hex_digest(std::string_view text);
// A trusted download address on the site, or why not.
Result<void> check_update_address(std::string_view address, const UpdateSite& site);

struct NoUpdate {};
using CheckOutcome = std::variant<NoUpdate, Release>;

// Steps after the fetch: the signature first, then the payload.
Result<CheckOutcome> verify_feed(std::string_view body, const UpdateSite& site);
// Fetches the feed and verifies it. Blocking; the update worker's.
Result<CheckOutcome> check_for_update(const UpdateSite& site);

// The release's asset for this platform.
const Asset* platform_asset(const Release& release);

}  // namespace vantoril::updates
