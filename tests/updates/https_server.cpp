#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "support/run_program.h"

namespace vantoril::test {

HttpsServer::HttpsServer(const std::string& folder) : cert_(folder + "/cert.pem"), key_(folder + "/key.pem") {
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
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void HttpsServer::set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

int HttpsServer::hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
}

void HttpsServer::serve() {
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
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::size_t sp = request.find(' ');
            const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            Route route{404, "not here"};
            {
                std::lock_guard lock(mutex_);
                ++hits_[path];
                if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
            }
            std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n" + route.extra_headers;
            if (!route.omit_length)
                head += "Content-Length: " + std::to_string(route.declared.value_or(route.body.size())) + "\r\n";
            head += "\r\n";
            const std::string out = head + route.body;
            for (std::size_t at = 0; at < out.size();) {
                const int n = SSL_write(ssl, out.data() + at, static_cast<int>(std::min<std::size_t>(out.size() - at, 65536)));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(ctx);
}

}  // namespace vantoril::test
