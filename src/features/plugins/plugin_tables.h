#pragma once
// The window's tables of live plugin objects: which page tabs stay, and the
// terminals that plugin panels open, with their per-frame poll, their lookup by
// terminal number and the rule that one of them at most holds the focus.
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "features/plugins/plugin_processes.h"
#include "storage/workspace.h"
#include "terminal/terminal.h"

namespace vantoril::plugins {

inline constexpr std::string_view kPluginTerminalNotRunningText = "terminal is not running";

struct PluginTerminalKey {
    std::uint64_t workspace = 0;
    // The panel's slot: a panel here belongs to its plugin, so its id is the slot.
    std::uint64_t plugin = 0;
    std::string name;
    auto operator<=>(const PluginTerminalKey&) const = default;
};

struct PluginTerminal {
    terminal::TerminalHandle session;  // its pseudo-console child; dropping it ends the child
    std::uint64_t number = 0;  // the launcher's session number
    bool focused = false;
    std::string program;
    std::vector<std::string> args;
    std::chrono::steady_clock::time_point last_used;
};
using PluginTerminalRegistry = std::map<PluginTerminalKey, PluginTerminal>;

// True while the workspace has the plugin with both `enabled` and `panel`.
bool plugin_page_wanted(const std::vector<storage::Workspace>& workspaces, PluginKey key);

// Removes the page tabs no longer wanted, in key order, and hands them back
// for the caller to close.
template <class Tab>
std::vector<std::pair<PluginKey, Tab>> prune_orphan_plugin_pages(std::map<PluginKey, Tab>& pages,
                                                                 const std::vector<storage::Workspace>& workspaces) {
    std::vector<std::pair<PluginKey, Tab>> removed;
    for (auto it = pages.begin(); it != pages.end();) {
        if (plugin_page_wanted(workspaces, it->first)) {
            ++it;
            continue;
        }
        removed.emplace_back(it->first, std::move(it->second));
        it = pages.erase(it);
    }
    return removed;
}

// Records exits and refreshes each terminal's process list (at most every 30 s).
void poll_plugin_terminals(PluginTerminalRegistry& table);
// The first entry in key order with that terminal number.
PluginTerminalRegistry::value_type* find_plugin_terminal_by_terminal_id(PluginTerminalRegistry& table,
                                                                   std::uint64_t terminal_id);
// After a terminal was drawn: one that has just taken the focus takes it from
// every other; its flag then holds what the drawing reported.
void note_plugin_terminal_focus(PluginTerminalRegistry& table, PluginTerminal& drawn, bool focused_now);

}  // namespace vantoril::plugins
