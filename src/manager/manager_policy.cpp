/*
 * Checks and replaces manager policies, starts and pauses manager runs, and adds worker templates,
 * all by editing the ManagerSnapshot passed in. Each entry point finishes its checks before its
 * first write, so a refused call leaves the state as it was. A start also fixes the list of tasks
 * the run covers, chosen by the policy's mode from the tasks the snapshot holds at that moment.
 */
#include "manager/manager_policy.h"

#include <algorithm>

#include "base/text.h"
#include "manager/manager_audit.h"

namespace vantoril::manager {
namespace {

bool within(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

ManagerRecord* find_role(ManagerSnapshot& state, std::uint64_t manager_id) {
    auto it = std::find_if(state.managers.begin(), state.managers.end(),
                           [&](const ManagerRecord& m) { return m.agent_id == manager_id; });
    return it == state.managers.end() ? nullptr : &*it;
}

bool in_scope(const ManagerScope& scope, const ManagedTask& task) {
    if (const auto* w = std::get_if<WorkspaceScope>(&scope.value)) return task.workspace_id == w->workspace_id;
    const auto& g = std::get<GroupScope>(scope.value);
    return task.workspace_id == g.workspace_id && task.group_id == g.group_id;
}

// Blocked, Uncertain and AwaitingReview tasks still count as live, because only the three final
// states are excluded.
bool is_live(const ManagedTask& task) {
    return task.state != ManagedTaskState::Done && task.state != ManagedTaskState::Failed &&
           task.state != ManagedTaskState::Cancelled;
}

}  // namespace

Result<void> validate_manager_policy(const ManagerPolicy& policy) {
    // The instructions are measured in bytes, and the ranges include both ends. No schedule is
    // valid, but a schedule of 0 is not; retry_attempts may be 0; require_review must be true, so
    // a policy cannot switch review off.
    bool ok = policy.instructions.size() <= 65536 && policy.allowed_templates.size() <= 64 &&
              within(policy.max_active_workers, 1, 32) && within(policy.max_turns_per_run, 1, 50) &&
              within(policy.max_turns_per_minute, 1, 10) && policy.retry_attempts <= 2 &&
              within(policy.daily_turn_allowance, 1, 10000) &&
              (!policy.schedule_minutes || within(*policy.schedule_minutes, 1, 1440)) && policy.require_review &&
              policy.max_peer_hops >= 1 && policy.max_peer_hops <= 64;
    if (!ok) return fail(std::string(kPolicyBoundsRefusal));
    return {};
}

Result<void> update_manager_policy(ManagerSnapshot& state, std::uint64_t manager_id, const ManagerPolicy& policy) {
    VANTORIL_TRY(validate_manager_policy(policy));
    ManagerRecord* role = find_role(state, manager_id);
    if (!role) return fail("Manager role not found");
    role->policy = policy;
    role->role_revision = saturating_next(role->role_revision);
    role->active_decision_id.reset();
    // Acknowledged events stay, as do those of other managers.
    auto& events = state.pending_events;
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const PendingManagerEvent& e) { return e.manager_id == manager_id && !e.acknowledged; }),
                 events.end());
    return {};
}

Result<void> set_manager_running(ManagerSnapshot& state, std::uint64_t manager_id, bool run) {
    ManagerRecord* role = find_role(state, manager_id);
    if (!role) return fail("Manager role not found");
    // Pausing needs no mode check and keeps run_task_ids and the counters; the next start replaces
    // them.
    if (!run) {
        role->state = ManagerRunState::Paused;
        role->wake_on_report = false;
        role->active_decision_id.reset();
        return {};
    }
    std::vector<std::uint64_t> run_tasks;
    if (role->policy.mode == ManagerMode::UntilComplete) {
        if (!role->policy.objective_task_id) return fail("Choose an objective task before starting Until complete");
        std::uint64_t objective = *role->policy.objective_task_id;
        bool live = std::any_of(state.tasks.begin(), state.tasks.end(), [&](const ManagedTask& t) {
            return t.id == objective && is_live(t) && in_scope(role->scope, t);
        });
        if (!live) return fail("Objective must be a live task inside this manager's scope");
        run_tasks.push_back(objective);
        // Repeats until a pass adds nothing, since a child may stand before its parent in the
        // list. With objective 5 and the tasks ordered 9 (parent 7), 7 (parent 5), the first pass
        // adds 7, the second adds 9, and the third ends the loop. The listed test keeps a cycle of
        // parents from looping forever. Descendants are taken whatever their state or group.
        for (bool grew = true; grew;) {
            grew = false;
            for (const ManagedTask& task : state.tasks) {
                if (!task.parent_task_id) continue;
                bool parent_listed = std::find(run_tasks.begin(), run_tasks.end(), *task.parent_task_id) != run_tasks.end();
                bool listed = std::find(run_tasks.begin(), run_tasks.end(), task.id) != run_tasks.end();
                if (parent_listed && !listed) {
                    run_tasks.push_back(task.id);
                    grew = true;
                }
            }
        }
    } else {
        // This mode takes the live tasks that are in scope now; an empty list does not stop the
        // start.
        for (const ManagedTask& task : state.tasks)
            if (is_live(task) && in_scope(role->scope, task)) run_tasks.push_back(task.id);
    }
    role->state = ManagerRunState::Running;
    role->wake_on_report = false;
    role->run_task_ids = std::move(run_tasks);
    role->turns_this_run = 0;
    role->no_progress_count = 0;
    return {};
}

Result<std::uint64_t> create_worker_template(ManagerSnapshot& state, std::uint64_t workspace_id,
                                             std::uint64_t group_id, std::string_view name, ProviderCli provider,
                                             std::string_view model, bool allow_edits) {
    // An empty model passes, a blank name does not. The capacity of 256 is shared by all
    // workspaces, and testing it before allocate_id means a refused call uses up no id.
    if (workspace_id == 0 || group_id == 0 || base::is_blank(name) || name.size() > 100 || model.size() > 200 ||
        state.templates.size() >= 256)
        return fail("Invalid worker template or template capacity reached");
    WorkerTemplate created;
    created.id = allocate_id(state);
    created.workspace_id = workspace_id;
    created.group_id = group_id;
    created.name = std::string(name);
    created.provider = provider;
    created.model = std::string(model);
    created.allow_edits = allow_edits;
    state.templates.push_back(std::move(created));
    // The local object was moved from, so the id is read from the stored template.
    append_audit_record(state, "user", "create_template", std::to_string(state.templates.back().id));
    return state.templates.back().id;
}

}  // namespace vantoril::manager
