// Admitting an agent's session on a connection: the existing active one, or a
// new one opened at the sidecar, activated and given its action catalogue.
#include "applications/sidecar/application_runtime.h"

#include "applications/sidecar_results.h"

namespace vantoril::applications {

namespace {

// Serves twice: as the close reason sent to the sidecar and as the message of the failure given to
// the caller.
constexpr std::string_view kRetiredInFlight = "Agent generation retired while application session creation was in flight";

// The ID is derived from the tool call, the step, the agent and the session generation. One tool
// call can send several requests for a session, so each kind needs its own step word, such as
// "open", "bootstrap-actions" or "cleanup".
AppResult<SidecarRequest> session_request(std::string_view tool_call_id, std::string_view step,
                                          const SessionRef& handle, std::uint64_t agent_id, SidecarCommand command) {
    auto id = derive_sidecar_request_id(tool_call_id, step, SessionScope{agent_id, handle.generation});
    if (!id) return id.failure();
    auto request = new_sidecar_request(std::move(*id), std::move(command));
    if (!request) return refused(request.error());
    return std::move(*request);
}

// An accepted answer whose result is absent or does not read is uncertain rather than refused,
// because the sidecar may well have opened the session. The caller then has to clean up.
AppResult<OpenSessionResult> decode_open_session_result(const SidecarResponse& answer) {
    if (!answer.ok || answer.outcome != OutcomeClass::Accepted)
        return sidecar_outcome_failure(answer, "open_session", OutcomeClass::Accepted);
    if (!answer.result) return uncertain_failure("Successful sidecar response omitted its result");
    auto result = read_open_session_result_from_value(*answer.result);
    if (!result) return uncertain_failure("Sidecar response result did not match the runtime contract");
    return std::move(*result);
}

}  // namespace

// Keeps the outcome the sidecar reported, with or without an error body.
ApplicationFailure sidecar_response_failure(const SidecarResponse& answer) {
    if (answer.error) return application_failure(answer.error->code + ": " + answer.error->message, answer.outcome);
    return application_failure("Sidecar operation failed without an error body", answer.outcome);
}

// An answer that is not ok keeps its own error and outcome. An ok answer with the wrong outcome,
// such as Completed where open_session expects Accepted, becomes Uncertain, since what the sidecar
// did is then unclear.
ApplicationFailure sidecar_outcome_failure(const SidecarResponse& answer, std::string_view command,
                                           OutcomeClass expected) {
    if (!answer.ok) return sidecar_response_failure(answer);
    // Takes the word from the JSON writer, so the message shows the outcome as it is written in
    // JSON. The text is copied while the temporary value still exists.
    const auto word = [](OutcomeClass outcome) { return std::string(write_outcome_class_to_value(outcome).as_string()); };
    return application_failure("Sidecar answered " + std::string(command) + " with the outcome \"" +
                                   word(answer.outcome) + "\" where \"" + word(expected) + "\" was expected",
                               OutcomeClass::Uncertain);
}

// The same connection and agent give the same mutex as long as stripes_ keeps its size. Different
// pairs can land on one stripe; they then wait for each other without need, but nothing else
// changes.
std::mutex& ApplicationRuntime::admission_stripe(std::string_view connection_id, std::uint64_t agent_id) {
    // FNV-1a over the connection ID and the agent ID's little-endian bytes.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](unsigned char byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (unsigned char c : connection_id) mix(c);
    // Shifting fixes the byte order whatever the machine: agent 258 (0x0102) mixes in 2, then 1,
    // then six zeros.
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(agent_id >> (8 * i)));
    return stripes_[h % stripes_.size()];
}

// Changes the model only and tells the sidecar nothing. The result is dropped because a session
// that is already gone is as good as removed. It takes model_mutex_, so callers must have released
// it.
void ApplicationRuntime::remove_session(std::uint64_t agent_id, const SessionRef& handle) {
    std::lock_guard lock(model_mutex_);
    (void)model_.close_application_session(workspace_id_, agent_id, handle);
}

// Undoes a setup the sidecar may already know about: first out of the model, then a close request.
// Callers must not hold model_mutex_.
void ApplicationRuntime::abandon_session_setup(std::uint64_t agent_id, const SessionRef& handle,
                                               std::string_view tool_call_id) {
    {
        std::lock_guard lock(model_mutex_);
        // When the model does not close this handle, no cleanup request is sent for it.
        if (!model_.close_application_session(workspace_id_, agent_id, handle)) return;
    }
    auto request = session_request(tool_call_id, "cleanup", handle, agent_id,
                                   {sidecar_command::CloseSession{handle.session_id, handle.generation,
                                                                  "Runtime rejected incomplete session setup"}});
    // Best effort: the answer is ignored, because the caller reports the failure that led here.
    if (request) (void)send_under_registration(handle.connection_id, handle.incarnation, *request);
}

