/*
 * Runs a browser sign-in over a loopback port: it binds the port, begins an attempt whose redirect
 * address carries it, opens the browser and answers plain HTTP until a valid callback arrives.
 * start_browser_sign_in parks the open listener in a PendingBrowserSignIn, and
 * complete_browser_sign_in moves it into the serve loop. Requests that fail the checks get an
 * error status and the loop goes on; the first that passes claims the cancellation object and its
 * outcome is final. The finished flag travels with the listener and tells whether dropping it must
 * still cancel the attempt.
 */
#include "account/callback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "platform/job.h"
#include "platform/loopback.h"

namespace vantoril::account {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the blank line that ends the head: 8192 bytes in all pass, 8193 do not.
constexpr std::size_t kHeadLimit = 8192;
// Covers the whole head, not one read. Connections are served one at a time, so a silent one
// delays the next by about this much.
constexpr auto kHeadBudget = 250ms;
// Both the sleep between accepts and the longest single poll in read_head, so it bounds how late a
// cancellation is noticed while waiting.
constexpr auto kPoll = 10ms;

// Narrower than HTTP's own rule for header names: an underscore or a dot in a name makes the whole
// request a 400.
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

extern "C" char** environ;

// Hands the URL to xdg-open, outside any job: the browser it starts outlives this call.
bool open_with_xdg_open(const std::string& url) {
    // The URL is one argument and no shell sees it, so its & and ? need no quoting. The list must
    // end in a null pointer.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // In a session of its own, which the browser it starts keeps: no job
    // closing meanwhile takes that browser for an orphan to end.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, not -1, and on failure there is no child to
    // register or reap.
    if (started != 0) return false;
    // Reaped here, never by a job that finds it reparented to this program.
    platform::register_own_child(pid);
    platform::release_session(pid);
    int status = 0;
    int waited = 0;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    platform::unregister_own_child(pid);
    // An xdg-open that is killed by a signal or exits nonzero counts as a failed launch, and
    // open_callback_listener then discards the attempt.
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool peer_is_loopback(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

void send_reply(int fd, int status) {
    const std::string reply = callback_reply(status);
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE, which by default ends the process. A reply
        // that cannot be sent is dropped, as no sign-in result depends on it.
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Filled exactly when read_head returns Stopped, which is why the serve loop may dereference it
// there without a test.
struct WaitStop {
    std::optional<CallbackListenerError> stop;  // ends the whole loop
};

enum class HeadRead { Complete, BadRequest, TooLarge, Stopped };

// Reads one request head within its budget, checking cancellation and the deadline after each read.
HeadRead read_head(int fd, std::string& head, const SignInServices& services, SignInCancellation& cancellation,
                   std::uint64_t deadline, bool grace, WaitStop& wait) {
    // Measured on the steady clock, so a change of system time does not stretch it; the attempt's
    // deadline is separate and in Unix seconds.
    const auto give_up = Clock::now() + kHeadBudget;
    char chunk[1024];
    while (true) {
        const auto now = Clock::now();
        if (now >= give_up) return HeadRead::BadRequest;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - now);
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 10 ms so the checks below run even when nothing arrives. With
        // 3.5 ms left the cast gives 3; in the last part of a millisecond poll gets 0 and returns
        // at once.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), kPoll.count())));
        if (ready > 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n == 0) return HeadRead::BadRequest;
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return HeadRead::BadRequest;
            if (n > 0) head.append(chunk, static_cast<std::size_t>(n));
        } else if (ready < 0 && errno != EINTR) {
            return HeadRead::BadRequest;
        }
        // In the grace round the deadline has already passed, so testing it here would refuse the
        // very request that round is for. A cancellation in that round is caught later, by the
        // claim.
        if (!grace) {
            if (cancellation.cancelled()) return wait.stop = CallbackListenerError::Cancelled, HeadRead::Stopped;
            auto t = services.clock();
            if (!t) return wait.stop = CallbackListenerError::ClockUnavailable, HeadRead::Stopped;
            if (*t >= deadline) return wait.stop = CallbackListenerError::DeadlineElapsed, HeadRead::Stopped;
        }
        // The whole head is searched each time, since the four bytes may be split over two reads.
        const std::size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            // A callback has no body, so even one byte after the blank line gives BadRequest,
            // unless the head alone is over the limit, which gives TooLarge.
            if (end + 4 != head.size() || end + 4 > kHeadLimit) return end + 4 > kHeadLimit ? HeadRead::TooLarge : HeadRead::BadRequest;
            return HeadRead::Complete;
        }
        if (head.size() > kHeadLimit) return HeadRead::TooLarge;
    }
}

}  // namespace

