#pragma once
// The tab folders of a workspace merged into its plugin list: a plugin whose
// folder went is removed, a changed tab.json updates its plugin, a new folder
// becomes a plugin that waits for the person's approval before it starts, and
// every problem becomes one line of the summary.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "features/plugins/plugin_tool.h"

namespace vantoril::plugins {

inline constexpr std::string_view kTabFilesUnreadablePrefix = "Tab files could not be read: ";

// "{} added, {} updated, {} removed", then " · " and the messages joined by
// "; " when there are any. A failed save keeps the changes in memory and
// fails with the save's reason alone.
Result<std::string> rescan_workspace_plugin_tabs(PluginToolContext& context, std::size_t workspace);

// The start-up rescan of every workspace, in order: the notice line's text
// for the last that failed, empty when none did.
std::string rescan_all_workspace_plugin_tabs(PluginToolContext& context);

}  // namespace vantoril::plugins
