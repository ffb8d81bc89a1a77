#pragma once
// A loopback HTTPS server for update tests: routes set by the test, every
// request counted by its path; unknown paths are not found.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/loopback_https.h"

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
    bool ok() const { return server_.ok(); }
    std::uint16_t port() const { return server_.port(); }
    const std::string& ca_file() const { return server_.ca_file(); }
    void set(const std::string& path, Route route);
    int hits(const std::string& path);

private:
    HttpsAnswer answer(const HttpsRequest& request);

    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    LoopbackHttpsServer server_;  // last: stops before the routes it reads
};

}  // namespace vantoril::test
