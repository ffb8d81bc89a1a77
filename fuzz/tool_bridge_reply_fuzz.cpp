// The input is what a session's endpoint answers to one tool call. The program's
// MCP server forwards a tools/list or tools/call message over its loopback
// bridge client to a stand-in endpoint on 127.0.0.1 that reads the request line
// and answers with the input. Checks: the client hands on only a non-empty UTF-8
// line within the reply limit; the server answers the message with one JSON-RPC
// result or error that reads back as written.
#include <thread>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "platform/loopback.h"
#include "tools/mcp_server.h"
#include "tools/tool_bridge.h"

namespace {

using namespace vantoril;
using fuzz::check;

struct StandIn {
    platform::LoopbackListener listener;
    std::string endpoint;

    static StandIn bind() {
        auto listener = platform::LoopbackListener::bind_any_port();
        check(listener.ok(), "the stand-in endpoint binds");
        auto address = listener->local_address();
        check(address.ok(), "the stand-in endpoint has an address");
        return StandIn{std::move(*listener), *address};
    }

    // Serves one connection: reads the request line, answers `reply`, closes.
    void serve_one(std::string_view reply) const {
        for (;;) {
            auto accepted = listener.accept();
            check(accepted.ok(), "the stand-in endpoint accepts");
            if (!accepted->has_value()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            const int fd = (*accepted)->get();
            (void)platform::set_read_timeout(fd, std::chrono::seconds(10));
            (void)platform::set_write_timeout(fd, std::chrono::seconds(10));
            auto request = platform::read_line_bounded(fd, tools::kBridgeRequestLineLimit + 1);
            check(request.ok() && !request->empty() && request->back() == '\n', "the client sends one request line");
            (void)platform::write_all(fd, reply);
            return;
        }
    }
};

const char* const messages[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"quarryden_inspect","arguments":{"section":"tasks","id":3}}})",
    R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"quarryden_read_image","arguments":{"path":"a.png"}}})",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const StandIn stand_in = StandIn::bind();
    const std::string_view reply = fuzz::as_text(data, size);
    fuzz::Choices choices(reply);
    const auto message = json::parse(messages[choices.below(std::size(messages))]);

    std::thread server([&] { stand_in.serve_one(reply); });
    tools::BridgeSend bridge = [&](std::string_view tool, const json::Value& arguments, std::string_view request_id) {
        auto line = tools::send_local_tool_request(stand_in.endpoint, std::string(64, 'a'), tool, arguments, request_id);
        if (line.ok())
            check(!line->empty() && line->size() <= tools::kBridgeReplyLineLimit && base::is_valid_utf8(*line),
                  "the client hands on a non-empty UTF-8 line within the limit");
        return line;
    };
    auto answer = tools::handle_mcp_message(*message, bridge);
    server.join();

    check(answer.has_value(), "a message with an id is answered");
    fuzz::check_writes_back(*answer);
    check(answer->find("id") && *answer->find("id") == *message->find("id"), "the answer carries the message's id");
    check((answer->find("result") != nullptr) != (answer->find("error") != nullptr),
          "the answer has a result or an error");
    return 0;
}
