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

// What an interrupt sends, named for the turn of the provider's own wire.
std::string interrupt_detail(providers::ProviderProtocol protocol) {
    switch (protocol) {
    case providers::ProviderProtocol::CodexAppServer: return "Interrupt sent to the Codex turn";
    case providers::ProviderProtocol::ClaudeStream: return "Interrupt sent to the Claude Code turn";
    case providers::ProviderProtocol::Acp: return "Cancel sent to the ACP turn";
    }
    return "Cancel sent to the ACP turn";
}

}  // namespace

Result<json::Value> execute_agent_control_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                    const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                    const HandlerCall& call) {
    const manager::AgentControlRequest request = VANTORIL_TRY(manager::read_agent_control_request(call.arguments));
    if (base::is_blank(request.reason))
        return fail("Supply a durable reason for stopping or interrupting an agent; no effect");
    const storage::Workspace* workspace = host.workspace(caller.workspace);
    if (!workspace || manager::workspace_of(scope) != workspace->id)
        return fail("Manager scope does not cover this workspace; no effect");

    std::optional<DeskEntry> target;
    for (DeskEntry& desk : host.desks()) {
        if (desk.workspace != caller.workspace || desk.stopped || desk.name != request.agent) continue;
        if (target) return fail("That name matches more than one live agent in this workspace; no effect");
        target = std::move(desk);
    }
    if (!target) return fail("No live agent of that name in this workspace; it may already be stopped");
    const DeskEntry& desk = *target;
    if (desk.run() == caller.run()) return fail("A manager cannot stop or interrupt its own running turn; no effect");

    if (const auto* room = std::get_if<manager::GroupScope>(&scope.value)) {
        bool covered = false;
        for (const manager::AgentRecord& a : runtime.state.agents)
            covered = covered || (a.id == desk.agent_id.value() && a.group_id == room->group_id);
        if (!covered) return fail("Room manager scope does not cover that agent's room; no effect");
    }

    const bool stop = request.operation == AgentControlOperation::Stop;
    std::string detail;
    if (!desk.provider)
        return fail(stop ? "That agent has no live provider conversation to stop; no effect"
                         : "That agent has no live provider conversation to interrupt; no effect");
    if (stop) {
        VANTORIL_TRY(host.stop_desk_session(desk.run()));
        detail = "Provider session stop requested";
    } else {
        VANTORIL_TRY(host.interrupt_desk_turn(desk.run()));
        detail = interrupt_detail(providers::provider_info(*desk.provider).protocol);
    }

    const std::string_view operation = stop ? "stop" : "interrupt";
    Value reply(Object::from_entries({{"agent", Value(request.agent)},
                                      {"completion", Value(std::string(kCompletion))},
                                      {"detail", Value(detail)},
                                      {"operation", Value(std::string(operation))},
                                      {"reason", Value(request.reason)},
                                      {"status", Value("requested")}}));
    if (auto committed = commit_agent_control_request(runtime, caller.agent_id.value(), caller.receipt_namespace, call,
                                                      json::write_compact(reply));
        !committed)
        return fail(FailureCode::uncertain, "uncertain, effect may exist: the agent was asked to " +
                                                std::string(operation) +
                                                " but the durable receipt was not admitted: " + committed.error());
    return reply;
}

}  // namespace vantoril::tools::handlers
