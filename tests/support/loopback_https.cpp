/*
 * Makes a throwaway certificate with the openssl program, then serves TLS on a free loopback port
 * from one background thread. For each connection the thread does the handshake, reads the request
 * head, asks the test's handler and sends its answer. The constructor starts the thread only after
 * every setup step has worked; until then the listening descriptor stays negative, which is how a
 * failed setup is reported. The stop flag is looked at between connections.
 */
#include "support/loopback_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <openssl/ssl.h>

#include "support/run_program.h"

namespace vantoril::test {

LoopbackHttpsServer::LoopbackHttpsServer(const std::string& folder,
                                         std::function<HttpsAnswer(const HttpsRequest&)> handler)
    : handler_(std::move(handler)), cert_(folder + "/cert.pem"), key_(folder + "/key.pem") {
    // `-nodes` leaves the key unencrypted, so it loads without a passphrase. The subjectAltName
    // matters because clients match the host name against it, so they must connect to "localhost"
    // rather than to the numeric address.
    const ProgramRun made = run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                         "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", key_,
                                         "-out", cert_});
    if (made.exit_code != 0) return;
    // A client that stops reading (a refused download) must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        // Back to -1, so that `ok()` tells of the failure and the destructor does not close the
        // descriptor a second time.
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    stop_ = true;
    // There is no thread to join when the constructor returned early.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void LoopbackHttpsServer::serve() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, cert_.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, key_.c_str(), SSL_FILETYPE_PEM);
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // A client that refuses the certificate fails here; its connection is freed and the next
        // one is served.
        if (SSL_accept(ssl) == 1) {
            HttpsRequest request;
            char buffer[4096];
            // Reading stops at the blank line that ends the headers, so the handler sees no
            // request body.
            while (request.head.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.head.append(buffer, static_cast<std::size_t>(n));
            }
            const std::size_t sp = request.head.find(' ');
            // For "GET /f HTTP/1.1" the spaces are at 3 and 6, which gives "/f".
            request.path = request.head.substr(sp + 1, request.head.find(' ', sp + 1) - sp - 1);
            const HttpsAnswer answer = handler_(request);
            std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n" + answer.headers;
            // A declared length may differ from the body: 100 declared over a 10-byte body looks
            // to the client like a download cut short.
            if (!answer.omit_length)
                out += "Content-Length: " + std::to_string(answer.declared.value_or(answer.body.size())) + "\r\n";
            out += "\r\n" + answer.body;
            for (std::size_t at = 0; at < out.size();) {
                // SSL_write takes an int length, so large bodies go out in pieces of at most 65536
                // bytes.
                const int n =
                    SSL_write(ssl, out.data() + at, static_cast<int>(std::min<std::size_t>(out.size() - at, 65536)));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            // Sends the TLS close notice, by which a client can tell a finished body from a broken
            // connection when no length was given.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(ctx);
}

}  // namespace vantoril::test
