/*
 * Plays both ends of a sign-in for tests: an account service that answers from memory, and a
 * browser that follows its redirect. Authorization stores a code with its challenge and redirect
 * address, the token endpoint trades that code for tokens, and each successful refresh replaces
 * the refresh token. Requests change the shared maps under one mutex, which the set accessors take
 * too. The browser fetches on its own threads and leaves the final status and body for last_page.
 */
#include "account_stand_in.h"

#include <curl/curl.h>
#include <openssl/sha.h>

#include "account/sign_in_request.h"

namespace vantoril::test {

// server_ is the last member, so it is built after the mutex and maps its handler uses and
// destroyed before them.
AccountStandIn::AccountStandIn(std::vector<std::string> scopes)
    : scopes_(std::move(scopes)), server_([this](const StandInRequest& r) { return handle(r); }) {}

std::set<std::string> AccountStandIn::revoked_tokens() const {
    std::lock_guard lock(mutex_);
    return revoked_;
}

std::set<std::string> AccountStandIn::live_refresh_tokens() const {
    std::lock_guard lock(mutex_);
    return refresh_tokens_;
}

// Runs with mutex_ held by handle. The counter is shared with the authorization codes: a first
// sign-in gets code-1, then access-2-abcdefgh and refresh-2-abcdefgh.
std::string AccountStandIn::issue_tokens() {
    ++counter_;
    const std::string refresh = "refresh-" + std::to_string(counter_) + "-abcdefgh";
    refresh_tokens_.insert(refresh);
    std::string scope;
    for (const std::string& s : scopes_) scope += (scope.empty() ? "" : " ") + s;
    // The values go in as they are, so subject, name and scopes must need no JSON escaping.
    return R"({"access_token":"access-)" + std::to_string(counter_) + R"(-abcdefgh","token_type":"Bearer",)" +
           R"("refresh_token":")" + refresh + R"(","expires_in":)" + std::to_string(expires_in) + R"(,"scope":")" +
           scope + R"(","user":{"subject":")" + subject + R"(","displayName":")" + display_name + R"("}})";
}

StandInReply AccountStandIn::handle(const StandInRequest& request) {
    // The delay comes before the lock, so that a slow refresh does not hold up other requests or
    // the accessors.
    if (request.path() == "/oauth/token" && refresh_delay_ms > 0 && request.body.find("refresh_token") != std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(refresh_delay_ms.load()));
    std::lock_guard lock(mutex_);
    const std::string path = request.path();
    if (request.method == "GET" && path == "/oauth/authorize") {
        auto q = decode_form(request.query());
        if (q["response_type"] != "code" || q["code_challenge_method"] != "S256") return {400, "{}"};
        const std::string code = "code-" + std::to_string(++counter_);
        codes_[code] = {q["code_challenge"], q["redirect_uri"]};
        return {302, "", {{"Location", q["redirect_uri"] + "?code=" + code + "&state=" + q["state"]}}};
    }
    if (request.method == "POST" && path == "/oauth/token") {
        auto form = decode_form(request.body);
        if (form["grant_type"] == "authorization_code") {
            // Counted before the checks, so refused exchanges count as well.
            ++exchanges_;
            auto it = codes_.find(form["code"]);
            if (it == codes_.end()) return {400, R"({"error":"invalid_grant"})"};
            // PKCE with S256: the base64url form of the verifier's SHA-256 must equal the
            // challenge stored at authorization.
            const std::string challenge = account::encode_base64url(account::sha256_bytes(form["code_verifier"]));
            if (challenge != it->second.first || form["redirect_uri"] != it->second.second)
                return {400, R"({"error":"invalid_grant"})"};
            // A code works once; a second use finds nothing and gets invalid_grant. A failed check
            // above leaves the code in place.
            codes_.erase(it);
            return {200, issue_tokens()};
        }
        if (form["grant_type"] == "refresh_token") {
            ++refreshes_;
            // Both switches are looked at before the token is erased, so the same refresh token
            // still works once they are cleared.
            if (drop_refresh) return {200, "", {}, true};
            if (refresh_unavailable) return {503, ""};
            if (!refresh_tokens_.erase(form["refresh_token"])) return {400, R"({"error":"invalid_grant"})"};
            return {200, issue_tokens()};
        }
        return {400, R"({"error":"unsupported_grant_type"})"};
    }
    if (request.method == "POST" && path == "/oauth/revoke") {
        auto form = decode_form(request.body);
        // Any token is recorded and answered with 200, known or not, so a test can see exactly
        // what the client sent.
        revoked_.insert(form["token"]);
        refresh_tokens_.erase(form["token"]);
        return {200, ""};
    }
    return {404, ""};
}

namespace {
// libcurl aborts the transfer unless the callback reports all bytes as taken.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}
}  // namespace

// The threads write to members of this object, so they must end before it does.
FollowingBrowser::~FollowingBrowser() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

bool FollowingBrowser::open(const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        url_ = url;
    }
    // The address is captured by value, since the caller's string may be gone before the thread
    // reads it. open returns without waiting for the page.
    threads_.emplace_back([this, url] {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        // The result is not looked at; when no response came at all, the status stays 0.
        curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = body;
    });
    return true;
}

// Joins before locking: each thread takes mutex_ to store its page, so joining with the mutex held
// would deadlock.
std::pair<long, std::string> FollowingBrowser::last_page() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    std::lock_guard lock(mutex_);
    return {status_, body_};
}

std::string FollowingBrowser::last_url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

}  // namespace vantoril::test
