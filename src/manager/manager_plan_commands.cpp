/*
 * Applies two kinds of command to the plans index carried in a ManagerSnapshot: one changes a
 * task's links to a plan, the other completes, reopens or assigns a plan. In both, the plan name
 * goes through validate_plan_name, the actor's rights and the index entry are checked, and the
 * ManagerNeighbourChecks object carries out the plan operation. An empty actor stands for the user
 * and skips the manager checks. Commands carry the revisions the caller last saw; change_plan_link
 * compares them itself, while change_plan_status hands them on. The state is edited in place, and
 * the audit record comes last.
 */
#include "manager/manager_plan_commands.h"

#include <string>

#include "manager/manager_audit.h"
#include "manager/manager_task_results.h"

namespace vantoril::manager {
namespace {

const char* link_action_name(PlanLinkAction a) {
    switch (a) {
        case PlanLinkAction::Add: return "Add";
        case PlanLinkAction::Remove: return "Remove";
        case PlanLinkAction::SetRequirement: return "SetRequirement";
    }
    return "";
}

const char* role_name(PlanLinkRole r) {
    switch (r) {
        case PlanLinkRole::ImplementationSpec: return "ImplementationSpec";
        case PlanLinkRole::Deliverable: return "Deliverable";
        case PlanLinkRole::Evidence: return "Evidence";
    }
    return "";
}

const char* status_action_name(PlanStatusAction a) {
    switch (a) {
        case PlanStatusAction::Complete: return "Complete";
        case PlanStatusAction::Reopen: return "Reopen";
        case PlanStatusAction::SetOwner: return "SetOwner";
    }
    return "";
}

// Name and role together pick the link, so a plan's Deliverable link is not found when its
// Evidence link is asked for. The pointer reaches into the task's own list and is good only until
// that list changes.
PlanLink* link_of(ManagedTask& task, std::string_view name, PlanLinkRole role) {
    for (PlanLink& l : task.plan_links)
        if (l.name == name && l.role == role) return &l;
    return nullptr;
}

}  // namespace

std::string plan_actor_label(ManagerActor actor) { return actor ? "agent " + std::to_string(*actor) : "user"; }

// Names are compared within one workspace, so equal names in two workspaces are separate plans.
// The result points into the index; look it up again after a call that changes the plans.
const PlanMetadata* find_plan_index_entry(const PlanIndex& index, std::uint64_t workspace_id, std::string_view name) {
    for (const PlanMetadata& p : index.plans)
        if (p.workspace_id == workspace_id && p.name == name) return &p;
    return nullptr;
}

Result<AppliedCommand> change_plan_link(ManagerSnapshot& state, ManagerActor actor, const PlanLinkCommand& command,
                                        const ManagerNeighbourChecks& plans) {
    PlanLinkCommand c = command;
    c.name = VANTORIL_TRY(plans.validate_plan_name(command.name));
    ManagedTask* task = find_task(state, c.task_id);
    if (!task) return fail("Task not found");
    if (actor) {
        // A worker links the implementation plan of its own live assignment.
        const bool own_spec = c.action == PlanLinkAction::Add && c.role == PlanLinkRole::ImplementationSpec &&
                              task->assignee_id == actor &&
                              (task->state == ManagedTaskState::Queued || task->state == ManagedTaskState::Running);
        // Everything else an agent asks for, such as a Deliverable link or a removal on its own
        // task, needs manager scope over the task's workspace and group.
        if (!own_spec)
            VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, task->workspace_id, task->group_id));
    }
    if (c.expected_task_revision != task->revision) return fail("Task revision changed");
    const std::uint64_t workspace = task->workspace_id;
    const PlanMetadata* plan = find_plan_index_entry(state.plans, workspace, c.name);
    if (!plan) return fail("Plan metadata not found; refresh plans before linking");
    if (plan->orphaned) return fail("The plan file is missing; it cannot be linked until restored or re-pointed");
    if (plan->metadata_revision != c.expected_metadata_revision ||
        plan->last_seen_content_revision != c.expected_content_revision)
        return fail("Plan revision conflict: current metadata=" + std::to_string(plan->metadata_revision) +
                    " content=" + plan->last_seen_content_revision +
                    "; expected metadata=" + std::to_string(c.expected_metadata_revision) +
                    " content=" + c.expected_content_revision);
    bool changed = false, promoted = false;
    switch (c.action) {
        case PlanLinkAction::Add: {
            PlanLink link;
            link.name = c.name;
            link.role = c.role;
            // Without a stated requirement, evidence is only Supporting while a specification or
            // deliverable is Required, which also makes the addition count as promoted below.
            link.requirement = c.requirement.value_or(c.role == PlanLinkRole::Evidence ? PlanLinkRequirement::Supporting
                                                                                       : PlanLinkRequirement::Required);
            link.pinned_content_revision = c.expected_content_revision;
            link.pinned_metadata_revision = c.expected_metadata_revision;
            link.linked_at = c.recorded_at;
            changed = VANTORIL_TRY(plans.add_plan_link(task->plan_links, link));
            promoted = changed && link.requirement == PlanLinkRequirement::Required;
            break;
        }
        case PlanLinkAction::Remove:
            VANTORIL_TRY(plans.remove_plan_link(task->plan_links, c.name, c.role));
            changed = true;
            break;
        case PlanLinkAction::SetRequirement: {
            if (!c.requirement) return fail("set_requirement requires requirement");
            PlanLink* link = link_of(*task, c.name, c.role);
            if (!link) return fail("Task plan link not found");
            // The copy is the reference for both tests below. A link that is already Required but
            // pinned at metadata revision 3 changes when the command carries 5: changed becomes
            // true, promoted stays false, and the plan's completion is left alone.
            const PlanLink before = *link;
            link->requirement = *c.requirement;
            link->pinned_content_revision = c.expected_content_revision;
            link->pinned_metadata_revision = c.expected_metadata_revision;
            changed = *link != before;
            promoted = *c.requirement == PlanLinkRequirement::Required &&
                       before.requirement == PlanLinkRequirement::Supporting;
            break;
        }
    }
    // Nothing was altered, so this succeeds without raising the task revision or adding an audit
    // record; revisions that other callers hold stay valid.
    if (!changed) {
        AppliedCommand same;
        same.actor = actor;
        same.message = "Task " + std::to_string(c.task_id) + " already has that plan link";
        return same;
    }
    task->revision = saturating_next(task->revision);
    // A new Required link is work the plan's completion did not account for, so the completion is
    // invalidated. Supporting links and removals leave it standing.
    if (promoted) {
        const std::string reason = std::string("Required ") + role_name(c.role) + " link added or promoted by task " +
                                   std::to_string(task->id) + " (" + task->title + ")";
        const bool invalidated =
            VANTORIL_TRY(plans.invalidate_plan_completion(state.plans, workspace, c.name, reason, c.recorded_at));
        if (invalidated) {
            // The entry is read again because the invalidation may have given it a new metadata
            // revision. Without pinning anew, the link just made would hold the revision from
            // before this very command.
            const PlanMetadata* now = find_plan_index_entry(state.plans, workspace, c.name);
            if (!now) return fail("Plan metadata disappeared during link invalidation");
            if (PlanLink* link = link_of(*task, c.name, c.role)) link->pinned_metadata_revision = now->metadata_revision;
        }
    }
    append_audit_record(state, actor_audit_text(actor), "plan_link",
                        "task=" + std::to_string(c.task_id) + " action=" + link_action_name(c.action) +
                            " plan=" + c.name + " role=" + role_name(c.role));
    AppliedCommand applied;
    applied.actor = actor;
    applied.message = "Updated plan link " + c.name + " on task " + std::to_string(c.task_id);
    return applied;
}

