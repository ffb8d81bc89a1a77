/*
 * Filters the lists of a ManagerSnapshot, an event or outcome list or a plan index down to what
 * belongs to one workspace, one manager or a set of ids. Most collectors hand a predicate to
 * select, which scans in list order and returns pointers to the stored records. Records that carry
 * only a task, agent or group id are joined to their workspace by a second scan. The functions
 * change nothing, and a caller must use the returned pointers before the lists they point into
 * change.
 */
#include "manager/manager_export.h"

#include <algorithm>
#include <variant>

#include "manager/manager_roles.h"

namespace vantoril::manager {
namespace {

// The id and the workspace must match in the same record, so a known room of another workspace
// gives false just like an unknown id.
bool room_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const GroupRecord& g : s.groups)
        if (g.id == id && g.workspace_id == w) return true;
    return false;
}

// A record tied to a task that is no longer in s.tasks therefore belongs to no workspace and drops
// out of the collectors.
bool task_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const ManagedTask& t : s.tasks)
        if (t.id == id && t.workspace_id == w) return true;
    return false;
}

// The agent record decides, whether or not the agent is active.
bool agent_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const AgentRecord& a : s.agents)
        if (a.id == id && a.workspace_id == w) return true;
    return false;
}

// The loop takes addresses of the elements, so Records must yield references to stored elements
// and the argument must outlive the result. The predicates may capture by reference because they
// run before select returns.
template <class Records, class Keep>
std::vector<const typename Records::value_type*> select(const Records& records, Keep keep) {
    using Record = typename Records::value_type;
    std::vector<const Record*> out;
    for (const Record& r : records)
        if (keep(r)) out.push_back(&r);
    return out;
}

}  // namespace

bool launch_in_workspace(const ManagerSnapshot& s, const LaunchIntent& l, std::uint64_t w) {
    // get_if gives null for any other kind of effect, which makes the launch belong to no
    // workspace.
    const auto* effect = std::get_if<CommandEffect::LaunchWorker>(&l.effect.value);
    return effect && room_of(s, effect->group_id, w);
}

std::vector<const ManagedTask*> collect_workspace_tasks(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.tasks, [&](const ManagedTask& t) { return t.workspace_id == w; });
}

std::vector<const AgentRecord*> collect_workspace_agents(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.agents, [&](const AgentRecord& a) { return a.workspace_id == w; });
}

std::vector<const Delivery*> collect_workspace_deliveries(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.deliveries, [&](const Delivery& d) { return d.workspace_id == w; });
}

std::vector<const WorkerTemplate*> collect_workspace_templates(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.templates, [&](const WorkerTemplate& t) { return t.workspace_id == w; });
}

std::vector<const ManagerRecord*> collect_workspace_managers(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.managers, [&](const ManagerRecord& m) {
        // The get below relies on the group scope being ruled out here; a scope holding neither
        // type would make it throw std::bad_variant_access.
        if (const auto* g = std::get_if<GroupScope>(&m.scope.value)) return g->workspace_id == w;
        return std::get<WorkspaceScope>(m.scope.value).workspace_id == w;
    });
}

std::vector<const HandoffReceipt*> collect_workspace_handoffs(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.handoffs.receipts, [&](const HandoffReceipt& h) { return task_of(s, h.task_id, w); });
}

std::vector<const TaskStepJournal*> collect_workspace_task_step_journals(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.task_step_journals, [&](const TaskStepJournal& j) { return task_of(s, j.task_id, w); });
}

std::vector<const LaunchIntent*> collect_workspace_launches(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.launches, [&](const LaunchIntent& l) { return launch_in_workspace(s, l, w); });
}

std::vector<const ReceiptTombstone*> collect_workspace_receipt_tombstones(const ManagerSnapshot& s,
                                                                          std::uint64_t w) {
    return select(s.receipt_tombstones, [&](const ReceiptTombstone& t) { return agent_of(s, t.actor_id, w); });
}

std::vector<const PendingManagerEvent*> collect_manager_events(const std::vector<PendingManagerEvent>& events,
                                                               std::uint64_t manager_id) {
    return select(events, [&](const PendingManagerEvent& e) { return e.manager_id == manager_id; });
}

std::vector<const CommandOutcome*> collect_manager_outcomes(const base::SharedList<CommandOutcome>& outcomes,
                                                            std::uint64_t manager_id) {
    // Takes the list itself instead of the snapshot, so it needs no agent or role lookup and an
    // unknown manager gives an empty result.
    return select(outcomes, [&](const CommandOutcome& c) { return c.manager_id == manager_id; });
}

