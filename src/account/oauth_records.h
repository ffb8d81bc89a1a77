#pragma once
// The replies of the product account service's OAuth endpoints.
#include <cstdint>
#include <string>
#include <string_view>

#include "json/record.h"
#include "base/result.h"

namespace vantoril::account {

struct WireOAuthError {
    std::string error;
    bool operator==(const WireOAuthError&) const = default;
};
const json::RecordDesc& json_record(WireOAuthError*);

// Reads a reply body; only white space may follow its value.
Result<WireOAuthError> read_wire_oauth_error(std::string_view body);

// The signed-in user as the token endpoint describes it.
struct WireUser {
    std::string subject;
    std::string display_name;
    bool operator==(const WireUser&) const = default;
};
const json::RecordDesc& json_record(WireUser*);
// The `user` member of a token reply, from its parsed value; the token reply
// reader takes that member through the same declaration.
Result<WireUser> read_wire_user(json::Value value);

// A successful token reply; every member is required, unknown keys are skipped.
// Declared in the record's own member order (expires_in third), which is also its array form.
struct WireTokenResponse {
    std::string access_token;
    std::string token_type;
    std::uint64_t expires_in = 0;  // seconds
    std::string refresh_token;
    std::string scope;
    WireUser user;
    bool operator==(const WireTokenResponse&) const = default;
};
const json::RecordDesc& json_record(WireTokenResponse*);

// Reads a token reply body; only white space may follow its value.
Result<WireTokenResponse> read_wire_token_response(std::string_view body);

}  // namespace vantoril::account