std::string callback_reply(int status) {
    // A status without a case below keeps this reason and body beside its own number.
    std::string_view reason = "Bad Request", body = "The callback request was rejected.";
    switch (status) {
    case 200: reason = "OK", body = "Authorization received. Return to Polvane."; break;
    case 400: body = "The authorization callback was rejected."; break;
    case 403: reason = "Forbidden", body = "The callback source was rejected."; break;
    case 404: reason = "Not Found", body = "The callback path was not found."; break;
    case 413: reason = "Payload Too Large", body = "The callback request was too large."; break;
    case 500:
        reason = "Internal Server Error";
        body = "Polvane could not securely save your sign-in. Return to Polvane to retry.";
        break;
    default: break;
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// Form comes first: a malformed head is 400 whatever its path, and 404 is left for a well-formed
// request elsewhere, such as a browser's /favicon.ico. The query is returned undecoded, and its
// parameters are not looked at here.
std::variant<std::string, int> evaluate_callback_head(std::string_view head, std::uint16_t port) {
    // Bytes from 0x80 up are negative where char is signed and above 0x7F where it is not, so they
    // are refused on both.
    for (char c : head)
        if (c < 0x01 || static_cast<unsigned char>(c) > 0x7F) return 400;
    if (!head.ends_with("\r\n\r\n")) return 400;
    head.remove_suffix(4);
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = head.find("\r\n");
        lines.push_back(head.substr(0, end));
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 2);
    }
    // The loop pushes before it tests for the end, so there is a first line even when the head is
    // empty.
    const std::string_view request = lines[0];
    // The first and last space bound the target: "GET /a HTTP/1.1" splits at 3 and 6. Equal
    // positions mean a single space; an extra space lands in the target and is refused below.
    const std::size_t s1 = request.find(' '), s2 = request.rfind(' ');
    if (s1 == std::string_view::npos || s1 == s2) return 400;
    const std::string_view method = request.substr(0, s1), target = request.substr(s1 + 1, s2 - s1 - 1),
                           version = request.substr(s2 + 1);
    if (method != "GET" || version != "HTTP/1.1" || target.find(' ') != std::string_view::npos) return 400;
    if (target.empty() || target.size() > 4096 || target[0] != '/' || target.find('#') != std::string_view::npos)
        return 400;
    // The request line is not counted, so 32 headers pass and 33 do not.
    if (lines.size() - 1 > 32) return 400;
    int hosts = 0;
    const std::string expected_host = "127.0.0.1:" + std::to_string(port);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty()) return 400;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return 400;
        const std::string_view name = line.substr(0, colon);
        // This also refuses a space before the colon, as in "Host : x".
        for (char c : name)
            if (!token_char(c)) return 400;
        const std::string_view value_raw = line.substr(colon + 1);
        for (char c : value_raw)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return 400;
        const std::string_view value = trim(value_raw);
        const std::string key = base::ascii_lower(name);
        if (key == "transfer-encoding") return 400;
        if (key == "content-length" && value != "0") return 400;
        if (key == "host") {
            // The match is exact: localhost with the right port is refused, and so is a second
            // Host line, even an identical one.
            if (++hosts > 1 || value != expected_host) return 400;
        }
    }
    if (hosts != 1) return 400;
    const std::size_t question = target.find('?');
    // Without a question mark the position is npos and substr yields the whole target, so a bare
    // callback path passes here and gets 400 on the next line.
    if (target.substr(0, question) != kCallbackPath) return 404;
    if (question == std::string_view::npos) return 400;
    const std::string_view query = target.substr(question + 1);
    if (query.empty() || query.find('?') != std::string_view::npos) return 400;
    return std::string(query);
}

