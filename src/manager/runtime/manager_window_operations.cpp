/*
 * Carries requests from the user's side of the program into the manager state: commands, plan
 * observations, messages, panel actions and new templates. Each change runs as a callback inside
 * run_gated_mutation and works on the snapshot handed to it, so a new operation should do the same
 * and not write to runtime.state. Failures come back as a Result. The thinner functions add a
 * check or drop a message and pass the work to a fuller one.
 */
#include "manager/runtime/manager_window_operations.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "document_sync/prompt_bindings.h"
#include "document_sync/remote_command_run.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_operations.h"
#include "manager/manager_policy.h"
#include "manager/manager_state.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::manager::runtime {
Result<std::string> execute_manager_command(ManagerRuntime& runtime, ManagerActor actor, ManagerCommand command) {
    return run_gated_mutation<std::string>(runtime, [&](ManagerSnapshot& state) -> Result<std::string> {
        CoreManagerOperations operations(runtime.neighbours());
        // The command is moved out here, so the callback can do its work only once. The actor is
        // passed on, unlike in apply_plan_command, which gives none.
        auto applied = VANTORIL_TRY(apply_manager_command_transaction(state, actor, std::move(command),
                                                                            operations, runtime.neighbours()));
        return applied.message;
    });
}

Result<std::string> apply_plan_command(ManagerRuntime& runtime, ManagerCommand command,
                                       const std::optional<ObservedPlan>& observed) {
    return run_gated_mutation<std::string>(runtime, [&](ManagerSnapshot& state) -> Result<std::string> {
        // The observation and the command share one mutation, with the observation first, so the
        // command is judged against the plan revision just seen. If recording fails, the command
        // does not run.
        if (observed) {
            auto recorded = plans::observe_plan_metadata(state.plans, observed->workspace_id, observed->name,
                                                         observed->title, observed->content_revision);
            if (!recorded) return recorded.failure();
        }
        CoreManagerOperations operations(runtime.neighbours());
        auto applied = VANTORIL_TRY(apply_manager_command_transaction(state, std::nullopt, std::move(command),
                                                                            operations, runtime.neighbours()));
        return applied.message;
    });
}

// Records what was seen of a plan without running a command; record_observed_plan_revisions is the
// cheaper entry for repeated sightings.
Result<void> record_plan_observation(ManagerRuntime& runtime, const ObservedPlan& observed) {
    return run_gated_mutation(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        auto recorded = plans::observe_plan_metadata(state.plans, observed.workspace_id, observed.name,
                                                     observed.title, observed.content_revision);
        if (!recorded) return recorded.failure();
        return {};
    });
}

Result<void> record_observed_plan_revisions(ManagerRuntime& runtime, const ObservedPlan& observed) {
    // Read before any mutation starts: seeing the same title and content revision again returns
    // success without going through the gate.
    if (plans::plan_observation_recorded(runtime.state.plans, observed.workspace_id, observed.name, observed.title,
                                         observed.content_revision))
        return {};
    return record_plan_observation(runtime, observed);
}

Result<void> flag_manager_plan_record(ManagerRuntime& runtime, std::uint64_t workspace_id, std::string_view name) {
    return run_gated_mutation(runtime, [&](ManagerSnapshot& state) -> Result<void> {
        // The callback itself reports no failure, so an error returned from here comes from the
        // gate.
        plans::mark_plan_orphaned(state.plans, workspace_id, name);
        return {};
    });
}

Result<std::string> send_desk_message(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view text) {
    return run_gated_mutation<std::string>(
        runtime, [&](ManagerSnapshot& state) { return document_sync::deliver_user_message(state, agent_id, std::string(text)); });
}

// For callers that need only success or failure; the text returned by send_desk_message is
// dropped.
Result<void> send_panel_message(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view text) {
    auto sent = send_desk_message(runtime, agent_id, text);
    if (!sent) return sent.failure();
    return {};
}

Result<void> run_panel_host_action(ManagerRuntime& runtime, std::uint64_t workspace_id,
                                   const workspace_net::Action& action, std::uint64_t now_seconds) {
    // The action's message is needed only to satisfy the mutation's result type; the caller learns
    // just whether it was applied.
    auto applied = run_gated_mutation<std::string>(runtime, [&](ManagerSnapshot& state) -> Result<std::string> {
        const CoreManagerOperations operations(runtime.neighbours());
        // The rules are built next to the operations they are given, and both last until the
        // callback returns.
        const document_sync::ManagerRules rules{operations, runtime.neighbours()};
        auto ran = VANTORIL_TRY(
            document_sync::execute_manager_state_action(state, workspace_id, action, now_seconds, rules));
        // An action the manager state does not carry would wait for a result
        // that nothing here produces.
        if (ran.outcome == ReceiptState::Executing) return fail("Operation does not have an external dispatcher");
        return std::move(ran.message);
    });
    if (!applied) return applied.failure();
    return {};
}

// Gathers a template from two places: room, model and edit permission come from the session, the
// provider from the agent's record. Both must exist, and each missing one gives its own error
// before any mutation starts.
Result<std::uint64_t> create_template_from_session(ManagerRuntime& runtime, std::uint64_t workspace_id,
                                                   std::span<const storage::GroupId> workspace_rooms,
                                                   std::uint64_t agent_id,
                                                   const std::optional<TemplateSession>& session,
                                                   std::string_view name) {
    if (!session) return fail(std::string(kAgentNoLongerAvailable));
    // A session alone is not enough, because the agent may be open without being registered in the
    // manager state.
    const auto record = std::find_if(runtime.state.agents.begin(), runtime.state.agents.end(),
                                     [&](const AgentRecord& a) { return a.id == agent_id; });
    if (record == runtime.state.agents.end()) return fail(std::string(kAgentNotRegistered));
    TemplateSource source;
    source.workspace_id = workspace_id;
    // A room the workspace no longer lists leaves room 0, which the template refuses.
    if (std::find(workspace_rooms.begin(), workspace_rooms.end(), storage::GroupId{session->room_id}) != workspace_rooms.end())
        source.group_id = session->room_id;
    source.name = std::string(name);
    source.model = session->model;
    source.provider = record->provider;
    source.allow_edits = session->allow_edits;
    return create_template_from_agent(runtime, source);
}

// Takes a source that is already filled in and adds no checks of its own; create_worker_template
// decides whether the values are accepted and gives the new template's id.
Result<std::uint64_t> create_template_from_agent(ManagerRuntime& runtime, const TemplateSource& source) {
    return run_gated_mutation<std::uint64_t>(runtime, [&](ManagerSnapshot& state) {
        return create_worker_template(state, source.workspace_id, source.group_id, source.name, source.provider,
                                      source.model, source.allow_edits);
    });
}

}  // namespace vantoril::manager::runtime
