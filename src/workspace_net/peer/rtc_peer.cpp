/*
 * Runs one peer connection with a single data channel: libnice finds the path, DTLS secures it and
 * usrsctp carries messages inside. Inbound, a datagram goes from on_receive through feed_dtls and
 * usrsctp to sctp_receive and deliver; outbound, send enters usrsctp, whose packets return through
 * sctp_output, are encrypted into an outbox and leave by flush_outbox. A loop thread per
 * connection drives ICE and a 50 ms timer, and one thread per process drives SCTP's timers. A
 * connection needs start, then both descriptions; close ends it for good. Observers are called
 * with none of mu_, dtls_mu_ and sctp_mu_ held.
 */
#include "workspace_net/peer/rtc_peer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <netdb.h>
#include <nice/agent.h>
#include <nice/interfaces.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <usrsctp.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace vantoril::workspace_peer {

// Indexes a name table with the enumerator's value, so the table must follow the enum's declared
// order, and a new enumerator needs its name at the same position here. The other overloads work
// the same way.
const char* state_name(SignalingState s) {
    static const char* const names[] = {"Unspecified", "Stable", "HaveLocalOffer", "HaveRemoteOffer",
                                        "HaveLocalPranswer", "HaveRemotePranswer", "Closed"};
    return names[static_cast<int>(s)];
}
const char* state_name(IceConnectionState s) {
    static const char* const names[] = {"Unspecified", "New", "Checking", "Connected",
                                        "Completed", "Disconnected", "Failed", "Closed"};
    return names[static_cast<int>(s)];
}
const char* state_name(IceGatheringState s) {
    static const char* const names[] = {"Unspecified", "New", "Gathering", "Complete"};
    return names[static_cast<int>(s)];
}
const char* state_name(PeerConnectionState s) {
    static const char* const names[] = {"Unspecified", "New", "Connecting", "Connected",
                                        "Disconnected", "Failed", "Closed"};
    return names[static_cast<int>(s)];
}
const char* state_name(DtlsTransportState s) {
    static const char* const names[] = {"Unspecified", "New", "Connecting", "Connected", "Closed", "Failed"};
    return names[static_cast<int>(s)];
}
const char* state_name(CandidatePairState s) {
    static const char* const names[] = {"Unspecified", "Frozen", "Waiting", "InProgress", "Failed", "Succeeded"};
    return names[static_cast<int>(s)];
}
// This table has no Unspecified entry: offer stands at index 0.
const char* type_name(DescriptionType t) {
    static const char* const names[] = {"offer", "answer", "pranswer", "rollback"};
    return names[static_cast<int>(t)];
}

namespace {

// Our own port, and the peer's too when its description names none or zero.
constexpr std::uint16_t kSctpPort = 5000;
// The payload protocol identifiers of WebRTC data channels; send writes them and deliver reads
// them. The two empty kinds exist because SCTP cannot carry a message of no bytes, so one filler
// byte travels under an identifier that says empty.
constexpr std::uint32_t kPpidControl = 50, kPpidString = 51, kPpidBinary = 53, kPpidStringEmpty = 56,
                        kPpidBinaryEmpty = 57;
// The packet size every WebRTC stack accepts, for DTLS and the SCTP packets inside it.
constexpr int kDtlsMtu = 1200;
// Bounds both unsent_ and unheard_ while no pair is selected. Datagrams beyond it are dropped; a
// lost handshake flight comes again by DTLS retransmission.
constexpr std::size_t kMaxWaitingDatagrams = 64;
// In bytes, asked for in both directions on the selected socket; the system may grant less.
constexpr int kUdpSocketBuffer = 2 * 1024 * 1024;
// The retransmission time-out's ceiling bounds its back-off: after an
// outage of any length, or a run of losses, what waits is sent again within
// a second; and a lost heartbeat (which doubles the time-out too) cannot
// leave a lossy path waiting seconds for each retransmission.
constexpr std::uint32_t kSctpRtoMinMs = 200, kSctpRtoInitialMs = 1'000, kSctpRtoMaxMs = 1'000;
// With the one-second ceiling, this many unanswered retransmissions and
// heartbeats take minutes: the association outlives the 30 s consent budget,
// so only ICE decides when a silent path is gone.
constexpr std::uint32_t kSctpMaxRetransmits = 120;
// As WebRTC stacks send: ten packets at first and in any one burst.
constexpr std::uint32_t kSctpInitialCwndPackets = 10, kSctpMaxBurstPackets = 10;
constexpr std::uint32_t kSctpMaxChunksOnQueue = 10 * 1024;
// Liveness of an established connection, from what is heard on its path: an
// SCTP heartbeat asked for each second keeps an idle path answering, a few
// seconds of silence make it Disconnected, and only consent's 30 s (RFC 7675)
// without any answer fail it. The stack's own heartbeat timer stays off: each
// of its expiries after one lost heartbeat doubles the retransmission
// time-out again while data flows, so a lossy path waited out the ceiling
// for every retransmission. The ICE agent's own consent checks are off: once they lapse
// (after 10 s) it refuses to send until an ICE restart, so an outage of
// seconds would end the connection for good.
constexpr std::uint32_t kSctpHeartbeatMs = 1'000;
// While the path is silent, a heartbeat this often: the peer hears it soon
// after the path returns, and its answer makes this side hear the path.
constexpr std::uint32_t kSilentHeartbeatMs = 200;
constexpr auto kSilenceDisconnects = std::chrono::seconds(4);
constexpr auto kConsentTimeout = std::chrono::seconds(30);
// Before a first connection, a check that fails (a send the system refuses,
// as on a network that is down) makes the agent give the component up once
// it has been idle this long; the checks then start again with the same
// credentials and candidates, so that an attempt made while the path was
// down connects once it is back. After the budget, a failure stands.
constexpr guint kIceIdleTimeoutMs = 1'000;
constexpr auto kIceRecheckBudget = std::chrono::seconds(15);
// DTLS handshake retransmission: the first wait and the cap of the doubling.
constexpr unsigned kDtlsFirstRetransmitUs = 100'000, kDtlsMaxRetransmitUs = 1'000'000;

// Splits at LF and drops one CR before it, so CRLF and bare LF both work. Empty lines in the
// middle are kept, while a final newline adds none: "a", CRLF, CRLF, "b", CRLF gives "a", an empty
// line and "b".
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

std::string random_token(std::size_t length) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out(length, 'a');
    std::vector<unsigned char> bytes(length);
    RAND_bytes(bytes.data(), static_cast<int>(length));
    for (std::size_t i = 0; i < length; ++i) out[i] = alphabet[bytes[i] % 62];
    return out;
}

// Brackets keep an IPv6 address's own colons apart from the one before the port. The text is also
// a key: first_bound compares these strings, so one socket must have one spelling.
std::string address_text(const NiceAddress& address) {
    char ip[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&address, ip);
    const unsigned port = nice_address_get_port(&address);
    if (nice_address_ip_version(&address) == 6) return "[" + std::string(ip) + "]:" + std::to_string(port);
    return std::string(ip) + ":" + std::to_string(port);
}

// stats takes an empty kind to mean that no pair is selected, so no branch here may return an
// empty string.
const char* candidate_kind(NiceCandidateType type) {
    switch (type) {
        case NICE_CANDIDATE_TYPE_HOST: return "host";
        case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
        case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
        case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "unknown";
}

// "stun:host:port" and its kin: the host (resolved to a literal) and the port.
struct ServerAddress {
    std::string host;
    unsigned port = 0;
    bool tls = false;
};
// Parses by hand, then resolves with getaddrinfo, which can block on DNS; start calls this, so the
// wait falls on the caller of create. Another scheme, an unclosed bracket, an empty host, a port
// outside 1 to 65535 or a failed lookup gives nullopt, and start passes over that URL. For example
// turn:relay.example:3479?transport=udp yields the resolved host with port 3479 and tls false.
std::optional<ServerAddress> server_address(const std::string& url) {
    ServerAddress out;
    std::string_view rest;
    if (url.rfind("stun:", 0) == 0) rest = std::string_view(url).substr(5), out.port = 3478;
    else if (url.rfind("turn:", 0) == 0) rest = std::string_view(url).substr(5), out.port = 3478;
    else if (url.rfind("turns:", 0) == 0) rest = std::string_view(url).substr(6), out.port = 5349, out.tls = true;
    else return std::nullopt;
    // Cuts the query, such as ?transport=udp; without one, find gives npos and substr keeps the
    // whole text.
    rest = rest.substr(0, rest.find('?'));
    std::string host;
    // A bracketed host holds colons of its own, so the port is looked for after the bracket rather
    // than at the last colon.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest.front() == ':') out.port = static_cast<unsigned>(std::atoi(std::string(rest.substr(1)).c_str()));
    } else {
        // Without a colon, substr(0, npos) keeps the whole text as the host and the scheme's
        // default port stands. A port that atoi cannot read becomes 0, which the range check below
        // refuses.
        const auto colon = rest.rfind(':');
        host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) out.port = static_cast<unsigned>(std::atoi(std::string(rest.substr(colon + 1)).c_str()));
    }
    if (host.empty() || out.port == 0 || out.port > 65535) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char ip[INET6_ADDRSTRLEN] = {};
    // Takes the first address the resolver returned, of either family, and turns it into a
    // literal; ip has room for the longer IPv6 form.
    if (found->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, ip, sizeof ip);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, ip, sizeof ip);
    freeaddrinfo(found);
    out.host = ip;
    return out;
}

// The DTLS identity: a fresh ECDSA P-256 key and a self-signed certificate.
struct DtlsIdentity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string fingerprint;
    // Either pointer may still be null when make_identity gives up halfway; both free functions
    // accept that.
    ~DtlsIdentity() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// Writes each byte as two uppercase hex digits with colons between: 95 characters for a SHA-256
// digest, 64 digits and 31 colons. The case matters, because handle_dtls_done_locked compares the
// text with a remote fingerprint that read_remote_parts raised to uppercase. An empty result means
// that the digest failed, and both callers' checks treat it as an error.
std::string sha256_fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(cert, EVP_sha256(), digest, &length)) return {};
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        if (i) out += ':';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// On a null return the unique_ptr frees whatever was already made. The Impl keeps the identity for
// its whole life, so the fingerprint in its descriptions and the certificate it shows stay the
// same pair.
std::unique_ptr<DtlsIdentity> make_identity() {
    auto id = std::make_unique<DtlsIdentity>();
    id->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!id->key) return nullptr;
    id->cert = X509_new();
    if (!id->cert) return nullptr;
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(id->cert, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(id->cert));
    BN_free(bn);
    // Valid from an hour ago, so that a peer whose clock runs somewhat behind does not see a
    // certificate from the future, and until 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(id->cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id->cert), 30L * 24 * 3600);
    X509_set_pubkey(id->cert, id->key);
    X509_NAME* name = X509_get_subject_name(id->cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vantoril"), -1, -1, 0);
    // Issuer and subject are the same name, and the key signs its own certificate. Signing comes
    // after the fields are set and the fingerprint after signing, since the digest covers the
    // signature too.
    X509_set_issuer_name(id->cert, name);
    if (!X509_sign(id->cert, id->key, EVP_sha256())) return nullptr;
    id->fingerprint = sha256_fingerprint(id->cert);
    return id;
}

