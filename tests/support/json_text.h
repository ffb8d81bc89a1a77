#pragma once
// JSON text in tests.
#include <string_view>

#include "json/value.h"

namespace vantoril::test {

// The parsed text; a failed parse fails the test and gives null.
json::Value parse_json(std::string_view text);

}  // namespace vantoril::test
