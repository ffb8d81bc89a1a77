#include "desks/tool_dispatch.h"

#include <algorithm>

#include "base/repaint_requests.h"
#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_inbox.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/manager_runtime.h"
#include "manager/runtime/manager_window_operations.h"
#include "plans/plan_tool.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "storage/workspace_operations.h"
#include "tools/execution/tool_executor.h"
#include "tools/execution/tool_receipts.h"
#include "tools/execution/workspace_inspection.h"
#include "tools/mcp_tool_lists.h"
#include "tools/execution/tool_receipts.h"
#include "tools/handlers/image_read.h"
#include "tools/image_tool_result.h"
#include "tools/handlers/provider_settings.h"
#include "tools/handlers/tool_commits.h"
#include "core/agent_session_lookups.h"
#include "core/agent_tools.h"
#include "core/application_tools.h"
#include "desks/desk_tool_host.h"
#include "desks/agent_app_tools.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/plugin_tool_host.h"
#include "commands/record_revisions.h"
#include "core/window_state.h"
#include "desks/terminal_desks.h"

namespace vantoril::tools {

// A call as the window routes it: the caller, the call's row, the call, the
// caller's workspace (none when it is gone) and where the answer goes.
struct WindowCall {
    window::ToolDispatchState& state;
    window::ToolDispatchContext& context;
    const window::ToolCallSource& source;
    const AgentTool* row;
    ToolCall call;
    const storage::Workspace* workspace;
    window::ToolRequester answer;
};

}  // namespace vantoril::tools

