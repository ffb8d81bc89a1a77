#pragma once
// The single gate every settings document passes: limits, text lengths,
// identities and references, checked in a fixed order.
#include <set>
#include <span>
#include <string_view>

#include "base/result.h"
#include "storage/settings.h"

namespace vantoril::storage {

// The plugins subsystem's check of one workspace plugin; its failure sentence is
// reported after "Invalid plugin: ". Until one is installed every plugin passes.
using WorkspacePluginEntryCheck = Result<void> (*)(const WorkspacePlugin&);
void set_workspace_plugin_entry_check(WorkspacePluginEntryCheck check);

// Success, or the sentence of the first broken rule. Changes nothing.
Result<void> validate_settings(const Settings& settings);

// Whether one of the given workspaces has exactly that name.
bool workspace_name_taken(std::span<const Workspace> earlier, std::string_view name);

// Whether some saved conversation / legacy task breaks its rules. The
// conversation check adds agent identities to the committed set.
bool find_invalid_conversation(const Settings& settings, std::set<std::uint64_t>& committed);
bool find_invalid_task(const Settings& settings);

}  // namespace vantoril::storage
