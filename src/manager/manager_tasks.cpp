#include "manager/manager_tasks.h"

#include <string>

#include "manager/assignment_prompt.h"
#include "manager/manager_agents.h"
#include "manager/manager_audit.h"
#include "manager/manager_events.h"
#include "manager/manager_validation.h"

namespace vantoril::manager {

std::string composition_gate_refusal(std::size_t length) {
    return "refused, no effect: assignment_composition gate limit=" + std::to_string(kCompositionLimit) +
           " actual=" + std::to_string(length) + "; move description or acceptance_criteria to a pinned plan reference";
}

Result<AppliedCommand> create_task(ManagerSnapshot& state, ManagerActor actor, const CreateTaskCommand& c) {
    if (state.tasks.size() >= kTaskCapacity) return fail("Managed task capacity reached");
    std::uint64_t workspace = 0;
    if (!actor) {
        bool found = false;
        for (const GroupRecord& g : state.groups)
            if (g.id == c.group_id) {
                workspace = g.workspace_id;
                found = true;
                break;
            }
        if (!found)
            for (const AgentRecord& a : state.agents)
                if (a.group_id == c.group_id) {
                    workspace = a.workspace_id;
                    found = true;
                    break;
                }
        if (!found) return fail("Cannot infer workspace for the selected group");
    } else {
        const AgentRecord* self = find_agent(state, *actor);
        if (!self) return fail("Actor agent is not registered");
        workspace = self->workspace_id;
    }
    VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, workspace, c.group_id));
    if (!state.groups.empty()) {
        bool exists = false;
        for (const GroupRecord& g : state.groups)
            if (g.id == c.group_id && g.workspace_id == workspace) exists = true;
        if (!exists) return fail("Task group no longer exists in this workspace");
    }
    if (c.parent_task_id) {
        const ManagedTask* parent = nullptr;
        for (const ManagedTask& t : state.tasks)
            if (t.id == *c.parent_task_id) parent = &t;
        if (!parent) return fail("Parent task not found");
        if (c.expected_parent_revision != parent->revision || parent->workspace_id != workspace)
            return fail("Parent task revision or workspace changed");
    }
    for (std::uint64_t dep : c.dependencies) {
        bool ok = false;
        for (const ManagedTask& t : state.tasks)
            if (t.id == dep && t.workspace_id == workspace) ok = true;
        if (!ok) return fail("Task dependency is missing or outside the workspace");
    }
    if (c.reviewer_id) {
        const AgentRecord* reviewer = find_agent(state, *c.reviewer_id);
        if (!reviewer || reviewer->workspace_id != workspace) return fail("Reviewer is not eligible in this workspace");
    }
    ManagedTask task;
    task.id = allocate_id(state);
    task.workspace_id = workspace;
    task.group_id = c.group_id;
    task.title = c.title;
    task.description = c.description;
    task.acceptance_criteria = c.acceptance_criteria;
    task.reviewer_id = c.reviewer_id;
    task.parent_task_id = c.parent_task_id;
    task.dependencies = c.dependencies;
    task.state = ManagedTaskState::Todo;
    task.attempt = 1;
    task.revision = 1;
    const std::string brief = compose_assignment_prompt(task, 1, 2, std::nullopt);
    if (brief.size() > kCompositionLimit) return fail(composition_gate_refusal(brief.size()));
    const std::uint64_t id = task.id;
    state.tasks.push_back(std::move(task));
    if (actor)
        for (ManagerRecord& m : state.managers)
            if (m.agent_id == *actor) {
                m.run_task_ids.push_back(id);
                break;
            }
    if (!actor) {
        std::vector<std::uint64_t> managers;
        for (const ManagerRecord& m : state.managers) {
            if (m.policy.mode != ManagerMode::AlwaysAvailable) continue;
            bool covers = false;
            if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value)) covers = w->workspace_id == workspace;
            if (const auto* g = std::get_if<GroupScope>(&m.scope.value))
                covers = g->workspace_id == workspace && g->group_id == c.group_id;
            if (covers) managers.push_back(m.agent_id);
        }
        for (std::uint64_t m : managers) {
            auto queued = enqueue_manager_event(state, m, "User created task " + std::to_string(id), true);
            if (!queued) return queued.failure();
        }
    }
    VANTORIL_TRY(check_task_dependency_graph(state.tasks));
    append_audit_record(state, actor_audit_text(actor), "create_task", std::to_string(id));
    AppliedCommand applied;
    applied.message = "Created task " + std::to_string(id);
    applied.actor = actor;
    return applied;
}

}  // namespace vantoril::manager
