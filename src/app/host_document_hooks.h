#pragma once
// The host documents' view of the connections and the plugins' panel
// sessions, joined where both features are at hand.
#include "core/host_document_hooks.h"
#include "features/connections/host_connections.h"
#include "features/plugins/plugin_host.h"
#include "features/plugins/plugin_processes.h"
#include "desks/desks.h"
#include "core/window_state.h"

namespace vantoril::app {

class HostDocumentFeatures final : public core::HostDocumentHooks {
public:
    // Either may be missing: connections are then not served, and every
    // command plugin's panel reads as not open. `terminals`, the plugin tabs'
    // host, runs the terminals an open panel's view names; a viewer's prompt
    // button talks to the agents of `desks`, the one `window` selects when it
    // names none.
    HostDocumentFeatures(connections::HostConnections* connections, plugins::PluginProcessRegistry* plugins,
                         plugins::PluginHost* terminals = nullptr, Desks* desks = nullptr,
                         const window::WindowState* window = nullptr)
        : connections_(connections), plugins_(plugins), terminals_(terminals), desks_(desks), window_(window) {}

    Result<json::Value> connections_document(std::uint64_t workspace) override;
    std::optional<core::HostConnectionResult> start_connection_operation(
        std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) override;
    std::vector<core::HostConnectionResult> take_connection_results() override;
    Result<std::optional<json::Value>> open_plugin_panel(std::uint64_t workspace, const storage::WorkspacePlugin& plugin,
                                                         const std::filesystem::path& folder) override;
    std::optional<Result<json::Value>> plugin_terminal_document(const storage::Workspace& workspace,
                                                                std::uint64_t terminal, std::size_t scroll) override;
    bool runs_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal) override;
    Result<void> write_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal,
                                       std::span<const std::uint8_t> bytes) override;
    bool has_connection(std::uint64_t workspace, std::string_view connection) override;
    Result<void> register_connection(const applications::ConnectionConfig& config) override;
    Result<std::string> run_plugin_panel(std::uint64_t workspace, const storage::WorkspacePlugin& plugin,
                                         const std::filesystem::path& folder, const std::string& action,
                                         const std::map<std::string, std::string>& form) override;

private:
    connections::HostConnections* connections_;
    plugins::PluginProcessRegistry* plugins_;
    plugins::PluginHost* terminals_;
    Desks* desks_;
    const window::WindowState* window_;
};

}  // namespace vantoril::app
