#pragma once
// The error reply of the product account service's OAuth endpoints.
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

}  // namespace vantoril::account
