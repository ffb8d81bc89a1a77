/*
 * Builds transport and connection errors and turns them into text. Each builder sets the kind
 * together with the field that belongs to it and leaves the others at their defaults, so the kind
 * must be looked at before a field is read. transport_error_name gives a short name for the kind,
 * while describe_connection_failure gives the sentence for the user and passes Native errors on to
 * transport_error_user_text.
 */
#include "workspace_net/network_errors.h"

namespace vantoril::workspace_net {

// For the kinds other than Contract: contract keeps its default here. The detail appears in
// neither of the texts made from the error.
TransportError TransportError::of(Kind kind, std::string detail) {
    TransportError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
}

// Sets the kind itself, so a violation is always stored under Contract, the one kind for which the
// text functions read it.
TransportError TransportError::of(ContractViolation error) {
    TransportError e;
    e.kind = Kind::Contract;
    e.contract = std::move(error);
    return e;
}

std::string transport_error_name(const TransportError& e) {
    // Has no default case, so a compiler that warns about unhandled enumerators can point out a
    // newly added kind. The return after the switch covers a value outside the enumeration.
    switch (e.kind) {
        case TransportError::Kind::Contract: return "Contract(" + contract_error_debug(e.contract) + ")";
        case TransportError::Kind::InvalidDescription: return "InvalidDescription";
        case TransportError::Kind::InvalidFrame: return "InvalidFrame";
        case TransportError::Kind::WebRtc: return "WebRtc";
        case TransportError::Kind::Timeout: return "Timeout";
        case TransportError::Kind::Closed: return "Closed";
        case TransportError::Kind::RelayNotConfigured: return "RelayNotConfigured";
        case TransportError::Kind::RelayNotObserved: return "RelayNotObserved";
    }
    return "Unknown";
}

// For kinds that carry nothing else; Native and Refused have their own builders, which fill native
// and status.
ConnectionFailure ConnectionFailure::of(Kind kind) {
    ConnectionFailure e;
    e.kind = kind;
    return e;
}

// Keeps the whole transport error, so the user text can still depend on the contract violation
// inside it.
ConnectionFailure ConnectionFailure::of(TransportError error) {
    ConnectionFailure e;
    e.kind = Kind::Native;
    e.native = std::move(error);
    return e;
}

ConnectionFailure ConnectionFailure::refused(std::uint16_t status) {
    ConnectionFailure e;
    e.kind = Kind::Refused;
    e.status = status;
    return e;
}

std::string transport_error_user_text(const TransportError& e) {
    // Two violations have their own sentence; the others leave this block and end at the general
    // retry text.
    if (e.kind == TransportError::Kind::Contract) {
        if (e.contract.kind == ContractViolationKind::NotYetValid)
            return "The device clock is behind the session clock; connection cannot be verified.";
        if (e.contract.kind == ContractViolationKind::Expired)
            return "The connection authorization expired during negotiation. Retrying…";
    }
    if (e.kind == TransportError::Kind::RelayNotConfigured)
        return "A relay connection is required but has not been configured.";
    return "Connection interrupted. Retrying…";
}

std::string describe_connection_failure(const ConnectionFailure& e) {
    using K = ConnectionFailure::Kind;
    // Shared by the Unauthorized kind and a refusal with status 401, so both show the same words.
    static const char* const unauthorized =
        "The remote connection could not authenticate the current account or device session.";
    switch (e.kind) {
        // A Native failure holding an Expired contract violation, for example, comes out as the
        // sentence about the expired authorization.
        case K::Native: return transport_error_user_text(e.native);
        case K::Unavailable: return "Connection interrupted. Retrying…";
        case K::GatewayUnavailable: return "The signaling connection could not be opened. Retrying…";
        case K::SendFailed: return "The signaling connection closed before sending the request. Retrying…";
        case K::ReplyTimeout: return "The signaling service did not answer in time. Retrying…";
        case K::SocketClosed: return "The signaling service closed the connection. Retrying…";
        case K::InvalidResponse: return "The remote connection could not be verified. Retrying…";
        case K::Unauthorized: return unauthorized;
        case K::MissingScope:
            return "This login lacks the remote-workspace permission (workspace.session.create). Authorize the "
                   "updated app to add that permission.";
        case K::ServerTimingUnavailable: return "Refreshing connection authorization from the server…";
        case K::SessionGone: return "The connection request expired or was closed by the other device. Retrying…";
        case K::WorkspaceGone: return "This workspace is no longer available in the remote directory.";
        case K::Capacity: return "Previous remote sessions are still occupying connection slots. Retrying…";
        case K::HostAnswerTimeout: return "The host did not answer the connection request. Retrying…";
        case K::GatheringFailed: return "Could not gather WebRTC network addresses. Retrying…";
        case K::PeerConnectionFailed:
            return "The host answered, but WebRTC could not establish a data connection. Retrying…";
        case K::Refused:
            // status has a meaning only for this kind. 429 gives the sentence about limited
            // requests, while a status not listed, such as 500, gives the general one.
            switch (e.status) {
                case 401: return unauthorized;
                case 403: return "The server refused remote workspace access. Host permissions have not been received.";
                case 404: return "The signaling endpoint could not be found.";
                case 409: return "The remote session conflicts with current host state. Waiting for the host to reconnect.";
                case 429: return "The signaling service is limiting requests. Retrying…";
                default: return "Connection interrupted. Retrying…";
            }
    }
    // The inner switch returns for every status, so only a kind without a case above gets here.
    return "Connection interrupted. Retrying…";
}

}  // namespace vantoril::workspace_net