namespace vantoril::window {
namespace {

namespace rt = manager::runtime;
using tools::ToolCall;

constexpr std::string_view kTerminalOnly =
    " is available to structured agents only; a terminal session or plugin has quarryden_plugin, quarryden_workspace "
    "and quarryden_read_image";
constexpr std::string_view kPluginToolsUnavailable = "refused, no effect: workspace plugins are not available";
// What a plugin's own endpoint may reach.
constexpr std::string_view kPluginEndpointOnly =
    " is not available to a plugin; a plugin has quarryden_workspace, quarryden_read_image and its own tools";
constexpr std::string_view kInspectionChanged = "Inspection caller session or manager authority changed";
constexpr std::string_view kApplicationCallerGone = "Application tool caller no longer exists";
constexpr std::string_view kApplicationIdentityRequired = "Application tools require a live host-owned agent identity";
constexpr std::string_view kApplicationWorkspaceGone = "Application tool caller workspace no longer exists";

using tools::ToolCaller;

constexpr std::string_view kWorkspaceGone = "Workspace no longer exists";

bool routed_by_window(std::string_view name);
ToolCallSource caller_of(const AgentSession& desk, const ToolRequester& answer);

Result<json::Value> not_in_this_build(std::string_view tool) {
    return fail("refused, no effect: " + std::string(tool) + " cannot be executed by this build yet");
}

const storage::Workspace* workspace_of(const ToolDispatchContext& context, storage::WorkspaceId workspace) {
    const std::optional<std::size_t> at = storage::workspace_position(context.settings, workspace);
    return at ? &context.settings.workspaces[*at] : nullptr;
}

const manager::ManagerSnapshot* manager_state(const ToolDispatchContext& context) {
    return context.runtime ? &context.runtime->state : nullptr;
}

// A manager role, or the assignee of a managed task.
bool coordinated(const ToolDispatchContext& context, std::uint64_t agent_id) {
    const auto* state = manager_state(context);
    if (!state || agent_id == 0) return false;
    for (const auto& m : state->managers)
        if (m.agent_id == agent_id) return true;
    for (const auto& t : state->tasks)
        if (t.assignee_id == agent_id) return true;
    return false;
}

bool manager_settled(const ToolDispatchContext& context) {
    return context.runtime && rt::storage_gate_open(*context.runtime) && !context.runtime->dirty &&
           !context.runtime->save_in_flight;
}

// A desk's calls wait while the manager saves: its storage gate is closed
// only until the save is answered, and an effect taken meanwhile could not
// commit its receipt. A manager or an assignee waits for the whole state to
// be saved.
bool held_for_save(const ToolDispatchContext& context, std::uint64_t agent_id) {
    if (!context.runtime) return false;
    if (coordinated(context, agent_id)) return !manager_settled(context);
    return context.runtime->persistence && context.runtime->storage_error.empty() && context.runtime->save_in_flight;
}

tools::CallerDesk caller_desk(const ToolDispatchContext& context, const AgentSession& desk) {
    tools::CallerDesk caller;
    caller.stopped = desk.stopped();
    caller.agent_id = desk.facts.agent_id;
    caller.run_generation = desk.facts.generation;
    if (const auto* w = workspace_of(context, desk.facts.workspace_id)) {
        caller.workspace_id = w->id.value();
        caller.workspace_folder = w->directory;
    }
    caller.allow_edits = desk.facts.edits_allowed;
    caller.session_identity = desk.facts.provider_session_id;
    return caller;
}

namespace th = tools::handlers;

tools::ToolHandlers desk_handlers(ToolDispatchContext& context, const tools::CallerDesk& caller, th::ToolHost& host) {
    tools::ToolHandlers handlers;
    handlers.provider_located = context.provider_located;
    // A desk whose workspace is gone names none (id 0, no folder): its plan
    // calls are refused, never run against a relative folder.
    auto plan_workspace = [caller]() -> std::optional<plans::PlanToolWorkspace> {
        if (caller.workspace_id == 0) return std::nullopt;
        return plans::PlanToolWorkspace{caller.workspace_id, caller.workspace_folder};
    };
    handlers.plan_landed = [plan_workspace](const ToolCall& call) {
        plans::PlanToolContext plan;
        plan.workspace = plan_workspace();
        return plans::find_landed_plan_change(plan, call.arguments);
    };
    handlers.plan = [&context, caller, plan_workspace](const ToolCall& call) -> Result<json::Value> {
        plans::PlanToolContext plan;
        plan.workspace = plan_workspace();
        plan.workspace_edit = caller.allow_edits;
        plan.manager = manager_state(context);
        auto* runtime = context.runtime;
        plan.record_observation = [runtime](std::uint64_t workspace_id, const plans::PlanDocument& document) {
            if (!runtime) return Result<void>(fail(std::string(rt::kGateClosed)));
            return rt::record_observed_plan_revisions(
                *runtime, {workspace_id, document.name, document.title, document.revision});
        };
        plan.clear_page_refresh = context.plans_changed;
        return plans::execute_plan_tool_call(plan, call.arguments);
    };
    handlers.host = &host;
    return handlers;
}

// Answers a Codex route at the desk with the same agent and run, when it
// still runs and has its Codex session. True when the reply was written.
bool answer_codex(ToolDispatchContext& context, const CodexRoute& route, const Result<json::Value>& answer,
                  bool stop_on_failure = false) {
    for (AgentSession& desk : context.board.agents) {
        if (desk.facts.agent_id != route.agent_id || desk.facts.generation != route.run_generation) continue;
        if (desk.stopped()) continue;
        WindowToolCalls* client =
            desk.state && desk.state->client ? desk.state->client->as<WindowToolCalls>() : nullptr;
        if (!client) return false;
        std::variant<json::Value, std::string> outcome;
        if (answer) outcome = *answer;
        else outcome = answer.error();
        auto sent = client->answer_tool_call(route.call, outcome);
        if (sent) return true;
        context.status = sent.error();
        if (stop_on_failure) desk.state->client->stop();
        return false;
    }
    return false;
}

// ---- plugin tools

PluginToolHost* plugin_host(const ToolDispatchContext& context) {
    return context.editor ? plugin_tool_host() : nullptr;
}

// Answers a Codex route with a plugin tool's text.
void answer_codex_text(ToolDispatchContext& context, const CodexRoute& route, bool is_error, std::string_view text) {
    for (AgentSession& desk : context.board.agents) {
        if (desk.facts.agent_id != route.agent_id || desk.facts.generation != route.run_generation) continue;
        if (desk.stopped()) continue;
        WindowToolCalls* client =
            desk.state && desk.state->client ? desk.state->client->as<WindowToolCalls>() : nullptr;
        if (!client) return;
        if (auto sent = client->answer_tool_call_text(route.call, is_error, text); !sent)
            context.status = sent.error();
        return;
    }
}

// A tool result (a value, or a failure text) to whoever waits for it.
void deliver_tool_result(ToolDispatchContext& context, ToolRequester& route, const Result<json::Value>& result) {
    if (auto* reply = std::get_if<tools::ReplySender>(&route)) {
        reply->send(tools::make_tool_outcome_record(result));
        return;
    }
    (void)answer_codex(context, std::get<CodexRoute>(route), result);
}

// A plugin tool's text as MCP content. The MCP server hands the bridge's
// "mcp" member to its client as it is.
json::Value mcp_content_value(bool is_error, std::string_view text) {
    json::Object item;
    item.set("text", text);
    item.set("type", "text");
    json::Object content;
    content.set("content", json::Array{json::Value(std::move(item))});
    content.set("isError", is_error);
    json::Object result;
    result.set("mcp", std::move(content));
    return json::Value(std::move(result));
}

// The error flag and text of a value mcp_content_value built; none for any other value.
std::optional<std::pair<bool, std::string>> mcp_content_text(const json::Value& value) {
    const json::Value* mcp = value.is_object() && value.as_object().size() == 1 ? value.find("mcp") : nullptr;
    const json::Value* content = mcp && mcp->is_object() ? mcp->find("content") : nullptr;
    const json::Value* is_error = mcp && mcp->is_object() ? mcp->find("isError") : nullptr;
    if (!content || !content->is_array() || content->as_array().size() != 1 || !is_error || !is_error->is_bool())
        return std::nullopt;
    const json::Value* text = content->as_array()[0].find("text");
    if (!text || !text->is_string()) return std::nullopt;
    return std::pair(is_error->as_bool(), text->as_string());
}

void deliver_tool_result_as_mcp_content(ToolDispatchContext& context, ToolRequester& route, bool is_error,
                                        std::string_view text) {
    if (auto* reply = std::get_if<tools::ReplySender>(&route)) {
        reply->send(tools::make_tool_outcome_record(mcp_content_value(is_error, text)));
        return;
    }
    answer_codex_text(context, std::get<CodexRoute>(route), is_error, text);
}

void answer_plugin_route(ToolDispatchContext& context, ToolRequester& route, const PluginToolOutcome& outcome) {
    switch (outcome.kind) {
        case PluginToolOutcome::Kind::Value: deliver_tool_result(context, route, outcome.value); return;
        case PluginToolOutcome::Kind::Content:
            deliver_tool_result_as_mcp_content(context, route, outcome.is_error, outcome.text);
            return;
        default: deliver_tool_result(context, route, fail(outcome.text)); return;
    }
}

// The answer now, or the route kept for the ticket's later answer.
void take_plugin_outcome(ToolDispatchState& state, ToolDispatchContext& context, std::uint64_t ticket,
                         ToolRequester route, const PluginToolOutcome& outcome) {
    if (outcome.kind == PluginToolOutcome::Kind::Pending) {
        state.plugin_routes.emplace(ticket, std::move(route));
        return;
    }
    answer_plugin_route(context, route, outcome);
}

// quarryden_plugin from a caller of the workspace.
void run_plugin_tool_call(ToolDispatchState& state, ToolDispatchContext& context, storage::WorkspaceId workspace,
                     const json::Value& arguments, ToolRequester route) {
    PluginToolHost* host = plugin_host(context);
    if (!host) {
        answer_plugin_route(context, route, PluginToolOutcome::failure(std::string(kPluginToolsUnavailable)));
        return;
    }
    context.shown_changed = true;
    const std::uint64_t ticket = state.next_plugin_ticket++;
    take_plugin_outcome(state, context, ticket, std::move(route),
                        host->run_plugin_tool(*context.editor, workspace, arguments, ticket));
}

// A plugin tool under the name it was offered; false when `tool` is none.
bool call_plugin_tool(ToolDispatchState& state, ToolDispatchContext& context, storage::WorkspaceId workspace,
                      std::string_view tool, const json::Value& arguments, ToolRequester& route,
                      std::optional<std::uint64_t> only_plugin = std::nullopt) {
    PluginToolHost* host = plugin_host(context);
    if (!host) return false;
    const std::uint64_t ticket = state.next_plugin_ticket;
    auto outcome = host->call_plugin_tool(*context.editor, workspace, tool, arguments, ticket, only_plugin);
    if (!outcome) return false;
    context.shown_changed = true;
    ++state.next_plugin_ticket;
    take_plugin_outcome(state, context, ticket, std::move(route), *outcome);
    return true;
}

std::vector<json::Value> plugin_tool_definitions(ToolDispatchContext& context, storage::WorkspaceId workspace,
                                                 std::optional<std::uint64_t> only_plugin = std::nullopt) {
    PluginToolHost* host = plugin_host(context);
    // Listing starts the workspace's plugins.
    if (const auto index = workspace_position(context.settings, workspace);
        host && index && !context.settings.workspaces[*index].plugins.empty())
        context.shown_changed = true;
    return host ? host->plugin_tool_definitions(*context.editor, workspace, only_plugin) : std::vector<json::Value>{};
}

// ---- the live desk entries an inspection lists

std::string_view phase_of(const ToolDispatchContext& context, const AgentSession& desk) {
    const auto* state = manager_state(context);
    static const base::SharedList<manager::Delivery> none;
    return agent_phase_text(desk, state ? state->deliveries : none);
}

json::Array list_inspection_agents_json(const ToolDispatchContext& context, storage::WorkspaceId workspace) {
    json::Array entries;
    for (const AgentSession& desk : context.board.agents) {
        if (desk.facts.workspace_id != workspace) continue;
        json::Object entry;
        entry.set("agent", desk.facts.name);
        entry.set("provider", std::string(provider_short_name(desk.facts.provider)));
        entry.set("stopped", desk.stopped());
        entry.set("busy", agent_session_busy(desk.facts));
        entry.set("dispatchPaused", desk.state && desk.state->dispatch_paused);
        entry.set("phase", std::string(phase_of(context, desk)));
        const AgentClient* client = desk.state ? desk.state->client.get() : nullptr;
        entry.set("providerSettings", inspection_provider_settings(client));
        entries.push_back(json::Value(std::move(entry)));
    }
    return entries;
}

}  // namespace

// ---- inspections

Result<void> start_workspace_inspection(ToolDispatchState& state, ToolDispatchContext& context,
                                        const AgentSession& desk, ToolRequester& route, const ToolCall& call) {
    if (state.pending_inspections.size() >= tools::kInspectionLimit)
        return fail("Two workspace inspections are already running; retry shortly");
    const tools::CallerDesk caller = caller_desk(context, desk);
    if (caller.stopped) return fail(std::string(tools::kSessionStopped));
    if (!caller.session_identity) return fail(std::string(tools::kSessionNotReady));
    if (!context.runtime) return fail(std::string(tools::kNamespaceInitializing));
    if (!tools::caller_namespace(context.runtime->state, caller)) return fail(std::string(tools::kNamespaceInitializing));
    const manager::ManagerRecord* role = nullptr;
    for (const auto& m : context.runtime->state.managers)
        if (m.agent_id == caller.agent_id &&
            std::visit([](const auto& s) { return s.workspace_id; }, m.scope.value) == caller.workspace_id) {
            role = &m;
            break;
        }
    if (!role) return fail("This agent has no manager role");
    if (role->state == manager::ManagerRunState::NeedsAttention) return fail(std::string(tools::kManagerNeedsAttention));
    if (role->state == manager::ManagerRunState::Paused) return fail(std::string(tools::kManagerPaused));

    const storage::Workspace* workspace = workspace_of(context, desk.facts.workspace_id);
    tools::InspectionInputs inputs;
    inputs.state = context.runtime->state;
    // Read on the inspection worker's thread.
    inputs.state.deliveries.detach();
    inputs.state.outcomes.detach();
    inputs.state.receipts.detach();
    inputs.state.receipt_tombstones.detach();
    inputs.state.receipt_namespaces.detach();
    inputs.workspace_id = caller.workspace_id;
    inputs.manager_id = caller.agent_id;
    inputs.workspace_name = workspace ? workspace->name : std::string();
    inputs.workspace_folder = caller.workspace_folder;
    inputs.desk_entries = list_inspection_agents_json(context, desk.facts.workspace_id);
    json::Object configuration;
    if (workspace) {
        configuration.set("workspace_configuration_revision", workspace_json_digest_hex(*workspace));
        configuration.set("collaboration", json::write_to_value(workspace->collaboration));
    }
    inputs.configuration = json::Value(std::move(configuration));
    inputs.arguments = call.arguments;
    inputs.finished = context.wake;
    auto receiver = tools::spawn_workspace_inspection(std::move(inputs));
    if (!receiver) return receiver.failure();
    PendingInspection pending;
    pending.scope = role->scope;
    pending.result = std::move(*receiver);
    pending.route = std::move(route);
    pending.call = call;
    pending.session_identity = *caller.session_identity;
    pending.agent_id = caller.agent_id;
    pending.run_generation = caller.run_generation;
    pending.workspace_id = caller.workspace_id;
    state.pending_inspections.push_back(std::move(pending));
    return {};
}

namespace {

// ---- the receipted path

// `answered_by`: the record a re-sent call was answered from, if it was.
void queue_completion(ToolDispatchState& state, ToolRequester route, const ToolCall& call, std::string session_id,
                      std::uint64_t actor, std::uint64_t run_generation, bool mutating, Result<json::Value> result,
                      manager::ReceiptLookup answered_by = {}) {
    if (auto* reply = std::get_if<tools::ReplySender>(&route)) {
        state.bridge_completions.push_back(BridgeToolCompletion{std::move(*reply), std::move(session_id), call.call_id,
                                                                tools::tool_call_digest(call), actor, mutating,
                                                                std::move(result), std::move(answered_by)});
    } else {
        state.codex_completions.push_back(
            CodexToolCompletion{call, actor, run_generation, std::move(result), std::move(answered_by)});
    }
}

// ---- effects outside the manager state (the plugin tool, the application
// tools, the peer tools of a Codex agent the manager does not coordinate),
// brought onto the receipted path: a call ID sent again is answered from its
// receipt.

// Receipts need the manager state, its saving and the agent's identity;
// without saving (a smoke or demo run) the call runs as it is.
bool receipts_kept_for(const ToolDispatchContext& context, const AgentSession& desk) {
    return context.runtime && context.runtime->persistence && desk.facts.agent_id != 0;
}

// The answer of a call that must not run now: its receipt's (the record kept
// in `answered_by`), or the refusal of a caller whose namespace is not known
// yet or whose state cannot take a receipt. None: run the effect, then
// finish_receipted_effect.
std::optional<Result<json::Value>> check_receipted_effect(ToolDispatchContext& context, const AgentSession& desk,
                                                          const ToolCall& call, manager::ReceiptLookup& answered_by) {
    const tools::CallerDesk caller = caller_desk(context, desk);
    if (caller.stopped) return fail(std::string(tools::kSessionStopped));
    const auto own_namespace = tools::caller_namespace(context.runtime->state, caller);
    if (!own_namespace) {
        if (auto replayed =
                tools::replay_committed_tool_receipt(context.runtime->state, caller.agent_id, call, &answered_by))
            return replayed;
        return fail(std::string(caller.session_identity ? tools::kNamespaceInitializing : tools::kSessionNotReady));
    }
    if (auto replayed =
            tools::replay_tool_receipt(context.runtime->state, caller.agent_id, *own_namespace, call, &answered_by))
        return replayed;
    if (!rt::storage_gate_open(*context.runtime)) return fail(std::string(rt::kGateClosed));
    return std::nullopt;
}

// A call check_receipted_effect answers goes through the commit of
// completions; true when it did, and `route` was taken.
bool answer_known_effect(ToolDispatchState& state, ToolDispatchContext& context, const AgentSession& desk,
                         ToolRequester& route, const ToolCall& call) {
    manager::ReceiptLookup answered_by;
    auto answered = check_receipted_effect(context, desk, call, answered_by);
    if (!answered) return false;
    queue_completion(state, std::move(route), call, desk.facts.provider_session_id.value_or(std::string()),
                     desk.facts.agent_id, desk.facts.generation, true, std::move(*answered), std::move(answered_by));
    return true;
}

// An application tool call of an agent that its receipt answers, or that
// cannot take a receipt now.
bool answer_known_application_call(ToolDispatchState& state, ToolDispatchContext& context, const AgentSession& desk,
                                   ToolRequester& route, const ToolCall& call) {
    return receipts_kept_for(context, desk) && context.applications &&
           answer_known_effect(state, context, desk, route, call);
}

ReceiptedEffect receipted_effect(const AgentSession& desk, ToolRequester route, const ToolCall& call) {
    return ReceiptedEffect{std::move(route), call, desk.facts.agent_id, desk.facts.generation,
                           desk.facts.provider_session_id.value_or(std::string())};
}

// The call's intent receipt in `state`, if it holds one.
bool holds_intent(const manager::ManagerSnapshot& state, std::uint64_t actor, const std::string& namespace_name,
                  const ToolCall& call) {
    return manager::find_tool_intent(state, actor, namespace_name, call.call_id, tools::tool_call_digest(call))
        .has_value();
}

// How long an effect that took place during a save waits for its receipt to
// be filed before it is answered as uncertain (below the MCP server's wait).
constexpr std::chrono::seconds kUnfiledEffectWait{20};

// The effect's outcome filed as the call's receipt, then answered once the
// manager state holding it is saved. While a save keeps the state from taking
// the receipt, the effect waits for it (from `since`), rather than being
// answered as uncertain.
void finish_receipted_effect(ToolDispatchState& state, ToolDispatchContext& context, ReceiptedEffect effect,
                             Result<json::Value> result,
                             std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now()) {
    if (context.runtime && result && !rt::storage_gate_open(*context.runtime) &&
        std::chrono::steady_clock::now() - since < kUnfiledEffectWait) {
        state.unfiled_effects.push_back({std::move(effect), std::move(result), since});
        return;
    }
    if (context.runtime) {
        tools::CallerDesk caller;
        caller.agent_id = effect.agent_id;
        caller.session_identity = effect.session_id;
        const auto namespace_name = tools::caller_namespace(context.runtime->state, caller);
        if (result && namespace_name) {
            if (auto committed = th::commit_applied_tool_receipt(
                    *context.runtime, effect.agent_id, *namespace_name, effect.call.call_id,
                    tools::canonical_request_text(effect.call), tools::outcome_text(result));
                !committed)
                result = fail(FailureCode::uncertain,
                              "uncertain, effect may exist: the call completed but its durable receipt was not "
                              "admitted: " + committed.error());
        } else if (!result && namespace_name &&
                   holds_intent(context.runtime->state, effect.agent_id, *namespace_name, effect.call)) {
            // The failure settles the call's intent in place.
            std::string body;
            json::append_json_string(body, result.error());
            (void)th::record_failed_tool_receipt(
                *context.runtime, effect.agent_id, *namespace_name, effect.call.call_id,
                tools::canonical_request_text(effect.call),
                result.code() == FailureCode::uncertain ? manager::ReceiptClass::Uncertain
                                                        : manager::ReceiptClass::Failed,
                body);
        } else if (!result) {
            tools::record_tool_call_outcome(*context.runtime, caller, effect.call, result.failure(), agent_tools());
        }
    }
    queue_completion(state, std::move(effect.route), effect.call, std::move(effect.session_id), effect.agent_id,
                     effect.run_generation, true, std::move(result));
}

void file_unfiled_effects(ToolDispatchState& state, ToolDispatchContext& context) {
    if (state.unfiled_effects.empty()) return;
    std::deque<ToolDispatchState::UnfiledEffect> waiting;
    waiting.swap(state.unfiled_effects);
    for (ToolDispatchState::UnfiledEffect& u : waiting)
        finish_receipted_effect(state, context, std::move(u.effect), std::move(u.result), u.since);
}

// Whether the agent's call is still taking effect in this run.
bool effect_in_flight(const ToolDispatchState& state, std::uint64_t actor, std::string_view call_id) {
    const auto same = [&](const ReceiptedEffect& e) { return e.agent_id == actor && e.call.call_id == call_id; };
    for (const auto& [ticket, effect] : state.receipted_plugin_calls)
        if (same(effect)) return true;
    for (const ToolDispatchState::UnfiledEffect& u : state.unfiled_effects)
        if (same(u.effect)) return true;
    return false;
}

enum class Landed { Yes, No, Unknown };

// Whether a plugin change whose outcome was not recorded (the window ended
// between its intent and its receipt) is in the workspace settings, and the
// answer it gave: a registration by its name and command or address, an
// update by the fields it names, a removal by the name's absence.
std::pair<Landed, json::Value> plugin_change_landed(const ToolDispatchContext& context, storage::WorkspaceId workspace,
                                                    const json::Value& arguments) {
    const storage::Workspace* w = workspace_of(context, workspace);
    const json::Value* operation = arguments.find("operation");
    const json::Value* name = arguments.find("name");
    if (!w || !operation || !operation->is_string() || !name || !name->is_string()) return {Landed::Unknown, {}};
    const std::string& op = operation->as_string();
    const storage::WorkspacePlugin* found = nullptr;
    for (const storage::WorkspacePlugin& p : w->plugins)
        if (p.server.name == name->as_string()) found = &p;
    const auto text_is = [&](std::string_view key, const std::string& value) {
        const json::Value* given = arguments.find(key);
        return !given || (given->is_string() && given->as_string() == value);
    };
    const auto flag_is = [&](std::string_view key, bool value) {
        const json::Value* given = arguments.find(key);
        return !given || (given->is_bool() && given->as_bool() == value);
    };
    json::Object reply;
    reply.set("name", name->as_string());
    if (op == "remove") {
        if (found) return {Landed::No, {}};
        reply.set("removed", true);
        return {Landed::Yes, json::Value(std::move(reply))};
    }
    if (op != "register" && op != "update") return {Landed::Unknown, {}};
    if (!found) return {op == "register" ? Landed::No : Landed::Unknown, {}};
    const bool matches = text_is("command", found->server.command) && text_is("url", found->url) &&
                         flag_is("panel", found->panel) && flag_is("private", found->private_) &&
                         flag_is("enabled", found->enabled);
    // A registration's name taken by a plugin of other settings, or an update
    // not (or not yet) there, cannot be told apart from another change.
    if (!matches) return {Landed::Unknown, {}};
    if (op == "register") {
        reply.set("id", found->id);
        reply.set("registered", true);
    } else {
        reply.set("updated", true);
    }
    return {Landed::Yes, json::Value(std::move(reply))};
}

Result<json::Value> plugin_outcome_result(const PluginToolOutcome& outcome) {
    switch (outcome.kind) {
        case PluginToolOutcome::Kind::Value: return outcome.value;
        case PluginToolOutcome::Kind::Content: return mcp_content_value(outcome.is_error, outcome.text);
        default: return fail(outcome.text);
    }
}

constexpr std::string_view kPluginIntent = "plugin change admitted; its outcome was not recorded";

// quarryden_plugin from a desk agent. A registration and the other changes
// write the workspace settings, outside the manager state, so the call first
// saves its intent and waits (held) until it is saved: cut off after that,
// the call sent again is answered as uncertain, never run a second time.
// Then it runs, and its outcome settles the intent in place.
void run_receipted_plugin_call(ToolDispatchState& state, ToolDispatchContext& context, const AgentSession& desk,
                               ToolRequester route, const ToolCall& call) {
    PluginToolHost* host = plugin_host(context);
    if (!receipts_kept_for(context, desk) || !host || !tools::is_mutating_tool_call(call, agent_tools())) {
        run_plugin_tool_call(state, context, desk.facts.workspace_id, call.arguments, std::move(route));
        return;
    }
    rt::ManagerRuntime& runtime = *context.runtime;
    const std::uint64_t actor = desk.facts.agent_id;
    const auto own_namespace = tools::caller_namespace(runtime.state, caller_desk(context, desk));
    const std::string receipt_id = own_namespace ? tools::make_receipt_id(*own_namespace, call.call_id) : std::string();
    // An intent this run saved is carried on; one from before a restart answers as its receipt.
    const bool own_intent = own_namespace && runtime.intents_recorded.contains(receipt_id) &&
                            holds_intent(runtime.state, actor, *own_namespace, call);
    const auto hold = [&] {
        state.held_calls.push_back(HeldToolCall{std::move(route), call, actor, desk.facts.generation});
    };
    // Sent again while it still takes effect: answered once it has.
    if (effect_in_flight(state, actor, call.call_id)) {
        hold();
        return;
    }
    bool carried_on = own_intent;
    if (!own_intent && own_namespace && holds_intent(runtime.state, actor, *own_namespace, call) &&
        manager::find_tool_intent(runtime.state, actor, *own_namespace, call.call_id, tools::tool_call_digest(call))
                ->text == kPluginIntent) {
        // An intent an earlier run saved: the settings tell whether it landed.
        auto [landed, reply] = plugin_change_landed(context, desk.facts.workspace_id, call.arguments);
        if (landed == Landed::Yes) {
            finish_receipted_effect(state, context, receipted_effect(desk, std::move(route), call), std::move(reply));
            return;
        }
        if (landed == Landed::No) {
            runtime.intents_recorded.insert(receipt_id);
            carried_on = true;
        }
    }
    if (!carried_on) {
        if (answer_known_effect(state, context, desk, route, call)) return;
        const std::string body = manager::write_tool_intent_body(
            manager::ToolIntent{std::string(kPluginIntent), json::Value(), json::Value()});
        auto saved = rt::run_gated_change(runtime, [&](manager::ManagerSnapshot& s) -> Result<void> {
            manager::settle_tool_receipt(s, actor, *own_namespace, call.call_id, tools::canonical_request_text(call),
                                         manager::ReceiptClass::Uncertain, body);
            return {};
        });
        if (!saved) {
            queue_completion(state, std::move(route), call, desk.facts.provider_session_id.value_or(std::string()),
                             actor, desk.facts.generation, true, saved.failure());
            return;
        }
        runtime.intents_recorded.insert(receipt_id);
        hold();
        return;
    }
    if (!holds_intent(runtime.durable_state, actor, *own_namespace, call)) {
        hold();
        return;
    }
    if (!rt::storage_gate_open(runtime)) {
        queue_completion(state, std::move(route), call, desk.facts.provider_session_id.value_or(std::string()), actor,
                         desk.facts.generation, true, fail(std::string(rt::kGateClosed)));
        return;
    }
    ReceiptedEffect effect = receipted_effect(desk, std::move(route), call);
    context.shown_changed = true;
    const std::uint64_t ticket = state.next_plugin_ticket++;
    const PluginToolOutcome outcome = host->run_plugin_tool(*context.editor, desk.facts.workspace_id, call.arguments,
                                                            ticket);
    if (outcome.kind == PluginToolOutcome::Kind::Pending) {
        state.receipted_plugin_calls.emplace(ticket, std::move(effect));
        return;
    }
    finish_receipted_effect(state, context, std::move(effect), plugin_outcome_result(outcome));
}

void run_receipted_call(ToolDispatchState& state, ToolDispatchContext& context, const AgentSession& desk,
                        ToolRequester route, const ToolCall& call) {
    const std::string session = desk.facts.provider_session_id.value_or(std::string());
    const std::uint64_t actor = desk.facts.agent_id;
    const std::uint64_t generation = desk.facts.generation;
    const bool mutating = tools::is_mutating_tool_call(call, agent_tools());
    Result<json::Value> result = not_in_this_build(call.tool);
    manager::ReceiptLookup answered_by;
    if (mutating) context.shown_changed = true;
    if (context.runtime) {
        const tools::CallerDesk caller = caller_desk(context, desk);
        DeskToolHost host(context.board, context.editor, context.effects, context.manager_accepts_writes);
        result = tools::execute_quarryden_tool_call(*context.runtime, caller, call,
                                                    desk_handlers(context, caller, host), agent_tools(), &answered_by);
        if (!result && result.code() == FailureCode::busy && result.error() == tools::kPlanIntentSaving) {
            state.held_calls.push_back(HeldToolCall{std::move(route), call, actor, generation});
            return;
        }
        if (!result) tools::record_tool_call_outcome(*context.runtime, caller, call, result.failure(), agent_tools());
    } else {
        result = fail(std::string(rt::kGateClosed));
    }
    queue_completion(state, std::move(route), call, session, actor, generation, mutating, std::move(result),
                     std::move(answered_by));
}

// A plugin change held for its intent's save whose desk stopped never ran:
// its intent, saved by this run, is settled as failed.
void settle_unrun_plugin_intent(rt::ManagerRuntime& runtime, const HeldToolCall& held) {
    const std::string digest = tools::tool_call_digest(held.call);
    for (const manager::ToolReceipt& r : runtime.state.receipts) {
        if (r.actor_id != held.agent_id || r.call_id != held.call.call_id || r.canonical_digest != digest ||
            !runtime.intents_recorded.contains(tools::make_receipt_id(r.namespace_, r.call_id)) ||
            !holds_intent(runtime.state, r.actor_id, r.namespace_, held.call))
            continue;
        std::string body;
        json::append_json_string(body, tools::kSessionStopped);
        const std::string namespace_name = r.namespace_;
        (void)th::record_failed_tool_receipt(runtime, held.agent_id, namespace_name, held.call.call_id,
                                             tools::canonical_request_text(held.call), manager::ReceiptClass::Failed,
                                             body);
        return;
    }
}

// Held calls run again once the manager's state is saved; the call of a
// desk that stopped meanwhile is answered so.
void rerun_held_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    if (state.held_calls.empty() || !manager_settled(context)) return;
    std::deque<HeldToolCall> held;
    held.swap(state.held_calls);
    for (HeldToolCall& h : held) {
        const AgentSession* desk = nullptr;
        for (const AgentSession& d : context.board.agents)
            if (d.facts.agent_id == h.agent_id && d.facts.generation == h.run_generation && !d.stopped()) desk = &d;
        // Only a plugin change is held by a window route; the others by the receipted path.
        const bool routed = routed_by_window(h.call.tool);
        if (!desk) {
            if (routed) settle_unrun_plugin_intent(*context.runtime, h);
            queue_completion(state, std::move(h.route), h.call, std::string(), h.agent_id, h.run_generation, true,
                             fail(std::string(tools::kSessionStopped)));
            continue;
        }
        if (routed) route_tool_call(state, context, caller_of(*desk, h.route), h.call, std::move(h.route));
        else run_receipted_call(state, context, *desk, std::move(h.route), h.call);
    }
}

// Starts a Codex agent's image read in `folder`; its reply is sent on from a later pass.
void start_codex_image_read(ToolDispatchState& state, ToolDispatchContext& context, const std::string& folder,
                            CodexRoute route) {
    auto box = std::make_shared<CodexImageRead::Mailbox>();
    json::Value arguments = route.call.arguments;
    state.codex_image_reads.push_back({std::move(route), box});
    th::start_image_read(
        folder, std::move(arguments),
        [box, wake = context.wake](tools::AppToolReply reply) {
            {
                const std::lock_guard<std::mutex> held(box->lock);
                box->reply = std::move(reply);
            }
            if (wake) wake();
        },
        th::start_detached_thread);
}

// Sends finished image reads on to their Codex agents: the picture as an
// image item, a refusal as its text.
void answer_codex_image_reads(ToolDispatchState& state, ToolDispatchContext& context) {
    for (std::size_t i = 0; i < state.codex_image_reads.size();) {
        CodexImageRead& read = state.codex_image_reads[i];
        // Looked at before the reply: once no worker holds the box, its reply is final.
        const bool worker_gone = read.box.use_count() == 1;
        std::optional<tools::AppToolReply> reply;
        {
            const std::lock_guard<std::mutex> held(read.box->lock);
            reply = std::move(read.box->reply);
        }
        // A worker that dropped its reply unsent: the outcome is unknown.
        if (!reply && worker_gone) reply = tools::make_tool_outcome_record(fail("Image read stopped"));
        if (!reply) {
            ++i;
            continue;
        }
        const CodexRoute route = std::move(read.route);
        state.codex_image_reads.erase(state.codex_image_reads.begin() + static_cast<std::ptrdiff_t>(i));
        Result<json::Array> items = fail(reply->error.value_or("Image read failed"));
        if (!reply->error && reply->result) items = tools::build_image_tool_codex_items(*reply->result);
        if (!items) {
            (void)answer_codex(context, route, items.failure());
            continue;
        }
        for (AgentSession& desk : context.board.agents) {
            if (desk.facts.agent_id != route.agent_id || desk.facts.generation != route.run_generation) continue;
            WindowToolCalls* client =
                desk.state && desk.state->client ? desk.state->client->as<WindowToolCalls>() : nullptr;
            if (desk.stopped() || !client) break;
            if (auto sent = client->answer_tool_call_items(route.call, true, std::move(items).value()); !sent)
                context.status = sent.error();
            break;
        }
    }
}

// An opted-in Codex desk's plan call is receipted as over the tool bridge: a
// change runs once its intent is saved, and a call ID sent again is answered
// from its receipt. So are the calls of an agent the manager coordinates.
bool codex_call_receipted(const ToolDispatchContext& context, const AgentSession& desk, const tools::AgentTool* row) {
    return (row && row->window_plan && desk.state && desk.state->coordination) ||
           coordinated(context, desk.facts.agent_id);
}

// A Codex agent's own path: the receipted one, or the window's tools for an
// agent outside the manager's coordination.
void run_codex_call(ToolDispatchState& state, ToolDispatchContext& context, const AgentSession& desk,
                    const tools::AgentTool* row, const ToolCall& call) {
    CodexRoute route{call, desk.facts.agent_id, desk.facts.generation};
    if (codex_call_receipted(context, desk, row)) {
        run_receipted_call(state, context, desk, ToolRequester(std::move(route)), call);
        return;
    }
    // The receipted path's executor refuses a stopped caller itself; an
    // exited Codex process can leave calls queued, refused here before any effect.
    if (desk.stopped()) {
        (void)answer_codex(context, route, fail(std::string(tools::kSessionStopped)));
        return;
    }
    AgentAppToolContext app{context.board, context.settings, manager_state(context)};
    app.editor = context.editor;
    app.effects = context.effects;
    app.provider_located = context.provider_located;
    app.installer_running = context.installer_running;
    context.shown_changed = true;
    // A message or launch is an effect: receipted when the manager can keep receipts.
    if (receipts_kept_for(context, desk) && tools::is_mutating_tool_call(call, agent_tools())) {
        ToolRequester requester(route);
        if (answer_known_effect(state, context, desk, requester, call)) return;
        Result<json::Value> result = execute_agent_app_tool(app, desk.facts.desk, call);
        finish_receipted_effect(state, context, receipted_effect(desk, std::move(requester), call), std::move(result));
        return;
    }
    (void)answer_codex(context, route, execute_agent_app_tool(app, desk.facts.desk, call), true);
}

// The caller's own path, for a call its row does not route (or a name
// without a row that no plugin offers): a structured agent's receipted path,
// a refusal for a terminal session or a plugin.
void run_own_path(ToolDispatchState& state, ToolDispatchContext& context, const ToolCallSource& source,
                  const tools::AgentTool* row, const ToolCall& call, ToolRequester answer) {
    switch (source.caller) {
        case ToolCaller::Agent: run_receipted_call(state, context, *source.desk, std::move(answer), call); return;
        case ToolCaller::CodexAgent: run_codex_call(state, context, *source.desk, row, call); return;
        case ToolCaller::Session:
            deliver_tool_result(context, answer, fail(call.tool + std::string(kTerminalOnly)));
            return;
        case ToolCaller::Plugin:
            deliver_tool_result(context, answer, fail(call.tool + std::string(kPluginEndpointOnly)));
            return;
    }
}

// ---- the window routes of the rows

const AgentSession& desk_of(const tools::WindowCall& c) { return *c.source.desk; }

void route_image_read(tools::WindowCall& c) {
    if (auto* codex = std::get_if<CodexRoute>(&c.answer)) {
        start_codex_image_read(c.state, c.context, c.workspace->directory, std::move(*codex));
        return;
    }
    th::start_image_read(c.workspace->directory, c.call.arguments, std::move(std::get<tools::ReplySender>(c.answer)));
}

void route_tool_list(tools::WindowCall& c) {
    const auto& plugins = plugin_tool_definitions(c.context, c.source.workspace, c.source.plugin);
    tools::AppToolReply list = c.source.caller == ToolCaller::Plugin
                                   ? tools::build_plugin_mcp_tools_reply(plugins, agent_tools())
                               : c.source.caller == ToolCaller::Session
                                   ? tools::build_session_mcp_tools_reply(plugins, agent_tools())
                                   : tools::build_agent_mcp_tools_reply(plugins, agent_tools());
    if (auto* reply = std::get_if<tools::ReplySender>(&c.answer)) reply->send(std::move(list));
}

void route_workspace(tools::WindowCall& c) {
    deliver_tool_result(c.context, c.answer, collect_agent_tool_context(c.context.board, *c.workspace));
}

// A structured agent's change is receipted; a terminal session's runs as it is.
void route_plugin(tools::WindowCall& c) {
    if (c.source.desk) run_receipted_plugin_call(c.state, c.context, desk_of(c), std::move(c.answer), c.call);
    else run_plugin_tool_call(c.state, c.context, c.source.workspace, c.call.arguments, std::move(c.answer));
}

// A refusal is answered at once, without a receipt: over the bridge with the
// receipt body's class "failed".
void route_application(tools::WindowCall& c) {
    const AgentSession& desk = desk_of(c);
    if (answer_known_application_call(c.state, c.context, desk, c.answer, c.call)) return;
    auto refused = start_application_tool_call(c.state, c.context, desk.facts.desk, c.answer, c.call);
    if (refused) return;
    if (auto* reply = std::get_if<tools::ReplySender>(&c.answer))
        reply->send(tools::build_tool_call_receipt_body(refused.failure()));
    else
        (void)answer_codex(c.context, std::get<CodexRoute>(c.answer), refused.failure());
}

// The inspection worker takes a receipted call's place; its refusal is a completion.
void route_inspection(tools::WindowCall& c) {
    const AgentSession& desk = desk_of(c);
    if (c.source.caller == ToolCaller::CodexAgent && !codex_call_receipted(c.context, desk, c.row)) {
        run_codex_call(c.state, c.context, desk, c.row, c.call);
        return;
    }
    if (auto started = start_workspace_inspection(c.state, c.context, desk, c.answer, c.call); !started)
        queue_completion(c.state, std::move(c.answer), c.call, desk.facts.provider_session_id.value_or(std::string()),
                         desk.facts.agent_id, desk.facts.generation, false, started.failure());
}

// The application's tools, each row with the window route of its calls and
// the window's own handler of an uncoordinated agent's call.
tools::ToolTable build_window_tools() {
    tools::ToolTable table = agent_tools();
    const std::pair<std::string_view, tools::WindowRoute> routes[] = {
        {"quarryden_read_image", route_image_read},
        {tools::kToolListName, route_tool_list},
        {"quarryden_workspace", route_workspace},
        {"quarryden_plugin", route_plugin},
        {"quarryden_inspect", route_inspection},
        {"application_connections", route_application},
        {"application_actions", route_application},
        {"application_observe", route_application},
        {"application_invoke", route_application},
    };
    for (const auto& [name, route] : routes)
        (void)table.bind_row(name, [to = route](tools::AgentTool& tool) { tool.window_route = to; });
    bind_agent_app_tools(table);
    return table;
}

const tools::AgentTool* routed_row(std::string_view name, ToolCaller caller) {
    const tools::ToolTable& table = window_tools();
    if (const tools::AgentTool* row = table.find(name, caller)) return row;
    // A Codex thread is offered the image reader beside its catalogue (build_codex_dynamic_tools).
    if (caller == ToolCaller::CodexAgent)
        if (const tools::AgentTool* row = table.find(name, ToolCaller::Agent); row && row->image_result) return row;
    return nullptr;
}

bool routed_by_window(std::string_view name) {
    const tools::AgentTool* row = window_tools().find(name);
    return row && row->window_route;
}

ToolCallSource caller_of(const AgentSession& desk, const ToolRequester& answer) {
    return ToolCallSource{std::holds_alternative<CodexRoute>(answer) ? ToolCaller::CodexAgent : ToolCaller::Agent,
                          &desk, desk.facts.workspace_id, std::nullopt};
}

}  // namespace

