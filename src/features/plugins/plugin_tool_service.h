#pragma once
// The plugins' side of the agents' tools, as the desks' dispatch reaches it:
// quarryden_plugin, the shared plugins' tools under the names they are
// offered by, the calls plugins make through their own endpoints, and the
// answers of checks and calls that finish frames later. It owns the running
// plugin processes that tool calls start; the plugin tabs use the same ones.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/workspace_actions.h"
#include "desks/plugin_tool_host.h"
#include "features/plugins/plugin_tool.h"
#include "storage/settings.h"

namespace vantoril::plugins {

class PluginToolService final : public window::PluginToolHost {
public:
    // `load` reads the stored settings again (after a failed save); may be empty.
    explicit PluginToolService(std::function<Result<storage::Settings>()> load);
    // Stops every plugin it started and gives their workers a moment to end,
    // so none is still stopping its plugin while the program winds down.
    ~PluginToolService() override;
    PluginToolService(const PluginToolService&) = delete;
    PluginToolService& operator=(const PluginToolService&) = delete;

    window::PluginToolOutcome run_plugin_tool(window::WorkspaceEditor& editor, storage::WorkspaceId workspace,
                                              const json::Value& arguments, std::uint64_t ticket) override;
    std::optional<window::PluginToolOutcome> call_plugin_tool(window::WorkspaceEditor& editor,
                                                              storage::WorkspaceId workspace, std::string_view tool,
                                                              const json::Value& arguments,
                                                              std::uint64_t ticket,
                                                              std::optional<std::uint64_t> only_plugin) override;
    std::vector<json::Value> plugin_tool_definitions(window::WorkspaceEditor& editor, storage::WorkspaceId workspace,
                                                     std::optional<std::uint64_t> only_plugin) override;
    std::vector<window::FinishedPluginCall> take_finished_calls(window::WorkspaceEditor& editor) override;
    bool calls_pending() const override { return !pending_plugin_requests_.empty(); }
    std::vector<window::PluginEndpointCall> take_endpoint_calls(window::WorkspaceEditor& editor,
                                                                std::function<void()> wake) override;

    // The tab folders of the workspace at that position merged into its
    // plugins: the summary, or why it failed.
    Result<std::string> rescan_tabs(window::WorkspaceEditor& editor, std::size_t workspace);
    // The start-up rescan of every workspace; a failure goes to the notice line
    // as "Tab files could not be read: {}".
    void rescan_tabs_at_startup(window::WorkspaceEditor& editor);

    // The running plugins, shared with the plugin tabs.
    PluginProcessRegistry& processes() { return processes_; }
    // Addresses the plugins' page tabs open once they exist.
    PageNavigations& page_navigations() { return navigations_; }
    // The plugins' open web pages.
    PageTabs& pages() { return pages_; }
    // Runs after the plugin list changed, once the processes were pruned: the
    // window prunes the plugins' terminals and page tabs there.
    void set_plugins_changed(std::function<void(const std::vector<storage::Workspace>&)> changed) {
        plugins_changed_ = std::move(changed);
    }

    PluginToolContext context_for(window::WorkspaceEditor& editor);

private:
    std::function<Result<storage::Settings>()> load_;
    std::function<void(const std::vector<storage::Workspace>&)> plugins_changed_;
    PluginProcessRegistry processes_;
    PendingPluginRequests pending_plugin_requests_;
    PageNavigations navigations_;
    PageTabs pages_;
    bool wake_installed_ = false;
};

// Reads workspaces.json at `file` as the settings.
Result<storage::Settings> load_settings_file(const std::optional<std::filesystem::path>& file);

// Makes a new service the desks' plugin tool host until it is dropped; the
// window side reaches the same service for its tabs and its start-up rescan.
// `settings_file` names workspaces.json when there is one.
std::unique_ptr<PluginToolService> register_plugin_tools(
    std::function<std::optional<std::filesystem::path>()> settings_file);

}  // namespace vantoril::plugins
