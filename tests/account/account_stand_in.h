#pragma once
// The stand-in account service: authorization with PKCE, the token endpoint
// (code exchange and rotating refresh) and revocation, over loopback HTTPS.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/callback_listener.h"
#include "https_stand_in.h"

namespace vantoril::test {

class AccountStandIn {
public:
    explicit AccountStandIn(std::vector<std::string> scopes);

    std::string issuer() const { return server_.origin(); }
    const std::string& ca_file() const { return server_.ca_file(); }

    std::string subject = "user-00000001";
    std::string display_name = "Ada Lovelace";
    std::uint64_t expires_in = 3600;

    // What the service saw.
    std::set<std::string> revoked_tokens() const;
    std::set<std::string> live_refresh_tokens() const;
    int exchanges() const { return exchanges_; }
    int refreshes() const { return refreshes_; }
    // Refreshes answer 503 while set; while `drop_refresh` is set the service
    // reads the request, then drops the connection without a reply.
    std::atomic<bool> refresh_unavailable{false};
    std::atomic<bool> drop_refresh{false};
    std::atomic<int> refresh_delay_ms{0};

private:
    StandInReply handle(const StandInRequest& request);
    std::string issue_tokens();

    std::vector<std::string> scopes_;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> codes_;  // code -> (challenge, redirect)
    std::set<std::string> refresh_tokens_;
    std::set<std::string> revoked_;
    std::atomic<int> exchanges_{0}, refreshes_{0};
    int counter_ = 0;
    HttpsStandIn server_;
};

// The browser stand-in: GETs the URL with the stand-in's authority and follows
// the redirect to the loopback callback, on a thread of its own. Returns the
// callback page's status once it has run.
class FollowingBrowser {
public:
    explicit FollowingBrowser(std::string ca_file) : ca_file_(std::move(ca_file)) {}
    ~FollowingBrowser();
    bool open(const std::string& url);
    // Waits for the last page; its status and body.
    std::pair<long, std::string> last_page();
    std::string last_url() const;

private:
    std::string ca_file_;
    mutable std::mutex mutex_;
    std::string url_;
    std::vector<std::thread> threads_;
    long status_ = 0;
    std::string body_;
};

// A whole browser sign-in: the start, then the wait for the callback.
inline account::SignInResult sign_in_through_browser(account::ProductLoginSession& login,
                                                     const account::SignInServices& services,
                                                     account::SignInCancellation& cancellation) {
    account::BrowserSignInStart started = account::start_browser_sign_in(login, services, cancellation);
    if (auto* e = std::get_if<account::ProductAuthFailure>(&started)) return *e;
    if (auto* b = std::get_if<account::CallbackListenerError>(&started)) return *b;
    return account::complete_browser_sign_in(std::get<account::PendingBrowserSignIn>(std::move(started)));
}

}  // namespace vantoril::test
