#include "tools/mcp_server.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "base/text.h"
#include "json/jsonrpc.h"
#include "json/text_cursor.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "tools/image_tool_result.h"
#include "tools/mcp_tool_lists.h"
#include "tools/request_ids.h"
#include "tools/tool_table.h"
#include "platform/environment.h"

namespace vantoril::tools {
namespace {

constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";
constexpr std::string_view kInstructions =
    "Quarryden app tools for this conversation. Authority is the same as this session's shell bridge; a call outside "
    "your role is refused with a reason. Prefer quarryden_read_image for local PNG/JPEG image reads: it resizes "
    "oversized images and returns JPEG image content without changing the original.";

json::Value response(const json::Value& id, json::Value result) {
    json::Object o;
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    o.set("result", std::move(result));
    return o;
}

json::Value initialize_result(const json::Value& params) {
    const json::Value* version = params.find("protocolVersion");
    json::Object tools;
    tools.set("listChanged", false);
    json::Object capabilities;
    capabilities.set("tools", std::move(tools));
    json::Object server_info;
    server_info.set("name", "brinmarsh-quarryden");
    server_info.set("version", "0.1.4");
    json::Object result;
    result.set("protocolVersion", version && version->is_string() ? *version : json::Value(kDefaultProtocolVersion));
    result.set("capabilities", std::move(capabilities));
    result.set("serverInfo", std::move(server_info));
    result.set("instructions", kInstructions);
    return result;
}

// A reply line that is not JSON counts as null.
json::Value parse_reply(const std::string& line) {
    auto parsed = json::parse(line);
    return parsed ? std::move(parsed).value() : json::Value();
}

// A line's text without the white space at its ends, gathered piece by piece so
// that an over-long line is never held whole: once the text passes the frame
// bound, the rest of the line is dropped as it arrives.
class TrimmedLine {
public:
    // The next bytes of the line, cut at character boundaries.
    void add(std::string_view piece) {
        if (over_long_) return;
        if (text_.empty() || white_past_bound_) {
            while (std::size_t n = base::unicode_white_space_length(piece, 0)) piece.remove_prefix(n);
            if (piece.empty()) return;
            if (white_past_bound_) return drop();
        }
        text_.append(piece);
        if (text_.size() <= kMcpFrameLimit) return;
        const std::size_t kept = base::trim_unicode_white_space(text_).size();
        if (kept > kMcpFrameLimit) return drop();
        // Only white space is past the bound: the line is over-long if anything follows it.
        text_.resize(kept);
        white_past_bound_ = true;
    }
    bool over_long() const { return over_long_; }
    std::string_view text() const { return base::trim_unicode_white_space(text_); }

private:
    void drop() {
        over_long_ = true;
        std::string().swap(text_);
    }
    std::string text_;  // from the first character that is not white space
    bool white_past_bound_ = false;
    bool over_long_ = false;
};

// Where the last character of `bytes` starts when its sequence is cut short.
std::size_t complete_prefix(std::string_view bytes) {
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// Reads lines in pieces of at most 64 KiB and checks them as UTF-8 on the way.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in), buffer_(kCarry + kPiece + 1) {}

    // The next line, none at the end of input, or the read failure.
    Result<std::optional<TrimmedLine>> next() {
        TrimmedLine line;
        std::size_t carry = 0;
        bool any = false;
        for (;;) {
            in_.getline(buffer_.data() + carry, static_cast<std::streamsize>(kPiece + 1));
            if (in_.bad()) return fail("failed to read standard input");
            auto got = static_cast<std::size_t>(in_.gcount());
            // A line feed sets no flag and is counted; a full piece sets only failbit.
            if (!in_.fail() && !in_.eof()) --got;
            const bool ended = !in_.fail() || in_.eof();
            in_.clear(in_.rdstate() & std::ios::eofbit);
            if (got + carry == 0 && !any && in_.eof()) return std::optional<TrimmedLine>();
            any = true;
            const std::string_view bytes(buffer_.data(), carry + got);
            const std::size_t whole = ended ? bytes.size() : complete_prefix(bytes);
            if (!base::is_valid_utf8(bytes.substr(0, whole))) return fail("stream did not contain valid UTF-8");
            line.add(bytes.substr(0, whole));
            if (ended) return std::optional<TrimmedLine>(std::move(line));
            carry = bytes.size() - whole;
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), buffer_.begin());
        }
    }

private:
    static constexpr std::size_t kPiece = 65536;
    static constexpr std::size_t kCarry = 3;
    std::istream& in_;
    std::vector<char> buffer_;
};

