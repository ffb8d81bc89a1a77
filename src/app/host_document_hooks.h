#pragma once
// The host documents' view of the connections and the plugins' panel
// sessions, joined where both features are at hand.
#include "core/host_document_hooks.h"
#include "features/connections/host_connections.h"
#include "features/plugins/plugin_processes.h"

namespace vantoril::app {

class HostDocumentFeatures final : public core::HostDocumentHooks {
public:
    // Either may be missing: connections are then not served, and every
    // command plugin's panel reads as not open.
    HostDocumentFeatures(connections::HostConnections* connections, plugins::PluginProcessRegistry* plugins)
        : connections_(connections), plugins_(plugins) {}

    Result<json::Value> connections_document(std::uint64_t workspace) override;
    std::optional<core::HostConnectionResult> start_connection_operation(
        std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) override;
    std::vector<core::HostConnectionResult> take_connection_results() override;
    std::optional<json::Value> open_plugin_panel(std::uint64_t workspace, std::uint64_t plugin) override;
    bool has_connection(std::uint64_t workspace, std::string_view connection) override;
    Result<void> register_connection(const applications::ConnectionConfig& config) override;
    Result<std::string> run_plugin_panel(std::uint64_t workspace, const storage::WorkspacePlugin& plugin,
                                         const std::filesystem::path& folder, const std::string& action,
                                         const std::map<std::string, std::string>& form) override;

private:
    connections::HostConnections* connections_;
    plugins::PluginProcessRegistry* plugins_;
};

}  // namespace vantoril::app
