#pragma once
// Content blocks as the provider and MCP messages carry them: an array of
// objects such as {"type": "text", "text": "..."}.
#include <vector>

#include "json/value.h"

namespace vantoril::json {

// The "text" of each block whose "type" is the string "text" and whose "text"
// is a string, in order; other blocks, and anything but an array, give none.
// The texts refer into `blocks` and live as long as it does unchanged.
std::vector<Text> collect_text_blocks(const Value& blocks);

}  // namespace vantoril::json
