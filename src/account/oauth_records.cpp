#include "account/oauth_records.h"

namespace vantoril::account {

const json::RecordDesc& json_record(WireOAuthError*) {
    static const json::FieldDesc fields[] = {json::field<&WireOAuthError::error>("error")};
    static const json::RecordDesc desc{"struct WireOAuthError", fields, true};
    return desc;
}

Result<WireOAuthError> read_wire_oauth_error(std::string_view body) { return json::read_record_from_bytes<WireOAuthError>(body); }

const json::RecordDesc& json_record(WireUser*) {
    static const json::FieldDesc fields[] = {
        json::field<&WireUser::subject>("subject"),
        json::field<&WireUser::display_name>("displayName"),
    };
    static const json::RecordDesc desc{"struct WireUser", fields, true};
    return desc;
}

Result<WireUser> read_wire_user(json::Value value) { return json::read_from_value<WireUser>(std::move(value)); }

const json::RecordDesc& json_record(WireTokenResponse*) {
    static const json::FieldDesc fields[] = {
        json::field<&WireTokenResponse::access_token>("access_token"),
        json::field<&WireTokenResponse::token_type>("token_type"),
        json::field<&WireTokenResponse::expires_in>("expires_in"),
        json::field<&WireTokenResponse::refresh_token>("refresh_token"),
        json::field<&WireTokenResponse::scope>("scope"),
        json::field<&WireTokenResponse::user>("user"),
    };
    static const json::RecordDesc desc{"struct WireTokenResponse", fields, true};
    return desc;
}

Result<WireTokenResponse> read_wire_token_response(std::string_view body) {
    return json::read_record_from_bytes<WireTokenResponse>(body);
}

}  // namespace vantoril::account