// Used when the agent generation ended during setup. Unlike abandon_session_setup, it sends the
// close request even if the model no longer had the session.
void ApplicationRuntime::retire_session_setup(std::uint64_t agent_id, const SessionRef& handle,
                                              std::string_view tool_call_id) {
    remove_session(agent_id, handle);
    (void)close_session_at_sidecar(handle, agent_id, tool_call_id, kRetiredInFlight);
}

// No handle means nothing to close, which is a success without a response. An answer that is not
// ok is still returned as a response, so the caller has to look at its ok flag.
AppResult<std::optional<SidecarResponse>> ApplicationRuntime::close_session_at_sidecar(
    const std::optional<SessionRef>& handle, std::uint64_t agent_id, std::string_view request_id,
    std::string_view reason) {
    if (!handle) return std::optional<SidecarResponse>();
    auto request = session_request(request_id, "close", *handle, agent_id,
                                   {sidecar_command::CloseSession{handle->session_id, handle->generation,
                                                                  std::string(reason)}});
    if (!request) return request.failure();
    auto answer = send_under_registration(handle->connection_id, handle->incarnation, *request);
    if (!answer) return answer.failure();
    return std::optional<SidecarResponse>(std::move(*answer));
}

// Reuses the active session or runs the whole setup: admit in the model, open at the sidecar,
// apply the grant, load the actions. The stripe is held to the end, whereas model_mutex_ is taken
// only for short blocks and never across a sidecar request. The flag in the result is true for a
// session opened here, whose actions are then already loaded.
AppResult<AdmittedSession> ApplicationRuntime::admit_application_session(const TrustedCaller& caller,
                                                                         std::string_view connection_id,
                                                                         std::string_view tool_call_id) {
    auto snapshot = snapshot_connection_specification(connection_id);
    if (!snapshot) return snapshot.failure();
    // Two first calls of one agent: the second waits here and reuses the session.
    std::lock_guard stripe(admission_stripe(connection_id, caller.agent_id));
    // The agent generation can end at any moment, so this check is repeated after each wait. The
    // argument is the outcome to report: RefusedNoEffect before the open request goes out,
    // Uncertain afterwards.
    const auto admitted = [&](OutcomeClass outcome) {
        return check_generation_admitted(caller.admission, caller.agent_generation, outcome);
    };

    const auto& capabilities = snapshot->capabilities;
    SessionRef handle;
    bool active = false;
    {
        std::lock_guard lock(model_mutex_);
        if (auto r = admitted(OutcomeClass::RefusedNoEffect); !r) return r.failure();
        auto current = model_.registration_incarnation_of(workspace_id_, connection_id);
        if (!current) return refused(current.error());
        // The snapshot was taken before the wait for the stripe, and the connection may have been
        // registered anew since. With incarnation 3 in the snapshot and 4 in the model, the copied
        // capabilities no longer belong to the registration.
        if (*current != snapshot->incarnation)
            return uncertain_failure("Application registration changed before session admission");
        auto ref = model_.admit_application_session(caller.workspace_id, caller.agent_id, connection_id,
                                                    capabilities.requested_capabilities);
        if (!ref) return refused(ref.error());
        // The reference alone does not tell a reused session from a new one; its active flag
        // decides whether the sidecar still has to open it.
        auto session = model_.resolve_session_for_caller(caller.workspace_id, caller.agent_id, *ref);
        if (!session) return refused(session.error());
        handle = *ref;
        active = (*session)->active;
    }
    const auto still = admitted(OutcomeClass::RefusedNoEffect);
    if (active) {
        // An active session was not created by this call, so it stays in place when the generation
        // has ended.
        if (!still) return still.failure();
        return AdmittedSession{handle, false};
    }
    if (!still) {
        remove_session(caller.agent_id, handle);
        return still.failure();
    }

    auto request = session_request(
        tool_call_id, "open", handle, caller.agent_id,
        {sidecar_command::OpenSession{handle.session_id, handle.generation, handle.stream_id,
                                      build_session_identity(caller), capabilities.requested_capabilities,
                                      capabilities.client_name, capabilities.client_version}});
    if (!request) {
        // Nothing was sent: the inactive session is not left for a later attempt.
        remove_session(caller.agent_id, handle);
        return request.failure();
    }
    // Last check before sending. Up to here the sidecar knows nothing of the session, so removing
    // it from the model is enough.
    if (auto r = admitted(OutcomeClass::RefusedNoEffect); !r) {
        remove_session(caller.agent_id, handle);
        return r.failure();
    }
    auto answer = send_under_registration(connection_id, handle.incarnation, *request);
    if (!answer) {
        // Without an answer the open request may still have taken effect, so the sidecar is told
        // to close in both cases. The failure of the send is passed on only while the generation
        // is still admitted.
        if (admitted(OutcomeClass::Uncertain)) {
            abandon_session_setup(caller.agent_id, handle, tool_call_id);
            return answer.failure();
        }
        retire_session_setup(caller.agent_id, handle, tool_call_id);
        return uncertain_failure(kRetiredInFlight);
    }
    // Comes before the answer is examined, so a retired generation is reported as such even if the
    // sidecar also refused.
    if (auto r = admitted(OutcomeClass::Uncertain); !r) {
        retire_session_setup(caller.agent_id, handle, tool_call_id);
        return r.failure();
    }
    // A lost runner concerns the whole connection, not just this session. The incarnation limits
    // the failure to the registration the request was sent under.
    if (!answer->ok && answer->error && answer->error->code == "sidecar/runner_disconnected") {
        abandon_session_setup(caller.agent_id, handle, tool_call_id);
        (void)fail_connection(connection_id, handle.incarnation, "Application connection dropped; reconnecting");
        return sidecar_response_failure(*answer);
    }
    auto opened = decode_open_session_result(*answer);
    if (!opened) {
        abandon_session_setup(caller.agent_id, handle, tool_call_id);
        return opened.failure();
    }
    // All three values must be those that were sent. The cleanup closes the session that was asked
    // for, not the one named in the answer.
    if (opened->session_id != handle.session_id || opened->stream_id != handle.stream_id ||
        opened->generation != handle.generation) {
        abandon_session_setup(caller.agent_id, handle, tool_call_id);
        return uncertain_failure("Open-session response targeted a stale or different session");
    }
    {
        // A unique_lock, because the failure paths must release model_mutex_ before the cleanup
        // methods take it again. The generation check and the grant stay under one lock.
        std::unique_lock lock(model_mutex_);
        if (auto r = admitted(OutcomeClass::Uncertain); !r) {
            lock.unlock();
            retire_session_setup(caller.agent_id, handle, tool_call_id);
            return r.failure();
        }
        auto granted = model_.apply_session_grant(caller.workspace_id, caller.agent_id, handle,
                                                  opened->granted_capabilities);
        if (!granted) {
            lock.unlock();
            abandon_session_setup(caller.agent_id, handle, tool_call_id);
            return refused(granted.error());
        }
    }
    if (auto r = admitted(OutcomeClass::Uncertain); !r) {
        retire_session_setup(caller.agent_id, handle, tool_call_id);
        return r.failure();
    }
    // A failed listing gives the session up, so a later call does not find it active but without
    // its actions.
    if (auto listed = refresh_session_actions(caller, handle, tool_call_id, "bootstrap-actions"); !listed) {
        abandon_session_setup(caller.agent_id, handle, tool_call_id);
        return listed.failure();
    }
    return AdmittedSession{handle, true};
}

