#pragma once
// The manager roles of one workspace as the user changes them from the
// managers section: every role paused at once, a role given, moved, removed
// or its policy replaced, and one role started or paused. Each request names
// the role revision it was built from and is refused when that moved.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

inline constexpr std::string_view kRolesChangedBeforePause = "Workspace manager roles changed; refresh before pausing";
inline constexpr std::string_view kRoleChanged = "Role changed or has an active decision";
inline constexpr std::string_view kRoleChangedOrDeciding = "Role changed or is deciding";
inline constexpr std::string_view kPolicyNeedsManager = "Policy needs an assigned manager";
inline constexpr std::string_view kScopeOutsideWorkspace = "Manager scope lies outside this workspace";
inline constexpr std::string_view kCoordinationRequested = "User requested coordination of current tasks";

bool scope_in_workspace(const ManagerScope& scope, std::uint64_t workspace_id);

// (agent, role revision) of every role whose scope lies in the workspace.
std::vector<std::pair<std::uint64_t, std::uint64_t>> workspace_role_revisions(const ManagerSnapshot& state,
                                                                             std::uint64_t workspace_id);

// Pauses every role of the workspace when `roles` lists exactly them (in any order).
Result<std::string> pause_workspace_roles(ManagerSnapshot& state, std::uint64_t workspace_id,
                                          std::vector<std::pair<std::uint64_t, std::uint64_t>> roles);

struct RoleRequest {
    ManagerScope scope;
    std::uint64_t expected_revision = 0;  // 0: the scope has no role
    std::optional<std::uint64_t> agent;   // none: remove the role
    std::optional<ManagerPolicy> policy;
};
// The scope to the agent (a replaced manager's reviews go to the new one), or
// only the policy when the request names the role's current agent.
Result<std::string> apply_role_request(ManagerSnapshot& state, std::uint64_t workspace_id, const RoleRequest& request);

// Starts (asking it to coordinate the current tasks) or pauses one role.
Result<std::string> apply_role_running(ManagerSnapshot& state, std::uint64_t workspace_id, std::uint64_t agent,
                                       std::uint64_t expected_revision, bool running);

}  // namespace vantoril::manager