// usrsctp is initialised once per process; its callbacks find their
// connection through a registry of live ids, so a callback that arrives after
// a close finds nothing instead of a freed object.
std::mutex registry_mutex;
// Maps the number handed to usrsctp as an address to its connection. The references are weak, so
// the registry keeps no connection alive.
std::map<std::uintptr_t, std::weak_ptr<RtcPeerConnection::Impl>> registry;
// Starts at 1 because teardown reads id 0 as not registered. Ids count up rather than being
// reused, so a late callback does not reach a newer connection.
std::atomic<std::uintptr_t> next_registry_id{1};

// Gives a strong reference or null. The caller holds it for the length of its callback, so the
// object cannot be destroyed under it even if the owner lets go meanwhile.
std::shared_ptr<RtcPeerConnection::Impl> lookup(std::uintptr_t id) {
    std::lock_guard lock(registry_mutex);
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second.lock();
}

int sctp_output(void* addr, void* buffer, size_t length, uint8_t tos, uint8_t set_df);

// usrsctp runs without threads of its own: every call into it, its timers
// included, runs under this one lock on our threads. Its own timer thread
// raced the sending and receiving threads and could leave an association
// with data in flight and no retransmission timer, so that a lost packet
// was never sent again. Recursive, since usrsctp's callbacks call back in.
std::recursive_mutex& sctp_stack_mutex() {
    static auto* mutex = new std::recursive_mutex;  // outlives the timer thread at exit
    return *mutex;
}
using SctpStackLock = std::lock_guard<std::recursive_mutex>;
constexpr auto kSctpTimerTick = std::chrono::milliseconds(10);

// The body runs once per process however many connections start, so these settings hold for all of
// them. start calls this first, before any connection touches the stack.
void ensure_usrsctp() {
    static std::once_flag once;
    std::call_once(once, [] {
        SctpStackLock stack(sctp_stack_mutex());
        usrsctp_init_nothreads(0, &sctp_output, nullptr);
        // ECN marks live in the IP header, which SCTP inside DTLS does not see, so it is switched
        // off.
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        // Packets that match no association are dropped without an ABORT. The other end may finish
        // its handshake and send its INIT before this side has a socket; an ABORT would end its
        // attempt, while silence lets the INIT be repeated.
        usrsctp_sysctl_set_sctp_blackhole(2);
        // An acknowledgement is held back for 20 ms at most while the stack waits for something to
        // combine it with.
        usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
        // Retransmission time-outs as WebRTC stacks set them: the defaults
        // (1 s minimum, 3 s initial, 60 s maximum) are made for long-haul
        // TCP-like paths and turn a few lost packets into stalls of seconds.
        usrsctp_sysctl_set_sctp_rto_min_default(kSctpRtoMinMs);
        usrsctp_sysctl_set_sctp_rto_initial_default(kSctpRtoInitialMs);
        usrsctp_sysctl_set_sctp_rto_max_default(kSctpRtoMaxMs);
        usrsctp_sysctl_set_sctp_init_rto_max_default(kSctpRtoMaxMs);
        usrsctp_sysctl_set_sctp_assoc_rtx_max_default(kSctpMaxRetransmits);
        usrsctp_sysctl_set_sctp_path_rtx_max_default(kSctpMaxRetransmits);
        usrsctp_sysctl_set_sctp_initial_cwnd(kSctpInitialCwndPackets);
        usrsctp_sysctl_set_sctp_max_burst_default(kSctpMaxBurstPackets);
        usrsctp_sysctl_set_sctp_max_chunks_on_queue(kSctpMaxChunksOnQueue);
        // The stack's clock: it runs for the life of the process.
        std::thread([] {
            auto last = std::chrono::steady_clock::now();
            for (;;) {
                std::this_thread::sleep_for(kSctpTimerTick);
                const auto now = std::chrono::steady_clock::now();
                // Passes on whole milliseconds and carries the rest over: if 10.7 ms went by, the
                // stack is told 10 and last advances by 10, so 0.7 ms counts toward the next
                // round. Setting last to now would lose that part each time, and SCTP's clock
                // would run slow.
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
                if (elapsed.count() <= 0) continue;
                last += elapsed;
                SctpStackLock stack(sctp_stack_mutex());
                usrsctp_handle_timers(static_cast<std::uint32_t>(elapsed.count()));
            }
        }).detach();
    });
}

}  // namespace

// Entered by the owner's threads, its own loop thread and the SCTP clock thread, so lock order
// matters. The stack lock comes before dtls_mu_ and sctp_mu_, since usrsctp calls sctp_output and
// the receive callback while it is held; dtls_mu_ comes before mu_; sctp_life_ comes before the
// stack lock. Calling into usrsctp with dtls_mu_ or sctp_mu_ held could therefore deadlock. The
// object must be owned by a shared_ptr, because start registers weak_from_this.
class RtcPeerConnection::Impl : public std::enable_shared_from_this<RtcPeerConnection::Impl> {
public:
    explicit Impl(RtcConfig config) : config_(std::move(config)) {}
    ~Impl() { teardown(); }

    Result<void> start();
    Result<SessionDescription> make_description(DescriptionType type);
    Result<void> set_local(const SessionDescription& d);
    std::optional<SessionDescription> local() const;
    Result<void> set_remote(const SessionDescription& d);
    Result<void> add_candidate(const std::string& candidate);
    Result<void> send(std::string_view bytes, bool binary, std::chrono::steady_clock::time_point deadline);
    StatsReport stats() const;
    void close();
    const std::string& fingerprint() const { return identity_->fingerprint; }

    // Callbacks.
    static void on_gathering_done(NiceAgent*, guint stream, gpointer self);
    static void on_component_state(NiceAgent*, guint stream, guint component, guint state, gpointer self);
    static void on_selected_pair(NiceAgent*, guint stream, guint component, NiceCandidate* local, NiceCandidate* remote,
                                 gpointer self);
    static void on_receive(NiceAgent*, guint stream, guint component, guint length, gchar* bytes, gpointer self);
    static gboolean on_dtls_timer(gpointer self);
    static gboolean on_recheck(gpointer self);
    static long bio_ctrl(BIO* bio, int cmd, long num, void* ptr);
    static int bio_write(BIO* bio, const char* data, int length);
    int sctp_send_packet(const void* data, std::size_t length);
    int sctp_receive(void* data, std::size_t length, const sctp_rcvinfo& info, int flags);
    void sctp_send_ready();

private:
    void teardown();
    bool silent() const;
    // A failed first connection tries its checks again while the budget lasts; false once it is spent.
    bool schedule_recheck();
    // Disconnected after a few silent seconds, Connected when heard again, Failed after consent's time-out.
    void check_liveness();
    void set_ice_state(IceConnectionState s);
    void set_connection_state(PeerConnectionState s);
    void set_gathering_state(IceGatheringState s);
    void set_signaling_state(SignalingState s);
    void begin_dtls_client();
    // The methods ending in _locked expect the caller to hold dtls_mu_.
    void make_ssl_locked();
    void feed_dtls(std::string datagram);
    void flush_outbox();
    void send_datagrams(std::vector<std::string>& out, const std::string& local, const std::string& remote);
    // Each host candidate is a socket the agent bound; each is told once.
    void announce_bound_sockets();
    bool first_bound(const std::string& base);
    void handle_dtls_done_locked(bool& start_sctp, bool& failed);
    bool start_sctp();
    void deliver(std::uint16_t stream, std::uint32_t ppid, std::string message);
    void reset_stream(std::uint16_t stream);
    // Sends one heartbeat now; its answer is a fresh round-trip sample.
    void demand_heartbeat();
    // Sends the last packet that carried data once more, when data waits for
    // its acknowledgement: after an outage the oldest waiting chunk is what
    // the retransmission timer sent last, and the peer's acknowledgement of it
    // sets the rest moving at once instead of at the timer's next expiry.
    void resend_unacknowledged();

    RtcConfig config_;
    std::unique_ptr<DtlsIdentity> identity_;
    // Passed to usrsctp in place of a pointer and cast back by the callbacks; it is a number and
    // must not be dereferenced.
    std::uintptr_t registry_id_ = 0;

    GMainContext* context_ = nullptr;
    // Not run: loop_thread_ iterates context_ itself. teardown uses this pointer as the sign that
    // a loop was set up.
    GMainLoop* loop_ = nullptr;
    std::thread loop_thread_;
    std::atomic<bool> loop_stop_{false};
    NiceAgent* agent_ = nullptr;
    guint stream_ = 0;
    guint dtls_timer_ = 0;

    // No other lock is taken while this one is held, and observer calls wait until it is released,
    // so an observer may itself ask for stats or the local description.
    mutable std::mutex mu_;  // descriptions, states, selected pair
    std::optional<SessionDescription> local_;
    bool gathering_done_ = false;
    bool controlling_ = false;
    bool remote_set_ = false;
    std::string remote_fingerprint_;
    std::uint16_t remote_sctp_port_ = kSctpPort;
    // True when this side sends the first handshake flight; settled once both descriptions are
    // applied.
    bool dtls_client_ = false;
    // Empty until the agent first selects a pair; flush_outbox and on_receive test selected_local_
    // for that.
    std::string selected_local_, selected_remote_;
    std::string selected_local_kind_, selected_remote_kind_;
    // Before a pair is selected: datagrams to send on it, and datagrams heard
    // that the observer is told of with the pair's addresses.
    std::vector<std::string> unsent_, unheard_;
    std::vector<std::string> bound_;  // the local socket addresses already told
    IceConnectionState ice_state_ = IceConnectionState::New;
    PeerConnectionState connection_state_ = PeerConnectionState::New;
    IceGatheringState gathering_state_ = IceGatheringState::New;
    SignalingState signaling_state_ = SignalingState::Stable;
    DtlsTransportState dtls_state_ = DtlsTransportState::New;
    bool closed_ = false;
    bool transport_down_ = false;  // the ICE agent is gone; nothing more can be sent
    // Stays true once set. From then on the agent's reports of checking or failing no longer
    // decide the state; check_liveness does.
    bool ice_was_connected_ = false;
    // What the checks start again from.
    std::string remote_ufrag_, remote_pwd_;
    // Kept in the form that starts with a=, without repeats, so that on_recheck can add them
    // again.
    std::vector<std::string> remote_candidates_;
    // Set when the remote description is applied; schedule_recheck measures its budget from here.
    std::chrono::steady_clock::time_point checks_began_{};
    bool recheck_pending_ = false;
    // Moved by on_receive for a non-empty datagram. check_liveness reads it once the association
    // is up.
    std::chrono::steady_clock::time_point last_heard_{};  // the last datagram from the peer
    bool silent_ = false;  // Disconnected: nothing heard for a while

    std::mutex dtls_mu_;  // the SSL object and the outbox
    SSL_CTX* ssl_ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    // Owned by ssl_ after SSL_set_bio, like the write BIO, so it must not be freed on its own.
    BIO* read_bio_ = nullptr;
    std::vector<std::string> outbox_;
    // Kept as plain SCTP bytes, not as a DTLS record: resend_unacknowledged encrypts it afresh,
    // since a record sent twice would fall to DTLS replay protection.
    std::string last_data_packet_;  // the last SCTP packet with a data chunk
    std::vector<std::string> early_;  // datagrams that came before the DTLS role was known
    bool dtls_started_ = false;

