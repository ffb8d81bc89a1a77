#pragma once
// A workspace's plugin definitions: the one set of rules every entry of the
// plugin list passes, wherever it was added or changed, and the reading of one
// tool of a plugin's tool list.
#include <cstddef>
#include <optional>

#include "base/result.h"
#include "json/value.h"
#include "storage/plugin_checks.h"
#include "storage/workspace.h"

namespace vantoril::plugins {

// The server rules live beside the records, where a launch can reach them too.
using storage::plugin_env_exceeds_limits;
using storage::plugin_env_has_invalid_names;
using storage::validate_plugin_name;
using storage::validate_plugin_server;

inline constexpr std::size_t kMaxWorkspacePlugins = 32;
inline constexpr std::size_t kPageAddressBytes = 4096;

// A plugin without an address is an MCP server; one with an address is a web
// page tab (its name and an http:// or https:// address) and, when it has a
// command too, also a server.
Result<void> validate_workspace_plugin_entry(const storage::WorkspacePlugin& plugin);

// Makes the settings validation check every stored plugin with the rules
// above; the program does this before it loads its settings.
void install_workspace_plugin_entry_check();

}  // namespace vantoril::plugins
