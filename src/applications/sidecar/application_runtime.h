#pragma once
// The runtime of one workspace's application connections: registrations and
// their launch specifications, one sidecar per connection, the registry of
// sessions, and the queue of failures the owner collects. Every sidecar request
// goes out only under the registration incarnation its caller read.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "applications/connection_registry.h"
#include "applications/sidecar/sidecar_process.h"
#include "applications/sidecar_results.h"
#include "applications/sidecar_wire.h"

namespace vantoril::applications {

// The runtime's names for the registry's reference to one agent's session and
// for the outcome record of one invocation that the tools write.
using SessionHandle = SessionRef;
using InvocationOutcome = ApplicationRequestOutcome;

// A failure of a runtime operation: its message is cut to 2,048 bytes.
struct ApplicationFailure {
    std::string message;
    OutcomeClass outcome = OutcomeClass::FailedNoEffect;
    // The request never went out: its registration was replaced first.
    bool unsent = false;
    bool operator==(const ApplicationFailure&) const = default;
};
ApplicationFailure application_failure(std::string_view message, OutcomeClass outcome);
inline ApplicationFailure refused(std::string_view message) {
    return application_failure(message, OutcomeClass::RefusedNoEffect);
}
inline ApplicationFailure uncertain_failure(std::string_view message) {
    return application_failure(message, OutcomeClass::Uncertain);
}

template <class T> class AppResult {
public:
    AppResult(T value) : state_(std::move(value)) {}
    AppResult(ApplicationFailure failure) : state_(std::move(failure)) {}
    explicit operator bool() const { return state_.index() == 0; }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const ApplicationFailure& failure() const { return std::get<1>(state_); }

private:
    std::variant<T, ApplicationFailure> state_;
};
template <> class AppResult<void> {
public:
    AppResult() = default;
    AppResult(ApplicationFailure failure) : failure_(std::move(failure)) {}
    explicit operator bool() const { return !failure_; }
    const ApplicationFailure& failure() const { return *failure_; }

private:
    std::optional<ApplicationFailure> failure_;
};

inline constexpr std::size_t kToolCallIdBytes = 48;
inline constexpr std::size_t kDerivedRequestIdBytes = 128;
inline constexpr std::size_t kFailureQueueLimit = 16384;
inline constexpr std::size_t kFailurePollLimit = 64;
inline constexpr std::chrono::nanoseconds kMaxRequestTimeout = std::chrono::seconds(30);

struct CapabilityRequest {
    std::vector<std::string> requested_capabilities;
    std::string client_name;
    std::string client_version;
    bool operator==(const CapabilityRequest&) const = default;
};
AppResult<void> validate_capability_request(const CapabilityRequest& request);
// The connection's requested capabilities (in order), client name and version.
CapabilityRequest make_connection_client_identity(const ConnectionConfig& config);

struct ConnectionSpecification {
    SidecarLaunch launch;
    std::string runner_key;
    CapabilityRequest capabilities;
    std::uint64_t incarnation = 0;
};

struct SessionScope {
    std::uint64_t agent_id = 0;
    std::uint64_t session_generation = 0;
};
// "<tool call ID>:<step>", then ":a<agent>:g<generation>" for a session's step;
// the tool call ID is 1-48 visible ASCII bytes, the whole at most 128.
AppResult<std::string> derive_sidecar_request_id(std::string_view tool_call_id, std::string_view step,
                                                 std::optional<SessionScope> scope = std::nullopt);
// "Tool call ID must be 1-48 visible ASCII bytes" unless it is.
AppResult<void> check_tool_call_id(std::string_view tool_call_id);

// An agent generation's admission for application work; revoking it refuses
// every caller that shares its flag from then on.
class GenerationAuthority {
public:
    static AppResult<GenerationAuthority> create(std::uint64_t workspace_id, std::uint64_t agent_id,
                                                 std::uint64_t agent_generation);
    void revoke() const { flag_->store(false); }
    const std::shared_ptr<std::atomic<bool>>& flag() const { return flag_; }
    std::uint64_t workspace_id() const { return workspace_id_; }
    std::uint64_t agent_id() const { return agent_id_; }
    std::uint64_t agent_generation() const { return agent_generation_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::uint64_t workspace_id_ = 0, agent_id_ = 0, agent_generation_ = 0;
};

// The agent on whose behalf a request runs: the one trusted agent identity
// of connections, its admission flag the session handle it was issued with.
// Without a flag the caller is always admitted.
struct TrustedCaller {
    std::string display_name;
    std::uint64_t workspace_id = 0;
    std::uint64_t agent_id = 0;
    std::uint64_t agent_generation = 0;
    std::shared_ptr<std::atomic<bool>> admission;
};
// An admitted generation a caller carries; the owner's own caller has none.
struct CallerAdmission {
    std::uint64_t agent_generation = 0;
    std::shared_ptr<std::atomic<bool>> flag;
};
// Checks the ids (nonzero) and the display name ("agent display name", 120 bytes).
AppResult<TrustedCaller> new_trusted_caller(std::uint64_t workspace_id, std::uint64_t agent_id,
                                            std::string display_name, std::optional<CallerAdmission> admission);
// The same, for the generation the authority admits.
AppResult<TrustedCaller> make_trusted_caller(std::string display_name, const GenerationAuthority& authority);

// "Agent generation <N> is no longer admitted for application work" once the
// flag is cleared, with the caller's class.
AppResult<void> check_generation_admitted(const std::shared_ptr<std::atomic<bool>>& flag,
                                          std::uint64_t agent_generation, OutcomeClass outcome);
AgentIdentity build_session_identity(const TrustedCaller& caller);

// How a connect reaches the external application, with what the owner supplies.
struct ConnectRequest {
    ConnectMode mode = ConnectMode::Discover;
    std::optional<std::string> discovery_path;
    std::optional<std::string> credential_path;
    std::optional<Pairing> pairing;
};

struct ForgetResult {
    OutcomeClass outcome = OutcomeClass::Uncertain;
    OutcomeClass disconnect_outcome = OutcomeClass::Uncertain;
    std::optional<std::string> message;
};

// An admitted session and whether this call opened it.
struct AdmittedSession {
    SessionHandle handle;
    bool fresh = false;
};

// The outcome of an invoke answer for the session it was sent in.
InvocationOutcome complete_invocation(const SidecarResponse& answer, const SessionHandle& handle,
                                              std::string_view action_request_id);

// "<code>: <message>" of the answer's error body, with the answer's class.
ApplicationFailure sidecar_response_failure(const SidecarResponse& answer);
// An answer that is not `ok` with the `expected` outcome: a refusal as
// above, or, for an `ok` answer of another outcome, what the sidecar said of
// `command` instead, uncertain.
ApplicationFailure sidecar_outcome_failure(const SidecarResponse& answer, std::string_view command,
                                           OutcomeClass expected);

struct QueuedFailure {
    std::string connection_id;
    ConnectionDispatchOutcome outcome;
};
struct FailurePoll {
    std::vector<QueuedFailure> failures;
    std::size_t still_queued = 0;
    bool dropped = false;
};

class ApplicationRuntime {
public:
    static AppResult<std::unique_ptr<ApplicationRuntime>> create(std::uint64_t workspace_id,
                                                                 std::chrono::nanoseconds request_timeout);
    ApplicationRuntime(const ApplicationRuntime&) = delete;
    ApplicationRuntime& operator=(const ApplicationRuntime&) = delete;

