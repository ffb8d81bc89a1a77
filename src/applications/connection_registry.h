#pragma once
// The in-memory registry of one application runtime's connections: their
// registrations and phases, the agents' sessions with their generations and
// grants, each session's action catalogue, pending invocations and observation
// buffer. Plain synchronous operations; the runtime calls them under its lock.
// Every failure is one text and leaves the registry as it was (admission's
// generation counter aside).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/value.h"

namespace vantoril::applications {

inline constexpr std::size_t kConnectionLimit = 32;
inline constexpr std::size_t kSessionLimit = 64;
inline constexpr std::size_t kCapabilityLimit = 64;
inline constexpr std::size_t kActionLimit = 256;
inline constexpr std::size_t kPendingInvocationLimit = 8;
inline constexpr std::size_t kObservationBufferLimit = 128;
inline constexpr std::size_t kObservationPageLimit = 64;
inline constexpr std::size_t kArgumentsBytes = 32768;
inline constexpr std::size_t kObservationBytes = 32768;
inline constexpr std::size_t kLastErrorBytes = 1024;

// What the registry keeps of a connection's configuration.
struct ConnectionRegistration {
    std::uint64_t workspace_id = 0;
    std::string connection_id;
    std::string display_name;
    std::string runner_key;
    bool allow_all_workspace_agents = true;
    std::set<std::uint64_t> allowed_agents;
    std::set<std::uint64_t> denied_agents;
    bool operator==(const ConnectionRegistration&) const = default;
};
ConnectionRegistration make_connection_registration(const ConnectionConfig& config);
// Not denied, and allow-all or allowed.
bool is_eligible(const ConnectionRegistration& registration, std::uint64_t agent_id);

// Names one session from outside the registry.
struct SessionRef {
    std::string connection_id;
    std::string session_id;
    std::string stream_id;
    std::uint64_t generation = 0;
    std::uint64_t incarnation = 0;
    bool operator==(const SessionRef&) const = default;
};

struct PendingInvocation {
    std::string request_id;
    std::string session_id;
    std::string action_name;
    std::uint64_t generation = 0;
    std::uint64_t definition_revision = 0;
    bool operator==(const PendingInvocation&) const = default;
};

struct ApplicationSession {
    std::string stream_id;
    std::deque<ApplicationObservation> observations;  // oldest first
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    std::set<std::string> requested_capabilities;
    std::set<std::string> granted_capabilities;
    std::uint64_t catalogue_revision = 0;
    std::map<std::string, AdvertisedAction> catalogue;
    std::uint64_t current_revision = 0;
    std::map<std::string, PendingInvocation> pending;
    bool active = false;
    bool resync_required = false;
};

// A connection's lifecycle state, one byte; its words are the phase that
// listings and views show.
using ConnectionState = ConnectionPhase;

struct ConnectionEntry {
    ConnectionRegistration registration;
    ConnectionState state = ConnectionState::Disconnected;
    std::optional<std::string> last_error;
    std::uint64_t incarnation = 0;
    std::map<std::uint64_t, std::uint64_t> generations;  // agent -> last session generation handed out
    std::map<std::string, ApplicationSession> sessions;
};

// Passes 0-64 bounded tokens named "capability", none repeated.
Result<void> validate_capability_list(const std::vector<std::string>& capabilities);

class ApplicationRegistry {
public:
    // ---- connections ----
    Result<std::uint64_t> register_application_connection(ConnectionRegistration registration);
    Result<ConnectionEntry*> find_owned_connection(std::uint64_t owner_workspace, std::string_view connection_id);
    Result<const ConnectionEntry*> find_caller_connection(std::uint64_t caller_workspace,
                                                          std::string_view connection_id) const;
    Result<std::uint64_t> registration_incarnation_of(std::uint64_t owner_workspace, std::string_view connection_id) const;
    Result<void> mark_connection_connecting(std::uint64_t owner_workspace, std::string_view connection_id);
    Result<void> mark_connection_connected(std::uint64_t owner_workspace, std::string_view connection_id);
    // End every session; their pending invocations come back in session-ID, then request-ID order.
    Result<std::vector<PendingInvocation>> mark_connection_failed(std::uint64_t owner_workspace,
                                                                  std::string_view connection_id, std::string_view error);
    Result<std::vector<PendingInvocation>> mark_connection_disconnected(std::uint64_t owner_workspace,
                                                                        std::string_view connection_id);
    Result<void> forget_application_connection(std::uint64_t owner_workspace, std::string_view connection_id);
    std::vector<ConnectionSummary> list_connections_for_caller(std::uint64_t caller_workspace,
                                                               std::uint64_t agent_id) const;

