#include "tools/handlers/move_agent_tool.h"

#include "json/writer.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

Result<json::Value> execute_move_agent_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                 const HandlerCaller& caller, const HandlerCall& call) {
    storage::Workspace* workspace = host.workspace(caller.workspace);
    if (!host.settings_writable() || !manager::runtime::storage_gate_open(runtime) || !workspace)
        return fail("Settings and command receipts must be writable");
    const manager::MoveAgentRequest move = VANTORIL_TRY(manager::read_move_agent_request_from_value(call.arguments));
    const ResolvedMove resolved =
        VANTORIL_TRY(resolve_move_agent_arguments(move, runtime.state, caller.agent_id.value(), workspace->id));

    std::optional<std::uint64_t> generation;
    for (const DeskEntry& desk : host.desks())
        if (desk.agent_id == AgentId{resolved.agent_id} && desk.workspace == caller.workspace && !desk.stopped) {
            generation = desk.generation;
            break;
        }
    if (!generation) return fail("Live agent session is unavailable");

    const EffectOutcome moved = host.execute_move_desk_command(
        caller.workspace, MoveDeskCommand{move.agent, move.agent, resolved.agent_id, *generation,
                                          resolved.from_room, resolved.to_room});
    if (moved.effect == EffectClass::Failed) return fail(moved.text);
    if (moved.effect == EffectClass::Uncertain)
        return fail(FailureCode::uncertain, "uncertain, room change may exist: " + moved.text);

    if (resolved.to_room != resolved.from_room) {
        // The desk may have been replaced while the command ran; look the workspace up again.
        if (storage::Workspace* current = host.workspace(caller.workspace)) {
            current->collaboration.positions.erase(resolved.agent_id);
            if (auto saved = host.save_workspace_settings(); !saved)
                return fail(FailureCode::uncertain,
                            "uncertain, room moved but placement cleanup could not be saved: " + saved.error());
        }
    }

    Value reply(Object::from_entries({{"agent", Value(move.agent)},
                                      {"from_room", Value(move.from_room)},
                                      {"reason", Value(move.reason)},
                                      {"room", Value(move.room)},
                                      {"session_preserved", Value(true)},
                                      {"status", Value("applied")},
                                      {"tasks_unchanged", Value(true)}}));
    if (auto committed = commit_agent_move(runtime, resolved.agent_id, resolved.to_room, caller.agent_id.value(),
                                           caller.receipt_namespace, call.call_id, call.canonical_request,
                                           json::write_compact(reply));
        !committed)
        return fail(FailureCode::uncertain,
                    "uncertain, room moved but command receipt could not be committed: " + committed.error());
    return reply;
}

}  // namespace vantoril::tools::handlers
