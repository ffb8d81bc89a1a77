/*
 * Writes a line-by-line diagnostic record of one peer connection: its candidates, its early
 * datagrams, other events passed in, and closing totals. Addresses and STUN transaction ids enter
 * candidate and datagram lines only as keyed fingerprints, so two ends that build their trace from
 * the same key print the same fingerprint for the same bytes and their records can be matched.
 * Candidate and datagram reports pass through record_trace_event, which counts them and stops
 * printing past a limit. The counters are atomic, but no lock is held while a line is written.
 */
#include "workspace_net/connection_trace.h"

#include <arpa/inet.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "workspace_net/transport_contract.h"

namespace vantoril::workspace_net {
namespace {

// Shared by the whole process, so each trace gets its own peer number; the pid in the prefix
// separates processes that write to the same place.
std::atomic<std::uint64_t> next_trace{1};

std::string prefix(const ConnectionTrace& trace) {
    return "Workspace trace pid=" + std::to_string(::getpid()) + " peer=" + std::to_string(trace.peer());
}

// ASCII white space: space, tab, line feed, form feed and carriage return
// (a vertical tab is none).
bool ascii_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The views point into `text`, which must outlive the result.
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && ascii_white_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !ascii_white_space(text[end])) ++end;
        // Trailing white space leaves end equal to at, and no empty token is added for it.
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Decimal port from 0 to 65535 with one optional leading plus: "+0443" gives 443, while "", "+",
// "-1" and "65536" give nothing.
std::optional<unsigned> read_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    // Leading zeros are allowed, so the length alone says nothing.
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value never exceeds 655359 and cannot overflow however long
        // the text is.
        if (value > 65535) return std::nullopt;
    }
    return value;
}

// The address in its canonical numeric form (as the stack writes its own
// sockets' addresses), IPv6 in square brackets, then ":" and the port.
std::string endpoint_text(const std::string& address, unsigned port) {
    char text[INET6_ADDRSTRLEN] = {};
    in6_addr v6{};
    // Different spellings of one IPv6 address must give one text, or their fingerprints would
    // differ: "2001:DB8:0:0::1" with port 5000 becomes "[2001:db8::1]:5000".
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, text, sizeof text))
        return "[" + std::string(text) + "]:" + std::to_string(port);
    return address + ":" + std::to_string(port);
}

}  // namespace

// Both ends must pass the same values in the same order; a change to the label, the order or the
// length format gives another key and the fingerprints of the two ends no longer match.
TraceKey connection_trace_key(std::string_view principal, std::string_view host_device, std::string_view viewer_device,
                              std::string_view workspace_id, std::string_view host_incarnation) {
    // Each field with its length before it, so no two lists of fields run together alike.
    std::string input = "workspace-trace-key-v1";
    for (std::string_view field : {principal, host_device, viewer_device, workspace_id, host_incarnation}) {
        // With the lengths, "ab" and "c" add "2:ab1:c", while "a" and "bc" add "1:a2:bc".
        input += std::to_string(field.size());
        input += ':';
        input += field;
    }
    TraceKey key{};
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), key.data());
    return key;
}

// Without a given key a random one is used, so fingerprints can then be compared only within this
// trace.
ConnectionTrace::ConnectionTrace(LineSink sink, std::optional<TraceKey> key)
    : peer_(next_trace.fetch_add(1)), started_(std::chrono::steady_clock::now()), sink_(std::move(sink)) {
    if (key) key_ = *key;
    else RAND_bytes(key_.data(), static_cast<int>(key_.size()));
}

// The closing line goes through the sink too, so whatever the sink refers to must still exist when
// the last owner lets go of the trace.
ConnectionTrace::~ConnectionTrace() {
    write_line(prefix(*this) + " end elapsed_ms=" + std::to_string(elapsed_ms()) + " udp_tx=" +
               std::to_string(udp_tx_.load()) + " udp_rx=" + std::to_string(udp_rx_.load()) +
               " events=" + std::to_string(events_.load()));
}

// Measured on the steady clock, so a change of the system time does not disturb it.
std::uint64_t ConnectionTrace::elapsed_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
}

