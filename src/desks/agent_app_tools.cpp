/*
 * Carries out the inspect, message and launch calls of desk agents that have opted in to
 * coordination. execute_agent_app_tool checks the caller, finds the tool's row in the window's
 * table and runs the handler that bind_agent_app_tools put there, so the binding has to happen
 * before a call can succeed. The handlers share the context's live board, settings and manager
 * snapshot, and they report a refusal as a failure with one sentence. Message and launch return
 * without waiting for the other agent's work, so their results speak of queued or starting work.
 */
#include "desks/agent_app_tools.h"

#include <algorithm>

#include "base/text.h"
#include "core/agent_session_lookups.h"
#include "core/agent_tools.h"
#include "manager/manager_records.h"
#include "manager/tool_request_records.h"
#include "plans/plan_tool.h"
#include "providers/provider_table.h"
#include "storage/settings.h"
#include "storage/workspace_operations.h"
#include "commands/saved_lookups.h"
#include "commands/workspace_actions.h"
#include "commands/workspace_commands.h"
#include "tools/handlers/coordination_rules.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_status.h"
#include "desks/desk_board.h"
#include "desks/tool_dispatch.h"

namespace vantoril::tools {

// A call as the window's agent tools carry it out.
struct AgentAppCall {
    // All three are references into the frame of execute_agent_app_tool or its arguments, so a
    // call is good for one handler run and must not be stored.
    window::AgentAppToolContext& context;
    const window::AgentSession& caller;
    const json::Value& arguments;
};

}  // namespace vantoril::tools

