#pragma once
// Bounds of a manager policy, policy replacement, runs and worker templates.
#include <cstdint>
#include <string>
#include <string_view>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::string_view kPolicyBoundsRefusal =
    "Manager policy exceeds instructions, concurrency, turn, retry, schedule, or template limits";

// Every bound of the policy at once; any failure gives the one refusal.
Result<void> validate_manager_policy(const ManagerPolicy& policy);

// Replaces the role's policy, raises its role revision, drops its active
// decision and its unacknowledged events.
Result<void> update_manager_policy(ManagerSnapshot& state, std::uint64_t manager_id, const ManagerPolicy& policy);

// Starts (run) or explicitly pauses (!run) the manager's run.
Result<void> set_manager_running(ManagerSnapshot& state, std::uint64_t manager_id, bool run);

// Appends a worker template; the id comes from the shared counter.
Result<std::uint64_t> create_worker_template(ManagerSnapshot& state, std::uint64_t workspace_id,
                                             std::uint64_t group_id, std::string_view name, ProviderCli provider,
                                             std::string_view model, bool allow_edits);

}  // namespace vantoril::manager
