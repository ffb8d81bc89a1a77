#include "workspace_net/gateway_client.h"

#include <openssl/rand.h>

#include <limits>

#include "account/discovery_runtime.h"
#include "account/login_runtime.h"
#include "account/product_login.h"
#include "account/sign_in_request.h"
#include "base/clock.h"
#include "base/sha256.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "workspace_net/gateway_records.h"

namespace vantoril::workspace_net {
namespace {

using ExchangeAction = ExchangeRequest::Action;
using NK = ConnectionFailure::Kind;
using Clock = std::chrono::steady_clock;

std::string raw_sha256(std::string_view text) {
    const std::string hex = base::sha256_hex(text);
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

WorkspaceSignIn workspace_sign_in(const account::ProductApiSession& session, const account::HostContext& context) {
    WorkspaceSignIn out;
    out.is_current = [session] { return account::product_session_is_current(session); };
    // A token about to lapse is renewed first, so no signed request carries one
    // that expires on its way; envelopes are built on a blocking worker.
    out.run_session_exchange = [session](const std::function<void(const std::string& token)>& exchange) {
        return !account::run_with_product_session(session, kTokenRefreshMarginSeconds, exchange);
    };
    if (session.login) out.principal = session.login->snapshot().subject;
    out.device_id = context.device_id;
    out.identity = context.identity;
    out.anchor = context.anchor;
    return out;
}

ExchangeRequest ExchangeRequest::lookup(std::string workspace_id) {
    ExchangeRequest r;
    r.action = ExchangeAction::Lookup;
    r.workspace_id = std::move(workspace_id);
    return r;
}
ExchangeRequest ExchangeRequest::offer(std::string workspace_id, std::string host_incarnation, std::string sdp) {
    ExchangeRequest r;
    r.action = ExchangeAction::Offer;
    r.workspace_id = std::move(workspace_id);
    r.host_incarnation = std::move(host_incarnation);
    r.sdp = std::move(sdp);
    return r;
}
ExchangeRequest ExchangeRequest::pending_device() {
    ExchangeRequest r;
    r.action = ExchangeAction::PendingDevice;
    return r;
}
ExchangeRequest ExchangeRequest::answer(std::string session_id, std::string sdp) {
    ExchangeRequest r;
    r.action = ExchangeAction::Answer;
    r.session_id = std::move(session_id);
    r.sdp = std::move(sdp);
    return r;
}
ExchangeRequest ExchangeRequest::poll(std::string session_id) {
    ExchangeRequest r;
    r.action = ExchangeAction::Poll;
    r.session_id = std::move(session_id);
    return r;
}
ExchangeRequest ExchangeRequest::renew(std::string session_id) {
    ExchangeRequest r;
    r.action = ExchangeAction::Renew;
    r.session_id = std::move(session_id);
    return r;
}
ExchangeRequest ExchangeRequest::close(std::string session_id) {
    ExchangeRequest r;
    r.action = ExchangeAction::Close;
    r.session_id = std::move(session_id);
    return r;
}

std::string write_exchange_request(const ExchangeRequest& r) {
    static const char* const names[] = {"lookup", "offer", "pending", "pending_device",
                                        "answer", "poll",  "renew",   "close"};
    std::string out = "{\"action\":";
    json::append_json_string(out, names[static_cast<int>(r.action)]);
    auto member = [&](const char* key, const std::string& value) {
        out += ",\"";
        out += key;
        out += "\":";
        json::append_json_string(out, value);
    };
    switch (r.action) {
        case ExchangeAction::Lookup:
        case ExchangeAction::Pending: member("workspace_id", r.workspace_id); break;
        case ExchangeAction::Offer:
            member("workspace_id", r.workspace_id);
            member("host_incarnation", r.host_incarnation);
            member("sdp", r.sdp);
            break;
        case ExchangeAction::PendingDevice: break;
        case ExchangeAction::Answer:
            member("session_id", r.session_id);
            member("sdp", r.sdp);
            break;
        case ExchangeAction::Poll:
        case ExchangeAction::Renew:
        case ExchangeAction::Close: member("session_id", r.session_id); break;
    }
    out += "}";
    return out;
}

const char* operation_label(ExchangeAction action) {
    static const char* const labels[] = {"lookup", "offer", "pending", "pending", "answer", "poll", "renew", "close"};
    return labels[static_cast<int>(action)];
}

std::optional<std::uint64_t> service_now_ms(const account::ServerClockAnchor& anchor) {
    const auto value = anchor.get();
    if (!value) return std::nullopt;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - value->second).count();
    return saturating_add(value->first, elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed));
}

namespace {

NetworkResult<std::string> sign_exchange_envelope(const WorkspaceSignIn& sign_in, std::string_view request_text,
                                                  std::uint64_t request_id, const std::string& token) {
    const auto service_ms = sign_in.anchor ? service_now_ms(*sign_in.anchor) : std::nullopt;
    if (!service_ms) return ConnectionFailure::of(NK::ServerTimingUnavailable);
    const std::uint64_t timestamp = *service_ms / 1000;
    unsigned char nonce_bytes[16];
    if (RAND_bytes(nonce_bytes, sizeof nonce_bytes) != 1) return ConnectionFailure::of(NK::Unavailable);
    const std::string nonce =
        account::encode_base64url(std::string_view(reinterpret_cast<const char*>(nonce_bytes), sizeof nonce_bytes));
    const std::string proof_text = account::build_device_proof_text(
        "POST", "/v1/workspace-sessions/exchange", raw_sha256(request_text), raw_sha256(token), sign_in.device_id,
        timestamp, nonce);
    const auto signature = account::sign_with_device_identity(sign_in.identity, proof_text);
    if (!signature) return ConnectionFailure::of(NK::Unauthorized);
    const std::string proof = account::encode_base64url(std::span<const std::uint8_t>(signature->data(), signature->size()));

    json::TextWriter w(json::TextForm::Compact);
    w.begin_object();
    w.key("authorization");
    w.string("Bearer " + token);
    w.key("body");
    w.string(request_text);
    w.key("device");
    w.string(sign_in.device_id);
    w.key("nonce");
    w.string(nonce);
    w.key("proof");
    w.string(proof);
    w.key("request_id");
    w.u64(request_id);
    w.key("timestamp");
    w.string(std::to_string(timestamp));
    w.end_object();
    return w.take();
}

}  // namespace

NetworkResult<std::string> build_exchange_envelope(const WorkspaceSignIn& sign_in, std::string_view request_text,
                                                   std::uint64_t request_id) {
    if (!sign_in.is_current || !sign_in.is_current()) return ConnectionFailure::of(NK::Unauthorized);
    std::optional<NetworkResult<std::string>> built;
    const auto exchange = [&](const std::string& token) {
        built = sign_exchange_envelope(sign_in, request_text, request_id, token);
    };
    if (!sign_in.run_session_exchange || !sign_in.run_session_exchange(exchange) || !built)
        return ConnectionFailure::of(NK::Unauthorized);
    return std::move(*built);
}

ConnectionFailure classify_exchange_refusal(ExchangeAction action, std::uint16_t status,
                                            const std::optional<std::string>& error) {
    if (status == 403 && error == "missing_scope") return ConnectionFailure::of(NK::MissingScope);
    if (status == 404 && error == "not_found") {
        switch (action) {
            case ExchangeAction::Lookup:
            case ExchangeAction::Offer:
            case ExchangeAction::Pending:
                return ConnectionFailure::of(NK::WorkspaceGone);
            case ExchangeAction::Answer:
            case ExchangeAction::Poll:
            case ExchangeAction::Close:
                return ConnectionFailure::of(NK::SessionGone);
            default: break;
        }
    }
    if (status == 429 && error == "capacity") return ConnectionFailure::of(NK::Capacity);
    return ConnectionFailure::refused(status);
}

std::string network_error_name(const ConnectionFailure& e) {
    // In the kinds' declaration order; Refused and Native carry a value.
    static const char* const names[] = {"Unavailable",       "GatewayUnavailable", "SendFailed",
                                        "ReplyTimeout",      "SocketClosed",       "InvalidResponse",
                                        "Unauthorized",      "MissingScope",       "ServerTimingUnavailable",
                                        "SessionGone",       "WorkspaceGone",      "Capacity",
                                        "HostAnswerTimeout", "GatheringFailed",    "PeerConnectionFailed"};
    static_assert(std::size(names) == static_cast<std::size_t>(NK::Refused));
    if (e.kind == NK::Native) return "Native(" + transport_error_name(e.native) + ")";
    if (e.kind == NK::Refused) return "Refused(" + std::to_string(e.status) + ")";
    return names[static_cast<std::size_t>(e.kind)];
}

NetworkResult<std::unique_ptr<GatewayConnection>> open_gateway_connection(
    const std::string& address, const WorkspaceSignIn& sign_in, ConnectionTrace::LineSink trace_sink,
    std::shared_ptr<const WaitInterrupt> interrupt) {
    const auto parsed = parse_gateway_address(address);
    if (!parsed) return ConnectionFailure::of(NK::InvalidResponse);
    if (!sign_in.is_current || !sign_in.is_current()) return ConnectionFailure::of(NK::Unauthorized);
    auto trace = new_connection_trace(std::move(trace_sink));
    record_trace_event(*trace, "gateway_connect_start");
    GatewaySocketSettings settings;
    settings.ca_file = sign_in.gateway_ca_file;
    settings.interrupt = std::move(interrupt);
    auto socket = connect_workspace_gateway(*parsed, settings, Clock::now() + kGatewayConnectTimeout);
    if (!socket) return ConnectionFailure::of(NK::GatewayUnavailable);
    record_trace_event(*trace, "gateway_connected");
    auto connection = std::make_unique<GatewayConnection>();
    connection->socket = std::move(socket.value());
    connection->trace = std::move(trace);
    connection->sign_in = sign_in;
    return connection;
}

NetworkResult<std::string> receive_gateway_text(GatewayConnection& connection, Clock::time_point deadline) {
    GatewayRead read = connection.socket->receive(deadline);
    switch (read.kind) {
        case GatewayRead::Kind::Timeout: return ConnectionFailure::of(NK::ReplyTimeout);
        case GatewayRead::Kind::Closed: return ConnectionFailure::of(NK::SocketClosed);
        case GatewayRead::Kind::Binary: return ConnectionFailure::of(NK::InvalidResponse);
        case GatewayRead::Kind::Text: break;
    }
    return std::move(read.text);
}

NetworkResult<ExchangeResponse> run_exchange_request(GatewayConnection& c, const ExchangeRequest& request,
                                                     std::optional<Clock::time_point> overall) {
    const char* label = operation_label(request.action);
    const auto started = Clock::now();
    auto capped = [&](Clock::time_point t) { return overall ? std::min(t, *overall) : t; };
    auto finish = [&](NetworkResult<ExchangeResponse> result) -> NetworkResult<ExchangeResponse> {
        if (overall && Clock::now() >= *overall) return result;  // abandoned: no trace line
        if (c.socket->interrupted()) return result;              // stopped, not failed
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        std::string line = std::string("gateway operation=") + label + " elapsed_ms=" + std::to_string(elapsed);
        if (!result) {
            record_trace_event(*c.trace, line + " error=" + network_error_name(result.error()));
            return result;
        }
        std::optional<std::string> session;
        const bool waiting = std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, ExchangeWaiting>) session = v.session_id;
                else if constexpr (requires { v.grant; }) session = v.grant.session_id;
                return std::is_same_v<T, ExchangeWaiting>;
            },
            result->value);
        if (waiting && (request.action == ExchangeAction::Poll || request.action == ExchangeAction::Pending ||
                        request.action == ExchangeAction::PendingDevice))
            return result;
        // The session id itself never reaches a trace, only a fingerprint: the
        // first 8 bytes of its SHA-256 as 16 hexadecimal digits.
        record_trace_event(*c.trace, line + " outcome=ok session=" +
                        (session ? base::sha256_hex(*session).substr(0, 16) : std::string()));
        return result;
    };

    const std::string text = write_exchange_request(request);
    if (text.size() > kMaxRequestBytes) return finish(ConnectionFailure::of(NK::InvalidResponse));
    if (c.next_request_id == std::numeric_limits<std::uint64_t>::max())
        return finish(ConnectionFailure::of(NK::InvalidResponse));
    const std::uint64_t id = c.next_request_id++;
    // Signing takes the sign-in's locks; it runs here on the connection's own
    // thread, which nothing else shares, so no worker is needed for it.
    auto envelope = build_exchange_envelope(c.sign_in, text, id);
    if (!envelope) return finish(envelope.error());
    if (envelope->size() > kMaxEnvelopeBytes) return finish(ConnectionFailure::of(NK::InvalidResponse));
    if (!c.socket->send_text(*envelope, capped(Clock::now() + kGatewaySendTimeout)))
        return finish(ConnectionFailure::of(NK::SendFailed));
    auto received = receive_gateway_text(c, capped(Clock::now() + kGatewayReplyTimeout));
    if (!received) return finish(received.error());
    const std::string& reply_text = *received;
    auto reply = read_gateway_reply(reply_text);
    if (!reply) return finish(ConnectionFailure::of(NK::InvalidResponse));
    if (reply->request_id != id) return finish(ConnectionFailure::of(NK::Unauthorized));
    if (!c.sign_in.is_current || !c.sign_in.is_current()) return finish(ConnectionFailure::of(NK::Unauthorized));
    if (reply->status == 200) {
        auto response = read_exchange_reply_body(reply_text);
        if (!response) return finish(ConnectionFailure::of(NK::InvalidResponse));
        return finish(std::move(response.value()));
    }
    std::optional<std::string> error;
    if (const json::Value* e = reply->body.find("error"); e && e->is_string()) error = e->as_string();
    return finish(classify_exchange_refusal(request.action, reply->status, error));
}

