#pragma once
// A loopback HTTPS server for download tests: its own self-signed certificate
// for "localhost", written into a folder the test gives, one connection at a
// time, each request answered by the test's handler. Stops when dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vantoril::test {

struct HttpsRequest {
    std::string path;
    std::string head;  // the request line and the headers
};

struct HttpsAnswer {
    int status = 200;
    std::string headers;  // "Name: value\r\n" lines
    std::string body;
    // Content-Length as declared: the body's size when unset; none at all with `omit_length`.
    std::optional<std::uint64_t> declared;
    bool omit_length = false;
};

class LoopbackHttpsServer {
public:
    // `handler` runs on the server's thread. Needs /usr/bin/openssl for the certificate.
    LoopbackHttpsServer(const std::string& folder, std::function<HttpsAnswer(const HttpsRequest&)> handler);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    // The certificate, for the client to trust.
    const std::string& ca_file() const { return cert_; }

private:
    void serve();

    std::function<HttpsAnswer(const HttpsRequest&)> handler_;
    std::string cert_, key_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantoril::test
