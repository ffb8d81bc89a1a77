#pragma once
// A loopback HTTPS server for update tests: its own self-signed certificate
// for "localhost", routes set by the test, one connection at a time.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vantoril::test {

struct Route {
    int status = 200;
    std::string body;
    // Content-Length as declared: the body's size when unset; none when "omit".
    std::optional<std::uint64_t> declared;
    bool omit_length = false;
    std::string extra_headers;  // "Name: value\r\n" lines
};

class HttpsServer {
public:
    // Writes the certificate and key into `folder`.
    explicit HttpsServer(const std::string& folder);
    ~HttpsServer();
    bool ok() const { return listen_fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    const std::string& ca_file() const { return cert_; }
    void set(const std::string& path, Route route);
    int hits(const std::string& path);

private:
    void serve();
    std::string cert_, key_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    std::thread thread_;
};

}  // namespace vantoril::test
