#pragma once
// JSON-RPC 2.0 envelopes shared by the protocols that speak it.
#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace vantoril::json {

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}
Value jsonrpc_error(const Value& id, std::int64_t code, std::string_view message);
// {"id", "jsonrpc": "2.0", "method", "params"}
Value jsonrpc_request(std::uint64_t id, std::string_view method, Value params);
// {"jsonrpc": "2.0", "method", "params"}
Value jsonrpc_notification(std::string_view method, Value params);

}  // namespace vantoril::json
