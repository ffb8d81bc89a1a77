/*
 * Supplies a base snapshot, record builders that tests alter, and two fakes. FakeNeighbours
 * answers the neighbour checks: four of them pass until their refusal string is set, while the
 * plan methods apply rules of their own and change the given PlanIndex or link list in place.
 * ScriptedOperations swaps the command rules for a function chosen by the test. run passes a
 * command straight to the core rules and itself makes no copy and restores nothing, so a test that
 * needs rollback has to go through the transaction.
 */
#pragma once
// A small valid manager state and stand-ins for the neighbours of the core.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manager/manager_operations.h"
#include "manager/manager_records.h"
#include "manager/manager_state.h"
#include "manager/manager_validation.h"

namespace vantoril::manager::testing {

// A content revision of the plans' form (16 hex digits).
inline const std::string kRevision = "0123456789abcdef";

inline ManagerScope workspace(std::uint64_t w = 1) { return ManagerScope{WorkspaceScope{w}}; }
// The group comes first here and the workspace second, the reverse of GroupScope: room(3) is group
// 3 in workspace 1.
inline ManagerScope room(std::uint64_t g = 2, std::uint64_t w = 1) { return ManagerScope{GroupScope{w, g}}; }

// Plan checks and the remote ledger pass unless a test sets a refusal.
struct FakeNeighbours : ManagerNeighbourChecks {
    // An empty refusal string means the check passes; other text is returned unchanged as the
    // error, so a test can compare it exactly.
    std::string plan_name_refusal;
    std::string plans_index_refusal;
    std::string plan_links_refusal;
    std::string ledger_refusal;
    // On success the name comes back as given, neither trimmed nor normalised.
    Result<std::string> validate_plan_name(std::string_view name) const override {
        if (!plan_name_refusal.empty()) return fail(plan_name_refusal);
        return std::string(name);
    }
    Result<void> check_plans_index(const PlanIndex&) const override {
        if (!plans_index_refusal.empty()) return fail(plans_index_refusal);
        return {};
    }
    Result<void> check_task_plan_links(const std::vector<PlanLink>&) const override {
        if (!plan_links_refusal.empty()) return fail(plan_links_refusal);
        return {};
    }
    Result<void> check_remote_command_ledger(const std::vector<Receipt>&) const override {
        if (!ledger_refusal.empty()) return fail(ledger_refusal);
        return {};
    }

