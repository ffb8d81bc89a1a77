#include "tools/execution/tool_executor.h"

#include <algorithm>

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/command_records.h"
#include "manager/manager_receipts.h"
#include "manager/tool_request_records.h"
#include "tools/execution/manager_tools.h"
#include "tools/handlers/coordination_rules.h"
#include "tools/handlers/tool_commits.h"
#include "tools/handlers/tool_run.h"
#include "tools/execution/receipt_paging.h"
#include "tools/execution/tool_receipts.h"
#include "tools/tool_table.h"

namespace vantoril::tools {
namespace {

using manager::ManagerSnapshot;

Result<json::Value> unavailable(const ToolCall& call) {
    return fail("refused, no effect: " + call.tool + " cannot be executed by this build yet");
}

constexpr std::string_view kPlanIntent = "\"plan change admitted; its outcome was not recorded\"";

// The call's receipt is the intent a plan change leaves before it acts.
bool holds_plan_intent(const ManagerSnapshot& state, std::uint64_t actor, const std::string& namespace_name,
                       const ToolCall& call) {
    const auto found = manager::find_tool_receipt(state, actor, namespace_name, call.call_id);
    const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found);
    return receipt && receipt->class_ == manager::ReceiptClass::Uncertain && receipt->body == kPlanIntent &&
           receipt->canonical_digest == tool_call_digest(call);
}

// The namespace of another session of the caller that holds the intent of
// this call: a call cut off by a restart may come back from a new session,
// and its intent is carried on where it was saved.
std::optional<std::string> intent_namespace(const ManagerSnapshot& state, std::uint64_t actor,
                                            const std::string& own_namespace, const ToolCall& call,
                                            const ToolTable& tools) {
    if (!is_mutating_tool_call(call, tools)) return std::nullopt;
    if (!std::holds_alternative<std::monostate>(
            manager::find_tool_receipt(state, actor, own_namespace, call.call_id).found))
        return std::nullopt;
    const auto found = manager::find_committed_tool_receipt(state, actor, call.call_id, tool_call_digest(call));
    const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found);
    if (!receipt || receipt->class_ != manager::ReceiptClass::Uncertain || !receipt->body) return std::nullopt;
    if (*receipt->body != kPlanIntent && !manager::read_tool_intent(*receipt->body)) return std::nullopt;
    return receipt->namespace_;
}

// A plan file is outside the manager state, so its change runs only once
// its intent is saved: a restart then finds the intent, and the file tells
// whether the change landed. Until the intent is saved the call waits (busy).
Result<json::Value> run_plan_mutation(manager::runtime::ManagerRuntime& runtime, const CallerDesk& desk,
                                      const std::string& namespace_name, const ToolCall& call,
                                      const ToolHandlers& handlers) {
    if (!handlers.plan) return unavailable(call);
    const std::string canonical = canonical_request_text(call);
    if (!holds_plan_intent(runtime.state, desk.agent_id, namespace_name, call)) {
        VANTORIL_TRY(manager::runtime::run_gated_mutation(runtime, [&](ManagerSnapshot& state) -> Result<void> {
            manager::record_tool_receipt(state, desk.agent_id, namespace_name, call.call_id, canonical,
                                         manager::ReceiptClass::Uncertain, kPlanIntent);
            return {};
        }));
        return fail(FailureCode::busy, std::string(kPlanIntentSaving));
    }
    if (!holds_plan_intent(runtime.durable_state, desk.agent_id, namespace_name, call))
        return fail(FailureCode::busy, std::string(kPlanIntentSaving));
    std::optional<json::Value> landed = handlers.plan_landed ? handlers.plan_landed(call) : std::nullopt;
    Result<json::Value> result = landed ? Result<json::Value>(std::move(*landed)) : handlers.plan(call);
    const bool uncertain = !result && result.code() == FailureCode::uncertain;
    const std::string body = outcome_text(result);
    auto committed =
        result ? handlers::commit_applied_tool_receipt(runtime, desk.agent_id, namespace_name, call.call_id,
                                                       canonical, body)
               : handlers::record_failed_tool_receipt(
                     runtime, desk.agent_id, namespace_name, call.call_id, canonical,
                     uncertain ? manager::ReceiptClass::Uncertain : manager::ReceiptClass::Failed, body);
    if (!committed)
        return fail(FailureCode::uncertain,
                    "uncertain, effect may exist: plan mutation completed but its durable receipt was not admitted: " +
                        committed.error());
    return result;
}

}  // namespace

std::optional<std::string> caller_namespace(const ManagerSnapshot& state, const CallerDesk& desk) {
    if (!desk.session_identity) return std::nullopt;
    return manager::find_receipt_namespace_by_session(state, desk.agent_id, *desk.session_identity);
}

