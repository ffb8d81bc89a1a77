// The agents' application tools: the admission of each call, and the observe
// and invoke handlers.
#include "applications/sidecar/application_runtime.h"

namespace vantoril::applications {

namespace {

constexpr std::string_view kMalformed = "Malformed application tool arguments";

// Builds a request whose ID depends on the step as well as the session, so "observe" and "invoke"
// requests of one tool call are told apart.
AppResult<SidecarRequest> scoped_request(std::string_view tool_call_id, std::string_view step,
                                         const TrustedCaller& caller, const SessionRef& handle, SidecarCommand command) {
    auto id = derive_sidecar_request_id(tool_call_id, step, SessionScope{caller.agent_id, handle.generation});
    if (!id) return id.failure();
    auto request = new_sidecar_request(std::move(*id), std::move(command));
    if (!request) return refused(request.error());
    return std::move(*request);
}

AppResult<void> admitted(const TrustedCaller& caller, OutcomeClass outcome) {
    return check_generation_admitted(caller.admission, caller.agent_generation, outcome);
}

}  // namespace

// Turns a sidecar answer into the outcome the agent sees. A completed answer counts only if its
// result reads and names this session and generation: a result for generation 4 on a handle of
// generation 5 becomes Uncertain and its content is dropped.
ApplicationRequestOutcome complete_invocation(const SidecarResponse& answer, const SessionRef& handle,
                                              std::string_view action_request_id) {
    const std::string id(action_request_id);
    if (answer.ok && answer.outcome == OutcomeClass::Completed) {
        if (answer.result) {
            auto result = read_invoke_result_from_value(*answer.result);
            if (result && result->session_id == handle.session_id && result->generation == handle.generation)
                return {id, OutcomeClass::Completed, std::move(result->action_result), std::nullopt};
        }
        return {id, OutcomeClass::Uncertain, std::nullopt,
                std::string("Completed response targeted a stale or malformed session")};
    }
    std::optional<std::string> error;
    // Limits the sidecar's text to 2048 without splitting a character at the cut.
    if (answer.error) error = cut_to_char_boundary(answer.error->code + ": " + answer.error->message, 2048);
    // Other outcomes pass through unchanged, and without an error text when the answer had none.
    return {id, answer.outcome, std::nullopt, std::move(error)};
}

// The checks run from the caller to the call: workspace, agent generation, tool call ID, then the
// tool's own arguments. Each tool that needs a session validates its arguments before admission,
// so a malformed call opens no session.
AppResult<ApplicationDispatchOutput> ApplicationRuntime::dispatch_application_tool(const TrustedCaller& caller,
                                                                                   std::string_view tool_name,
                                                                                   std::string_view tool_call_id,
                                                                                   const json::Value& arguments) {
    if (caller.workspace_id != workspace_id_) return refused("Trusted caller belongs to another workspace");
    if (auto r = admitted(caller, OutcomeClass::RefusedNoEffect); !r) return r.failure();
    if (auto r = check_tool_call_id(tool_call_id); !r) return r.failure();
    // Runs before the tool name is looked at, so every call that passes the checks above does it,
    // and a failure here ends the call.
    if (auto r = reap_stopped_sidecars(); !r) return r.failure();

    if (tool_name == "application_connections") {
        // The arguments are read only to reject malformed ones. The listing comes from the model
        // alone: no session is admitted and no listing request goes to the sidecar.
        if (!read_connections_arguments_from_value(arguments)) return refused(kMalformed);
        std::lock_guard lock(model_mutex_);
        return ApplicationDispatchOutput{model_.list_connections_for_caller(workspace_id_, caller.agent_id)};
    }
    if (tool_name == "application_actions") {
        auto args = read_actions_arguments_from_value(arguments);
        if (!args) return refused(kMalformed);
        auto session = admit_application_session(caller, args->connection_id, tool_call_id);
        if (!session) return session.failure();
        // A fresh session got its actions during admission; asking again would only repeat the
        // request. A reused one may hold an older catalogue.
        if (!session->fresh)
            if (auto r = refresh_session_actions(caller, session->handle, tool_call_id, "actions"); !r)
                return r.failure();
        if (auto r = admitted(caller, OutcomeClass::Uncertain); !r) return r.failure();
        std::lock_guard lock(model_mutex_);
        auto actions = model_.list_session_actions(workspace_id_, caller.agent_id, session->handle);
        if (!actions) return refused(actions.error());
        return ApplicationDispatchOutput{std::move(*actions)};
    }
    if (tool_name == "application_observe") {
        auto args = read_observe_arguments_from_value(arguments);
        if (!args) return refused(kMalformed);
        // Both ends are allowed: 1 and kObservationPageLimit pass, 0 and kObservationPageLimit + 1
        // are refused.
        if (args->limit < 1 || args->limit > kObservationPageLimit)
            return refused("Observation limit must be 1-" + std::to_string(kObservationPageLimit));
        auto session = admit_application_session(caller, args->connection_id, tool_call_id);
        if (!session) return session.failure();
        auto page = observe_application_session(caller, session->handle, tool_call_id, args->after_revision, args->limit);
        if (!page) return page.failure();
        return ApplicationDispatchOutput{std::move(*page)};
    }
    if (tool_name == "application_invoke") {
        auto args = read_invoke_arguments_from_value(arguments);
        if (!args) return refused(kMalformed);
        if (!args->arguments.is_object()) return refused("Application action arguments must be an object");
        auto session = admit_application_session(caller, args->connection_id, tool_call_id);
        if (!session) return session.failure();
        auto outcome = invoke_application_action(caller, session->handle, tool_call_id, *args);
        if (!outcome) return outcome.failure();
        return ApplicationDispatchOutput{std::move(*outcome)};
    }
    return refused("Unknown stable application tool");
}

// Registers a pending invocation, sends it without holding model_mutex_, then settles it. Once the
// request has been handed to the sender, problems come back as an outcome with the action ID, not
// as a failed AppResult, so the agent can still refer to the action.
AppResult<ApplicationRequestOutcome> ApplicationRuntime::invoke_application_action(const TrustedCaller& caller,
                                                                                   const SessionRef& handle,
                                                                                   std::string_view tool_call_id,
                                                                                   const InvokeArguments& args) {
    // The "action" step gives the ID of the action itself, which goes into the pending entry, the
    // command and the outcome. The request that carries it gets a separate ID from the "invoke"
    // step.
    auto action_id = derive_sidecar_request_id(tool_call_id, "action", SessionScope{caller.agent_id, handle.generation});
    if (!action_id) return action_id.failure();
    PendingInvocation pending;
    {
        std::lock_guard lock(model_mutex_);
        // Checked under the lock that also covers the registration, so nothing is entered for a
        // generation already found to be retired.
        if (auto r = admitted(caller, OutcomeClass::RefusedNoEffect); !r) return r.failure();
        auto begun = model_.begin_action_invocation(workspace_id_, caller.agent_id, handle, *action_id,
                                                    args.action_name, args.definition_revision, args.arguments);
        if (!begun) return refused(begun.error());
        pending = std::move(*begun);
    }
    // From here every path takes the pending entry out again: a request that
    // was never sent must not hold one of the session's pending slots.
    const auto give_up = [&](const ApplicationFailure& failure) -> AppResult<ApplicationRequestOutcome> {
        // Takes model_mutex_, so it may only be called after the block above has released it. The
        // caller gets the original failure, whatever the model answers.
        std::lock_guard lock(model_mutex_);
        (void)model_.fail_action_invocation(handle.connection_id, pending, failure.outcome, failure.message);
        return failure;
    };
    auto request = scoped_request(tool_call_id, "invoke", caller, handle,
                                  {sidecar_command::Invoke{handle.session_id, handle.generation, args.action_name,
                                                           args.definition_revision, args.arguments, *action_id,
                                                           args.expected_revision, args.idempotency_key}});
    if (!request) return give_up(request.failure());
    if (auto r = admitted(caller, OutcomeClass::Uncertain); !r) return give_up(r.failure());

    auto answer = send_under_registration(handle.connection_id, handle.incarnation, *request);
    // When no answer arrived, the outcome and message come from the failed send.
    ApplicationRequestOutcome outcome =
        answer ? complete_invocation(*answer, handle, *action_id)
               : ApplicationRequestOutcome{*action_id, answer.failure().outcome, std::nullopt, answer.failure().message};
    // Overrides even a completed answer: its result is dropped and the agent sees Uncertain, since
    // the action may have run for a generation that no longer exists.
    if (!admitted(caller, OutcomeClass::Uncertain))
        outcome = {*action_id, OutcomeClass::Uncertain, std::nullopt,
                   std::string("Agent generation retired while the application invocation was in flight")};
    std::lock_guard lock(model_mutex_);
    // False means the pending entry could not be settled for this session. It is then taken out as
    // failed, and the answer is not passed off as a result of the current session.
    if (!model_.complete_action_invocation(workspace_id_, caller.agent_id, handle, pending)) {
        (void)model_.fail_action_invocation(handle.connection_id, pending, OutcomeClass::Uncertain, "");
        outcome = {*action_id, OutcomeClass::Uncertain, std::nullopt,
                   std::string("Invocation response targeted a stale session and was not applied to its replacement")};
    }
    return outcome;
}

// Fetches from the sidecar, records what is new in the model, and then answers from the model. The
// page can therefore hold observations recorded by earlier calls as well as those just fetched.
AppResult<ObservationPage> ApplicationRuntime::observe_application_session(const TrustedCaller& caller,
                                                                           const SessionRef& handle,
                                                                           std::string_view tool_call_id,
                                                                           std::uint64_t after_revision,
                                                                           std::uint64_t limit) {
    if (auto r = admitted(caller, OutcomeClass::Uncertain); !r) return r.failure();
    auto request = scoped_request(tool_call_id, "observe", caller, handle,
                                  {sidecar_command::Observe{handle.session_id, handle.generation, after_revision, limit}});
    if (!request) return request.failure();
    auto answer = send_under_registration(handle.connection_id, handle.incarnation, *request);
    if (!answer) return answer.failure();
    if (!answer->ok || answer->outcome != OutcomeClass::Completed)
        return sidecar_outcome_failure(*answer, "observe", OutcomeClass::Completed);
    if (!answer->result) return uncertain_failure("Successful sidecar response omitted its result");
    auto result = read_observe_result_from_value(*answer->result);
    if (!result) return uncertain_failure("Sidecar response result did not match the runtime contract");
    // Checked before anything is recorded, so observations of another session or generation never
    // enter this one's history.
    if (result->session_id != handle.session_id || result->generation != handle.generation)
        return application_failure("Sidecar response targeted a stale or different application session",
                                   OutcomeClass::FailedNoEffect);
    if (auto r = admitted(caller, OutcomeClass::Uncertain); !r) return r.failure();

    std::lock_guard lock(model_mutex_);
    // Read only for its current_revision; the observation it may return is not used. It happens
    // under the same lock as the recording below, so a parallel call can't move the revision in
    // between.
    auto first = model_.read_application_observations(workspace_id_, caller.agent_id, handle, 0, 1);
    if (!first) return refused(first.error());
    std::uint64_t cursor = first->current_revision;
    // Each value is a copy, because it may be rebuilt and is then moved into the reader.
    for (json::Value value : result->observations) {
        if (!value.is_object())
            return application_failure("Sidecar observation was not an object", OutcomeClass::FailedNoEffect);
        // A resync marker may carry its revision under another name.
        // {"kind":"resync_required","currentRevision":12} is read as if it said "revision":12,
        // while a marker that already has "revision" goes through as it is.
        if (const json::Value* kind = value.find("kind");
            kind && kind->is_string() && kind->as_string() == "resync_required" && !value.find("revision")) {
            const json::Value* current = value.find("currentRevision");
            if (!current)
                return application_failure("Resync observation omitted its revision", OutcomeClass::FailedNoEffect);
            json::Object rebuilt;
            // Only the one key is renamed; all other members are carried over with their values.
            for (const auto& member : value.as_object())
                rebuilt.set(member.first == "currentRevision" ? std::string_view("revision") : std::string_view(member.first),
                            member.second);
            value = json::Value(std::move(rebuilt));
        }
        auto observation = read_application_observation_from_value(std::move(value));
        if (!observation)
            return application_failure("Sidecar observation did not match the runtime contract",
                                       OutcomeClass::FailedNoEffect);
        // Skips what the model already has, since the sidecar may send it again. With the cursor
        // at 10, revisions 9 and 10 are passed over and 11 is recorded, which moves the cursor to
        // 11.
        if (observation->revision <= cursor) continue;
        // Kept aside because the observation is moved into the model before the cursor is set.
        const std::uint64_t revision = observation->revision;
        if (auto r = model_.record_application_observation(handle.connection_id, handle.session_id, handle.generation,
                                                           std::move(*observation));
            !r)
            return refused(r.error());
        cursor = revision;
    }
    // Fills the gap when the sidecar asks for a resync but its observations do not reach its
    // current revision. With the cursor at 11 and a current revision of 20, a marker is recorded
    // at 20; with the cursor already at 20, none is added.
    if (result->resync_required && cursor < result->current_revision) {
        ApplicationObservation resync{"resync_required", result->current_revision, std::nullopt, std::nullopt,
                                      json::Value(nullptr),
                                      std::string("Sidecar observation history requires resynchronization")};
        if (auto r = model_.record_application_observation(handle.connection_id, handle.session_id, handle.generation,
                                                           std::move(resync));
            !r)
            return refused(r.error());
    }
    // Uses the caller's after_revision, not the cursor, so the page starts where the agent left
    // off, even if nothing new was recorded.
    auto page = model_.read_application_observations(workspace_id_, caller.agent_id, handle, after_revision, limit);
    if (!page) return refused(page.error());
    return std::move(*page);
}

}  // namespace vantoril::applications
