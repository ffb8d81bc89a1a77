#pragma once
// JSON-RPC 2.0 envelopes shared by the protocols that speak it.
#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace vantoril::json {

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}
Value jsonrpc_error(const Value& id, std::int64_t code, std::string_view message);

}  // namespace vantoril::json
