/*
 * Applies role changes to a ManagerSnapshot after comparing the request with the roles as they
 * stand now. Pausing compares the whole list of agents and revisions, while the two single-role
 * functions check one scope or agent and refuse while a decision is active. The changes themselves
 * are made by helpers declared elsewhere, so the checks here have to run before those calls.
 */
#include "manager/manager_host_roles.h"

#include <algorithm>

#include "manager/manager_control.h"
#include "manager/manager_events.h"
#include "manager/manager_policy.h"
#include "manager/manager_roles.h"

namespace vantoril::manager {

bool scope_in_workspace(const ManagerScope& scope, std::uint64_t workspace_id) {
    return workspace_of(scope) == workspace_id;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> workspace_role_revisions(const ManagerSnapshot& state,
                                                                             std::uint64_t workspace_id) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const ManagerRecord& m : state.managers)
        if (scope_in_workspace(m.scope, workspace_id)) out.emplace_back(m.agent_id, m.role_revision);
    return out;
}

Result<std::string> pause_workspace_roles(ManagerSnapshot& state, std::uint64_t workspace_id,
                                          std::vector<std::pair<std::uint64_t, std::uint64_t>> roles) {
    auto current = workspace_role_revisions(state, workspace_id);
    // Both lists are sorted so that their order does not matter, but extra, missing or repeated
    // pairs still do: (7,2) listed twice does not match a single (7,2).
    std::sort(current.begin(), current.end());
    std::sort(roles.begin(), roles.end());
    if (current != roles) return fail(std::string(kRolesChangedBeforePause));
    pause_managers_in_scope(state, ManagerScope{WorkspaceScope{workspace_id}});
    return std::string("Workspace manager dispatch paused");
}

Result<std::string> apply_role_request(ManagerSnapshot& state, std::uint64_t workspace_id, const RoleRequest& r) {
    if (!scope_in_workspace(r.scope, workspace_id)) return fail(std::string(kScopeOutsideWorkspace));
    const ManagerRecord* current = role_of_scope(state, r.scope);
    // An unassigned scope must be requested with revision 0, so a request built on revision 3 is
    // refused once that role is gone.
    if (current ? (current->role_revision != r.expected_revision || current->active_decision_id)
                : r.expected_revision != 0)
        return fail(std::string(kRoleChanged));
    // An empty agent never equals the current one, so a removal goes through assign_manager_role.
    // Naming the current agent without a policy does so too.
    const bool policy_only = current && r.agent == current->agent_id && r.policy;
    if (!policy_only) VANTORIL_TRY(assign_manager_role(state, r.scope, r.agent, r.agent));
    if (r.policy) {
        VANTORIL_TRY(validate_manager_policy(*r.policy));
        if (!r.agent) return fail(std::string(kPolicyNeedsManager));
        VANTORIL_TRY(update_manager_policy(state, *r.agent, *r.policy));
    }
    return std::string("Host role updated");
}

Result<std::string> apply_role_running(ManagerSnapshot& state, std::uint64_t workspace_id, std::uint64_t agent,
                                       std::uint64_t expected_revision, bool running) {
    (void)release_stale_active_decision(state, agent);
    // The release above runs first because a decision still recorded as active would keep the role
    // from matching here.
    const auto role = std::find_if(state.managers.begin(), state.managers.end(), [&](const ManagerRecord& m) {
        return m.agent_id == agent && m.role_revision == expected_revision && !m.active_decision_id &&
               scope_in_workspace(m.scope, workspace_id);
    });
    if (role == state.managers.end()) return fail(std::string(kRoleChangedOrDeciding));
    VANTORIL_TRY(set_manager_running(state, agent, running));
    // Pausing enqueues nothing; the event belongs to a start, once the role has been set running.
    if (running) VANTORIL_TRY(enqueue_manager_event_flagged(state, agent, kCoordinationRequested));
    return std::string("Host role state updated");
}

}  // namespace vantoril::manager