// The socket is bound first because the attempt's redirect address needs the port the system
// picked. The returned listener keeps plain pointers to the three arguments, so they must outlive
// it.
std::variant<CallbackListener, ProductAuthFailure, CallbackListenerError> open_callback_listener(
    ProductLoginSession& login, const SignInServices& services, SignInCancellation& cancellation) {
    using E = CallbackListenerError;
    if (cancellation.cancelled()) return E::Cancelled;
    auto socket = platform::LoopbackListener::bind_any_port();
    if (!socket) return E::BindFailed;
    auto address = socket->local_address();
    if (!address) return E::ListenerFailed;
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(address->substr(address->rfind(':') + 1)));
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + std::string(kCallbackPath);
    auto start = services.clock();
    if (!start) return E::ClockUnavailable;
    if (cancellation.cancelled()) return E::Cancelled;

    auto begun = login.begin_sign_in_attempt(redirect_uri, *start, services.random, services.digest);
    if (auto* failure = std::get_if<ProductAuthFailure>(&begun)) return *failure;
    const std::string url = std::move(std::get<std::string>(begun));
    // From here an attempt is pending in the login session, so every failure must go through this;
    // a plain return would leave it pending.
    const auto discard = [&](E e) {
        login.cancel_sign_in_attempt();
        return e;
    };
    if (cancellation.cancelled()) return discard(E::Cancelled);
    if (!services.open_browser(url)) return discard(E::BrowserLaunchFailed);
    // Opening the browser can block, as the default opener waits for xdg-open to exit, so
    // cancellation is asked about again.
    if (cancellation.cancelled()) return discard(E::Cancelled);
    // The deadline runs from the clock reading taken before the launch, so time spent opening the
    // browser counts against it.
    return CallbackListener{std::move(*socket), redirect_uri, port, *start + kAttemptLifetimeSeconds,
                            &login, &services, &cancellation, false};
}

