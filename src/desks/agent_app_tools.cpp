#include "desks/agent_app_tools.h"

#include "agents/codex/codex_session.h"
#include "base/text.h"
#include "core/agent_tools.h"
#include "manager/manager_records.h"
#include "manager/tool_request_records.h"
#include "plans/plan_tool.h"
#include "storage/settings.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_status.h"
#include "desks/desk_board.h"

namespace vantoril::window {
namespace {

constexpr std::size_t kMessageLimit = 16384;

bool exited(const AgentSession& desk) { return desk.facts.exited || desk.facts.closed; }

bool opted_in(const AgentSession& desk) { return desk.state && desk.state->coordination && !exited(desk); }

// A manager role, or the assignee of a managed task.
bool managed(const manager::ManagerSnapshot* state, std::uint64_t agent_id) {
    if (!state || agent_id == 0) return false;
    for (const auto& m : state->managers)
        if (m.agent_id == agent_id) return true;
    for (const auto& t : state->tasks)
        if (t.assignee_id == agent_id) return true;
    return false;
}

Result<json::Value> inspect(AgentAppToolContext& context, const AgentSession& caller, const json::Value& arguments) {
    if (!arguments.is_object() || !arguments.as_object().empty()) return fail("Inspect takes no arguments");
    const std::size_t w = caller.facts.workspace_index;
    if (w >= context.settings.workspaces.size()) return fail("Workspace no longer exists");
    const storage::Workspace& workspace = context.settings.workspaces[w];
    json::Array groups;
    for (const std::string& g : workspace.groups) groups.push_back(json::Value(g));
    json::Array agents;
    for (const AgentSession& desk : context.board.agents) {
        if (desk.facts.workspace_index != w || !desk.state || !desk.state->coordination) continue;
        json::Object entry;
        entry.set("name", desk.facts.name);
        entry.set("group", desk.facts.room_index < workspace.groups.size() ? json::Value(workspace.groups[desk.facts.room_index])
                                                                           : json::Value());
        entry.set("stopped", desk.facts.exited);
        entry.set("busy", desk.facts.busy || desk.facts.turn_active);
        const auto reply = last_agent_message_text(*desk.state);
        entry.set("latestReply", reply ? json::Value(*reply) : json::Value());
        agents.push_back(json::Value(std::move(entry)));
    }
    static const manager::ManagerSnapshot no_manager;
    json::Object out;
    out.set("workspace", workspace.name);
    out.set("groups", json::Value(std::move(groups)));
    out.set("agents", json::Value(std::move(agents)));
    out.set("plans", plans::build_plans_folder_section(context.manager ? *context.manager : no_manager, workspace.id,
                                                       workspace.directory));
    return json::Value(std::move(out));
}

Result<json::Value> message(AgentAppToolContext& context, std::size_t caller_index, const json::Value& arguments) {
    const AgentSession& caller = context.board.agents[caller_index];
    const manager::MessageRequest request = VANTORIL_TRY(manager::read_message_request_from_value(arguments));
    if (base::is_blank(request.text) || request.text.size() > kMessageLimit)
        return fail("Message must be nonempty and at most 16 KiB");
    std::optional<std::size_t> recipient;
    for (std::size_t i = 0; i < context.board.agents.size(); ++i) {
        const AgentSession& desk = context.board.agents[i];
        if (desk.facts.workspace_index == caller.facts.workspace_index && desk.facts.name == request.agent &&
            opted_in(desk)) {
            recipient = i;
            break;
        }
    }
    if (!recipient) return fail("Opted-in recipient not found in this workspace");
    if (*recipient == caller_index) return fail("An agent cannot message itself");
    AgentSession& target = context.board.agents[*recipient];
    if (managed(context.manager, target.facts.agent_id)) return fail("Use the manager queue for managed recipients");
    agents::CodexSession* codex = codex_of(*target.state);
    if (!codex) return fail("Recipient is still starting");
    VANTORIL_TRY(agents::send_codex_peer_message(*codex, caller.facts.name, request.text));
    set_console_summary_line(*target.state, "Peer request from " + caller.facts.name);
    json::Object out;
    out.set("status", "queued");
    out.set("recipient", target.facts.name);
    out.set("completion", "not yet observed");
    return json::Value(std::move(out));
}

}  // namespace

Result<json::Value> execute_agent_app_tool(AgentAppToolContext& context, std::size_t desk, const tools::ToolCall& call) {
    if (desk >= context.board.agents.size() || !opted_in(context.board.agents[desk]))
        return fail("Coordination is not enabled for this agent");
    const tools::AgentTool* tool = agent_tools().find(call.tool);
    if (!tool) return fail("Unknown Quarryden tool");
    switch (tool->handler) {
        case tools::ToolHandler::Inspect: return inspect(context, context.board.agents[desk], call.arguments);
        case tools::ToolHandler::Message: return message(context, desk, call.arguments);
        // Direct launches by agents without a manager role are not part of this build.
        case tools::ToolHandler::Launch:
            return fail("quarryden_launch is not available to agents without a manager role in this build");
        case tools::ToolHandler::Plan:
            if (!context.plan) return fail("Unknown Quarryden tool");
            return context.plan(call);
        default: return fail("Unknown Quarryden tool");
    }
}

}  // namespace vantoril::window
