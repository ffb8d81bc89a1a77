#pragma once
// A WebSocket client over TLS for the signalling gateway: the RFC 6455
// handshake, masked client frames, unmasked server frames only, and a size
// limit on every incoming frame and message. Pings are answered here.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "workspace_net/wait_interrupt.h"

namespace vantoril::workspace_net {

struct GatewaySocketSettings {
    std::size_t max_message = 65'536;
    std::size_t max_frame = 65'536;
    std::optional<std::string> ca_file;  // none: the system's trust store
    // Ends the socket's connect, send and receive waits early; none: only their deadlines.
    std::shared_ptr<const WaitInterrupt> interrupt;
};

// "wss://host[:port]/path": the parts a socket needs; checked by the caller.
struct GatewayAddress {
    std::string host;  // no brackets for IPv6
    std::uint16_t port = 443;
    std::string path;
};
// Refuses anything but wss with the path exactly /v1/workspace-ws, no query,
// fragment, user name or password.
std::optional<GatewayAddress> parse_gateway_address(std::string_view url);

struct GatewayRead {
    enum class Kind : std::uint8_t { Text, Timeout, Closed, Binary };
    Kind kind = Kind::Closed;
    std::string text;
};

class GatewaySocket;
// TCP to the address, TLS checked against its host name, then the WebSocket
// handshake with no extra headers. A failure once the deadline has passed is
// "deadline elapsed".
Result<std::unique_ptr<GatewaySocket>> connect_workspace_gateway(const GatewayAddress& address,
                                                                 const GatewaySocketSettings& settings,
                                                                 std::chrono::steady_clock::time_point deadline);

class GatewaySocket {
public:
    friend Result<std::unique_ptr<GatewaySocket>> connect_workspace_gateway(
        const GatewayAddress&, const GatewaySocketSettings&, std::chrono::steady_clock::time_point);
    ~GatewaySocket();
    GatewaySocket(const GatewaySocket&) = delete;
    GatewaySocket& operator=(const GatewaySocket&) = delete;

    Result<void> send_text(std::string_view text, std::chrono::steady_clock::time_point deadline);
    // The next text message; pings are answered and pongs dropped on the way.
    GatewayRead receive(std::chrono::steady_clock::time_point deadline);
    // The settings' interrupt has been fired: every wait ends at once.
    bool interrupted() const { return settings_.interrupt && settings_.interrupt->fired(); }

    struct Tls;

private:
    GatewaySocket(std::unique_ptr<Tls> tls, GatewaySocketSettings settings);
    Result<void> write_frame(std::uint8_t opcode, std::string_view payload, std::chrono::steady_clock::time_point deadline);
    std::unique_ptr<Tls> tls_;
    GatewaySocketSettings settings_;
};

// The Sec-WebSocket-Accept value for a key.
std::string websocket_accept(std::string_view key);

}  // namespace vantoril::workspace_net
