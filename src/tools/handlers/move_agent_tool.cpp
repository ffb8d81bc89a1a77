/*
 * Moves a worker's desk to another room in steps that cannot land together: saving an intent,
 * changing the room, dropping the campus placement, and committing the receipt. move_agent runs
 * them in that order. When a call is repeated, answer_landed_move first looks for the saved intent
 * and, if the room has already changed, finishes only the last two steps. Once the room may have
 * changed, failures carry the uncertain code, and whatever move_agent returns passes through
 * settle_intent_failure.
 */
#include "tools/handlers/move_agent_tool.h"

#include "json/writer.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

namespace {

// A desk's campus placement is dropped once it leaves its room; `always`
// saves the settings even when it had none.
Result<void> drop_placement(ToolHost& host, const HandlerCaller& caller, std::uint64_t agent, bool always) {
    // The desk may have been replaced while the command ran; look the workspace up again.
    storage::Workspace* current = host.workspace(caller.workspace);
    // With the workspace gone there is no placement left to drop, so this counts as success.
    if (!current) return {};
    // The erase stands first in the condition so that it runs whatever `always` says. With nothing
    // erased and `always` false, the settings are unchanged and the save is skipped.
    if (current->collaboration.positions.erase(storage::AgentId{agent}) == 0 && !always) return {};
    return host.save_workspace_settings();
}

// Settles the intent whose room change the settings already hold; none when they do not.
std::optional<Result<json::Value>> answer_landed_move(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                      const HandlerCaller& caller, const HandlerCall& call) {
    // None from here means that move_agent goes on as for a new call. That covers a call without a
    // saved intent and an intent whose ids are missing or not unsigned numbers.
    const std::optional<manager::ToolIntent> intent = find_saved_intent(runtime, caller, call);
    const Value* agent = intent ? intent->effect.find("agent_id") : nullptr;
    const Value* room = intent ? intent->effect.find("room_id") : nullptr;
    if (!agent || !room || agent->kind() != json::Kind::Unsigned || room->kind() != json::Kind::Unsigned)
        return std::nullopt;
    const std::optional<KeptAgent> kept = host.kept_agent(AgentId{agent->as_u64()});
    // The kept room shows whether the move landed. If the intent names room 7 and the agent is
    // kept in room 7, only cleanup and receipt remain; if it is still in room 3, the move has to
    // run.
    if (!kept || kept->room != room->as_u64()) return std::nullopt;
    // An earlier run may have dropped the placement already, so `false` saves only when something
    // was erased.
    if (auto dropped = drop_placement(host, caller, agent->as_u64(), false); !dropped)
        return Result<Value>(fail(FailureCode::uncertain,
                                  "uncertain, room moved but placement cleanup could not be saved: " + dropped.error()));
    if (auto committed = commit_agent_move(runtime, agent->as_u64(), room->as_u64(), caller.agent_id.value(),
                                           caller.receipt_namespace, call.call_id, call.canonical_request,
                                           json::write_compact(intent->reply));
        !committed)
        return Result<Value>(fail(FailureCode::uncertain,
                                  "uncertain, room moved but command receipt could not be committed: " +
                                      committed.error()));
    // The reply saved with the intent is returned, so the answer matches the receipt just
    // committed.
    return Result<Value>(intent->reply);
}

Result<json::Value> move_agent(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                               const HandlerCaller& caller, const HandlerCall& call,
                               const storage::Workspace& workspace) {
    // This comes before the arguments are read and resolved, because a move that has landed must
    // be finished and not sent to the desk again.
    if (auto landed = answer_landed_move(host, runtime, caller, call)) return std::move(*landed);
    const manager::MoveAgentRequest move = VANTORIL_TRY(manager::read_move_agent_request_from_value(call.arguments));
    const ResolvedMove resolved =
        VANTORIL_TRY(resolve_move_agent_arguments(move, runtime.state, caller.agent_id.value(), workspace.id.value()));

    std::optional<std::uint64_t> generation;
    // Agent and workspace must both match, and a stopped desk does not count. The generation found
    // here travels with the command, next to the agent id.
    for (const DeskEntry& desk : host.desks())
        if (desk.agent_id == AgentId{resolved.agent_id} && desk.workspace == caller.workspace && !desk.stopped) {
            generation = desk.generation;
            break;
        }
    if (!generation) return fail("Live agent session is unavailable");

    // The reply is built before the move because the intent stores it. It already says "applied",
    // and is returned only after the receipt is committed.
    Value reply(Object::from_entries({{"agent", Value(move.agent)},
                                      {"from_room", Value(move.from_room)},
                                      {"reason", Value(move.reason)},
                                      {"room", Value(move.room)},
                                      {"session_preserved", Value(true)},
                                      {"status", Value("applied")},
                                      {"tasks_unchanged", Value(true)}}));
    // The room is written to the settings file, outside the manager state:
    // only once the intent is saved, so that a restart can tell whether it landed.
    VANTORIL_TRY(await_saved_intent(
        runtime, caller, call,
        PlannedChange{"room move", reply,
                      Value(Object::from_entries(
                          {{"agent_id", Value(resolved.agent_id)}, {"room_id", Value(resolved.to_room)}}))}));

    const EffectOutcome moved = host.execute_move_desk_command(
        caller.workspace, MoveDeskCommand{move.agent, move.agent, resolved.agent_id, *generation,
                                          resolved.from_room, resolved.to_room});
    // Failed is reported as a plain failure, while Uncertain keeps its own code because the room
    // may have changed.
    if (moved.effect == EffectClass::Failed) return fail(moved.text);
    if (moved.effect == EffectClass::Uncertain)
        return fail(FailureCode::uncertain, "uncertain, room change may exist: " + moved.text);

    // A move from room 3 to room 3 keeps its placement but still gets a receipt.
    if (resolved.to_room != resolved.from_room)
        if (auto dropped = drop_placement(host, caller, resolved.agent_id, true); !dropped)
            return fail(FailureCode::uncertain,
                        "uncertain, room moved but placement cleanup could not be saved: " + dropped.error());

    if (auto committed = commit_agent_move(runtime, resolved.agent_id, resolved.to_room, caller.agent_id.value(),
                                           caller.receipt_namespace, call.call_id, call.canonical_request,
                                           json::write_compact(reply));
        !committed)
        return fail(FailureCode::uncertain,
                    "uncertain, room moved but command receipt could not be committed: " + committed.error());
    return reply;
}

}  // namespace

Result<json::Value> execute_move_agent_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                 const HandlerCaller& caller, const HandlerCall& call) {
    // This is checked before any step runs, since the room goes to the settings and the receipt to
    // the manager state. The null test also guards the dereference below.
    storage::Workspace* workspace = host.workspace(caller.workspace);
    if (!host.settings_writable() || !manager::runtime::storage_gate_open(runtime) || !workspace)
        return fail("Settings and command receipts must be writable");
    return settle_intent_failure(runtime, caller, call, move_agent(host, runtime, caller, call, *workspace));
}

}  // namespace vantoril::tools::handlers
