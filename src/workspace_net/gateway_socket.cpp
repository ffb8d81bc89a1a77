/*
 * Opens a TLS connection, upgrades it to a WebSocket and then carries messages over it as frames.
 * open_gateway_stream fills a Tls object in a fixed order (TCP, TLS, HTTP upgrade), and
 * connect_workspace_gateway wraps it in a GatewaySocket only after all three succeed. The SSL
 * connect, read and write calls run through Tls::drive, which waits in wait_fd on a non-blocking
 * descriptor until the deadline or the interrupt. Incoming bytes collect in Tls::pending, shared
 * by the handshake and receive, so frame bytes that arrive along with the handshake reply are kept
 * for the first receive.
 */
#include "workspace_net/gateway_socket.h"
#include "platform/sigpipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vantoril::workspace_net {
namespace {

using Clock = std::chrono::steady_clock;

// Length of one poll, from 0 to 1000 ms. With 3.5 s left it gives 1000 and wait_fd goes round
// again; the cap also keeps the narrowing to int in range for a far deadline.
int millis_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

std::string base64(const unsigned char* data, std::size_t length) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes. 20 bytes need 4 * 7 + 1 = 29, and the returned count of 28 then cuts the NUL off.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// False at the deadline, on a poll failure, or once the interrupt is fired.
bool wait_fd(int fd, short events, Clock::time_point deadline, const WaitInterrupt* interrupt) {
    for (;;) {
        if (interrupt && interrupt->fired()) return false;
        // poll skips an entry with a negative descriptor and leaves its revents at 0, so the
        // second entry is inert when there is no interrupt.
        pollfd p[2] = {{fd, events, 0}, {interrupt ? interrupt->fd() : -1, POLLIN, 0}};
        int left = millis_left(deadline);
        // An interrupt without a descriptor cannot wake poll, so the wait is cut into 50 ms slices
        // and fired() is asked between them.
        if (interrupt && interrupt->fd() < 0) left = std::min(left, 50);
        const int r = ::poll(p, 2, left);
        // Looked at before the socket, so the interrupt wins when both are ready.
        if (p[1].revents != 0) return false;
        // An error or hang-up on the socket counts as ready too; the caller's next call on the
        // descriptor then reports it.
        if (r > 0 && p[0].revents != 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace

// Owns the descriptor and both OpenSSL objects. The destructor releases whatever has been set so
// far, so open_gateway_stream can return early with a half-built object. SSL_set_fd does not hand
// the descriptor over to OpenSSL, which is why it is closed here.
struct GatewaySocket::Tls {
    int fd = -1;
    const WaitInterrupt* interrupt = nullptr;  // held by the socket's settings
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::string pending;  // read but not yet consumed
    std::string message;  // a fragmented message being gathered
    bool message_binary = false;
    bool in_message = false;
    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
    }

    // Runs one SSL call until it completes, waiting for the socket as it asks.
    template <class F>
    int drive(F&& call, Clock::time_point deadline) {
        // Gives the call's own positive result, -2 when a wait ended by deadline, interrupt or
        // poll failure, and -1 for everything else, an orderly close by the peer included.
        const platform::SigpipeGuard no_sigpipe;  // a closed peer is an error, not the program's end
        for (;;) {
            // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
            // call could make a plain want-read look like a failure.
            ERR_clear_error();
            const int r = call();
            if (r > 0) return r;
            const int e = SSL_get_error(ssl, r);
            // The direction comes from OpenSSL and not from the call: a write may have to wait for
            // input, and a read for output.
            if (e == SSL_ERROR_WANT_READ) {
                if (!wait_fd(fd, POLLIN, deadline, interrupt)) return -2;
            } else if (e == SSL_ERROR_WANT_WRITE) {
                if (!wait_fd(fd, POLLOUT, deadline, interrupt)) return -2;
            } else {
                return -1;
            }
        }
    }
    // Fills `pending` to at least `n` bytes. 0 ok, -1 closed or error, -2 deadline.
    int need(std::size_t n, Clock::time_point deadline) {
        char buffer[16384];
        // One read may bring more than was asked for; the surplus stays in pending for the next
        // caller. Bytes gathered before a -2 stay there as well, so a later call carries on from
        // them.
        while (pending.size() < n) {
            const int r = drive([&] { return SSL_read(ssl, buffer, sizeof buffer); }, deadline);
            if (r < 0) return r;
            pending.append(buffer, static_cast<std::size_t>(r));
        }
        return 0;
    }
};

// SHA-1 over the key followed by the fixed GUID of RFC 6455, then base64: the 20-byte digest gives
// 28 characters.
std::string websocket_accept(std::string_view key) {
    const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return base64(digest, sizeof digest);
}

std::optional<GatewayAddress> parse_gateway_address(std::string_view url) {
    if (!url.starts_with("wss://")) return std::nullopt;
    std::string_view rest = url.substr(6);
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    GatewayAddress out;
    out.path = std::string(rest.substr(slash));
    if (out.path != "/v1/workspace-ws") return std::nullopt;
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view port;
    // An IPv6 address contains colons itself, so the port is looked for only after the closing
    // bracket.
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (out.host.empty()) return std::nullopt;
    // An absent port and an empty one, as in "host:", both keep the default 443.
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            // Testing value before it is multiplied keeps it at 655359 or less, so a long run of
            // digits cannot overflow. 70000 gets through the loop and is refused by the range
            // check after it.
            if (c < '0' || c > '9' || value > 65535) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(value);
    }
    return out;
}

GatewaySocket::GatewaySocket(std::unique_ptr<Tls> tls, GatewaySocketSettings settings)
    : tls_(std::move(tls)), settings_(std::move(settings)) {}
GatewaySocket::~GatewaySocket() = default;

namespace {

Result<std::unique_ptr<GatewaySocket::Tls>> open_gateway_stream(const GatewayAddress& address,
                                                                const GatewaySocketSettings& settings,
                                                                Clock::time_point deadline) {
    auto tls = std::make_unique<GatewaySocket::Tls>();
    tls->interrupt = settings.interrupt.get();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0 || !found)
        return fail("the gateway host could not be resolved");
    // Addresses are tried one after another in the resolver's order under one shared deadline, so
    // a slow one uses up the time of those behind it.
    for (addrinfo* a = found; a && tls->fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect and the later SSL calls return instead of hanging, and
        // wait_fd can apply the deadline and the interrupt.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && wait_fd(fd, POLLOUT, deadline, tls->interrupt))) {
            // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0) {
                tls->fd = fd;
                break;
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    if (tls->fd < 0) return fail("the gateway did not accept a connection");

    tls->ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(tls->ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(tls->ctx, SSL_VERIFY_PEER, nullptr);
    // With a ca_file, only the authorities in that file are loaded; the system's store is used
    // only without one.
    if (settings.ca_file) {
        if (SSL_CTX_load_verify_locations(tls->ctx, settings.ca_file->c_str(), nullptr) != 1)
            return fail("the gateway's certificate authority could not be read");
    } else {
        SSL_CTX_set_default_verify_paths(tls->ctx);
    }
    tls->ssl = SSL_new(tls->ctx);
    SSL_set_fd(tls->ssl, tls->fd);
    in6_addr ip6{};
    in_addr ip4{};
    // An address literal is matched against the certificate's IP entries and sent without SNI,
    // which carries host names only. Either check must be set before SSL_connect, because
    // verification happens during the handshake.
    const bool literal = inet_pton(AF_INET, address.host.c_str(), &ip4) == 1 ||
                         inet_pton(AF_INET6, address.host.c_str(), &ip6) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl);
    if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(param, address.host.c_str());
    } else {
        SSL_set_tlsext_host_name(tls->ssl, address.host.c_str());
        X509_VERIFY_PARAM_set1_host(param, address.host.c_str(), 0);
    }
    if (tls->drive([&] { return SSL_connect(tls->ssl); }, deadline) < 0)
        return fail("the gateway's TLS handshake failed");

    unsigned char key_bytes[16];
    RAND_bytes(key_bytes, sizeof key_bytes);
    const std::string key = base64(key_bytes, sizeof key_bytes);
    // The address keeps IPv6 hosts without brackets, but the Host header needs them: "::1" with
    // port 8443 becomes "[::1]:8443". The default port is left out.
    const bool v6 = address.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + address.host + "]" : address.host;
    if (address.port != 443) host += ":" + std::to_string(address.port);
    const std::string request = "GET " + address.path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::size_t sent = 0;
    // sent moves only after a completed write, so the retries inside drive repeat the same buffer
    // and length, as OpenSSL requires.
    while (sent < request.size()) {
        const int n = tls->drive(
            [&] { return SSL_write(tls->ssl, request.data() + sent, static_cast<int>(request.size() - sent)); }, deadline);
        if (n < 0) return fail("the gateway handshake could not be sent");
        sent += static_cast<std::size_t>(n);
    }
    std::size_t end;
    for (;;) {
        end = tls->pending.find("\r\n\r\n");
        if (end != std::string::npos) break;
        // Bounds what a peer can make this loop store: at most 16384 bytes are held before one
        // more read of up to 16384.
        if (tls->pending.size() > 16384) return fail("the gateway's handshake reply is too long");
        if (tls->need(tls->pending.size() + 1, deadline) < 0) return fail("the gateway did not finish its handshake");
    }
    // Keeps the line end of the last header, so the search for the end of the accept value also
    // works when that header comes last. The erase removes the blank line too and leaves any frame
    // bytes behind it.
    const std::string head = tls->pending.substr(0, end + 2);
    tls->pending.erase(0, end + 4);
    if (!head.starts_with("HTTP/1.1 101")) return fail("the gateway refused the WebSocket upgrade");
    // Header names ignore case, but the accept value does not. Lowering keeps every offset, so the
    // position found in the lowered copy is used on head.
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\nsec-websocket-accept:");
    if (at == std::string::npos) return fail("the gateway's handshake lacks its accept key");
    std::size_t from = at + 23;
    while (from < head.size() && head[from] == ' ') ++from;
    const std::string accept = head.substr(from, head.find("\r\n", from) - from);
    if (accept != websocket_accept(key)) return fail("the gateway's accept key is wrong");
    return tls;
}

}  // namespace

Result<std::unique_ptr<GatewaySocket>> connect_workspace_gateway(const GatewayAddress& address,
                                                                 const GatewaySocketSettings& settings,
                                                                 Clock::time_point deadline) {
    auto tls = open_gateway_stream(address, settings, deadline);
    if (!tls) return Clock::now() >= deadline ? fail("deadline elapsed") : tls.failure();
    // The socket's copy of the settings shares ownership of the interrupt, which keeps the raw
    // pointer inside Tls valid. The constructor is private, so make_unique could not call it,
    // while this friend can.
    return std::unique_ptr<GatewaySocket>(new GatewaySocket(std::move(tls.value()), settings));
}

Result<void> GatewaySocket::write_frame(std::uint8_t opcode, std::string_view payload, Clock::time_point deadline) {
    std::string frame;
    // 0x80 marks the final frame: each message goes out as a single frame, so text starts with
    // 0x81.
    frame += static_cast<char>(0x80 | opcode);
    const std::size_t n = payload.size();
    // The length takes the shortest of three forms, with the mask bit set in its first byte. 5
    // bytes give 0x85; 300 bytes give 0xFE 0x01 0x2C; above 65535 an eight-byte length follows,
    // high byte first.
    if (n < 126) {
        frame += static_cast<char>(0x80 | n);
    } else if (n <= 0xffff) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) frame += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
    }
    unsigned char mask[4];
    RAND_bytes(mask, sizeof mask);
    frame.append(reinterpret_cast<const char*>(mask), 4);
    const std::size_t body = frame.size();
    frame += payload;
    // Masks the copy inside the frame and leaves the caller's payload alone. Payload byte 5 is
    // combined with mask[1].
    for (std::size_t i = 0; i < n; ++i) frame[body + i] = static_cast<char>(frame[body + i] ^ mask[i % 4]);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const int w = tls_->drive(
            [&] { return SSL_write(tls_->ssl, frame.data() + sent, static_cast<int>(frame.size() - sent)); }, deadline);
        if (w < 0) return fail(w == -2 ? "the send did not finish in time" : "the gateway connection failed");
        sent += static_cast<std::size_t>(w);
    }
    return {};
}