void ConnectionTrace::write_line(const std::string& line) const {
    if (sink_) {
        sink_(line);
        return;
    }
    const std::string whole = line + "\n";
    // One write per line; a failing standard error is ignored.
    [[maybe_unused]] const auto written = ::write(2, whole.data(), whole.size());
}

// The event text is written as it stands, so callers must fingerprint anything that should not
// appear in the output and keep line breaks out of it.
void record_trace_event(ConnectionTrace& trace, std::string_view event) {
    // fetch_add returns the count before this event, so exactly one caller sees n equal to the
    // limit and writes the notice, even with several threads. Later events are still counted and
    // show up in the closing total.
    const std::uint64_t n = trace.events_.fetch_add(1);
    if (n < kTraceEventLimit)
        trace.write_line(prefix(trace) + " +" + std::to_string(trace.elapsed_ms()) + "ms " + std::string(event));
    else if (n == kTraceEventLimit)
        trace.write_line(prefix(trace) + " event_limit=512; counters continue");
}

std::string trace_fingerprint(const ConnectionTrace& trace, std::string_view bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), trace.key_.data(), static_cast<int>(trace.key_.size()), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest,
         &length);
    // Only the first 8 of the 32 digest bytes are kept, which gives 16 hex digits.
    return encode_hex_lower(std::string_view(reinterpret_cast<const char*>(digest), 8));
}

std::shared_ptr<ConnectionTrace> new_connection_trace(ConnectionTrace::LineSink sink, std::optional<TraceKey> key) {
    return std::make_shared<ConnectionTrace>(std::move(sink), key);
}

// Takes numeric addresses only; a host name, such as an mDNS candidate's, gives the empty string,
// which makes trace_sdp_candidates skip it.
std::string candidate_address_class(std::string_view address) {
    const std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        const std::uint32_t a = ntohl(v4.s_addr);
        if ((a >> 24) == 127) return "loopback";
        if ((a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168)) return "private";
        if ((a >> 16) == (169u << 8 | 254)) return "link_local";
        return "other";
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return "loopback";
        // The mask ignores the lowest bit, so both fc and fd match: the unique local range
        // fc00::/7.
        if ((v6.s6_addr[0] & 0xfe) == 0xfc) return "private";
        // Link-local is fe80::/10, so only the top two bits of the second byte count: fe80 through
        // febf match, fec0 does not.
        if (v6.s6_addr[0] == 0xfe && (v6.s6_addr[1] & 0xc0) == 0x80) return "link_local";
        return "other";
    }
    return "";
}

void trace_sdp_candidates(ConnectionTrace& trace, std::string_view side, std::string_view description) {
    int considered = 0;
    std::size_t at = 0;
    while (at < description.size() && considered < 128) {
        std::size_t end = description.find('\n', at);
        if (end == std::string_view::npos) end = description.size();
        std::string_view line = description.substr(at, end - at);
        // May step one past the end after a last line without a line feed; the loop condition then
        // ends the scan.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() <= 11 || !line.starts_with("a=candidate:")) continue;
        // Counted before the line is parsed, so malformed candidates also use up the 128 and bound
        // the work on a long description.
        ++considered;
        const auto t = tokens(line.substr(12));
        if (t.size() < 8 || t[6] != "typ") continue;
        const std::string address(t[4]);
        const std::string klass = candidate_address_class(address);
        const auto port = read_port(t[5]);
        if (klass.empty() || !port) continue;
        const std::string endpoint = endpoint_text(address, *port);
        const std::string type(t[7]);
        const char* kind = type == "host" ? "host" : type == "srflx" ? "reflexive" : type == "prflx" ? "peer_reflexive"
                                                                                                    : type == "relay" ? "relay" : "unknown";
        const std::string transport = lower(t[2]);
        const char* protocol = transport == "udp" ? "udp" : transport == "tcp" ? "tcp" : "unknown";
        record_trace_event(trace, "candidate side=" + std::string(side) + " endpoint=" + trace_fingerprint(trace, endpoint) +
                     " kind=" + kind + " protocol=" + protocol + " class=" + klass);
    }
}