const tools::ToolTable& window_tools() {
    static const tools::ToolTable table = build_window_tools();
    return table;
}

void route_tool_call(ToolDispatchState& state, ToolDispatchContext& context, const ToolCallSource& source,
                     ToolCall call, ToolRequester answer) {
    const tools::AgentTool* row = routed_row(call.tool, source.caller);
    const bool stopped = source.desk && source.desk->stopped();
    if (row && row->window_route) {
        if (row->refused_while_stopped && stopped) {
            deliver_tool_result(context, answer, fail(std::string(tools::kSessionStopped)));
            return;
        }
        const storage::Workspace* workspace = workspace_of(context, source.workspace);
        if (row->needs_workspace && !workspace) {
            deliver_tool_result(context, answer, fail(std::string(kWorkspaceGone)));
            return;
        }
        tools::WindowCall c{state, context, source, row, std::move(call), workspace, std::move(answer)};
        row->window_route(c);
        return;
    }
    // Plugins are asked only for names outside the caller's own tools: the
    // tools they offer under such names are always qualified.
    if (!row && !stopped &&
        call_plugin_tool(state, context, source.workspace, call.tool, call.arguments, answer, source.plugin))
        return;
    run_own_path(state, context, source, row, call, std::move(answer));
}

namespace {

}  // namespace

