#include "app/host_document_hooks.h"

#include "features/plugins/plugin_consent.h"

namespace vantoril::app {

namespace {
constexpr std::string_view kNoConnections = "Application connections are not available on this host";
constexpr std::string_view kNoPluginPanels = "Plugin panels are not available on this host";
// The panel's own prompt buttons talk to the host's agents; a viewer's copy of the button does not.
constexpr std::string_view kPanelPromptAction = "polvane:prompt";
}  // namespace

Result<json::Value> HostDocumentFeatures::connections_document(std::uint64_t workspace) {
    if (!connections_) return fail(std::string(kNoConnections));
    return connections_->connections_document(workspace);
}

std::optional<core::HostConnectionResult> HostDocumentFeatures::start_connection_operation(
    std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) {
    if (!connections_)
        return core::HostConnectionResult{key, core::HostConnectionResult::Outcome::Refused,
                                          "Connection is not configured in the admitted workspace"};
    return connections_->start_connection_operation(workspace, command, key);
}

std::vector<core::HostConnectionResult> HostDocumentFeatures::take_connection_results() {
    if (!connections_) return {};
    return connections_->take_connection_results();
}

std::optional<json::Value> HostDocumentFeatures::open_plugin_panel(std::uint64_t workspace, std::uint64_t plugin) {
    if (!plugins_) return std::nullopt;
    // Only a session that already runs: a viewer's read never starts one.
    plugins::PluginProcess* process = plugins::find_plugin_process(*plugins_, workspace, plugin);
    if (!process || plugins::plugin_worker_ended(*process)) return std::nullopt;
    // A running session read by a viewer is in use: it asks for its first view once.
    process->shown_at = plugins::PluginClock::now();
    if (!process->view && !process->busy && process->error.empty()) plugins::request_plugin_panel_view(*process, {});
    return plugins::describe_plugin_process_json(*process, plugin);
}

bool HostDocumentFeatures::has_connection(std::uint64_t workspace, std::string_view connection) {
    return connections_ && connections_->has_connection(workspace, connection);
}

Result<void> HostDocumentFeatures::register_connection(const applications::ConnectionConfig& config) {
    if (!connections_) return fail(std::string(kNoConnections));
    return connections_->register_connection(config);
}

Result<std::string> HostDocumentFeatures::run_plugin_panel(std::uint64_t workspace,
                                                           const storage::WorkspacePlugin& plugin,
                                                           const std::filesystem::path& folder,
                                                           const std::string& action,
                                                           const std::map<std::string, std::string>& form) {
    if (!plugins_) return fail(std::string(kNoPluginPanels));
    // A viewer never starts a launch the person has not approved.
    if (!plugins::plugin_may_start(plugin)) return fail(std::string(plugins::kPluginAwaitingApprovalText));
    if (action == kPanelPromptAction) return fail("Prompt buttons are pressed on the host's own panel");
    plugins::PluginProcess& session =
        plugins::open_plugin_panel_session(*plugins_, workspace, plugin.id, plugin.server, folder);
    const bool stalled = !session.busy && !session.error.empty() && !session.view;
    if (stalled || plugins::plugin_worker_ended(session)) {
        plugins::restart_plugin_process(*plugins_, workspace, plugin.id, folder);
        if (action.empty()) return std::string("Plugin restarted");
    }
    plugins::PluginProcess* process = plugins::find_plugin_process(*plugins_, workspace, plugin.id);
    if (!process) return fail("Plugin panel is not open");
    if (process->busy) return fail("The plugin is still answering the previous request");
    plugins::PanelRequest request;
    if (!action.empty()) request.action = action;
    request.form = form;
    plugins::request_plugin_panel_view(*process, request);
    return std::string("Request sent to the plugin");
}

}  // namespace vantoril::app
