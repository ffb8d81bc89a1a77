/*
 * Carries failures as plain comparable values: a kind tag plus payload fields, where a payload has
 * meaning for the kinds named beside it. TransportResult returns the inner error and NetworkResult
 * the outer one, whose native field holds a whole TransportError, so a transport failure can pass
 * up with its cause kept. The free functions turn either value into text.
 */
#pragma once
// The error kinds of the peer network and their user sentences: ConnectionFailure
// nests TransportError, which nests the transport's ContractViolation.
#include <cstdint>
#include <string>
#include <variant>

#include "workspace_net/transport_contract.h"

namespace vantoril::workspace_net {

struct TransportError {
    enum class Kind : std::uint8_t {
        Contract,
        InvalidDescription,
        InvalidFrame,
        WebRtc,
        Timeout,
        Closed,
        RelayNotConfigured,
        RelayNotObserved,
    };
    Kind kind = Kind::Closed;
    ContractViolation contract;  // Contract
    std::string detail;      // WebRtc, InvalidDescription: for the trace, never shown
    // Compares the payload too, so two WebRtc errors with different details are unequal.
    bool operator==(const TransportError&) const = default;

    static TransportError of(Kind kind, std::string detail = {});
    static TransportError of(ContractViolation error);
};
std::string transport_error_name(const TransportError& error);

struct ConnectionFailure {
    enum class Kind : std::uint8_t {
        Unavailable,
        GatewayUnavailable,
        SendFailed,
        ReplyTimeout,
        SocketClosed,
        InvalidResponse,
        Unauthorized,
        MissingScope,
        ServerTimingUnavailable,
        SessionGone,
        WorkspaceGone,
        Capacity,
        HostAnswerTimeout,
        GatheringFailed,
        PeerConnectionFailed,
        Refused,
        Native,
    };
    Kind kind = Kind::Unavailable;
    TransportError native;     // Native
    std::uint16_t status = 0;  // Refused
    // Member-wise, native included: two Refused failures with different status values are unequal.
    bool operator==(const ConnectionFailure&) const = default;

    static ConnectionFailure of(Kind kind);
    static ConnectionFailure of(TransportError error);
    static ConnectionFailure refused(std::uint16_t status);
};

std::string transport_error_user_text(const TransportError& error);
std::string describe_connection_failure(const ConnectionFailure& error);

template <class T>
using TransportResult = Result<T, TransportError>;
template <class T>
using NetworkResult = Result<T, ConnectionFailure>;

}  // namespace vantoril::workspace_net
