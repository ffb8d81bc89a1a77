// Sign-in, refresh, restart and sign-out against the stand-in account service
// over loopback HTTPS, with a browser stand-in that follows the redirect.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "account/login_runtime.h"
#include "account_stand_in.h"
#include "support/secret_service.h"
#include "support/wait.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/loopback.h"

namespace vantoril::account {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> all_scopes() {
    ProductLoginConfig c = build_default_product_login_config("https://x.test", "polvane", "production");
    add_workspace_scopes(c);
    add_session_scope(c);
    return c.scopes;
}

struct LoginFixture : ::testing::Test {
    test::AccountStandIn service{all_scopes()};
    // Declared after service, whose certificate file it needs during construction.
    test::FollowingBrowser browser{service.ca_file()};
    // One owner id per test: the entries of one test never meet another's.
    // (Owner ids are at most 64 characters.)
    const std::string owner = "plt-" + std::to_string(::getpid()) + "-" +
                              std::to_string(std::hash<std::string>{}(
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) % 1000000);

    void SetUp() override { ASSERT_TRUE(test::require_secret_service()); }

    // Must name the same issuer, client and environment as config(); with any difference stored()
    // would look for another entry.
    storage::ProductServiceIdentity identity() const { return {service.issuer(), "polvane", "production"}; }
    // What the Secret Service holds now, read as another program would.
    std::optional<ProductCredentialRecord> stored() const {
        // Any step that fails gives nullopt, the same answer as an entry that is not there.
        auto name = storage::product_entry_name(identity());
        if (!name) return std::nullopt;
        const platform::BlobRead read =
            platform::cred_read_blob(platform::format_credential_target(owner, {*name, platform::CredentialKind::product}));
        if (read.error || !read.present) return std::nullopt;
        // Two layers are undone: the blob decodes to a stored credential, and the secret inside
        // that holds the product record.
        auto decoded = storage::decode_credential_blob(read.blob.view());
        if (!std::holds_alternative<storage::StoredCredential>(decoded)) return std::nullopt;
        auto record = storage::read_product_credential_record(std::get<storage::StoredCredential>(decoded).secret.view());
        if (!record) return std::nullopt;
        return *record;
    }

    ProductLoginConfig config() const {
        ProductLoginConfig c = build_default_product_login_config(service.issuer(), "polvane", "production");
        add_workspace_scopes(c);
        add_session_scope(c);
        return c;
    }
    // A session against the stand-in whose credential lives in this process only.
    std::shared_ptr<ProductLoginSession> session_only_login() const {
        // Leaves the Secret Service out, so these tests see the listener and the session without
        // saved state.
        return ProductLoginSession::create(config(), std::make_shared<SessionCredentialSlot>(),
                                           std::make_shared<HttpTokenService>(product_http_settings(service.ca_file())));
    }
    LoginRuntimeServices services() {
        LoginRuntimeServices s;
        s.sign_in = system_sign_in_services();
        // Captures the fixture, which outlives a runtime declared in a test body. The rest of the
        // system services stay in use, including the real clock and listener.
        s.sign_in.open_browser = [this](const std::string& url) { return browser.open(url); };
        s.credential_owner = owner;  // the owner's protected store in the Secret Service
        const std::string ca = service.ca_file();
        // Holds its own copy of the certificate path, so the factory does not depend on a local
        // variable of this function.
        s.make_token_service = [ca] { return std::make_shared<HttpTokenService>(product_http_settings(ca)); };
        return s;
    }
    static bool idle(ProductLoginRuntime& r) {
        // Polls before reading, so the answer reflects what this poll took in. Pending storage
        // counts as busy too, because a runtime loads its saved sign-in after construction.
        r.poll();
        return !r.operation_running() && !r.status().storage_pending;
    }
    // A return type of void is required here, as ASSERT_TRUE leaves the function with a plain
    // return. The 20 seconds are a limit, not a delay.
    static void settle(ProductLoginRuntime& r) { ASSERT_TRUE(test::wait_until([&] { return idle(r); }, 20s)); }