    std::mutex sctp_mu_;
    std::condition_variable sctp_cv_;
    std::shared_mutex sctp_life_;  // shared while a call uses the socket; exclusive to close it
    struct socket* sctp_ = nullptr;
    bool sctp_up_ = false;
    // Goes from false to true once. Each path that ends the channel reads and sets it in one hold
    // of sctp_mu_, so the observer hears of the end at most once.
    bool channel_closed_ = false;
    sockaddr_conn sctp_remote_{};  // the association's one peer address
    std::chrono::steady_clock::time_point last_heartbeat_{};
    std::string partial_;  // a message that arrived in pieces
    std::uint32_t partial_ppid_ = 0;
};

namespace {

// Defined after the class because it calls into Impl, though ensure_usrsctp above already needs
// its address. When the connection is gone it returns -1 and the packet is dropped.
int sctp_output(void* addr, void* buffer, size_t length, uint8_t, uint8_t) {
    auto peer = lookup(reinterpret_cast<std::uintptr_t>(addr));
    if (!peer) return -1;
    return peer->sctp_send_packet(buffer, length);
}

// usrsctp hands the data over as an allocated buffer that the callback owns, so it is freed here
// whether or not a connection was found; free accepts null. sctp_receive must therefore copy
// whatever it wants to keep.
int sctp_receive_cb(struct socket*, union sctp_sockstore, void* data, size_t length, struct sctp_rcvinfo info, int flags,
                    void* ulp) {
    auto peer = lookup(reinterpret_cast<std::uintptr_t>(ulp));
    int result = 1;
    if (peer && data) result = peer->sctp_receive(data, length, info, flags);
    free(data);
    return result;
}

// usrsctp calls this when the send buffer has room again; it wakes senders that wait in send.
int sctp_send_cb(struct socket*, uint32_t, void* ulp) {
    if (auto peer = lookup(reinterpret_cast<std::uintptr_t>(ulp))) peer->sctp_send_ready();
    return 0;
}

// Built once and shared by the connections; each BIO finds its own Impl through the BIO_set_data
// call in make_ssl_locked. The create hook marks the BIO as initialised, without which OpenSSL
// refuses to write to it.
BIO_METHOD* nice_bio_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_get_new_index(), "ice datagram");
        BIO_meth_set_write(m, &RtcPeerConnection::Impl::bio_write);
        BIO_meth_set_ctrl(m, &RtcPeerConnection::Impl::bio_ctrl);
        BIO_meth_set_create(m, [](BIO* b) {
            BIO_set_init(b, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

}  // namespace

// Builds the parts in the order they depend on each other: certificate, DTLS context, ICE agent,
// stream, relays, signal handlers, registry entry, and the loop thread last, so that no agent
// callback runs against a half-built object. A failure returns at once and leaves what was made;
// create then calls close to release it.
Result<void> RtcPeerConnection::Impl::start() {
    ensure_usrsctp();
    identity_ = make_identity();
    if (!identity_ || identity_->fingerprint.empty()) return fail("the DTLS certificate could not be made");

    // One context serves either role; whether this end connects or accepts is settled later on the
    // SSL object.
    ssl_ctx_ = SSL_CTX_new(DTLS_method());
    if (!ssl_ctx_) return fail("the DTLS context could not be made");
    SSL_CTX_use_certificate(ssl_ctx_, identity_->cert);
    SSL_CTX_use_PrivateKey(ssl_ctx_, identity_->key);
    // The peer's certificate is self-signed; it is checked against the fingerprint of its description instead.
    SSL_CTX_set_verify(ssl_ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });
    SSL_CTX_set_min_proto_version(ssl_ctx_, DTLS1_2_VERSION);
    SSL_CTX_set_read_ahead(ssl_ctx_, 1);

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // A peer that went away without closing, such as a killed process, is
    // noticed by check_liveness; keepalives are binding requests, which the
    // peer answers, so a NAT binding stays open in both directions.
    agent_ = nice_agent_new_full(context_, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE);
    if (!agent_) return fail("the ICE agent could not be made");
    g_object_set(agent_, "ice-tcp", FALSE, "ice-udp", TRUE, "upnp", FALSE, "force-relay",
                 config_.relay_only ? TRUE : FALSE, "keepalive-conncheck", TRUE, "idle-timeout", kIceIdleTimeoutMs,
                 nullptr);
    for (const auto& server : config_.ice_servers) {
        for (const auto& url : server.urls) {
            if (url.rfind("stun:", 0) != 0) continue;
            if (auto address = server_address(url)) {
                // The agent's property holds one STUN server. The break takes the first stun: URL
                // of a server entry that resolves, and what a later entry sets replaces an earlier
                // value.
                g_object_set(agent_, "stun-server", address->host.c_str(), "stun-server-port", address->port, nullptr);
                break;
            }
        }
    }
    bool all_interfaces = false;
    // Just the part before the last colon is used; the agent chooses the ports. The wildcard
    // expands to the IPv4 addresses of the interfaces, loopback left out, and text that the agent
    // cannot read as an address is skipped. When no address is added, the agent looks for local
    // addresses by itself.
    for (const auto& bind : config_.bind_addresses) {
        const auto colon = bind.rfind(':');
        const std::string ip = bind.substr(0, colon);
        if (ip == "0.0.0.0") {
            all_interfaces = true;
            continue;
        }
        NiceAddress address;
        nice_address_init(&address);
        if (nice_address_set_from_string(&address, ip.c_str())) nice_agent_add_local_address(agent_, &address);
    }
    if (all_interfaces) {
        GList* ips = nice_interfaces_get_local_ips(FALSE);
        for (GList* i = ips; i; i = i->next) {
            NiceAddress address;
            nice_address_init(&address);
            if (nice_address_set_from_string(&address, static_cast<const char*>(i->data)) &&
                nice_address_ip_version(&address) == 4)
                nice_agent_add_local_address(agent_, &address);
        }
        g_list_free_full(ips, g_free);
    }
    // One component, since everything shares one flow; the component number 1 in the other agent
    // calls means this one.
    stream_ = nice_agent_add_stream(agent_, 1);
    if (stream_ == 0) return fail("the ICE stream could not be made");
    nice_agent_set_stream_name(agent_, stream_, "application");
    for (const auto& server : config_.ice_servers) {
        for (const auto& url : server.urls) {
            // Matches turn: and turns: alike. Relays are set after the stream exists because the
            // call needs its id, and, unlike with STUN, each URL that resolves is passed on.
            if (url.rfind("turn", 0) != 0) continue;
            if (auto address = server_address(url))
                nice_agent_set_relay_info(agent_, stream_, 1, address->host.c_str(), address->port,
                                          server.username.c_str(), server.credential.c_str(),
                                          address->tls ? NICE_RELAY_TYPE_TURN_TLS : NICE_RELAY_TYPE_TURN_UDP);
        }
    }
    g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(&Impl::on_gathering_done), this);
    g_signal_connect(agent_, "component-state-changed", G_CALLBACK(&Impl::on_component_state), this);
    g_signal_connect(agent_, "new-selected-pair-full", G_CALLBACK(&Impl::on_selected_pair), this);
    // Ties receiving to context_, so on_receive runs on the loop thread.
    nice_agent_attach_recv(agent_, stream_, 1, context_, &Impl::on_receive, this);

    registry_id_ = next_registry_id++;
    {
        // Entered before usrsctp learns the id, so that callbacks can find the connection from the
        // first packet on.
        std::lock_guard lock(registry_mutex);
        registry[registry_id_] = weak_from_this();
    }
    {
        SctpStackLock stack(sctp_stack_mutex());
        usrsctp_register_address(reinterpret_cast<void*>(registry_id_));
    }

    // A tick of 50 ms is fine enough for the first DTLS retransmission at 100 ms and for the 200
    // ms heartbeat of a silent path.
    GSource* timer = g_timeout_source_new(50);
    g_source_set_callback(timer, &Impl::on_dtls_timer, this, nullptr);
    dtls_timer_ = g_source_attach(timer, context_);
    g_source_unref(timer);
    // Iterates the context by hand: the stop flag is read before each turn, so a stop set before
    // the thread first runs ends it too. A turn blocks until something happens, which is why
    // teardown also wakes the context.
    loop_thread_ = std::thread([this, context = context_] {
        g_main_context_push_thread_default(context);
        while (!loop_stop_.load()) g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
    });
    return {};
}