    std::uint64_t workspace_id() const { return workspace_id_; }
    std::chrono::nanoseconds request_timeout() const { return request_timeout_; }

    AppResult<void> register_runtime_connection(const ConnectionRegistration& registration, SidecarLaunch launch,
                                                CapabilityRequest capabilities);
    AppResult<ConnectionSpecification> snapshot_connection_specification(std::string_view connection_id) const;
    // Sends only while the connection's registration is still `incarnation`;
    // a failed exchange reaps stopped sidecars before it is returned.
    AppResult<SidecarResponse> send_under_registration(std::string_view connection_id, std::uint64_t incarnation,
                                                       const SidecarRequest& request);
    // Stops the sidecar and fails the connection with the reason, when the
    // registration is still `incarnation`; else nothing happens.
    AppResult<void> fail_connection(std::string_view connection_id, std::uint64_t incarnation,
                                    std::string_view reason);
    AppResult<void> handle_stopped_sidecars(const std::vector<std::pair<std::string, std::string>>& stopped);
    void enqueue_connection_failures(std::string_view connection_id, const std::vector<PendingInvocation>& ended,
                                     SettlementOccasion occasion);
    AppResult<FailurePoll> poll_runtime_failures(std::size_t limit);
    AppResult<void> reap_stopped_sidecars();
    std::optional<std::string> stop_notice(std::string_view connection_id) const;

    // ---- lifecycle: each reads the incarnation once and checks it again
    // before it applies an answer ----
    // Stores the new capability request once the connect has begun.
    AppResult<SidecarResponse> connect_application_connection(std::string_view connection_id,
                                                              std::string_view request_id,
                                                              const ConnectRequest& connect,
                                                              CapabilityRequest capabilities);
    AppResult<SidecarResponse> connect_keeping_capabilities(std::string_view connection_id,
                                                            std::string_view request_id, const ConnectRequest& connect);
    AppResult<SidecarResponse> disconnect_application_connection(std::string_view connection_id,
                                                                 std::string_view request_id);
    AppResult<SidecarResponse> complete_disconnect(std::string_view connection_id, std::string_view request_id,
                                                   std::uint64_t incarnation);
    AppResult<ForgetResult> forget_application_connection(std::string_view connection_id,
                                                          std::string_view request_id);