namespace vantoril::window {
namespace {

// Compared with size(), so it counts bytes: text with multibyte characters reaches the limit with
// fewer characters.
constexpr std::size_t kMessageLimit = 16384;

bool exited(const AgentSession& desk) { return desk.facts.exited || desk.facts.closed; }

// Reads the live session state rather than facts.coordination, and a desk that has exited or
// closed does not count even while its flag is set. A true result also proves that desk.state is
// set, which the handlers rely on when they dereference the caller's state.
bool opted_in(const AgentSession& desk) { return desk.state && desk.state->coordination && !exited(desk); }

// A manager role, or the assignee of a managed task.
bool managed(const manager::ManagerSnapshot* state, std::uint64_t agent_id) {
    // Id 0 matches nothing; without this test a desk with id 0 would count as managed as soon as
    // some task had an assignee_id of 0.
    if (!state || agent_id == 0) return false;
    for (const auto& m : state->managers)
        if (m.agent_id == agent_id) return true;
    for (const auto& t : state->tasks)
        if (t.assignee_id == agent_id) return true;
    return false;
}

// The workspace's opted-in agents as the inspect tool lists them, in desk order.
json::Array list_coordination_agents_json(const std::vector<AgentSession>& sessions, const storage::Workspace& workspace) {
    json::Array agents;
    for (const AgentSession& desk : sessions) {
        // Unlike opted_in, this keeps desks that have exited, so they are listed with "stopped"
        // set to true instead of vanishing from the snapshot.
        if (desk.facts.workspace_id != workspace.id || !desk.state || !desk.state->coordination) continue;
        json::Object entry;
        entry.set("name", desk.facts.name);
        const std::optional<std::size_t> room = storage::room_position(workspace, desk.facts.room_id);
        // The group is null when the desk's room is not found in the workspace, or when its
        // position lies beyond the group list.
        entry.set("group",
                  room && *room < workspace.groups.size() ? json::Value(workspace.groups[*room]) : json::Value());
        entry.set("stopped", desk.facts.exited);
        entry.set("busy", agent_session_busy(desk.facts));
        const auto reply = last_agent_message_text(*desk.state);
        entry.set("latestReply", reply ? json::Value(*reply) : json::Value());
        agents.push_back(json::Value(std::move(entry)));
    }
    return agents;
}

Result<json::Value> inspect(AgentAppToolContext& context, const AgentSession& caller, const json::Value& arguments) {
    // The arguments must be an object with no members: null or an array is refused just as an
    // object with a stray key is.
    if (!arguments.is_object() || !arguments.as_object().empty()) return fail("Inspect takes no arguments");
    const std::optional<std::size_t> w = storage::workspace_position(context.settings, caller.facts.workspace_id);
    if (!w) return fail("Workspace no longer exists");
    const storage::Workspace& workspace = context.settings.workspaces[*w];
    json::Array groups;
    for (const std::string& g : workspace.groups) groups.push_back(json::Value(g));
    json::Array agents = list_coordination_agents_json(context.board.agents, workspace);
    // The plans section takes a snapshot by reference, so an empty one stands in when no manager
    // state is open.
    static const manager::ManagerSnapshot no_manager;
    json::Object out;
    out.set("workspace", workspace.name);
    out.set("groups", json::Value(std::move(groups)));
    out.set("agents", json::Value(std::move(agents)));
    out.set("plans", plans::build_plans_folder_section(context.manager ? *context.manager : no_manager, workspace.id.value(),
                                                       workspace.directory));
    return json::Value(std::move(out));
}

Result<json::Value> message(AgentAppToolContext& context, const AgentSession& caller, const json::Value& arguments) {
    const manager::MessageRequest request = VANTORIL_TRY(manager::read_message_request_from_value(arguments));
    if (base::is_blank(request.text) || request.text.size() > kMessageLimit)
        return fail("Message must be nonempty and at most 16 KiB");
    // The live session holds the opt-in; the facts catch up with it at the next upkeep.
    std::vector<AgentDeskFacts> sessions = context.board.agent_facts();
    // Entry i of the facts must describe agent i of the board: the flag is copied across by index
    // here, and the recipient's position found in the facts is used on board.agents below.
    for (std::size_t i = 0; i < sessions.size(); ++i) sessions[i].coordination = opted_in(context.board.agents[i]);
    const std::optional<std::size_t> recipient =
        position_opted_in_recipient(sessions, caller.facts.workspace_id, request.agent);
    if (!recipient) return fail("Opted-in recipient not found in this workspace");
    AgentSession& target = context.board.agents[*recipient];
    if (target.facts.desk == caller.facts.desk) return fail("An agent cannot message itself");
    if (managed(context.manager, target.facts.agent_id)) return fail("Use the manager queue for managed recipients");
    // The coordination flag was set through opted_in, so a recipient chosen by it has a state. Its
    // client can still be null, or not offer PeerMessages; both are reported as still starting.
    PeerMessages* peer = target.state->client ? target.state->client->as<PeerMessages>() : nullptr;
    if (!peer) return fail("Recipient is still starting");
    VANTORIL_TRY(peer->send_peer_message(caller.facts.name, request.text));
    // Comes after the send, so a failed send leaves the recipient's summary line as it was.
    set_console_summary_line(*target.state, "Peer request from " + caller.facts.name);
    json::Object out;
    out.set("status", "queued");
    out.set("recipient", target.facts.name);
    out.set("completion", "not yet observed");
    return json::Value(std::move(out));
}

// Returns the first line that has text, trimmed, or an empty string when there is none: a blank
// line followed by "  Fix build" gives "Fix build".
std::string first_non_blank_line(std::string_view text) {
    std::size_t at = 0;
    // The bound is inclusive because substr accepts a position equal to size() but throws beyond
    // it. Without a further newline, end becomes size() and at becomes size() + 1, which ends the
    // loop; for "ab", end is 2 and at becomes 3.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = base::trim_unicode_white_space(text.substr(at, end - at));
        if (!line.empty()) return std::string(line);
        at = end + 1;
    }
    return {};
}

// New structured agents in a room of the caller's workspace, each with the
// task as its first prompt; never with more rights than the caller has.
Result<json::Value> launch(AgentAppToolContext& context, const AgentSession& caller, const json::Value& arguments) {
    // The checks from here to the model lookup come before identities are allocated, so a launch
    // refused by one of them uses up no identity.
    if (context.installer_running) return fail("Provider installation is in progress");
    const manager::LaunchRequest request = VANTORIL_TRY(manager::read_launch_request_from_value(arguments));
    VANTORIL_TRY(tools::handlers::validate_launch_tool_arguments(request));
    if (request.room_manager) return fail("Only workspace managers can create room managers");
    if (!request.reasoning_effort.empty()) return fail("Effort-configured launches require the manager launch path");
    if (!context.editor || !context.effects) return fail("Agent desks are not available to this tool");
    WorkspaceEditor& editor = *context.editor;
    // The whole batch has to fit: under the limit of 32 that the message states, 30 active agents
    // leave room for a request of 2, while a request of 3 is refused outright rather than cut
    // down.
    if (context.board.active_processes() + request.count > kMaxActiveProcesses)
        return fail("Requested launch exceeds the 32 active-agent limit");
    const std::optional<std::size_t> found = storage::workspace_position(editor.settings, caller.facts.workspace_id);
    if (!found) return fail("Workspace no longer exists");
    const std::size_t w = *found;
    const auto& rooms = editor.settings.workspaces[w].groups;
    const auto room_at = std::find(rooms.begin(), rooms.end(), request.room);
    if (room_at == rooms.end()) return fail("Room does not exist in this workspace");
    // The workspace and room are carried on as positions. The rooms reference points into
    // editor.settings, which is changed further down, so it should not be used past this point.
    const auto room = static_cast<std::size_t>(room_at - rooms.begin());
    VANTORIL_TRY(reserve_room_agent_slot(editor, w, room, request.count));
    const std::optional<providers::ProviderCli> kind = providers::provider_cli_from_manager_kind(request.provider);
    // Calling an empty std::function throws, so a context without a locator is tested first and
    // handled as if the provider were not installed.
    if (!kind || !context.provider_located || !context.provider_located(request.provider))
        return fail("Requested provider not installed");

    const std::vector<std::string> names =
        label_entries_by_name_or_position(request.name, request.count, 0, request.count);
    if (agent_name_taken_in_workspace(names, context.board.agent_facts(), caller.facts.workspace_id))
        return fail("An agent with that name already exists");
    // An empty model skips this check and is passed on as it is; a named model is refused when no
    // catalogue is available, not only when the catalogue lacks it.
    if (!request.model.empty()) {
        const std::optional<ModelCatalogue> catalogue = model_catalogue_of(caller.state->client.get());
        const bool listed = catalogue && std::any_of(catalogue->models.begin(), catalogue->models.end(),
                                                     [&](const auto& m) { return m.id == request.model; });
        if (!listed) return fail("Model is not in the provider catalogue; inspect the model picker or use an empty default");
    }
    // One identity per agent, taken and saved together before any start; a
    // failed save puts the settings back, so the counter does not move.
    storage::Settings copy = editor.settings;
    const std::vector<std::uint64_t> identities = allocate_identities_for_entries(names, editor.settings);
    std::vector<NamedAgentStart> named;
    // Relies on the allocation returning one identity per name, in the order of the names.
    for (std::size_t i = 0; i < names.size(); ++i) named.push_back({identities[i], names[i]});
    VANTORIL_TRY(save_or_restore(editor, copy, "persist agent identity before launch"));
    // The caller's account when it is one of this provider's; else the CLI's own login.
    const std::optional<std::uint64_t> own = caller.state->account;
    const std::optional<std::uint64_t> account =
        account_listed_for_provider(own, editor.settings.accounts, *kind) ? own : std::nullopt;
    // What the loop needs from the caller is copied out first. The caller is a reference into the
    // board's vector of agents, and it would dangle if starting an agent made that vector grow and
    // reallocate.
    const std::string caller_name = caller.facts.name;
    const bool allow_edits = caller.state->allow_edits;
    const std::string prompt =
        "Task delegated by " + caller_name + " (agent-provided task):\n" + request.prompt;
    const std::string summary = first_non_blank_line(request.prompt);

    json::Array started;
    std::string starting;
    for (const NamedAgentStart& agent : named) {
        auto begun = context.effects->start_named_agent(editor, *kind, w, room, account, agent);
        // Agents already started keep running: the refusal names them.
        if (!begun) {
            // A failure of the first start is returned unchanged. If A and B have started and the
            // third start fails, the error ends with "(already starting: A, B)".
            if (starting.empty()) return begun.failure();
            return fail(begun.error() + " (already starting: " + starting + ")");
        }
        // The start gives back an agent id, not a session, so the new desk is searched for afresh
        // each time and no reference to a session is held across the next start.
        for (AgentSession& session : context.board.agents) {
            if (session.facts.agent_id != *begun || !session.state) continue;
            AgentSessionState& s = *session.state;
            s.coordination = true;
            s.allow_edits = allow_edits;
            s.requested_model = request.model;
            s.pending_prompt = prompt;
            set_console_summary_line(s, summary);
            break;
        }
        started.push_back(json::Value(agent.name));
        starting += (starting.empty() ? "" : ", ") + agent.name;
    }
    json::Object out;
    out.set("status", "starting");
    out.set("agents", json::Value(std::move(started)));
    out.set("completion", "not yet observed");
    return json::Value(std::move(out));
}

// The handler is a template argument, so each tool gets its own plain function that takes the one
// AgentAppCall and unpacks it, with no captured state.
template <Result<json::Value> (*handler)(AgentAppToolContext&, const AgentSession&, const json::Value&)>
Result<json::Value> app_runner(tools::AgentAppCall& call) {
    return handler(call.context, call.caller, call.arguments);
}

}  // namespace

