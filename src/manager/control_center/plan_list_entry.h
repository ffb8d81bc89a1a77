#pragma once
// One plan in the plan tool's list result.
#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"

namespace vantoril::manager::control_center {

struct PlanListSummary {
    std::string name;
    std::string title;
    std::optional<std::string> revision;  // content revision
    std::uint64_t bytes = 0;
    std::uint64_t updated = 0;  // modification time, Unix milliseconds
};

// {"bytes", "name", "revision" (null without one), "title", "updated"}.
json::Value plan_list_entry(const PlanListSummary& plan);

}  // namespace vantoril::manager::control_center
