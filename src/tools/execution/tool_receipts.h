#pragma once
// Durable tool receipts seen from the executor: which calls are mutating, the
// canonical request of a call, the replay check before execution and the
// replies built from the receipt once the manager state is committed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_receipts.h"
#include "manager/manager_records.h"
#include "tools/execution/tool_call.h"
#include "tools/tool_bridge.h"
#include "tools/tool_table.h"

namespace vantoril::tools {

inline constexpr std::string_view kNamespaceCapacityRefusal =
    "refused, no effect: receipt namespace capacity reached; no action was executed";
// quarryden_result for a call ID without a record in a namespace whose older
// records were dropped: that call may have run.
inline constexpr std::string_view kForgottenReceipt =
    "uncertain, effect may exist: this call's durable receipt is no longer kept; reconcile from the workspace before "
    "acting again";
inline constexpr std::string_view kConflictingReplayRefusal =
    "refused, no effect: conflicting replay of a Quarryden tool call";
inline constexpr std::size_t kCodexInlineLimit = 262144;

std::string_view receipt_class_name(manager::ReceiptClass receipt_class);

// ["tool",arguments] written compactly, object keys in byte order.
std::string canonical_request_text(const ToolCall& call);
std::string tool_call_digest(const ToolCall& call);
// A call is mutating unless its tool's row says it only reads.
bool is_mutating_tool_call(const ToolCall& call, const ToolTable& tools = builtin_tool_table());
std::string make_receipt_id(std::string_view namespace_name, std::string_view call_id);

// None: no receipt, execute the call. Otherwise the answer without executing:
// a refusal, the replayed result or the replayed failure. `answered_by`, when
// given, gets the record the answer came from (without its body): the commit
// of the answer stands on it should the record be pushed out meanwhile.
std::optional<Result<json::Value>> replay_tool_receipt(const manager::ManagerSnapshot& state, std::uint64_t actor,
                                                       std::string_view namespace_name, const ToolCall& call,
                                                       manager::ReceiptLookup* answered_by = nullptr);

// The answer of a call that the agent committed in any of its namespaces
// (applied or uncertain, same request); none when it has no such record.
std::optional<Result<json::Value>> replay_committed_tool_receipt(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t actor, const ToolCall& call,
                                                                 manager::ReceiptLookup* answered_by = nullptr);

Result<json::Value> build_stored_receipt_reply(manager::ReceiptClass receipt_class, std::string_view receipt_id,
                                               std::string_view detail);

// `answered_by`: the record a re-sent call was answered from without running
// (none when it ran). Calls of other agents run between a call's answer and
// its commit and may push that record out; it still answers then.
AppToolReply commit_tool_receipt(const manager::ManagerSnapshot& state, std::string_view storage_error,
                                 std::uint64_t actor, std::string_view session_id, std::string_view call_id,
                                 std::string_view digest, bool mutating, const Result<json::Value>& outcome,
                                 const manager::ReceiptLookup& answered_by = {});

Result<json::Value> commit_codex_tool_receipt(const manager::ManagerSnapshot& state, std::string_view storage_error,
                                              std::uint64_t actor, std::string_view session_id, const ToolCall& call,
                                              const Result<json::Value>& outcome,
                                              const manager::ReceiptLookup& answered_by = {});

// An object gains "incoming_peer_messages"; any other value is wrapped.
json::Value attach_peer_messages(json::Value value, json::Value attachment);

// The compact text of an outcome: the value, or the failure as a JSON string.
std::string outcome_text(const Result<json::Value>& outcome);

}  // namespace vantoril::tools
