#include "tools/mcp_server.h"

#include <iostream>

#include "base/text.h"
#include "json/jsonrpc.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "tools/image_tool_result.h"
#include "tools/mcp_tool_lists.h"
#include "tools/request_ids.h"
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

json::Value list_tools(const json::Value& id, const BridgeSend& bridge) {
    auto reply = bridge("quarryden_mcp_tools", json::Object{}, "mcp-tools-list");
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
    if (tool == "quarryden_mcp_tools") return response(id, make_mcp_text_result("That name is not a Quarryden tool.", true));
    const json::Value* arguments_member = params.find("arguments");
    const json::Value arguments = arguments_member ? *arguments_member : json::Value(json::Object{});

    auto reply = bridge(tool, arguments, derive_tool_request_id(tool, arguments));
    if (!reply) return response(id, make_mcp_text_result(reply.error(), true));
    json::Value parsed = parse_reply(*reply);
    const json::Value* success = parsed.find("success");
    const bool succeeded = success && success->is_bool() && success->as_bool();
    const json::Value* result = parsed.find("result");
    if (succeeded && tool == "quarryden_read_image") {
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
    if (name == "tools/list") return list_tools(*id, bridge);
    if (name == "tools/call") return call_tool(*id, params, bridge);
    return make_mcp_error_response(*id, -32601, "This server implements initialize, tools/list and tools/call");
}

Result<void> serve_mcp_lines(std::istream& in, std::ostream& out, const BridgeSend& bridge) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!base::is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
        std::string_view trimmed = base::trim_unicode_white_space(line);
        if (trimmed.empty()) continue;
        std::optional<json::Value> answer;
        if (trimmed.size() > kMcpFrameLimit) {
            answer = make_mcp_error_response(nullptr, -32600, "Frame exceeds the Quarryden bridge request bound");
        } else if (auto parsed = json::parse(trimmed); !parsed) {
            answer = make_mcp_error_response(nullptr, -32700, "Frame is not valid JSON");
        } else {
            answer = handle_mcp_message(*parsed, bridge);
        }
        if (!answer) continue;
        std::string text = json::write_compact(*answer);
        text.push_back('\n');
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) return fail("failed to write to standard output");
    }
    if (in.bad()) return fail("failed to read standard input");
    return {};
}

Result<void> serve_mcp_stdio() {
    auto credentials = VANTORIL_TRY(read_tool_endpoint_environment());
    std::ios::sync_with_stdio(false);
    return serve_mcp_lines(std::cin, std::cout, loopback_bridge(std::move(credentials)));
}

}  // namespace vantoril::tools
