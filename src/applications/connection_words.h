#pragma once
// Words of the application connections: a connection's phase and the outcome
// class of a sidecar response.
#include <cstdint>

#include "json/record.h"

namespace vantoril::applications {

// Failed is kept as a fourth word: the connections page and remote viewers show a failed connection.
enum class ConnectionPhase : std::uint8_t { Disconnected, Connecting, Connected, Failed };
const json::EnumDesc& json_enum(ConnectionPhase*);
enum class OutcomeClass : std::uint8_t { RefusedNoEffect, Accepted, Completed, FailedNoEffect, Cancelled, Uncertain };
const json::EnumDesc& json_enum(OutcomeClass*);

}  // namespace vantoril::applications