std::vector<const CommandOutcome*> collect_workspace_outcomes(const ManagerSnapshot& s, std::uint64_t w) {
    // The join goes through the agent record and not through the manager role, so an outcome stays
    // in the workspace as long as its agent does, even without a role.
    return select(s.outcomes, [&](const CommandOutcome& c) { return agent_of(s, c.manager_id, w); });
}

std::vector<const PlanMetadata*> collect_workspace_plans(const PlanIndex& plans, std::uint64_t w) {
    return select(plans.plans, [&](const PlanMetadata& p) { return p.workspace_id == w; });
}

std::vector<const GroupRecord*> collect_workspace_rooms(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.groups, [&](const GroupRecord& g) { return g.workspace_id == w; });
}

std::vector<const GroupRecord*> collect_entries_with_owner_key(const ManagerSnapshot& s, const ManagerScope& scope) {
    // A group scope is widened to its workspace here, so a room manager also gets the other rooms
    // of that workspace.
    return collect_workspace_rooms(s, workspace_of(scope));
}

std::vector<const ToolReceipt*> collect_agent_tool_receipts(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.receipts, [&](const ToolReceipt& r) { return agent_of(s, r.actor_id, w); });
}

std::vector<const ReceiptNamespace*> collect_agent_receipt_namespaces(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.receipt_namespaces, [&](const ReceiptNamespace& n) { return agent_of(s, n.actor_id, w); });
}

std::vector<const PendingManagerEvent*> collect_agent_events(const ManagerSnapshot& s, std::uint64_t w) {
    return select(s.pending_events, [&](const PendingManagerEvent& e) { return agent_of(s, e.manager_id, w); });
}

std::vector<const AgentRecord*> collect_agents_with_keys(const ManagerSnapshot& s, std::span<const std::uint64_t> ids) {
    // The agent list sets the order and duplicates in ids have no effect: ids 7, 3, 7 over records
    // 3, 5, 7 give 3, 7. Ids without a record are left out silently.
    return select(s.agents,
                  [&](const AgentRecord& a) { return std::find(ids.begin(), ids.end(), a.id) != ids.end(); });
}

std::vector<const WorkerTemplate*> collect_entries_with_listed_keys(const ManagerSnapshot& s,
                                                                    std::span<const std::uint64_t> ids) {
    // An empty id list selects no template; it does not stand for all of them.
    return select(s.templates,
                  [&](const WorkerTemplate& t) { return std::find(ids.begin(), ids.end(), t.id) != ids.end(); });
}

std::vector<const CommandOutcome*> collect_recent_entries_of_owner(const ManagerSnapshot& s, std::uint64_t manager_id,
                                                                   std::size_t limit) {
    std::vector<const CommandOutcome*> out;
    // Walks from the back, since the newest outcomes are last, and stops once the limit is
    // reached. With matches at positions 0, 2 and 3 and a limit of 2 the result is 3, 2; a limit
    // of 0 gives an empty result.
    for (auto it = s.outcomes.rbegin(); it != s.outcomes.rend() && out.size() < limit; ++it)
        if (it->manager_id == manager_id) out.push_back(&*it);
    return out;
}

std::vector<const ManagerRecord*> collect_managers_covering_room(const ManagerSnapshot& s, std::uint64_t w,
                                                                 std::uint64_t room) {
    return select(s.managers, [&](const ManagerRecord& m) {
        // This comes first, so the room test below only has to compare group ids.
        if (workspace_of(m.scope) != w) return false;
        // A room manager covers its room by scope alone; the state of its agent is not looked at.
        if (const auto* g = std::get_if<GroupScope>(&m.scope.value)) return g->group_id == room;
        // A workspace manager needs more than its scope: the first agent record with its id
        // decides, and without one the manager does not cover the room.
        for (const AgentRecord& a : s.agents)
            if (a.id == m.agent_id) return a.workspace_id == w && a.active && a.session_id.has_value();
        return false;
    });
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_manager_role_revisions_in_workspace(
    const ManagerSnapshot& s, std::uint64_t w) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    // One pair is written per role record, so an agent that holds two roles in the workspace
    // appears twice.
    for (const ManagerRecord& m : s.managers)
        if (workspace_of(m.scope) == w) out.emplace_back(m.agent_id, m.role_revision);
    return out;
}

std::vector<std::uint64_t> collect_workspace_manager_agent_ids(const ManagerSnapshot& s, std::uint64_t w) {
    std::vector<std::uint64_t> out;
    // For a group scope the pointer is null, which keeps room managers out.
    for (const ManagerRecord& m : s.managers)
        if (const auto* scope = std::get_if<WorkspaceScope>(&m.scope.value); scope && scope->workspace_id == w)
            out.push_back(m.agent_id);
    return out;
}

}  // namespace vantoril::manager
