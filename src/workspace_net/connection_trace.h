#pragma once
// The bounded diagnostic trace of one gateway or peer connection: event lines,
// candidates and datagrams on standard error, with every address, transaction
// and tag written only as a keyed fingerprint.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantoril::workspace_net {

inline constexpr std::uint64_t kTraceEventLimit = 512;
inline constexpr std::uint64_t kTraceDatagramWindowMs = 45'000;

// The key of a trace's fingerprints.
using TraceKey = std::array<unsigned char, 32>;
// The key both ends of a peer connection derive from what its session names:
// the account, the host's and the viewer's devices, the workspace and the host
// incarnation. None of these appears in a trace, and the incarnation is a
// random id that only the account's devices and the directory know.
TraceKey connection_trace_key(std::string_view principal, std::string_view host_device, std::string_view viewer_device,
                              std::string_view workspace_id, std::string_view host_incarnation);

class ConnectionTrace {
public:
    // Each line is handed to `sink` whole, without its line feed; the default writes it to standard error.
    using LineSink = std::function<void(std::string_view line)>;
    // Without a key the trace makes a random one of its own.
    explicit ConnectionTrace(LineSink sink = {}, std::optional<TraceKey> key = std::nullopt);
    ~ConnectionTrace();  // writes the end line
    ConnectionTrace(const ConnectionTrace&) = delete;
    ConnectionTrace& operator=(const ConnectionTrace&) = delete;

    std::uint64_t peer() const { return peer_; }
    std::uint64_t events() const { return events_.load(); }
    std::uint64_t udp_tx() const { return udp_tx_.load(); }
    std::uint64_t udp_rx() const { return udp_rx_.load(); }
    std::uint64_t elapsed_ms() const;

    void write_line(const std::string& line) const;

private:
    std::uint64_t peer_;
    std::atomic<std::uint64_t> events_{0}, udp_tx_{0}, udp_rx_{0};
    std::chrono::steady_clock::time_point started_;
    TraceKey key_;
    LineSink sink_;

    friend void record_trace_event(ConnectionTrace&, std::string_view);
    friend std::string trace_fingerprint(const ConnectionTrace&, std::string_view);
    friend void trace_udp_datagram(ConnectionTrace&, bool, std::string_view, std::string_view, std::string_view);
    friend void trace_udp_datagram_at(ConnectionTrace&, bool, std::string_view, std::string_view, std::string_view,
                                      std::uint64_t);
};

std::shared_ptr<ConnectionTrace> new_connection_trace(ConnectionTrace::LineSink sink = {},
                                                     std::optional<TraceKey> key = std::nullopt);
// One event line, the limit notice once at the 513th event, or nothing; counts every event.
void record_trace_event(ConnectionTrace& trace, std::string_view event);
// The first 8 bytes of a SHA-256 digest as 16 lower-case hexadecimal digits,
// the digest keyed (HMAC-SHA-256 under the trace's key): a 48-bit address and
// port is recovered from a bare digest by trying them all. Traces under one
// key (both ends of a connection, connection_trace_key) give the same
// fingerprint for the same bytes; under another key they are unrelated.
std::string trace_fingerprint(const ConnectionTrace& trace, std::string_view bytes);
// Side "local" or "remote".
void trace_sdp_candidates(ConnectionTrace& trace, std::string_view side, std::string_view description);
// Addresses as "a.b.c.d:port" or "[v6]:port".
void trace_udp_datagram(ConnectionTrace& trace, bool outgoing, std::string_view local, std::string_view remote,
                        std::string_view bytes);
// The same at a given elapsed time (for the 45-second window).
void trace_udp_datagram_at(ConnectionTrace& trace, bool outgoing, std::string_view local, std::string_view remote,
                           std::string_view bytes, std::uint64_t elapsed_ms);

// The event of a failed send ("tx") or receive: the error's kind and its
// operating-system code, or "none" when the stack gave no code.
std::string socket_error_event(bool outgoing, std::optional<int> os_error);
std::string io_error_kind(int os_error);

// Classification helpers, shared with the description checks.
struct DatagramKind {
    std::string kind;
    std::string transaction;  // 12 bytes of a STUN message, empty otherwise
};
DatagramKind classify_datagram(std::string_view bytes);
std::string candidate_address_class(std::string_view address);  // "loopback", "private", "link_local", "other", "" (not numeric)

}  // namespace vantoril::workspace_net