// STUN is tested first because its first byte may be anything below 64, which overlaps the DTLS
// range of 20 to 63; the magic cookie in bytes 4 to 7 tells them apart. The length check covers
// the 20-byte STUN header, so reading the type and the transaction id stays in bounds.
DatagramKind classify_datagram(std::string_view b) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 20 && byte(0) < 64 && byte(4) == 0x21 && byte(5) == 0x12 && byte(6) == 0xA4 && byte(7) == 0x42) {
        const unsigned type = byte(0) << 8 | byte(1);
        // The 12 bytes after the cookie are the same in a request and its response, so their
        // fingerprint pairs the two lines.
        const std::string transaction(b.substr(8, 12));
        if (type == 0x0001) return {"stun_binding_request", transaction};
        if (type == 0x0101) return {"stun_binding_success", transaction};
        if (type == 0x0111) return {"stun_binding_error", transaction};
        return {"stun_other", transaction};
    }
    // An empty datagram counts as first byte 0 and ends up as "other".
    const unsigned first = b.empty() ? 0 : byte(0);
    if (first >= 20 && first <= 63) return {"dtls", ""};
    return {"other", ""};
}

void trace_udp_datagram(ConnectionTrace& trace, bool outgoing, std::string_view local, std::string_view remote,
                        std::string_view bytes) {
    trace_udp_datagram_at(trace, outgoing, local, remote, bytes, trace.elapsed_ms());
}

// Takes the elapsed time as an argument, so the window can be applied to a time other than the
// present one.
void trace_udp_datagram_at(ConnectionTrace& trace, bool outgoing, std::string_view local, std::string_view remote,
                           std::string_view bytes, std::uint64_t elapsed_ms) {
    (outgoing ? trace.udp_tx_ : trace.udp_rx_).fetch_add(1);
    // Comes after the counter, so the closing totals include datagrams outside the window although
    // they get no line.
    if (elapsed_ms > kTraceDatagramWindowMs) return;
    const auto kind = classify_datagram(bytes);
    // Relies on the bracketed IPv6 form that endpoint_text also produces; a remote without a
    // leading bracket, even an empty one, is reported as v4.
    const bool v6 = !remote.empty() && remote.front() == '[';
    record_trace_event(trace, std::string("udp_") + (outgoing ? "tx" : "rx") + " local=" + trace_fingerprint(trace, local) +
                 " remote=" + trace_fingerprint(trace, remote) + " family=" + (v6 ? "v6" : "v4") + " kind=" + kind.kind +
                 " transaction=" + (kind.transaction.empty() ? "-" : trace_fingerprint(trace, kind.transaction)) +
                 " bytes=" + std::to_string(bytes.size()));
}

// Some codes share a name, such as EPERM and EACCES; socket_error_event adds the number, which
// keeps them distinguishable.
std::string io_error_kind(int os_error) {
    switch (os_error) {
        case ECONNREFUSED: return "ConnectionRefused";
        case ECONNRESET: return "ConnectionReset";
        case EPERM:
        case EACCES: return "PermissionDenied";
        case ENETUNREACH: return "NetworkUnreachable";
        case EHOSTUNREACH: return "HostUnreachable";
        case ENETDOWN: return "NetworkDown";
        case EADDRNOTAVAIL: return "AddrNotAvailable";
        case EADDRINUSE: return "AddrInUse";
        case EINVAL: return "InvalidInput";
        case EMSGSIZE: return "MessageTooLong";
        case ENOBUFS:
        case ENOMEM: return "OutOfMemory";
        case EINTR: return "Interrupted";
        case ETIMEDOUT: return "TimedOut";
        case EAGAIN: return "WouldBlock";
        default: return "Other";
    }
}

// ECONNREFUSED on sending, 111 on Linux, gives "udp_tx_error kind=ConnectionRefused os=(111)";
// without a system error the text ends in "kind=Other os=none".
std::string socket_error_event(bool outgoing, std::optional<int> os_error) {
    std::string event = outgoing ? "udp_tx_error kind=" : "udp_rx_error kind=";
    event += os_error ? io_error_kind(*os_error) : "Other";
    event += " os=";
    event += os_error ? "(" + std::to_string(*os_error) + ")" : "none";
    return event;
}

}  // namespace vantoril::workspace_net
