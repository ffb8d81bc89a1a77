#pragma once
// The window's live plugin objects in one place: the plugin processes, the
// terminals their panels run, and the per-frame rules that keep them in step
// with the workspaces: tool lists stored, removed or disabled plugins pruned,
// plugins that wait for the person's approval listed, and the frames asked for
// while plugins work. All of it runs on the window thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "features/plugins/plugin_processes.h"
#include "features/plugins/plugin_tables.h"
#include "storage/settings.h"

namespace vantoril::plugins {

inline constexpr std::string_view kSavePluginToolsFailedPrefix = "Could not save the plugin tools: ";
// A terminal block asks for this height when it names none; none is drawn
// lower.
inline constexpr float kPluginTerminalDefaultHeight = 260.0f;
inline constexpr float kPluginTerminalMinHeight = 80.0f;

// The processes are the host's own unless the agents' tools share theirs.
struct PluginHost {
    PluginProcessRegistry* shared = nullptr;
    PluginProcessRegistry own;
    PluginTerminalRegistry terminals;

    PluginProcessRegistry& processes() { return shared ? *shared : own; }
    const PluginProcessRegistry& processes() const { return shared ? *shared : own; }
};

// ---- terminals

// The terminal of a panel's terminal block: the running one while its program
// and arguments are unchanged, else a fresh start in `folder`; its number.
Result<std::uint64_t> ensure_plugin_terminal(
    PluginTerminalRegistry& table, const PluginTerminalKey& key, const std::string& program,
    const std::vector<std::string>& args, const std::filesystem::path& folder,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Removes the plugin's terminals whose names are not kept.
void prune_agent_plugin_terminals(PluginTerminalRegistry& table, std::uint64_t workspace, std::uint64_t plugin,
                                  const std::vector<std::string>& keep);
// Keeps a terminal only while its workspace holds its plugin, enabled.
void prune_orphan_plugin_terminals(PluginTerminalRegistry& table, const std::vector<storage::Workspace>& workspaces);
// Runs the terminals of the process's view (cards and columns included) and
// writes each one's number into its block; the other terminals of the plugin
// go.
void sync_plugin_view_terminals(PluginHost& host, std::uint64_t workspace, std::uint64_t plugin);
// The drawn height of a terminal block: its own, at least 80 points.
float plugin_terminal_height(std::optional<std::uint32_t> requested);

// Stops the host's own plugins and every terminal and waits, at most `limit`, until the
// workers have stopped their plugins: at exit, so that no worker is still
// stopping a child while the program's own state is torn down.
void stop_all_plugins(PluginHost& host, std::chrono::milliseconds limit);

// ---- after plugin changes

// Stops the processes and terminals of plugins that are gone, disabled,
// waiting for approval or launched differently.
void refresh_plugin_views(PluginHost& host, const std::vector<storage::Workspace>& workspaces);

// Stores the tool lists the processes reported into their plugins; true when
// a stored list changed. Reports of gone workspaces or plugins are dropped.
bool store_reported_plugin_tools(PluginHost& host, std::vector<storage::Workspace>& workspaces);

// True while the window should come back soon: a panel request is out, a
// refreshing panel is in view, or a plugin terminal still runs.
bool plugin_work_wants_frames(const PluginHost& host, PluginClock::time_point now = PluginClock::now());

// ---- consent

struct WaitingPlugin {
    std::uint64_t workspace = 0;
    std::uint64_t plugin = 0;
    std::string name;
    std::string digest;  // of the launch it waits on
    bool operator==(const WaitingPlugin&) const = default;
};
// Every plugin that waits for the person's approval of its launch, in workspace
// order.
std::vector<WaitingPlugin> plugins_waiting_for_approval(const std::vector<storage::Workspace>& workspaces);
// The launch as the person approves it: the command, each argument, the
// variables' names (never their values).
struct LaunchSummary {
    std::string command;
    std::vector<std::string> args;
    std::vector<std::string> env_names;
};
LaunchSummary summarize_plugin_launch(const storage::PluginServer& server);

}  // namespace vantoril::plugins
