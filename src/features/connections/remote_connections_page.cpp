/*
 * Turns what a viewer does on the connections page into commands for the host, and reads the
 * host's JSON into the values the page shows. Both senders check first that administration is
 * allowed and that the workspace matches, and append only after their last check. An action also
 * carries the revision found in the cached document, which ties it to the state the viewer was
 * looking at. The readers accept a null, missing or wrongly typed member and fall back to an empty
 * value.
 */
#include "features/connections/remote_connections_page.h"

#include "json/record.h"

namespace vantoril::connections {
namespace {

using workspace_net::Action;
using workspace_net::ConnectionAction;

// Accepts a null or non-object document, so lookups can be chained without a test at each level.
const json::Value* remote_page_member(const json::Value* document, std::string_view key) {
    return document && document->is_object() ? document->find(key) : nullptr;
}

std::optional<std::string> remote_page_text(const json::Value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

}  // namespace

Result<void> send_remote_connection_action(RemoteConnectionsPage& page, std::uint64_t workspace,
                                           const std::string& connection, ConnectionAction action) {
    if (!page.administration) return fail(std::string(kRemoteAdministrationUnavailable));
    if (workspace != page.workspace) return fail(std::string(kRemoteWorkspaceChanged));
    // The revision comes from the document being shown, not from the caller. A connection whose
    // entry is missing or is not text, such as null, is refused here.
    const json::Value* revisions = remote_page_member(page.document, "revisions");
    const json::Value* revision =
        revisions && revisions->is_object() ? revisions->find(connection) : nullptr;
    if (!revision || !revision->is_string()) return fail(std::string(kRemoteRevisionUnavailable));
    if (page.actions)
        page.actions->push_back(
            Action{Action::Connection{connection, std::string(revision->as_string()), std::move(action)}});
    return {};
}

Result<void> send_remote_connection_registration(RemoteConnectionsPage& page, const ConnectionConfig& config) {
    if (!page.administration) return fail(std::string(kRemoteAdministrationUnavailable));
    if (config.workspace_id != page.workspace) return fail(std::string(kRemoteWorkspaceChanged));
    // The configuration is converted before anything is queued, so one that does not become an
    // object leaves the list untouched.
    json::Value object = json::write_to_value(config);
    if (!object.is_object()) return fail(std::string(kRemoteInvalidMetadata));
    if (page.actions) page.actions->push_back(Action{Action::RegisterConnection{std::move(object)}});
    return {};
}

RemoteConnectionsStatus read_remote_connections_status(const json::Value* document) {
    RemoteConnectionsStatus out;
    out.startup_error = remote_page_text(remote_page_member(document, "startup_error"));
    out.artifact_error = remote_page_text(remote_page_member(document, "artifact_error"));
    // Only an unsigned number counts. A negative number, a fraction or text leaves the count at 0.
    if (const json::Value* pending = remote_page_member(document, "pending");
        pending && pending->kind() == json::Kind::Unsigned)
        out.pending = pending->as_u64();
    return out;
}

std::vector<WorkspaceAgentChoice> remote_connection_agents(const json::Value* manager) {
    std::vector<WorkspaceAgentChoice> out;
    const json::Value* agents = remote_page_member(manager, "agents");
    if (!agents || !agents->is_array()) return out;
    for (const json::Value& a : agents->as_array()) {
        const json::Value* id = remote_page_member(&a, "id");
        std::optional<std::string> name = remote_page_text(remote_page_member(&a, "display_name"));
        // The name is required as text but may be empty; the id must be an unsigned number.
        if (!id || id->kind() != json::Kind::Unsigned || !name) continue;
        const json::Value* active = remote_page_member(&a, "active");
        out.push_back({std::move(*name), id->as_u64(), active && active->is_bool() && active->as_bool()});
    }
    return out;
}

// The endpoint, token and expiry label travel only with Pair, and the agent id only with the four
// kinds aimed at an agent. Whatever else the operation holds is dropped.
ConnectionAction remote_connection_action_for(const OwnerOperation& operation) {
    using K = OwnerOperation::Kind;
    switch (operation.kind) {
    case K::Pair: return {ConnectionAction::Pair{operation.endpoint, operation.token, operation.expiry_label}};
    case K::Reconnect: return {ConnectionAction::Reconnect{}};
    case K::Disconnect: return {ConnectionAction::Disconnect{}};
    case K::Forget: return {ConnectionAction::Forget{}};
    case K::CloseSession: return {ConnectionAction::CloseSession{operation.agent_id}};
    case K::Deny: return {ConnectionAction::Deny{operation.agent_id}};
    case K::Remove: return {ConnectionAction::Remove{operation.agent_id}};
    case K::Regrant: return {ConnectionAction::Regrant{operation.agent_id}};
    }
    return {ConnectionAction::Reconnect{}};
}

}  // namespace vantoril::connections