// Reads the local credentials of the stream that start made. The text carries no candidates; local
// adds those when asked. Nothing is stored here, so the description takes effect once it is given
// to set_local.
Result<SessionDescription> RtcPeerConnection::Impl::make_description(DescriptionType type) {
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    if (!nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd)) return fail("no local ICE credentials");
    std::string sdp;
    sdp += "v=0\r\n";
    // Gives a session id between 1,000,000 and 1,000,999,999.
    sdp += "o=- " + std::to_string(1'000'000 + (std::hash<std::string>{}(random_token(8)) % 1'000'000'000)) +
           " 2 IN IP4 127.0.0.1\r\n";
    sdp += "s=-\r\nt=0 0\r\na=group:BUNDLE 0\r\na=msid-semantic: WMS\r\n";
    // Port 9 and the all-zero address are the usual placeholders when the real addresses travel as
    // candidates.
    sdp += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
    sdp += "c=IN IP4 0.0.0.0\r\n";
    sdp += std::string("a=ice-ufrag:") + ufrag + "\r\n";
    sdp += std::string("a=ice-pwd:") + pwd + "\r\n";
    sdp += "a=fingerprint:sha-256 " + identity_->fingerprint + "\r\n";
    // An offer leaves the choice of DTLS role to the answerer. An answer takes the client role,
    // and set_local must agree with that by setting dtls_client_.
    sdp += type == DescriptionType::Offer ? "a=setup:actpass\r\n" : "a=setup:active\r\n";
    sdp += "a=mid:0\r\n";
    sdp += "a=sctp-port:" + std::to_string(kSctpPort) + "\r\n";
    sdp += "a=max-message-size:262144\r\n";
    g_free(ufrag);
    g_free(pwd);
    return SessionDescription{type, sdp};
}

// Takes one description per connection. It is stored under the lock, while the agent calls and the
// observer run without it. The controlling mode is set before gathering begins, and the offerer is
// the controlling side.
Result<void> RtcPeerConnection::Impl::set_local(const SessionDescription& d) {
    if (d.type != DescriptionType::Offer && d.type != DescriptionType::Answer)
        return fail("only offers and answers are applied");
    bool gather = false;
    {
        std::lock_guard lock(mu_);
        if (closed_) return fail("the peer connection is closed");
        if (local_) return fail("a local description is already applied");
        local_ = d;
        if (d.type == DescriptionType::Offer) {
            controlling_ = true;
            dtls_client_ = false;  // decided by the answer's setup
        } else {
            dtls_client_ = true;  // our answer says "active"
        }
        gather = true;
    }
    g_object_set(agent_, "controlling-mode", d.type == DescriptionType::Offer ? TRUE : FALSE, nullptr);
    set_signaling_state(d.type == DescriptionType::Offer ? SignalingState::HaveLocalOffer : SignalingState::Stable);
    if (gather) {
        set_gathering_state(IceGatheringState::Gathering);
        if (!nice_agent_gather_candidates(agent_, stream_)) return fail("ICE gathering could not start");
        // Host candidates and their sockets exist as soon as gathering has begun, so they can be
        // told without waiting for the slower STUN and relay answers.
        announce_bound_sockets();
    }
    // With the remote offer already applied, ICE may connect on the loop thread while this method
    // is still running. If it has not, this call does nothing and on_component_state makes it
    // again.
    if (d.type == DescriptionType::Answer) begin_dtls_client();
    return {};
}

// Adds the candidates known at this moment to a copy. local_ itself stays as it was given, so a
// later call also shows the candidates found since.
std::optional<SessionDescription> RtcPeerConnection::Impl::local() const {
    std::optional<SessionDescription> out;
    bool done = false;
    {
        std::lock_guard lock(mu_);
        // The done flag is read before the candidate list. In the other order gathering could
        // finish between the two, and a list that lacks its last candidates would be marked as
        // complete.
        out = local_;
        done = gathering_done_;
    }
    // Without an agent, as after close, the bare description is returned.
    if (!out || !agent_) return out;
    GSList* candidates = nice_agent_get_local_candidates(agent_, stream_, 1);
    for (GSList* i = candidates; i; i = i->next) {
        auto* c = static_cast<NiceCandidate*>(i->data);
        if (gchar* line = nice_agent_generate_local_candidate_sdp(agent_, c)) {
            out->sdp += line;
            out->sdp += "\r\n";
            g_free(line);
        }
    }
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    if (done) out->sdp += "a=end-of-candidates\r\n";
    return out;
}

namespace {

// What applying a remote description takes from its text.
struct RemoteParts {
    std::string ufrag, pwd, fingerprint, setup;
    std::uint16_t sctp_port = kSctpPort;
    std::vector<std::string> candidates;
};

// The one parser for both checking and applying. Unknown lines are passed over, and of a repeated
// attribute the last one stands. ICE user name, password and a SHA-256 fingerprint are required; a
// fingerprint under another hash does not match the prefix, so a description with nothing else is
// refused.
Result<RemoteParts> read_remote_parts(const SessionDescription& d) {
    if (d.type != DescriptionType::Offer && d.type != DescriptionType::Answer)
        return fail("only offers and answers are applied");
    RemoteParts parts;
    std::string &ufrag = parts.ufrag, &pwd = parts.pwd, &fingerprint = parts.fingerprint, &setup = parts.setup;
    std::uint16_t& sctp_port = parts.sctp_port;
    std::vector<std::string>& candidates = parts.candidates;
    int applications = 0;
    for (const auto& line : split_lines(d.sdp)) {
        // Gives the text after the prefix, or nullopt when the line starts otherwise: the line
        // a=setup:active with the prefix a=setup: gives active.
        auto value = [&](std::string_view prefix) -> std::optional<std::string> {
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
            return std::nullopt;
        };
        // An audio or video section refuses the whole description, and the count after the loop
        // demands exactly one application section.
        if (line.rfind("m=", 0) == 0) {
            if (line.rfind("m=application ", 0) != 0) return fail("only an application section is accepted");
            ++applications;
        } else if (auto v = value("a=ice-ufrag:")) ufrag = *v;
        else if (auto v2 = value("a=ice-pwd:")) pwd = *v2;
        else if (auto v3 = value("a=fingerprint:sha-256 ")) fingerprint = *v3;
        else if (auto v4 = value("a=setup:")) setup = *v4;
        else if (auto v5 = value("a=sctp-port:")) sctp_port = static_cast<std::uint16_t>(std::atoi(v5->c_str()));
        else if (line.rfind("a=candidate:", 0) == 0) candidates.push_back(line.substr(2));
    }
    if (applications != 1 || ufrag.empty() || pwd.empty() || fingerprint.empty())
        return fail("the remote description lacks its application section, credentials or fingerprint");
    // Hex digits may arrive in either case; sha256_fingerprint writes uppercase, and the two are
    // compared as text.
    std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return parts;
}

}  // namespace

// Runs the same parser as set_remote and discards the parts, so a description can be tested
// without a connection. Refusals by the ICE agent, of the credentials or of a candidate, do not
// show here.
Result<void> check_remote_description(const SessionDescription& description) {
    VANTORIL_TRY(read_remote_parts(description));
    return {};
}

// Works in a fixed order: state under the lock, then controlling mode, credentials and candidates
// in the agent, then early datagrams and the handshake. remote_set_ and the DTLS role come first
// because the agent's callbacks may run on the loop thread as soon as checks can start, and
// begin_dtls_client and feed_dtls read both.
Result<void> RtcPeerConnection::Impl::set_remote(const SessionDescription& d) {
    const RemoteParts parts = VANTORIL_TRY(read_remote_parts(d));
    const std::string &ufrag = parts.ufrag, &pwd = parts.pwd, &fingerprint = parts.fingerprint, &setup = parts.setup;
    const std::uint16_t sctp_port = parts.sctp_port;
    const std::vector<std::string>& candidates = parts.candidates;
    bool client_now = false;
    {
        std::lock_guard lock(mu_);
        if (closed_) return fail("the peer connection is closed");
        if (remote_set_) return fail("a remote description is already applied");
        remote_set_ = true;
        remote_fingerprint_ = fingerprint;
        remote_ufrag_ = ufrag;
        remote_pwd_ = pwd;
        checks_began_ = std::chrono::steady_clock::now();
        // Zero stands for no usable port and falls back to the default.
        remote_sctp_port_ = sctp_port ? sctp_port : kSctpPort;
        if (d.type == DescriptionType::Answer) {
            // Our offer said actpass: the answer's setup picks our role.
            dtls_client_ = setup == "passive";
            // With any other setup value this side is the server and just waits: feed_dtls makes
            // the SSL object when the peer's first flight arrives.
            client_now = dtls_client_;
        } else {
            controlling_ = false;
            dtls_client_ = setup != "active";
        }
    }
    if (d.type == DescriptionType::Offer) g_object_set(agent_, "controlling-mode", FALSE, nullptr);
    if (!nice_agent_set_remote_credentials(agent_, stream_, ufrag.c_str(), pwd.c_str()))
        return fail("the remote ICE credentials were refused");
    for (const auto& c : candidates) VANTORIL_TRY(add_candidate(c));
    set_signaling_state(d.type == DescriptionType::Offer ? SignalingState::HaveRemoteOffer : SignalingState::Stable);
    {
        // Datagrams that arrived before the role was known.
        std::vector<std::string> early;
        {
            // The list is taken out under the lock and fed without it, since feed_dtls locks
            // dtls_mu_ itself. Datagrams that are still too early, because no local description is
            // set, go back into early_.
            std::lock_guard lock(dtls_mu_);
            early.swap(early_);
        }
        for (auto& datagram : early) feed_dtls(std::move(datagram));
    }
    if (client_now) begin_dtls_client();
    return {};
}

// Accepts the line with or without a= and stores it with it, so both spellings count as one
// candidate. on_recheck also comes through here with the stored lines; the search before the push
// keeps the list from growing with each recheck. A candidate for another transport than UDP counts
// as success and is not stored.
Result<void> RtcPeerConnection::Impl::add_candidate(const std::string& candidate) {
    const std::string line = candidate.rfind("a=", 0) == 0 ? candidate : "a=" + candidate;
    NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(agent_, stream_, line.c_str());
    if (!c) return fail("the candidate could not be read");
    if (c->transport != NICE_CANDIDATE_TRANSPORT_UDP) {
        nice_candidate_free(c);
        return {};  // only UDP is gathered here; other transports are ignored
    }
    c->stream_id = stream_;
    GSList* list = g_slist_append(nullptr, c);
    // The result is a count: zero passes as success and a negative value is an error.
    const int added = nice_agent_set_remote_candidates(agent_, stream_, c->component_id, list);
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    if (added < 0) return fail("the candidate was refused");
    std::lock_guard lock(mu_);
    if (std::find(remote_candidates_.begin(), remote_candidates_.end(), line) == remote_candidates_.end())
        remote_candidates_.push_back(line);
    return {};
}

// Called when the agent gives up before a first connection. True means that a recheck is queued,
// now or already before; false makes on_component_state report the failure. Without a remote
// description there is nothing to check against. With the 15 s budget, a failure 14 s after
// set_remote queues another round and one at 15 s stands.
bool RtcPeerConnection::Impl::schedule_recheck() {
    {
        std::lock_guard lock(mu_);
        if (closed_ || !remote_set_) return false;
        if (recheck_pending_) return true;
        if (std::chrono::steady_clock::now() - checks_began_ >= kIceRecheckBudget) return false;
        recheck_pending_ = true;
    }
    // Not from within the agent's own signal: the loop runs it next.
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, &Impl::on_recheck, this, nullptr);
    g_source_attach(idle, context_);
    g_source_unref(idle);
    return true;
}

// Runs once per request, on the loop thread. The pending flag is cleared first, so that a failure
// of the new round can queue the next. It works from copies of the remote details because
// add_candidate takes mu_ itself, and that mutex is not recursive.
gboolean RtcPeerConnection::Impl::on_recheck(gpointer p) {
    auto* self = static_cast<Impl*>(p);
    std::string remote_ufrag, remote_pwd;
    std::vector<std::string> candidates;
    {
        std::lock_guard lock(self->mu_);
        self->recheck_pending_ = false;
        if (self->closed_ || self->transport_down_ || self->ice_was_connected_) return G_SOURCE_REMOVE;
        remote_ufrag = self->remote_ufrag_;
        remote_pwd = self->remote_pwd_;
        candidates = self->remote_candidates_;
    }
    // A restart of the stream that keeps both sides' credentials: the other
    // end's description stays true, and its own checks still match ours.
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    // Read before the restart, which gives the stream new local credentials; the old ones are then
    // put back. The chain stops at the first step that fails, and the candidates are then not
    // added.
    const bool known = nice_agent_get_local_credentials(self->agent_, self->stream_, &ufrag, &pwd);
    if (known && nice_agent_restart_stream(self->agent_, self->stream_) &&
        nice_agent_set_local_credentials(self->agent_, self->stream_, ufrag, pwd) &&
        nice_agent_set_remote_credentials(self->agent_, self->stream_, remote_ufrag.c_str(), remote_pwd.c_str())) {
        for (const auto& candidate : candidates) (void)self->add_candidate(candidate);
    }
    g_free(ufrag);
    g_free(pwd);
    return G_SOURCE_REMOVE;
}

// Repeats are dropped, so the observer hears of changes alone. It is called after the lock is
// released: mu_ is not recursive, and an observer that asked for stats would otherwise block on
// its own thread. The setters below follow the same pattern.
void RtcPeerConnection::Impl::set_ice_state(IceConnectionState s) {
    {
        std::lock_guard lock(mu_);
        if (ice_state_ == s) return;
        ice_state_ = s;
    }
    if (config_.observer) config_.observer->on_ice_state(s);
}

