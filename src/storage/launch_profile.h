#pragma once
// A saved terminal launch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/workspace.h"

namespace vantoril::storage {

struct LaunchProfile {
    std::uint64_t id = 0;
    bool own_history = false;
    std::optional<std::uint64_t> account_id;
    std::string name;
    std::uint64_t workspace = 0;  // workspace position
    std::uint64_t group = 0;      // room position in that workspace
    std::string executable;
    std::vector<std::string> args;
    bool startup = false;
    std::optional<std::string> last_session;  // left out of the text when none
    // Where its desk was dragged on the campus, in that room; left out of the
    // text when none.
    std::optional<Placement> campus_place;

    bool operator==(const LaunchProfile&) const = default;
};

}  // namespace vantoril::storage
