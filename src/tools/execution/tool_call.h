#pragma once
// One agent tool call as every handler receives it.
#include <string>

#include "json/value.h"

namespace vantoril::tools {

struct ToolCall {
    std::string call_id;  // the bridge request ID or the Codex callId; keys the receipt
    std::string tool;     // matched byte for byte
    json::Value reply_id;  // Codex: the request id to answer; bridge: the request ID as a string
    json::Value arguments;
};

}  // namespace vantoril::tools
