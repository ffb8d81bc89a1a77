/*
 * Keeps live plugin processes and terminals in step with the stored workspaces. Stored plugins are
 * looked up by workspace and plugin id on every call, so no pointer to a record is kept. A view's
 * terminal blocks start or reuse entries of the terminal table and get their numbers written back;
 * pruning then drops the entries that no block names or whose plugin is gone or disabled.
 * Processes are reached through PluginHost::processes(), which may be a registry shared with the
 * agents' tools, so shutdown clears only the host's own.
 */
#include "features/plugins/plugin_host.h"

#include <algorithm>
#include <thread>

#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_definitions.h"
#include "features/plugins/tab_manifests.h"
#include "storage/workspace_operations.h"

namespace vantoril::plugins {
namespace {

// The search ends at the first workspace with the id, so a plugin that sits in another workspace
// is not found. The pointer goes into the caller's list and lasts only until that list or its
// plugins are resized.
const storage::WorkspacePlugin* find_host_plugin(const std::vector<storage::Workspace>& workspaces,
                                                 std::uint64_t workspace, std::uint64_t plugin) {
    for (const auto& w : workspaces) {
        if (w.id.value() != workspace) continue;
        for (const auto& p : w.plugins)
            if (p.id == plugin) return &p;
        return nullptr;
    }
    return nullptr;
}

storage::WorkspacePlugin* find_host_plugin(std::vector<storage::Workspace>& workspaces, std::uint64_t workspace,
                                           std::uint64_t plugin) {
    // The cast to const picks the overload above; without it this function would call itself
    // without end. Removing const again is well defined because the caller's list is not const.
    return const_cast<storage::WorkspacePlugin*>(
        find_host_plugin(static_cast<const std::vector<storage::Workspace>&>(workspaces), workspace, plugin));
}


}  // namespace

Result<std::uint64_t> ensure_plugin_terminal(PluginTerminalRegistry& table, const PluginTerminalKey& key,
                                             const std::string& program, const std::vector<std::string>& args,
                                             const std::filesystem::path& folder,
                                             std::chrono::steady_clock::time_point now) {
    if (auto found = table.find(key); found != table.end()) {
        // The folder is not compared, so a new folder alone keeps the old terminal. Nor is it
        // asked whether the program has ended: an ended terminal keeps its number while its entry
        // stays.
        if (found->second.program == program && found->second.args == args && found->second.session) {
            found->second.last_used = now;
            return found->second.number;
        }
        // The old entry goes before the start, so a failed start leaves none behind and the next
        // call tries again. It also has to go because emplace does not replace an existing key.
        table.erase(found);
    }
    terminal::TerminalHandle started = VANTORIL_TRY(terminal::spawn_terminal_process(program, args, folder.string()));
    PluginTerminal entry;
    entry.number = started->serial;
    entry.session = std::move(started);
    entry.program = program;
    entry.args = args;
    entry.last_used = now;
    const std::uint64_t number = entry.number;
    table.emplace(key, std::move(entry));
    return number;
}

void prune_agent_plugin_terminals(PluginTerminalRegistry& table, std::uint64_t workspace, std::uint64_t plugin,
                                  const std::vector<std::string>& keep) {
    std::erase_if(table, [&](const auto& entry) {
        const PluginTerminalKey& key = entry.first;
        return key.workspace == workspace && key.plugin == plugin &&
               std::find(keep.begin(), keep.end(), key.name) == keep.end();
    });
}

void prune_orphan_plugin_terminals(PluginTerminalRegistry& table, const std::vector<storage::Workspace>& workspaces) {
    std::erase_if(table, [&](const auto& entry) {
        const storage::WorkspacePlugin* plugin =
            find_host_plugin(workspaces, entry.first.workspace, entry.first.plugin);
        return !plugin || !plugin->enabled;
    });
}

void sync_plugin_view_terminals(PluginHost& host, std::uint64_t workspace, std::uint64_t plugin) {
    PluginProcess* process = find_plugin_process(host.processes(), workspace, plugin);
    if (!process) return;
    std::vector<std::string> keep;
    if (process->view) {
        for (TerminalBlock* block : collect_terminal_blocks(*process->view)) {
            auto number = ensure_plugin_terminal(host.terminals, {workspace, plugin, block->id}, block->command,
                                                 block->args, process->folder);
            // A failed start clears the number, so the block does not go on pointing at an earlier
            // terminal.
            block->terminal_id = number.ok() ? std::optional<std::uint64_t>(*number) : std::nullopt;
            keep.push_back(block->id);
        }
    }
    // Without a view the list is empty and all terminals of this plugin go.
    prune_agent_plugin_terminals(host.terminals, workspace, plugin, keep);
}

float plugin_terminal_height(std::optional<std::uint32_t> requested) {
    // No request gives 260, a request of 40 gives 80, and 300 stays 300.
    const float height = requested ? static_cast<float>(*requested) : kPluginTerminalDefaultHeight;
    return std::max(height, kPluginTerminalMinHeight);
}

void stop_all_plugins(PluginHost& host, std::chrono::milliseconds limit) {
    host.terminals.clear();
    // Holding the channels here keeps them alive after the processes are cleared below. A closed
    // channel is the sign that its worker has finished.
    std::vector<std::shared_ptr<base::Channel<PanelReply>>> workers;
    // Shared processes belong to the agents' tools, which stop them themselves.
    for (const auto& [key, process] : host.own)
        if (process->replies) workers.push_back(process->replies);
    host.own.clear();
    // One deadline covers all workers together: with a limit of 500 ms, three slow workers take
    // about 500 ms in total, not 1500.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& replies : workers)
        while (!replies->closed() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void refresh_plugin_views(PluginHost& host, const std::vector<storage::Workspace>& workspaces) {
    stop_workspace_plugin_processes(host.processes(), workspaces);
    prune_orphan_plugin_terminals(host.terminals, workspaces);
}

bool store_reported_plugin_tools(PluginHost& host, std::vector<storage::Workspace>& workspaces) {
    bool changed = false;
    for (auto& [key, tools] : collect_changed_plugin_tools(host.processes())) {
        storage::WorkspacePlugin* plugin = find_host_plugin(workspaces, key.workspace, key.plugin);
        // An equal list is skipped, so true means that at least one stored list really differs.
        // The comparison must come before the move below, which empties the reported list.
        if (!plugin || plugin->tools == tools) continue;
        plugin->tools = std::move(tools);
        changed = true;
    }
    return changed;
}

bool plugin_work_wants_frames(const PluginHost& host, PluginClock::time_point now) {
    for (const auto& [key, process] : host.processes())
        if (process->busy) return true;
    if (any_refreshing_panel_in_view(host.processes(), now)) return true;
    // A terminal counts as running until it has an exit text. Without that test, an ended one
    // still in the table would keep asking for frames.
    for (const auto& [key, entry] : host.terminals)
        if (entry.session && !entry.session->exit_text) return true;
    return false;
}

// Plugins without a command, such as plain page tabs, have nothing to launch and are left out. The
// digest is made from the server definition as it stands at this call.
std::vector<WaitingPlugin> plugins_waiting_for_approval(const std::vector<storage::Workspace>& workspaces) {
    std::vector<WaitingPlugin> out;
    for (const auto& workspace : workspaces)
        for (const auto& plugin : workspace.plugins)
            if (plugin.enabled && !plugin.server.command.empty() && !plugin_may_start(plugin))
                out.push_back({workspace.id.value(), plugin.id, plugin.server.name, plugin_launch_digest(plugin.server)});
    return out;
}

LaunchSummary summarize_plugin_launch(const storage::PluginServer& server) {
    LaunchSummary out{server.command, server.args, {}};
    for (const auto& [name, value] : server.env) out.env_names.push_back(name);
    return out;
}


}  // namespace vantoril::plugins
