#pragma once
// The running plugins of every workspace: one entry per (workspace, plugin), each
// with a worker thread of its own that owns the plugin's MCP client and does every
// blocking call. The window thread alone touches the registry; it only sends to
// the workers and takes their answers without waiting.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "features/plugins/mcp_client.h"
#include "features/plugins/panel_view.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/plugin_view_model.h"
#include "json/value.h"
#include "storage/plugin_records.h"
#include "storage/workspace.h"
#include "tools/local_tool_endpoint.h"

namespace vantoril::plugins {

using PluginClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kPluginStartTimeout{20};
inline constexpr std::chrono::seconds kPluginListTimeout{20};
inline constexpr std::chrono::seconds kPluginCallTimeout{60};
// A panel drawn within this long still gets its automatic refresh.
inline constexpr std::chrono::seconds kPanelShownWindow{3};

inline constexpr std::string_view kPluginStoppedText = "The plugin stopped. Use Retry to start it again.";
inline constexpr std::string_view kPluginGoneText = "The plugin is no longer running. Use Retry to start it again.";
inline constexpr std::string_view kPluginCallGoneText = "The plugin is no longer running";
inline constexpr std::string_view kPluginExitedText = "The plugin exited";
inline constexpr std::string_view kPluginFrameTooLargeText = "The plugin sent a frame over 4 MiB";

struct PluginKey {
    std::uint64_t workspace = 0;
    std::uint64_t plugin = 0;
    auto operator<=>(const PluginKey&) const = default;
};

// The answer to one tool call: the result text, or the error text.
struct PluginToolAnswer {
    std::string text;
    bool failed = false;
    // The plugin was gone before it could answer.
    bool gone = false;
    bool operator==(const PluginToolAnswer&) const = default;
};
using PluginToolReply = std::shared_ptr<base::Channel<PluginToolAnswer>>;

struct PanelViewRequest {
    PanelRequest request;
};
struct PluginToolCall {
    std::string tool;
    json::Value arguments;
    PluginToolReply reply;
};
struct PluginRequest {
    std::variant<PanelViewRequest, PluginToolCall> value;
};

// A panel answer from the worker: a view or an error text. `requested` is false
// for answers nobody asked for (the plugin's own refresh, its exit).
struct PanelReply {
    std::variant<View, std::string> value;
    bool requested = false;
};

// One running plugin. Destroying it closes its request queue, which ends the
// worker and stops the plugin; the worker thread is never joined.
struct PluginProcess {
    PluginProcess() = default;
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;
    ~PluginProcess();

    std::shared_ptr<base::Channel<PluginRequest>> requests;
    std::shared_ptr<base::Channel<PanelReply>> replies;
    // The plugin's answers to "initialize" and "tools/list".
    std::shared_ptr<base::Channel<PluginCheckResult>> tool_lists;
    // The plugin's own way to the program's tools; none when it could not start.
    std::optional<tools::LocalToolEndpoint> endpoint;

    storage::PluginServer spec;
    std::string error;
    std::filesystem::path folder;
    std::optional<std::vector<storage::Tool>> tools;
    // Who answered, once the tools are listed.
    std::string server_name, server_version;
    std::optional<View> view;
    PluginClock::time_point shown_at;
    PluginClock::time_point last_view_at;
    // Field values: form id, NUL, field name; the seed the plugin last sent under
    // that key followed by NUL and "seed".
    std::map<std::string, std::string> form_state;
    std::uint64_t revision = 1;
    bool tools_changed = false;
    // A panel request is outstanding; cleared once every outstanding one is
    // answered, not by the first answer: a panel that still waits must not
    // show itself idle nor start an automatic refresh on top of the request.
    bool busy = false;
    // The outstanding request came from the automatic refresh.
    bool auto_refresh = false;
    std::size_t outstanding = 0;
};

using PluginProcessRegistry = std::map<PluginKey, std::unique_ptr<PluginProcess>>;

// Wakes the window when a plugin calls through its endpoint; called from the
// endpoint's thread. Installed once at start-up; later starts use it.
void set_plugin_endpoint_wake(std::function<void()> wake);

PluginProcess* find_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace, std::uint64_t plugin);
// Starts the plugin when it has no entry or its launch (name, command, args,
// env) changed; a different folder alone keeps the running process.
PluginProcess& ensure_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace,
                                     std::uint64_t plugin, const storage::PluginServer& spec,
                                     const std::filesystem::path& folder, bool request_first_view,
                                     PluginClock::time_point now = PluginClock::now());
