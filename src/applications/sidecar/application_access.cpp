// Which agents may use a connection: denial with the closing of the agent's
// session, restoring, and closing one agent's session.
#include "applications/sidecar/application_runtime.h"

#include "applications/connection_text.h"

namespace vantoril::applications {

AppResult<std::optional<SidecarResponse>> ApplicationRuntime::deny_agent_access(std::string_view connection_id,
                                                                                std::uint64_t agent_id,
                                                                                std::string_view request_id,
                                                                                std::string_view reason) {
    // Both checks come before the lock, so a bad request ID or reason changes nothing in the
    // model.
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    if (auto r = validate_bounded_text_field("access denial reason", reason, 512); !r) return refused(r.error());
    std::optional<SessionRef> withdrawn;
    {
        // The denial and the revocation share one lock, so no other holder of model_mutex_ sees
        // the agent denied with its session not yet handled. The block ends before the sidecar is
        // called.
        std::lock_guard lock(model_mutex_);
        auto entry = model_.find_owned_connection(workspace_id_, connection_id);
        if (!entry) return refused(entry.error());
        (*entry)->registration.denied_agents.insert(agent_id);
        // allowed_agents is left alone, so an agent can stand in both sets.
        auto revoked = model_.revoke_agent_session(workspace_id_, connection_id, agent_id);
        if (!revoked) return refused(revoked.error());
        withdrawn = std::move(*revoked);
    }
    // A failure from here on concerns only the closing at the sidecar; the denial stays. Without a
    // session to withdraw, the result is a success holding no response.
    return close_session_at_sidecar(withdrawn, agent_id, request_id, reason);
}

AppResult<std::optional<SidecarResponse>> ApplicationRuntime::deny_removed_agent_access(std::string_view connection_id,
                                                                                        std::uint64_t agent_id,
                                                                                        std::string_view request_id) {
    return deny_agent_access(connection_id, agent_id, request_id, "Agent was removed from the workspace");
}

// The result says whether a denial was lifted, not whether access changed. For agent 7, neither
// denied nor allowed on a connection without allow_all_workspace_agents, it adds 7 to
// allowed_agents and still gives false.
AppResult<bool> ApplicationRuntime::restore_agent_access(std::string_view connection_id, std::uint64_t agent_id) {
    std::lock_guard lock(model_mutex_);
    auto entry = model_.find_owned_connection(workspace_id_, connection_id);
    if (!entry) return refused(entry.error());
    auto& registration = (*entry)->registration;
    const bool was_denied = registration.denied_agents.erase(agent_id) > 0;
    if (!registration.allow_all_workspace_agents) registration.allowed_agents.insert(agent_id);
    return was_denied;
}

// Ends the current session only: unlike deny_agent_access, it leaves denied_agents and
// allowed_agents as they are.
AppResult<std::optional<SidecarResponse>> ApplicationRuntime::close_agent_session(std::string_view connection_id,
                                                                                  std::uint64_t agent_id,
                                                                                  std::string_view request_id,
                                                                                  std::string_view reason) {
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    if (auto r = validate_bounded_text_field("session close reason", reason, 512); !r) return refused(r.error());
    // The model gives up the session before the sidecar hears of it, so a failed close request
    // does not bring it back.
    auto revoked = revoke_agent_session(connection_id, agent_id);
    if (!revoked) return revoked.failure();
    return close_session_with_reason(*revoked, agent_id, request_id, reason);
}

// Takes a handle that was already revoked and leaves the model alone. The checks repeat those of
// close_agent_session because a handle can also be passed in directly.
AppResult<std::optional<SidecarResponse>> ApplicationRuntime::close_session_with_reason(
    const std::optional<SessionRef>& handle, std::uint64_t agent_id, std::string_view request_id,
    std::string_view reason) {
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    if (auto r = validate_bounded_text_field("session close reason", reason, 512); !r) return refused(r.error());
    return close_session_at_sidecar(handle, agent_id, request_id, reason);
}

// Locks model_mutex_ itself, so it must not be called with that lock held; deny_agent_access holds
// it and therefore asks the model directly. An empty handle is a success.
AppResult<std::optional<SessionRef>> ApplicationRuntime::revoke_agent_session(std::string_view connection_id,
                                                                              std::uint64_t agent_id) {
    std::lock_guard lock(model_mutex_);
    auto revoked = model_.revoke_agent_session(workspace_id_, connection_id, agent_id);
    if (!revoked) return refused(revoked.error());
    return std::move(*revoked);
}

}  // namespace vantoril::applications
