// One HTTPS request against a loopback stand-in: a request that left this
// process is never reported as unsent, whatever came back.
#include <gtest/gtest.h>

#include "account/https_client.h"
#include "https_stand_in.h"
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

}  // namespace
}  // namespace vantoril::account
