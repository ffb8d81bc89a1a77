#pragma once
// The sentences the discovery section shows for the handle's state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/discovery_runtime.h"

namespace vantoril::account {

struct DiscoveryStatusText {
    std::string_view heading;   // strong; empty for a spinner line
    std::string_view sentence;  // plain; for a spinner line, its text
    bool spinner = false;
};
DiscoveryStatusText discovery_status_text(DiscoveryStatus status, bool discovery_on);

// The red detail line for the last outcome; empty for a success (12) or any other code.
std::string_view discovery_detail_text(std::uint8_t last_outcome);

// How old the directory is; `now` none when the clock cannot be read.
std::string directory_age_text(std::optional<std::uint64_t> now, std::uint64_t confirmed_at);

}  // namespace vantoril::account