void bind_agent_app_tools(tools::ToolTable& table) {
    const std::pair<std::string_view, tools::AgentAppRunner> runners[] = {
        {"quarryden_inspect", app_runner<inspect>},
        {"quarryden_message", app_runner<message>},
        {"quarryden_launch", app_runner<launch>},
    };
    for (const auto& [name, run] : runners)
        (void)table.bind_row(name, [to = run](tools::AgentTool& tool) { tool.app_run = to; });
}

Result<json::Value> execute_agent_app_tool(AgentAppToolContext& context, DeskId desk, const tools::ToolCall& call) {
    const std::optional<std::size_t> position = context.board.agent_position(desk);
    // The opt-in is tested on every call, so an agent whose coordination is switched off, or that
    // has exited, is refused from its next call on.
    if (!position || !opted_in(context.board.agents[*position]))
        return fail("Coordination is not enabled for this agent");
    const AgentSession& caller = context.board.agents[*position];
    const tools::AgentTool* tool = window_tools().find(call.tool);
    // A row without app_run is refused in the same way as a name the table does not know.
    if (!tool || !tool->app_run) return fail("Unknown Quarryden tool");
    tools::AgentAppCall app_call{context, caller, call.arguments};
    return tool->app_run(app_call);
}

}  // namespace vantoril::window
