/*
 * Checks callers and requests, keeps each connection's launch specification in step with its
 * registration in the model, and carries requests to the sidecars. A registration yields an
 * incarnation, which callers copy out with the specification and hand back with each request; a
 * mismatch means the registration was replaced. When a sidecar stops or a connection is failed,
 * its pending invocations are settled into a bounded queue, which the owner drains by polling.
 * Where the specification and model locks are held together, the specification lock is taken
 * first; the queue and notice locks are taken alone.
 */
#include "applications/sidecar/application_runtime.h"

#include <set>

#include "applications/connection_text.h"

namespace vantoril::applications {

namespace {

constexpr std::string_view kReplaced = "Application request targeted a replaced registration and was not sent";
constexpr std::string_view kStopped = "Application sidecar process stopped";

// Accepts bytes 0x21 to 0x7E, so a space, a control character or any byte of a multi-byte UTF-8
// character fails. An empty text passes, which is why the callers test for emptiness themselves.
bool visible_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

ApplicationFailure from_result(const Failure& failure, OutcomeClass outcome) {
    return application_failure(failure.text, outcome);
}

}  // namespace

// refused() and uncertain_failure() build their failures here too, so the length limit applies to
// them without a check of their own.
ApplicationFailure application_failure(std::string_view message, OutcomeClass outcome) {
    return {cut_to_char_boundary(message, 2048), outcome};
}

// Stops at the first fault and changes nothing. The count is tested before the entries, so an
// oversized list is refused without being walked.
AppResult<void> validate_capability_request(const CapabilityRequest& request) {
    if (request.requested_capabilities.size() > kCapabilityLimit)
        return refused("Capability limit is " + std::to_string(kCapabilityLimit));
    // Holds views into the request's own strings, which outlive the set. Comparison is by exact
    // bytes, so "Read" and "read" are not duplicates.
    std::set<std::string_view> seen;
    for (const auto& capability : request.requested_capabilities) {
        if (capability.empty() || capability.size() > 128 || !visible_ascii(capability))
            return refused("requested capability must be 1-128 visible ASCII bytes");
        if (!seen.insert(capability).second) return refused("Requested capabilities contain a duplicate");
    }
    if (auto r = validate_bounded_text_field("application client name", request.client_name, 128); !r)
        return from_result(r.failure(), OutcomeClass::RefusedNoEffect);
    if (auto r = validate_bounded_text_field("application client version", request.client_version, 64); !r)
        return from_result(r.failure(), OutcomeClass::RefusedNoEffect);
    return {};
}

CapabilityRequest make_connection_client_identity(const ConnectionConfig& config) {
    return {config.requested_capabilities, config.client_name, config.client_version};
}

AppResult<void> check_tool_call_id(std::string_view tool_call_id) {
    if (tool_call_id.empty() || tool_call_id.size() > kToolCallIdBytes || !visible_ascii(tool_call_id))
        return refused("Tool call ID must be 1-" + std::to_string(kToolCallIdBytes) + " visible ASCII bytes");
    return {};
}

// The same inputs give the same ID. Tool call "call-7" with step "open" for agent 3 in session
// generation 2 gives "call-7:open:a3:g2"; without a scope it ends after the step.
AppResult<std::string> derive_sidecar_request_id(std::string_view tool_call_id, std::string_view step,
                                                 std::optional<SessionScope> scope) {
    if (auto r = check_tool_call_id(tool_call_id); !r) return r.failure();
    std::string id = std::string(tool_call_id) + ":" + std::string(step);
    if (scope)
        id += ":a" + std::to_string(scope->agent_id) + ":g" + std::to_string(scope->session_generation);
    // The step's length is not checked separately. At worst the tool call ID takes 48 bytes, the
    // colon 1 and the scope 44 (two 20-digit numbers with their ":a" and ":g"), which leaves 35
    // bytes for the step.
    if (id.size() > kDerivedRequestIdBytes) return refused("Derived sidecar request ID exceeds its bound");
    return id;
}

// Zero is refused because a caller without an admission carries generation 0, so no admitted
// generation may share that value.
AppResult<GenerationAuthority> GenerationAuthority::create(std::uint64_t workspace_id, std::uint64_t agent_id,
                                                           std::uint64_t agent_generation) {
    if (workspace_id == 0 || agent_id == 0 || agent_generation == 0)
        return refused("Admitted workspace, agent, and generation IDs must be nonzero");
    GenerationAuthority authority;
    // Copies of the authority and the callers made from it share this one flag, so a single revoke
    // reaches all of them.
    authority.flag_ = std::make_shared<std::atomic<bool>>(true);
    authority.workspace_id_ = workspace_id;
    authority.agent_id_ = agent_id;
    authority.agent_generation_ = agent_generation;
    return authority;
}

AppResult<TrustedCaller> new_trusted_caller(std::uint64_t workspace_id, std::uint64_t agent_id,
                                            std::string display_name, std::optional<CallerAdmission> admission) {
    if (workspace_id == 0 || agent_id == 0) return refused("Trusted workspace and agent IDs must be nonzero");
    if (auto r = validate_bounded_text_field("agent display name", display_name, 120); !r)
        return from_result(r.failure(), OutcomeClass::RefusedNoEffect);
    // Without an admission the caller gets generation 0 and a null flag, which
    // check_generation_admitted lets through.
    if (!admission) return TrustedCaller{std::move(display_name), workspace_id, agent_id, 0, nullptr};
    return TrustedCaller{std::move(display_name), workspace_id, agent_id, admission->agent_generation,
                         std::move(admission->flag)};
}

AppResult<TrustedCaller> make_trusted_caller(std::string display_name, const GenerationAuthority& authority) {
    return new_trusted_caller(authority.workspace_id(), authority.agent_id(), std::move(display_name),
                              CallerAdmission{authority.agent_generation(), authority.flag()});
}

// Reads the flag afresh on each call, so passing says nothing about later: work that goes on after
// a wait has to check again to notice a revoke. The caller picks the outcome class, since only it
// knows whether anything has been sent yet.
AppResult<void> check_generation_admitted(const std::shared_ptr<std::atomic<bool>>& flag,
                                          std::uint64_t agent_generation, OutcomeClass outcome) {
    if (flag && !flag->load())
        return application_failure("Agent generation " + std::to_string(agent_generation) +
                                       " is no longer admitted for application work",
                                   outcome);
    return {};
}

// Built from the agent ID and display name only. The generation is left out, so successive
// generations of one agent present the same ID.
AgentIdentity build_session_identity(const TrustedCaller& caller) {
    return {"local_ephemeral_agent", "quarryden-agent-" + std::to_string(caller.agent_id), caller.display_name, true};
}

AppResult<std::unique_ptr<ApplicationRuntime>> ApplicationRuntime::create(std::uint64_t workspace_id,
                                                                           std::chrono::nanoseconds request_timeout) {
    if (workspace_id == 0) return refused("Workspace ID must be nonzero");
    if (request_timeout < std::chrono::nanoseconds(1) || request_timeout > kMaxRequestTimeout)
        return refused("Application request timeout must be between 1 nanosecond and 30 seconds");
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ApplicationRuntime>(new ApplicationRuntime(workspace_id, request_timeout));
}

// Adds the connection to the model and the specifications as one step for anyone who goes through
// the specification lock. The capabilities are checked before any lock is taken.
AppResult<void> ApplicationRuntime::register_runtime_connection(const ConnectionRegistration& registration,
                                                                SidecarLaunch launch, CapabilityRequest capabilities) {
    if (registration.workspace_id != workspace_id_)
        return refused("Connection registration belongs to another workspace");
    if (auto r = validate_capability_request(capabilities); !r) return r;
    std::unique_lock spec_lock(spec_mutex_);
    if (specs_.contains(registration.connection_id)) return refused("Connection ID already exists in this runtime");
    // The lambda limits the model lock to the registry call, while the specification lock stays
    // held so that no second registration of the ID can slip in before the emplace.
    Result<std::uint64_t> incarnation = [&] {
        std::lock_guard lock(model_mutex_);
        return model_.register_application_connection(registration);
    }();
    if (!incarnation) return from_result(incarnation.failure(), OutcomeClass::RefusedNoEffect);
    // Reached only once the model has accepted, so a refusal leaves no specification behind. The
    // incarnation stored here is the model's own, which lets later checks compare either copy.
    specs_.emplace(registration.connection_id,
                   ConnectionSpecification{std::move(launch), registration.runner_key, std::move(capabilities),
                                           *incarnation});
    return {};
}

// Returns a copy, so the caller can work without the lock. The copy may go stale at once, which is
// why its incarnation is compared again before anything is done with it.
AppResult<ConnectionSpecification> ApplicationRuntime::snapshot_connection_specification(
    std::string_view connection_id) const {
    std::shared_lock lock(spec_mutex_);
    auto it = specs_.find(connection_id);
    if (it == specs_.end()) return refused("Application connection not found");
    return it->second;
}

// Any answer from the sidecar counts as success here, even one that is not ok, so callers must
// look at its ok flag and outcome. Only a missing answer or a replaced registration gives a
// failure.
AppResult<SidecarResponse> ApplicationRuntime::send_under_registration(std::string_view connection_id,
                                                                       std::uint64_t incarnation,
                                                                       const SidecarRequest& request) {
    bool replaced = false;
    // Shared, so exchanges can overlap; registering, storing new capabilities and removing a
    // specification need the lock exclusively and wait. Leaving the lambda releases it before the
    // reaping below.
    SidecarReply reply = [&]() -> SidecarReply {
        // Held across the exchange: a forgetting waits for it.
        std::shared_lock lock(spec_mutex_);
        auto it = specs_.find(connection_id);
        if (it == specs_.end() || it->second.incarnation != incarnation) {
            replaced = true;
            return SidecarFailure{std::string(kReplaced), OutcomeClass::Uncertain};
        }
        return sidecars_.submit_sidecar_request(connection_id, request, request_timeout_);
    }();
    if (auto* response = std::get_if<SidecarResponse>(&reply)) return std::move(*response);
    const auto& failure = std::get<SidecarFailure>(reply);
    // Marked unsent so that the caller can tell this from an uncertain exchange that may have
    // reached the sidecar.
    if (replaced) {
        ApplicationFailure unsent = uncertain_failure(kReplaced);
        unsent.unsent = true;
        return unsent;
    }
    // Reaping first means that, if the failure came from a sidecar found stopped, its connection
    // is already marked failed when the caller sees the error.
    if (auto reaped = reap_stopped_sidecars(); !reaped) return reaped.failure();
    return application_failure(failure.message, failure.outcome);
}

// A replaced or removed registration counts as success with nothing done, so a late failure cannot
// stop the successor's sidecar.
AppResult<void> ApplicationRuntime::fail_connection(std::string_view connection_id, std::uint64_t incarnation,
                                                    std::string_view reason) {
    std::vector<PendingInvocation> ended;
    {
        // Held across the stop, which goes by connection ID alone, so the ID cannot change hands
        // in between.
        std::shared_lock spec_lock(spec_mutex_);
        auto it = specs_.find(connection_id);
        if (it == specs_.end() || it->second.incarnation != incarnation) return {};
        (void)sidecars_.stop_sidecar(connection_id);
        std::lock_guard lock(model_mutex_);
        auto current = model_.registration_incarnation_of(workspace_id_, connection_id);
        if (!current) return from_result(current.failure(), OutcomeClass::RefusedNoEffect);
        if (*current != incarnation) return {};
        auto dropped = model_.mark_connection_failed(workspace_id_, connection_id, reason);
        if (!dropped) return from_result(dropped.failure(), OutcomeClass::RefusedNoEffect);
        ended = std::move(*dropped);
    }
    // Queued after both locks are released, so settling the invocations does not hold up the model
    // or the specifications.
    enqueue_connection_failures(connection_id, ended, SettlementOccasion::SidecarStopped);
    return {};
}

// Each pair is a connection ID and the text kept as its stop notice. The specification lock is not
// needed, as only the notices, the model and the queue are touched.
AppResult<void> ApplicationRuntime::handle_stopped_sidecars(
    const std::vector<std::pair<std::string, std::string>>& stopped) {
    for (const auto& [connection_id, tail] : stopped) {
        {
            // Stored before the connection is marked failed, so whoever sees that failure can
            // already read the notice. A newer stop overwrites an older text.
            std::lock_guard lock(notice_mutex_);
            notices_[connection_id] = tail;
        }
        std::vector<PendingInvocation> ended;
        {
            std::lock_guard lock(model_mutex_);
            // Connections have no stopped phase: a sidecar that stopped leaves its connection failed.
            auto dropped = model_.mark_connection_failed(workspace_id_, connection_id, kStopped);
            // If the model refuses, there is nothing to settle, and the loop goes on so that one
            // connection does not keep the others from being handled.
            if (dropped) ended = std::move(*dropped);
        }
        enqueue_connection_failures(connection_id, ended, SettlementOccasion::SidecarStopped);
    }
    return {};
}

void ApplicationRuntime::enqueue_connection_failures(std::string_view connection_id,
                                                     const std::vector<PendingInvocation>& ended,
                                                     SettlementOccasion occasion) {
    if (ended.empty()) return;
    std::lock_guard lock(queue_mutex_);
    for (auto& outcome : settle_pending_requests(connection_id, ended, occasion)) {
        // When the queue is full the new outcomes are lost and the older ones kept. With 16,383
        // queued and three to add, the first fits, the second sets the dropped mark and the third
        // is not tried.
        if (queue_.size() >= kFailureQueueLimit) {
            dropped_.store(true);
            return;
        }
        queue_.push_back({std::string(connection_id), std::move(outcome)});
    }
}

// Reaps before looking at the limit, so sidecars found stopped now can report in this same poll,
// and even a refused poll has reaped.
AppResult<FailurePoll> ApplicationRuntime::poll_runtime_failures(std::size_t limit) {
    if (auto reaped = reap_stopped_sidecars(); !reaped) return reaped.failure();
    if (limit < 1 || limit > kFailurePollLimit)
        return refused("Failure poll limit must be 1-" + std::to_string(kFailurePollLimit));
    FailurePoll poll;
    std::lock_guard lock(queue_mutex_);
    // Oldest first: with 100 queued and a limit of 64, the poll returns 64 and reports 36 still
    // queued.
    while (poll.failures.size() < limit && !queue_.empty()) {
        poll.failures.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    poll.still_queued = queue_.size();
    // Read and cleared in one step under the queue lock, which the writer also holds, so a loss is
    // reported by one poll and not repeated by the next.
    poll.dropped = dropped_.exchange(false);
    return poll;
}

AppResult<void> ApplicationRuntime::reap_stopped_sidecars() {
    return handle_stopped_sidecars(sidecars_.remove_stopped_sidecars());
}

// Returns a copy of the last stop's text. It outlasts a disconnect; an accepted connect or a
// forget removes it.
std::optional<std::string> ApplicationRuntime::stop_notice(std::string_view connection_id) const {
    std::lock_guard lock(notice_mutex_);
    auto it = notices_.find(connection_id);
    if (it == notices_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vantoril::applications
