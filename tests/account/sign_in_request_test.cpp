// The PKCE authorization request and the checks of the loopback callback.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "account/callback_listener.h"
#include "account/sign_in_request.h"
#include "platform/browser.h"
#include "platform/job.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::account {
namespace {

ProductLoginConfig config() {
    return build_default_product_login_config("https://accounts.test", "polvane", "production");
}

// Fills spans with 0, 1, 2 and so on. The counter lives in the closure and carries on between
// calls, so two draws from one source differ, while each new counting_random() starts again at 0
// and makes the results repeatable.
RandomSource counting_random() {
    return [n = std::uint8_t{0}](std::span<std::uint8_t> bytes) mutable {
        for (auto& b : bytes) b = n++;
        return true;
    };
}

TEST(AuthorizationRequest, UrlCarriesPkceChallengeAndEncodedValues) {
    ProductLoginConfig c = config();
    add_workspace_scopes(c);
    auto built = build_authorization_request(c, "http://127.0.0.1:4711/oauth/callback", 1000, counting_random(), sha256_digest_function());
    ASSERT_TRUE(std::holds_alternative<AuthorizationRequest>(built));
    const auto& r = std::get<AuthorizationRequest>(built);
    // 43 characters is the unpadded base64url length of 32 bytes: 256 bits at 6 bits a character,
    // rounded up.
    EXPECT_EQ(r.attempt.expected_state.size(), 43u);
    EXPECT_EQ(r.attempt.code_verifier.size(), 43u);
    // Guards against one draw being used for both: the state travels in the authorization URL,
    // whereas the verifier must appear there only as its hash.
    EXPECT_NE(r.attempt.expected_state, r.attempt.code_verifier);
    // The attempt lives 300 units from the given time: 1000 + 300.
    EXPECT_EQ(r.attempt.deadline, 1300u);
    EXPECT_EQ(r.attempt.expected_port, 4711);
    // The hash is taken over the 43-character verifier text, not over the random bytes it encodes,
    // as S256 requires.
    const std::string challenge = encode_base64url(sha256_bytes(r.attempt.code_verifier));
    // The whole string is compared, so parameter order is fixed too. Spaces between scopes become
    // %20 rather than a plus sign, and the colons and slashes of the redirect are escaped.
    EXPECT_EQ(r.url, "https://accounts.test/oauth/authorize?response_type=code&client_id=polvane&environment=production"
                     "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Foauth%2Fcallback"
                     "&scope=identity.basic%20workspace.directory.read%20workspace.device.write%20"
                     "workspace.registration.write%20workspace.presence.write&state=" +
                         r.attempt.expected_state + "&code_challenge=" + challenge + "&code_challenge_method=S256");

    // An endpoint that already has a query must be extended with an ampersand; a second question
    // mark would make the parameters part of the tenant value.
    c.authorization_endpoint = "https://accounts.test/oauth/authorize?tenant=a";
    auto appended = build_authorization_request(c, "http://127.0.0.1:4711/oauth/callback", 1000, counting_random(), sha256_digest_function());
    EXPECT_TRUE(std::get<AuthorizationRequest>(appended).url.starts_with(
        "https://accounts.test/oauth/authorize?tenant=a&response_type=code&"));
}

TEST(AuthorizationRequest, RefusesUnusableValues) {
    using F = AuthorizationRequestFailure;
    struct Case {
        std::string redirect;
        std::uint64_t now;
        F failure;
    };
    // The redirect must be plain http on a literal loopback address, with a port free of leading
    // zeros and at most 65535, the exact path and no query. The last row has a good redirect but a
    // late clock: UINT64_MAX - 299 plus the 300 of lifetime would wrap to 0, so the largest time
    // that still fits is UINT64_MAX - 300.
    for (const Case& c : {Case{"http://localhost:4711/oauth/callback", 0, F::RedirectUnusable},
                          Case{"http://127.0.0.1:04711/oauth/callback", 0, F::RedirectUnusable},
                          Case{"http://127.0.0.1:65536/oauth/callback", 0, F::RedirectUnusable},
                          Case{"http://127.0.0.1:4711//oauth/callback", 0, F::RedirectUnusable},
                          Case{"http://127.0.0.1:4711/oauth/callback?x=1", 0, F::RedirectUnusable},
                          Case{"https://127.0.0.1:4711/oauth/callback", 0, F::RedirectUnusable},
                          Case{"http://127.0.0.1:4711/oauth/callback", UINT64_MAX - 299, F::DeadlineOverflow}}) {
        auto built = build_authorization_request(config(), c.redirect, c.now, counting_random(), sha256_digest_function());
        // Checked with ASSERT because std::get on the wrong alternative throws, which would hide
        // which case failed.
        ASSERT_TRUE(std::holds_alternative<F>(built)) << c.redirect;
        EXPECT_EQ(std::get<F>(built), c.failure) << c.redirect;
    }
    // The IPv6 loopback address and port 1 are acceptable, so the request gets as far as the
    // random source and its failure is the one reported.
    auto failing = build_authorization_request(config(), "http://[::1]:1/oauth/callback", 0,
                                               [](std::span<std::uint8_t>) { return false; }, sha256_digest_function());
    EXPECT_EQ(std::get<F>(failing), F::RandomFailed);
    struct DigestCase {
        const char* what;
        DigestFunction digest;
    };
    // A digest can report failure, return 3 bytes where SHA-256 has 32, or hold no function at
    // all. All three must give the same failure, so no URL is built around a bad challenge.
    for (const DigestCase& d : {DigestCase{"a digest that fails", [](std::string_view) { return std::optional<std::string>(); }},
                                DigestCase{"a short digest", [](std::string_view) { return std::optional<std::string>("abc"); }},
                                DigestCase{"no digest", DigestFunction()}}) {
        auto built = build_authorization_request(config(), "http://127.0.0.1:1/oauth/callback", 0, counting_random(), d.digest);
        ASSERT_TRUE(std::holds_alternative<F>(built)) << d.what;
        EXPECT_EQ(std::get<F>(built), F::DigestFailed) << d.what;
    }
    ProductLoginConfig bad = config();
    // The redirect, random source and digest are all good here, which leaves the capitalised
    // environment name as the only cause of refusal.
    bad.environment = "Development";
    EXPECT_EQ(std::get<F>(build_authorization_request(bad, "http://127.0.0.1:1/oauth/callback", 0, counting_random(), sha256_digest_function())),
              F::ConfigurationUnusable);
}

// Each block starts again from an accepted config() and changes one field, so a refusal can only
// come from that change.
TEST(LoginConfiguration, Rules) {
    EXPECT_TRUE(validate_product_login_config(config()));
    ProductLoginConfig c = config();
    // User information before the host is refused even though the scheme and host are unchanged.
    c.token_endpoint = "https://user@accounts.test/oauth/token";
    EXPECT_FALSE(validate_product_login_config(c));
    c = config();
    // Repeats a scope the configuration already holds; duplicates are refused.
    c.scopes.push_back("identity.basic");
    EXPECT_FALSE(validate_product_login_config(c));
    c = config();
    // Replaces the whole list, so identity.basic is gone and a workspace scope alone is not
    // enough.
    c.scopes = {"workspace.directory.read"};
    EXPECT_FALSE(validate_product_login_config(c));
    c = config();
    c.client_id = "po";
    EXPECT_FALSE(validate_product_login_config(c));
}

struct CallbackFixture : ::testing::Test {
    // Builds a fresh attempt with a deadline of 1300. As the random source restarts each time,
    // every attempt made here has the same state and verifier.
    SignInAttempt attempt() {
        auto built = build_authorization_request(config(), "http://127.0.0.1:4711/oauth/callback", 1000,
                                                 counting_random(), sha256_digest_function());
        return std::move(std::get<AuthorizationRequest>(built).attempt);
    }
    // Runs one callback against a new attempt. The default time of 1001 is well inside the
    // deadline, so cases that leave it alone are judged on the query only.
    std::variant<AuthorizationCode, CallbackFailure> accept(std::string query, std::uint64_t now = 1001) {
        SignInAttempt a = attempt();
        // Copied before the callback is evaluated, since consuming an attempt empties its
        // expected_state.
        state = a.expected_state;
        // Puts the real state wherever the query says STATE. The search restarts from the
        // beginning after each replacement, so it ends only because the generated state does not
        // itself contain that word.
        for (std::size_t at; (at = query.find("STATE")) != std::string::npos;) query.replace(at, 5, state);
        return accept_authorization_callback(a, "http://127.0.0.1:4711/oauth/callback?" + query, now);
    }
    std::string state;
};

TEST_F(CallbackFixture, AcceptsOneCodeWithTheRightState) {
    // Dots, hyphens and underscores are legal in a code and must come through unchanged.
    auto r = accept("code=abc.DEF-1_2&state=STATE");
    ASSERT_TRUE(std::holds_alternative<AuthorizationCode>(r));
    EXPECT_EQ(std::get<AuthorizationCode>(r).code, "abc.DEF-1_2");
    EXPECT_EQ(std::get<AuthorizationCode>(r).verifier.size(), 43u);
    // The redirect is handed on without the callback's query, in the same form the authorization
    // request was built with.
    EXPECT_EQ(std::get<AuthorizationCode>(r).redirect_uri, "http://127.0.0.1:4711/oauth/callback");
}

TEST_F(CallbackFixture, RefusesEveryMalformedOrForeignCallback) {
    using F = CallbackFailure;
    struct Case {
        std::string query;
        F failure;
    };
    // STATEx expands to the right state plus one character, so matching a prefix is not enough. A
    // code with a plus sign or an escaped slash is malformed, as are repeated, unknown, empty or
    // valueless parameters. A code and an error together are malformed, while an error alone with
    // the right state counts as a refusal by the service.
    for (const Case& c : {Case{"code=abc&state=wrong", F::StateMismatch},
                          Case{"code=abc&state=STATEx", F::StateMismatch},
                          Case{"code=abc", F::Malformed},
                          Case{"code=a+b&state=STATE", F::Malformed},
                          Case{"code=abc&state=STATE&extra=1", F::Malformed},
                          Case{"code=abc&code=abd&state=STATE", F::Malformed},
                          Case{"code=&state=STATE", F::Malformed},
                          Case{"code=abc&error=access_denied&state=STATE", F::Malformed},
                          Case{"error=access_denied&error_description=no%20thanks&state=STATE", F::ServiceRefused},
                          Case{"code=a%2Fb&state=STATE", F::Malformed},
                          Case{"code=abc&state=STATE&flag", F::Malformed}}) {
        auto r = accept(c.query);
        ASSERT_TRUE(std::holds_alternative<F>(r)) << c.query;
        EXPECT_EQ(std::get<F>(r), c.failure) << c.query;
    }
    // The deadline itself is already too late: 1300 fails, so the last accepted time is 1299.
    EXPECT_EQ(std::get<F>(accept("code=abc&state=STATE", 1300)), F::DeadlineElapsed);
}

TEST_F(CallbackFixture, AnAttemptIsConsumedByItsFirstCallback) {
    SignInAttempt a = attempt();
    const std::string url = "http://127.0.0.1:4711/oauth/callback?code=abc&state=" + a.expected_state;
    EXPECT_TRUE(std::holds_alternative<AuthorizationCode>(accept_authorization_callback(a, url, 1001)));
    // The same URL now reports AlreadyConsumed rather than StateMismatch, although the stored
    // state has been emptied; the consumed flag therefore has to take precedence over the state
    // comparison.
    EXPECT_EQ(std::get<CallbackFailure>(accept_authorization_callback(a, url, 1001)), CallbackFailure::AlreadyConsumed);
    EXPECT_TRUE(a.code_verifier.empty());
    EXPECT_TRUE(a.expected_state.empty());
}

// Assigning over an attempt or a code takes every field of the other.
TEST(SignInSecrets, AnAssignmentOverAHeldSecretTakesTheOthersWhole) {
    SignInAttempt attempt;
    attempt.expected_state = std::string(40, 's');
    attempt.code_verifier = std::string(64, 'v');
    SignInAttempt other;
    other.expected_host = "127.0.0.1";
    other.expected_port = 4711;
    other.expected_path = "/oauth/callback";
    other.redirect_uri = "http://127.0.0.1:4711/oauth/callback";
    other.expected_state = std::string(40, 'S');
    // Same length as the verifier it replaces but a different letter, so stale contents cannot
    // pass for the new ones.
    other.code_verifier = std::string(64, 'V');
    other.deadline = 99;
    other.consumed = true;
    other.cancelled = true;
    attempt = std::move(other);
    EXPECT_EQ(attempt.expected_host, "127.0.0.1");
    EXPECT_EQ(attempt.expected_port, 4711);
    EXPECT_EQ(attempt.expected_path, "/oauth/callback");
    EXPECT_EQ(attempt.redirect_uri, "http://127.0.0.1:4711/oauth/callback");
    EXPECT_EQ(attempt.expected_state, std::string(40, 'S'));
    EXPECT_EQ(attempt.code_verifier, std::string(64, 'V'));
    EXPECT_EQ(attempt.deadline, 99u);
    EXPECT_TRUE(attempt.consumed);
    EXPECT_TRUE(attempt.cancelled);

    AuthorizationCode code;
    code.code = std::string(48, 'c');
    code.verifier = std::string(64, 'v');
    AuthorizationCode next;
    // Much shorter than the 48 characters it replaces, so any remainder of the old code would
    // break the comparison.
    next.code = "abc";
    next.verifier = std::string(64, 'V');
    next.redirect_uri = "http://127.0.0.1:4711/oauth/callback";
    code = std::move(next);
    EXPECT_EQ(code.code, "abc");
    EXPECT_EQ(code.verifier, std::string(64, 'V'));
    EXPECT_EQ(code.redirect_uri, "http://127.0.0.1:4711/oauth/callback");
}

TEST(CallbackHead, OnlyAnExactLoopbackCallbackPasses) {
    const std::string host = "Host: 127.0.0.1:4711\r\n";
    struct Case {
        std::string head;
        // The string is the raw query of an accepted request; the int is the HTTP status for a
        // refused one.
        std::variant<std::string, int> result;
    };
    // Only a wrong path gives 404; every other refusal gives 400. Exactly one Host header is
    // needed, with the literal address and port, so even an identical second one fails. A
    // Content-Length of 0 is allowed, but not 00, and neither is a transfer encoding. A missing
    // query and an empty one are both refused. The literal after \x01 is split because the b is a
    // hex digit and would otherwise be read as part of the escape.
    for (const Case& c : {
             Case{"GET /oauth/callback?code=a&state=b HTTP/1.1\r\n" + host + "\r\n", std::string("code=a&state=b")},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", std::string("a=1")},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n" + host + "Content-Length: 00\r\n\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 400},
             Case{"GET /oauth/callback HTTP/1.1\r\n" + host + "\r\n", 400},
             Case{"GET /oauth/callback? HTTP/1.1\r\n" + host + "\r\n", 400},
             Case{"GET /other?a=1 HTTP/1.1\r\n" + host + "\r\n", 404},
             Case{"get /oauth/callback?a=1 HTTP/1.1\r\n" + host + "\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.0\r\n" + host + "\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\nHost: localhost:4711\r\n\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n" + host + host + "\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n" + host + "X-Bad: a\x01" + "b\r\n\r\n", 400},
             Case{"GET /oauth/callback?a=1 HTTP/1.1\r\n" + host + "Bad Name: x\r\n\r\n", 400},
         }) {
        EXPECT_EQ(evaluate_callback_head(c.head, 4711), c.result) << c.head;
    }
}

TEST(CallbackReply, FixedPlainTextPages) {
    // The Content-Length must match the body: "Authorization received. Return to Polvane." is 42
    // bytes, so a change of wording needs a new number here.
    EXPECT_EQ(callback_reply(200),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 42\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\nAuthorization received. Return to Polvane.");
    // A status without a page of its own keeps its number but takes the Bad Request reason and the
    // rejection text.
    EXPECT_TRUE(callback_reply(418).starts_with("HTTP/1.1 418 Bad Request\r\n"));
    EXPECT_TRUE(callback_reply(418).ends_with("The callback request was rejected."));
}

TEST(Base64Url, NoPaddingAndUrlAlphabet) {
    // The 16 bits split into 111110, 111111 and 1111 padded with 00, which is 62, 63 and 60, or
    // "-", "_" and "8". Standard base64 would give "+/8=".
    EXPECT_EQ(encode_base64url(std::string_view("\xfb\xff", 2)), "-_8");
    EXPECT_EQ(encode_base64url(std::string_view("")), "");
    EXPECT_EQ(percent_encode_component("a b/~"), "a%20b%2F~");
    EXPECT_EQ(percent_decode_component("a%20b"), std::optional<std::string>("a b"));
    // An escape cut short makes the whole decode fail instead of passing through as text.
    EXPECT_EQ(percent_decode_component("a%2"), std::nullopt);
    // A plus sign is refused rather than read as a space, matching the malformed code=a+b callback
    // above.
    EXPECT_EQ(percent_decode_component("a+b"), std::nullopt);
}

// The browser an opener starts is the desktop's: a job of this program that
// closes meanwhile (a plugin check, a version probe) must leave it running.
TEST(BrowserOpeners, TheBrowserOutlivesAJobThatCloses) {
    struct Case {
        const char* what;
        // Serves as the argument of sleep and as the key for finding that process again, so each
        // case has its own and cannot count the other's browser.
        std::string marker;
        std::function<bool(const std::string&)> open;
    };
    const Case cases[] = {
        {"sign-in", test::own_sleep_marker("125"), system_sign_in_services().open_browser},
        {"link", test::own_sleep_marker("375"), [](const std::string& url) { return platform::open_in_browser(url).ok(); }},
    };
    // The fake xdg-open exits at once and orphans its sleep. As a subreaper this process inherits
    // such orphans, which puts the browser among its own children while the job is stopped.
    ASSERT_TRUE(platform::become_child_subreaper());
    test::TempDir bin;
    // Like a browser: xdg-open starts it and ends at once.
    test::write_file(std::filesystem::path(bin.path()) / "xdg-open", "#!/bin/sh\nsleep \"$SLEEP\" &\nexit 0\n");
    // Without the execute bit a PATH search would pass over the script and could reach a real
    // xdg-open in /usr/bin.
    std::filesystem::permissions(std::filesystem::path(bin.path()) / "xdg-open", std::filesystem::perms::owner_all);
    for (const Case& c : cases) {
        test::ScopedEnv env;
        // The temporary directory comes first so that its xdg-open wins; the system directories
        // stay because the script needs sleep.
        env.set("PATH", bin.path() + ":/usr/bin:/bin");
        env.set("SLEEP", c.marker);
        ASSERT_TRUE(c.open("https://accounts.test/oauth/authorize")) << c.what;
        const std::vector<std::string> browser = {"sleep", c.marker};
        // The script puts sleep in the background, so the opener can return before it is running.
        // Waiting for it here keeps the later count from failing for that reason.
        ASSERT_TRUE(test::wait_until([&] { return test::processes_running(browser).size() == 1; })) << c.what;
        {
            // The inner scope makes the job go through both its explicit stop and its destruction
            // before the browser is counted.
            auto job = platform::Job::create();
            ASSERT_TRUE(job) << job.error();
            ASSERT_TRUE(job->stop_process_job());
        }
        const auto left = test::processes_running(browser);
        // An EXPECT, so the loop after it still ends the sleep that was left running on purpose.
        EXPECT_EQ(left.size(), 1u) << c.what << ": a closing job ended the browser";
        for (pid_t pid : left) ::kill(pid, SIGKILL);
    }
}

}  // namespace
}  // namespace vantoril::account