    // ---- sessions and grants ----
    Result<SessionRef> admit_application_session(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                 std::string_view connection_id,
                                                 const std::vector<std::string>& requested_capabilities);
    Result<const ApplicationSession*> resolve_session_for_caller(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                                 const SessionRef& ref) const;
    Result<ApplicationSession*> resolve_session_for_caller_mut(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                               const SessionRef& ref);
    Result<void> apply_session_grant(std::uint64_t caller_workspace, std::uint64_t agent_id, const SessionRef& ref,
                                     const std::vector<std::string>& granted_capabilities);
    Result<void> close_application_session(std::uint64_t caller_workspace, std::uint64_t agent_id, const SessionRef& ref);
    Result<std::optional<SessionRef>> revoke_agent_session(std::uint64_t owner_workspace, std::string_view connection_id,
                                                           std::uint64_t agent_id);

    // ---- action catalogue ----
    Result<void> apply_action_catalogue(std::uint64_t caller_workspace, std::uint64_t agent_id, const SessionRef& ref,
                                        std::uint64_t revision, std::vector<AdvertisedAction> actions);
    Result<std::vector<AdvertisedAction>> list_session_actions(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                               const SessionRef& ref) const;

    // ---- invocations and observations ----
    Result<PendingInvocation> begin_action_invocation(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                      const SessionRef& ref, std::string_view request_id,
                                                      std::string_view action_name, std::uint64_t definition_revision,
                                                      const json::Value& arguments);
    Result<PendingInvocation> complete_action_invocation(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                         const SessionRef& ref, PendingInvocation invocation);
    // Ends an invocation that failed after it was entered as pending, on any
    // path: its entry is removed wherever the session still holds it (by the
    // connection, session ID and generation alone), and the failed outcome is
    // the answer whether or not the session is still there.
    ApplicationRequestOutcome fail_action_invocation(std::string_view connection_id, const PendingInvocation& invocation,
                                                     OutcomeClass outcome, std::string_view message);
    Result<void> record_application_observation(std::string_view connection_id, std::string_view session_id,
                                                std::uint64_t generation, ApplicationObservation observation);
    Result<ObservationPage> read_application_observations(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                          const SessionRef& ref, std::uint64_t after_revision,
                                                          std::uint64_t limit) const;

    const std::map<std::string, ConnectionEntry, std::less<>>& connections() const { return connections_; }

private:
    static void end_sessions(ConnectionEntry& entry, std::vector<PendingInvocation>& ended);

    std::map<std::string, ConnectionEntry, std::less<>> connections_;
    std::uint64_t last_incarnation_ = 0;
};

// What an invocation still pending when its sidecar stopped, or when its
// connection was closed, is answered with.
inline constexpr std::string_view kSidecarClosedOutcome =
    "Sidecar closed before the application outcome was reconciled; do not replay with a new request ID";
inline constexpr std::string_view kConnectionClosedOutcome =
    "Application connection closed before the outcome was reconciled; do not replay with a new request ID";

// Why a connection's pending invocations were ended without their outcome.
enum class SettlementOccasion : std::uint8_t { SidecarStopped, ConnectionClosed };

// One uncertain outcome, without a result, for each invocation handed back
// when its connection failed or disconnected (each was sent and may have
// taken effect), in the order given: sessions by key, then request IDs.
std::vector<ConnectionDispatchOutcome> settle_pending_requests(std::string_view connection_id,
                                                               const std::vector<PendingInvocation>& ended,
                                                               SettlementOccasion occasion);

}  // namespace vantoril::applications
