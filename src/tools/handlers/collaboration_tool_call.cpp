#include "tools/handlers/collaboration_tool_call.h"

#include "json/writer.h"
#include "manager/request_records.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

std::vector<campus::ToolAgent> collect_collaboration_tool_agents(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t workspace_id) {
    std::vector<campus::ToolAgent> agents;
    for (const manager::AgentRecord& a : state.agents)
        if (a.workspace_id == workspace_id)
            agents.push_back(campus::ToolAgent{a.id, a.display_name, a.group_id, is_live_agent_record(a)});
    return agents;
}

namespace {

campus::CollaborationToolCaller manager_caller(std::uint64_t caller, const manager::ManagerScope& scope) {
    campus::CollaborationToolCaller who;
    who.agent = caller;
    if (const auto* room = std::get_if<manager::GroupScope>(&scope.value)) who.room_filter = room->group_id;
    return who;
}

}  // namespace

Result<json::Value> execute_collaboration_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                    const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                    const HandlerCall& call) {
    storage::Workspace* workspace = host.workspace(caller.workspace);
    if (!host.settings_writable() || !manager::runtime::storage_gate_open(runtime) || !workspace)
        return fail("Host settings and manager receipts must both be writable");
    const manager::CollaborationRequest request =
        VANTORIL_TRY(manager::read_collaboration_request_from_value(call.arguments));
    const std::string expected = std::visit([](const auto& r) { return r.expected_revision; }, request.value);
    if (expected != host.workspace_revision(*workspace))
        return fail("Workspace changed; call quarryden_inspect and retry with its current "
                    "workspace_configuration_revision");

    storage::Graph candidate = workspace->collaboration;
    std::vector<storage::LabelAuthor> authors = workspace->label_authors;
    Value result = VANTORIL_TRY(campus::apply_collaboration_request(
        collect_collaboration_tool_agents(runtime.state, workspace->id),
        manager_caller(caller.agent_id.value(), scope), candidate, authors, request));

    storage::Graph previous = std::exchange(workspace->collaboration, std::move(candidate));
    std::vector<storage::LabelAuthor> previous_authors = std::exchange(workspace->label_authors, std::move(authors));
    if (auto saved = host.save_workspace_settings(); !saved) {
        workspace->collaboration = std::move(previous);
        workspace->label_authors = std::move(previous_authors);
        return saved.failure();
    }

    Value reply(Object::from_entries(
        {{"detail", Value("Collaboration configuration saved; specialties and handoffs grant no manager authority")},
         {"result", std::move(result)},
         {"status", Value("applied")},
         {"workspace_configuration_revision", Value(host.workspace_revision(*workspace))}}));
    if (auto committed = commit_collaboration_change(runtime, caller.agent_id.value(), caller.receipt_namespace, call,
                                                     json::write_compact(reply));
        !committed)
        return fail(FailureCode::uncertain,
                    "uncertain, effect exists in host settings but its durable tool receipt could not be committed: " +
                        committed.error());
    return reply;
}

}  // namespace vantoril::tools::handlers
