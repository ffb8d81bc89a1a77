#pragma once
// The MCP result and the Codex content items of a successful quarryden_read_image
// reply: metadata as text, pixels as image content.
#include "json/value.h"
#include "base/result.h"

namespace vantoril::tools {

// `result` is the reply's result member (null when missing).
Result<json::Value> build_image_tool_mcp_result(const json::Value& result);
// The same reply as a Codex dynamic tool's content items: the metadata as
// "inputText", the pixels as an "inputImage" data URL.
Result<json::Array> build_image_tool_codex_items(const json::Value& result);

}  // namespace vantoril::tools
