#pragma once
// Execution of one quarryden_ tool call of a desk agent: the desk's gates,
// the receipt namespace, read-only calls, the replay check, the authority
// and the handler. Runs on the window's thread with the live manager state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_receipts.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/execution/tool_call.h"
#include "tools/execution/tool_runners.h"
#include "tools/handlers/tool_commits.h"
#include "tools/handlers/tool_host.h"
#include "tools/tool_table.h"

namespace vantoril::tools {

inline constexpr std::string_view kSessionStopped = "Agent session is stopped";
inline constexpr std::string_view kSessionNotReady = "Agent session is not ready";
inline constexpr std::string_view kNamespaceInitializing =
    "Durable receipt namespace is initializing; retry after manager state is saved";
inline constexpr std::string_view kForeignNamespace = "Receipt namespace does not belong to the calling agent";
inline constexpr std::string_view kNoManagerRole =
    "This agent has no manager role; only managers can coordinate managed work. Assigned reviewers may submit their "
    "own review_result; otherwise use quarryden_message or quarryden_report.";
inline constexpr std::string_view kManagerNeedsAttention =
    "Manager needs attention; a human must resume it from the quarryden before it can act";
inline constexpr std::string_view kManagerPaused = "Manager is paused; resume it before performing actions";
inline constexpr std::string_view kConflictingOutcomeReplay = "Conflicting replay of a Quarryden tool call";

// What the executor reads of the calling desk.
struct CallerDesk {
    bool stopped = false;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
    std::uint64_t workspace_id = 0;
    std::string workspace_folder;
    bool allow_edits = false;
    // The Codex thread ID, else the ACP session ID, else the saved session ID.
    std::optional<std::string> session_identity;
};

// A change outside the manager state (a plan file, the settings) waits
// (busy) until its intent is saved; the dispatch runs it again then.
inline constexpr std::string_view kPlanIntentSaving = handlers::kIntentSaving;

// What the window supplies; an empty one refuses its tool.
struct ToolHandlers {
    // The host the rows' runners act through.
    handlers::ToolHost* host = nullptr;
    // quarryden_plan for the desk (any operation).
    std::function<Result<json::Value>(const ToolCall&)> plan;
    // The answer of a plan write or append whose change the plan file already
    // holds; none when it does not.
    std::function<std::optional<json::Value>(const ToolCall&)> plan_landed;
    // Whether a CLI of the launch's provider ("codex", ...) was located.
    std::function<bool(std::string_view provider)> provider_located;
};

// The caller's namespace for its session identity; none without identity or namespace.
std::optional<std::string> caller_namespace(const manager::ManagerSnapshot& state, const CallerDesk& desk);

bool receipt_namespace_belongs_to_agent(const base::SharedList<manager::ReceiptNamespace>& namespaces,
                                        std::uint64_t actor, std::string_view namespace_name);

// The room scope of a review_result the caller submits as the task's assigned reviewer.
std::optional<manager::ManagerScope> find_reviewer_authority(const manager::ManagerSnapshot& state,
                                                             const CallerDesk& desk, const ToolCall& call,
                                                             const ToolTable& tools = builtin_tool_table());

// Routes the call by its row in `tools`: a Run row's calls go to its runner
// with the caller's namespace (and, after the authority check, its scope); a
// name without a row takes the manager tool handler, which refuses it.
// `answered_by` gets the record a re-sent call was answered from, for the
// commit of its answer (commit_tool_receipt).
Result<json::Value> execute_quarryden_tool_call(manager::runtime::ManagerRuntime& runtime, const CallerDesk& desk,
                                                const ToolCall& call, const ToolHandlers& handlers,
                                                const ToolTable& tools = executable_tool_table(),
                                                manager::ReceiptLookup* answered_by = nullptr);

// Files a receipt for a call that failed: uncertain for an uncertain failure,
// else failed; nothing is reported.
void record_tool_call_outcome(manager::runtime::ManagerRuntime& runtime, const CallerDesk& desk, const ToolCall& call,
                              const Failure& failure, const ToolTable& tools = builtin_tool_table());

}  // namespace vantoril::tools