// The source text of a message's top-level `id` when it is a number or a
// string (of repeated ones the last, as the reader keeps it): a response
// echoes it as written, digits the reader cannot hold included.
std::optional<std::string_view> written_id(std::string_view text) {
    json::TextCursor cursor(text, false);
    if (cursor.peek_ws() != '{') return std::nullopt;
    cursor.bump();
    std::optional<std::string_view> found;
    bool first = true;
    for (;;) {
        bool more = false;
        if (!cursor.next_member(first, more)) return std::nullopt;
        if (!more) return found;
        first = false;
        std::string_view key;
        if (!cursor.read_string(key)) return std::nullopt;
        const bool is_id = key == "id";
        if (!cursor.colon()) return std::nullopt;
        const int next = cursor.peek_ws();
        const std::size_t start = cursor.pos();
        if (!cursor.skip_value()) return std::nullopt;
        if (!is_id) continue;
        const bool scalar = next == '"' || next == '-' || (next >= '0' && next <= '9');
        found = scalar ? std::optional(text.substr(start, cursor.pos() - start)) : std::nullopt;
    }
}

// The compact text of a response whose `id` is written as `id_text`.
std::string response_text(const json::Value& answer, std::optional<std::string_view> id_text) {
    if (!id_text || !answer.find("id")) return json::write_compact(answer);
    std::string text = "{";
    for (const json::Member& member : answer.as_object()) {
        if (text.size() > 1) text.push_back(',');
        json::append_json_string(text, member.first);
        text.push_back(':');
        if (std::string_view(member.first) == "id") text.append(*id_text);
        else text.append(json::write_compact(member.second));
    }
    text.push_back('}');
    return text;
}

json::Value list_tools(const json::Value& id, const BridgeSend& bridge) {
    auto reply = bridge(kToolListName, json::Object{}, "mcp-tools-list");
    if (!reply) return make_mcp_error_response(id, -32603, reply.error());
    json::Value parsed = parse_reply(*reply);
    json::Array tools;
    const json::Value* result = parsed.find("result");
    const json::Value* listed = result ? result->find("tools") : nullptr;
    if (listed && listed->is_array())
        for (const auto& entry : listed->as_array())
            if (auto mapped = map_mcp_tool_entry(entry)) tools.push_back(std::move(*mapped));
    json::Object out;
    out.set("tools", std::move(tools));
    return response(id, std::move(out));
}

