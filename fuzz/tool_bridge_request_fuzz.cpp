// The input is what a tool client writes to a session's loopback endpoint: the
// program's own endpoint, on 127.0.0.1, with its serving thread and call queue.
// "@TOKEN@" in the input stands for the session token, so inputs can pass the
// authentication. Queued calls are handed to the executor of this build, as the
// window's frame does. Checks: exactly one reply line comes back, within the
// reply limit, written compact, with "success" and one of "result" and "error";
// it succeeds exactly when the request line reads, its token and request ID pass
// and the tool is one the executor answers.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include "fuzz_support.h"
#include "platform/loopback.h"
#include "tools/local_tool_endpoint.h"

namespace {

using namespace vantoril;
using fuzz::check;

struct Endpoint {
    tools::EnvironmentList environment;
    std::optional<tools::LocalToolEndpoint> endpoint;
    platform::SocketAddress address;
    std::string token;

    Endpoint() {
        ::signal(SIGPIPE, SIG_IGN);
        auto started = tools::start_local_tool_endpoint(environment, tools::BridgeServerTimings{});
        check(started.ok(), "the endpoint starts");
        endpoint.emplace(std::move(*started));
        for (const auto& [name, value] : environment) {
            if (name == providers::tool_bridge_endpoint_variable) address = *platform::parse_socket_address(value);
            if (name == providers::tool_bridge_token_variable) token = value;
        }
    }
};

std::string with_token(std::string_view input, const std::string& token) {
    std::string out;
    constexpr std::string_view mark = "@TOKEN@";
    for (;;) {
        const std::size_t at = input.find(mark);
        out.append(input.substr(0, at));
        if (at == std::string_view::npos) return out;
        out.append(token);
        input.remove_prefix(at + mark.size());
    }
}

// Whether the endpoint should carry the call out, judged from the line alone.
bool expect_success(const std::string& request, const std::string& token) {
    const std::size_t end = request.find('\n');
    const std::string line = request.substr(0, end == std::string::npos ? request.size() : end + 1);
    if (line.size() > tools::kBridgeRequestLineLimit) return false;
    auto read = tools::read_tool_bridge_request(line);
    return read.ok() && read->token == token && !read->request_id.empty() &&
           read->request_id.size() <= tools::kRequestIdLimit && read->tool == "quarryden_mcp_tools";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Endpoint served;
    const std::string request = with_token(fuzz::as_text(data, size), served.token);

    auto connection = platform::connect_with_timeout(served.address, std::chrono::seconds(2));
    check(connection.ok(), "the endpoint accepts a connection");
    const int fd = connection->get();
    (void)platform::set_read_timeout(fd, std::chrono::seconds(10));
    (void)platform::set_write_timeout(fd, std::chrono::seconds(10));
    // The endpoint stops reading after the first line; the rest may not be taken.
    (void)platform::write_all(fd, request);
    ::shutdown(fd, SHUT_WR);

    tools::PendingToolExecutor executor(tools::ToolSessionKind::StructuredAgent);
    for (;;) {
        (void)tools::drain_tool_calls(served.endpoint->calls, executor);
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 1) > 0) break;
    }
    auto line = platform::read_line_bounded(fd, tools::kBridgeReplyLineLimit + 1);
    check(line.ok() && !line->empty() && line->back() == '\n', "one reply line comes back");
    check(line->size() <= tools::kBridgeReplyLineLimit, "the reply line stays within its limit");
    auto reply = json::parse_bytes(*line);
    check(reply.ok() && json::write_compact(*reply) + "\n" == *line, "the reply is one compact JSON line");
    const json::Value* success = reply->find("success");
    check(success && success->is_bool(), "the reply says whether it succeeded");
    check((reply->find("result") != nullptr) != (reply->find("error") != nullptr), "the reply has a result or an error");
    check(success->as_bool() == expect_success(request, served.token), "the reply succeeds exactly for a sound call");
    return 0;
}
