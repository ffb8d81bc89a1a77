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

Result<Reply> read_gateway_reply(std::string_view text) { return json::read_from_bytes<Reply>(text); }

}  // namespace vantoril::workspace_net
