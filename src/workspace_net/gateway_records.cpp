#include "workspace_net/gateway_records.h"

namespace vantoril::workspace_net {

const json::RecordDesc& json_record(Reply*) {
    static const json::FieldDesc fields[] = {
        json::field<&Reply::request_id>("request_id"),
        json::field<&Reply::status>("status"),
        json::field<&Reply::body>("body"),
    };
    static const json::RecordDesc desc{"struct Reply", fields};
    return desc;
}

// Read as bytes: the gateway's reply comes off the network unchecked.
Result<Reply> read_gateway_reply(std::string_view text) { return json::read_record_from_bytes<Reply>(text); }

namespace {

struct ExchangeReply {
    std::uint64_t request_id = 0;
    std::uint16_t status = 0;
    ExchangeResponse body;
};

const json::RecordDesc& json_record(ExchangeReply*) {
    static const json::FieldDesc fields[] = {
        json::field<&ExchangeReply::request_id>("request_id"),
        json::field<&ExchangeReply::status>("status"),
        json::field<&ExchangeReply::body>("body"),
    };
    static const json::RecordDesc desc{"struct Reply", fields};
    return desc;
}

}  // namespace

Result<ExchangeResponse> read_exchange_reply_body(std::string_view text) {
    // The parsed body is read first, for its type check and the reader's own messages.
    auto reply = VANTORIL_TRY(read_gateway_reply(text));
    VANTORIL_TRY(read_exchange_response(std::move(reply.body)));
    auto strict = VANTORIL_TRY(json::read_record_from_bytes<ExchangeReply>(text));
    return std::move(strict.body);
}

}  // namespace vantoril::workspace_net
