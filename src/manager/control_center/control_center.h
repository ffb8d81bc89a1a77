#pragma once
// The control center: one size-bounded, revisioned JSON document of a
// workspace's manager state, read by agents through the inspect tool.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"
#include "base/result.h"
#include "manager/manager_inspection.h"

namespace vantoril::manager::control_center {

// The limits of one build attempt.
struct ProjectionBudget {
    std::uint64_t detail_limit = 0;
    std::uint64_t blocked_limit = 0;
    std::uint64_t needs_me_limit = 0;
    std::uint64_t communication_limit = 0;
    bool include_display_text = false;
};

// Tried in order until the compact document fits the response budget.
inline constexpr std::array<ProjectionBudget, 4> kProjectionBudgets = {{
    {8, 128, 128, 32, true},
    {8, 128, 128, 32, false},
    {4, 64, 64, 16, false},
    {0, 32, 32, 8, false},
}};
inline constexpr std::uint64_t kResponseBudget = 245760;

// The document without `revision`, `changed_since` and `generated_at_ms`.
json::Value build_control_center_document(const json::Value& state_view, const ProjectionBudget& budget);

// The whole document: the first budget that fits, its revision, `changed_since`
// against the caller's revision and the time of `now`.
Result<json::Value> build_control_center_projection(const json::Value& state_view,
                                                    const std::optional<std::string>& since_revision,
                                                    std::chrono::system_clock::time_point now);
Result<json::Value> build_control_center_projection(const json::Value& state_view,
                                                    const std::optional<std::string>& since_revision);

// The projection as the inspect dispatcher takes it.
ControlCenterView control_center_view();

}  // namespace vantoril::manager::control_center
