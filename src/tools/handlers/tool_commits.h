#pragma once
// Gated changes of the manager state that the tool handlers commit: each runs
// behind the storage gate, validates and size-checks the state, and restores it
// exactly on any failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_receipts.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

inline constexpr std::size_t kToolOutcomeRetention = 256;

// A change written outside the manager state waits (busy) with this text
// until its intent is saved; the dispatch runs the call again then.
inline constexpr std::string_view kIntentSaving = "The change waits for its admission to be saved";

// What a change written outside the manager state will answer and leave.
struct PlannedChange {
    std::string what;    // "collaboration change"
    json::Value reply;   // its answer once applied
    json::Value effect;  // what tells whether it landed
};

// The call's intent as the saved manager state holds it.
std::optional<manager::ToolIntent> find_saved_intent(const manager::runtime::ManagerRuntime& runtime,
                                                     const HandlerCaller& caller, const HandlerCall& call);
// False for an intent carried over a restart.
bool intent_recorded_in_this_run(const manager::runtime::ManagerRuntime& runtime, const HandlerCall& call);
// Succeeds once the saved state holds the call's intent of `plan`; until
// then records it and fails busy with kIntentSaving.
Result<void> await_saved_intent(manager::runtime::ManagerRuntime& runtime, const HandlerCaller& caller,
                                const HandlerCall& call, const PlannedChange& plan);
// A failure settles the call's intent, if it holds one: uncertain for an
// uncertain failure, else failed. A wait for the intent's save settles nothing.
Result<json::Value> settle_intent_failure(manager::runtime::ManagerRuntime& runtime, const HandlerCaller& caller,
                                          const HandlerCall& call, Result<json::Value> result);

Result<void> commit_task_field_receipt(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                       std::string_view receipt_namespace, std::string_view call_id,
                                       std::string_view canonical_request, std::string_view body);
Result<void> commit_agent_move(manager::runtime::ManagerRuntime& runtime, std::uint64_t agent_id,
                               std::uint64_t new_room, std::uint64_t caller, std::string_view receipt_namespace,
                               std::string_view call_id, std::string_view canonical_request, std::string_view body);
// Receipt and a successful outcome under the receipt ID; the newest 2000 outcomes kept.
Result<void> commit_collaboration_receipt(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                          std::string_view receipt_namespace, const HandlerCall& call,
                                          std::string_view body);
// Receipt and a successful outcome under the receipt ID; the newest 256 outcomes kept.
Result<void> commit_agent_control_receipt(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                          std::string_view receipt_namespace, const HandlerCall& call,
                                          std::string_view body);
// The applied receipt of a call that ran outside the manager state (a plan
// write); an intent receipt the call holds takes the outcome in place.
Result<void> commit_applied_tool_receipt(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                         std::string_view receipt_namespace, std::string_view call_id,
                                         std::string_view canonical_request, std::string_view body);
// The receipt of a call that failed, of class failed or uncertain, settled in
// place of its intent receipt when it holds one.
Result<void> record_failed_tool_receipt(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                        std::string_view receipt_namespace, std::string_view call_id,
                                        std::string_view canonical_request, manager::ReceiptClass receipt_class,
                                        std::string_view body);
// Behind the gate: the agent's queued peer content handed to its open inbox
// turn for this tool call; true when a batch was opened.
Result<bool> hand_inbox_to_active_turn(manager::runtime::ManagerRuntime& runtime, std::uint64_t agent_id,
                                       std::string_view session_id, std::string_view call_id);
// Behind the gate: the batch of this tool response marked once, accepted when
// the response reached the provider, else uncertain.
Result<void> settle_tool_inbox_batch(manager::runtime::ManagerRuntime& runtime, std::uint64_t agent_id,
                                     std::string_view session_id, std::string_view call_id, bool reached_provider);
// Puts the snapshot back unless a save is running; clears the unsaved mark.
void restore_pre_call_state(manager::runtime::ManagerRuntime& runtime, manager::ManagerSnapshot snapshot);

// The recorded outcome of this caller's call: none, its value, or the
// conflicting-replay refusal.
std::optional<Result<json::Value>> replay_recorded_outcome(const manager::ManagerSnapshot& state,
                                                           std::uint64_t caller, const HandlerCall& call);

}  // namespace vantoril::tools::handlers