Result<void> GatewaySocket::send_text(std::string_view text, Clock::time_point deadline) {
    return write_frame(0x1, text, deadline);
}

// A frame is erased from pending only once it has arrived whole. After a Timeout the next call
// therefore reads the same header again, and a half-gathered message also survives in Tls between
// calls.
GatewayRead GatewaySocket::receive(Clock::time_point deadline) {
    auto& t = *tls_;
    // Only reports the end; the descriptor itself is released when the GatewaySocket is destroyed.
    auto closed = [] { return GatewayRead{GatewayRead::Kind::Closed, {}}; };
    for (;;) {
        int r = t.need(2, deadline);
        if (r == -2) return {GatewayRead::Kind::Timeout, {}};
        if (r < 0) return closed();
        const auto b0 = static_cast<unsigned char>(t.pending[0]);
        const auto b1 = static_cast<unsigned char>(t.pending[1]);
        const bool fin = b0 & 0x80;
        const std::uint8_t opcode = b0 & 0x0f;
        // A server never masks its frames (RFC 6455 5.1); a masked one ends the connection.
        if (b1 & 0x80) return closed();
        std::uint64_t length = b1 & 0x7f;
        std::size_t header = 2;
        // 126 announces a two-byte length and 127 an eight-byte one, high byte first: 0x01 0x2C
        // gives 300 and a header of 4 bytes.
        if (length == 126 || length == 127) {
            const std::size_t extra = length == 126 ? 2 : 8;
            r = t.need(2 + extra, deadline);
            if (r == -2) return {GatewayRead::Kind::Timeout, {}};
            if (r < 0) return closed();
            length = 0;
            for (std::size_t i = 0; i < extra; ++i) length = length << 8 | static_cast<unsigned char>(t.pending[2 + i]);
            header += extra;
        }
        // Checked before the payload is waited for, so an announced length over the limit is never
        // buffered.
        if (length > settings_.max_frame) return closed();
        r = t.need(header + length, deadline);
        if (r == -2) return {GatewayRead::Kind::Timeout, {}};
        if (r < 0) return closed();
        std::string payload = t.pending.substr(header, length);
        t.pending.erase(0, header + length);
        switch (opcode) {
            case 0x9:  // ping
                // The pong returns the ping's payload and has ten seconds of its own, apart from
                // the caller's deadline. The continue goes on with the outer loop, so a ping
                // between two fragments leaves the gathered message untouched.
                if (!write_frame(0xA, payload, Clock::now() + std::chrono::seconds(10))) return closed();
                continue;
            case 0xA: continue;  // pong
            case 0x8: return closed();
            case 0x0:
                // A continuation needs a started message, and a new text or binary frame must not
                // begin inside one; either breach ends the connection.
                if (!t.in_message) return closed();
                break;
            case 0x1:
            case 0x2:
                if (t.in_message) return closed();
                t.in_message = true;
                t.message_binary = opcode == 0x2;
                t.message.clear();
                break;
            default: return {GatewayRead::Kind::Binary, {}};
        }
        // Limits the sum of the fragments, which the frame limit alone does not: with the default
        // 65536, 40000 bytes held and 30000 more end the connection.
        if (t.message.size() + payload.size() > settings_.max_message) return closed();
        t.message += payload;
        if (!fin) continue;
        t.in_message = false;
        if (t.message_binary) return {GatewayRead::Kind::Binary, {}};
        // Moving leaves the string in an unspecified state; the clear at the start of the next
        // message makes it empty again.
        return {GatewayRead::Kind::Text, std::move(t.message)};
    }
}

}  // namespace vantoril::workspace_net
