// The token and revocation forms against a loopback stand-in of the account
// service: what is sent, how replies and failures are read.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "account/token_client.h"
#include "https_stand_in.h"
#include "support/loopback_http.h"

namespace vantoril::account {
namespace {

// Sends token and revocation forms to a service inside the test and checks both what arrives there
// and how the answer is classified. A client is built from the service's CA file, a form goes to
// an address under its origin, and the caller gets a variant holding either a parsed reply or a
// TokenRequestFailure. The success bodies come from token_body, which embeds this user object.
// State that a handler captures by reference is declared before the service, so it is destroyed
// after it. Forms that must stay unsent are proved by the service's own record of requests as well
// as by the result.
const std::string kUser = R"("user": {"subject": "user-00000001", "displayName": "Ana Lima"})";

// Both arguments are pasted into the JSON unescaped. A scope passed as a space, a backslash, the
// letter t and a space is therefore a JSON escape, which the client reads as space, tab, space.
std::string token_body(const std::string& token_type, const std::string& scope) {
    return R"({"access_token": "access-0001", "token_type": ")" + token_type +
           R"(", "expires_in": 3600, "refresh_token": "refresh-0001", "scope": ")" + scope + "\", " + kUser + "}";
}

TEST(TokenClient, RepliesAndFailuresAreClassified) {
    // The handler returns a copy of this object, read through a reference, so assigning to it
    // before a request decides what that request gets back.
    test::StandInReply reply;
    test::HttpsStandIn service([&](const test::StandInRequest&) { return reply; });
    const auto client = product_http_settings(service.ca_file());
    const FormPairs refresh{{"grant_type", "refresh_token"}, {"client_id", "polvane"}, {"refresh_token", "r-000001"}};
    const std::string url = service.origin() + "/oauth/token";

    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<TokenRequestFailure> failure;  // none: a reply
    };
    using F = TokenRequestFailure;
    // An OAuth error code is read only with some statuses: invalid_grant gives InvalidGrant with
    // 400, but Unavailable with 429, 503 or 302. The token type is compared with its case, so
    // "bearer" makes a 200 reply unusable, and so does a scope of white space alone.
    for (const Case& c : {
             Case{"bearer", 200, token_body("Bearer", "identity.basic"), std::nullopt},
             Case{"lower-case bearer", 200, token_body("bearer", "identity.basic"), F::Unavailable},
             Case{"no scope", 200, token_body("Bearer", " \\t "), F::Unavailable},
             Case{"unreadable 200", 200, "<html>", F::Unavailable},
             Case{"invalid_grant", 400, R"({"error": "invalid_grant"})", F::InvalidGrant},
             Case{"invalid_client", 401, R"({"error":"invalid_client"})", F::InvalidClient},
             Case{"revoked", 400, R"({"error": "revoked"})", F::Revoked},
             Case{"another code", 400, R"({"error": "invalid_scope"})", F::OtherOAuthError},
             Case{"400 not JSON", 400, "not json", F::Unavailable},
             Case{"429", 429, R"({"error": "invalid_grant"})", F::Unavailable},
             Case{"503", 503, R"({"error": "invalid_grant"})", F::Unavailable},
             Case{"302", 302, R"({"error": "invalid_grant"})", F::Unavailable},
         }) {
        reply = test::StandInReply(c.status, c.body);
        auto got = request_product_tokens(client, url, refresh);
        if (!c.failure) {
            // The assertion has to stop the test here, because std::get on the other alternative
            // throws and would hide which case failed.
            ASSERT_TRUE(std::holds_alternative<TokenReply>(got)) << c.what;
            const TokenReply& r = std::get<TokenReply>(got);
            EXPECT_EQ(r.access_token, "access-0001");
            EXPECT_EQ(r.refresh_token, "refresh-0001");
            EXPECT_EQ(r.expires_in, 3600u);
            EXPECT_EQ(r.subject, "user-00000001");
            EXPECT_EQ(r.display_name, "Ana Lima");
            // Leaves before the failure checks, which dereference c.failure; it is empty for a
            // case that expects a reply.
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<TokenRequestFailure>(got)) << c.what;
        EXPECT_EQ(std::get<TokenRequestFailure>(got), *c.failure) << c.what;
    }
}