Result<void> start_application_tool_call(ToolDispatchState& state, ToolDispatchContext& context, DeskId desk,
                                             ToolRequester& route, const ToolCall& call) {
    const std::optional<std::size_t> at = context.board.agent_position(desk);
    if (!at) return fail(std::string(kApplicationCallerGone));
    const AgentSession& caller = context.board.agents[*at];
    if (caller.facts.agent_id == 0 || caller.stopped()) return fail(std::string(kApplicationIdentityRequired));
    const storage::Workspace* workspace = workspace_of(context, caller.facts.workspace_id);
    if (!workspace) return fail(std::string(kApplicationWorkspaceGone));
    if (!context.applications) return not_in_this_build(call.tool).failure();
    core::ApplicationToolRequest request{workspace->id.value(), caller.facts.agent_id, caller.facts.name, call.tool,
                                         call.call_id,  call.arguments};
    auto ticket = context.applications->submit_tool_call(std::move(request));
    if (!ticket) return ticket.failure();
    context.shown_changed = true;
    PendingApplicationCall pending{std::move(route), call};
    if (receipts_kept_for(context, caller)) {
        pending.receipted = true;
        pending.agent_id = caller.facts.agent_id;
        pending.run_generation = caller.facts.generation;
        pending.session_id = caller.facts.provider_session_id.value_or(std::string());
    }
    state.application_calls.insert_or_assign(*ticket, std::move(pending));
    return {};
}

