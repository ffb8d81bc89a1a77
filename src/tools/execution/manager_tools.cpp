/*
 * Carries out the tool calls that change the manager state. A handler reads the call's arguments,
 * turns them into a manager command or an administration request and applies that to the snapshot
 * it was handed. handle_manager_tool finds the handler through the built-in tool table, so
 * bind_manager_tool_handlers must have filled the rows first, and it records a receipt only after
 * the handler succeeds. run_manager_tool_call puts both steps inside one gated mutation. A launch
 * also needs check_launch to run beforehand, because handle_launch takes its request from
 * call.launch and not from the raw arguments.
 */
#include "tools/execution/manager_tools.h"

#include <algorithm>

#include "base/clock.h"
#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_admin.h"
#include "manager/manager_operations.h"
#include "manager/manager_policy.h"
#include "manager/manager_receipts.h"
#include "manager/manager_state.h"
#include "providers/catalogue.h"
#include "providers/provider_table.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/structured_message.h"
#include "tools/execution/tool_executor.h"
#include "tools/execution/tool_runners.h"
#include "tools/tool_table.h"

namespace vantoril::tools {
namespace {

using manager::ManagerCommand;
using manager::ManagerSnapshot;

constexpr std::string_view kLaunchDetail =
    "Launch and initial prompt are durable; prompt dispatch waits for the worker session to become ready.";

json::Value applied_detail(std::string_view status, std::string detail) {
    json::Object result;
    result.set("status", std::string(status));
    result.set("detail", std::move(detail));
    return json::Value(std::move(result));
}

// Shared path for task, message and launch commands. The command is moved in, so a caller must
// finish changing it first.
Result<manager::AppliedCommand> apply(ManagerSnapshot& state, std::uint64_t actor, ManagerCommand command,
                                      const manager::ManagerNeighbourChecks& neighbours) {
    manager::CoreManagerOperations operations(neighbours);
    return manager::apply_manager_command_transaction(state, actor, std::move(command), operations, neighbours);
}

// Visits whichever form the command holds and overwrites its recorded_at, so the time comes from
// this host's clock and not from the tool's arguments.
void stamp_recorded_at(ManagerCommand& command) {
    const std::uint64_t now = base::now_unix_seconds();
    std::visit(
        [&](auto& body) {
            // Decided at compile time for each form; one without a recorded_at member passes
            // through unchanged.
            if constexpr (requires { body.recorded_at; }) body.recorded_at = now;
        },
        command.value);
}

Result<json::Value> handle_task(const ManagerToolCall& call, ManagerSnapshot& state,
                                const manager::ManagerNeighbourChecks& neighbours) {
    // Size one together with a found "command" means no other key can ride along: {"command":
    // {...}, "note": 1} is refused. The is_object test must stay first, ahead of as_object.
    if (!call.arguments.is_object() || call.arguments.as_object().size() != 1 || !call.arguments.find("command"))
        return fail("Supply exactly one command object");
    // A reading failure is already its message text; it goes back unchanged.
    ManagerCommand command = VANTORIL_TRY(manager::read_manager_command_from_value(*call.arguments.find("command")));
    stamp_recorded_at(command);
    auto applied = VANTORIL_TRY(apply(state, call.caller, std::move(command), neighbours));
    return applied_detail("applied", applied.message);
}

Result<json::Value> handle_message(const ManagerToolCall& call, ManagerSnapshot& state,
                                   const manager::ManagerNeighbourChecks& neighbours) {
    auto message = VANTORIL_TRY(manager::read_message_request_from_value(call.arguments));
    VANTORIL_TRY(handlers::validate_message_tool_arguments(message));
    // Display names can repeat, so all matches are collected; none and several are both refused
    // instead of picking a recipient.
    const auto recipients = collect_agent_ids_by_name(state.agents, call.workspace_id, message.agent);
    if (recipients.size() != 1) return fail("Recipient must identify one active agent in this workspace");
    // Without a correlation ID from the sender, the call's durable key starts the chain. The same
    // value goes into the command and into the result, so the sender can quote it later.
    const std::string correlation = message.correlation_id.value_or(call.durable_key);
    manager::SendMessageCommand send;
    send.target_agent_id = recipients.front();
    send.text = message.text;
    send.causal_chain_id = correlation;
    send.reply_to_delivery_id = message.reply_to_delivery_id;
    auto applied = VANTORIL_TRY(apply(state, call.caller, ManagerCommand{std::move(send)}, neighbours));
    // The transaction can succeed although the message was refused. Turning that into a failure
    // here keeps handle_manager_tool from recording the call as applied.
    if (applied.kind == manager::CommandOutcomeKind::MessageRefusedNotSent) return fail(applied.message);
    return handlers::structured_message_result(state, call.caller, recipients.front(), correlation, applied.message);
}

// Does not pass through apply: administer_room_managers works on the snapshot directly, with the
// caller's ID to judge by.
Result<json::Value> handle_manager_administration(const ManagerToolCall& call, ManagerSnapshot& state) {
    auto request = VANTORIL_TRY(manager::read_manager_tool_request_from_value(call.arguments));
    auto detail = VANTORIL_TRY(manager::administer_room_managers(state, call.caller, request));
    return applied_detail("applied", std::move(detail));
}

// False for an intent whose effect is something other than a worker launch, whatever its room.
bool launches_into_room(const manager::LaunchIntent& intent, std::uint64_t room) {
    const auto* worker = std::get_if<manager::LaunchWorkerEffect>(&intent.effect.value);
    return worker && worker->group_id == room;
}

// Resolves the room, checks the caller's scope, finds or creates a matching worker template, then
// queues one launch per requested worker. A failure part way can leave a new template or earlier
// launches in `state`, so this relies on the surrounding mutation dropping the whole snapshot on
// failure.
Result<json::Value> handle_launch(const ManagerToolCall& call, ManagerSnapshot& state,
                                  const manager::ManagerNeighbourChecks& neighbours) {
    if (!call.launch) return fail("Unknown Quarryden manager tool");
    const manager::LaunchRequest& launch = *call.launch;
    std::vector<std::uint64_t> rooms;
    for (const auto& group : state.groups)
        if (manager::room_name_matches(group, call.workspace_id, launch.room))
            rooms.push_back(group.id);
    if (rooms.size() != 1)
        return fail("Room name must resolve to exactly one room in this workspace; call quarryden_inspect");
    const std::uint64_t room = rooms.front();

    // This iterator is good only up to the template step below, which looks the role up again.
    auto role = std::find_if(state.managers.begin(), state.managers.end(),
                             [&](const manager::ManagerRecord& m) { return m.agent_id == call.caller; });
    if (role == state.managers.end()) return fail("Unknown Quarryden manager tool");
    bool room_manager_launch = false;
    // A manager scoped to one room may launch ordinary workers there and nothing else. A caller
    // with a wider scope skips the room test and may also ask for a room manager.
    if (const auto* group = std::get_if<manager::GroupScope>(&role->scope.value)) {
        if (group->group_id != room) return fail("This room is outside this manager's assigned scope");
        if (launch.room_manager) return fail("Only workspace managers can launch room managers");
    } else if (launch.room_manager) {
        // Stays 0 when the room has no manager, so a first appointment must expect revision 0. If
        // the present role stands at revision 3, a call that expects 2 is refused, because the
        // role changed after the caller looked.
        std::uint64_t current = 0;
        for (const auto& m : state.managers)
            if (const auto* g = std::get_if<manager::GroupScope>(&m.scope.value);
                g && g->workspace_id == call.workspace_id && g->group_id == room) {
                current = m.role_revision;
                break;
            }
        if (current != launch.expected_manager_revision)
            return fail("Room manager changed; inspect its current role_revision before replacement");
        // The revision test can't see a replacement that is still on its way, since that one has
        // no role yet. A room-manager launch counts as pending until its assignment completes or
        // it ends as failed or cancelled.
        for (const auto& intent : state.launches)
            if (intent.room_manager && !intent.assignment_complete && intent.state != manager::DeliveryState::Failed &&
                intent.state != manager::DeliveryState::Cancelled && launches_into_room(intent, room))
                return fail("A room-manager launch is already pending for this room");
        room_manager_launch = true;
    }

    const providers::ProviderCli provider =
        providers::provider_cli_from_manager_kind(launch.provider).value_or(providers::ProviderCli::Codex);
    // A template is reused only if workspace, room, provider, model and edit right all match.
    // Comparing allow_edits with the caller's own right means a caller without edits never picks
    // up a template that grants them.
    std::optional<std::uint64_t> template_id;
    for (const auto& t : state.templates)
        if (t.workspace_id == call.workspace_id && t.group_id == room && t.provider == provider &&
            t.model == launch.model && t.allow_edits == call.caller_allows_edits) {
            template_id = t.id;
            break;
        }
    if (!template_id)
        template_id = VANTORIL_TRY(manager::create_worker_template(
            state, call.workspace_id, room, launch.provider + " · " + launch.room + " · manager launch", provider,
            launch.model, call.caller_allows_edits));
    // The role may have moved in memory when a template was appended.
    for (auto& m : state.managers)
        if (m.agent_id == call.caller) {
            // The caller's policy gains the template just chosen; the search first keeps repeated
            // launches from listing it twice.
            auto& allowed = m.policy.allowed_templates;
            if (std::find(allowed.begin(), allowed.end(), *template_id) == allowed.end()) allowed.push_back(*template_id);
            break;
        }

    json::Array agents;
    for (std::uint64_t i = 1; i <= launch.count; ++i) {
        // A single launch keeps the name as given; a count of 3 with the name "Scout" gives "Scout
        // 1", "Scout 2" and "Scout 3".
        const std::string display_name = launch.count == 1 ? launch.name : launch.name + " " + std::to_string(i);
        // Only active agents block a name, so that of an inactive agent can be used again.
        for (const auto& agent : state.agents)
            if (agent.active && agent.workspace_id == call.workspace_id && agent.display_name == display_name)
                return fail("Agent " + display_name + " already exists");
        manager::LaunchWorkerCommand command;
        command.template_id = *template_id;
        command.group_id = room;
        command.display_name = display_name;
        VANTORIL_TRY(apply(state, call.caller, ManagerCommand{std::move(command)}, neighbours));
        if (state.launches.empty()) return fail("Unknown Quarryden manager tool");
        // Takes the last entry as the launch that apply just queued, so nothing may add to the
        // list between the two. The reference is used only within this pass, as the next apply may
        // grow the list.
        manager::LaunchIntent& intent = state.launches.back();
        // The command was given only template, room and name; the rest of the request is written
        // onto the queued intent. The room_manager flag is what the pending check above looks for
        // in later calls.
        intent.initial_prompt = launch.prompt;
        intent.reasoning_effort = launch.reasoning_effort;
        intent.expected_manager_revision = launch.expected_manager_revision;
        intent.room_manager = room_manager_launch;
        json::Object entry;
        entry.set("name", display_name);
        // An explicit null: the entry keeps its task_id key although no task is tied to the launch
        // here.
        entry.set("task_id", json::Value());
        entry.set("launch_id", intent.id);
        agents.push_back(json::Value(std::move(entry)));
    }
    json::Object result;
    result.set("status", "queued");
    result.set("agents", json::Value(std::move(agents)));
    result.set("detail", std::string(kLaunchDetail));
    return json::Value(std::move(result));
}

// An unknown provider name is shown as Codex, the same fallback handle_launch uses when it picks
// the provider.
std::string_view provider_label(std::string_view provider) {
    const std::optional<providers::ProviderCli> cli = providers::provider_cli_from_manager_kind(provider);
    return providers::display_name(cli.value_or(providers::ProviderCli::Codex));
}

// Reads and validates the launch before its mutation, and refuses a provider without a located CLI.
Result<void> check_launch(const ToolCall& call, const ToolHandlers& handlers, ManagerToolCall& manager_call) {
    manager_call.launch = VANTORIL_TRY(manager::read_launch_request_from_value(call.arguments));
    VANTORIL_TRY(handlers::validate_launch_tool_arguments(*manager_call.launch));
    // A missing provider_located callback counts as "not located", so the launch is refused before
    // any state changes.
    if (!handlers.provider_located || !handlers.provider_located(manager_call.launch->provider))
        return fail(std::string(provider_label(manager_call.launch->provider)) +
                    " is not installed; use Providers & installations");
    return {};
}

}  // namespace

void bind_manager_tool_handlers(ToolTable& table) {
    // Drops the neighbour checks that administration does not take, giving it the signature the
    // table expects.
    const auto room_managers = [](const ManagerToolCall& call, ManagerSnapshot& state,
                                  const manager::ManagerNeighbourChecks&) {
        return handle_manager_administration(call, state);
    };
    const std::pair<std::string_view, ManagerToolHandler> bound[] = {
        {"quarryden_task", handle_task},
        {"quarryden_message", handle_message},
        {"quarryden_manager", room_managers},
        {"quarryden_launch", handle_launch},
    };
    // The capture refers into the local `bound` array, so the callback must run before this
    // function returns; the row itself keeps a copy of the handler.
    for (const auto& [name, manage] : bound)
        (void)table.bind_row(name, [&handler = manage](AgentTool& tool) { tool.manage = handler; });
    (void)table.bind_row("quarryden_launch", [](AgentTool& tool) { tool.check_before_manage = check_launch; });
}

std::vector<std::uint64_t> collect_agent_ids_by_name(const std::vector<manager::AgentRecord>& agents,
                                                     std::uint64_t workspace_id, std::string_view name) {
    std::vector<std::uint64_t> ids;
    for (const auto& agent : agents)
        if (agent.workspace_id == workspace_id && agent.active && agent.display_name == name) ids.push_back(agent.id);
    return ids;
}

Result<json::Value> handle_manager_tool(const ManagerToolCall& call, ManagerSnapshot& state,
                                        const manager::ManagerNeighbourChecks& neighbours) {
    // Starts as the refusal, so a name without a row and a row without a manager handler both end
    // here with the same answer.
    Result<json::Value> result = fail("Unknown Quarryden manager tool");
    if (const AgentTool* tool = executable_tool_table().find(call.tool); tool && tool->manage)
        result = tool->manage(call, state, neighbours);
    if (!result) return result;
    // Written to the same snapshot as the effect, so the two are kept or lost together. The
    // durable key and canonical request let the executor recognise a re-send and answer it from
    // the stored JSON. A failed call has already returned above and records nothing here.
    handlers::record_applied_tool_call(state, call.caller, call.receipt_namespace, call.call_id, call.canonical_request,
                             call.durable_key, json::write_compact(*result), kToolOutcomeRetention);
    return result;
}

Result<json::Value> run_manager_tool_call(manager::runtime::ManagerRuntime& runtime, const ManagerToolCall& call) {
    return manager::runtime::run_gated_mutation<json::Value>(
        runtime, [&](ManagerSnapshot& state) { return handle_manager_tool(call, state, runtime.neighbours()); });
}

}  // namespace vantoril::tools
