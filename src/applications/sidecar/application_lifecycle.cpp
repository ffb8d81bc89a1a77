// Connecting, disconnecting and forgetting a registered connection.
#include "applications/sidecar/application_runtime.h"

#include "applications/connection_text.h"

namespace vantoril::applications {

namespace {

// Carries a registry failure over as a refusal, so the caller is told that the step had no effect;
// only the text survives, cut as in every application failure.
ApplicationFailure refused_from(const Failure& failure) { return refused(failure.text); }

// Builds a connection-level request whose ID is derived from the caller's: "call-7" with step
// "connect" gives "call-7:connect". No session scope is passed, since these commands concern the
// whole connection. A failure to derive or build the request returns before anything is sent.
AppResult<SidecarRequest> make_request(std::string_view request_id, std::string_view step, SidecarCommand command) {
    auto id = derive_sidecar_request_id(request_id, step);
    if (!id) return id.failure();
    auto request = new_sidecar_request(std::move(*id), std::move(command));
    if (!request) return refused_from(request.failure());
    return std::move(*request);
}

// Both arms carry an outcome class, the answer its own and the failure its own, so a forget can
// judge its disconnect without caring whether the sidecar answered.
OutcomeClass class_of(const AppResult<SidecarResponse>& result) {
    return result ? result->outcome : result.failure().outcome;
}

}  // namespace

// The capabilities are checked before any sidecar is started, so an invalid request leaves the
// connection and its stored capabilities as they were.
AppResult<SidecarResponse> ApplicationRuntime::connect_application_connection(std::string_view connection_id,
                                                                              std::string_view request_id,
                                                                              const ConnectRequest& connect,
                                                                              CapabilityRequest capabilities) {
    if (auto r = validate_capability_request(capabilities); !r) return r.failure();
    return run_connect(connection_id, request_id, connect, std::move(capabilities));
}

// Passing no capabilities makes run_connect skip its update, so the specification keeps the
// request stored at registration or by an earlier connect.
AppResult<SidecarResponse> ApplicationRuntime::connect_keeping_capabilities(std::string_view connection_id,
                                                                            std::string_view request_id,
                                                                            const ConnectRequest& connect) {
    return run_connect(connection_id, request_id, connect, std::nullopt);
}

// Starts the sidecar, marks the connection connecting, stores new capabilities if given, sends the
// connect command and marks the connection connected only on an accepted answer. No lock spans the
// whole sequence, so the incarnation read at the start is compared again at each later stage.
AppResult<SidecarResponse> ApplicationRuntime::run_connect(std::string_view connection_id, std::string_view request_id,
                                                           const ConnectRequest& connect,
                                                           std::optional<CapabilityRequest> capabilities) {
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    auto snapshot = snapshot_connection_specification(connection_id);
    if (!snapshot) return snapshot.failure();
    const std::uint64_t expected = snapshot->incarnation;
    const std::string id(connection_id);

    // The check is optional: an empty one is skipped, and one that fails refuses the connect
    // before a process is started.
    if (snapshot->launch.check)
        if (auto checked = snapshot->launch.check(); !checked) return refused(checked.error());
    if (auto started = sidecars_.start_sidecar(id, snapshot->launch); !started)
        return application_failure(started.error(), OutcomeClass::FailedNoEffect);
    {
        // No lock was held while the sidecar started, so the registration may have been replaced
        // meanwhile. Comparing and marking under one hold of the lock leaves no gap between the
        // two.
        std::unique_lock lock(model_mutex_);
        auto current = model_.registration_incarnation_of(workspace_id_, connection_id);
        if (!current) return refused_from(current.failure());
        if (*current != expected)
            return uncertain_failure("Application registration changed while connect was starting");
        // When the registry refuses the connecting phase, the sidecar just started has to be
        // stopped again. The model lock is released first, so that stopping a process does not
        // hold up other users of the model.
        if (auto marked = model_.mark_connection_connecting(workspace_id_, connection_id); !marked) {
            lock.unlock();
            (void)sidecars_.stop_sidecar(connection_id);
            return refused_from(marked.failure());
        }
    }
    if (capabilities) {
        // Exclusive, because this writes into a specification that others copy under a shared
        // lock; it therefore waits for exchanges in progress. The model lock was released above,
        // which matters because other paths take the specification lock before the model lock. The
        // new capabilities stay stored even if the connect fails later.
        std::unique_lock lock(spec_mutex_);
        auto it = specs_.find(connection_id);
        if (it == specs_.end() || it->second.incarnation != expected)
            return refused("Application registration changed during reconnect");
        it->second.capabilities = std::move(*capabilities);
    }

    auto request = make_request(request_id, "connect",
                                {sidecar_command::Connect{snapshot->runner_key, connect.mode, connect.discovery_path,
                                                          connect.credential_path, connect.pairing}});
    if (!request) return request.failure();
    auto answer = send_under_registration(connection_id, expected, *request);
    // No answer came, so the connection must not stay in its connecting phase. If the registration
    // was replaced, fail_connection does nothing and the original failure is still returned.
    if (!answer) {
        if (auto failed = fail_connection(connection_id, expected, "Application sidecar connect failed"); !failed)
            return failed.failure();
        return answer;
    }
    // Any answer but an accepted one, the synthetic one of a time-out included;
    // the answer itself, returned, says how to reconcile.
    if (!answer->ok || answer->outcome != OutcomeClass::Accepted) {
        if (auto failed = fail_connection(connection_id, expected, "Application sidecar rejected connection"); !failed)
            return failed.failure();
        return answer;
    }
    {
        // The specification lock was released when the exchange ended, so the registration may
        // have changed since. Without this comparison an answer meant for the old registration
        // could mark its successor connected.
        std::lock_guard lock(model_mutex_);
        auto current = model_.registration_incarnation_of(workspace_id_, connection_id);
        if (!current) return refused_from(current.failure());
        if (*current != expected) return uncertain_failure("Connect response targeted a replaced application registration");
        if (auto marked = model_.mark_connection_connected(workspace_id_, connection_id); !marked)
            return refused_from(marked.failure());
    }
    {
        // A new connection makes the notice of an earlier sidecar stop stale, so stop_notice finds
        // nothing until the next stop.
        std::lock_guard lock(notice_mutex_);
        if (auto it = notices_.find(connection_id); it != notices_.end()) notices_.erase(it);
    }
    return answer;
}

AppResult<SidecarResponse> ApplicationRuntime::disconnect_application_connection(std::string_view connection_id,
                                                                                 std::string_view request_id) {
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    auto snapshot = snapshot_connection_specification(connection_id);
    if (!snapshot) return snapshot.failure();
    return complete_disconnect(connection_id, request_id, snapshot->incarnation);
}

// Also called by a forget, with the incarnation that it has already read, so both of its halves
// act on the same registration.
AppResult<SidecarResponse> ApplicationRuntime::complete_disconnect(std::string_view connection_id,
                                                                   std::string_view request_id,
                                                                   std::uint64_t incarnation) {
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    auto request = make_request(request_id, "disconnect", {sidecar_command::Disconnect{}});
    if (!request) return request.failure();
    // The result is kept and not tested here: unless the registration was replaced, the sidecar is
    // stopped and the connection marked disconnected whatever the answer was, a refusal or a
    // failed exchange included.
    AppResult<SidecarResponse> result = send_under_registration(connection_id, incarnation, *request);

    constexpr std::string_view replaced = "Disconnect completion targeted a replaced application registration";
    std::vector<PendingInvocation> ended;
    {
        // The sidecar is stopped by connection ID alone, so the shared lock is held to keep the
        // registration from being replaced between the comparison and the stop. The model lock
        // comes second, the same order as in fail_connection and registration.
        std::shared_lock spec_lock(spec_mutex_);
        auto it = specs_.find(connection_id);
        if (it == specs_.end() || it->second.incarnation != incarnation) return uncertain_failure(replaced);
        (void)sidecars_.stop_sidecar(connection_id);
        std::lock_guard lock(model_mutex_);
        auto current = model_.registration_incarnation_of(workspace_id_, connection_id);
        if (!current) return refused_from(current.failure());
        if (*current != incarnation) return uncertain_failure(replaced);
        // Marking the connection disconnected hands back the invocations that were still pending;
        // they are settled once both locks are released.
        auto dropped = model_.mark_connection_disconnected(workspace_id_, connection_id);
        if (!dropped) return refused_from(dropped.failure());
        ended = std::move(*dropped);
    }
    enqueue_connection_failures(connection_id, ended, SettlementOccasion::ConnectionClosed);
    return result;
}

// Disconnects first, then removes the connection from the model, the specifications and the
// notices, in that order. A failed disconnect does not prevent the removal; it shows in the
// result's outcome and message.
AppResult<ForgetResult> ApplicationRuntime::forget_application_connection(std::string_view connection_id,
                                                                          std::string_view request_id) {
    if (auto r = check_tool_call_id(request_id); !r) return r.failure();
    auto snapshot = snapshot_connection_specification(connection_id);
    if (!snapshot) return snapshot.failure();
    const std::uint64_t incarnation = snapshot->incarnation;
    // The request ID is passed on unchanged, so a forget with ID "call-7" sends its disconnect as
    // "call-7:disconnect".
    const auto disconnected = complete_disconnect(connection_id, request_id, incarnation);
    ForgetResult result;
    result.disconnect_outcome = class_of(disconnected);
    // The message explains a disconnect that went wrong, from the failure or from the answer's
    // error body. With neither, it stays unset.
    if (!disconnected) result.message = disconnected.failure().message;
    else if (disconnected->error) result.message = cut_to_char_boundary(disconnected->error->message, 2048);
    {
        std::lock_guard lock(model_mutex_);
        auto current = model_.registration_incarnation_of(workspace_id_, connection_id);
        if (!current) return refused_from(current.failure());
        if (*current != incarnation) return uncertain_failure("Forget completion targeted a replaced application registration");
        if (auto removed = model_.forget_application_connection(workspace_id_, connection_id); !removed)
            return refused_from(removed.failure());
    }
    {
        // The model entry is already gone, but the ID cannot be registered again until this erase,
        // because registration looks in the specifications first. The exclusive lock also waits
        // for exchanges still running.
        std::unique_lock lock(spec_mutex_);
        auto it = specs_.find(connection_id);
        if (it == specs_.end() || it->second.incarnation != incarnation)
            return uncertain_failure("Forget specification changed before removal completed");
        specs_.erase(it);
    }
    {
        // A later registration under the same ID must not inherit this one's stop notice.
        std::lock_guard lock(notice_mutex_);
        if (auto it = notices_.find(connection_id); it != notices_.end()) notices_.erase(it);
    }
    // The local removal is done at this point, so the outcome depends on the disconnect alone:
    // Accepted gives Completed, while a refusal or a time-out gives Uncertain, as the
    // application's side may not have let go.
    result.outcome = result.disconnect_outcome == OutcomeClass::Accepted ? OutcomeClass::Completed
                                                                         : OutcomeClass::Uncertain;
    return result;
}

}  // namespace vantoril::applications
