#pragma once
// The plugin variables of a child started in a workspace. The plugins
// feature knows what a workspace's plugins give; the desks, below it, ask
// through this hook whenever they prepare an agent's or a terminal's launch
// environment.
#include <cstddef>
#include <functional>

#include "platform/process.h"
#include "storage/settings.h"

namespace vantoril::core {

// The entries a workspace's plugins add to a launch environment, in order.
using PluginEnvironmentEntries = std::function<platform::VariableList(const storage::Workspace&)>;

// Installed once at start-up, before any child starts; an empty hook gives
// no entries. Read on the window thread only.
void set_plugin_environment_entries(PluginEnvironmentEntries entries);

// Removes every entry of either plugin variable from `environment` (the rest
// keep their order), then appends the entries of workspace `workspace`; a
// position outside the settings' workspaces gives none.
void build_agent_plugin_environment(const storage::Settings& settings, std::size_t workspace,
                            platform::VariableList& environment);

}  // namespace vantoril::core