// Replaces an existing entry by a fresh start of its launch in `folder`.
void restart_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace, std::uint64_t plugin,
                            const std::filesystem::path& folder, PluginClock::time_point now = PluginClock::now());
void stop_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace, std::uint64_t plugin);
// Removes the entries whose workspace or plugin is gone, whose plugin is
// disabled or waits for approval, or whose launch changed, and hands them back
// in key order; the caller stops them.
std::vector<std::pair<PluginKey, std::unique_ptr<PluginProcess>>> prune_stale_plugin_processes(
    PluginProcessRegistry& registry, const std::vector<storage::Workspace>& workspaces);
// Prunes the registry and stops what it removed; returns their keys in key order.
std::vector<PluginKey> stop_workspace_plugin_processes(PluginProcessRegistry& registry,
                                                       const std::vector<storage::Workspace>& workspaces);

// Applies what the workers sent and runs the automatic refresh; true when
// anything arrived or a worker was found ended with a request outstanding.
bool poll_plugin_processes(PluginProcessRegistry& registry, PluginClock::time_point now = PluginClock::now());

// True once the worker has ended (the plugin stopped or never started).
bool plugin_worker_ended(const PluginProcess& process);
// What the panel's error box says: an ended worker without an error was
// stopped; an over-size answer ended the plugin too, which it adds.
std::string panel_error_text(const std::string& error, bool ended);
// Sends the request; when the worker is gone the panel shows why instead.
void request_plugin_panel_view(PluginProcess& process, const PanelRequest& request);
// The channel that will carry the call's one answer.
PluginToolReply send_plugin_tool_call(PluginProcess& process, std::string tool, json::Value arguments);
// {"busy", "error", "name", "plugin", "revision", "view"}
json::Value describe_plugin_process_json(const PluginProcess& process, std::uint64_t plugin);

// The form state for a new view: a value the user typed is kept when
// `keep_edits` is set and the plugin sent the same value as before.
std::map<std::string, std::string> reconcile_panel_form_state(const std::map<std::string, std::string>& old_state,
                                                              const View& view, bool keep_edits);
std::string panel_form_key(std::string_view form, std::string_view field);
std::string panel_form_seed_key(std::string_view form, std::string_view field);

// The panel tab's open: makes sure the plugin runs and asks for its first view
// when it has nothing to show, nothing outstanding and no error.
PluginProcess& open_plugin_panel_session(PluginProcessRegistry& registry, std::uint64_t workspace,
                                         std::uint64_t plugin, const storage::PluginServer& spec,
                                         const std::filesystem::path& folder,
                                         PluginClock::time_point now = PluginClock::now());
// The calls plugins made through their endpoints, taken without waiting: in
// key order, and in queue order within one plugin.
std::vector<std::pair<PluginKey, tools::AppToolCall>> collect_plugin_endpoint_calls(PluginProcessRegistry& registry);
// The tool lists that arrived since the last collection, in key order.
std::vector<std::pair<PluginKey, std::vector<storage::Tool>>> collect_changed_plugin_tools(
    PluginProcessRegistry& registry);
// What the running process answered when it listed its tools, as a check
// would; none before it listed them.
std::optional<PluginCheckResult> plugin_process_listing(const PluginProcessRegistry& registry, std::uint64_t workspace,
                                                        std::uint64_t plugin);
// True while a panel with an automatic refresh was shown within the last 3 s:
// the window keeps repainting so that the refresh comes on time.
bool any_refreshing_panel_in_view(const PluginProcessRegistry& registry,
                                  PluginClock::time_point now = PluginClock::now());

}  // namespace vantoril::plugins
