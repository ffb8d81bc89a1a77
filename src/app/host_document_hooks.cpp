#include "app/host_document_hooks.h"

namespace vantoril::app {

namespace {
constexpr std::string_view kNoConnections = "Application connections are not available on this host";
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
    return plugins::describe_plugin_process_json(*process, plugin);
}

}  // namespace vantoril::app