    // The model and the sidecars, for the owner and the tools, each behind its lock.
    template <class F> auto with_model(F&& f) {
        std::lock_guard lock(model_mutex_);
        return f(model_);
    }
    template <class F> auto with_model(F&& f) const {
        std::lock_guard lock(model_mutex_);
        return f(std::as_const(model_));
    }
    SidecarTable& sidecars() { return sidecars_; }
    std::mutex& admission_stripe(std::string_view connection_id, std::uint64_t agent_id);

    // ---- sessions: one per (connection, agent), opened at the sidecar on
    // the first request that needs it ----
    AppResult<AdmittedSession> admit_application_session(const TrustedCaller& caller, std::string_view connection_id,
                                                         std::string_view tool_call_id);
    AppResult<void> refresh_session_actions(const TrustedCaller& caller, const SessionHandle& handle,
                                            std::string_view tool_call_id, std::string_view step);
    // Nothing without a handle; else the sidecar's answer to close_session.
    AppResult<std::optional<SidecarResponse>> close_session_at_sidecar(const std::optional<SessionHandle>& handle,
                                                                       std::uint64_t agent_id,
                                                                       std::string_view request_id,
                                                                       std::string_view reason);
    // The same after checking the request ID and the reason (at most 512 bytes).
    AppResult<std::optional<SidecarResponse>> close_session_with_reason(const std::optional<SessionHandle>& handle,
                                                                        std::uint64_t agent_id,
                                                                        std::string_view request_id,
                                                                        std::string_view reason);

    // ---- agents' access ----
    // Denies the agent and withdraws and closes its session (nothing is sent
    // without one).
    AppResult<std::optional<SidecarResponse>> deny_agent_access(std::string_view connection_id,
                                                                std::uint64_t agent_id,
                                                                std::string_view request_id,
                                                                std::string_view reason);
    AppResult<std::optional<SidecarResponse>> deny_removed_agent_access(std::string_view connection_id,
                                                                        std::uint64_t agent_id,
                                                                        std::string_view request_id);
    // Whether the agent had been denied.
    AppResult<bool> restore_agent_access(std::string_view connection_id, std::uint64_t agent_id);
    // Closes the agent's session; its access stays.
    AppResult<std::optional<SidecarResponse>> close_agent_session(std::string_view connection_id,
                                                                  std::uint64_t agent_id,
                                                                  std::string_view request_id,
                                                                  std::string_view reason);
    AppResult<std::optional<SessionHandle>> revoke_agent_session(std::string_view connection_id,
                                                                 std::uint64_t agent_id);

    // ---- the agents' tools ----
    // Admits the call (workspace, generation, tool call ID), reaps stopped
    // sidecars, reads the arguments, admits the session and runs the tool.
    AppResult<ApplicationDispatchOutput> dispatch_application_tool(const TrustedCaller& caller,
                                                                   std::string_view tool_name,
                                                                   std::string_view tool_call_id,
                                                                   const json::Value& arguments);
    AppResult<ObservationPage> observe_application_session(const TrustedCaller& caller, const SessionHandle& handle,
                                                           std::string_view tool_call_id,
                                                           std::uint64_t after_revision, std::uint64_t limit);
    AppResult<InvocationOutcome> invoke_application_action(const TrustedCaller& caller, const SessionHandle& handle,
                                                           std::string_view tool_call_id,
                                                           const InvokeArguments& arguments);

private:
    void remove_session(std::uint64_t agent_id, const SessionHandle& handle);
    void abandon_session_setup(std::uint64_t agent_id, const SessionHandle& handle, std::string_view tool_call_id);
    void retire_session_setup(std::uint64_t agent_id, const SessionHandle& handle, std::string_view tool_call_id);
    AppResult<SidecarResponse> run_connect(std::string_view connection_id, std::string_view request_id,
                                           const ConnectRequest& connect, std::optional<CapabilityRequest> capabilities);

    ApplicationRuntime(std::uint64_t workspace_id, std::chrono::nanoseconds timeout)
        : workspace_id_(workspace_id), request_timeout_(timeout) {}

    std::array<std::mutex, 64> stripes_;
    const std::uint64_t workspace_id_;
    const std::chrono::nanoseconds request_timeout_;
    // No lock here has a poisoned state: a thread that throws while holding
    // one releases it on unwinding, and every operation leaves its data whole
    // before it can throw, so no "runtime state is unavailable" failure can arise.
    mutable std::mutex model_mutex_;
    ApplicationRegistry model_;
    SidecarTable sidecars_;  // locked inside
    mutable std::shared_mutex spec_mutex_;
    std::map<std::string, ConnectionSpecification, std::less<>> specs_;
    std::mutex queue_mutex_;
    std::deque<QueuedFailure> queue_;
    std::atomic<bool> dropped_{false};
    mutable std::mutex notice_mutex_;
    std::map<std::string, std::string, std::less<>> notices_;
};

}  // namespace vantoril::applications
