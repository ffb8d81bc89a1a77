#pragma once
// The quarryden_plugin tool: agents list, scan, register, update, remove,
// check and call their workspace's plugins and drive their page tabs. Each
// call runs on the window thread within its frame; checks and tool calls
// finish later as pending plugin requests under the call's ticket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "features/plugins/plugin_processes.h"
#include "features/plugins/plugin_requests.h"
#include "json/value.h"
#include "storage/settings.h"

namespace vantoril::plugins {

inline constexpr std::string_view kPluginListNote =
    "Enabled plugins are offered to agents launched from now on. Use call to use a plugin's tool right now; a plugin "
    "with a tab implements the polvane_panel tool.";
inline constexpr std::string_view kPluginScanNote =
    "Tabs defined by files are registered; run check on a new one to confirm it answers.";
inline constexpr std::string_view kPageRegisteredNote =
    "The web page tab is in the workspace strip now. Use navigate, eval and page_text to drive it.";
inline constexpr std::string_view kPageCheckNote = "A web page tab has no process to check.";
inline constexpr std::string_view kPageTextScript =
    "(function(){ return {url: location.href, title: document.title, text: (document.body ? document.body.innerText "
    ": '').slice(0, 60000)}; })()";
inline constexpr std::string_view kCallerWorkspaceGoneText = "The caller's workspace no longer exists";
inline constexpr std::string_view kStorageNotWritableText = "Workspace storage is not writable; the plugin was not saved";
inline constexpr std::string_view kSavePluginsFailedPrefix = "Could not save the workspace plugins: ";
inline constexpr std::string_view kNoTabText = "This plugin has no tab; register it with a url or turn its tab on";
inline constexpr std::string_view kPageOpeningText = "The page tab was not open; it is opening now, retry in a moment";

// The pages plugin tabs are asked to open as soon as they exist.
using PageNavigations = std::map<PluginKey, std::string>;

// What the plugin tool works on, the window's rules for saving with it.
struct PluginToolContext {
    storage::Settings& settings;
    PluginProcessRegistry& processes;
    PendingPluginRequests& pending_plugin_requests;
    PageNavigations& page_navigations;
    // The open page tabs; none: no page is open.
    PageTabs* pages = nullptr;
    bool storage_writable = false;
    // A scripted smoke run keeps plugin changes in memory.
    bool smoke_running = false;
    // Writes workspaces.json whole.
    std::function<Result<void>()> save;
    // Reads workspaces.json again, after a failed save.
    std::function<Result<storage::Settings>()> load;
    // Shows the workspace with the tab of its plugin, both by id; may be empty.
    std::function<void(storage::WorkspaceId workspace, std::uint64_t plugin)> show_plugin_tab;
    // After the plugin list changed and the processes were pruned: the
    // window prunes the plugins' terminals and page tabs against these
    // workspaces; may be empty.
    std::function<void(const std::vector<storage::Workspace>& workspaces)> plugins_changed;
};

// What one call answers now: a value, a failure, or later under its ticket.
struct PluginToolResult {
    enum class Kind { Value, Failure, Pending };
    Kind kind = Kind::Pending;
    json::Value value;
    std::string text;

    static PluginToolResult answer(json::Value value) { return {Kind::Value, std::move(value), {}}; }
    static PluginToolResult failure(std::string text) { return {Kind::Failure, {}, std::move(text)}; }
    static PluginToolResult pending() { return {}; }
};

// {"args","command","enabled","env_keys","id","kind","manifest","name",
// "private","shared","tab","tools","url"} of one plugin; env values are never shown.
json::Value describe_workspace_plugin_json(const storage::WorkspacePlugin& plugin);

// One quarryden_plugin call from a caller of the workspace at `workspace`.
// A plugin an agent registers, or whose launch it changes, waits for the
// person's approval before it starts.
PluginToolResult handle_plugin_tool(PluginToolContext& context, std::size_t workspace, const json::Value& arguments,
                                    std::uint64_t ticket);

// Saves after an agent's change of the workspace's plugins: nothing is
// written during a smoke run; a failed save puts back the list the file holds
// for that workspace (found by id), the other workspaces untouched.
Result<void> save_workspace_plugins(PluginToolContext& context, std::uint64_t workspace_id);

// Stops what no longer matches the settings: processes now, terminals and
// page tabs through the window.
void refresh_plugin_views(PluginToolContext& context);

}  // namespace vantoril::plugins
