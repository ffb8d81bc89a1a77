#pragma once
// One HTTPS request with libcurl: redirects not followed, certificates checked,
// headers and body bounded. Whether a failed request may have reached the
// service is kept apart from a request that was never sent.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantoril::account {

struct HttpClientSettings {
    std::string user_agent;
    long connect_timeout_ms = 5000;
    long request_timeout_ms = 15000;
    // Extra trust anchors (a PEM file); the stand-in services of tests use it.
    std::optional<std::string> ca_file;
    std::size_t body_limit = 65536;
    std::size_t header_line_limit = 64;
    std::size_t header_byte_limit = 16384;
    // No proxy at all: neither a configured one nor one from the environment.
    bool direct = false;
    // Token forms may also go over plain http to 127.0.0.1 (a local service);
    // the product client leaves it off.
    bool admit_loopback_http = false;
};

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

enum class HttpFailure {
    NotSent,    // refused before sending or no connection was made
    Ambiguous,  // the request may have left: its effect is unknown
    Oversized,  // the reply broke the header or body limits
};

// Whether this build's HTTP library can make TLS requests at all.
bool https_transport_available();

std::variant<HttpResponse, HttpFailure> send_http_request(const HttpClientSettings& settings,
                                                          const HttpRequest& request);

// Parts of an absolute URL; none when it does not parse.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string authority;
    std::string path;
    bool has_user = false;
    bool has_query = false;
    bool has_fragment = false;
};
std::optional<UrlParts> parse_url(const std::string& url);

}  // namespace vantoril::account
