#pragma once
// The MCP server on standard input and output: answers initialize and ping itself, asks the
// window for the tool list and forwards each tool call over the tool bridge.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "tools/local_tool_endpoint.h"
#include "base/result.h"

namespace vantoril::tools {

inline constexpr std::size_t kMcpFrameLimit = 65536;

// The bridge as the server uses it: (tool, arguments, request ID) -> reply line or failure.
using BridgeSend = std::function<Result<std::string>(std::string_view, const json::Value&, std::string_view)>;

// A bridge call once sent: its reply already, the wait for it, or the
// connection it comes on, which the server reads with the others it waits for.
struct BridgeCall {
    std::optional<Result<std::string>> reply;
    std::function<Result<std::string>()> wait;
    std::shared_ptr<SentToolRequest> sent;
};
// The bridge in two steps, so that the next call can go out while one waits:
// sends (tool, arguments, request ID) and returns without waiting for the reply.
using BridgeStart = std::function<BridgeCall(std::string_view, const json::Value&, std::string_view)>;

// Bridge calls of one server waiting for their replies at once, at most.
inline constexpr std::size_t kMcpCallsAtOnce = 16;

// A bridge sender over the loopback endpoint of the credentials.
BridgeSend loopback_bridge(providers::ToolBridge credentials);
// The same endpoint in two steps: each call on its own connection.
BridgeStart loopback_bridge_start(providers::ToolBridge credentials);

json::Value make_mcp_error_response(const json::Value& id, std::int64_t code, std::string_view message);
json::Value make_mcp_text_result(std::string_view text, bool is_error);

// The response to one parsed message, or none. The endpoint credentials come
// in as the bridge sender made from them, so tests can answer in their place.
std::optional<json::Value> handle_mcp_message(const json::Value& message, const BridgeSend& bridge);

// Serves lines until the input ends; a read, write or flush failure ends it with its text.
// Answers are written in the order of their lines. With a two-step bridge the
// next lines are read and their calls sent while earlier calls wait for their
// replies, up to kMcpCallsAtOnce; a one-step bridge answers each call before
// the next line is read.
Result<void> serve_mcp_lines(std::istream& in, std::ostream& out, const BridgeSend& bridge);
Result<void> serve_mcp_lines(std::istream& in, std::ostream& out, const BridgeStart& bridge);

// Reads the endpoint credentials, then serves standard input and output.
Result<void> serve_mcp_stdio();

}  // namespace vantoril::tools
