#pragma once
// The window's one place that executes agents' app-tool calls, once a frame
// and in the service passes between frames: finished inspections and
// receipted calls are answered first, then the calls of terminal desks, then
// at most one call per agent desk in round-robin order within a small time
// budget.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/desk_id.h"
#include "json/value.h"
#include "manager/manager_receipts.h"
#include "manager/manager_records.h"
#include "tools/execution/tool_call.h"
#include "storage/workspace.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_table.h"

namespace vantoril::manager::runtime {
struct ManagerRuntime;
}
namespace vantoril::storage {
struct Settings;
}
namespace vantoril {
class RepaintRequests;
}
namespace vantoril::core {
class ApplicationTools;
}

namespace vantoril::window {

class DeskBoard;
struct AgentSession;
class AgentClient;
class CommandEffects;
struct WorkspaceEditor;

inline constexpr std::chrono::milliseconds kDeskDispatchBudget{4};
inline constexpr std::chrono::milliseconds kDispatchRepaintDelay{16};
// While plugin tool calls wait for their answers.
inline constexpr std::chrono::milliseconds kPluginAnswerRepaintDelay{100};
inline constexpr std::size_t kPeerAttachmentInlineLimit = 65536;

// A Codex caller: the answer goes to the desk with this agent and run.
struct CodexRoute {
    tools::ToolCall call;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
};
// Where an outcome goes: a bridge call's reply channel, or a Codex desk.
using ToolRequester = std::variant<CodexRoute, tools::ReplySender>;

struct BridgeToolCompletion {
    tools::ReplySender reply;
    std::string session_id;
    std::string call_id;
    std::string digest;
    std::uint64_t actor = 0;
    bool mutating = false;
    Result<json::Value> result = json::Value();
    // The record a re-sent call was answered from; none when the call ran.
    manager::ReceiptLookup answered_by;
};

struct CodexToolCompletion {
    tools::ToolCall call;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
    Result<json::Value> result = json::Value();
    manager::ReceiptLookup answered_by;  // as a bridge completion's
};

struct PendingInspection {
    manager::ManagerScope scope;
    std::future<Result<json::Value>> result;
    ToolRequester route;
    tools::ToolCall call;
    std::string session_identity;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
    std::uint64_t workspace_id = 0;
};

// An agent's application tool call handed to the application connections.
struct PendingApplicationCall {
    ToolRequester route;
    tools::ToolCall call;
    // Set when the manager keeps receipts: the answer files the call's receipt.
    bool receipted = false;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
    std::string session_id;
};

// A receipted call that waits for a save before it runs again.
struct HeldToolCall {
    ToolRequester route;
    tools::ToolCall call;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
};

// A receipted call's effect outside the manager state: whose it is and
// where its receipt goes once the effect answers.
struct ReceiptedEffect {
    ToolRequester route;
    tools::ToolCall call;
    std::uint64_t agent_id = 0;
    std::uint64_t run_generation = 0;
    std::string session_id;
};

// A Codex agent's image read, answered on a worker thread: its reply waits
// here for the window to send it on.
struct CodexImageRead {
    CodexRoute route;
    struct Mailbox {
        std::mutex lock;
        std::optional<tools::AppToolReply> reply;
    };
    std::shared_ptr<Mailbox> box;
};

struct ToolDispatchState {
    std::size_t desk_cursor = 0;
    std::deque<HeldToolCall> held_calls;
    std::map<std::uint64_t, PendingApplicationCall> application_calls;  // by ticket
    std::deque<BridgeToolCompletion> bridge_completions;
    std::deque<CodexToolCompletion> codex_completions;
    std::vector<PendingInspection> pending_inspections;
    // Plugin tool calls that answer in a later frame: where each ticket's
    // answer goes.
    std::uint64_t next_plugin_ticket = 1;
    std::map<std::uint64_t, ToolRequester> plugin_routes;
    // An agent's quarryden_plugin calls that answer later, receipted.
    std::map<std::uint64_t, ReceiptedEffect> receipted_plugin_calls;
    // Effects that took place while the manager state was being saved: their
    // receipts are filed, and they are answered, once it can take them.
    struct UnfiledEffect {
        ReceiptedEffect effect;
        Result<json::Value> result;
        std::chrono::steady_clock::time_point since;
    };
    std::deque<UnfiledEffect> unfiled_effects;
    std::vector<CodexImageRead> codex_image_reads;
};

// What the dispatch works on in one frame.
struct ToolDispatchContext {
    DeskBoard& board;
    manager::runtime::ManagerRuntime* runtime = nullptr;  // none: manager tools are unavailable
    const storage::Settings& settings;
    std::string& status;  // the window's status line
    RepaintRequests& repaint;
    // Whether a CLI of the provider ("codex", "claude", ...) was located.
    std::function<bool(std::string_view provider)> provider_located;
    // The plans page lists the folder again after a plan tool changed it.
    std::function<void()> plans_changed;
    // The settings and desk effects that coordination tools change; without
    // them those tools are refused.
    WorkspaceEditor* editor = nullptr;
    // Wakes the window from a worker (a finished inspection); may be empty.
    std::function<void()> wake;
    CommandEffects* effects = nullptr;
    bool manager_accepts_writes = false;
    // The application connections; without them the application tools are refused.
    core::ApplicationTools* applications = nullptr;
    bool installer_running = false;  // a provider install or update runs
    // The frame hands finished plugin work and application answers to their
    // callers in steps of their own; a pass between frames does it here.
    bool answers_apart = false;
    // Set when a call may have changed what the window shows (settings,
    // desks, manager state, plugins, connections); a pure read leaves it.
    bool shown_changed = false;
};

void dispatch_agent_app_tool_calls(ToolDispatchState& state, ToolDispatchContext& context);

// Who sent a tool call: the kind of caller, a structured agent's desk (none
// for a terminal session or a plugin), the caller's workspace and a plugin
// endpoint's plugin.
struct ToolCallSource {
    tools::ToolCaller caller = tools::ToolCaller::Agent;
    const AgentSession* desk = nullptr;
    storage::WorkspaceId workspace;
    std::optional<std::uint64_t> plugin;
};

// The agent tools with the window routes of their rows.
const tools::ToolTable& window_tools();

// Routes one call by its row in window_tools(): the row's window route, after
// the refusals of a stopped session and a gone workspace its row asks for;
// else a plugin's tool of that name; else the caller's own path (a structured
// agent's receipted path, a refusal for a terminal session or a plugin).
// `answer` is where the outcome goes, now or later.
void route_tool_call(ToolDispatchState& state, ToolDispatchContext& context, const ToolCallSource& source,
                     tools::ToolCall call, ToolRequester answer);

// Admits an agent desk's application tool call under the desk's identity and
// hands it to the application connections; its answer comes on a later frame,
// through the route kept under the connections' ticket. A refusal leaves the
// route with the caller and the state unchanged: the caller answers with the
// refusal, so the agent reads why rather than seeing its call just end.
Result<void> start_application_tool_call(ToolDispatchState& state, ToolDispatchContext& context, DeskId desk,
                                             ToolRequester& route, const tools::ToolCall& call);

// One Codex completion whose answer may take waiting peer content: the
// caller's provider session, its agent and the call's id.
struct AgentBoundItem {
    std::string session;
    std::uint64_t agent_id = 0;
    std::string text;
};
// The provider session of the desk a call came from: the first desk, not
// stopped, with the call's agent and generation; none when there is no such
// desk or it has no provider session id yet.
std::optional<AgentBoundItem> provider_session_of_tool_call(std::span<const AgentSession> sessions,
                                                            const CodexToolCompletion& call);
// The completions, in order, whose outcome text is under 64 KiB and whose
// agent still runs that generation with a provider session.
std::vector<AgentBoundItem> collect_agent_bound_records(const std::deque<CodexToolCompletion>& records,
                                                        const DeskBoard& board);
// The bridge's completions, in order, whose outcome (the value's compact JSON,
// or the failure's text as a JSON string) is under 64 KiB: session, call id
// and agent of each.
std::vector<AgentBoundItem> collect_entries_with_payload_under_64kib(const std::deque<BridgeToolCompletion>& records);

// An agent's phase as an inspection lists it, the first that holds:
// "stopped", "busy", "paused", "queued" while a delivery to it is not yet
// settled (finished, failed, cancelled or uncertain), else "ready".
std::string_view agent_phase_text(const AgentSession& desk, const base::SharedList<manager::Delivery>& deliveries);

// An inspection entry's "providerSettings": the configuration options of a
// protocol session (Claude Code, Kiro CLI, Cursor, OpenCode), exited or not;
// null for Codex and for a desk without a session.
json::Value inspection_provider_settings(const AgentClient* client);

// Answers the application tool calls whose answers came back: a bridge call
// with its receipt, a Codex call with the payload or "{class}: {failure}".
// While a call still waits the window looks again every 50 ms.
void answer_application_calls(ToolDispatchState& state, ToolDispatchContext& context);

// The steps, callable alone by tests.
void deliver_finished_plugin_calls(ToolDispatchState& state, ToolDispatchContext& context);
// Starts a quarryden_inspect on a worker, after the gates on the caller;
// its refusal otherwise, the route then left with the caller.
Result<void> start_workspace_inspection(ToolDispatchState& state, ToolDispatchContext& context,
                                        const AgentSession& desk, ToolRequester& route, const tools::ToolCall& call);
void poll_inspection_results(ToolDispatchState& state, ToolDispatchContext& context);
void commit_tool_completions(ToolDispatchState& state, ToolDispatchContext& context);
void dispatch_session_tool_calls(ToolDispatchState& state, ToolDispatchContext& context);
void dispatch_desk_tool_calls(ToolDispatchState& state, ToolDispatchContext& context);
// The calls plugins make through their own endpoints; the session step ends
// with them.
void dispatch_plugin_endpoint_calls(ToolDispatchState& state, ToolDispatchContext& context);

}  // namespace vantoril::window