    // A browser the user leaves: the page it was sent to, kept for a return
    // that comes later or never.
    struct LeftBrowser {
        // Guards url, which the browser callback writes and a test may read from another thread.
        std::mutex guard;
        std::string url;
        // Set after url is written, so a test that sees true will find the address there. Being
        // atomic, it can be polled without the lock.
        std::atomic<bool> opened{false};
    };
    LoginRuntimeServices left_browser_services(const std::shared_ptr<LeftBrowser>& left) {
        LoginRuntimeServices s = services();
        // Shares ownership of left, so the record stays alive as long as the runtime keeps this
        // callback.
        s.sign_in.open_browser = [left](const std::string& u) {
            std::lock_guard lock(left->guard);
            left->url = u;
            left->opened = true;
            // Reports a browser that opened although no page is visited, so the sign-in goes on to
            // wait for a callback.
            return true;
        };
        return s;
    }
    // Starts a sign-in and waits until it has sent the browser on.
    static void sign_in_until_browser_opened(ProductLoginRuntime& r, const LeftBrowser& left) {
        ASSERT_TRUE(r.sign_in());
        // Polls inside the wait to keep the runtime moving until the callback has stored the
        // address.
        ASSERT_TRUE(test::wait_until([&] {
            r.poll();
            return left.opened.load();
        }));
    }
};

TEST_F(LoginFixture, FullSignInRefreshRestartAndSignOut) {
    std::string first_refresh_token;
    {
        // The block ends this runtime before the next one starts, so the second can know the
        // sign-in only from the Secret Service.
        ProductLoginRuntime runtime(config(), services());
        // Waits for the store to be opened and searched; before that the storage status is not
        // final.
        settle(runtime);
        EXPECT_EQ(runtime.status().storage_status, StorageStatus::NativePersistent);
        EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
        EXPECT_FALSE(runtime.current_api_session());

        ASSERT_TRUE(runtime.sign_in());
        EXPECT_FALSE(runtime.sign_in());  // one operation at a time
        EXPECT_EQ(runtime.status().error, SignInFailureKind::InvalidState);
        settle(runtime);
        EXPECT_EQ(browser.last_page(), (std::pair<long, std::string>{200, "Authorization received. Return to Polvane."}));
        EXPECT_EQ(runtime.status().state, LoginState::SignedIn);
        EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
        EXPECT_EQ(runtime.status().display_name, std::optional<std::string>("Ada Lovelace"));
        EXPECT_EQ(service.exchanges(), 1);
        // The sign-in is kept in the Secret Service.
        ASSERT_TRUE(stored());
        EXPECT_EQ(stored()->subject, "user-00000001");
        auto session = runtime.current_api_session();
        ASSERT_TRUE(session);
        EXPECT_TRUE(product_session_is_current(*session));

        ASSERT_TRUE(runtime.refresh());
        settle(runtime);
        EXPECT_EQ(service.refreshes(), 1);
        EXPECT_EQ(runtime.status().state, LoginState::SignedIn);
        // The first stored record has generation 0, and one successful refresh makes it 1.
        EXPECT_EQ(stored()->generation, 1u);
        EXPECT_TRUE(product_session_is_current(*session));  // same account: the session holds
        // Kept for the second runtime: its sign-out must revoke this token, which it can have
        // obtained only from the store.
        first_refresh_token = *service.live_refresh_tokens().begin();
    }
    {
        // A restart finds the saved sign-in through the store and is signed in at once.
        ProductLoginRuntime runtime(config(), services());
        settle(runtime);
        EXPECT_EQ(runtime.status().state, LoginState::SignedIn);
        auto session = runtime.current_api_session();
        ASSERT_TRUE(session);

        ASSERT_TRUE(runtime.sign_out());
        // Checked before settle, because requests made with the old session have to stop counting
        // when sign-out begins, not when the service has answered.
        EXPECT_FALSE(product_session_is_current(*session));  // stale as soon as sign-out starts
        settle(runtime);
        EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
        EXPECT_FALSE(runtime.status().revocation_pending);
        EXPECT_TRUE(service.revoked_tokens().count(first_refresh_token));
        EXPECT_FALSE(stored());
        EXPECT_FALSE(runtime.current_api_session());
    }
}

TEST_F(LoginFixture, CancellingSignInShowsNoErrorAndLeavesSignedOut) {
    auto left = std::make_shared<LeftBrowser>();  // the user never comes back
    ProductLoginRuntime runtime(config(), left_browser_services(left));
    settle(runtime);
    // Cancelled while it waits for the browser's answer.
    ASSERT_NO_FATAL_FAILURE(sign_in_until_browser_opened(runtime, *left));
    // True means there was a sign-in to cancel. It still has to wind down, so the state is read
    // after settle.
    EXPECT_TRUE(runtime.cancel_sign_in());
    settle(runtime);
    EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
}

TEST_F(LoginFixture, ASignInCancelledAtOnceEndsWithoutAnError) {
    LoginRuntimeServices s = services();
    s.sign_in.open_browser = [](const std::string&) { return true; };  // the user never comes back
    ProductLoginRuntime runtime(config(), s);
    settle(runtime);
    // Repeats on one runtime because the cancel may land at a different point of the starting
    // sign-in each time. Every round also shows that the one before left nothing running.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(runtime.sign_in());
        EXPECT_TRUE(runtime.cancel_sign_in());
        settle(runtime);
        EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
        EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    }
}

