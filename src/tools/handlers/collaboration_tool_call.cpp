/*
 * Applies a manager's change to the collaboration graph and label authors of a workspace, saves it
 * in the host settings, and commits a receipt in the manager state. The change is made on a copy,
 * whose revision is saved in an intent before the live workspace is touched. After a restart,
 * comparing that revision with the workspace's current one tells whether the settings write
 * landed. The steps must stay in the order intent, swap in memory, settings save, receipt.
 */
#include "tools/handlers/collaboration_tool_call.h"

#include "json/writer.h"
#include "manager/request_records.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/tool_commits.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

// The workspace's agents with the liveness that find_live_agent_keys_by_name
// reads: the collaboration library resolves names without depending on tools.
std::vector<campus::ToolAgent> collect_collaboration_tool_agents(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t workspace_id) {
    std::vector<campus::ToolAgent> agents;
    // Agents that are not live are included with their flag false, so the collaboration library
    // sees them and does its own choosing.
    for (const manager::AgentRecord& a : state.agents)
        if (a.workspace_id == workspace_id)
            agents.push_back(campus::ToolAgent{storage::AgentId{a.id}, a.display_name, storage::GroupId{a.group_id}, is_live_agent_record(a)});
    return agents;
}

namespace {

campus::CollaborationToolCaller manager_caller(std::uint64_t caller, const manager::ManagerScope& scope) {
    campus::CollaborationToolCaller who;
    who.agent = storage::AgentId{caller};
    // Only a room manager gets a room_filter; for a workspace scope the field keeps its default.
    if (const auto* room = std::get_if<manager::GroupScope>(&scope.value)) who.room_filter = storage::GroupId{room->group_id};
    return who;
}

}  // namespace

namespace {

// Names the revision both in the reply and in the intent's effect; answer_landed_change looks it
// up by this key, so writer and reader must share it.
constexpr std::string_view kRevisionKey = "workspace_configuration_revision";

// Settles the intent whose change the settings already hold; none when they do not.
std::optional<Result<json::Value>> answer_landed_change(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                        const HandlerCaller& caller, const HandlerCall& call,
                                                        const storage::Workspace& workspace) {
    const std::optional<manager::ToolIntent> intent = find_saved_intent(runtime, caller, call);
    const Value* revision = intent ? intent->effect.find(kRevisionKey) : nullptr;
    // If the intent holds revision "r8" and the workspace is still at "r7", the save did not land
    // and the change is made anew; at "r8" it did. Without an intent the pointer is null and the
    // first test ends here.
    if (!revision || !revision->is_string() || revision->as_string() != host.workspace_revision(workspace))
        return std::nullopt;
    // The settings already hold the change, so only the missing receipt is committed and nothing
    // is applied a second time.
    if (auto committed = commit_collaboration_receipt(runtime, caller.agent_id.value(), caller.receipt_namespace, call,
                                                      json::write_compact(intent->reply));
        !committed)
        return Result<Value>(fail(FailureCode::uncertain,
                                  "uncertain, effect exists in host settings but its durable tool receipt could not "
                                  "be committed: " +
                                      committed.error()));
    return Result<Value>(intent->reply);
}

Result<json::Value> change_collaboration(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                         const HandlerCaller& caller, const manager::ManagerScope& scope,
                                         const HandlerCall& call, storage::Workspace& workspace) {
    // Must run before the revision check below: a landed change has moved the workspace past the
    // expected revision, so a repeat with the same arguments would be turned away as stale.
    if (auto landed = answer_landed_change(host, runtime, caller, call, workspace)) return std::move(*landed);
    const manager::CollaborationRequest request =
        VANTORIL_TRY(manager::read_collaboration_request_from_value(call.arguments));
    // The generic visitor needs an expected_revision in each kind of request; a new kind without
    // one does not compile.
    const std::string expected = std::visit([](const auto& r) { return r.expected_revision; }, request.value);
    if (expected != host.workspace_revision(workspace))
        return fail("Workspace changed; call quarryden_inspect and retry with its current "
                    "workspace_configuration_revision");

    // The request edits this copy in place, so a refused request, or an intent that cannot be
    // saved, leaves the live workspace as it was.
    storage::Workspace changed = workspace;
    Value result = VANTORIL_TRY(campus::apply_collaboration_request(
        collect_collaboration_tool_agents(runtime.state, workspace.id.value()), manager_caller(caller.agent_id.value(), scope),
        changed.collaboration, changed.label_authors, request));
    // Taken from the copy after the edit, because the intent must name the state the settings will
    // hold once saved, not the one they hold now.
    const std::string revision = host.workspace_revision(changed);
    Value reply(Object::from_entries(
        {{"detail", Value("Collaboration configuration saved; specialties and handoffs grant no manager authority")},
         {"result", std::move(result)},
         {"status", Value("applied")},
         {std::string(kRevisionKey), Value(revision)}}));
    // The settings file is outside the manager state: it is written only
    // once the intent is saved, so that a restart can tell whether it landed.
    VANTORIL_TRY(await_saved_intent(runtime, caller, call,
                                    PlannedChange{"collaboration change", reply,
                                                  Value(Object::from_entries({{std::string(kRevisionKey),
                                                                               Value(revision)}}))}));

    // Swaps in just the two edited members and keeps the old ones for the rollback.
    storage::Graph previous = std::exchange(workspace.collaboration, std::move(changed.collaboration));
    std::vector<storage::LabelAuthor> previous_authors =
        std::exchange(workspace.label_authors, std::move(changed.label_authors));
    // On a failed save both members go back together. Otherwise memory would show the new
    // revision, and a repeat of the call would take the unsaved change for a landed one.
    if (auto saved = host.save_workspace_settings(); !saved) {
        workspace.collaboration = std::move(previous);
        workspace.label_authors = std::move(previous_authors);
        return saved.failure();
    }
    // There is no rollback from here on: the settings are saved, so a failed receipt is reported
    // as uncertain while the change stays.
    if (auto committed = commit_collaboration_receipt(runtime, caller.agent_id.value(), caller.receipt_namespace, call,
                                                      json::write_compact(reply));
        !committed)
        return fail(FailureCode::uncertain,
                    "uncertain, effect exists in host settings but its durable tool receipt could not be committed: " +
                        committed.error());
    return reply;
}

}  // namespace

Result<json::Value> execute_collaboration_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                    const HandlerCaller& caller, const manager::ManagerScope& scope,
                                                    const HandlerCall& call) {
    storage::Workspace* workspace = host.workspace(caller.workspace);
    // The change needs two stores, settings and manager receipts, so both are checked before
    // either is written. A missing workspace gets the same answer, which also guards the
    // dereference below.
    if (!host.settings_writable() || !manager::runtime::storage_gate_open(runtime) || !workspace)
        return fail("Host settings and manager receipts must both be writable");
    return settle_intent_failure(runtime, caller, call,
                                 change_collaboration(host, runtime, caller, scope, call, *workspace));
}

}  // namespace vantoril::tools::handlers