void close_gateway_session(GatewayConnection& c) {
    auto session = std::move(c.open_session_id);
    c.open_session_id.reset();
    if (!session) return;
    (void)run_exchange_request(c, ExchangeRequest::close(*session), Clock::now() + std::chrono::seconds(3));
}

Contract<AdmissionExpectation> validate_session_grant(const SessionGrantWire& g) {
    const std::pair<const std::string*, std::pair<std::size_t, const char*>> texts[] = {
        {&g.principal, {96, "principal"}},
        {&g.source_device, {64, "device"}},
        {&g.destination_device, {64, "device"}},
        {&g.workspace_id, {64, "workspace"}},
        {&g.host_incarnation, {64, "host incarnation"}},
        {&g.peer_fingerprint, {128, "peer fingerprint"}},
    };
    for (const auto& [text, rule] : texts)
        if (!is_identifier_text(*text, rule.first)) return invalid_identifier(rule.second);
    AdmissionExpectation x;
    x.principal = g.principal;
    x.source_device = g.source_device;
    x.destination_device = g.destination_device;
    x.workspace_id = g.workspace_id;
    x.host_incarnation = g.host_incarnation;
    x.peer_fingerprint = g.peer_fingerprint;
    x.connection_epoch = g.connection_epoch;
    x.operation = 1;
    return x;
}