void RtcPeerConnection::Impl::set_connection_state(PeerConnectionState s) {
    {
        std::lock_guard lock(mu_);
        // Closed is final, and Failed gives way to Closed alone. An association that comes up
        // late, or a path heard again, therefore cannot revive a connection already reported as
        // failed.
        if (connection_state_ == s || connection_state_ == PeerConnectionState::Closed) return;
        if (connection_state_ == PeerConnectionState::Failed && s != PeerConnectionState::Closed) return;
        connection_state_ = s;
    }
    if (config_.observer) config_.observer->on_connection_state(s);
}

void RtcPeerConnection::Impl::set_gathering_state(IceGatheringState s) {
    {
        std::lock_guard lock(mu_);
        if (gathering_state_ == s) return;
        gathering_state_ = s;
        // local reads this flag to decide whether the end-of-candidates line may be added.
        gathering_done_ = s == IceGatheringState::Complete;
    }
    if (config_.observer) config_.observer->on_gathering_state(s);
}

void RtcPeerConnection::Impl::set_signaling_state(SignalingState s) {
    {
        std::lock_guard lock(mu_);
        if (signaling_state_ == s) return;
        signaling_state_ = s;
    }
    if (config_.observer) config_.observer->on_signaling_state(s);
}

void RtcPeerConnection::Impl::on_gathering_done(NiceAgent*, guint, gpointer self) {
    static_cast<Impl*>(self)->set_gathering_state(IceGatheringState::Complete);
}

// Before a first connection the agent's reports drive the states; afterwards its reports of
// checking or failing are passed over. was_connected is taken before this report can raise the
// flag. Connecting here concerns ICE: the connection as a whole first becomes Connected in
// sctp_receive, when the association is up.
void RtcPeerConnection::Impl::on_component_state(NiceAgent*, guint, guint, guint state, gpointer p) {
    auto* self = static_cast<Impl*>(p);
    bool was_connected;
    {
        std::lock_guard lock(self->mu_);
        was_connected = self->ice_was_connected_;
        if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY)
            self->ice_was_connected_ = true;
    }
    switch (state) {
        case NICE_COMPONENT_STATE_CONNECTING:
            // After a connection the agent checks again by itself while the path is silent.
            if (was_connected) break;
            self->set_ice_state(IceConnectionState::Checking);
            self->set_connection_state(PeerConnectionState::Connecting);
            break;
        case NICE_COMPONENT_STATE_CONNECTED:
        case NICE_COMPONENT_STATE_READY:
            // While the path is silent, the agent's view of the pair must not overwrite the
            // Disconnected state that check_liveness reported.
            if (!self->silent()) self->set_ice_state(state == NICE_COMPONENT_STATE_READY ? IceConnectionState::Completed
                                                                                  : IceConnectionState::Connected);
            self->begin_dtls_client();
            break;
        case NICE_COMPONENT_STATE_FAILED:
        case NICE_COMPONENT_STATE_DISCONNECTED:
            // Once connected, what is heard on the path decides (check_liveness).
            if (was_connected) break;
            // Before the first connection DISCONNECTED changes nothing, and FAILED stands once
            // schedule_recheck declines another round.
            if (state == NICE_COMPONENT_STATE_FAILED && !self->schedule_recheck()) {
                self->set_ice_state(IceConnectionState::Failed);
                self->set_connection_state(PeerConnectionState::Failed);
            }
            break;
        default: break;
    }
}

bool RtcPeerConnection::Impl::silent() const {
    std::lock_guard lock(mu_);
    return silent_;
}

// Called on each timer tick, and idle until the association has come up. The change is chosen
// under mu_ and acted on after, since the setters lock it again. With nothing heard, 3 s changes
// nothing, 4 s gives Silent once and 30 s gives Gone; a datagram after Silent gives Heard on the
// next tick. After Gone the state is Failed, so the next call returns early.
void RtcPeerConnection::Impl::check_liveness() {
    bool heartbeat_due;
    const bool was_silent = silent();
    {
        std::lock_guard lock(sctp_mu_);
        if (!sctp_up_) return;  // a closed channel leaves the connection to be watched
        heartbeat_due = std::chrono::steady_clock::now() - last_heartbeat_ >=
                        std::chrono::milliseconds(was_silent ? kSilentHeartbeatMs : kSctpHeartbeatMs);
    }
    if (heartbeat_due) demand_heartbeat();
    enum class Change { None, Silent, Heard, Gone } change = Change::None;
    {
        std::lock_guard lock(mu_);
        if (closed_ || connection_state_ == PeerConnectionState::Failed) return;
        const auto quiet = std::chrono::steady_clock::now() - last_heard_;
        // Tested first, since 30 s of quiet would also satisfy the test for Silent.
        if (quiet >= kConsentTimeout) change = Change::Gone;
        else if (!silent_ && quiet >= kSilenceDisconnects) change = Change::Silent;
        else if (silent_ && quiet < kSilenceDisconnects) change = Change::Heard;
        // Set by Silent, kept by None, cleared by Heard and Gone.
        silent_ = change == Change::Silent || (silent_ && change == Change::None);
    }
    switch (change) {
        case Change::None: break;
        case Change::Silent:
            set_ice_state(IceConnectionState::Disconnected);
            set_connection_state(PeerConnectionState::Disconnected);
            break;
        case Change::Heard:
            set_ice_state(IceConnectionState::Connected);
            set_connection_state(PeerConnectionState::Connected);
            demand_heartbeat();  // a fresh time-out for what waits, at once
            resend_unacknowledged();
            break;
        case Change::Gone: {
            set_ice_state(IceConnectionState::Failed);
            set_connection_state(PeerConnectionState::Failed);
            // The channel ends with the connection, not when SCTP gives up much later.
            bool was_open;
            {
                std::lock_guard lock(sctp_mu_);
                was_open = !channel_closed_;
                channel_closed_ = true;
            }
            sctp_cv_.notify_all();
            if (was_open && config_.observer) config_.observer->on_channel_closed();
            break;
        }
    }
}

// Runs when the agent picks a pair, the first time or again. The waiting lists are swapped out in
// the same hold of mu_ that fills in the addresses: flush_outbox and on_receive test
// selected_local_ under that lock, so no datagram can be queued after the swap and be left behind.
void RtcPeerConnection::Impl::on_selected_pair(NiceAgent*, guint, guint, NiceCandidate* local, NiceCandidate* remote,
                                               gpointer p) {
    auto* self = static_cast<Impl*>(p);
    std::string bound, local_text, remote_text;
    std::vector<std::string> unsent, unheard;
    bool down = false;
    {
        std::lock_guard lock(self->mu_);
        self->selected_local_ = local_text = address_text(local->addr);
        self->selected_remote_ = remote_text = address_text(remote->addr);
        self->selected_local_kind_ = candidate_kind(local->type);
        self->selected_remote_kind_ = candidate_kind(remote->type);
        unsent.swap(self->unsent_);
        unheard.swap(self->unheard_);
        down = self->transport_down_;
    }
    // The chosen socket holds a window's worth of datagrams: with the system's
    // default (some 90 datagrams) a burst the SCTP window allows overflowed it
    // while this side was busy, and the loss waited for a retransmission timer.
    if (GSocket* socket = nice_agent_get_selected_socket(self->agent_, self->stream_, 1)) {
        const int fd = g_socket_get_fd(socket);
        // The result is ignored: a smaller buffer means more loss in bursts, which retransmission
        // repairs, and is no reason to give up the pair.
        for (const int option : {SO_RCVBUF, SO_SNDBUF})
            (void)::setsockopt(fd, SOL_SOCKET, option, &kUdpSocketBuffer, sizeof kUdpSocketBuffer);
        g_object_unref(socket);
    }
    // A relayed pair's socket is no host candidate, so it is told here.
    if (bound = address_text(local->base_addr); self->config_.observer && self->first_bound(bound))
        self->config_.observer->on_socket_bound(bound);
    if (self->config_.observer)
        for (const std::string& datagram : unheard) self->config_.observer->on_datagram(false, local_text, remote_text, datagram);
    if (!down) self->send_datagrams(unsent, local_text, remote_text);
}

// Called after each event that may complete its conditions: ICE connecting, a local answer, or a
// remote answer that makes this side the client. It returns unless both descriptions are applied,
// the role is client and ICE is connected, so whichever comes last starts the handshake.
// dtls_started_ is tested and set in one hold of dtls_mu_, so two callers cannot make two SSL
// objects.
void RtcPeerConnection::Impl::begin_dtls_client() {
    {
        std::lock_guard lock(dtls_mu_);
        {
            std::lock_guard state(mu_);
            if (closed_ || !remote_set_ || !local_ || !dtls_client_) return;
            if (ice_state_ != IceConnectionState::Connected && ice_state_ != IceConnectionState::Completed) return;
            if (dtls_started_) return;
            dtls_state_ = DtlsTransportState::Connecting;
        }
        dtls_started_ = true;
        make_ssl_locked();
        SSL_set_connect_state(ssl_);
        // With no answer to read yet, this writes the first flight to outbox_ and returns;
        // feed_dtls carries the handshake on from there.
        SSL_do_handshake(ssl_);
    }
    flush_outbox();
}

// Leaves the role open: the caller must follow with SSL_set_connect_state or SSL_set_accept_state
// before the handshake.
void RtcPeerConnection::Impl::make_ssl_locked() {
    ssl_ = SSL_new(ssl_ctx_);
    read_bio_ = BIO_new(BIO_s_mem());
    // An empty memory BIO would otherwise read as end of file; -1 makes OpenSSL report WANT_READ,
    // so the handshake waits for the next datagram.
    BIO_set_mem_eof_return(read_bio_, -1);
    BIO* write_bio = BIO_new(nice_bio_method());
    BIO_set_data(write_bio, this);
    SSL_set_bio(ssl_, read_bio_, write_bio);
    // Without this option OpenSSL could ask the BIO for an MTU and replace the one set next.
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl_, kDtlsMtu);
    // A first flight lost while the other end's ICE was not ready yet is sent
    // again after 100 ms, not a second; each later wait doubles up to a
    // second, as WebRTC stacks cap it: a handshake on a lossy path would
    // otherwise wait tens of seconds for one lost flight.
    DTLS_set_timer_cb(ssl_, [](SSL*, unsigned int previous_us) -> unsigned int {
        // In microseconds: 0 asks for the first wait, 100,000 then grows to 200,000, 400,000 and
        // 800,000, and the next doubling, 1,600,000, is cut to 1,000,000.
        return previous_us == 0 ? kDtlsFirstRetransmitUs : std::min(previous_us * 2, kDtlsMaxRetransmitUs);
    });
}

// Queues instead of sending, so that OpenSSL does not reach the agent or the observer while
// dtls_mu_ is held. One write is one datagram and stays one string, which keeps the boundaries
// that DTLS relies on. Code that makes OpenSSL write must call flush_outbox after releasing the
// lock, or the data stays in the queue.
int RtcPeerConnection::Impl::bio_write(BIO* bio, const char* data, int length) {
    auto* self = static_cast<Impl*>(BIO_get_data(bio));
    self->outbox_.emplace_back(data, static_cast<std::size_t>(length));  // dtls_mu_ is held by the SSL caller
    return length;
}

