#pragma once
// Manager roles: given to an agent, moved or removed for one scope, and paused
// for a scope at once. Callers wanting all-or-nothing use a candidate copy.
#include <cstdint>
#include <optional>
#include <string>

#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

ManagerPolicy default_manager_policy();

// Workspace { workspace_id: WorkspaceId(3) } or
// Group { workspace_id: WorkspaceId(3), group_id: GroupId(5) }.
std::string scope_debug_text(const ManagerScope& scope);

// The manager record of the agent, if it holds a role.
ManagerRecord* role_of(ManagerSnapshot& state, std::uint64_t agent_id);
// The workspace a scope lies in.
std::uint64_t workspace_of(const ManagerScope& scope);

// The role of exactly this scope, if any.
const ManagerRecord* role_of_scope(const ManagerSnapshot& state, const ManagerScope& scope);

Result<void> assign_manager_role(ManagerSnapshot& state, const ManagerScope& scope,
                                 std::optional<std::uint64_t> manager, std::optional<std::uint64_t> replacement_reviewer);

void pause_managers_in_scope(ManagerSnapshot& state, const ManagerScope& scope);

}  // namespace vantoril::manager
