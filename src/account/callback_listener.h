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

// The failures of the listener, and of the browser sign-in built on it before
// the code exchange: one type, so a start or a wait passes them on unchanged.
enum class CallbackListenerError : std::uint8_t {
    BindFailed,  // the loopback socket could not be bound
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
    DigestFunction digest;  // the PKCE challenge's SHA-256
};

using SignInResult = std::variant<ProductLoginSnapshot, ProductAuthFailure, CallbackListenerError>;

// The open listener of one attempt, with the browser already sent to it.
struct CallbackListener {
    platform::LoopbackListener socket;
    std::string redirect_uri;
    std::uint16_t port = 0;
    std::uint64_t deadline = 0;  // Unix seconds
    ProductLoginSession* login = nullptr;
    const SignInServices* services = nullptr;
    SignInCancellation* cancellation = nullptr;
    bool finished = false;  // the attempt ended or was discarded
};

// Binds the loopback listener, begins the attempt and opens the browser; the
// socket is closed and the attempt discarded on every failure.
std::variant<CallbackListener, ProductAuthFailure, CallbackListenerError> open_callback_listener(
    ProductLoginSession& login, const SignInServices& services, SignInCancellation& cancellation);
// Waits for the callback and completes the sign-in; always closes the socket,
// and discards the attempt on every error before a claimed callback.
SignInResult serve_callback_listener(CallbackListener listener);

// What the start of a browser sign-in leaves for the wait: the open listener,
// whose login state, services and cancellation outlive it. Dropping it
// unfinished ends the pending authorization and closes the listener.
class PendingBrowserSignIn {
public:
    explicit PendingBrowserSignIn(CallbackListener listener);
    PendingBrowserSignIn(PendingBrowserSignIn&& other) noexcept;
    PendingBrowserSignIn& operator=(PendingBrowserSignIn&&) = delete;
    ~PendingBrowserSignIn();

private:
    friend SignInResult complete_browser_sign_in(PendingBrowserSignIn pending);
    CallbackListener listener_;
};

using BrowserSignInStart = std::variant<PendingBrowserSignIn, ProductAuthFailure, CallbackListenerError>;

// Opens the callback listener (which reads the clock, begins the
// authorization and opens the browser at its address).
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