std::optional<AgentBoundItem> provider_session_of_tool_call(std::span<const AgentSession> sessions,
                                                            const CodexToolCompletion& call) {
    for (const AgentSession& desk : sessions) {
        // Exited desks are passed over as closed ones: only a running caller
        // takes peer content into its answer.
        if (desk.stopped() || desk.facts.agent_id != call.agent_id || desk.facts.generation != call.run_generation)
            continue;
        if (!desk.facts.provider_session_id) return std::nullopt;
        return AgentBoundItem{*desk.facts.provider_session_id, call.agent_id, call.call.call_id};
    }
    return std::nullopt;
}

std::vector<AgentBoundItem> collect_agent_bound_records(const std::deque<CodexToolCompletion>& records,
                                                        const DeskBoard& board) {
    std::vector<AgentBoundItem> kept;
    for (const CodexToolCompletion& record : records) {
        if (tools::outcome_text(record.result).size() >= kPeerAttachmentInlineLimit) continue;
        if (auto item = provider_session_of_tool_call(board.agents, record)) kept.push_back(std::move(*item));
    }
    return kept;
}

std::vector<AgentBoundItem> collect_entries_with_payload_under_64kib(const std::deque<BridgeToolCompletion>& records) {
    std::vector<AgentBoundItem> kept;
    for (const BridgeToolCompletion& record : records)
        if (tools::outcome_text(record.result).size() < kPeerAttachmentInlineLimit)
            kept.push_back({record.session_id, record.actor, record.call_id});
    return kept;
}

