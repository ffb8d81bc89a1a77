// The input is what an MCP client writes to the program's MCP server, then a
// NUL byte, then the reply lines the tool bridge answers with, one per call in
// turn (a call past the last one fails as an unreachable window does). Each
// reply passes the checks the bridge client makes before the server sees it.
// Checks: the server answers every line that is not blank in turn, up to the
// first that is not UTF-8, where it ends with that failure: a line that is too
// long or not JSON gets an error with a null id, a message with an id one
// JSON-RPC answer whose id is the request's id as written (a number or string
// verbatim, anything else compact), the rest written compact, and a message
// without an id none; its request IDs are of the documented form.
#include <algorithm>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_support.h"
#include "json/text_cursor.h"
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

// Where the text of an object's last top-level "id" member starts and its
// length; none when the text is not an object or has no such member.
std::optional<std::pair<std::size_t, std::size_t>> id_span(std::string_view text) {
    json::TextCursor cursor(text, false);
    if (cursor.peek_ws() != '{') return std::nullopt;
    cursor.bump();
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (bool first = true;; first = false) {
        bool more = false;
        if (!cursor.next_member(first, more) || !more) return found;
        std::string_view key;
        if (!cursor.read_string(key)) return std::nullopt;
        const bool is_id = key == "id";
        if (!cursor.colon()) return std::nullopt;
        cursor.peek_ws();
        const std::size_t start = cursor.pos();
        if (!cursor.skip_value()) return std::nullopt;
        if (is_id) found = std::pair(start, cursor.pos() - start);
    }
}

// The id text the answer to one trimmed input line carries; none for a line
// that gets no answer.
std::optional<std::string> expected_id(std::string_view line) {
    if (line.size() > tools::kMcpFrameLimit) return "null";
    auto parsed = json::parse(line);
    if (!parsed) return "null";
    const json::Value* id = parsed->find("id");
    if (!id) return std::nullopt;
    if (id->is_string() || id->is_number()) {
        auto span = id_span(line);
        check(span.has_value(), "a message's id is found in its text");
        return std::string(line.substr(span->first, span->second));
    }
    return json::write_compact(*id);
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

    // The answers the lines call for, in turn.
    std::vector<std::string> ids;
    bool bad_text = false;
    for (std::string_view rest = input; !bad_text;) {
        const std::size_t end = rest.find('\n');
        const std::string_view raw = rest.substr(0, end);
        if (!base::is_valid_utf8(raw)) {
            bad_text = true;
            break;
        }
        if (const std::string_view line = base::trim_unicode_white_space(raw); !line.empty())
            if (auto id = expected_id(line)) ids.push_back(std::move(*id));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    check(served.ok() != bad_text, "the server ends only on input that is not UTF-8");
    if (!served.ok()) check(served.error() == "stream did not contain valid UTF-8", "bad input is named");

    std::size_t answers = 0;
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line)) {
        check(answers < ids.size(), "no more answers than lines that call for one");
        const std::string& id = ids[answers++];
        auto value = json::parse_bytes(line);
        check(value.ok(), "every answer is one JSON line");
        const json::Value* version = value->find("jsonrpc");
        check(version && version->is_string() && version->as_string() == "2.0", "every answer is JSON-RPC 2.0");
        check(value->find("id") && (value->find("result") != nullptr) != (value->find("error") != nullptr),
              "every answer has an id and one of result and error");
        auto span = id_span(line);
        check(span && line.substr(span->first, span->second) == id, "an answer's id is the request's as written");
        std::string compact_id = line;
        compact_id.replace(span->first, span->second, json::write_compact(*value->find("id")));
        check(compact_id == json::write_compact(*value), "an answer, its id aside, is written compact");
    }
    check(answers == ids.size(), "every line that calls for an answer gets one");
    return 0;
}
