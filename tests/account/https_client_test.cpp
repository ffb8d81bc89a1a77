// One HTTPS request against a loopback stand-in: a request that left this
// process is never reported as unsent, whatever came back.
#include <gtest/gtest.h>

#include <atomic>

#include "account/https_client.h"
#include "account/token_client.h"
#include "https_stand_in.h"
#include "support/run_program.h"
#include "platform/loopback.h"

namespace vantoril::account {
namespace {

TEST(HttpsRequest, AReplyThatCannotBeReadAfterTheRequestLeftIsAmbiguous) {
    test::StandInReply reply;
    test::HttpsStandIn service([&](const test::StandInRequest&) { return reply; });
    HttpClientSettings settings;
    settings.ca_file = service.ca_file();
    const HttpRequest post{"POST", service.origin() + "/oauth/token", {}, "grant_type=refresh_token"};

    struct Case {
        const char* what;
        std::string raw;
        bool drop;
    };
    for (const Case& c : {Case{"a status line curl cannot read", "HTTP/1.1 2x00 OK\r\nContent-Length: 0\r\n\r\n", false},
                          Case{"no HTTP at all", "hello\r\n\r\n", false},
                          Case{"a connection closed unanswered", "", true}}) {
        reply = test::StandInReply(200, "", {}, c.drop);
        reply.raw = c.raw;
        auto sent = send_http_request(settings, post);
        ASSERT_TRUE(std::holds_alternative<HttpFailure>(sent)) << c.what;
        EXPECT_EQ(std::get<HttpFailure>(sent), HttpFailure::Ambiguous) << c.what;
    }

    // Refused before sending: another scheme, or nobody listening.
    auto other_scheme = send_http_request(settings, {"POST", "http://127.0.0.1:1/oauth/token", {}, "x"});
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(other_scheme));
    EXPECT_EQ(std::get<HttpFailure>(other_scheme), HttpFailure::NotSent);
    std::string closed_origin;
    {
        auto listener = platform::LoopbackListener::bind_any_port();
        ASSERT_TRUE(listener.ok());
        closed_origin = "https://" + *listener->local_address();
    }
    auto nobody = send_http_request(settings, {"POST", closed_origin + "/oauth/token", {}, "x"});
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(nobody));
    EXPECT_EQ(std::get<HttpFailure>(nobody), HttpFailure::NotSent);
}


// A redirect comes back to the caller as it is: the sign-in client never
// sends a second request to where it points.
TEST(HttpsRequest, ARedirectIsReturnedAndNeverFollowed) {
    std::atomic<int> requests = 0;
    std::string origin;
    test::HttpsStandIn service([&](const test::StandInRequest&) {
        ++requests;
        return test::StandInReply(302, "", {{"Location", origin + "/elsewhere"}});
    });
    origin = service.origin();
    auto sent = send_http_request(product_http_settings(service.ca_file()),
                                  {"POST", origin + "/oauth/token", {}, "grant_type=refresh_token"});
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(sent));
    EXPECT_EQ(std::get<HttpResponse>(sent).status, 302);
    EXPECT_EQ(requests.load(), 1);
}

TEST(HttpsRequest, TheSignInClientIgnoresTheEnvironmentsProxy) {
    test::HttpsStandIn service([](const test::StandInRequest&) { return test::StandInReply(200, "{}"); });
    // A proxy that takes connections and never answers: a request sent to it fails.
    auto proxy = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(proxy.ok());
    const std::string proxy_url = "http://" + *proxy->local_address();
    test::ScopedEnv env;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, proxy_url);
    for (const char* name : {"no_proxy", "NO_PROXY"}) env.unset(name);
    const HttpRequest get{"GET", service.origin() + "/v1/devices", {}, {}};

    HttpClientSettings sign_in = product_http_settings(service.ca_file());
    EXPECT_TRUE(sign_in.direct);
    auto direct = send_http_request(sign_in, get);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(direct));
    EXPECT_EQ(std::get<HttpResponse>(direct).status, 200);

    // A client that allows proxies goes to the environment's one.
    HttpClientSettings proxied = sign_in;
    proxied.direct = false;
    proxied.connect_timeout_ms = 1000;
    proxied.request_timeout_ms = 1000;
    EXPECT_TRUE(std::holds_alternative<HttpFailure>(send_http_request(proxied, get)));
}

}  // namespace
}  // namespace vantoril::account