TEST(TokenClient, ScopesSplitAtAsciiWhiteSpace) {
    EXPECT_EQ(split_scopes("  identity.basic   workspace.directory.read  "),
              (std::vector<std::string>{"identity.basic", "workspace.directory.read"}));
    // Tab, line feed, form feed and carriage return each separate scopes, just as the space does.
    EXPECT_EQ(split_scopes("a\tb\nc\fd\re"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Separators alone give an empty list, not a list with empty strings in it.
    EXPECT_TRUE(split_scopes(" \t\n").empty());
}

TEST(TokenClient, TheThreeFormsAreSentInTheirOrderWithTheClientsHeaders) {
    // Guards the list that the handler fills, since the service may call it from a thread other
    // than the test's.
    std::mutex lock;
    std::vector<test::StandInRequest> seen;
    test::HttpsStandIn service([&](const test::StandInRequest& r) {
        std::lock_guard guard(lock);
        seen.push_back(r);
        return test::StandInReply(200, token_body("Bearer", "identity.basic"));
    });
    auto tokens = build_product_http_client(service.ca_file());
    ASSERT_TRUE(tokens);
    const std::string token_url = service.origin() + "/oauth/token";
    EXPECT_TRUE(std::holds_alternative<TokenReply>(
        tokens->exchange_code({token_url, "polvane", "http://127.0.0.1:5000/oauth/callback", "code-1", "verifier-1"})));
    EXPECT_TRUE(std::holds_alternative<TokenReply>(tokens->refresh({token_url, "polvane", "refresh-1"})));
    // The service answers the revocation with a token body too, and the result is still Revoked: a
    // 200 is enough, whatever the body holds.
    EXPECT_TRUE(std::holds_alternative<Revoked>(
        tokens->revoke({service.origin() + "/oauth/revoke", "polvane", "refresh-1"})));

    std::lock_guard guard(lock);
    // Stops the test if a request is missing, because the checks below index the first three
    // entries.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.headers.at("user-agent"), "Polvane-native-oauth/1");
        EXPECT_EQ(r.headers.at("accept"), "application/json");
        EXPECT_EQ(r.headers.at("cache-control"), "no-store");
        EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
    }
    EXPECT_EQ(seen[0].path(), "/oauth/token");
    // The pairs keep their order, and the redirect address is percent-encoded as a form value: ":"
    // becomes %3A and "/" becomes %2F.
    EXPECT_EQ(seen[0].body,
              "grant_type=authorization_code&client_id=polvane&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Foauth%"
              "2Fcallback&code=code-1&code_verifier=verifier-1");
    EXPECT_EQ(seen[1].body, "grant_type=refresh_token&client_id=polvane&refresh_token=refresh-1");
    EXPECT_EQ(seen[2].path(), "/oauth/revoke");
    EXPECT_EQ(seen[2].body, "token=refresh-1&client_id=polvane");
}

TEST(TokenClient, UnusableAddressesAndFormsAreNeverSent) {
    std::atomic<int> requests = 0;
    test::HttpsStandIn service([&](const test::StandInRequest&) {
        ++requests;
        return test::StandInReply(200, "{}");
    });
    const auto client = product_http_settings(service.ca_file());
    const std::string origin = service.origin();
    // A usable form, so that in the cases taking it the address alone is the reason for refusal.
    const FormPairs two{{"token", "t-000001"}, {"client_id", "polvane"}};
    struct Case {
        const char* what;
        std::string url;
        FormPairs pairs;
    };
    // By the estimate 3 * (names + values) + 2 * pairs, the last form counts 3 * (5 + 21845 + 9 +
    // 1) + 2 * 2 = 65,584 and is refused, although its encoded text would be about a third of
    // that.
    for (const Case& c : {
             Case{"http scheme", "http://127.0.0.1:1/oauth/token", two},
             Case{"a query", origin + "/oauth/token?x=1", two},
             Case{"a fragment", origin + "/oauth/token#x", two},
             Case{"a user", "https://u:p@127.0.0.1:1/oauth/token", two},
             Case{"no path", origin, two},
             Case{"too long", origin + "/" + std::string(2048, 'a'), two},
             Case{"one pair", origin + "/oauth/revoke", {{"token", "t"}}},
             Case{"six pairs", origin + "/oauth/revoke", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}},
             Case{"form too large", origin + "/oauth/revoke", {{"token", std::string(21845, 't')}, {"client_id", "p"}}},
         }) {
        auto posted = post_token_form(client, c.url, c.pairs);
        ASSERT_TRUE(std::holds_alternative<TokenRequestFailure>(posted)) << c.what;
        EXPECT_EQ(std::get<TokenRequestFailure>(posted), TokenRequestFailure::NotSent) << c.what;
    }
    // Covers the cases that point at the service's origin. The two that name port 1 could not
    // raise this count, so for them the NotSent result is the evidence.
    EXPECT_EQ(requests.load(), 0);
    // A form whose size estimate is exactly 65,536 is still sent: 3 * (5 + 21829 + 9 + 1) + 2 * 2.
    EXPECT_TRUE(std::holds_alternative<HttpResponse>(
        post_token_form(client, origin + "/oauth/revoke", {{"token", std::string(21829, 't')}, {"client_id", "p"}})));
    EXPECT_EQ(requests.load(), 1);
}

TEST(TokenClient, PlainHttpReachesOnlyTheLoopbackAddressAndOnlyWhenAdmitted) {
    test::LoopbackHttpServer local;
    local.answer("/oauth/token", {200, token_body("Bearer", "identity.basic")});
    const FormPairs refresh{{"grant_type", "refresh_token"}, {"client_id", "polvane"}, {"refresh_token", "r-000001"}};
    const std::string url = local.address() + "/oauth/token";

    HttpClientSettings client = product_http_settings(std::nullopt);
    // Plain HTTP is off in the product settings and has to be switched on by hand, as done below.
    EXPECT_FALSE(client.admit_loopback_http);
    auto refused = request_product_tokens(client, url, refresh);
    ASSERT_TRUE(std::holds_alternative<TokenRequestFailure>(refused));
    EXPECT_EQ(std::get<TokenRequestFailure>(refused), TokenRequestFailure::NotSent);
    EXPECT_TRUE(local.requested().empty());

    client.admit_loopback_http = true;
    // Same port and path as the accepted address, but with a host name. It is refused even with
    // the flag on.
    const std::string by_name = "http://localhost:" + std::to_string(local.port()) + "/oauth/token";
    auto named = request_product_tokens(client, by_name, refresh);
    ASSERT_TRUE(std::holds_alternative<TokenRequestFailure>(named));
    EXPECT_EQ(std::get<TokenRequestFailure>(named), TokenRequestFailure::NotSent);
    EXPECT_TRUE(local.requested().empty());

    EXPECT_TRUE(std::holds_alternative<TokenReply>(request_product_tokens(client, url, refresh)));
    // Exactly one entry: the two refused calls left no trace at the server, and the accepted one
    // was sent once.
    EXPECT_EQ(local.requested(), std::vector<std::string>{"/oauth/token"});
}

}  // namespace
}  // namespace vantoril::account