// Replaces the session's action catalogue with the sidecar's current one. The step differs between
// the load during setup and a later refresh, which keeps their request IDs apart. model_mutex_
// must be free on entry.
AppResult<void> ApplicationRuntime::refresh_session_actions(const TrustedCaller& caller, const SessionRef& handle,
                                                            std::string_view tool_call_id, std::string_view step) {
    if (auto r = check_generation_admitted(caller.admission, caller.agent_generation, OutcomeClass::Uncertain); !r)
        return r;
    auto request = session_request(tool_call_id, step, handle, caller.agent_id,
                                   {sidecar_command::ListActions{handle.session_id, handle.generation}});
    if (!request) return request.failure();
    auto answer = send_under_registration(handle.connection_id, handle.incarnation, *request);
    if (!answer) return answer.failure();
    if (!answer->ok || answer->outcome != OutcomeClass::Completed)
        return sidecar_outcome_failure(*answer, "list_actions", OutcomeClass::Completed);
    if (!answer->result) return uncertain_failure("Successful sidecar response omitted its result");
    auto actions = read_actions_result_from_value(*answer->result);
    if (!actions) return uncertain_failure("Sidecar response result did not match the runtime contract");
    // Nothing has been applied yet, and listing only reads, hence FailedNoEffect. An answer for
    // generation 4 must not fill the catalogue of generation 5.
    if (actions->session_id != handle.session_id || actions->generation != handle.generation)
        return application_failure("Sidecar response targeted a stale or different application session",
                                   OutcomeClass::FailedNoEffect);
    // The generation may have ended during the exchange; the catalogue is then not applied.
    if (auto r = check_generation_admitted(caller.admission, caller.agent_generation, OutcomeClass::Uncertain); !r)
        return r;
    std::lock_guard lock(model_mutex_);
    if (auto applied = model_.apply_action_catalogue(caller.workspace_id, caller.agent_id, handle,
                                                     actions->action_revision, std::move(actions->actions));
        !applied)
        return refused(applied.error());
    return {};
}

}  // namespace vantoril::applications