void poll_inspection_results(ToolDispatchState& state, ToolDispatchContext& context) {
    for (std::size_t i = 0; i < state.pending_inspections.size();) {
        PendingInspection& entry = state.pending_inspections[i];
        if (entry.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        Result<json::Value> result = fail("Workspace inspection worker stopped");
        try {
            result = entry.result.get();
        } catch (const std::future_error&) {
        }
        PendingInspection done = std::move(entry);
        state.pending_inspections.erase(state.pending_inspections.begin() + static_cast<std::ptrdiff_t>(i));

        bool caller_ok = false;
        for (const AgentSession& desk : context.board.agents) {
            const auto* w = workspace_of(context, desk.facts.workspace_id);
            if (desk.facts.agent_id == done.agent_id && desk.facts.generation == done.run_generation &&
                !desk.stopped() && desk.facts.provider_session_id == done.session_identity && w &&
                w->id.value() == done.workspace_id)
                caller_ok = true;
        }
        bool role_ok = false;
        if (caller_ok && context.runtime)
            for (const auto& m : context.runtime->state.managers)
                if (m.agent_id == done.agent_id && m.scope == done.scope &&
                    m.state == manager::ManagerRunState::Running)
                    role_ok = true;
        if (!caller_ok || !role_ok) result = fail(std::string(kInspectionChanged));
        if (std::holds_alternative<tools::ReplySender>(done.route)) {
            queue_completion(state, std::move(done.route), done.call, done.session_identity, done.agent_id,
                             done.run_generation, false, std::move(result));
        } else if (caller_ok) {
            queue_completion(state, std::move(done.route), done.call, done.session_identity, done.agent_id,
                             done.run_generation, false, std::move(result));
        }
    }
}

void commit_tool_completions(ToolDispatchState& state, ToolDispatchContext& context) {
    if (state.bridge_completions.empty() && state.codex_completions.empty()) return;
    rt::ManagerRuntime* runtime = context.runtime;
    if (runtime && (runtime->save_in_flight || runtime->dirty)) return;
    static const manager::ManagerSnapshot empty_state;
    const manager::ManagerSnapshot& snapshot = runtime ? runtime->state : empty_state;
    const std::string storage_error = runtime ? runtime->storage_error : std::string(rt::kGateClosed);
    const bool binding_possible = runtime && runtime->persistence && storage_error.empty();

    if (binding_possible) {
        struct Candidate {
            std::string session, call_id;
            std::uint64_t actor;
        };
        std::vector<Candidate> candidates;
        for (AgentBoundItem& c : collect_entries_with_payload_under_64kib(state.bridge_completions))
            candidates.push_back({std::move(c.session), std::move(c.text), c.agent_id});
        for (AgentBoundItem& c : collect_agent_bound_records(state.codex_completions, context.board))
            candidates.push_back({std::move(c.session), std::move(c.text), c.agent_id});
        bool bound = false;
        for (const auto& c : candidates) {
            if (!manager::has_active_inbox_turn(runtime->state, c.actor, c.session, c.call_id)) continue;
            auto opened = tools::handlers::hand_inbox_to_active_turn(*runtime, c.actor, c.session, c.call_id);
            if (opened && *opened) bound = true;
        }
        if (bound) return;
    }

    auto record_handoff = [&](std::uint64_t actor, const std::string& session, const std::string& call_id,
                              bool delivered) {
        if (!runtime) return;
        (void)tools::handlers::settle_tool_inbox_batch(*runtime, actor, session, call_id, delivered);
    };

    std::deque<BridgeToolCompletion> bridge;
    bridge.swap(state.bridge_completions);
    for (BridgeToolCompletion& c : bridge) {
        tools::AppToolReply reply = tools::commit_tool_receipt(snapshot, storage_error, c.actor, c.session_id,
                                                               c.call_id, c.digest, c.mutating, c.result,
                                                               c.answered_by);
        std::optional<json::Value> attachment;
        if (storage_error.empty()) attachment = manager::build_inbox_response(snapshot, c.actor, c.session_id, c.call_id);
        if (attachment) {
            if (reply.outcome_class == "applied") {
                if (reply.result && json::write_compact(*reply.result).size() < kPeerAttachmentInlineLimit) {
                    reply.result = tools::attach_peer_messages(std::move(*reply.result), *attachment);
                } else {
                    json::Object pointer;
                    pointer.set("body_unavailable_inline", true);
                    pointer.set("detail", "Read the original tool result with quarryden_result.");
                    pointer.set("receipt_id", reply.receipt_id);
                    reply.result = tools::attach_peer_messages(json::Value(std::move(pointer)), *attachment);
                }
            } else {
                reply.error = reply.error.value_or(std::string()) + "\nIncoming peer messages: " +
                              json::write_compact(*attachment);
            }
        }
        // A connection that stopped waiting never saw the attached messages.
        const bool delivered = c.reply.send(std::move(reply));
        if (attachment) record_handoff(c.actor, c.session_id, c.call_id, delivered);
    }

    std::deque<CodexToolCompletion> codex;
    codex.swap(state.codex_completions);
    for (CodexToolCompletion& c : codex) {
        std::string session;
        for (const AgentSession& desk : context.board.agents)
            if (desk.facts.agent_id == c.agent_id && desk.facts.generation == c.run_generation) {
                session = desk.facts.provider_session_id.value_or(std::string());
                break;
            }
        Result<json::Value> answer =
            tools::commit_codex_tool_receipt(snapshot, storage_error, c.agent_id, session, c.call, c.result,
                                             c.answered_by);
        std::optional<json::Value> attachment;
        if (storage_error.empty()) attachment = manager::build_inbox_response(snapshot, c.agent_id, session, c.call.call_id);
        if (attachment) {
            if (answer) answer = tools::attach_peer_messages(std::move(*answer), *attachment);
            else answer = fail(answer.error() + "\nIncoming peer messages: " + json::write_compact(*attachment));
        }
        const CodexRoute route{c.call, c.agent_id, c.run_generation};
        // A plugin tool's content reaches Codex as its text, as when it answers at once.
        if (const auto text = !attachment && answer ? mcp_content_text(*answer) : std::nullopt) {
            answer_codex_text(context, route, text->first, text->second);
            continue;
        }
        const bool delivered = answer_codex(context, route, answer);
        if (attachment) record_handoff(c.agent_id, session, c.call.call_id, delivered);
    }
}

void dispatch_session_tool_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    for (TerminalDesk& desk : context.board.terminals) {
        if (!desk.state || !desk.state->tool_endpoint) continue;
        const ToolCallSource source{ToolCaller::Session, nullptr, desk.facts.workspace_id, std::nullopt};
        while (auto bridge = desk.state->tool_endpoint->calls.try_receive()) {
            ToolCall call{bridge->request_id, std::move(bridge->tool), json::Value(bridge->request_id),
                          std::move(bridge->arguments)};
            route_tool_call(state, context, source, std::move(call), ToolRequester(std::move(bridge->reply)));
        }
    }
    // Then the calls plugins make through their own endpoints.
    dispatch_plugin_endpoint_calls(state, context);
}

