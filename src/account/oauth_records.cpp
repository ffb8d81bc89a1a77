#include "account/oauth_records.h"

namespace vantoril::account {

const json::RecordDesc& json_record(WireOAuthError*) {
    static const json::FieldDesc fields[] = {json::field<&WireOAuthError::error>("error")};
    static const json::RecordDesc desc{"struct WireOAuthError", fields, true};
    return desc;
}

Result<WireOAuthError> read_wire_oauth_error(std::string_view body) { return json::read_from_bytes<WireOAuthError>(body); }

}  // namespace vantoril::account