// OpenSSL flushes after writing a flight and takes a result of zero as not done, so FLUSH must
// return 1. Nothing is pending, since a write is complete as soon as it is queued.
long RtcPeerConnection::Impl::bio_ctrl(BIO*, int cmd, long, void*) {
    switch (cmd) {
        case BIO_CTRL_FLUSH: return 1;
        case BIO_CTRL_DGRAM_QUERY_MTU: return kDtlsMtu;
        case BIO_CTRL_WPENDING:
        case BIO_CTRL_PENDING: return 0;
        default: return 0;
    }
}

// Empties the queue under dtls_mu_ and sends with no mutex of its own held, so two threads may
// interleave their batches; DTLS tolerates the reordering. Once teardown has begun, what was
// queued is dropped.
void RtcPeerConnection::Impl::flush_outbox() {
    std::vector<std::string> out;
    {
        std::lock_guard lock(dtls_mu_);
        out.swap(outbox_);
    }
    if (out.empty()) return;
    std::string local, remote;
    {
        std::lock_guard state(mu_);
        if (transport_down_) return;
        if (selected_local_.empty()) {
            // The agent sends nothing without a pair: the flight waits for one.
            for (auto& datagram : out)
                if (unsent_.size() < kMaxWaitingDatagrams) unsent_.push_back(std::move(datagram));
            return;
        }
        local = selected_local_;
        remote = selected_remote_;
    }
    send_datagrams(out, local, remote);
}

// Sends the datagrams one by one without blocking. One that the socket has no room for is dropped
// without a report and counts as loss, which DTLS or SCTP retransmission makes good. Other
// failures go to the observer, with the system's error code when there is one, and do not stop the
// rest of the batch.
void RtcPeerConnection::Impl::send_datagrams(std::vector<std::string>& out, const std::string& local,
                                             const std::string& remote) {
    for (auto& datagram : out) {
        GOutputVector buffer{datagram.data(), datagram.size()};
        NiceOutputMessage message{&buffer, 1};
        GError* error = nullptr;
        // Cleared first, so that a value left by an earlier call is not taken for the result of
        // this send.
        errno = 0;
        const gint sent = nice_agent_send_messages_nonblocking(agent_, stream_, 1, &message, 1, nullptr, &error);
        // The agent keeps no error code of its own; the socket's is still in errno.
        const int os_error = errno;
        const bool waits = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        if (error) g_error_free(error);
        if (!config_.observer) continue;
        if (sent == 1) config_.observer->on_datagram(true, local, remote, datagram);
        else if (!waits)
            config_.observer->on_socket_error(true, os_error != 0 && os_error != EAGAIN ? std::optional<int>(os_error)
                                                                                        : std::nullopt);
    }
}

// Tests and records in one hold of the lock, so a socket that turns up both in gathering and in
// pair selection, on different threads, is told once.
bool RtcPeerConnection::Impl::first_bound(const std::string& base) {
    std::lock_guard lock(mu_);
    if (std::find(bound_.begin(), bound_.end(), base) != bound_.end()) return false;
    bound_.push_back(base);
    return true;
}

// Collects the addresses and frees the agent's list before it calls the observer. Candidates of
// other types are left out: a server-reflexive one, for example, shares its host candidate's
// socket.
void RtcPeerConnection::Impl::announce_bound_sockets() {
    std::vector<std::string> bases;
    GSList* candidates = nice_agent_get_local_candidates(agent_, stream_, 1);
    for (GSList* i = candidates; i; i = i->next) {
        const auto* candidate = static_cast<const NiceCandidate*>(i->data);
        if (candidate->type == NICE_CANDIDATE_TYPE_HOST && candidate->transport == NICE_CANDIDATE_TRANSPORT_UDP)
            bases.push_back(address_text(candidate->base_addr));
    }
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    if (!config_.observer) return;
    for (const auto& base : bases)
        if (first_bound(base)) config_.observer->on_socket_bound(base);
}

// Runs on the loop thread. last_heard_ is moved here, and check_liveness measures silence from it.
// Without a selected pair the observer's copy waits in unheard_, but the datagram itself goes on
// to feed_dtls at once.
void RtcPeerConnection::Impl::on_receive(NiceAgent*, guint, guint, guint length, gchar* bytes, gpointer p) {
    auto* self = static_cast<Impl*>(p);
    std::string datagram(bytes, length);
    if (length > 0) {
        std::lock_guard state(self->mu_);
        self->last_heard_ = std::chrono::steady_clock::now();
    }
    if (self->config_.observer) {
        std::string local, remote;
        {
            std::lock_guard state(self->mu_);
            local = self->selected_local_;
            remote = self->selected_remote_;
            if (local.empty() && self->unheard_.size() < kMaxWaitingDatagrams) self->unheard_.push_back(datagram);
        }
        if (!local.empty()) self->config_.observer->on_datagram(false, local, remote, datagram);
    }
    self->feed_dtls(std::move(datagram));
}

// Takes one datagram through DTLS: makes the SSL object on a server's first flight, advances the
// handshake, or decrypts. Results are gathered in flags and plain packets under dtls_mu_ and acted
// on after its release, because SCTP answers through sctp_send_packet, which takes that mutex
// again. Besides the loop thread, set_remote calls it with the datagrams that came early.
void RtcPeerConnection::Impl::feed_dtls(std::string datagram) {
    if (datagram.empty()) return;
    const auto first = static_cast<unsigned char>(datagram[0]);
    // First bytes from 20 to 63 mark DTLS where it shares a port with STUN; 22 is a handshake
    // record and 23 application data.
    if (first < 20 || first > 63) return;  // not DTLS
    std::vector<std::string> plain;
    bool start_sctp_now = false, failed = false, remote_closed = false;
    {
        std::lock_guard lock(dtls_mu_);
        if (!ssl_) {
            bool client, known;
            {
                std::lock_guard state(mu_);
                // close frees the DTLS context, so no new SSL object may be made from it
                // afterwards.
                if (closed_) return;
                known = remote_set_ && local_;
                client = dtls_client_;
            }
            if (!known) {
                // Kept until set_remote feeds them again. Beyond 16 they are dropped, and the
                // peer's handshake retransmission repeats them.
                if (early_.size() < 16) early_.push_back(std::move(datagram));
                return;
            }
            if (client) return;  // a client speaks first; stray datagrams before that are dropped
            dtls_started_ = true;
            make_ssl_locked();
            SSL_set_accept_state(ssl_);
            std::lock_guard state(mu_);
            dtls_state_ = DtlsTransportState::Connecting;
        }
        BIO_write(read_bio_, datagram.data(), static_cast<int>(datagram.size()));
        if (!SSL_is_init_finished(ssl_)) {
            const int r = SSL_do_handshake(ssl_);
            // A result of 1 means that the handshake is complete, and the peer's certificate is
            // checked at that point. WANT_READ is the usual answer between flights and no failure.
            if (r == 1) handle_dtls_done_locked(start_sctp_now, failed);
            else if (const int e = SSL_get_error(ssl_, r); e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                std::lock_guard state(mu_);
                dtls_state_ = DtlsTransportState::Failed;
                failed = true;
            }
        }
        // Not an else branch: the datagram that completes the handshake may leave application data
        // to read in the same pass. One SSL_read returns the content of one record, which is one
        // SCTP packet, and the loop goes on until nothing is left.
        if (ssl_ && SSL_is_init_finished(ssl_) && !failed) {
            char buffer[65536];
            for (;;) {
                const int n = SSL_read(ssl_, buffer, sizeof buffer);
                if (n <= 0) {
                    // The peer sent close_notify, a deliberate close. Other results without data
                    // just end the loop.
                    if (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) {
                        std::lock_guard state(mu_);
                        dtls_state_ = DtlsTransportState::Closed;
                        remote_closed = true;
                    }
                    break;
                }
                plain.emplace_back(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    flush_outbox();
    if (failed) {
        set_connection_state(PeerConnectionState::Failed);
        return;
    }
    // The socket must exist before the packets below are put in, or usrsctp would have nothing to
    // match them with.
    if (start_sctp_now && !start_sctp()) {
        set_connection_state(PeerConnectionState::Failed);
        return;
    }
    if (!plain.empty()) {
        SctpStackLock stack(sctp_stack_mutex());
        for (auto& packet : plain) usrsctp_conninput(reinterpret_cast<void*>(registry_id_), packet.data(), packet.size(), 0);
    }
    if (remote_closed) {
        bool was_open;
        {
            std::lock_guard lock(sctp_mu_);
            // On this path the observer hears of the end if the association had come up; a channel
            // that did not open is marked closed without a call.
            was_open = sctp_up_ && !channel_closed_;
            channel_closed_ = true;
        }
        sctp_cv_.notify_all();
        if (was_open && config_.observer) config_.observer->on_channel_closed();
        set_connection_state(PeerConnectionState::Closed);
    }
}

// Settles who the peer is: the verify callback in start lets the handshake finish with any
// certificate, and here its fingerprint must equal the one in the remote description. On a
// mismatch start_sctp_now stays false. Flags are handed back, instead of SCTP being started here,
// because its first packet would lock dtls_mu_, which the caller holds.
void RtcPeerConnection::Impl::handle_dtls_done_locked(bool& start_sctp_now, bool& failed) {
    X509* cert = SSL_get1_peer_certificate(ssl_);
    const std::string seen = cert ? sha256_fingerprint(cert) : std::string();
    X509_free(cert);
    std::lock_guard state(mu_);
    // The certificate must be the one the remote description named.
    if (seen.empty() || seen != remote_fingerprint_) {
        dtls_state_ = DtlsTransportState::Failed;
        failed = true;
        return;
    }
    dtls_state_ = DtlsTransportState::Connected;
    start_sctp_now = true;
}

// The connection's periodic work on the loop thread. OpenSSL runs no timer of its own, so the
// handshake's waits are polled: zero time left means that the wait is over, and
// DTLSv1_handle_timeout writes the last flight to the outbox again. Liveness follows on the same
// tick.
gboolean RtcPeerConnection::Impl::on_dtls_timer(gpointer p) {
    auto* self = static_cast<Impl*>(p);
    bool start = false, failed = false;
    {
        std::lock_guard lock(self->dtls_mu_);
        if (self->ssl_ && !SSL_is_init_finished(self->ssl_)) {
            timeval left{};
            if (DTLSv1_get_timeout(self->ssl_, &left) && left.tv_sec == 0 && left.tv_usec == 0) {
                if (DTLSv1_handle_timeout(self->ssl_) < 0) {
                    std::lock_guard state(self->mu_);
                    self->dtls_state_ = DtlsTransportState::Failed;
                    failed = true;
                }
            }
            if (!failed && SSL_is_init_finished(self->ssl_)) self->handle_dtls_done_locked(start, failed);
        }
    }
    self->flush_outbox();
    if (failed) self->set_connection_state(PeerConnectionState::Failed);
    if (start && !self->start_sctp()) self->set_connection_state(PeerConnectionState::Failed);
    self->check_liveness();
    return G_SOURCE_CONTINUE;
}

// Both ends bind and connect and neither listens; SCTP merges the two crossing INITs into one
// association. The stack lock is held for the whole setup, so no packet or timer meets a
// half-configured socket. True means that connecting has begun; SCTP_COMM_UP in sctp_receive tells
// that it is done.
bool RtcPeerConnection::Impl::start_sctp() {
    std::uint16_t remote_port;
    {
        std::lock_guard state(mu_);
        remote_port = remote_sctp_port_;
    }
    void* addr = reinterpret_cast<void*>(registry_id_);
    SctpStackLock stack(sctp_stack_mutex());
    struct socket* s = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, &sctp_receive_cb, &sctp_send_cb, 64 * 1024, addr);
    if (!s) return false;
    usrsctp_set_non_blocking(s, 1);
    // Linger on with zero seconds: closing aborts the association at once instead of waiting for
    // unsent data.
    linger off{1, 0};
    usrsctp_setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    int rcvbuf = config_.sctp_receive_buffer, sndbuf = 1024 * 1024;
    usrsctp_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    usrsctp_setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    int on = 1;
    // Makes usrsctp fill in the rcvinfo from which sctp_receive takes the stream and the payload
    // identifier.
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on);
    // Small messages leave at once instead of being held back to fill a packet.
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
    // Allows stream resets, which is how a data channel is closed; both reset_stream and the reset
    // event in sctp_receive depend on it.
    sctp_assoc_value reset{};
    reset.assoc_id = SCTP_ALL_ASSOC;
    reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset);
    // sctp_receive acts on the first two kinds and passes over failed sends.
    for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT, SCTP_SEND_FAILED_EVENT}) {
        sctp_event event{};
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_on = 1;
        event.se_type = type;
        usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_EVENT, &event, sizeof event);
    }
    // The same values as the stack defaults above, set on the socket too so
    // that they hold whatever else in the process set those defaults.
    sctp_rtoinfo rto{};
    rto.srto_assoc_id = SCTP_FUTURE_ASSOC;
    rto.srto_initial = kSctpRtoInitialMs;
    rto.srto_min = kSctpRtoMinMs;
    rto.srto_max = kSctpRtoMaxMs;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_RTOINFO, &rto, sizeof rto);
    sctp_assocparams assoc{};
    assoc.sasoc_assoc_id = SCTP_FUTURE_ASSOC;
    assoc.sasoc_asocmaxrxt = kSctpMaxRetransmits;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_ASSOCINFO, &assoc, sizeof assoc);
    sctp_initmsg init{};
    init.sinit_num_ostreams = 1024;
    init.sinit_max_instreams = 1024;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);
    sockaddr_conn local{};
    local.sconn_family = AF_CONN;
    local.sconn_port = htons(kSctpPort);
    local.sconn_addr = addr;
    if (usrsctp_bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        usrsctp_close(s);
        return false;
    }
    sockaddr_conn remote = local;
    remote.sconn_port = htons(remote_port);
    {
        // Published before connecting, so that close finds the socket and closes it even when the
        // connect below fails.
        std::lock_guard lock(sctp_mu_);
        sctp_ = s;
    }
    // The socket does not block, so EINPROGRESS is the normal result.
    if (usrsctp_connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) < 0 && errno != EINPROGRESS)
        return false;
    {
        // Stored before SCTP_COMM_UP can be handled, as that needs the stack lock held here;
        // demand_heartbeat relies on this address once sctp_up_ is set.
        std::lock_guard lock(sctp_mu_);
        sctp_remote_ = remote;
    }
    // Set after connecting, because the association has no path for the peer's address before
    // that. Path MTU discovery is off and the size is fixed, since the real path lies hidden
    // beneath DTLS.
    sctp_paddrparams params{};
    std::memcpy(&params.spp_address, &remote, sizeof remote);
    params.spp_flags = SPP_PMTUD_DISABLE | SPP_HB_DISABLE;
    params.spp_pathmtu = kDtlsMtu;
    params.spp_pathmaxrxt = kSctpMaxRetransmits;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &params, sizeof params);
    return true;
}

