#pragma once
// The connections page for a workspace shared by another computer: what it
// shows comes from the host's "connections" document, and what its controls
// do goes to the host as commands appended to the frame's list. A sender
// that refuses appends nothing and gives the reason.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "features/connections/connections_page.h"
#include "json/value.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::connections {

inline constexpr std::string_view kRemoteAdministrationUnavailable = "Host connection administration is unavailable";
inline constexpr std::string_view kRemoteWorkspaceChanged = "Remote connection workspace changed";
inline constexpr std::string_view kRemoteRevisionUnavailable = "Host registration revision unavailable";
inline constexpr std::string_view kRemoteInvalidMetadata = "Invalid connection metadata";

struct RemoteConnectionsPage {
    const json::Value* document = nullptr;  // the host's cached "connections" document
    std::vector<workspace_net::Action>* actions = nullptr;
    std::uint64_t workspace = 0;  // the workspace the document belongs to
    bool administration = false;  // connected, and the host allows administration
};

// `connection` {connection, the "revisions" entry as expected revision, action}.
Result<void> send_remote_connection_action(RemoteConnectionsPage& page, std::uint64_t workspace,
                                           const std::string& connection, workspace_net::ConnectionAction action);
// `register_connection` {config as its JSON object}.
Result<void> send_remote_connection_registration(RemoteConnectionsPage& page, const ConnectionConfig& config);

// The host's status lines: its start-up and artifact errors, and the work it still does.
struct RemoteConnectionsStatus {
    std::optional<std::string> startup_error;
    std::optional<std::string> artifact_error;
    std::uint64_t pending = 0;
};
RemoteConnectionsStatus read_remote_connections_status(const json::Value* document);

// The Manager document's "agents" as the page's agent choices: an element
// without an id or a text display name is left out; "active" true runs.
std::vector<WorkspaceAgentChoice> remote_connection_agents(const json::Value* manager);

// The page's operation as the host's connection action.
workspace_net::ConnectionAction remote_connection_action_for(const OwnerOperation& operation);

}  // namespace vantoril::connections