// Signing out while a sign-in waits for the browser abandons the sign-in: its
// callback no longer signs in, and no error is shown.
TEST_F(LoginFixture, SigningOutDuringASignInAbandonsIt) {
    auto left = std::make_shared<LeftBrowser>();  // the user comes back only later
    ProductLoginRuntime runtime(config(), left_browser_services(left));
    settle(runtime);
    ASSERT_NO_FATAL_FAILURE(sign_in_until_browser_opened(runtime, *left));
    ASSERT_TRUE(runtime.sign_out());
    // Read before settle: the display switches to signing out at once, even though the sign-in is
    // still being abandoned.
    EXPECT_EQ(runtime.status().shown_operation, ProductLoginOperation::SigningOut);
    settle(runtime);
    EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    // The browser returning now finds no listener that signs in.
    {
        std::lock_guard lock(left->guard);
        (void)browser.open(left->url);
    }
    // Gives a late callback the chance to take effect before the state is checked again.
    settle(runtime);
    EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
    // The code brought back by the late browser was never traded for tokens, so no session or
    // stored entry can follow from it.
    EXPECT_EQ(service.exchanges(), 0);
    EXPECT_FALSE(runtime.current_api_session());
    EXPECT_FALSE(stored());
}

// One raw request to the callback listener; the whole reply, empty when closed without one.
std::string raw_request(std::uint16_t port, const std::string& bytes) {
    auto address = platform::parse_socket_address("127.0.0.1:" + std::to_string(port));
    auto fd = platform::connect_with_timeout(*address, 5s);
    // This text begins with no HTTP status, so a failed connection shows up in the comparison as
    // itself.
    if (!fd) return "connect failed";
    (void)platform::set_read_timeout(fd->get(), 5s);
    (void)platform::write_all(fd->get(), bytes);
    ::shutdown(fd->get(), SHUT_WR);
    // Collects until recv returns 0 for a closed connection or a negative value for an error or
    // the 5 second timeout. What arrived before that is kept.
    std::string reply;
    char chunk[1024];
    ssize_t n = 0;
    while ((n = ::recv(fd->get(), chunk, sizeof chunk, 0)) > 0) reply.append(chunk, static_cast<std::size_t>(n));
    return reply;
}

std::uint16_t redirect_port(const std::string& url) {
    const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    const std::size_t at = url.find(marker);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(url.substr(at + marker.size())));
}

std::string head_of(std::uint16_t port, const std::string& target, std::size_t size) {
    std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Pad: ";
    // Leaves room for the 4 bytes that end the head: for 8192 the padding stops at 8188. The size
    // must be at least the unpadded head plus 4, or the unsigned subtraction wraps.
    head.append(size - head.size() - 4, 'p');
    return head + "\r\n\r\n";
}

