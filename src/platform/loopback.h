#pragma once
// TCP on the loopback interface: a non-blocking listener on 127.0.0.1, connects with
// a time-out, socket time-outs and bounded line reads. Failures carry the system's text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

// A numeric socket address: "a.b.c.d:port" or "[ipv6]:port". Host names are not resolved.
struct SocketAddress {
    bool ipv6 = false;
    std::uint8_t bytes[16] = {};  // 4 used for IPv4
    std::uint16_t port = 0;

    bool is_loopback() const;
    std::string text() const;
};

std::optional<SocketAddress> parse_socket_address(std::string_view text);

// A listener bound to 127.0.0.1 on a port the system picks; accept() never blocks.
class LoopbackListener {
public:
    static Result<LoopbackListener> bind_any_port();

    // The listener's address, "127.0.0.1:PORT".
    Result<std::string> local_address() const;
    // A connection, none when nobody waits, or the system's failure text.
    Result<std::optional<UniqueFd>> accept() const;
    // Waits until a connection is waiting or the time-out passes; false on time-out.
    Result<bool> wait_for_connection(std::chrono::milliseconds timeout) const;
    // The listening socket, for a caller that waits on it among others.
    int native_handle() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

Result<UniqueFd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);

Result<void> set_read_timeout(int fd, std::chrono::milliseconds timeout);
Result<void> set_write_timeout(int fd, std::chrono::milliseconds timeout);

// Writes every byte or fails with the system's text (a time-out included).
Result<void> write_all(int fd, std::string_view bytes);

// Reads up to and including the first line feed, or to the end of the stream, but
// never more than `limit` bytes from the connection.
Result<std::string> read_line_bounded(int fd, std::size_t limit);
// The same, ended with a time-out failure once `deadline` passes, however the
// bytes trickle in; each read still waits no longer than the socket's time-out.
Result<std::string> read_line_before(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline);

// Fills the buffer from the system's cryptographically secure generator.
Result<void> fill_secure_random(std::span<std::uint8_t> bytes);

// The full path of the running program file.
Result<std::string> current_program_path();

}  // namespace vantoril::platform