SignInResult serve_callback_listener(CallbackListener listener) {
    using E = CallbackListenerError;
    ProductLoginSession& login = *listener.login;
    const SignInServices& services = *listener.services;
    SignInCancellation& cancellation = *listener.cancellation;
    const std::uint64_t deadline = listener.deadline;
    const auto discard = [&](E e) -> SignInResult {
        login.cancel_sign_in_attempt();
        listener.finished = true;
        return e;
    };

    // Allows one more accept after the deadline, for a browser that connected just in time. The
    // first late round sleeps 10 ms and tries once; if nobody is there, or that request is
    // refused, the attempt ends with DeadlineElapsed.
    bool grace = false;
    while (true) {
        if (cancellation.cancelled()) return discard(E::Cancelled);
        auto now = services.clock();
        if (!now) return discard(E::ClockUnavailable);
        if (*now >= deadline) {
            if (grace) return discard(E::DeadlineElapsed);
            std::this_thread::sleep_for(kPoll);
            if (cancellation.cancelled()) return discard(E::Cancelled);
            grace = true;
        }
        auto accepted = listener.socket.accept();
        if (!accepted) return discard(E::ListenerFailed);
        // The outer result is a listener failure and ends the wait; an empty inner one only means
        // nobody has connected yet.
        if (!*accepted) {
            if (grace) return discard(E::DeadlineElapsed);
            std::this_thread::sleep_for(kPoll);
            continue;
        }
        platform::UniqueFd connection = std::move(**accepted);
        const int fd = connection.get();
        if (!peer_is_loopback(fd)) {
            send_reply(fd, 403);
            continue;
        }
        if (!platform::set_write_timeout(fd, 250ms)) {
            send_reply(fd, 400);
            continue;
        }
        std::string head;
        WaitStop wait;
        const HeadRead read = read_head(fd, head, services, cancellation, deadline, grace, wait);
        if (read == HeadRead::Stopped) return discard(*wait.stop);
        if (read != HeadRead::Complete) {
            send_reply(fd, read == HeadRead::TooLarge ? 413 : 400);
            continue;
        }
        auto checked = evaluate_callback_head(head, listener.port);
        if (auto* status = std::get_if<int>(&checked)) {
            send_reply(fd, *status);
            continue;
        }
        // Cancel and claim both swap from 0, so one wins. If cancel was first, this valid callback
        // is dropped unanswered; after a claim, cancel returns false and the sign-in runs to its
        // end. The value never returns to 0, so each attempt needs a new cancellation object.
        if (!cancellation.claim()) return discard(E::Cancelled);
        const std::string callback_url = listener.redirect_uri + "?" + std::get<std::string>(checked);
        wipe(head);
        // Read afresh, because waiting for the head took time and complete_sign_in should get the
        // present moment.
        auto at = services.clock();
        if (!at) return discard(E::ClockUnavailable);
        LoginOutcome outcome = login.complete_sign_in(callback_url, *at);
        listener.finished = true;
        if (auto* failure = std::get_if<ProductAuthFailure>(&outcome)) {
            // The reply waits for the outcome, so the page shows the real result; a storage
            // failure gets the 500 text that asks for a retry.
            send_reply(fd, failure->kind == ProductAuthFailure::Kind::Storage ? 500 : 400);
            return *failure;
        }
        send_reply(fd, 200);
        return std::get<ProductLoginSnapshot>(outcome);
    }
}

PendingBrowserSignIn::PendingBrowserSignIn(CallbackListener listener) : listener_(std::move(listener)) {}

PendingBrowserSignIn::PendingBrowserSignIn(PendingBrowserSignIn&& other) noexcept
    : listener_(std::move(other.listener_)) {
    // Moving a bool only copies it. Without this the moved-from object's destructor would cancel
    // the attempt the new one now holds.
    other.listener_.finished = true;
}

PendingBrowserSignIn::~PendingBrowserSignIn() {
    if (!listener_.finished) listener_.login->cancel_sign_in_attempt();
}

BrowserSignInStart start_browser_sign_in(ProductLoginSession& login, const SignInServices& services,
                                         SignInCancellation& cancellation) {
    auto opened = open_callback_listener(login, services, cancellation);
    if (auto* e = std::get_if<CallbackListenerError>(&opened)) return *e;
    if (auto* f = std::get_if<ProductAuthFailure>(&opened)) return *f;
    // Each move marks its source finished, so the temporaries dropped on the way to the caller
    // cancel nothing.
    return PendingBrowserSignIn(std::move(std::get<CallbackListener>(opened)));
}

// The listener ends the attempt itself on every way out of the wait.
SignInResult complete_browser_sign_in(PendingBrowserSignIn pending) {
    CallbackListener listener = std::move(pending.listener_);
    // Set by hand, since this moves the listener and not the PendingBrowserSignIn; otherwise
    // destroying pending would cancel again after the wait.
    pending.listener_.finished = true;
    return serve_callback_listener(std::move(listener));
}

// The caller must keep the returned object alive until the wait ends, because the listener stores
// its address.
SignInServices system_sign_in_services() {
    SignInServices s;
    s.clock = []() -> std::optional<std::uint64_t> { return base::now_unix_seconds(); };
    s.random = [](std::span<std::uint8_t> bytes) { return platform::fill_secure_random(bytes).ok(); };
    s.open_browser = [](const std::string& url) { return open_with_xdg_open(url); };
    s.digest = sha256_digest_function();
    return s;
}

}  // namespace vantoril::account