NetworkResult<SessionGrant> localize_session_grant(const WorkspaceSignIn& sign_in, const SessionGrantWire& grant) {
    const auto service_now = sign_in.anchor ? service_now_ms(*sign_in.anchor) : std::nullopt;
    if (!service_now) return ConnectionFailure::of(NK::ServerTimingUnavailable);
    if (grant.expires_at_ms <= grant.issued_at_ms || grant.expires_at_ms - grant.issued_at_ms > kMaxGrantLifetimeMs)
        return ConnectionFailure::of(TransportError::of(contract_error(ContractViolationKind::InvalidLifetime)));
    if (*service_now >= grant.expires_at_ms)
        return ConnectionFailure::of(TransportError::of(contract_error(ContractViolationKind::Expired)));
    const std::uint64_t reference = std::max(*service_now, grant.issued_at_ms);
    const std::uint64_t local_now = monotonic_now_ms();
    SessionGrantWire local = grant;
    const std::uint64_t before = reference - grant.issued_at_ms;
    local.issued_at_ms = local_now > before ? local_now - before : 0;
    local.expires_at_ms = saturating_add(local_now, grant.expires_at_ms - reference);
    auto built = build_session_grant(local);
    if (!built) return ConnectionFailure::of(TransportError::of(built.error()));
    return std::move(built.value());
}

}  // namespace vantoril::workspace_net
