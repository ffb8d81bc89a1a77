/*
 * Replaces the live ManagerSnapshot only after its successor has been checked. A command passes a
 * field bounds check, runs through ManagerOperations on a copy, and the copy must then satisfy
 * validate_manager_snapshot and the audit counter rule before it is moved over the live state. A
 * candidate built by a caller takes the same two checks without an operation, while a loaded state
 * is only validated. The scope check at the end changes nothing; the operations call it
 * themselves, because the transaction does not.
 */
#include "manager/manager_state.h"

#include <utility>

#include "base/text.h"
#include "manager/manager_audit.h"

namespace vantoril::manager {
namespace {

Result<void> field_fault() { return fail(std::string(kFieldBoundsRefusal)); }

// The limit counts bytes and is inclusive: a 200-byte title passes a limit of 200, one of 201
// bytes does not. Blank text is refused whatever its length.
bool required(std::string_view text, std::size_t limit) { return text.size() <= limit && !base::is_blank(text); }

// Visitor with one overload for each command alternative, so a new alternative without an overload
// fails to compile instead of passing unchecked. It sees no snapshot; ids and task revisions are
// compared with the state later, by the operations.
struct BoundsCheck {
    const ManagerNeighbourChecks& neighbours;

    Result<void> operator()(const CreateTaskCommand& c) const {
        if (!required(c.title, 200) || !required(c.description, 65536) || !required(c.acceptance_criteria, 65536))
            return field_fault();
        // Only the number is bounded here; create_task checks that each dependency exists in the
        // task's workspace.
        if (c.dependencies.size() > 128) return fail("Task contains more than 128 dependencies");
        return {};
    }
    Result<void> operator()(const AssignTaskCommand&) const { return {}; }
    Result<void> operator()(const LaunchWorkerCommand& c) const {
        if (!required(c.display_name, 100)) return field_fault();
        return {};
    }
    Result<void> operator()(const SendMessageCommand& c) const {
        if (!required(c.text, 16384) || !required(c.causal_chain_id, 128)) return field_fault();
        // Eight hops still pass; a ninth is refused.
        if (c.hop_count > 8) return fail("Peer message exceeded the maximum hop count of 8");
        return {};
    }
    Result<void> operator()(const SubmitResultCommand& c) const {
        if (!required(c.summary, 65536)) return field_fault();
        if (c.evidence.size() > 128) return fail("Result evidence exceeds bounded limits");
        // Only lengths are bounded: an empty label or reference passes, since neither goes through
        // required.
        for (const EvidenceReference& e : c.evidence)
            if (e.label.size() > 256 || e.reference.size() > 4096) return fail("Result evidence exceeds bounded limits");
        return {};
    }
    Result<void> operator()(const ReviewResultCommand& c) const {
        if (!required(c.rationale, 16384)) return field_fault();
        return {};
    }
    Result<void> operator()(const RequestHelpCommand& c) const {
        if (!required(c.reason, 16384)) return field_fault();
        return {};
    }
    Result<void> operator()(const CancelTaskCommand& c) const {
        if (!required(c.reason, 16384)) return field_fault();
        return {};
    }
    Result<void> operator()(const AmendTaskCommand& c) const {
        if (!required(c.reason, 2000)) return field_fault();
        if (c.description && !required(*c.description, 65536)) return field_fault();
        // An absent field means "leave it as it is", so a command with both absent asks for
        // nothing. A present field must not be blank, so an amendment cannot clear a text.
        if (!c.description && !c.acceptance_criteria) return fail("Task amendment must request at least one field change");
        if (c.acceptance_criteria && !required(*c.acceptance_criteria, 65536)) return field_fault();
        return {};
    }
    Result<void> operator()(const TaskLifecycleCommand& c) const {
        if (!required(c.reason, 2000)) return field_fault();
        return {};
    }
    Result<void> operator()(const PlanLinkCommand& c) const {
        VANTORIL_TRY(neighbours.validate_plan_name(c.name));
        if (c.expected_content_revision.size() != 16 || c.expected_metadata_revision == 0)
            return fail("Plan link command requires content and metadata revisions");
        return {};
    }
    Result<void> operator()(const PlanStatusCommand& c) const {
        VANTORIL_TRY(neighbours.validate_plan_name(c.name));
        // The note and the reason may be empty here; only their upper bounds are enforced.
        if (c.expected_content_revision.size() != 16 || c.expected_metadata_revision == 0 || c.note.size() > 4000 ||
            c.reason.size() > 2000 || c.waivers.size() > 1000)
            return fail("Plan status command exceeds field or revision bounds");
        return {};
    }
};

}  // namespace

Result<void> check_audit_sequence_not_exhausted(const ManagerSnapshot& before, const ManagerSnapshot& after) {
    // The whole audit contents are compared, not their length, so a log that changed without
    // growing still counts as written to.
    if (after.next_audit_sequence == kCounterMax && after.audit != before.audit)
        return fail(std::string(kCounterRefusal));
    return {};
}

Result<void> check_manager_command_bounds(const ManagerCommand& command, const ManagerNeighbourChecks& neighbours) {
    return std::visit(BoundsCheck{neighbours}, command.value);
}

Result<AppliedCommand> apply_manager_command(ManagerSnapshot& state, ManagerActor actor, ManagerCommand&& command,
                                             const ManagerOperations& operations,
                                             const ManagerNeighbourChecks& neighbours) {
    // The bounds are checked while the command is still intact, before it is moved into the
    // operation.
    VANTORIL_TRY(check_manager_command_bounds(command, neighbours));
    return operations.apply_variant(state, actor, std::move(command));
}

Result<AppliedCommand> apply_manager_command_transaction(ManagerSnapshot& state, ManagerActor actor,
                                                         ManagerCommand command, const ManagerOperations& operations,
                                                         const ManagerNeighbourChecks& neighbours) {
    // The operation runs on a complete copy; the live state is replaced only by
    // a valid result, so a refusal, an invalid result or an exception leaves it
    // exactly as it was.
    ManagerSnapshot working = state;
    AppliedCommand result =
        VANTORIL_TRY(apply_manager_command(working, actor, std::move(command), operations, neighbours));
    VANTORIL_TRY(validate_manager_snapshot(working, neighbours));
    // Compares with the old state, so it must run before the move below overwrites it.
    VANTORIL_TRY(check_audit_sequence_not_exhausted(state, working));
    result.actor = actor;
    state = std::move(working);
    return result;
}

Result<void> commit_manager_state_candidate(ManagerSnapshot& state, ManagerSnapshot candidate,
                                            const ManagerNeighbourChecks& neighbours) {
    VANTORIL_TRY(validate_manager_snapshot(candidate, neighbours));
    VANTORIL_TRY(check_audit_sequence_not_exhausted(state, candidate));
    state = std::move(candidate);
    return {};
}

Result<ManagerSnapshot> check_loaded_manager_state(ManagerSnapshot state, const ManagerNeighbourChecks& neighbours) {
    VANTORIL_TRY(validate_manager_snapshot(state, neighbours));
    return state;
}

Result<void> check_actor_manager_scope(const std::vector<ManagerRecord>& managers, ManagerActor actor,
                                       std::uint64_t workspace_id, std::uint64_t group_id) {
    // Presence decides, not the value: an agent whose id is 0 is still an agent and needs a role.
    if (!actor) return {};
    for (const ManagerRecord& role : managers) {
        if (role.agent_id != *actor) continue;
        if (const auto* w = std::get_if<WorkspaceScope>(&role.scope.value)) {
            if (w->workspace_id == workspace_id) return {};
        } else {
            const auto& g = std::get<GroupScope>(role.scope.value);
            if (g.workspace_id == workspace_id && g.group_id == group_id) return {};
        }
        // Only the agent's first role counts; a later one that covers the room is not consulted.
        break;
    }
    return fail(std::string(kScopeRefusal));
}

}  // namespace vantoril::manager
