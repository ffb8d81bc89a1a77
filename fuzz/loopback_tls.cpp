/*
 * Runs a small TLS server on a thread of its own and lets a test decide what each connection gets
 * back. The constructor makes the key, certificate, context and listening socket, then starts
 * serve(), which takes a connection through handshake, request, answer, write and close before
 * accepting the next. An Exchange installs its answer for as long as it lives; mutex_ guards that
 * answer and the served count. The context, socket and port are set before the thread starts and
 * stay unchanged, so they are read without the lock.
 */
#include "loopback_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>

#include "fuzz_support.h"

namespace vantoril::fuzz {
namespace {

// The certificate is passed as both issuer and subject, so "hash" is computed from its own public
// key; the key must be set before this is called for the key identifier. X509_add_ext stores a
// copy, which is why the extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "a certificate extension is added");
    X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day either side of now.
X509* make_certificate(EVP_PKEY* key) {
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    add_extension(cert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, so success is any positive number.
    check(X509_sign(cert, key, EVP_sha256()) > 0, "the certificate is signed");
    return cert;
}

// Reads until the head is complete and then Content-Length bytes of body.
bool read_request(SSL* ssl, TlsRequest& request) {
    std::string data;
    char buffer[16384];
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        // The limit is tested before each read, so a head can still pass at up to 65536 + 16384
        // bytes.
        if (data.size() > 65536) return false;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    // A read may run past the blank line. With the break found at 40, the head is the first 44
    // bytes and the rest already belongs to the body.
    request.head = data.substr(0, end + 4);
    request.body = data.substr(end + 4);
    std::string lower = request.head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t length = 0;
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        // 17 is the length of the searched text, line break included; that break keeps a name such
        // as x-content-length from matching.
        at += 17;
        while (at < lower.size() && lower[at] == ' ') ++at;
        // Without digits, or with a number too large, length stays 0 and no more body is awaited.
        std::from_chars(lower.data() + at, lower.data() + lower.size(), length);
    }
    while (request.body.size() < length) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void write_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        // SSL_write takes an int length, so the reply goes out in pieces: 150000 bytes as 65536,
        // 65536 and 18928.
        const int n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 65536)));
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Until the client closes (so that no reset takes back what was written), at most two seconds.
void drain(SSL* ssl, int fd) {
    char buffer[4096];
    // A round that reads data counts too, so a client that keeps sending cannot hold the loop
    // open.
    for (int rounds = 0; rounds < 20; ++rounds) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) == 0) continue;
        if (SSL_read(ssl, buffer, sizeof buffer) <= 0) return;
    }
}

}  // namespace

// Input with its own status line passes through untouched, so malformed heads reach the client as
// well. Otherwise `{}` becomes a body with Content-Length: 2.
std::string http_reply(std::string_view input, int status) {
    if (input.starts_with("HTTP/")) return std::string(input);
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(input.size()) + "\r\nConnection: close\r\n\r\n" + std::string(input);
}

LoopbackTls& LoopbackTls::shared() {
    // Never deleted, so the detached thread's `this` stays valid while the process exits.
    static LoopbackTls* server = new LoopbackTls();
    return *server;
}

// SIGPIPE is ignored for the whole process, since writing to a connection the client has closed
// would otherwise end it.
LoopbackTls::LoopbackTls() {
    ::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "a key is made");
    X509* cert = make_certificate(key);
    ca_file_ = (scratch_folder() / "loopback-tls.pem").string();
    BIO* out = BIO_new_file(ca_file_.c_str(), "w");
    check(out != nullptr && PEM_write_bio_X509(out, cert) == 1, "the certificate is written");
    BIO_free(out);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1,
          "the server context is made");
    // One session ticket, sent right after the handshake: the client's request
    // then need not wait for a delayed acknowledgement.
    SSL_CTX_set_num_tickets(ctx, 1);
    // The context holds its own references to both, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    context_ = ctx;

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one and getsockname reads it back into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    check(listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(listen_fd_, 16) == 0 && ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
          "the loopback server listens");
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
}

void LoopbackTls::serve() {
    auto* ctx = static_cast<SSL_CTX*>(context_);
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are served one by one, so a stalled client would otherwise block all later
        // ones.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // No wait for an acknowledgement before the closing alert goes out.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        TlsRequest request;
        if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
            // The answer runs under the lock, so its exchange (and what it
            // refers to) outlives it.
            std::optional<std::string> reply;
            {
                std::lock_guard lock(mutex_);
                // With no exchange alive, the connection closes without a reply and is not
                // counted.
                if (answer_) {
                    ++served_;
                    reply = answer_(request);
                }
            }
            if (reply) write_all(ssl, *reply);
            SSL_shutdown(ssl);
            drain(ssl, fd);
        }
        // OpenSSL's error queue belongs to the thread and would carry a failed handshake's errors
        // into the next connection. SSL_free leaves the descriptor open, hence the separate close.
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
    }
}

LoopbackTls::Exchange::Exchange(LoopbackTls& server, Answer answer) : server_(server) {
    std::lock_guard lock(server_.mutex_);
    server_.answer_ = std::move(answer);
    server_.served_ = 0;
}

// Waits for an answer that is still running; once this returns, the answer is not called again.
LoopbackTls::Exchange::~Exchange() {
    std::lock_guard lock(server_.mutex_);
    server_.answer_ = nullptr;
}

// Counts a connection before its answer runs. An answer must not call this: its thread already
// holds mutex_, which is not recursive.
int LoopbackTls::Exchange::served() const {
    std::lock_guard lock(server_.mutex_);
    return server_.served_;
}

}  // namespace vantoril::fuzz
