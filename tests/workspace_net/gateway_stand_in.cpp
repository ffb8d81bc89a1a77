/*
 * Runs a TLS WebSocket server on a loopback port for tests. The constructor makes a self-signed
 * certificate, writes it to a temporary PEM file for clients to trust, and starts an accept
 * thread, which gives each connection its own thread. That thread unwraps masked text frames into
 * GatewayCall values and writes back the frames chosen by the handler or, without one, by
 * exchange(). exchange() keeps workspaces, sessions and counts under mu_, while clients_mu_ covers
 * the lists of client threads and descriptors. A session normally passes from offer through
 * pending_device and answer to poll.
 */
#include "gateway_stand_in.h"

#include "account/device_identity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/clock.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "workspace_net/gateway_socket.h"
#include "platform/sigpipe.h"

namespace vantoril::test {
namespace {

// Gives two digits per random byte, high half first, so hex(8) is 16 characters long and the byte
// 0xa7 becomes "a7".
std::string hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(bytes));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes the value of the first sha-256 fingerprint line and upper-cases it; an SDP without such a
// line, an empty one included, gives an empty string.
std::string fingerprint_of(const std::string& sdp) {
    const auto at = sdp.find("a=fingerprint:sha-256 ");
    if (at == std::string::npos) return "";
    // 22 is the length of the searched prefix, including its trailing space.
    const auto from = at + 22;
    // Stops at either CR or LF. If neither follows, the count becomes huge and substr cuts it off
    // at the end of the text.
    std::string fp = sdp.substr(from, sdp.find_first_of("\r\n", from) - from);
    for (char& c : fp) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return fp;
}

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them apart.
std::string text_of(const json::Value& request, const char* key) {
    const json::Value* v = request.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

// Here n is the total size the buffer must reach, not the number of bytes to add. A read may bring
// in more than that, and the surplus stays in the buffer for the next frame. False means the
// connection ended or failed first.
bool read_exact(SSL* ssl, std::string& buffer, std::size_t n) {
    char chunk[16384];
    while (buffer.size() < n) {
        const int r = SSL_read(ssl, chunk, sizeof chunk);
        if (r <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(r));
    }
    return true;
}

// Builds one unfragmented frame: 0x80 marks it as final. Payloads under 126 bytes put their length
// in the second byte, those up to 65535 use the marker 126 and two bytes, and longer ones 127 and
// eight bytes, high byte first. A 300-byte payload gives 126, 0x01, 0x2c.
std::string frame(std::uint8_t opcode, const std::string& payload, bool masked) {
    std::string out;
    out += static_cast<char>(0x80 | opcode);
    const std::size_t n = payload.size();
    const char mask_bit = masked ? static_cast<char>(0x80) : 0;
    if (n < 126) {
        out += static_cast<char>(mask_bit | n);
    } else if (n <= 0xffff) {
        out += static_cast<char>(mask_bit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    } else {
        out += static_cast<char>(mask_bit | 127);
        for (int i = 7; i >= 0; --i) out += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
    }
    if (masked) out += std::string(4, '\0');  // a zero mask leaves the payload as it is
    out += payload;
    return out;
}

}  // namespace

// Frees the context when tls_ is destroyed, which happens after the body of ~GatewayStandIn has
// joined the threads that use it.
struct GatewayStandIn::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

GatewayStandIn::GatewayStandIn(Handler handler) : tls_(std::make_unique<Tls>()), handler_(std::move(handler)) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The stored number is one less than the version, so 2 means X.509 version 3, which extensions
    // require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting an hour in the past keeps a small clock difference from making the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("gateway stand-in"), -1,
                               -1, 0);
    // Issuer and subject are the same and the certificate is signed with its own key, so the PEM
    // file can serve as the trust root.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes after all fields and extensions are set, because the signature covers them.
    X509_sign(cert, key, EVP_sha256());
    ca_file_ = (std::filesystem::temp_directory_path() / ("gateway-stand-in-" + hex(8) + ".pem")).string();
    if (FILE* f = std::fopen(ca_file_.c_str(), "w")) {
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so both can be released below.
    SSL_CTX_use_certificate(tls_->ctx, cert);
    SSL_CTX_use_PrivateKey(tls_->ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which makes bind pick a free one; getsockname reads it back for
    // address().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, since serve() uses the listening socket and the TLS context right away.
    thread_ = std::thread([this] { serve(); });
}

// The order matters. stop_ is set before the shutdown wakes accept, or serve() would treat the
// failure as passing and loop on. Joining the accept thread first means no client is added while
// the lists are walked. Shutting down the client sockets then ends blocked reads so those threads
// can be joined; a handler that never returns would hang here.
GatewayStandIn::~GatewayStandIn() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
    {
        std::lock_guard lock(clients_mu_);
        for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : clients_) t.join();
    std::filesystem::remove(ca_file_);
}

std::string GatewayStandIn::address() const {
    return "wss://127.0.0.1:" + std::to_string(port_) + "/v1/workspace-ws";
}

// Registering an id again replaces its device and incarnation. Sessions already opened keep the
// values they copied.
void GatewayStandIn::host_workspace(const std::string& workspace_id, const std::string& host_device,
                                    const std::string& incarnation) {
    std::lock_guard lock(mu_);
    workspaces_[workspace_id] = {host_device, incarnation};
}

// Counts include requests that were refused. Requests answered by a custom handler are missing
// unless that handler calls exchange().
int GatewayStandIn::count(const std::string& action) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(action);
    return it == counts_.end() ? 0 : it->second;
}