void dispatch_desk_tool_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    const auto started = std::chrono::steady_clock::now();
    const std::size_t n = context.board.agents.size();
    // Each pass starts where the last one stopped and visits every desk once.
    const std::size_t first = n == 0 ? 0 : state.desk_cursor % n;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && std::chrono::steady_clock::now() - started >= kDeskDispatchBudget) {
            // The other desks' calls need no frame, only another pass.
            context.repaint.request_service_after(kDispatchRepaintDelay);
            return;
        }
        const std::size_t d = (first + i) % n;
        state.desk_cursor = d + 1 == n ? 0 : d + 1;
        AgentSession& desk = context.board.agents[d];
        if (!desk.state) continue;
        // A stopped desk's endpoint answers nothing more.
        if (desk.stopped() && desk.state->tool_endpoint) desk.state->tool_endpoint.reset();
        if (held_for_save(context, desk.facts.agent_id)) continue;
        const storage::WorkspaceId workspace = desk.facts.workspace_id;
        if (desk.state->tool_endpoint)
            if (auto bridge = desk.state->tool_endpoint->calls.try_receive()) {
                ToolCall call{bridge->request_id, std::move(bridge->tool), json::Value(bridge->request_id),
                              std::move(bridge->arguments)};
                route_tool_call(state, context, {ToolCaller::Agent, &desk, workspace, std::nullopt}, std::move(call),
                                ToolRequester(std::move(bridge->reply)));
                continue;
            }
        if (WindowToolCalls* calls = desk.state->client ? desk.state->client->as<WindowToolCalls>() : nullptr)
            if (std::optional<ToolCall> call = calls->take_tool_call()) {
                CodexRoute route{*call, desk.facts.agent_id, desk.facts.generation};
                route_tool_call(state, context, {ToolCaller::CodexAgent, &desk, workspace, std::nullopt},
                                std::move(*call), ToolRequester(std::move(route)));
            }
    }
}