bool receipt_namespace_belongs_to_agent(const base::SharedList<manager::ReceiptNamespace>& namespaces,
                                        std::uint64_t actor, std::string_view namespace_name) {
    return std::any_of(namespaces.begin(), namespaces.end(), [&](const manager::ReceiptNamespace& n) {
        return n.actor_id == actor && n.namespace_ == namespace_name;
    });
}

std::optional<manager::ManagerScope> find_reviewer_authority(const ManagerSnapshot& state, const CallerDesk& desk,
                                                             const ToolCall& call, const ToolTable& tools) {
    const AgentTool* tool = tools.find(call.tool);
    if (!tool || tool->authority != ToolAuthority::ManagerOrReviewer) return std::nullopt;
    const json::Value* given = call.arguments.is_object() ? call.arguments.find("command") : nullptr;
    auto command = manager::read_manager_command_from_value(given ? *given : json::Value());
    if (!command) return std::nullopt;
    const auto* review = std::get_if<manager::ReviewResultCommand>(&command->value);
    if (!review) return std::nullopt;
    for (const auto& task : state.tasks)
        if (task.id == review->task_id && task.workspace_id == desk.workspace_id &&
            task.reviewer_id == desk.agent_id && task.assignee_id != desk.agent_id)
            return manager::ManagerScope{manager::GroupScope{task.workspace_id, task.group_id}};
    return std::nullopt;
}

Result<json::Value> execute_quarryden_tool_call(manager::runtime::ManagerRuntime& runtime, const CallerDesk& desk,
                                                const ToolCall& call, const ToolHandlers& handlers,
                                                const ToolTable& tools, manager::ReceiptLookup* answered_by) {
    if (desk.stopped) return fail(std::string(kSessionStopped));
    const auto own_namespace = caller_namespace(runtime.state, desk);
    if (!own_namespace) {
        // Until the session and its namespace are known (a restart), a call the
        // agent already committed is answered from its receipt.
        if (is_mutating_tool_call(call, tools))
            if (auto replayed = replay_committed_tool_receipt(runtime.state, desk.agent_id, call, answered_by))
                return std::move(*replayed);
        return fail(std::string(desk.session_identity ? kNamespaceInitializing : kSessionNotReady));
    }
    const AgentTool* tool = tools.find(call.tool);
    const std::string namespace_name =
        intent_namespace(runtime.state, desk.agent_id, *own_namespace, call, tools).value_or(*own_namespace);
    // The row's runner with the caller and its namespace.
    const auto run = [&](const manager::ManagerScope* scope) -> Result<json::Value> {
        if (!tool->run || !handlers.host) return unavailable(call);
        const handlers::HandlerCaller caller{handlers::AgentId{desk.agent_id}, desk.run_generation,
                                             handlers::WorkspaceId{desk.workspace_id}, namespace_name};
        const handlers::HandlerCall handler_call{call.call_id, call.tool, call.arguments, canonical_request_text(call),
                                                 make_receipt_id(namespace_name, call.call_id)};
        return tool->run(handlers::ToolRun{*handlers.host, runtime, caller, handler_call, scope});
    };
    // The manager layer's rows go to the manager tool handler, and so does a
    // name without a row, which it refuses.
    const bool manager_row = !tool || tool->manager_change;
    // A built-in row's read and check are the executor's own, whichever table names the row.
    ToolReader read = tool ? tool->read : ToolReader();
    ManagerToolCheck check = tool ? tool->check_before_manage : ManagerToolCheck();
    if (const AgentTool* own = tool ? executable_tool_table().find(call.tool) : nullptr) {
        if (!read) read = own->read;
        if (!check) check = own->check_before_manage;
    }

    // Read-only calls: no receipt check, no authority, no receipt.
    if (tool && is_read_only_call(*tool, call.arguments)) {
        if (read) return read(runtime.state, desk.agent_id, namespace_name, call.arguments);
        if (tool->window_plan) return handlers.plan ? handlers.plan(call) : unavailable(call);
        if (!manager_row && tool->run) return run(nullptr);
        // The dispatch runs inspections; here they take the general path.
    }

    // Mutating calls: a known call ID is answered from its receipt; the
    // intent of a change outside the manager state is carried on instead.
    const bool intent =
        tool && tool->window_plan
            ? holds_plan_intent(runtime.state, desk.agent_id, namespace_name, call)
            : manager::find_tool_intent(runtime.state, desk.agent_id, namespace_name, call.call_id,
                                        tool_call_digest(call))
                  .has_value();
    if (!intent)
        if (auto replayed = replay_tool_receipt(runtime.state, desk.agent_id, namespace_name, call, answered_by))
            return std::move(*replayed);
    // An effect runs only where its receipt can be committed right after it:
    // a plan file or the settings written behind a save would be left without
    // one. The gate is asked right before each handler, after the checks that
    // answer without one.
    const auto gate_closed = [&] { return !manager::runtime::storage_gate_open(runtime); };
    const auto gated_run = [&](const manager::ManagerScope* scope) -> Result<json::Value> {
        if (gate_closed()) return fail(std::string(manager::runtime::kGateClosed));
        return run(scope);
    };
    if (tool && tool->window_plan) {
        if (gate_closed()) return fail(std::string(manager::runtime::kGateClosed));
        return run_plan_mutation(runtime, desk, namespace_name, call, handlers);
    }
    if (!manager_row && tool->authority == ToolAuthority::Anyone) return gated_run(nullptr);

    const auto reviewer = find_reviewer_authority(runtime.state, desk, call, tools);
    const auto role = std::find_if(runtime.state.managers.begin(), runtime.state.managers.end(),
                                   [&](const manager::ManagerRecord& m) { return m.agent_id == desk.agent_id; });
    manager::ManagerScope authority;
    if (role == runtime.state.managers.end()) {
        if (tool && tool->authority == ToolAuthority::ManagerOrPeer) return gated_run(nullptr);
        if (!reviewer) return fail(std::string(kNoManagerRole));
        authority = *reviewer;
    } else if (role->state == manager::ManagerRunState::NeedsAttention) {
        return fail(std::string(kManagerNeedsAttention));
    } else if (role->state == manager::ManagerRunState::Paused) {
        return fail(std::string(kManagerPaused));
    } else {
        authority = role->scope;
    }

    // The agent and task-field tools pass this check too: an outcome kept
    // under the receipt ID (agent control keeps one) answers before a handler
    // could act a second time; a call never recorded finds nothing here.
    const std::string canonical = canonical_request_text(call);
    const std::string durable_key = make_receipt_id(namespace_name, call.call_id);
    for (const auto& outcome : runtime.state.outcomes)
        if (outcome.manager_id == desk.agent_id && outcome.decision_id == durable_key) {
            if (outcome.canonical_payload != canonical) return fail(std::string(kConflictingOutcomeReplay));
            return json::parse(outcome.message);
        }
    if (!manager_row) return gated_run(&authority);

    ManagerToolCall manager_call;
    manager_call.tool = call.tool;
    manager_call.arguments = call.arguments;
    manager_call.call_id = call.call_id;
    manager_call.durable_key = durable_key;
    manager_call.canonical_request = canonical;
    manager_call.receipt_namespace = namespace_name;
    manager_call.caller = desk.agent_id;
    manager_call.workspace_id = desk.workspace_id;
    manager_call.caller_allows_edits = desk.allow_edits;
    if (check) VANTORIL_TRY(check(call, handlers, manager_call));
    return run_manager_tool_call(runtime, manager_call);
}

