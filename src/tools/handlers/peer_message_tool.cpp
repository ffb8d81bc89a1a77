/*
 * Delivers a message from one agent to another by display name, limited to the agents the caller
 * is linked with or answers to. execute_peer_message_tool_call validates the request, answers a
 * repeated call from its recorded outcome, collects the allowed recipients and matches the name
 * among them. Exactly one match is delivered; no match or several give a failure that tells the
 * caller how to go on.
 */
#include "tools/handlers/peer_message_tool.h"

#include <set>

#include "collaboration/collaboration_graph.h"
#include "json/writer.h"
#include "manager/manager_operations.h"
#include "manager/manager_receipts.h"
#include "manager/manager_agents.h"
#include "manager/manager_audit.h"
#include "manager/manager_export.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/structured_message.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;
using manager::AgentRecord;
using manager::ManagerSnapshot;

std::vector<std::uint64_t> collect_message_recipient_keys(const ManagerSnapshot& state,
                                                          const storage::Workspace& workspace, std::uint64_t caller) {
    const AgentRecord* self = manager::find_agent(state, caller);
    // A caller that is unknown, not live or recorded in another workspace gets an empty list,
    // which the tool call reports as nobody being available.
    if (!self || self->workspace_id != workspace.id.value() || !is_live_agent_record(*self)) return {};
    // The manager contacts (managers over the caller, reviewers of its tasks)
    // come from the manager core's report_peers_of_agent, their one owner.
    std::vector<std::uint64_t> candidates = manager::report_peers_of_agent(state, caller);
    // An agent can become a candidate twice, for example a manager who is also a link partner. The
    // candidates are therefore not the answer themselves; collect_listed_peer_agent_keys makes the
    // final list from them.
    const std::set<storage::AgentId> partners =
        campus::collect_active_collaboration_links(workspace.collaboration, storage::AgentId{caller});
    for (const storage::AgentId partner : partners) candidates.push_back(partner.value());

    return collect_listed_peer_agent_keys(state, caller, workspace.id.value(), candidates);
}

std::vector<std::uint64_t> collect_agent_ids_with_name(const std::vector<const AgentRecord*>& agents,
                                                       const std::string& name) {
    // Display names need not be unique, so all matches are kept: two agents of the same name with
    // ids 4 and 9 give {4, 9}, and the caller can refuse to choose. The match is exact, including
    // case.
    std::vector<std::uint64_t> ids;
    for (const AgentRecord* a : agents)
        if (a->display_name == name) ids.push_back(a->id);
    return ids;
}

std::vector<std::string> collect_agent_display_names(const std::vector<const AgentRecord*>& agents) {
    std::vector<std::string> names;
    for (const AgentRecord* a : agents) names.push_back(a->display_name);
    return names;
}

Result<json::Value> deliver_peer_message_call(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                              std::uint64_t recipient, const std::string& text,
                                              const std::string& correlation_id,
                                              std::optional<std::uint64_t> reply_to_delivery_id,
                                              const std::string& receipt_namespace, const HandlerCall& call) {
    return send_structured_message(runtime, caller, recipient, text, correlation_id, reply_to_delivery_id,
                                   call.call_id, call.receipt_id, call.canonical_request, receipt_namespace);
}

Result<json::Value> execute_peer_message_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                   const HandlerCaller& caller, const HandlerCall& call) {
    const manager::MessageRequest message = VANTORIL_TRY(manager::read_message_request_from_value(call.arguments));
    VANTORIL_TRY(validate_message_tool_arguments(message));
    // The replay comes before the recipients are looked up, so a repeated call gets its recorded
    // outcome even if the links have changed, and is not delivered again.
    if (auto replay = replay_recorded_outcome(runtime.state, caller.agent_id.value(), call)) return std::move(*replay);

    const storage::Workspace* workspace = host.workspace(caller.workspace);
    // Without a workspace the list stays empty and the call ends in the "No active linked partner"
    // failure.
    std::vector<const AgentRecord*> available;
    if (workspace) {
        const std::vector<std::uint64_t> keys =
            collect_message_recipient_keys(runtime.state, *workspace, caller.agent_id.value());
        available = manager::collect_agents_with_keys(runtime.state, keys);
    }
    const std::vector<std::uint64_t> ids = collect_agent_ids_with_name(available, message.agent);
    // A message without a correlation id of its own takes the call's receipt id.
    if (ids.size() == 1)
        return deliver_peer_message_call(runtime, caller.agent_id.value(), ids.front(), message.text,
                                         message.correlation_id.value_or(call.receipt_id),
                                         message.reply_to_delivery_id, caller.receipt_namespace, call);
    if (ids.size() > 1)
        return fail("More than one active recipient is named " + message.agent + "; ask the user to rename one");
    if (available.empty())
        return fail("No active linked partner or owning manager/reviewer is available; answer in this conversation "
                    "instead.");
    // Only the first name goes without a separator, so names a and b give "a, b".
    std::string names;
    for (const std::string& name : collect_agent_display_names(available))
        names += (names.empty() ? "" : ", ") + name;
    return fail("You can message linked collaborators and the manager/reviewer that owns your work. Available "
                "recipients: " +
                names);
}

}  // namespace vantoril::tools::handlers
