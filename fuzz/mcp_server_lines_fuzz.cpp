// The input is what an MCP client writes to the program's MCP server, then a
// NUL byte, then the reply lines the tool bridge answers with, one per call in
// turn (a call past the last one fails as an unreachable window does). Each
// reply passes the checks the bridge client makes before the server sees it.
// Checks: the server writes one JSON-RPC line per answered message, every one
// reading back as written, never more answers than input lines; its request
// IDs are of the documented form; it fails only on input that is not UTF-8.
#include <algorithm>
#include <sstream>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "tools/mcp_server.h"
#include "tools/tool_bridge.h"

namespace {

using namespace vantoril;
using fuzz::check;

bool request_id_form(std::string_view id) {
    auto hex16 = [](std::string_view t) {
        return t.size() == 16 && std::all_of(t.begin(), t.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    if (id == "mcp-tools-list") return true;
    if (!id.starts_with("mcp-") || id.size() < 20 || !hex16(id.substr(4, 16))) return false;
    id.remove_prefix(20);
    return id.empty() || (id.starts_with("-r") && hex16(id.substr(2)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::size_t split = bytes.find('\0');
    const std::string_view input = bytes.substr(0, split);
    std::string_view replies = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

    tools::BridgeSend bridge = [&](std::string_view, const json::Value&,
                                   std::string_view request_id) -> Result<std::string> {
        check(request_id_form(request_id), "request IDs have the documented form");
        if (replies.empty()) return fail("Outcome unknown; reuse the same request ID: Connection refused");
        const std::size_t end = replies.find('\n');
        std::string line(replies.substr(0, end == std::string_view::npos ? replies.size() : end + 1));
        replies.remove_prefix(line.size());
        if (!base::is_valid_utf8(line))
            return fail("Outcome unknown; reuse the same request ID: stream did not contain valid UTF-8");
        if (line.size() > tools::kBridgeReplyLineLimit) return fail("uncertain, effect may exist: too long");
        return line;
    };

    std::istringstream in{std::string(input)};
    std::ostringstream out;
    auto served = tools::serve_mcp_lines(in, out, bridge);
    check(served.ok() || served.error() == "stream did not contain valid UTF-8", "only bad UTF-8 ends the server");

    const std::size_t input_lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    std::size_t answers = 0;
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line)) {
        ++answers;
        auto value = json::parse_bytes(line);
        check(value.ok(), "every answer is one JSON line");
        check(json::write_compact(*value) == line, "every answer is written compact");
        const json::Value* version = value->find("jsonrpc");
        check(version && version->is_string() && version->as_string() == "2.0", "every answer is JSON-RPC 2.0");
        check(value->find("id") && (value->find("result") != nullptr) != (value->find("error") != nullptr),
              "every answer has an id and one of result and error");
    }
    check(answers <= input_lines, "no more answers than input lines");
    return 0;
}
