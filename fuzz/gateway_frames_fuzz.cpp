// The input is what the signalling gateway sends over its secure WebSocket after
// the upgrade: frames, served over loopback TLS after a valid "101" reply (an
// input that starts with "HTTP/" is the reply head itself, "@ACCEPT@" standing
// for the right accept key). The client's socket receives message after message
// until the connection closes, and each text message is read as the reply to a
// request (see gateway_checks.h). Checks: the upgrade succeeds with the right
// key; a text message stays within the message limit; the socket ends closed,
// never waiting.
#include "gateway_checks.h"
#include "loopback_tls.h"
#include "workspace_net/gateway_socket.h"

using namespace vantoril;
using namespace vantoril::workspace_net;
using fuzz::check;

namespace {

std::string header_value(std::string_view head, std::string_view name) {
    const std::size_t at = head.find(name);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + name.size();
    return std::string(head.substr(from, head.find("\r\n", from) - from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::LoopbackTls& server = fuzz::LoopbackTls::shared();
    static const GatewaySocketSettings settings{65'536, 65'536, server.ca_file()};
    const std::string_view input = fuzz::as_text(data, size);
    const bool own_head = input.starts_with("HTTP/");

    fuzz::LoopbackTls::Exchange exchange(server, [&](const fuzz::TlsRequest& request) {
        check(request.head.starts_with("GET /v1/workspace-ws HTTP/1.1\r\n"), "the client asks for the gateway path");
        const std::string accept = websocket_accept(header_value(request.head, "\r\nSec-WebSocket-Key: "));
        if (own_head) return fuzz::replace_all(input, "@ACCEPT@", accept);
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + accept + "\r\n\r\n" + std::string(input);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto socket = connect_workspace_gateway({"127.0.0.1", server.port(), "/v1/workspace-ws"}, settings, deadline);
    check(socket.ok() || own_head, "the upgrade succeeds with the right key");
    if (!socket.ok()) return 0;
    for (std::size_t messages = 0;; ++messages) {
        check(messages <= size, "no more messages than bytes");
        GatewayRead read = (*socket)->receive(deadline);
        check(read.kind != GatewayRead::Kind::Timeout, "the socket ends closed, never waiting");
        if (read.kind == GatewayRead::Kind::Closed) break;
        if (read.kind != GatewayRead::Kind::Text) continue;
        check(read.text.size() <= settings.max_message, "a message stays within the limit");
        fuzz::check_gateway_text(read.text);
    }
    return 0;
}
