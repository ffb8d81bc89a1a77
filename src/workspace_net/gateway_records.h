#pragma once
// The signalling gateway's reply to a request sent over its WebSocket.
#include <cstdint>
#include <string_view>

#include "json/record.h"
#include "json/value.h"
#include "base/result.h"
#include "workspace_net/session_exchange_records.h"

namespace vantoril::workspace_net {

// Every member required; unknown keys refused.
struct Reply {
    std::uint64_t request_id = 0;
    std::uint16_t status = 0;
    json::Value body;  // any JSON value, null included
    bool operator==(const Reply&) const = default;
};
const json::RecordDesc& json_record(Reply*);

// Reads the text of one gateway message; only white space may follow its value.
Result<Reply> read_gateway_reply(std::string_view text);

// The body of a reply with status 200, read from the message's text: a parsed
// body keeps one of a repeated key, so a key given twice is refused only here.
Result<ExchangeResponse> read_exchange_reply_body(std::string_view text);

}  // namespace vantoril::workspace_net
