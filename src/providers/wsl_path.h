#pragma once
// Project folders inside a WSL distribution, written as paths of its network share.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantoril::providers {

struct WslLocation {
    std::string distribution;
    std::string linux_path;
    bool operator==(const WslLocation&) const = default;
};

inline constexpr std::string_view invalid_wsl_path_sentence =
    "Invalid WSL project path; select the project folder again.";

// None: not a WSL path (a plain local path). A failure: a WSL path that is malformed.
Result<std::optional<WslLocation>> parse_wsl_unc_path(std::string_view path);

}  // namespace vantoril::providers
