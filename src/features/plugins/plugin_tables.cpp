#include "features/plugins/plugin_tables.h"

namespace vantoril::plugins {

bool plugin_page_wanted(const std::vector<storage::Workspace>& workspaces, PluginKey key) {
    for (const auto& workspace : workspaces) {
        if (workspace.id.value() != key.workspace) continue;
        for (const auto& plugin : workspace.plugins)
            if (plugin.id == key.plugin) return plugin.enabled && plugin.panel;
        return false;
    }
    return false;
}

void poll_plugin_terminals(PluginTerminalRegistry& table) {
    for (auto& [key, entry] : table)
        if (entry.session) poll_terminal_process_state(*entry.session);
}

PluginTerminalRegistry::value_type* find_plugin_terminal_by_terminal_id(PluginTerminalRegistry& table,
                                                                   std::uint64_t terminal_id) {
    for (auto& entry : table)
        if (entry.second.number == terminal_id) return &entry;
    return nullptr;
}

void note_plugin_terminal_focus(PluginTerminalRegistry& table, PluginTerminal& drawn, bool focused_now) {
    if (focused_now && !drawn.focused)
        for (auto& [key, entry] : table) entry.focused = false;
    drawn.focused = focused_now;
}

}  // namespace vantoril::plugins
