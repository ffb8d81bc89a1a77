/*
 * Sends a single request through a libcurl easy handle that is made and freed within the call, and
 * takes URLs apart with the same library's parser. During a transfer libcurl passes header lines
 * and body pieces to two callbacks, which record them in an Exchange on the sender's stack and
 * stop the transfer when a limit is passed. The sender then turns libcurl's result, the size of
 * the request sent and that Exchange into a response or one of three failures. The state shared
 * between calls is the library's global set-up, which is done once.
 */
#include "account/https_client.h"

#include <curl/curl.h>

#include <mutex>

namespace vantoril::account {
namespace {

// Concurrent first callers wait in call_once for one initialisation. Its result is kept, so after
// a failure later callers get false without a new try.
bool global_init() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct Exchange {
    const HttpClientSettings* settings = nullptr;
    std::string body;
    std::size_t header_lines = 0;
    std::size_t header_bytes = 0;
    bool oversized = false;
};

// libcurl calls this once for each complete header line; a return value other than n makes it
// abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // A new status line (after 1xx) starts the count again.
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") x->header_lines = 0, x->header_bytes = 0;
    ++x->header_lines;
    x->header_bytes += n;
    // The 2 leaves room for the status line and the blank line that ends the headers: a limit of
    // 64 admits 66 lines, and the 67th stops the transfer.
    if (x->header_lines > x->settings->header_line_limit + 2 || x->header_bytes > x->settings->header_byte_limit) {
        x->oversized = true;
        return 0;
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the body never grows past the limit; exactly body_limit bytes
    // still pass.
    if (x->body.size() + n > x->settings->body_limit) {
        x->oversized = true;
        return 0;
    }
    x->body.append(data, n);
    return n;
}

}  // namespace

bool https_transport_available() {
    if (!global_init()) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_SSL) != 0;
}

std::optional<UrlParts> parse_url(const std::string& url) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        UrlParts p;
        auto get = [&](CURLUPart part, std::string& into) {
            char* v = nullptr;
            if (curl_url_get(h, part, &v, 0) != CURLUE_OK || !v) return false;
            into = v;
            curl_free(v);
            return true;
        };
        std::string ignored;
        bool ok = get(CURLUPART_SCHEME, p.scheme) && get(CURLUPART_HOST, p.host);
        get(CURLUPART_PATH, p.path);
        p.has_user = get(CURLUPART_USER, ignored) || get(CURLUPART_PASSWORD, ignored);
        // The text is searched as well, so a bare '?' with nothing behind it counts as a query;
        // the fragment is treated alike.
        p.has_query = get(CURLUPART_QUERY, ignored) || url.find('?') != std::string::npos;
        p.has_fragment = get(CURLUPART_FRAGMENT, ignored) || url.find('#') != std::string::npos;
        const std::size_t start = url.find("://");
        if (ok && start != std::string::npos) {
            const std::size_t end = url.find_first_of("/?#", start + 3);
            // Cut from the text as written, so user and port stay in: with u@h:8443/a after the
            // scheme, authority is u@h:8443 while host is h.
            p.authority = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
            out = std::move(p);
        }
    }
    curl_url_cleanup(h);
    return out;
}

std::variant<HttpResponse, HttpFailure> send_http_request(const HttpClientSettings& settings,
                                                          const HttpRequest& request) {
    global_init();
    CURL* curl = curl_easy_init();
    if (!curl) return HttpFailure::NotSent;
    Exchange x;
    x.settings = &settings;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, settings.admit_loopback_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.request_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
    // An empty proxy also overrides the proxy variables of the environment.
    if (settings.direct) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // libcurl keeps this pointer without copying, so the request must outlive the transfer.
        // The explicit size lets the body hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    // Refuses a reply by its declared length; on_body still counts the bytes of one that declares
    // none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.body_limit));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long sent = 0;
    // Both values are read before the cleanup, which ends the handle they come from.
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    // Looked at before the general error case: a callback that stops the transfer makes libcurl
    // report a write error, which would otherwise count as Ambiguous.
    if (x.oversized || code == CURLE_FILESIZE_EXCEEDED) return HttpFailure::Oversized;
    if (code != CURLE_OK) {
        // Nothing of the request left this process: it cannot have taken effect.
        // (A reply curl cannot read also fails as an unsupported protocol, after the request left.)
        if (sent == 0 || code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
            return HttpFailure::NotSent;
        return HttpFailure::Ambiguous;
    }
    // Any status the service answers with is a response here, a 302 or 500 included; judging it is
    // left to the caller.
    return HttpResponse{status, std::move(x.body)};
}

}  // namespace vantoril::account
