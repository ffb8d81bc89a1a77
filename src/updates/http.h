#pragma once
// The update client: libcurl set up the same way for every update request
// (15 s to connect, 900 s per request, no redirects followed, the program's
// User-Agent, HTTPS only).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updates/update_site.h"

namespace vantoril::updates {

inline constexpr std::chrono::seconds kRequestTimeout{900};

class HttpClient {
public:
    static Result<HttpClient> create(const UpdateSite& site);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // The body, read to its end but never more than `max_bytes`.
    Result<std::string> get_limited(const std::string& url, std::chrono::seconds timeout, std::size_t max_bytes);

    // Streams the body to `chunk`. `declared` is told the declared body length
    // (or none) before the first chunk. A sink's failure ends the transfer with
    // that failure.
    struct Sink {
        std::function<Result<void>(std::optional<std::uint64_t> declared)> declared;
        std::function<Result<void>(std::string_view chunk)> chunk;
    };
    Result<void> get_stream(const std::string& url, std::chrono::seconds timeout, Sink& sink);

private:
    struct State;
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantoril::updates