// Requests that fail the head checks are answered and the listener keeps
// waiting; the browser's proper callback then signs in.
TEST_F(LoginFixture, TheListenerAnswersBadRequestsAndKeepsWaiting) {
    auto login = session_only_login();
    ASSERT_TRUE(login);
    std::vector<std::string> replies;
    std::thread visitor;
    SignInCancellation cancellation;
    SignInServices s = system_sign_in_services();
    s.open_browser = [&](const std::string& url) {
        // raw_request blocks until it is answered, while this callback must return before the
        // sign-in can go on, so the visits run on their own thread. The address is copied because
        // the parameter may be gone by then; the other captures last until the join.
        visitor = std::thread([&, url] {
            const std::uint16_t port = redirect_port(url);
            const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
            // Another path, answered with 404 although the host is right.
            replies.push_back(raw_request(port, "GET /other?a=1 HTTP/1.1\r\n" + host + "\r\n"));
            // The right path without a query has nothing to read a code or state from, and gets
            // 400.
            replies.push_back(raw_request(port, "GET /oauth/callback HTTP/1.1\r\n" + host + "\r\n"));
            // The Host header must carry the loopback address and port; localhost is refused with
            // 400.
            replies.push_back(raw_request(port, "GET /oauth/callback?a=1 HTTP/1.1\r\nHost: localhost\r\n\r\n"));
            // One byte over the 8192 that a head may have, with no end of head in sight, so the
            // answer is 413.
            replies.push_back(raw_request(port, std::string(8193, 'a')));
            // Exactly 8192 bytes is still allowed, so this head is parsed and refused only for its
            // path.
            replies.push_back(raw_request(port, head_of(port, "/other", 8192)));
            browser.open(url);
        });
        return true;
    };
    auto result = test::sign_in_through_browser(*login, s, cancellation);
    // The join comes before replies is read, since the visitor fills it without a lock. It is also
    // required because destroying a joinable std::thread ends the program.
    visitor.join();
    ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(result));
    // Stops on any other count, which would take the loop past the five expected entries.
    ASSERT_EQ(replies.size(), 5u);
    const char* expected[] = {"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 400 Bad Request\r\n",
                              "HTTP/1.1 400 Bad Request\r\n", "HTTP/1.1 413 Payload Too Large\r\n",
                              "HTTP/1.1 404 Not Found\r\n"};
    for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_TRUE(replies[i].starts_with(expected[i])) << i << replies[i];
    EXPECT_EQ(browser.last_page(), (std::pair<long, std::string>{200, "Authorization received. Return to Polvane."}));
}

// A callback with a wrong state ends the attempt: 400, and the user starts again.
TEST_F(LoginFixture, AWrongStateEndsTheAttempt) {
    auto login = session_only_login();
    ASSERT_TRUE(login);
    std::string reply;
    std::thread visitor;
    SignInCancellation cancellation;
    SignInServices s = system_sign_in_services();
    s.open_browser = [&](const std::string& url) {
        visitor = std::thread([&, url] {
            const std::uint16_t port = redirect_port(url);
            // Path, host and parameter names are all correct, so the state value is the one thing
            // that can be refused.
            reply = raw_request(port, "GET /oauth/callback?code=abc&state=wrong HTTP/1.1\r\nHost: 127.0.0.1:" +
                                          std::to_string(port) + "\r\n\r\n");
        });
        return true;
    };
    auto result = test::sign_in_through_browser(*login, s, cancellation);
    visitor.join();
    EXPECT_TRUE(std::holds_alternative<ProductAuthFailure>(result));
    EXPECT_TRUE(reply.ends_with("\r\n\r\nThe authorization callback was rejected.")) << reply;
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
    EXPECT_EQ(login->snapshot().state, LoginState::SignedOut);
    // The state is checked before the code is used, so the service never sees this code.
    EXPECT_EQ(service.exchanges(), 0);
}