void record_tool_call_outcome(manager::runtime::ManagerRuntime& runtime, const CallerDesk& desk, const ToolCall& call,
                              const Failure& failure, const ToolTable& tools) {
    const AgentTool* tool = tools.find(call.tool);
    if (tool && !tool->failed_reads_leave_receipts && is_read_only_call(*tool, call.arguments)) return;
    const auto namespace_name = caller_namespace(runtime.state, desk);
    if (!namespace_name) return;
    const std::string canonical = canonical_request_text(call);
    // A record of this call in another of the agent's namespaces counts too:
    // a call carried over a restart keeps its one outcome.
    const auto found = manager::find_agent_tool_receipt(runtime.state, desk.agent_id, *namespace_name, call.call_id,
                                                        base::fnv1a_hex_digest(canonical));
    if (!std::holds_alternative<std::monostate>(found.found)) return;
    // A call whose record was dropped ran nothing now: its fingerprint answers
    // each re-send alike.
    if (found.forgotten) return;
    if (!manager::runtime::storage_gate_open(runtime)) return;
    // Classed by the code its sentence was built with, not by words in it:
    // a text that merely quotes "uncertain" is not an uncertain outcome.
    const bool uncertain = failure.code == FailureCode::uncertain;
    std::string body;
    json::append_json_string(body, failure.text);
    (void)handlers::record_failed_tool_receipt(
        runtime, desk.agent_id, *namespace_name, call.call_id, canonical,
        uncertain ? manager::ReceiptClass::Uncertain : manager::ReceiptClass::Failed, body);
}

}  // namespace vantoril::tools