// Copies what it needs under sctp_mu_ and releases it before taking the stack lock, under which
// callbacks take sctp_mu_. The shared hold on sctp_life_ keeps close from closing the socket in
// between. last_heartbeat_ is set here, so a heartbeat sent when the path is heard again also puts
// off the next regular one.
void RtcPeerConnection::Impl::demand_heartbeat() {
    std::shared_lock life(sctp_life_);
    sctp_paddrparams params{};
    struct socket* s;
    {
        std::lock_guard lock(sctp_mu_);
        if (!sctp_ || !sctp_up_ || channel_closed_) return;
        s = sctp_;
        std::memcpy(&params.spp_address, &sctp_remote_, sizeof sctp_remote_);
        last_heartbeat_ = std::chrono::steady_clock::now();
    }
    params.spp_flags = SPP_HB_DEMAND;
    SctpStackLock stack(sctp_stack_mutex());
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &params, sizeof params);
}

namespace {

// Whether an SCTP packet carries user data (a DATA or I-DATA chunk).
bool carries_data(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The first chunk follows the 12-byte header, and a chunk is looked at when its own 4-byte
    // head lies within the packet.
    for (std::size_t at = 12; at + 4 <= length;) {  // after the common header, chunk by chunk
        if (bytes[at] == 0 || bytes[at] == 64) return true;
        const std::size_t chunk = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        // A length below 4 cannot cover the chunk's own head, and 0 would keep the loop in place
        // for ever.
        if (chunk < 4) return false;
        // Chunks are padded to a multiple of four, which their length leaves out: a length of 17
        // moves on by (17 + 3) & ~3 = 20 bytes.
        at += (chunk + 3) & ~std::size_t{3};
    }
    return false;
}

}  // namespace

// Called by usrsctp through sctp_output, with the stack lock held. Before the handshake is
// complete, or after teardown, it returns -1 and the packet is lost to SCTP's retransmission. The
// last packet with user data is remembered; heartbeats and bare acknowledgements do not replace
// it.
int RtcPeerConnection::Impl::sctp_send_packet(const void* data, std::size_t length) {
    {
        std::lock_guard lock(dtls_mu_);
        if (!ssl_ || !SSL_is_init_finished(ssl_)) return -1;
        if (SSL_write(ssl_, data, static_cast<int>(length)) <= 0) return -1;
        if (carries_data(data, length)) last_data_packet_.assign(static_cast<const char*>(data), length);
    }
    flush_outbox();
    return 0;
}

// Goes round usrsctp: the stored packet is encrypted as a new DTLS record, and the peer's SCTP
// sees a duplicate, which it acknowledges. usrsctp is asked first whether anything still waits for
// acknowledgement, and the stack lock is released before dtls_mu_ is taken.
void RtcPeerConnection::Impl::resend_unacknowledged() {
    std::shared_lock life(sctp_life_);
    struct socket* s;
    {
        std::lock_guard lock(sctp_mu_);
        if (!sctp_ || !sctp_up_ || channel_closed_) return;
        s = sctp_;
    }
    sctp_status status{};
    socklen_t size = sizeof status;
    {
        SctpStackLock stack(sctp_stack_mutex());
        if (usrsctp_getsockopt(s, IPPROTO_SCTP, SCTP_STATUS, &status, &size) != 0 || status.sstat_unackdata == 0) return;
    }
    {
        std::lock_guard lock(dtls_mu_);
        if (!ssl_ || last_data_packet_.empty()) return;
        if (SSL_write(ssl_, last_data_packet_.data(), static_cast<int>(last_data_packet_.size())) <= 0) return;
    }
    flush_outbox();
}

// Runs inside a usrsctp call, so under the stack lock. Notifications and messages arrive by the
// same callback and are told apart by MSG_NOTIFICATION. sctp_mu_ is held just for the state
// changes and is free again before the observer is called.
int RtcPeerConnection::Impl::sctp_receive(void* data, std::size_t length, const sctp_rcvinfo& info, int flags) {
    if (flags & MSG_NOTIFICATION) {
        const auto* n = static_cast<const sctp_notification*>(data);
        if (n->sn_header.sn_type == SCTP_ASSOC_CHANGE) {
            const auto state = n->sn_assoc_change.sac_state;
            // ICE, DTLS and SCTP are all up at this point, so this is where the connection as a
            // whole becomes Connected.
            if (state == SCTP_COMM_UP) {
                {
                    std::lock_guard lock(sctp_mu_);
                    sctp_up_ = true;
                }
                sctp_cv_.notify_all();
                set_connection_state(PeerConnectionState::Connected);
                if (config_.observer) config_.observer->on_channel_open();
            } else if (state == SCTP_COMM_LOST || state == SCTP_SHUTDOWN_COMP || state == SCTP_CANT_STR_ASSOC) {
                bool was_open;
                {
                    std::lock_guard lock(sctp_mu_);
                    was_open = !channel_closed_;
                    channel_closed_ = true;
                }
                sctp_cv_.notify_all();
                if (was_open && config_.observer) config_.observer->on_channel_closed();
                // An association given up on (the peer went silent) is a failed
                // connection; only a completed shutdown closes it.
                set_connection_state(state == SCTP_SHUTDOWN_COMP ? PeerConnectionState::Closed
                                                                 : PeerConnectionState::Failed);
            }
        } else if (n->sn_header.sn_type == SCTP_STREAM_RESET_EVENT) {
            const auto& reset = n->sn_strreset_event;
            // The length covers the fixed part and two bytes per stream id, so 4 bytes beyond the
            // fixed part make 2 entries.
            const std::size_t count = (reset.strreset_length - sizeof(sctp_stream_reset_event)) / sizeof(uint16_t);
            bool ours = false;
            // Stream 0 is the one data channel; a reset that does not list it leaves the channel
            // open.
            for (std::size_t i = 0; i < count; ++i) ours |= reset.strreset_stream_list[i] == 0;
            // The incoming flag means that the peer reset its sending side, which is how it closes
            // the channel.
            if (ours && (reset.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN)) {
                bool was_open;
                {
                    std::lock_guard lock(sctp_mu_);
                    was_open = !channel_closed_;
                    channel_closed_ = true;
                }
                sctp_cv_.notify_all();
                if (was_open && config_.observer) config_.observer->on_channel_closed();
            }
        }
        return 1;
    }
    const std::uint32_t ppid = ntohl(info.rcv_ppid);
    std::string message;
    {
        std::lock_guard lock(sctp_mu_);
        // A large message may arrive over several calls; the pieces add up in partial_ until
        // MSG_EOR marks the last one. The swap then takes the message out and leaves partial_
        // empty for the next.
        partial_.append(static_cast<const char*>(data), length);
        partial_ppid_ = ppid;
        if (!(flags & MSG_EOR)) return 1;
        message.swap(partial_);
    }
    deliver(info.rcv_sid, ppid, std::move(message));
    return 1;
}