// The stand-in's token service, but no code exchange is ever sent.
class UnsentExchange final : public ProductTokenService {
public:
    explicit UnsentExchange(std::shared_ptr<ProductTokenService> inner) : inner_(std::move(inner)) {}
    // Fails without touching the inner service, while the other two calls pass through, so refresh
    // and revocation keep working.
    TokenResult<TokenReply> exchange_code(const TokenExchangeRequest&) override { return TokenRequestFailure::NotSent; }
    TokenResult<TokenReply> refresh(const TokenRefreshRequest& request) override { return inner_->refresh(request); }
    TokenResult<Revoked> revoke(const TokenRevocationRequest& request) override { return inner_->revoke(request); }

private:
    std::shared_ptr<ProductTokenService> inner_;
};

// After an exchange that was not sent, signing out loads the saved sign-in
// again, which needs the clock.
TEST_F(LoginFixture, SigningOutAfterAnUnsentExchangeNeedsTheClock) {
    auto clock_fails = std::make_shared<std::atomic<bool>>(false);
    LoginRuntimeServices s = services();
    const auto system_clock = s.sign_in.clock;
    // Falls back to a copy of the real clock, so the sign-in below runs normally until the test
    // sets the flag.
    s.sign_in.clock = [clock_fails, system_clock]() -> std::optional<std::uint64_t> {
        if (clock_fails->load()) return std::nullopt;
        return system_clock();
    };
    // Copied before the member is replaced; the new factory wraps what the old one makes and must
    // not call itself.
    const auto make = s.make_token_service;
    s.make_token_service = [make] { return std::make_shared<UnsentExchange>(make()); };
    ProductLoginRuntime runtime(config(), s);
    settle(runtime);
    ASSERT_TRUE(runtime.sign_in());
    settle(runtime);
    // An exchange that was not sent leaves the session waiting for the user rather than signed
    // out, which is the state the sign-out below starts from.
    ASSERT_EQ(runtime.status().state, LoginState::InteractionRequired);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::RequestNotSent);

    clock_fails->store(true);
    // The sign-out starts and returns true, then fails when it asks for the time. The state does
    // not move, so the user can try again.
    ASSERT_TRUE(runtime.sign_out());
    settle(runtime);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::AuthorizationFailed);
    EXPECT_EQ(runtime.status().state, LoginState::InteractionRequired);

    clock_fails->store(false);
    // The same action with the clock working again completes, which shows that the failed one did
    // no lasting harm.
    ASSERT_TRUE(runtime.sign_out());
    settle(runtime);
    EXPECT_EQ(runtime.status().state, LoginState::SignedOut);
    EXPECT_EQ(runtime.status().error, SignInFailureKind::None);
    EXPECT_EQ(service.exchanges(), 0);
}

TEST_F(LoginFixture, WithoutConfigurationNothingStarts) {
    ProductLoginRuntime runtime(std::nullopt, services());
    EXPECT_FALSE(runtime.sign_in());
    EXPECT_EQ(runtime.status().error, SignInFailureKind::ConfigurationRequired);
    EXPECT_EQ(login_error_text(runtime.status().error), "Product login is not configured for this build.");
}

