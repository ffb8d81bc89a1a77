#pragma once
// Reading a whole JSON document into a generic value. A failure's text is the
// message followed by " at line L column C".
#include <string_view>

#include "json/value.h"
#include "base/result.h"

namespace vantoril::json {

// Text already known to be valid UTF-8.
Result<Value> parse(std::string_view text);
// Bytes: every string (key or value) must be valid UTF-8.
Result<Value> parse_bytes(std::string_view bytes);

// The byte a one-letter string escape stands for (`n`: line feed), or 0 for
// any other letter (`u` included).
char short_escape(char letter);

}  // namespace vantoril::json
