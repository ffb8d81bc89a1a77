/*
 * Turns numeric address text into socket structures and back, opens TCP connections, and moves
 * bytes over them under time limits. A server binds a LoopbackListener, waits on it and then
 * accepts; a client parses an address and connects. The listener stays non-blocking, but accepted
 * and connected sockets are handed out blocking, so the read and write time-out setters decide how
 * long later transfers may wait. Failed system calls are turned into error text on the spot,
 * before errno can change.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/environment.h"
#include "platform/private_files.h"

namespace vantoril::platform {
namespace {

// Call it directly after the failing call. In a return statement the text is built before local
// descriptors close, so their cleanup cannot alter errno first.
Failure last_error() { return fail(os_error_text(errno)); }

bool parse_port(std::string_view text, std::uint16_t& port) {
    // Length counts leading zeros: "00080" gives 80, while "000080" is refused.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "80x" converts 80 but leaves
    // end short of the text's end. "99999" converts fully and fails the range test.
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& storage) {
    // Clears the fields not set below, such as the IPv6 flow information and scope.
    std::memset(&storage, 0, sizeof storage);
    if (address.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        // The bytes are already in network order, as inet_pton wrote them; just the port needs
        // swapping.
        std::memcpy(&in6->sin6_addr, address.bytes, 16);
        return sizeof(sockaddr_in6);
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.port);
    std::memcpy(&in4->sin_addr, address.bytes, 4);
    return sizeof(sockaddr_in);
}

Result<void> set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // 2500 ms becomes 2 s and 500000 µs. A zero time-out gives a zero timeval, which the socket
    // takes as no time limit.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return last_error();
    return {};
}

}  // namespace

bool SocketAddress::is_loopback() const {
    if (!ipv6) return bytes[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (bytes[i] != 0) return false;
    return bytes[15] == 1;
}

std::string SocketAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, buffer, sizeof buffer);
    // The brackets keep the port's colon apart from those of the address, the form
    // parse_socket_address reads back.
    if (ipv6) return "[" + std::string(buffer) + "]:" + std::to_string(port);
    return std::string(buffer) + ":" + std::to_string(port);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    SocketAddress address;
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string host;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        // The size test comes before the index, so "[::1]" is refused without reading past its
        // end. In "[::1]:80" close is 4, the host is the 3 characters after the bracket and the
        // port starts at 6.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = std::string(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
        address.ipv6 = true;
        if (::inet_pton(AF_INET6, host.c_str(), address.bytes) != 1) return std::nullopt;
    } else {
        // An IPv6 address without brackets fails here: "::1:80" splits into "::1" and "80", and
        // the IPv4 parser refuses "::1".
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
        if (::inet_pton(AF_INET, host.c_str(), address.bytes) != 1) return std::nullopt;
    }
    if (!parse_port(port_text, address.port)) return std::nullopt;
    return address;
}

Result<LoopbackListener> LoopbackListener::bind_any_port() {
    LoopbackListener listener;
    listener.fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.fd_.valid()) return last_error();
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port; local_address() reads the choice back.
    in4.sin_port = 0;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd_.get(), reinterpret_cast<sockaddr*>(&in4), sizeof in4) != 0) return last_error();
    if (::listen(listener.fd_.get(), SOMAXCONN) != 0) return last_error();
    return listener;
}

Result<std::string> LoopbackListener::local_address() const {
    sockaddr_in in4{};
    socklen_t length = sizeof in4;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&in4), &length) != 0) return last_error();
    SocketAddress address;
    std::memcpy(address.bytes, &in4.sin_addr, 4);
    address.port = ntohs(in4.sin_port);
    return address.text();
}

Result<std::optional<UniqueFd>> LoopbackListener::accept() const {
    for (;;) {
        // The new socket does not take over the listener's non-blocking flag, so reads and writes
        // on it block.
        int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return std::optional<UniqueFd>(UniqueFd(fd));
        // ECONNABORTED means that a queued peer gave up before it was taken, so the next one is
        // tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<UniqueFd>();
        return last_error();
    }
}

Result<bool> LoopbackListener::wait_for_connection(std::chrono::milliseconds timeout) const {
    pollfd p{fd_.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return last_error();
    // poll also reports error states that were not asked for, so true means that accept() is worth
    // calling, not that it will succeed.
    return ready > 0;
}

Result<UniqueFd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout) {
    UniqueFd fd(::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return last_error();
    sockaddr_storage storage;
    socklen_t length = to_sockaddr(address, storage);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // A non-blocking connect normally reports EINPROGRESS and goes on in the background; the
        // socket turns writable when the attempt ends.
        if (errno != EINPROGRESS) return last_error();
        pollfd p{fd.get(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return last_error();
        if (ready == 0) return fail(os_error_text(ETIMEDOUT));
        // Writable does not mean connected: a refused attempt ends the wait too. SO_ERROR holds
        // the real outcome, such as ECONNREFUSED.
        int error = 0;
        socklen_t error_length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) return last_error();
        if (error != 0) return fail(os_error_text(error));
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    // If the flag stayed set, write_all would fail with EAGAIN on a full send buffer instead of
    // waiting for the peer.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
    return fd;
}

Result<void> set_read_timeout(int fd, std::chrono::milliseconds timeout) { return set_timeout(fd, SO_RCVTIMEO, timeout); }

Result<void> set_write_timeout(int fd, std::chrono::milliseconds timeout) {
    return set_timeout(fd, SO_SNDTIMEO, timeout);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which by default ends
        // the process; with it the call fails with EPIPE.
        ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // send may take a part: if 4 of 10 bytes went out, the next round sends the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::string> read_line_before(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buffer[8192];
    while (line.size() < limit) {
        // The clock is checked between reads, not during one, so a caller relying on the deadline
        // also needs set_read_timeout on the socket.
        if (std::chrono::steady_clock::now() >= deadline) return fail(os_error_text(ETIMEDOUT));
        // With a limit of 10000, a first read of 8192 leaves at most 1808 for the next.
        std::size_t want = std::min(sizeof buffer, limit - line.size());
        ssize_t got = ::recv(fd, buffer, want, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        auto feed = chunk.find('\n');
        if (feed != std::string_view::npos) {
            line.append(chunk.substr(0, feed + 1));
            break;
        }
        line.append(chunk);
    }
    // The end of the stream or the limit also leads here, so a result without a final line feed is
    // an incomplete line, possibly empty.
    return line;
}

Result<std::string> read_line_bounded(int fd, std::size_t limit) {
    return read_line_before(fd, limit, std::chrono::steady_clock::time_point::max());
}

Result<void> fill_secure_random(std::span<std::uint8_t> bytes) {
    return random_bytes(std::as_writable_bytes(bytes));
}

Result<std::string> current_program_path() {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return last_error();
        // readlink cuts a long path without an error, so a result that fills the buffer may be
        // incomplete. It is read again with twice the room, 8192 after 4096.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vantoril::platform