// Every action, without a configuration and with one that fails its check,
// starts nothing and names the configuration's fault.
TEST_F(LoginFixture, EveryActionNamesTheConfigurationsFault) {
    // Each action is wrapped to take a runtime, so all seven go through the same checks. The last
    // one returns nothing to test, and its effect is judged by the status alone.
    const std::pair<const char*, std::function<void(ProductLoginRuntime&)>> actions[] = {
        {"check", [](ProductLoginRuntime& r) { EXPECT_FALSE(r.check_saved_sign_in()); }},
        {"sign in", [](ProductLoginRuntime& r) { EXPECT_FALSE(r.sign_in()); }},
        {"refresh", [](ProductLoginRuntime& r) { EXPECT_FALSE(r.refresh()); }},
        {"sign out", [](ProductLoginRuntime& r) { EXPECT_FALSE(r.sign_out()); }},
        {"recover", [](ProductLoginRuntime& r) { EXPECT_FALSE(r.recover_corrupt_credential()); }},
        {"retry revocation", [](ProductLoginRuntime& r) { EXPECT_FALSE(r.retry_revocation()); }},
        {"session only", [](ProductLoginRuntime& r) { r.continue_for_session_only(); }},
    };
    ProductLoginConfig invalid = config();
    // The rest of the configuration is valid, so this plain http issuer is what the check refuses.
    invalid.issuer = "http://example.invalid";
    const std::pair<std::optional<ProductLoginConfig>, const char*> configs[] = {
        {std::nullopt, "Product login is not configured for this build."},
        {invalid, "The configured product login values are invalid."},
    };
    for (const auto& [given, text] : configs)
        for (const auto& [name, act] : actions) {
            SCOPED_TRACE(name);
            // A new runtime for each of the 14 combinations, so that an error left by one action
            // cannot satisfy the check of the next.
            ProductLoginRuntime runtime(given, services());
            act(runtime);
            EXPECT_FALSE(runtime.operation_running());
            EXPECT_FALSE(runtime.status().storage_pending);
            EXPECT_EQ(login_error_text(runtime.status().error), text);
        }
}

// A refresh whose connection drops keeps the sign-in; its sentence shows only
// once the access token it left in place has expired.
TEST_F(LoginFixture, ADeferredRefreshIsShownOnlyOnceTheAccessTokenHasExpired) {
    // 0 means use the real clock. The sign-in needs real time, and the cases set a time of their
    // own afterwards.
    auto now = std::make_shared<std::atomic<std::uint64_t>>(0);
    LoginRuntimeServices s = services();
    const auto system_clock = s.sign_in.clock;
    s.sign_in.clock = [now, system_clock]() -> std::optional<std::uint64_t> {
        return now->load() ? std::optional(now->load()) : system_clock();
    };
    ProductLoginRuntime runtime(config(), s);
    settle(runtime);
    ASSERT_TRUE(runtime.sign_in());
    settle(runtime);
    ASSERT_EQ(runtime.status().state, LoginState::SignedIn);
    const std::uint64_t expires_at = runtime.status().expires_at;

    service.drop_refresh = true;
    // The first failure comes 1 second before expiry, so the token still works and nothing is
    // shown. The second comes 601 seconds later; inside the back-off the request would be held and
    // the service's count would not rise.
    const struct {
        const char* name;
        std::uint64_t now;
        SignInFailureKind shown;
    } cases[] = {
        {"token still valid", expires_at - 1, SignInFailureKind::None},
        {"token expired", expires_at + 600, SignInFailureKind::RefreshDeferred},  // past the first back-off too
    };
    for (const auto& c : cases) {
        now->store(c.now);
        // Taken anew for each case, so the check asks for exactly one request per refresh.
        const int before = service.refreshes();
        ASSERT_TRUE(runtime.refresh()) << c.name;
        settle(runtime);
        EXPECT_EQ(service.refreshes(), before + 1) << c.name;
        EXPECT_EQ(runtime.status().state, LoginState::SignedIn) << c.name;
        EXPECT_EQ(runtime.status().error, c.shown) << c.name;
    }
}

// ProductLoginSession driven directly: refresh outcomes.
struct RefreshFixture : LoginFixture {
    std::shared_ptr<CredentialSlot> store = std::make_shared<SessionCredentialSlot>();
    std::shared_ptr<ProductLoginSession> login;
    std::uint64_t now = 0;

    void SetUp() override {
        LoginFixture::SetUp();
        login = ProductLoginSession::create(
            config(), store, std::make_shared<HttpTokenService>(product_http_settings(service.ca_file())));
        ASSERT_TRUE(login);
        SignInCancellation cancellation;
        SignInServices s = system_sign_in_services();
        s.open_browser = [this](const std::string& url) { return browser.open(url); };
        ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(test::sign_in_through_browser(*login, s, cancellation)));
        // Puts the tests 10 seconds before expiry: the token is still valid at now and now + 5,
        // and has expired by now + 14.
        now = login->snapshot().expires_at - 10;
    }
};