json::Value call_tool(const json::Value& id, const json::Value* params_member, const BridgeSend& bridge) {
    const json::Value params = params_member ? *params_member : json::Value(json::Object{});
    const json::Value* name = params.find("name");
    if (!name || !name->is_string()) return make_mcp_error_response(id, -32602, "tools/call requires a tool name");
    const std::string& tool = name->as_string();
    // Tools the table does not know (a plugin's) go to the window as they are.
    const AgentTool* known = builtin_tool_table().find(tool);
    if (known && known->name == kToolListName)
        return response(id, make_mcp_text_result("That name is not a Quarryden tool.", true));
    const json::Value* arguments_member = params.find("arguments");
    const json::Value arguments = arguments_member ? *arguments_member : json::Value(json::Object{});

    auto reply = bridge(tool, arguments, derive_tool_request_id(tool, arguments));
    if (!reply) return response(id, make_mcp_text_result(reply.error(), true));
    json::Value parsed = parse_reply(*reply);
    const json::Value* success = parsed.find("success");
    const bool succeeded = success && success->is_bool() && success->as_bool();
    const json::Value* result = parsed.find("result");
    if (succeeded && known && known->image_result) {
        auto image = build_image_tool_mcp_result(result ? *result : json::Value());
        return response(id, image ? std::move(image).value() : make_mcp_text_result(image.error(), true));
    }
    if (succeeded && result) {
        const json::Value* mcp = result->find("mcp");
        if (mcp && mcp->is_object()) {
            const json::Value* content = mcp->find("content");
            if (content && content->is_array()) return response(id, *mcp);
        }
    }
    std::string text = parsed.is_null() ? std::string(base::trim_unicode_white_space(*reply)) : json::write_compact(parsed);
    return response(id, make_mcp_text_result(text, !succeeded));
}

}  // namespace

BridgeSend loopback_bridge(providers::ToolBridge credentials) {
    return [credentials = std::move(credentials)](std::string_view tool, const json::Value& arguments,
                                                  std::string_view request_id) {
        return send_local_tool_request(credentials.endpoint, credentials.token, tool, arguments, request_id);
    };
}

json::Value make_mcp_error_response(const json::Value& id, std::int64_t code, std::string_view message) {
    return json::jsonrpc_error(id, code, message);
}

json::Value make_mcp_text_result(std::string_view text, bool is_error) {
    json::Object block;
    block.set("type", "text");
    block.set("text", text);
    json::Object result;
    result.set("content", json::Array{json::Value(std::move(block))});
    result.set("isError", is_error);
    return result;
}

std::optional<json::Value> handle_mcp_message(const json::Value& message, const BridgeSend& bridge) {
    const json::Value* id = message.find("id");
    if (!id) return std::nullopt;
    const json::Value* method = message.find("method");
    const std::string_view name = method && method->is_string() ? std::string_view(method->as_string()) : "";
    const json::Value* params = message.find("params");
    if (name == "initialize") return response(*id, initialize_result(params ? *params : json::Value()));
    // MCP clients keep the connection alive with ping and drop a server that
    // answers it with an error, so it gets the empty result they require.
    if (name == "ping") return response(*id, json::Object{});
    if (name == "tools/list") return list_tools(*id, bridge);
    if (name == "tools/call") return call_tool(*id, params, bridge);
    return make_mcp_error_response(*id, -32601, "This server implements initialize, tools/list and tools/call");
}

Result<void> serve_mcp_lines(std::istream& in, std::ostream& out, const BridgeSend& bridge) {
    LineReader lines(in);
    for (;;) {
        auto line = VANTORIL_TRY(lines.next());
        if (!line) break;
        std::string_view trimmed = line->text();
        std::optional<json::Value> answer;
        std::optional<std::string_view> id_text;
        if (line->over_long()) {
            answer = make_mcp_error_response(nullptr, -32600, "Frame exceeds the Quarryden bridge request bound");
        } else if (trimmed.empty()) {
            continue;
        } else if (auto parsed = json::parse(trimmed); !parsed) {
            answer = make_mcp_error_response(nullptr, -32700, "Frame is not valid JSON");
        } else {
            answer = handle_mcp_message(*parsed, bridge);
            id_text = written_id(trimmed);
        }
        if (!answer) continue;
        std::string text = response_text(*answer, id_text);
        text.push_back('\n');
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) return fail("failed to write to standard output");
    }
    return {};
}

Result<void> serve_mcp_stdio() {
    auto credentials = VANTORIL_TRY(read_tool_endpoint_environment());
    std::ios::sync_with_stdio(false);
    return serve_mcp_lines(std::cin, std::cout, loopback_bridge(std::move(credentials)));
}

}  // namespace vantoril::tools
