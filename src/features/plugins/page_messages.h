#pragma once
// What the plugin pages posted, handled once a frame: logs become the tab's
// status line, actions go to the plugin (or, for "polvane:prompt", to an
// agent), calls go to the plugin and their answers back into the page's
// promise. A page cannot start a plugin that waits for approval.
#include <functional>
#include <string>
#include <vector>

#include "features/plugins/page_tabs.h"
#include "features/plugins/plugin_processes.h"
#include "features/plugins/plugin_view_model.h"
#include "storage/workspace.h"

namespace vantoril::plugins {

inline constexpr std::string_view kPagePromptAction = "polvane:prompt";

struct PageMessageContext {
    PageTabs& pages;
    PluginProcessRegistry& processes;
    std::vector<storage::Workspace>& workspaces;
    // Sends the prompt of a "polvane:prompt" action as a panel's prompt button
    // does; the text for the tab's status line.
    std::function<std::string(PluginKey, const PanelRequest&)> run_prompt;
};

// The panel request an action of a page makes.
PanelRequest page_action_request(const PageAction& action);

// Handles every message the pages posted and every page call that finished;
// true when anything arrived (the window shows it at once).
bool handle_plugin_page_messages(PageMessageContext& context);

}  // namespace vantoril::plugins
