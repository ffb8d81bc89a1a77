#pragma once
// The one-shot loopback listener of a browser sign-in: it opens the browser at
// the authorization URL and waits for the browser to come back to
// http://127.0.0.1:PORT/oauth/callback. It accepts one request from loopback
// only, with the exact path, Host and state, within the attempt's time limit.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "account/product_login.h"
#include "platform/loopback.h"

namespace vantoril::account {

enum class BrowserSignInFailure : std::uint8_t {
    ListenerUnavailable,
    ListenerFailed,
    ClockUnavailable,
    BrowserLaunchFailed,
    Cancelled,
    DeadlineElapsed,
};

// 0 running, 1 cancelled, 2 a callback claimed the attempt; only one of cancel and claim wins.
class SignInCancellation {
public:
    bool cancel() { return swap(0, 1); }
    bool claim() { return swap(0, 2); }
    bool cancelled() const { return value_.load() == 1; }

private:
    bool swap(std::uint8_t from, std::uint8_t to) { return value_.compare_exchange_strong(from, to); }
    std::atomic<std::uint8_t> value_{0};
};

struct SignInServices {
    std::function<std::optional<std::uint64_t>()> clock;  // Unix seconds
    std::function<bool(const std::string& url)> open_browser;
    RandomSource random;
};

using SignInResult = std::variant<ProductLoginSnapshot, ProductAuthFailure, BrowserSignInFailure>;

// What the start of a browser sign-in leaves for the wait: the bound listener,
// the redirect it answers, the deadline, and the login state, services and
// cancellation it was started with (these outlive it). Dropping it unfinished
// ends the pending authorization and closes the listener.
class PendingBrowserSignIn {
public:
    PendingBrowserSignIn(ProductLoginSession& login, const SignInServices& services, SignInCancellation& cancellation,
                         platform::LoopbackListener listener, std::uint16_t port, std::string redirect_uri,
                         std::uint64_t deadline);
    PendingBrowserSignIn(PendingBrowserSignIn&& other) noexcept;
    PendingBrowserSignIn& operator=(PendingBrowserSignIn&&) = delete;
    ~PendingBrowserSignIn();

private:
    friend SignInResult complete_browser_sign_in(PendingBrowserSignIn pending);
    ProductLoginSession* login_;
    const SignInServices* services_;
    SignInCancellation* cancellation_;
    platform::LoopbackListener listener_;
    std::uint16_t port_;
    std::string redirect_uri_;
    std::uint64_t deadline_;
    bool armed_ = true;
};

using BrowserSignInStart = std::variant<PendingBrowserSignIn, ProductAuthFailure, BrowserSignInFailure>;

// Binds the loopback listener, reads the clock, begins the authorization and
// opens the browser at its address.
BrowserSignInStart start_browser_sign_in(ProductLoginSession& login, const SignInServices& services,
                                         SignInCancellation& cancellation);
// Serves the callback until one completes the sign-in, the cancellation is
// seen, the clock fails or the deadline passes; always closes the listener.
SignInResult complete_browser_sign_in(PendingBrowserSignIn pending);

// The check of one request head (through the blank line): the query of a valid
// callback, or the status to answer.
std::variant<std::string, int> evaluate_callback_head(std::string_view head, std::uint16_t port);
// One whole reply for the status.
std::string callback_reply(int status);

// The default services: the system clock, xdg-open and the system random generator.
SignInServices system_sign_in_services();

}  // namespace vantoril::account
