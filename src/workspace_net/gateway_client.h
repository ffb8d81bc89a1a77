#pragma once
// The signalling gateway client and the session exchange: requests travel as
// signed envelopes over one WebSocket, one round trip at a time, and every
// grant received is checked and moved onto the local clock before admission.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/device_identity.h"
#include "account/directory_client.h"
#include "workspace_net/connection_trace.h"
#include "workspace_net/gateway_socket.h"
#include "workspace_net/ice_configuration.h"
#include "workspace_net/network_errors.h"
#include "workspace_net/session_exchange_records.h"

namespace vantoril::account {
struct ProductApiSession;
struct HostContext;
}  // namespace vantoril::account

namespace vantoril::workspace_net {

// Runs one exchange step with the session's access token; false: the session
// could not be used (no reason is told apart).
using SessionExchangeRunner = std::function<bool(const std::function<void(const std::string& token)>& exchange)>;

// The product sign-in that signs every request: whether it is still the
// current one, its session exchange runner, this device's identity and the service clock.
struct WorkspaceSignIn {
    std::function<bool()> is_current;
    SessionExchangeRunner run_session_exchange;
    std::string principal;  // the signed-in account
    std::string device_id;
    account::DeviceIdentityMaterial identity;
    std::shared_ptr<account::ServerClockAnchor> anchor;
    std::optional<std::string> gateway_ca_file;  // none: the system's trust store
};
// An access token with this many seconds or fewer left is refreshed before it signs a request.
inline constexpr std::uint64_t kTokenRefreshMarginSeconds = 30;
WorkspaceSignIn workspace_sign_in(const account::ProductApiSession& session, const account::HostContext& context);

struct ExchangeRequest {
    enum class Action : std::uint8_t { Lookup, Offer, Pending, PendingDevice, Answer, Poll, Renew, Close };
    Action action = Action::Lookup;
    std::string workspace_id, host_incarnation, sdp, session_id;

    static ExchangeRequest lookup(std::string workspace_id);
    static ExchangeRequest offer(std::string workspace_id, std::string host_incarnation, std::string sdp);
    static ExchangeRequest pending_device();
    static ExchangeRequest answer(std::string session_id, std::string sdp);
    static ExchangeRequest poll(std::string session_id);
    static ExchangeRequest renew(std::string session_id);
    static ExchangeRequest close(std::string session_id);
};
// Compact JSON: "action" first, then the action's fields in their order.
std::string write_exchange_request(const ExchangeRequest& request);
const char* operation_label(ExchangeRequest::Action action);

inline constexpr std::size_t kMaxRequestBytes = 49'152;
inline constexpr std::size_t kMaxEnvelopeBytes = 65'536;
inline constexpr std::chrono::seconds kGatewayConnectTimeout{10};
inline constexpr std::chrono::seconds kGatewaySendTimeout{10};
inline constexpr std::chrono::seconds kGatewayReplyTimeout{12};

// The signed envelope of one request (members in byte order of their keys).
NetworkResult<std::string> build_exchange_envelope(const WorkspaceSignIn& sign_in, std::string_view request_text,
                                                   std::uint64_t request_id);
ConnectionFailure classify_exchange_refusal(ExchangeRequest::Action action, std::uint16_t status,
                                            const std::optional<std::string>& error);
// "ReplyTimeout", "Refused(404)", "Native(Contract(Expired))" and the like.
std::string network_error_name(const ConnectionFailure& error);

struct GatewayConnection {
    std::unique_ptr<GatewaySocket> socket;
    std::shared_ptr<ConnectionTrace> trace;
    WorkspaceSignIn sign_in;
    std::uint64_t next_request_id = 1;
    std::optional<std::string> open_session_id;
};

// `interrupt` ends the connect and every later wait of the connection at once
// (the connection is then of no further use).
NetworkResult<std::unique_ptr<GatewayConnection>> open_gateway_connection(
    const std::string& address, const WorkspaceSignIn& sign_in, ConnectionTrace::LineSink trace_sink = {},
    std::shared_ptr<const WaitInterrupt> interrupt = nullptr);
// The next text message: ReplyTimeout once the deadline passes, SocketClosed
// for an ended stream, a read error or a close frame, InvalidResponse for a
// binary or other frame; pings and pongs are passed over.
NetworkResult<std::string> receive_gateway_text(GatewayConnection& connection,
                                                std::chrono::steady_clock::time_point deadline);
// One round trip; `overall` caps the whole of it (an abandoned or interrupted
// round trip leaves no trace line).
NetworkResult<ExchangeResponse> run_exchange_request(
    GatewayConnection& connection, const ExchangeRequest& request,
    std::optional<std::chrono::steady_clock::time_point> overall = std::nullopt);
// Closes the connection's open session, if any, within 3 seconds; the outcome is ignored.
void close_gateway_session(GatewayConnection& connection);

// The grant's identity texts checked; the expectation it implies (operation 1).
Contract<AdmissionExpectation> validate_session_grant(const SessionGrantWire& grant);
// The grant's service times moved onto the transport clock, keeping its remaining lifetime.
NetworkResult<SessionGrant> localize_session_grant(const WorkspaceSignIn& sign_in, const SessionGrantWire& grant);
// The service time now from the anchor; none without one.
std::optional<std::uint64_t> service_now_ms(const account::ServerClockAnchor& anchor);

}  // namespace vantoril::workspace_net
