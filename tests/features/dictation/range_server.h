#pragma once
// A loopback HTTPS server for model downloads: byte ranges, and answers a
// test can script per request.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_https.h"

namespace vantoril::test {

struct RangeRequest {
    std::string path;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // first, last
};

struct RangeResponse {
    int status = 200;
    std::string headers;  // "Name: value\r\n" lines
    std::string body;
    std::optional<std::uint64_t> declared;  // Content-Length; the body's size when unset
};

class RangeServer {
public:
    // Writes the certificate and key into `folder`.
    explicit RangeServer(const std::string& folder);
    bool ok() const { return server_.ok(); }
    std::uint16_t port() const { return server_.port(); }
    const std::string& ca_file() const { return server_.ca_file(); }
    std::string url(const std::string& path) const;

    // Serves `bytes` at `path`, honouring ranges with 206 answers.
    void serve_file(const std::string& path, std::string bytes);
    // Replaces the answer to the n-th request (0-based) of `path`.
    using Script = std::function<std::optional<RangeResponse>(const RangeRequest&, int n, const std::string& file)>;
    void script(const std::string& path, Script script);
    void clear_scripts();
    std::vector<RangeRequest> requests();

    // The standard ranged answer for `file`.
    static RangeResponse ranged(const RangeRequest& request, const std::string& file);

private:
    HttpsAnswer answer(const HttpsRequest& request);

    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> files_;
    std::vector<std::pair<std::string, Script>> scripts_;
    std::vector<RangeRequest> requests_;
    LoopbackHttpsServer server_;  // last: stops before the files and scripts it reads
};

}  // namespace vantoril::test
