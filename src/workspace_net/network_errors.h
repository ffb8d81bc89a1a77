#pragma once
// The error kinds of the peer network and their user sentences: NetworkError
// nests TransportError, which nests the transport's ContractError.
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
    ContractError contract;  // Contract
    std::string detail;      // WebRtc, InvalidDescription: for the trace, never shown
    bool operator==(const TransportError&) const = default;

    static TransportError of(Kind kind, std::string detail = {});
    static TransportError of(ContractError error);
};
std::string transport_error_name(const TransportError& error);

struct NetworkError {
    enum class Kind : std::uint8_t {
        Native,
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
    };
    Kind kind = Kind::Unavailable;
    TransportError native;     // Native
    std::uint16_t status = 0;  // Refused
    bool operator==(const NetworkError&) const = default;

    static NetworkError of(Kind kind);
    static NetworkError of(TransportError error);
    static NetworkError refused(std::uint16_t status);
};

std::string transport_error_user_text(const TransportError& error);
std::string network_error_user_text(const NetworkError& error);

template <class T>
using TransportResult = Result<T, TransportError>;
template <class T>
using NetworkResult = Result<T, NetworkError>;

}  // namespace vantoril::workspace_net
