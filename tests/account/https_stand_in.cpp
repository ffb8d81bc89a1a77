/*
 * Runs a small TLS server on a loopback port, answering one request per connection with whatever
 * the test's handler returns. The constructor makes a fresh authority and a server certificate
 * signed by it, writes the authority to a PEM file for clients to verify against, binds a free
 * port and then starts the thread that runs serve(). That thread takes connections one after
 * another, parses each request and calls the handler, so the handler runs off the test's thread
 * and state it shares with the test needs its own synchronisation. The destructor raises the stop
 * flag and joins the thread before it closes the listening socket.
 */
#include "https_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include <cstdlib>

#include "base/text.h"

namespace vantoril::test {
namespace {

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

// Builds one extension from OpenSSL's text syntax and appends it to the certificate. X509_add_ext
// stores a copy, so the extension made here is freed by this function.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Makes and signs a certificate; the caller owns the result. With no issuer the certificate names
// itself as issuer and is signed with its own key, which is how the authority is made. With an
// issuer, its subject name and key are used, so the chain verifies against the authority's file.
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial) {
    X509* cert = X509_new();
    // The encoded version counts from zero, so 2 means X.509 version 3, the version that allows
    // the extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from one hour ago until one day ahead, so a small clock difference does not make it
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuer_cert = issuer ? issuer : cert;
    if (ca) {
        add_ext(cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert, issuer_cert, NID_subject_alt_name, "IP:127.0.0.1");
        add_ext(cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above.
    X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

std::string reason_of(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

struct HttpsStandIn::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

// Splits at each '&', then at the first '=' of a pair, and decodes both sides only after
// splitting, so an encoded '&' or '=' stays inside its value. For "a=1%262&b" the result is a =
// "1&2" and b = "". A repeated name keeps its last value.
std::map<std::string, std::string> decode_form(const std::string& text) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Both hex digits must be present: "%41" becomes "A", while a '%' with fewer than two
            // characters after it is copied as it is.
            if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i] == '+' ? ' ' : s[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t amp = text.find('&', start);
        if (amp == std::string::npos) amp = text.size();
        const std::string pair = text.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        out[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        // Steps past the '&'. For the last pair amp is the text's size, so start passes the end
        // and the loop stops.
        start = amp + 1;
    }
    return out;
}

HttpsStandIn::HttpsStandIn(Handler handler) : tls_(std::make_unique<Tls>()), handler_(std::move(handler)) {
    // A reply written to a client that was killed must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* ca_key = new_key();
    // Each stand-in's authority has a name of its own, so a bundle of several verifies.
    static std::atomic<int> serial{0};
    // The process id separates test programs running side by side, and the counter separates
    // several servers within one process.
    const std::string ca_name = "Stand-in test authority " + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    X509* ca = make_cert(ca_key, ca_name.c_str(), nullptr, nullptr, true, 1);
    EVP_PKEY* key = new_key();
    X509* cert = make_cert(key, "127.0.0.1", ca, ca_key, false, 2);

    char folder[] = "/tmp/stand-in-ca-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("stand-in cannot make its folder");
    ca_file_ = std::string(folder) + "/ca.pem";
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    // Only the authority's certificate is written; its key stays in memory and is freed below once
    // the server certificate is signed.
    PEM_write_X509(f, ca);
    std::fclose(f);

    tls_->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls_->ctx, cert);
    SSL_CTX_use_PrivateKey(tls_->ctx, key);
    // The context holds its own references to the certificate and key, so these handles can be
    // freed here.
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("stand-in cannot listen");
    socklen_t size = sizeof addr;
    // The address was bound with port 0, so the system picked a free port; it is read back here
    // for origin().
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, since serve() uses the context, the handler and the listening socket
    // at once.
    thread_ = std::thread([this] { serve(); });
}

HttpsStandIn::~HttpsStandIn() {
    stop_ = true;
    // The join comes before the close, so serve() cannot poll or accept on a descriptor that is
    // already closed.
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

std::string HttpsStandIn::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsStandIn::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // Waking every 20 milliseconds lets the loop notice the stop flag even when no client
        // connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Each blocking receive gives up after 5 seconds, so a silent client cannot hold the only
        // serving thread for good.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(tls_->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // One request per connection.
            std::string data;
            char buf[4096];
            std::size_t head_end = std::string::npos;
            while (head_end == std::string::npos) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                data.append(buf, static_cast<std::size_t>(n));
                // The whole buffer is searched again after each read, because the blank line
                // ending the head may be split between two reads.
                head_end = data.find("\r\n\r\n");
            }
            if (head_end != std::string::npos) {
                StandInRequest request;
                const std::string head = data.substr(0, head_end);
                std::size_t line_end = head.find("\r\n");
                const std::string first = head.substr(0, line_end);
                const std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
                request.method = first.substr(0, s1);
                // For "POST /oauth/token HTTP/1.1" the spaces stand at 4 and 17, so the target is
                // the 17 - 4 - 1 = 12 characters from position 5.
                request.target = first.substr(s1 + 1, s2 - s1 - 1);
                while (line_end != std::string::npos) {
                    const std::size_t next = head.find("\r\n", line_end + 2);
                    const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
                    const std::size_t colon = line.find(':');
                    if (colon != std::string::npos) {
                        std::string value = line.substr(colon + 1);
                        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                        // Names are lowered so that handlers can look them up in one spelling; a
                        // repeated header keeps its last value.
                        request.headers[base::ascii_lower(line.substr(0, colon))] = value;
                    }
                    line_end = next;
                }
                std::size_t length = 0;
                if (auto it = request.headers.find("content-length"); it != request.headers.end())
                    length = std::stoul(it->second);
                request.body = data.substr(head_end + 4);
                // Part of the body may have arrived with the head; the rest is read up to
                // Content-Length. If the client stops early, the handler gets the shorter body.
                while (request.body.size() < length) {
                    const int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0) break;
                    request.body.append(buf, static_cast<std::size_t>(n));
                }
                StandInReply reply = handler_(request);
                // A raw reply takes precedence over the drop flag. With neither a raw reply nor an
                // answer to write, the connection just closes after the request was read.
                if (!reply.raw.empty()) {
                    SSL_write(ssl, reply.raw.data(), static_cast<int>(reply.raw.size()));
                } else if (!reply.drop_connection) {
                    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
                    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
                    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
                    out += reply.body;
                    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
}

}  // namespace vantoril::test