// Undoes the mapping made by send: the two empty kinds give an empty message, without the filler
// byte. On stream 0, control messages and unknown identifiers reach the default branch and are
// dropped.
void RtcPeerConnection::Impl::deliver(std::uint16_t stream, std::uint32_t ppid, std::string message) {
    if (stream != 0) {
        // A channel the other side announced: the negotiated channel is the only one.
        if (ppid == kPpidControl && !message.empty() && message[0] == 0x03) reset_stream(stream);
        return;
    }
    if (!config_.observer) return;
    switch (ppid) {
        case kPpidBinary: config_.observer->on_channel_message(std::move(message), true); break;
        case kPpidString: config_.observer->on_channel_message(std::move(message), false); break;
        case kPpidBinaryEmpty: config_.observer->on_channel_message({}, true); break;
        case kPpidStringEmpty: config_.observer->on_channel_message({}, false); break;
        default: break;
    }
}

void RtcPeerConnection::Impl::reset_stream(std::uint16_t stream) {
    // Called from the receive callback, under the stack lock: a socket still
    // set cannot be closed meanwhile, since closing takes that lock.
    SctpStackLock stack(sctp_stack_mutex());
    struct socket* s;
    {
        std::lock_guard lock(sctp_mu_);
        s = sctp_;
    }
    if (!s) return;
    // The list of streams follows the struct in memory, so the buffer needs room for one id beyond
    // the struct's size.
    const std::size_t size = sizeof(sctp_reset_streams) + sizeof(uint16_t);
    std::vector<unsigned char> buffer(size);
    auto* reset = reinterpret_cast<sctp_reset_streams*>(buffer.data());
    reset->srs_assoc_id = SCTP_ALL_ASSOC;
    reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
    reset->srs_number_streams = 1;
    reset->srs_stream_list[0] = stream;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_RESET_STREAMS, reset, static_cast<socklen_t>(size));
}

// Notifies without taking sctp_mu_, so a sender that is just about to wait can miss it; the 5 ms
// limit on the wait in send covers that.
void RtcPeerConnection::Impl::sctp_send_ready() { sctp_cv_.notify_all(); }

// Tries until usrsctp takes the message, the channel closes or the deadline passes. The deadline
// is tested after an attempt, so an open channel gets one attempt even when the deadline has
// already passed. Success means that the message is in the send buffer, not that the peer has it.
Result<void> RtcPeerConnection::Impl::send(std::string_view bytes, bool binary,
                                           std::chrono::steady_clock::time_point deadline) {
    std::uint32_t ppid = binary ? kPpidBinary : kPpidString;
    static const char zero = 0;
    const void* data = bytes.data();
    std::size_t length = bytes.size();
    if (bytes.empty()) {
        ppid = binary ? kPpidBinaryEmpty : kPpidStringEmpty;
        data = &zero;
        length = 1;
    }
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = 0;
    // Marks the end of a message, so that the peer receives these bytes as one message of their
    // own.
    spa.sendv_sndinfo.snd_flags = SCTP_EOR;
    spa.sendv_sndinfo.snd_ppid = htonl(ppid);
    // Held through the waits as well. close first clears sctp_ and wakes the sender, which then
    // returns and lets go; after that close can take the lock exclusively and close the socket.
    std::shared_lock life(sctp_life_);
    std::unique_lock lock(sctp_mu_);
    for (;;) {
        if (!sctp_ || !sctp_up_ || channel_closed_) return fail("the data channel is not open");
        struct socket* s = sctp_;
        // Released for the call, because a thread inside usrsctp holds the stack lock and may be
        // waiting for sctp_mu_ in a callback. The state is tested again at the top of the loop,
        // since it may have changed meanwhile.
        lock.unlock();
        ssize_t sent;
        int error;
        {
            SctpStackLock stack(sctp_stack_mutex());
            sent = usrsctp_sendv(s, data, length, nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0);
            // Read before the lock is released, as a later call could change errno.
            error = errno;
        }
        lock.lock();
        if (sent >= 0) return {};
        // These codes mean that there is no room at the moment, so a later attempt may work; any
        // other error is final.
        if (error != EWOULDBLOCK && error != EAGAIN && error != ENOBUFS) return fail("the data channel refused the message");
        if (std::chrono::steady_clock::now() >= deadline) return fail("the data channel accepted no data in time");
        sctp_cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    }
}

// Describes the transport, plus one pair and its two candidates once a pair is selected. There is
// one pair at most, so fixed ids suffice: the transport names CP01, and the pair names L01 and
// R01. Everything is read in one hold of mu_, so the entries agree with each other.
StatsReport RtcPeerConnection::Impl::stats() const {
    std::lock_guard lock(mu_);
    StatsReport report;
    StatsEntry transport;
    transport.kind = StatsEntry::Kind::Transport;
    transport.id = "T01";
    transport.ice_state = ice_state_;
    transport.dtls_state = dtls_state_;
    const bool selected = !selected_local_kind_.empty();
    if (selected) transport.selected_pair_id = "CP01";
    report.push_back(transport);
    if (selected) {
        StatsEntry pair;
        pair.kind = StatsEntry::Kind::CandidatePair;
        pair.id = "CP01";
        pair.local_candidate_id = "L01";
        pair.remote_candidate_id = "R01";
        pair.pair_state = CandidatePairState::Succeeded;
        pair.nominated = true;
        report.push_back(pair);
        StatsEntry local;
        local.kind = StatsEntry::Kind::LocalCandidate;
        local.id = "L01";
        local.candidate_kind = selected_local_kind_;
        report.push_back(local);
        StatsEntry remote;
        remote.kind = StatsEntry::Kind::RemoteCandidate;
        remote.id = "R01";
        remote.candidate_kind = selected_remote_kind_;
        report.push_back(remote);
    }
    return report;
}

// The first call does the work and later ones return at once, even if the first is still busy.
// closed_ is set before anything is taken down, so that new descriptions, handshakes and rechecks
// are refused meanwhile. Then come the channel, the DTLS close, the socket, and last the loop
// thread and the agent in teardown.
void RtcPeerConnection::Impl::close() {
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        closed_ = true;
    }
    bool was_open;
    struct socket* s;
    {
        // Taking the pointer out under the lock means that one caller closes the socket, and that
        // senders and heartbeats find none from here on.
        std::lock_guard lock(sctp_mu_);
        s = sctp_;
        sctp_ = nullptr;
        was_open = sctp_up_ && !channel_closed_;
        channel_closed_ = true;
    }
    sctp_cv_.notify_all();
    // The DTLS close goes first, so that the other end reads a close rather
    // than the association's abort (which DTLS then no longer carries).
    {
        std::lock_guard lock(dtls_mu_);
        if (ssl_ && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
    }
    flush_outbox();
    if (s) {
        // Waits for calls that copied the socket pointer before it was cleared. This lock is taken
        // before the stack lock, as in send; the other order could deadlock with a sender.
        std::unique_lock life(sctp_life_);
        SctpStackLock stack(sctp_stack_mutex());
        usrsctp_close(s);
    }
    teardown();
    if (was_open && config_.observer) config_.observer->on_channel_closed();
    {
        // Written directly, and the observer is told whatever the states were before: after a
        // close by the peer it hears Closed for the connection a second time.
        std::lock_guard lock(mu_);
        connection_state_ = PeerConnectionState::Closed;
        ice_state_ = IceConnectionState::Closed;
        signaling_state_ = SignalingState::Closed;
    }
    if (config_.observer) {
        config_.observer->on_ice_state(IceConnectionState::Closed);
        config_.observer->on_signaling_state(SignalingState::Closed);
        config_.observer->on_connection_state(PeerConnectionState::Closed);
    }
}

// Called by close and again by the destructor, so most handles are set to null once released. The
// order matters: usrsctp's callbacks are cut off first, then the loop thread is stopped, then the
// agent is freed, and after it the context that the agent used.
void RtcPeerConnection::Impl::teardown() {
    {
        // From here flush_outbox drops what it holds, instead of handing it to an agent that is
        // about to go.
        std::lock_guard lock(mu_);
        transport_down_ = true;
    }
    if (registry_id_) {
        {
            SctpStackLock stack(sctp_stack_mutex());
            usrsctp_deregister_address(reinterpret_cast<void*>(registry_id_));
        }
        std::lock_guard lock(registry_mutex);
        registry.erase(registry_id_);
    }
    if (loop_) {
        loop_stop_ = true;
        // The loop thread may be blocked in an iteration, where it does not see the flag until
        // woken. The join is left out on the loop thread itself, which would wait for its own end.
        g_main_context_wakeup(context_);
        if (loop_thread_.joinable() && loop_thread_.get_id() != std::this_thread::get_id()) loop_thread_.join();
        else if (loop_thread_.joinable()) loop_thread_.detach();
    }
    if (agent_) {
        if (stream_) nice_agent_remove_stream(agent_, stream_);
        g_object_unref(agent_);
        agent_ = nullptr;
    }
    if (loop_) {
        g_main_loop_unref(loop_);
        loop_ = nullptr;
    }
    if (context_) {
        g_main_context_unref(context_);
        context_ = nullptr;
    }
    // Another thread may be inside an SSL call, so freeing waits for dtls_mu_; whoever takes the
    // mutex later finds ssl_ null.
    std::lock_guard lock(dtls_mu_);
    if (ssl_) {
        SSL_free(ssl_);  // frees both BIOs
        ssl_ = nullptr;
    }
    if (ssl_ctx_) {
        SSL_CTX_free(ssl_ctx_);
        ssl_ctx_ = nullptr;
    }
}

RtcPeerConnection::RtcPeerConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Closing here gives the observer its last calls before the owner's pointer is gone. A callback in
// flight may keep the Impl itself alive a little longer.
RtcPeerConnection::~RtcPeerConnection() { impl_->close(); }

// make_shared is required, because start registers a weak reference to the object. A failed start
// is closed before its error is returned, so the observer hears the Closed states in that case
// too.
Result<std::unique_ptr<RtcPeerConnection>> RtcPeerConnection::create(RtcConfig config) {
    auto impl = std::make_shared<Impl>(std::move(config));
    if (auto started = impl->start(); !started) {
        impl->close();
        return started.failure();
    }
    return std::unique_ptr<RtcPeerConnection>(new RtcPeerConnection(std::move(impl)));
}

Result<SessionDescription> RtcPeerConnection::create_offer() { return impl_->make_description(DescriptionType::Offer); }
Result<SessionDescription> RtcPeerConnection::create_answer() { return impl_->make_description(DescriptionType::Answer); }
Result<void> RtcPeerConnection::set_local_description(const SessionDescription& d) { return impl_->set_local(d); }
std::optional<SessionDescription> RtcPeerConnection::local_description() const { return impl_->local(); }
Result<void> RtcPeerConnection::set_remote_description(const SessionDescription& d) { return impl_->set_remote(d); }
Result<void> RtcPeerConnection::add_ice_candidate(const std::string& c) { return impl_->add_candidate(c); }
Result<void> RtcPeerConnection::send(std::string_view bytes, bool binary, std::chrono::steady_clock::time_point deadline) {
    return impl_->send(bytes, binary, deadline);
}
StatsReport RtcPeerConnection::stats() const { return impl_->stats(); }
std::string RtcPeerConnection::local_fingerprint() const { return impl_->fingerprint(); }
void RtcPeerConnection::close() { impl_->close(); }

}  // namespace vantoril::workspace_peer
