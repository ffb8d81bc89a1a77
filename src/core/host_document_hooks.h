#pragma once
// What the host's documents and commands for viewers need from features they
// cannot include: the application connections and the plugins' panel
// sessions.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/value.h"
#include "storage/workspace.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::core {

// The result of a viewer's connection command, under the command's key.
struct HostConnectionResult {
    enum class Outcome : std::uint8_t { Refused, Succeeded, Uncertain };
    std::string key;
    Outcome outcome = Outcome::Uncertain;
    std::string text;
    bool operator==(const HostConnectionResult&) const = default;
};

class HostDocumentHooks {
public:
    virtual ~HostDocumentHooks() = default;
    // The workspace's "connections" document.
    virtual Result<json::Value> connections_document(std::uint64_t workspace) = 0;
    // Checks a viewer's connection command against the connection's current
    // registration before anything runs, then hands it to the connections'
    // owner. A result now (a refusal), or none once it started: its result is
    // taken later, under `key`.
    virtual std::optional<HostConnectionResult> start_connection_operation(
        std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) = 0;
    virtual std::vector<HostConnectionResult> take_connection_results() = 0;
    // The plugin document of the plugin's panel session, opened (and its
    // plugin started in `folder`) when it is not open yet; none when there is
    // no session to read. A launch the person has not approved starts nothing
    // and is refused.
    virtual Result<std::optional<json::Value>> open_plugin_panel(std::uint64_t /*workspace*/,
                                                                 const storage::WorkspacePlugin& /*plugin*/,
                                                                 const std::filesystem::path& /*folder*/) {
        return std::optional<json::Value>();
    }
    // The Terminal document of a plugin's terminal numbered `terminal` in the
    // workspace, `scroll` rows back; none when no plugin of it runs one.
    virtual std::optional<Result<json::Value>> plugin_terminal_document(const storage::Workspace& /*workspace*/,
                                                                        std::uint64_t /*terminal*/,
                                                                        std::size_t /*scroll*/) {
        return std::nullopt;
    }
    // Whether a plugin of the workspace runs the terminal numbered `terminal`.
    virtual bool runs_plugin_terminal(std::uint64_t /*workspace*/, std::uint64_t /*terminal*/) { return false; }
    // Writes a viewer's input into that terminal.
    virtual Result<void> write_plugin_terminal(std::uint64_t /*workspace*/, std::uint64_t /*terminal*/,
                                               std::span<const std::uint8_t> /*bytes*/) {
        return fail("Plugin terminals are not available in this build");
    }
    // Whether the workspace's connections hold one with this id.
    virtual bool has_connection(std::uint64_t /*workspace*/, std::string_view /*connection*/) { return false; }
    // Adds a viewer's registration to the connections' owner, disconnected;
    // the failure is the owner's refusal.
    virtual Result<void> register_connection(const applications::ConnectionConfig& /*config*/) {
        return fail("Application connections are not available on this host");
    }
    // A viewer's request to a plugin's panel: the applied text, or the failure.
    // An empty action with a panel that needs no restart asks for a fresh view.
    virtual Result<std::string> run_plugin_panel(std::uint64_t workspace, const storage::WorkspacePlugin& plugin,
                                                 const std::filesystem::path& folder, const std::string& action,
                                                 const std::map<std::string, std::string>& /*form*/) {
        (void)workspace;
        (void)plugin;
        (void)folder;
        (void)action;
        return fail("Plugin panels are not available on this host");
    }
};

}  // namespace vantoril::core
