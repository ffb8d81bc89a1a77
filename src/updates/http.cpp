/*
 * Runs blocking GET requests through one libcurl handle that the client keeps for its lifetime.
 * Creation sets the options common to all requests; get_stream adds the address, timeout and
 * receiver, and on_body passes arriving data to the caller's sink. A sink stops the transfer by
 * failing, and its failure travels back in the Transfer record because the C callback can only
 * return a count. The handle is shared between calls, so a client carries one request at a time.
 */
#include "updates/http.h"

#include <curl/curl.h>

#include <mutex>

namespace vantoril::updates {

struct HttpClient::State {
    CURL* curl = nullptr;
    curl_slist* resolve = nullptr;
    std::string ca_file;
    // The handle goes first because curl keeps a pointer to the resolve list, not a copy.
    ~State() {
        if (curl) curl_easy_cleanup(curl);
        if (resolve) curl_slist_free_all(resolve);
    }
};

namespace {

struct Transfer {
    HttpClient::Sink* sink = nullptr;
    CURL* curl = nullptr;
    bool told = false;
    std::optional<Failure> failure;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t.told) {
        t.told = true;
        curl_off_t length = -1;
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400 && status <= 599) return n;  // the status is the failure, reported after
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // curl gives -1 when the length is unknown, which the sink receives as nullopt.
        auto told = t.sink->declared(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
        if (!told) {
            t.failure = told.failure();
            return CURL_WRITEFUNC_ERROR;
        }
    }
    auto taken = t.sink->chunk(std::string_view(data, n));
    if (!taken) {
        t.failure = taken.failure();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Moving leaves the source without a state, which get_stream uses unchecked, so a moved-from
// client must not make requests.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(const UpdateSite& site) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto state = std::make_unique<State>();
    state->curl = curl_easy_init();
    if (!state->curl) return fail("Cannot create the HTTP client");
    CURL* c = state->curl;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // Stands only until get_stream sets the request's own timeout.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(kRequestTimeout.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps curl from using signals for its timeouts, which do not mix with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    if (!site.ca_file.empty()) {
        state->ca_file = site.ca_file;
        curl_easy_setopt(c, CURLOPT_CAINFO, state->ca_file.c_str());
    }
    for (const std::string& entry : site.resolve) state->resolve = curl_slist_append(state->resolve, entry.c_str());
    if (state->resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, state->resolve);
    return HttpClient(std::move(state));
}

Result<void> HttpClient::get_stream(const std::string& url, std::chrono::seconds timeout, Sink& sink) {
    CURL* c = state_->curl;
    Transfer t{&sink, c};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(c);
    // The buffer ends with this call while the handle lives on, so curl must not keep its address.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    // The sink's own failure comes first, since curl would report it only as a general write
    // error.
    if (t.failure) return *t.failure;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
    if (status >= 400 && status <= 599) return fail("HTTP status " + std::to_string(status));
    if (!t.told) {
        // An empty body: the declared length is still checked.
        curl_off_t length = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        VANTORIL_TRY(sink.declared(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt));
    }
    return {};
}

Result<std::string> HttpClient::get_limited(const std::string& url, std::chrono::seconds timeout, std::size_t max_bytes) {
    std::string body;
    Sink sink{[](std::optional<std::uint64_t>) -> Result<void> { return {}; },
              [&](std::string_view chunk) -> Result<void> {
                  // Takes no more than still fits: with a limit of 10 and 8 bytes held, a chunk of
                  // 5 adds 2, and the failure below then stops the transfer.
                  body.append(chunk.substr(0, max_bytes - std::min(max_bytes, body.size())));
                  if (body.size() >= max_bytes) return fail("");  // enough read; the caller judges the size
                  return {};
              }};
    auto got = get_stream(url, timeout, sink);
    // A full body means the stop was deliberate, so it counts as success. A result of exactly
    // max_bytes may therefore be cut short.
    if (!got && body.size() < max_bytes) return got.failure();
    return body;
}

}  // namespace vantoril::updates
