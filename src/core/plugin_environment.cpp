/*
 * Holds one process-wide hook and uses it to replace the plugin variables in a launch environment.
 */
#include "core/plugin_environment.h"

#include <utility>

#include "core/room_agents.h"

namespace vantoril::core {
namespace {

// The local static is built on first use and starts as an empty hook.
PluginEnvironmentEntries& installed() {
    static PluginEnvironmentEntries entries;
    return entries;
}

}  // namespace

void set_plugin_environment_entries(PluginEnvironmentEntries entries) { installed() = std::move(entries); }

void build_agent_plugin_environment(const storage::Settings& settings, std::size_t workspace,
                            platform::VariableList& environment) {
    // Runs before the early return, so old plugin variables go even when no new ones can be added.
    window::remove_plugin_environment_variables(environment);
    const PluginEnvironmentEntries& entries = installed();
    if (!entries || workspace >= settings.workspaces.size()) return;
    for (auto& entry : entries(settings.workspaces[workspace])) environment.push_back(std::move(entry));
}

}  // namespace vantoril::core