    // A small stand-in for the plans services, enough for the manager's own rules.
    static PlanMetadata* plan_of(PlanIndex& index, std::uint64_t workspace, std::string_view name) {
        // The first match on both workspace and name wins. The pointer refers into index.plans, so
        // do not add or remove plans while holding it.
        for (PlanMetadata& p : index.plans)
            if (p.workspace_id == workspace && p.name == name) return &p;
        return nullptr;
    }
    // A missing plan is reported before a stale revision. Both revisions must match: a plan at
    // metadata 3 refuses a target that expects 2, even when the content revision is equal.
    static Result<PlanMetadata*> checked_plan(PlanIndex& index, const PlanRevisionTarget& t) {
        PlanMetadata* p = plan_of(index, t.workspace_id, t.name);
        if (!p) return fail("Plan metadata not found; refresh the plan list first");
        if (p->metadata_revision != t.expected_metadata_revision ||
            p->last_seen_content_revision != t.expected_content_revision)
            return fail("Plan revision conflict: current metadata=" + std::to_string(p->metadata_revision) +
                        " content=" + p->last_seen_content_revision +
                        "; expected metadata=" + std::to_string(t.expected_metadata_revision) +
                        " content=" + t.expected_content_revision);
        return p;
    }
    Result<bool> add_plan_link(std::vector<PlanLink>& links, const PlanLink& link) const override {
        // Just the length of the content revision is tested here, not whether its characters are
        // hex digits.
        if (link.pinned_content_revision.size() != 16 || link.pinned_metadata_revision == 0)
            return fail("Plan link requires valid pinned content and metadata revisions");
        for (const PlanLink& l : links)
            if (l.name == link.name && l.role == link.role) {
                // Name and role together identify a link, so one plan may be linked under two
                // roles. Repeating a link with equal settings returns false, meaning nothing
                // changed.
                if (l.requirement == link.requirement && l.pinned_content_revision == link.pinned_content_revision &&
                    l.pinned_metadata_revision == link.pinned_metadata_revision)
                    return false;
                return fail("That plan and role are already linked with different settings");
            }
        // Tested after the duplicate search, so repeating an existing link on a task with 8 links
        // still returns false, while a new ninth one is refused.
        if (links.size() >= 8) return fail("A task may link at most 8 plans");
        links.push_back(link);
        return true;
    }
    Result<void> remove_plan_link(std::vector<PlanLink>& links, std::string_view name,
                                  PlanLinkRole role) const override {
        // std::erase_if returns the number of elements removed, so zero here means that no link
        // had this name and role.
        auto kept = std::erase_if(links, [&](const PlanLink& l) { return l.name == name && l.role == role; });
        if (kept == 0) return fail("Task plan link not found");
        return {};
    }
    Result<bool> invalidate_plan_completion(PlanIndex& index, std::uint64_t workspace, std::string_view name,
                                            std::string_view reason, std::uint64_t recorded_at) const override {
        PlanMetadata* p = plan_of(index, workspace, name);
        if (!p) return fail("Plan metadata not found");
        if (p->status != PlanStatus::Complete) return false;
        if (!p->completion) return fail("Complete plan is missing completion metadata");
        // A second invalidation changes nothing, which keeps the first reason and time. The status
        // stays Complete either way.
        if (p->completion->invalidated) return false;
        p->completion->invalidated = CompletionInvalidation{std::string(reason), recorded_at};
        ++p->metadata_revision;
        return true;
    }
    Result<std::uint64_t> complete_plan(PlanIndex& index, const PlanCompletionRequest& r) const override {
        PlanMetadata* p = VANTORIL_TRY(checked_plan(index, r.target));
        for (const PlanCompletionLink& l : r.links) {
            bool waived = false;
            // A waiver has to match both the task and the role; one for the same task under
            // another role does not help.
            for (const PlanWaiver& w : r.waivers) waived = waived || (w.task_id == l.task_id && w.role == l.role);
            // The whole list is checked before the plan is written, so a refused completion leaves
            // the plan as it was.
            if (l.requirement == PlanLinkRequirement::Required && !l.task_done && !waived)
                return fail("Required linked tasks are unfinished: " + l.task_title);
        }
        p->status = PlanStatus::Complete;
        p->completion = PlanCompletion{r.actor, r.recorded_at, p->last_seen_content_revision, r.note, r.waivers, {}};
        // The increment comes first, so the caller gets the new revision: a plan at 1 returns 2.
        return ++p->metadata_revision;
    }
    Result<std::uint64_t> reopen_plan(PlanIndex& index, const PlanRevisionTarget& t, std::string_view actor,
                                      std::string_view reason, std::uint64_t recorded_at) const override {
        PlanMetadata* p = VANTORIL_TRY(checked_plan(index, t));
        if (p->status != PlanStatus::Complete) return fail("Only a complete plan can be reopened");
        p->status = PlanStatus::Active;
        // The history entry copies the content revision out of the completion, so it must be
        // written before the reset below.
        p->reopen_history.push_back(PlanReopenRecord{std::string(actor), recorded_at, std::string(reason),
                                                     p->completion ? p->completion->content_revision : ""});
        p->completion.reset();
        return ++p->metadata_revision;
    }
    Result<std::uint64_t> set_plan_owner(PlanIndex& index, const PlanRevisionTarget& t,
                                         std::optional<std::uint64_t> owner) const override {
        PlanMetadata* p = VANTORIL_TRY(checked_plan(index, t));
        // Setting the same owner again keeps the revision, so targets that hold it stay valid. An
        // empty owner clears the field.
        if (p->owner_group_id != owner) {
            p->owner_group_id = owner;
            ++p->metadata_revision;
        }
        return p->metadata_revision;
    }
};

// Variant rules given by the test as one function.
struct ScriptedOperations : ManagerOperations {
    // Must be set before a command reaches apply_variant, because calling an empty std::function
    // throws.
    std::function<Result<AppliedCommand>(ManagerSnapshot&, ManagerActor, ManagerCommand&&)> rule;
    // Mutable because apply_variant is const. It is raised before the rule runs, so a rule that
    // throws is counted too.
    mutable int calls = 0;
    Result<AppliedCommand> apply_variant(ManagerSnapshot& state, ManagerActor actor,
                                         ManagerCommand&& command) const override {
        ++calls;
        return rule(state, actor, std::move(command));
    }
};

inline ManagerPolicy valid_policy() {
    ManagerPolicy p;
    p.instructions = "Keep the room moving";
    p.mode = ManagerMode::OnDemand;
    p.max_active_workers = 4;
    p.max_turns_per_run = 20;
    p.max_turns_per_minute = 3;
    p.retry_attempts = 1;
    p.daily_turn_allowance = 100;
    p.require_review = true;
    // Equal to the highest hop count that the command bounds accept.
    p.max_peer_hops = 8;
    return p;
}

// The default workspace and group match those of live_agent and room_manager, so records built
// with defaults belong together.
inline ManagedTask valid_task(std::uint64_t id, std::uint64_t workspace = 1, std::uint64_t group = 2) {
    ManagedTask t;
    t.id = id;
    t.workspace_id = workspace;
    t.group_id = group;
    t.title = "Task " + std::to_string(id);
    t.description = "Do the work";
    t.acceptance_criteria = "It works";
    t.attempt = 1;
    t.revision = 1;
    return t;
}

inline AgentRecord live_agent(std::uint64_t id, std::uint64_t workspace = 1, std::uint64_t group = 2) {
    AgentRecord a;
    a.id = id;
    a.workspace_id = workspace;
    a.group_id = group;
    a.display_name = "Agent " + std::to_string(id);
    a.active = true;
    return a;
}

inline Delivery queued_delivery(std::uint64_t id, std::uint64_t workspace = 1, std::uint64_t target = 10) {
    Delivery d;
    d.id = id;
    d.workspace_id = workspace;
    // The default target, 10, is the worker in base_state.
    d.target_agent_id = target;
    d.kind = DeliveryKind::Assignment;
    d.payload = "work";
    return d;
}

inline ManagerRecord workspace_manager(std::uint64_t agent, std::uint64_t workspace = 1) {
    ManagerRecord m;
    m.agent_id = agent;
    m.scope.value = WorkspaceScope{workspace};
    m.policy = valid_policy();
    return m;
}

inline ManagerRecord room_manager(std::uint64_t agent, std::uint64_t workspace = 1, std::uint64_t group = 2) {
    ManagerRecord m;
    m.agent_id = agent;
    m.scope.value = GroupScope{workspace, group};
    m.policy = valid_policy();
    return m;
}

// Version 2, one workspace manager (agent 9), a worker (agent 10), two tasks.
inline ManagerSnapshot base_state() {
    ManagerSnapshot s;
    s.version = 2;
    // Above the ids in use (tasks 1 and 2, agents 9 and 10), so the first allocated id is 100 and
    // collides with nothing.
    s.next_id = 100;
    s.next_audit_sequence = 1;
    s.agents = {live_agent(9), live_agent(10)};
    s.managers = {workspace_manager(9)};
    s.tasks = {valid_task(1), valid_task(2)};
    return s;
}

// One command through the core rules, with these neighbours.
inline Result<AppliedCommand> run(ManagerSnapshot& s, ManagerActor actor, ManagerCommand c,
                                  const FakeNeighbours& n = {}) {
    // The snapshot is changed in place; the command is taken by value and moved on.
    return apply_core_manager_command(s, actor, std::move(c), n);
}

}  // namespace vantoril::manager::testing