// The body is inserted as it is, so it must already be JSON text; strings need quoting beforehand.
std::string GatewayStandIn::reply(std::uint64_t request_id, int status, const std::string& body) {
    return "{\"request_id\":" + std::to_string(request_id) + ",\"status\":" + std::to_string(status) +
           ",\"body\":" + body + "}";
}

void GatewayStandIn::serve() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stop_) return;
            continue;
        }
        std::lock_guard lock(clients_mu_);
        // Raised before the thread starts, so the decrement in serve_client() cannot come first
        // and take the count below zero.
        ++open_clients_;
        client_fds_.push_back(fd);
        clients_.emplace_back([this, fd] { serve_client(fd); });
    }
}

// Serves one connection from TLS handshake to close. Its requests are answered one after another,
// but connections run in parallel, so a handler can be called from several threads at once.
void GatewayStandIn::serve_client(int fd) {
    const platform::SigpipeGuard no_sigpipe;  // the client may be gone before the stand-in writes
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    std::string buffer;
    // Every exit goes through here. SSL_free does not close a descriptor set with SSL_set_fd,
    // hence the explicit close; the count drops last, so its fall means the socket is already
    // closed.
    auto done = [&] {
        SSL_free(ssl);
        ::close(fd);
        --open_clients_;
    };
    if (SSL_accept(ssl) != 1) return done();
    // Asking for one byte more than is held forces at least one read per round until the blank
    // line arrives.
    while (buffer.find("\r\n\r\n") == std::string::npos)
        if (!read_exact(ssl, buffer, buffer.size() + 1)) return done();
    const auto end = buffer.find("\r\n\r\n");
    std::string head = buffer.substr(0, end);
    // Anything after the blank line is already the start of the first frame and must stay.
    buffer.erase(0, end + 4);
    const auto key_at = head.find("Sec-WebSocket-Key: ");
    if (key_at == std::string::npos) return done();
    // 19 is the length of the header name with its colon and space. When this is the last header
    // no CRLF follows in head, and substr runs to the end.
    const std::string key = head.substr(key_at + 19, head.find("\r\n", key_at) - key_at - 19);
    const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " +
                                 workspace_net::websocket_accept(key) + "\r\n\r\n";
    SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    for (;;) {
        if (!read_exact(ssl, buffer, 2)) return done();
        const auto b1 = static_cast<unsigned char>(buffer[1]);
        const std::uint8_t opcode = buffer[0] & 0x0f;
        std::uint64_t length = b1 & 0x7f;
        std::size_t header = 2;
        // 126 and 127 are markers, not lengths: the real length follows in two or eight bytes,
        // high byte first. The bytes 0x01, 0x2c give 1 * 256 + 44 = 300.
        if (length >= 126) {
            const std::size_t extra = length == 126 ? 2 : 8;
            if (!read_exact(ssl, buffer, 2 + extra)) return done();
            length = 0;
            for (std::size_t i = 0; i < extra; ++i) length = length << 8 | static_cast<unsigned char>(buffer[2 + i]);
            header += extra;
        }
        const bool masked = b1 & 0x80;
        if (!masked) return done();  // clients must mask
        // Header, four mask bytes and payload must all be present before they are cut out below.
        if (!read_exact(ssl, buffer, header + 4 + length)) return done();
        const std::string mask = buffer.substr(header, 4);
        std::string payload = buffer.substr(header + 4, length);
        // Removes just this frame, since the next one may already be in the buffer.
        buffer.erase(0, header + 4 + length);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        // A close frame ends the connection without a close frame in return. Other frames that are
        // not text are skipped, so a ping gets no pong.
        if (opcode == 0x8) return done();
        if (opcode != 0x1) continue;
        GatewayCall call;
        auto envelope = json::parse(payload);
        if (!envelope) return done();
        call.envelope = *envelope;
        call.device = text_of(call.envelope, "device");
        if (const json::Value* id = call.envelope.find("request_id"); id && id->kind() == json::Kind::Unsigned)
            call.request_id = id->as_u64();
        // The body is a string that itself holds JSON, hence the second parse. A broken envelope
        // drops the connection, but a broken body still reaches the handler, with request left at
        // its default.
        auto request = json::parse(text_of(call.envelope, "body"));
        if (request) call.request = *request;
        // An empty result sends nothing, which lets a handler leave a request unanswered.
        const auto frames = handler_ ? handler_(call) : exchange(call);
        for (const auto& f : frames) {
            std::string bytes;
            switch (f.kind) {
                case GatewayFrame::Kind::Text: bytes = frame(0x1, f.payload, false); break;
                case GatewayFrame::Kind::Binary: bytes = frame(0x2, f.payload, false); break;
                case GatewayFrame::Kind::Ping: bytes = frame(0x9, f.payload, false); break;
                case GatewayFrame::Kind::Close: bytes = frame(0x8, f.payload, false); break;
                case GatewayFrame::Kind::MaskedText: bytes = frame(0x1, f.payload, true); break;
            }
            SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        }
    }
}

