/*
 * Serves files over HTTPS on localhost to tests that need byte ranges, and records the requests it
 * receives. The constructor makes a certificate, binds a port and starts one thread, which handles
 * a single connection at a time and closes it after one response. Tests add files and scripts from
 * their own thread; mutex_ guards those lists and the request log. A script registered for a path
 * takes precedence over its file, which is otherwise answered by ranged().
 */
#include "range_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "support/run_program.h"

namespace vantoril::test {

RangeServer::RangeServer(const std::string& folder) : cert_(folder + "/cert.pem"), key_(folder + "/key.pem") {
    const ProgramRun made = run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                         "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", key_,
                                         "-out", cert_});
    // Without a certificate there is nothing to serve, so neither the socket nor the thread is
    // created.
    if (made.exit_code != 0) return;
    ::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the initialisation, so the system picks a free port; getsockname then
    // writes the chosen one back into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() reads listen_fd_ and the two file paths as soon as it runs.
    thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the socket is closed, since serve() still polls that descriptor. An
// idle loop notices stop_ within its 100 ms poll timeout.
RangeServer::~RangeServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string RangeServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

void RangeServer::serve_file(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_.emplace_back(path, std::move(bytes));
}

void RangeServer::script(const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(path, std::move(script));
}

void RangeServer::clear_scripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    // Forgetting the requests also restarts the per-path count handed to scripts at 0.
    requests_.clear();
}

std::vector<RangeRequest> RangeServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

RangeResponse RangeServer::ranged(const RangeRequest& request, const std::string& file) {
    if (!request.range) return RangeResponse{200, "", file};
    const auto [first, last] = *request.range;
    // Also catches an empty file, for which size() - 1 below would wrap around.
    if (first >= file.size()) return RangeResponse{416, "", ""};
    // A range past the end is cut to the file. For a 10-byte file, 4-99 becomes 4-9: 9 - 4 + 1 = 6
    // bytes with "bytes 4-9/10".
    const std::uint64_t end = std::min<std::uint64_t>(last, file.size() - 1);
    RangeResponse r{206, "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                             std::to_string(file.size()) + "\r\n",
                    file.substr(first, end - first + 1)};
    return r;
}

void RangeServer::serve() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, cert_.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, key_.c_str(), SSL_FILETYPE_PEM);
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // A timeout or an error goes back to the loop condition, so stop_ is read again at least
        // every 100 ms while no client connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            RangeRequest request;
            const std::size_t sp = head.find(' ');
            // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and
            // 6, so 2 characters from position 4 give "/a".
            request.path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            // `at` rests on the line break before the header being read. At the final break at + 2
            // equals the size of the head, which ends the loop.
            for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
                const std::size_t end = head.find("\r\n", at + 2);
                std::string line = head.substr(at + 2, end - at - 2);
                std::string lower = line;
                // Header names are case-insensitive, so the match uses a lowered copy. The cast to
                // unsigned char is needed because tolower is undefined for negative values.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.starts_with("range: bytes=")) {
                    // 13 is the length of "range: bytes=", leaving for example "100-199", which
                    // becomes the pair 100, 199 with both ends included.
                    const std::string spec = line.substr(13);
                    const std::size_t dash = spec.find('-');
                    request.range = std::pair{std::stoull(spec.substr(0, dash)), std::stoull(spec.substr(dash + 1))};
                }
                at = end;
            }
            std::optional<RangeResponse> response;
            {
                std::lock_guard lock(mutex_);
                int n = 0;
                // Counted before this request is logged, so a script sees 0 on the first request
                // for its path, 1 on the second. That lets it fail once and then succeed.
                for (const RangeRequest& r : requests_) n += r.path == request.path;
                requests_.push_back(request);
                std::string file;
                bool found = false;
                for (auto& [path, bytes] : files_)
                    if (path == request.path) {
                        file = bytes;
                        found = true;
                    }
                // Scripts run in the order they were added, and a later one for the same path is
                // tried only while there is no response. They run with mutex_ held, so a test
                // thread calling requests() waits for them.
                for (auto& [path, script] : scripts_)
                    if (path == request.path && !response) response = script(request, n, file);
                if (!response) response = found ? ranged(request, file) : RangeResponse{404, "", "not here"};
            }
            // The extra headers are placed directly before Content-Length, so a non-empty value
            // must end with its own line break. `declared` replaces the real body size, which lets
            // a script announce more bytes than it sends.
            std::string out = "HTTP/1.1 " + std::to_string(response->status) + " X\r\nConnection: close\r\n" +
                              response->headers + "Content-Length: " +
                              std::to_string(response->declared.value_or(response->body.size())) + "\r\n\r\n" +
                              response->body;
            // Sends at most 64 KiB per call and moves on by what was accepted. A client that hangs
            // up midway ends the loop, not the server.
            for (std::size_t at = 0; at < out.size();) {
                const int n = SSL_write(ssl, out.data() + at, static_cast<int>(std::min<std::size_t>(out.size() - at, 65536)));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            SSL_shutdown(ssl);
        }
        // SSL_set_fd does not hand over ownership of the descriptor, so it is closed separately,
        // after the SSL object that uses it is freed.
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(ctx);
}

}  // namespace vantoril::test
