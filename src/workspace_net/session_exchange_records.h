#pragma once
// The signalling gateway's session-exchange replies and the session grant
// they carry, with the value rules every grant meets before it is admitted.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::workspace_net {

// All keys required, unknown keys refused; the array form holds the 13 values in order.
struct SessionGrantWire {
    std::uint16_t protocol_version = 0;
    std::string session_id;
    std::string principal;
    std::string source_device;
    std::string destination_device;
    std::string workspace_id;
    std::string host_incarnation;
    std::uint64_t grant_revision = 0;
    std::string nonce;
    std::string peer_fingerprint;
    std::uint64_t connection_epoch = 0;
    std::uint64_t issued_at_ms = 0;
    std::uint64_t expires_at_ms = 0;
    bool operator==(const SessionGrantWire&) const = default;
};
const json::RecordDesc& json_record(SessionGrantWire*);

struct ExchangeTarget {
    std::string workspace_id, host_device_id, host_incarnation;
    bool operator==(const ExchangeTarget&) const = default;
};
struct ExchangeWaiting {
    std::optional<std::string> session_id;
    bool operator==(const ExchangeWaiting&) const = default;
};
struct ExchangeOffer {
    SessionGrantWire grant;
    std::string sdp;
    bool operator==(const ExchangeOffer&) const = default;
};
struct ExchangeAnswer {
    SessionGrantWire grant;
    std::string sdp;
    bool operator==(const ExchangeAnswer&) const = default;
};
struct ExchangeRenewed {
    SessionGrantWire grant;
    bool operator==(const ExchangeRenewed&) const = default;
};
struct ExchangeClosed {
    bool operator==(const ExchangeClosed&) const = default;
};
const json::RecordDesc& json_record(ExchangeTarget*);
const json::RecordDesc& json_record(ExchangeWaiting*);
const json::RecordDesc& json_record(ExchangeOffer*);
const json::RecordDesc& json_record(ExchangeAnswer*);
const json::RecordDesc& json_record(ExchangeRenewed*);
const json::RecordDesc& json_record(ExchangeClosed*);

// Tagged by "status": "target", "waiting", "offer", "answer", "renewed", "closed".
// Read from a parsed value, so the status must be a name: the variant index
// that buffered content allows is refused here.
struct ExchangeResponse {
    std::variant<ExchangeTarget, ExchangeWaiting, ExchangeOffer, ExchangeAnswer, ExchangeRenewed, ExchangeClosed> value;
    bool operator==(const ExchangeResponse&) const = default;
};
const json::EnumDesc& json_enum(ExchangeResponse*);

// The body of a gateway reply with status 200.
Result<ExchangeResponse> read_exchange_response(json::Value body);
// A grant on its own. Offer, Answer and Renewed read their "grant" through the
// same record declaration, not through this function.
Result<SessionGrantWire> read_session_grant(json::Value grant);

struct GrantRefusal {
    enum class Kind : std::uint8_t { InvalidIdentifier, UnsupportedProtocol, InvalidLifetime };
    Kind kind = Kind::InvalidIdentifier;
    std::string label;           // InvalidIdentifier: which text
    std::uint16_t version = 0;   // UnsupportedProtocol
    bool operator==(const GrantRefusal&) const = default;
};
// The value rules: texts first, in key order, then the version, then the numbers.
std::optional<GrantRefusal> check_session_grant(const SessionGrantWire& grant);

}  // namespace vantoril::workspace_net