TEST_F(RefreshFixture, TransientFailuresBackOffAndSuccessClearsIt) {
    service.refresh_unavailable = true;
    // The largest margin asks for a refresh whatever time the token has left, so from here on only
    // the back-off can hold a request.
    auto first = login->ensure_fresh_access(now, UINT64_MAX);
    EXPECT_EQ(std::get<ProductAuthFailure>(first).kind, ProductAuthFailure::Kind::Transport);
    EXPECT_EQ(login->snapshot().state, LoginState::SignedIn);
    // Held back for 5 s without a request.
    auto held = login->ensure_fresh_access(now + 4, UINT64_MAX);
    // NotSent tells a refresh held by the back-off from one that the service failed to answer.
    EXPECT_EQ(std::get<ProductAuthFailure>(held).code, static_cast<std::uint8_t>(TokenRequestFailure::NotSent));
    EXPECT_EQ(service.refreshes(), 1);
    (void)login->ensure_fresh_access(now + 5, UINT64_MAX);
    // The wait is counted from the last failure: 5 seconds after now a second request goes out and
    // fails, and the next wait of 10 seconds ends at now + 15.
    EXPECT_EQ(service.refreshes(), 2);
    (void)login->ensure_fresh_access(now + 14, UINT64_MAX);  // second back-off is 10 s
    EXPECT_EQ(service.refreshes(), 2);
    service.refresh_unavailable = false;
    EXPECT_TRUE(std::holds_alternative<ProductLoginSnapshot>(login->ensure_fresh_access(now + 15, UINT64_MAX)));
    EXPECT_TRUE(std::holds_alternative<ProductLoginSnapshot>(login->ensure_fresh_access(now + 15, UINT64_MAX)));
    // Two more requests in the same second. The first succeeded and cleared the back-off, or the
    // second would have been held.
    EXPECT_EQ(service.refreshes(), 4);
    // The wait stops growing at 300 seconds, and a count as high as 40 gives the same value
    // without overflowing.
    EXPECT_EQ(refresh_backoff_seconds(6), 300u);
    EXPECT_EQ(refresh_backoff_seconds(40), 300u);
}

TEST_F(RefreshFixture, ARefreshWhoseConnectionDropsKeepsTheSignInAndIsRetried) {
    const StoreLoad loaded = store->load();
    ASSERT_TRUE(std::holds_alternative<ProductCredentialRecord>(loaded));
    // Remembered to show that a dropped refresh leaves the record as it was and that a successful
    // one raises the generation by 1.
    const std::uint64_t generation = std::get<ProductCredentialRecord>(loaded).generation;
    service.drop_refresh = true;  // the service reads the request, then the connection drops
    auto outcome = login->ensure_fresh_access(now, UINT64_MAX);
    ASSERT_TRUE(std::holds_alternative<ProductAuthFailure>(outcome));
    const ProductAuthFailure e = std::get<ProductAuthFailure>(outcome);
    EXPECT_EQ(e.kind, ProductAuthFailure::Kind::Transport);
    // Unavailable, not NotSent: the request did reach the service, so whether it was carried out
    // is unknown to the client.
    EXPECT_EQ(e.code, static_cast<std::uint8_t>(TokenRequestFailure::Unavailable));
    EXPECT_EQ(sign_in_failure_kind(e, ProductLoginOperation::Refreshing), SignInFailureKind::RefreshDeferred);
    // Still signed in, with the saved sign-in untouched.
    EXPECT_EQ(login->snapshot().state, LoginState::SignedIn);
    EXPECT_TRUE(login->snapshot().has_credential);
    ASSERT_TRUE(std::holds_alternative<ProductCredentialRecord>(store->load()));
    EXPECT_EQ(std::get<ProductCredentialRecord>(store->load()).generation, generation);
    // Retried after 5 s, then 10 s; the first retry that gets through refreshes.
    (void)login->ensure_fresh_access(now + 4, UINT64_MAX);
    EXPECT_EQ(service.refreshes(), 1);
    (void)login->ensure_fresh_access(now + 5, UINT64_MAX);
    EXPECT_EQ(service.refreshes(), 2);
    EXPECT_EQ(login->snapshot().state, LoginState::SignedIn);
    service.drop_refresh = false;
    (void)login->ensure_fresh_access(now + 14, UINT64_MAX);
    EXPECT_EQ(service.refreshes(), 2);
    EXPECT_TRUE(std::holds_alternative<ProductLoginSnapshot>(login->ensure_fresh_access(now + 15, UINT64_MAX)));
    EXPECT_EQ(service.refreshes(), 3);
    ASSERT_TRUE(std::holds_alternative<ProductCredentialRecord>(store->load()));
    EXPECT_EQ(std::get<ProductCredentialRecord>(store->load()).generation, generation + 1);
}

