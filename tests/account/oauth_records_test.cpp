// The OAuth error reply of the account service.
#include <gtest/gtest.h>

#include <string>

#include "account/oauth_records.h"

namespace vantoril::account {
namespace {

TEST(OAuthErrorReply, Forms) {
    struct Case {
        std::string body;
        std::string result;
    };
    for (const auto& c : {
             Case{R"({"error": "invalid_grant", "error_description": "expired"})", "invalid_grant"},
             Case{"{}", "missing field `error` at line 1 column 2"},
             Case{R"({"error": null})", "invalid type: null, expected a string at line 1 column 15"},
             Case{R"(["revoked"])", "revoked"},
             Case{R"([])", "invalid length 0, expected struct WireOAuthError with 1 element at line 1 column 2"},
             Case{R"(["a", "b"])", "trailing characters at line 1 column 7"},
             Case{R"({"error": "a"}{"error": "b"})", "trailing characters at line 1 column 15"},
             Case{"{\"error\": \"a\"}  \n", "a"},
             Case{R"({"error": "a", "error": "b"})", "duplicate field `error` at line 1 column 22"},
             Case{"not json", "expected ident at line 1 column 2"}, Case{"<html>", "expected value at line 1 column 1"},
             Case{"\"invalid_grant\"", "invalid type: string \"invalid_grant\", expected struct WireOAuthError at line 1 column 15"},
         }) {
        auto r = read_wire_oauth_error(c.body);
        EXPECT_EQ(r ? r->error : r.error(), c.result) << c.body;
    }
}

}  // namespace
}  // namespace vantoril::account
