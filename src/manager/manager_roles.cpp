/*
 * Assigns, replaces, removes and pauses manager roles, each tied to a workspace or to one group in
 * it. An assignment first checks the new manager, then returns early if nothing would change, then
 * hands the outgoing manager's open reviews to a replacement. Only after that does it swap the
 * role record, drop the outgoing manager's pending events and write the audit record. Scope
 * lookups compare exactly, while pausing a workspace also reaches its groups.
 */
#include "manager/manager_roles.h"

#include <algorithm>

#include "manager/manager_audit.h"
#include "manager/manager_validation.h"

namespace vantoril::manager {
namespace {

// A review stays active until the task is Done, Failed or Cancelled, so a task that has not
// started yet counts too.
bool active_review(const ManagedTask& t, std::uint64_t agent) {
    return t.reviewer_id == agent && t.state != ManagedTaskState::Done && t.state != ManagedTaskState::Failed &&
           t.state != ManagedTaskState::Cancelled;
}

}  // namespace

// The first match is enough, since assign_manager_role refuses a second role for the same agent.
ManagerRecord* role_of(ManagerSnapshot& state, std::uint64_t agent_id) {
    for (ManagerRecord& m : state.managers)
        if (m.agent_id == agent_id) return &m;
    return nullptr;
}

std::uint64_t workspace_of(const ManagerScope& scope) {
    if (const auto* w = std::get_if<WorkspaceScope>(&scope.value)) return w->workspace_id;
    // A scope that is not a workspace has to be a group here; std::get throws on any other
    // alternative.
    return std::get<GroupScope>(scope.value).workspace_id;
}

// The worker limit of 32 and daily allowance of 10000 equal the values that restart recovery
// writes into older policies, so change them together.
ManagerPolicy default_manager_policy() {
    ManagerPolicy p;
    p.mode = ManagerMode::OnDemand;
    p.max_active_workers = 32;
    p.max_turns_per_run = 50;
    p.max_turns_per_minute = 10;
    p.retry_attempts = 2;
    p.daily_turn_allowance = 10000;
    p.require_review = true;
    p.max_peer_hops = 8;
    return p;
}

std::string scope_debug_text(const ManagerScope& scope) {
    if (const auto* w = std::get_if<WorkspaceScope>(&scope.value))
        return "Workspace { workspace_id: WorkspaceId(" + std::to_string(w->workspace_id) + ") }";
    const auto& g = std::get<GroupScope>(scope.value);
    return "Group { workspace_id: WorkspaceId(" + std::to_string(g.workspace_id) + "), group_id: GroupId(" +
           std::to_string(g.group_id) + ") }";
}

// A workspace scope does not match a group inside it; both can have their own manager.
const ManagerRecord* role_of_scope(const ManagerSnapshot& state, const ManagerScope& scope) {
    for (const ManagerRecord& m : state.managers)
        if (m.scope == scope) return &m;
    return nullptr;
}

// An empty manager removes the role. Tasks are updated one by one during the handover, so an error
// can follow earlier changes; this is where the candidate copy matters.
Result<void> assign_manager_role(ManagerSnapshot& state, const ManagerScope& scope,
                                 std::optional<std::uint64_t> manager,
                                 std::optional<std::uint64_t> replacement_reviewer) {
    const std::uint64_t workspace = workspace_of(scope);
    if (manager) {
        const AgentRecord* agent = nullptr;
        for (const AgentRecord& a : state.agents)
            if (a.id == *manager && is_live_agent(a)) {
                agent = &a;
                break;
            }
        if (!agent) return fail("Manager must be an active structured agent");
        // An agent in workspace 3, group 5 fits the scope of workspace 3 or of its group 5, but
        // not of group 6.
        bool fits = agent->workspace_id == workspace;
        if (const auto* g = std::get_if<GroupScope>(&scope.value)) fits = fits && agent->group_id == g->group_id;
        if (!fits) return fail("Manager must belong to the selected workspace and group scope");
        // A role in this same scope is let through, so naming the current manager again reaches
        // the early return below.
        for (const ManagerRecord& m : state.managers)
            if (m.agent_id == *manager && !(m.scope == scope))
                return fail("One agent cannot hold more than one manager role");
    }
    const ManagerRecord* current = role_of_scope(state, scope);
    // Naming the current manager again keeps its policy, run state and role revision, and ignores
    // any replacement reviewer.
    if (current && manager == current->agent_id) return {};
    if (!current && !manager) return {};
    // The id is copied because the record behind current is erased further down.
    const std::optional<std::uint64_t> outgoing = current ? std::optional(current->agent_id) : std::nullopt;
    bool affected = false;
    if (outgoing)
        for (const ManagedTask& t : state.tasks) affected = affected || active_review(t, *outgoing);
    if (affected && !replacement_reviewer)
        return fail(
            "Changing this manager would orphan active reviews; choose a replacement reviewer or cancel those tasks");
    if (replacement_reviewer) {
        const bool eligible = std::any_of(state.agents.begin(), state.agents.end(), [&](const AgentRecord& a) {
            return a.id == *replacement_reviewer && a.workspace_id == workspace;
        });
        if (!eligible) return fail("Replacement reviewer is not eligible in this workspace");
        // With no outgoing manager there are no reviews to move, and the replacement has only been
        // checked.
        if (outgoing)
            for (ManagedTask& t : state.tasks) {
                if (!active_review(t, *outgoing)) continue;
                if (t.assignee_id == replacement_reviewer)
                    return fail("A replacement reviewer cannot review its own assignment");
                t.reviewer_id = replacement_reviewer;
                // The new revision affects worker reports: a task going from 7 to 8 still accepts
                // 7 while Running, but a Queued one then needs 8.
                t.revision = saturating_next(t.revision);
            }
    }
    if (outgoing)
        std::erase_if(state.managers, [&](const ManagerRecord& m) { return m.scope == scope; });
    if (manager) {
        // The new manager starts Paused with default policy; nothing carries over from the
        // previous role.
        ManagerRecord role;
        role.agent_id = *manager;
        role.scope = scope;
        role.role_revision = allocate_id(state);
        role.state = ManagerRunState::Paused;
        role.policy = default_manager_policy();
        state.managers.push_back(std::move(role));
    }
    // Events waiting for the outgoing manager are discarded, not passed to the successor.
    if (outgoing)
        std::erase_if(state.pending_events, [&](const PendingManagerEvent& e) { return e.manager_id == *outgoing; });
    append_audit_record(state, "user", "set_manager",
                        scope_debug_text(scope) + " -> " +
                            (manager ? "Some(AgentId(" + std::to_string(*manager) + "))" : std::string("None")));
    return {};
}

// A workspace scope covers every manager in that workspace, group managers included; a group scope
// covers only its exact match.
void pause_managers_in_scope(ManagerSnapshot& state, const ManagerScope& scope) {
    for (ManagerRecord& m : state.managers) {
        bool covered = false;
        if (const auto* w = std::get_if<WorkspaceScope>(&scope.value))
            covered = workspace_of(m.scope) == w->workspace_id;
        else
            covered = m.scope == scope;
        if (!covered) continue;
        m.state = ManagerRunState::Paused;
        // If this flag stayed set, restart recovery would turn the paused manager back to Running.
        m.wake_on_report = false;
        m.active_decision_id.reset();
    }
}

}  // namespace vantoril::manager