TEST_F(RefreshFixture, ARefusedRefreshTokenEndsRevoked) {
    const std::string token = *service.live_refresh_tokens().begin();
    SignInServices unused;
    // The service forgets the token: "invalid_grant".
    service.drop_refresh = false;
    {
        // Revokes through a separate client, so the session under test does not learn of it and
        // still presents the dead token.
        auto tokens = HttpTokenService(product_http_settings(service.ca_file()));
        (void)tokens.revoke({service.issuer() + "/oauth/revoke", "polvane", token});
    }
    auto outcome = login->ensure_fresh_access(now, UINT64_MAX);
    // The service's refusal is final, unlike the transport failures above: the session asks for a
    // new sign-in and does not retry.
    EXPECT_EQ(std::get<ProductAuthFailure>(outcome).reason, InteractionReason::Revoked);
    EXPECT_EQ(login->snapshot().state, LoginState::InteractionRequired);
}

TEST_F(RefreshFixture, ReadersNeverWaitForARefreshInProgress) {
    // Holds the refresh open for 1.5 seconds, long enough to read the session while the request is
    // under way.
    service.refresh_delay_ms = 1500;
    std::thread refreshing([&] { (void)login->ensure_fresh_access(now, UINT64_MAX); });
    // Without this wait the reads below could happen before the refresh has begun and prove
    // nothing.
    ASSERT_TRUE(test::wait_until([&] { return login->snapshot().state == LoginState::Refreshing; }, 5s));
    const ProductLoginSnapshot seen = login->snapshot();
    (void)login->current_access_token(now);
    // Both answered while the refresh still waits on its slow service: a
    // reader that waited for it would see it finished.
    EXPECT_EQ(login->snapshot().state, LoginState::Refreshing);
    EXPECT_EQ(seen.state, LoginState::Refreshing);
    refreshing.join();
    // The epoch seen during the refresh is older than the one after it, so a reader can tell that
    // its snapshot is out of date.
    EXPECT_GT(login->snapshot().epoch, seen.epoch);
    EXPECT_EQ(login->snapshot().state, LoginState::SignedIn);
}

TEST_F(RefreshFixture, AdoptingAnIdenticalStoredLoginRevokesTheDroppedToken) {
    // Another process signs the same account in; this one stores first, so the second exchange adopts it.
    auto second = ProductLoginSession::create(
        config(), store, std::make_shared<HttpTokenService>(product_http_settings(service.ca_file())));
    SignInCancellation cancellation;
    SignInServices s = system_sign_in_services();
    s.open_browser = [this](const std::string& url) { return browser.open(url); };
    // At this point the first sign-in's refresh token is the one in use. The second sign-in adds
    // another at the service, which has to disappear again.
    const auto live_before = service.live_refresh_tokens();
    auto result = test::sign_in_through_browser(*second, s, cancellation);
    ASSERT_TRUE(std::holds_alternative<ProductLoginSnapshot>(result));
    EXPECT_EQ(std::get<ProductLoginSnapshot>(result).state, LoginState::SignedIn);
    EXPECT_EQ(service.revoked_tokens().size(), 1u);
    // Comparing the whole set shows that the newly issued token was revoked and the stored one,
    // which both sessions now rely on, was spared.
    EXPECT_EQ(service.live_refresh_tokens(), live_before);
}

}  // namespace
}  // namespace vantoril::account