void deliver_finished_plugin_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    PluginToolHost* host = plugin_host(context);
    if (!host) return;
    for (FinishedPluginCall& done : host->take_finished_calls(*context.editor)) {
        if (auto receipted = state.receipted_plugin_calls.find(done.ticket);
            receipted != state.receipted_plugin_calls.end()) {
            ReceiptedEffect effect = std::move(receipted->second);
            state.receipted_plugin_calls.erase(receipted);
            finish_receipted_effect(state, context, std::move(effect), plugin_outcome_result(done.outcome));
            continue;
        }
        auto route = state.plugin_routes.find(done.ticket);
        if (route == state.plugin_routes.end()) continue;
        answer_plugin_route(context, route->second, done.outcome);
        state.plugin_routes.erase(route);
    }
    // Answers flow without input events.
    if (host->calls_pending()) context.repaint.request_after(kPluginAnswerRepaintDelay);
}

void dispatch_plugin_endpoint_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    PluginToolHost* host = plugin_host(context);
    if (!host) return;
    for (PluginEndpointCall& incoming : host->take_endpoint_calls(*context.editor, context.wake)) {
        tools::AppToolCall& call = incoming.call;
        const storage::Workspace* workspace = workspace_of(context, incoming.workspace);
        if (!workspace) {
            call.reply.send(tools::make_tool_outcome_record(fail("The plugin's workspace no longer exists")));
            continue;
        }
        // A plugin's endpoint token reaches the workspace snapshot, the image
        // reader and the plugin's own tools; never quarryden_plugin, so code
        // an agent registered cannot register or start more plugins.
        ToolCall routed{call.request_id, std::move(call.tool), json::Value(call.request_id), std::move(call.arguments)};
        route_tool_call(state, context, {ToolCaller::Plugin, nullptr, workspace->id, incoming.plugin},
                        std::move(routed), ToolRequester(std::move(call.reply)));
    }
}

void answer_application_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    if (!context.applications) return;
    for (core::ApplicationToolAnswer& done : context.applications->take_finished_tool_calls()) {
        auto pending = state.application_calls.find(done.ticket);
        if (pending == state.application_calls.end()) continue;
        PendingApplicationCall call = std::move(pending->second);
        state.application_calls.erase(pending);
        if (call.receipted) {
            // A Codex agent reads the failure's class with its text.
            const bool codex = std::holds_alternative<CodexRoute>(call.route);
            Result<json::Value> result = std::move(done.answer);
            if (!result && codex)
                result = fail(result.code(), done.failure_class + ": " + result.error());
            finish_receipted_effect(state, context,
                                    ReceiptedEffect{std::move(call.route), call.call, call.agent_id,
                                                    call.run_generation, std::move(call.session_id)},
                                    std::move(result));
            continue;
        }
        if (auto* reply = std::get_if<tools::ReplySender>(&call.route))
            reply->send(tools::build_tool_call_receipt_body(std::move(done.answer)));
        else if (done.answer)
            (void)answer_codex(context, std::get<CodexRoute>(call.route), done.answer);
        else
            (void)answer_codex(context, std::get<CodexRoute>(call.route),
                               fail(done.failure_class + ": " + done.answer.error()));
    }
    if (!state.application_calls.empty()) context.repaint.request_after(std::chrono::milliseconds(50));
}

void dispatch_agent_app_tool_calls(ToolDispatchState& state, ToolDispatchContext& context) {
    // The manager's saves go on between frames, so they do not hold back the
    // calls of agents it coordinates; the work a save released goes out in
    // the next frame.
    if (context.runtime && rt::advance_saves(*context.runtime))
        context.repaint.request_after(kDispatchRepaintDelay);
    if (!context.answers_apart) {
        deliver_finished_plugin_calls(state, context);
        answer_application_calls(state, context);
    }
    poll_inspection_results(state, context);
    answer_codex_image_reads(state, context);
    commit_tool_completions(state, context);
    file_unfiled_effects(state, context);
    rerun_held_calls(state, context);
    dispatch_session_tool_calls(state, context);
    dispatch_desk_tool_calls(state, context);
    // A plugin call taken in this pass, after the finished ones were looked
    // for, answers in a later one: nothing but this request brings that pass.
    if (PluginToolHost* host = plugin_host(context); host && host->calls_pending())
        context.repaint.request_service_after(kPluginAnswerRepaintDelay);
    // Completions wait for the manager's save, which a frame makes; a running
    // inspection needs only another pass (its worker also wakes the window).
    if (!state.bridge_completions.empty() || !state.codex_completions.empty() || !state.held_calls.empty() ||
        !state.unfiled_effects.empty())
        context.repaint.request_after(kDispatchRepaintDelay);
    else if (!state.pending_inspections.empty() || !state.codex_image_reads.empty())
        context.repaint.request_service_after(kDispatchRepaintDelay);
}

json::Value inspection_provider_settings(const AgentClient* client) {
    if (!client || client->as<TurnSettings>()) return json::Value();
    return tools::handlers::project_agent_config_options(client->config_options());
}

std::string_view agent_phase_text(const AgentSession& desk, const base::SharedList<manager::Delivery>& deliveries) {
    using manager::DeliveryState;
    if (desk.stopped()) return "stopped";
    if (agent_session_busy(desk.facts)) return "busy";
    if (desk.state && desk.state->dispatch_paused) return "paused";
    for (const manager::Delivery& d : deliveries) {
        const bool settled = d.state == DeliveryState::Finished || d.state == DeliveryState::Failed ||
                             d.state == DeliveryState::Cancelled || d.state == DeliveryState::Uncertain;
        if (d.target_agent_id == desk.facts.agent_id && !settled) return "queued";
    }
    return "ready";
}

}  // namespace vantoril::window
