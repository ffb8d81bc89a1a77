#pragma once
// Plugin work that an agent asked for and that finishes frames later: plugin
// checks on a thread of their own, and tool calls on a plugin's worker. Each
// pending request carries the caller's ticket; the per-frame poll hands back
// every finished one exactly once, and the caller delivers it to whoever waits.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "features/plugins/mcp_client.h"
#include "features/plugins/page_tabs.h"
#include "features/plugins/plugin_processes.h"
#include "json/value.h"
#include "storage/workspace.h"

namespace vantoril::plugins {

inline constexpr std::chrono::seconds kPluginCheckTimeout{15};
inline constexpr std::string_view kCheckStoppedText = "The plugin check stopped unexpectedly";
inline constexpr std::string_view kCheckFailedNote =
    "The plugin did not answer the MCP handshake. Fix it and run check again; it stays registered.";
inline constexpr std::string_view kCheckPanelNote =
    "The plugin answers and has a workspace tab. Agents launched from now on get its tools natively; use "
    "quarryden_plugin call to use them from this session.";
inline constexpr std::string_view kCheckNote =
    "The plugin answers. Agents launched from now on get its tools natively; use quarryden_plugin call to use "
    "them from this session.";
// A page script unanswered this long is given up.
inline constexpr std::chrono::seconds kPageScriptTimeout{30};
inline constexpr std::string_view kPageWentAwayText = ": the page tab went away before answering";
inline constexpr std::string_view kPageTimedOutText = ": the page did not answer within 30 s";
inline constexpr std::string_view kProcessUnavailableText = "The plugin process is not available";
// "{}" is the save's reason.
inline constexpr std::string_view kSaveTabFailedPrefix = "Could not save the plugin tab: ";

// What one finished request answers.
struct PluginRequestAnswer {
    std::uint64_t ticket = 0;
    // A native call answers with MCP content ({"content": [text], "isError"});
    // the others with a plain tool result: `value`, or the failure `text`.
    bool mcp_content = false;
    bool failed = false;
    std::string text;
    json::Value value;
};

// The outcome a check thread sends: the check, or its error text.
struct PluginCheckOutcome {
    std::optional<PluginCheckResult> result;
    std::string error;
    // Not run: the plugin waits for the person's approval of its launch.
    bool waiting = false;
};

struct PendingCheck {
    std::uint64_t workspace = 0;
    std::uint64_t plugin = 0;
    bool auto_panel = false;
    json::Object partial;
    std::shared_ptr<base::Channel<PluginCheckOutcome>> outcome;
};
// The plugin tool's "call".
// Their failures are named by the plugin.
struct PendingCall {
    std::string plugin;
    std::string tool;
    PluginToolReply reply;
};
// An agent's own call of a plugin tool, by the name it was offered under.
struct PendingAgentToolCall {
    std::string plugin;
    std::string tool;
    PluginToolReply reply;
};
// The plugin tool's "eval" or "page_text", running in the plugin's page.
struct PendingPageScript {
    std::string operation;  // "eval" or "page_text"; names the failures
    std::chrono::steady_clock::time_point sent;
    PageScriptResult result;
};
struct PendingPluginRequest {
    std::uint64_t ticket = 0;
    std::variant<PendingCheck, PendingCall, PendingAgentToolCall, PendingPageScript> work;
};
using PendingPluginRequests = std::vector<PendingPluginRequest>;

// {"content": [{"text", "type": "text"}], "isError"}
json::Value mcp_text_content(bool is_error, std::string_view text);
// {"panel", "protocol", "server", "tools": [{"description", "name"}], "version"}
json::Value build_plugin_status_json(const PluginCheckResult& result);

// Starts the check of `plugin`'s launch in `folder` on a thread of its own;
// a plugin waiting for approval is not started and its answer says so.
void spawn_plugin_check(PendingPluginRequests& pending, std::uint64_t ticket, const storage::WorkspacePlugin& plugin,
                        const std::filesystem::path& folder, std::uint64_t workspace, bool auto_panel,
                        json::Object partial);

// What a poll finished; `settings_changed` asks the caller to save the workspaces
// (and on failure to show kSaveTabFailedPrefix with the reason).
struct PluginRequestPoll {
    std::vector<PluginRequestAnswer> answers;
    bool settings_changed = false;
};
// Finishes every request whose work has ended; the others stay, in their order.
// A finished check may turn the plugin's tab on and store its reported tools.
// A page script's answer becomes {"operation", "result"}, its text read as
// JSON (a JSON string when it is none).
PluginRequestPoll poll_pending_plugin_requests(PendingPluginRequests& pending,
                                               std::vector<storage::Workspace>& workspaces,
                                               std::chrono::steady_clock::time_point now =
                                                   std::chrono::steady_clock::now());

// Starts every enabled, shared plugin of the workspace that has a command and
// does not wait for approval.
void sync_workspace_plugin_processes(PluginProcessRegistry& registry, const storage::Workspace& workspace);
// The launches that sync starts, by plugin id: when they change (a plugin
// added, imported, enabled or approved) the sync runs again, so that the
// plugin lists its tools for the agents started afterwards.
std::vector<std::pair<std::uint64_t, storage::PluginServer>> collect_enabled_plugin_launch_specs(const storage::Workspace& workspace);
// The tools offered to agents from the workspace's shared plugins; none when
// the index names no workspace.
std::vector<PluginToolDescriptor> collect_workspace_plugin_tools(const std::vector<storage::Workspace>& workspaces,
                                                              std::size_t workspace_index);

// An agent's call of `tool`: false when it is no plugin tool of the workspace.
// Otherwise the call goes to the plugin (started, or restarted after it failed)
// and is pending under `ticket`, or answered at once into `answers` (also when
// the plugin waits for approval).
bool call_plugin_process_tool(PluginProcessRegistry& registry, PendingPluginRequests& pending,
                              const std::vector<storage::Workspace>& workspaces, std::size_t workspace_index,
                              std::string_view tool, const json::Value& arguments, std::uint64_t ticket,
                              std::vector<PluginRequestAnswer>& answers);

}  // namespace vantoril::plugins