Result<AppliedCommand> change_plan_status(ManagerSnapshot& state, ManagerActor actor,
                                          const PlanStatusCommand& command, const ManagerNeighbourChecks& plans) {
    PlanStatusCommand c = command;
    c.name = VANTORIL_TRY(plans.validate_plan_name(command.name));
    const PlanMetadata* plan = find_plan_index_entry(state.plans, c.workspace_id, c.name);
    if (!plan) return fail("Plan metadata not found; refresh plans first");
    // The user counts as a workspace manager; an agent gets the flag below only through a matching
    // WorkspaceScope. SetOwner depends on it.
    bool workspace_manager = !actor;
    if (actor) {
        const ManagerRecord* role = nullptr;
        for (const ManagerRecord& m : state.managers)
            if (m.agent_id == *actor) {
                role = &m;
                break;
            }
        if (!role) return fail("Only a manager or user may mutate plan lifecycle state");
        if (const auto* w = std::get_if<WorkspaceScope>(&role->scope.value)) {
            if (w->workspace_id != plan->workspace_id)
                return fail("Only a manager or user may mutate plan lifecycle state");
            workspace_manager = true;
        } else {
            // std::get throws for any alternative but GroupScope, so a third kind of scope would
            // need its own branch before this one. A room manager needs both the same workspace
            // and ownership of the plan by its room.
            const auto& g = std::get<GroupScope>(role->scope.value);
            if (g.workspace_id != plan->workspace_id || plan->owner_group_id != g.group_id)
                return fail("Room managers may mutate only plans owned by their room");
        }
    }
    if (plan->orphaned) return fail("The plan file is missing; lifecycle mutation is refused");
    const std::string label = plan_actor_label(actor);
    // The expected revisions are not compared in this function; they travel in the target to
    // whichever plan operation runs.
    const PlanRevisionTarget target{c.workspace_id, c.name, c.expected_content_revision, c.expected_metadata_revision};
    std::uint64_t revision = 0;
    switch (c.action) {
        case PlanStatusAction::Complete: {
            PlanCompletionRequest request{target, label, c.note, c.recorded_at, {}, c.waivers};
            // Links of every role and requirement are collected across the workspace's tasks, each
            // with whether its task is Done. A Failed or Cancelled task therefore reports false
            // just like a running one.
            for (const ManagedTask& t : state.tasks) {
                if (t.workspace_id != c.workspace_id) continue;
                for (const PlanLink& l : t.plan_links)
                    if (l.name == c.name)
                        request.links.push_back(
                            PlanCompletionLink{t.title, t.id, l.requirement, t.state == ManagedTaskState::Done, l.role});
            }
            // The actor and time in a waiver are overwritten, so a command cannot record a waiver
            // in someone else's name.
            for (PlanWaiver& w : request.waivers) {
                w.actor = label;
                w.recorded_at = c.recorded_at;
            }
            revision = VANTORIL_TRY(plans.complete_plan(state.plans, request));
            break;
        }
        case PlanStatusAction::Reopen:
            revision = VANTORIL_TRY(plans.reopen_plan(state.plans, target, label, c.reason, c.recorded_at));
            break;
        case PlanStatusAction::SetOwner: {
            if (!workspace_manager) return fail("Only the workspace manager or user may assign plan ownership");
            if (c.owner_group_id) {
                // The group must exist in the plan's own workspace; a group with that id in
                // another workspace does not count. A command without a group skips this test and
                // passes the empty value on.
                bool inside = false;
                for (const GroupRecord& g : state.groups)
                    inside = inside || (g.id == *c.owner_group_id && g.workspace_id == c.workspace_id);
                if (!inside) return fail("Plan owner room is outside the workspace");
            }
            revision = VANTORIL_TRY(plans.set_plan_owner(state.plans, target, c.owner_group_id));
            break;
        }
    }
    append_audit_record(state, label, "plan_status",
                        "plan=" + c.name + " action=" + status_action_name(c.action) +
                            " metadata_revision=" + std::to_string(revision));
    AppliedCommand applied;
    applied.actor = actor;
    applied.message = "Updated plan " + c.name + " to metadata revision " + std::to_string(revision);
    return applied;
}

}  // namespace vantoril::manager