// Answers every call with exactly one text frame carrying the caller's request id. It takes mu_
// itself, and a custom handler may call it to fall back on the normal behaviour.
std::vector<GatewayFrame> GatewayStandIn::exchange(const GatewayCall& call) {
    const std::string action = text_of(call.request, "action");
    auto answer = [&](int status, const std::string& body) {
        return std::vector<GatewayFrame>{{GatewayFrame::Kind::Text, reply(call.request_id, status, body)}};
    };
    auto quoted = [](const std::string& s) {
        std::string out;
        json::append_json_string(out, s);
        return out;
    };
    // The source is the peer, the destination the device receiving the grant, and the fingerprint
    // comes from the peer's SDP. Each grant gets a new nonce; with the default lifetime one issued
    // at 1000000 expires at 1060000.
    auto grant = [&](const Session& s, const std::string& source, const std::string& destination,
                     const std::string& fingerprint) {
        const std::uint64_t now = base::now_unix_ms();
        return "{\"protocol_version\":1,\"session_id\":" + quoted(s.id) + ",\"principal\":" + quoted(principal) +
               ",\"source_device\":" + quoted(source) + ",\"destination_device\":" + quoted(destination) +
               ",\"workspace_id\":" + quoted(s.workspace_id) + ",\"host_incarnation\":" + quoted(s.incarnation) +
               ",\"grant_revision\":1,\"nonce\":" + quoted("n-" + hex(12)) + ",\"peer_fingerprint\":" +
               quoted(fingerprint) + ",\"connection_epoch\":1,\"issued_at_ms\":" + std::to_string(now) +
               ",\"expires_at_ms\":" + std::to_string(now + grant_lifetime_ms) + "}";
    };
    std::lock_guard lock(mu_);
    ++counts_[action];
    if (action == "lookup") {
        auto it = workspaces_.find(text_of(call.request, "workspace_id"));
        if (it == workspaces_.end()) return answer(404, "{\"error\":\"not_found\"}");
        return answer(200, "{\"status\":\"target\",\"workspace_id\":" + quoted(it->first) +
                               ",\"host_device_id\":" + quoted(it->second.first) +
                               ",\"host_incarnation\":" + quoted(it->second.second) + "}");
    }
    if (action == "offer") {
        auto it = workspaces_.find(text_of(call.request, "workspace_id"));
        // An outdated incarnation gets the same 404 as an unknown workspace: after re-hosting
        // under "i2", an offer naming "i1" is refused.
        if (it == workspaces_.end() || it->second.second != text_of(call.request, "host_incarnation"))
            return answer(404, "{\"error\":\"not_found\"}");
        Session s;
        s.id = "s-" + hex(16);
        s.workspace_id = it->first;
        s.host_device = it->second.first;
        s.incarnation = it->second.second;
        s.viewer_device = call.device;
        s.offer_sdp = text_of(call.request, "sdp");
        sessions_[s.id] = s;
        return answer(200, "{\"status\":\"waiting\",\"session_id\":" + quoted(s.id) + "}");
    }
    if (action == "pending_device") {
        // Hands each open offer to its host once, then marks it. Sessions are visited in order of
        // their random ids, not of arrival; a further call gets the next offer or "waiting".
        for (auto& [id, s] : sessions_) {
            if (s.host_device != call.device || s.handed_to_host || s.closed) continue;
            s.handed_to_host = true;
            return answer(200, "{\"status\":\"offer\",\"grant\":" +
                                   grant(s, s.viewer_device, s.host_device, fingerprint_of(s.offer_sdp)) +
                                   ",\"sdp\":" + quoted(s.offer_sdp) + "}");
        }
        return answer(200, "{\"status\":\"waiting\"}");
    }
    // The remaining actions need a known session, so an unknown action reaches the 400 below just
    // when its session exists; otherwise it gets 404.
    auto it = sessions_.find(text_of(call.request, "session_id"));
    if (it == sessions_.end()) return answer(404, "{\"error\":\"not_found\"}");
    Session& s = it->second;
    if (action == "answer") {
        s.answer_sdp = text_of(call.request, "sdp");
        s.answered = true;
        return answer(200, "{\"status\":\"waiting\",\"session_id\":" + quoted(s.id) + "}");
    }
    if (action == "poll") {
        // Checked before the answer, so a closed session reports "closed" even if it was answered.
        // An open, answered one returns the answer on every poll, with a fresh grant.
        if (s.closed) return answer(200, "{\"status\":\"closed\"}");
        if (!s.answered) return answer(200, "{\"status\":\"waiting\",\"session_id\":" + quoted(s.id) + "}");
        return answer(200, "{\"status\":\"answer\",\"grant\":" +
                               grant(s, s.host_device, s.viewer_device, fingerprint_of(s.answer_sdp)) +
                               ",\"sdp\":" + quoted(s.answer_sdp) + "}");
    }
    if (action == "renew") {
        // A caller that is not the viewer is treated as the host. The viewer gets a grant with the
        // answer's fingerprint, which is empty before the host has answered; the host gets the
        // offer's.
        const bool viewer = call.device == s.viewer_device;
        return answer(200, "{\"status\":\"renewed\",\"grant\":" +
                               grant(s, viewer ? s.host_device : s.viewer_device,
                                     viewer ? s.viewer_device : s.host_device,
                                     fingerprint_of(viewer ? s.answer_sdp : s.offer_sdp)) +
                               "}");
    }
    if (action == "close") {
        // The session stays in the map, so later polls see "closed" instead of 404.
        s.closed = true;
        return answer(200, "{\"status\":\"closed\"}");
    }
    return answer(400, "{\"error\":\"bad_request\"}");
}

