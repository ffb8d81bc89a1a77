/*
 * Asks the host to stop or interrupt one named agent of the caller's workspace and leaves a
 * durable receipt of having asked. A call first looks for an intent saved by an earlier run;
 * otherwise it resolves the name to a single desk, checks scope, saves an intent holding the
 * finished reply, asks the host, and commits the receipt. That order lets a restart between the
 * steps be settled from the saved intent. The outcome, good or bad, leaves through
 * settle_intent_failure.
 */
#include "tools/handlers/agent_control_tool.h"

#include "base/text.h"
#include "json/writer.h"
#include "manager/manager_roles.h"
#include "manager/request_records.h"
#include "providers/provider_table.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;
using manager::AgentControlOperation;

namespace {

constexpr std::string_view kCompletion =
    "Requested on the provider. This is not a review outcome, it does not change task state, and it is not proof "
    "the provider discarded work it had already performed.";

// What an interrupt sends, named for the turn of the provider's own wire:
// Claude Code's wire takes an interrupt, not session/cancel, so it says so.
std::string interrupt_detail(providers::AgentWire protocol) {
    switch (protocol) {
    case providers::AgentWire::AppServer: return "Interrupt sent to the Codex turn";
    case providers::AgentWire::StreamJson: return "Interrupt sent to the Claude Code turn";
    case providers::AgentWire::Acp: return "Cancel sent to the ACP turn";
    }
    // Reached only when the value matches none of the enumerators above; the switch has no
    // default, so a compiler can warn when a new wire is left out.
    return "Cancel sent to the ACP turn";
}

// Settles the intent whose request landed before a restart cut its run off;
// none when it did not. A stop landed when the agent does not come back with
// the program (its start-up held, or not kept at all); an interrupt's turn
// ended with the run that asked for it.
std::optional<Result<json::Value>> answer_landed_request(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                         const HandlerCaller& caller, const HandlerCall& call) {
    const std::optional<manager::ToolIntent> intent = find_saved_intent(runtime, caller, call);
    // Only an intent left by an earlier run is settled here; with none, or one recorded in this
    // run, the call goes on through the ordinary checks.
    if (!intent || intent_recorded_in_this_run(runtime, call)) return std::nullopt;
    const Value* agent = intent->effect.find("agent_id");
    const Value* operation = intent->effect.find("operation");
    // The effect is read back from saved JSON, so its shape is tested before as_u64 and as_string;
    // a mismatch counts as not landed.
    if (!agent || !operation || agent->kind() != json::Kind::Unsigned || !operation->is_string()) return std::nullopt;
    if (operation->as_string() == "stop") {
        const std::optional<KeptAgent> kept = host.kept_agent(AgentId{agent->as_u64()});
        // A kept agent whose start-up is not held would come back, so the stop did not land and
        // control_agent asks again. An interrupt skips this test and always counts as landed.
        if (kept && !kept->startup_held) return std::nullopt;
    }
    // Commits the reply saved with the intent rather than a new one, so the repeated call gets the
    // answer the first run had prepared, and the host is not asked again.
    if (auto committed = commit_agent_control_receipt(runtime, caller.agent_id.value(), caller.receipt_namespace, call,
                                                      json::write_compact(intent->reply));
        !committed)
        return Result<Value>(fail(FailureCode::uncertain, "uncertain, effect may exist: the agent was asked to " +
                                                              operation->as_string() +
                                                              " but the durable receipt was not admitted: " +
                                                              committed.error()));
    return Result<Value>(intent->reply);
}

Result<json::Value> control_agent(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                  const HandlerCaller& caller, const manager::ManagerScope& scope,
                                  const HandlerCall& call) {
    // Must come before the desk lookup: after a landed stop the agent is no longer a live desk,
    // and a repeat of the same call would fail by name instead of getting its answer.
    if (auto landed = answer_landed_request(host, runtime, caller, call)) return std::move(*landed);
    const manager::AgentControlRequest request =
        VANTORIL_TRY(manager::read_agent_control_request_from_value(call.arguments));
    if (base::is_blank(request.reason))
        return fail("Supply a durable reason for stopping or interrupting an agent; no effect");
    const storage::Workspace* workspace = host.workspace(caller.workspace);
    if (!workspace || manager::workspace_of(scope) != workspace->id.value())
        return fail("Manager scope does not cover this workspace; no effect");

    std::optional<DeskEntry> target;
    for (DeskEntry& desk : host.desks()) {
        // Stopped desks are passed over, so an old agent's name does not block a live one that
        // shares it. The match is exact; two live desks named "builder" make the request fail at
        // the second rather than pick one.
        if (desk.workspace != caller.workspace || desk.stopped || desk.name != request.agent) continue;
        if (target) return fail("That name matches more than one live agent in this workspace; no effect");
        target = std::move(desk);
    }
    if (!target) return fail("No live agent of that name in this workspace; it may already be stopped");
    const DeskEntry& desk = *target;
    // Compared by run, not by name, so the turn that is carrying this very call cannot be cut off
    // by it.
    if (desk.run() == caller.run()) return fail("A manager cannot stop or interrupt its own running turn; no effect");

    // Room membership is read from the manager state, not from the desk: a desk agent without a
    // record there is not covered. A workspace scope skips this, having been matched to the
    // workspace above.
    if (const auto* room = std::get_if<manager::GroupScope>(&scope.value)) {
        bool covered = false;
        for (const manager::AgentRecord& a : runtime.state.agents)
            covered = covered || (a.id == desk.agent_id.value() && a.group_id == room->group_id);
        if (!covered) return fail("Room manager scope does not cover that agent's room; no effect");
    }

    const bool stop = request.operation == AgentControlOperation::Stop;
    // Checked before the intent is saved, so "no effect" holds, and before the provider is
    // dereferenced to choose the interrupt wording.
    if (!desk.provider)
        return fail(stop ? "That agent has no live provider conversation to stop; no effect"
                         : "That agent has no live provider conversation to interrupt; no effect");
    const std::string detail = stop ? std::string("Provider session stop requested")
                                    : interrupt_detail(providers::provider_info(*desk.provider).protocol);
    const std::string operation = stop ? "stop" : "interrupt";
    // Built before the effect because the intent stores it; answer_landed_request returns this
    // same value after a restart.
    Value reply(Object::from_entries({{"agent", Value(request.agent)},
                                      {"completion", Value(std::string(kCompletion))},
                                      {"detail", Value(detail)},
                                      {"operation", Value(operation)},
                                      {"reason", Value(request.reason)},
                                      {"status", Value("requested")}}));
    // A stop is kept in the settings file and an interrupt reaches a provider:
    // both only once the intent is saved.
    VANTORIL_TRY(await_saved_intent(
        runtime, caller, call,
        PlannedChange{"agent " + operation, reply,
                      Value(Object::from_entries(
                          {{"agent_id", Value(desk.agent_id.value())}, {"operation", Value(operation)}}))}));

    // A failure here returns before the receipt is committed, so no receipt claims a request the
    // host refused.
    if (stop) VANTORIL_TRY(host.stop_desk_session(desk.run()));
    else VANTORIL_TRY(host.interrupt_desk_turn(desk.run()));

    // The host has already been asked at this point, so a receipt that cannot be committed is
    // reported as uncertain, never as "no effect".
    if (auto committed = commit_agent_control_receipt(runtime, caller.agent_id.value(), caller.receipt_namespace, call,
                                                      json::write_compact(reply));
        !committed)
        return fail(FailureCode::uncertain, "uncertain, effect may exist: the agent was asked to " + operation +
                                                " but the durable receipt was not admitted: " + committed.error());
    return reply;
}

}  // namespace

Result<json::Value> execute_agent_control_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                    const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                    const HandlerCall& call) {
    return settle_intent_failure(runtime, caller, call, control_agent(host, runtime, caller, scope, call));
}

}  // namespace vantoril::tools::handlers