workspace_net::WorkspaceSignIn gateway_sign_in(const std::string& device, const GatewayStandIn& gateway,
                                               bool* current, std::string token) {
    workspace_net::WorkspaceSignIn s;
    // Keeps the pointer and reads it on each call, so the flag must outlive the sign-in, and a
    // test can end the sign-in by changing it.
    s.is_current = [current] { return current ? *current : true; };
    s.run_session_exchange = [token = std::move(token)](const std::function<void(const std::string&)>& exchange) {
        exchange(token);
        return true;
    };
    s.principal = "acct-1";
    s.device_id = device;
    // std::get throws if key generation returned its other alternative, so a failure ends the test
    // here.
    s.identity = std::get<account::DeviceIdentityMaterial>(account::generate_device_identity());
    s.anchor = std::make_shared<account::ServerClockAnchor>();
    s.anchor->set(base::now_unix_ms(), std::chrono::steady_clock::now());
    s.gateway_ca_file = gateway.ca_file();
    return s;
}

workspace_net::TransportResult<workspace_net::IceConfiguration> loopback_ice() {
    workspace_net::IceConfiguration config;
    // Port 0 lets the system choose a free port.
    config.bind_addresses = {"127.0.0.1:0"};
    return config;
}

}  // namespace vantoril::test
