// The replies of the account service's OAuth endpoints.
#include <gtest/gtest.h>

#include <string>

#include "account/oauth_records.h"
#include "account/token_client.h"
#include "json/text_reader.h"

namespace vantoril::account {
namespace {

// Feeds literal reply texts to the wire readers and compares each outcome, record or refusal, with
// one expected string. Error replies and token replies are read from text, so their refusals end
// in a line and column; the user is also read from an already parsed JSON value, where no position
// is left to report. The last test moves from shape to meaning: it builds TokenReply values in
// code and asks validate_token_reply which of them may become a stored record. The tests share no
// state, and a failing table row prints its body or name.
TEST(OAuthErrorReply, Forms) {
    struct Case {
        std::string body;
        std::string result;
    };
    for (const auto& c : {
             // The column shows where reading stopped. In {"error": null} the null fills columns
             // 11 to 14 and the refusal names 15, the character after it, while an array in that
             // place is named at its opening bracket, 11. A repeated key is refused at its closing
             // quote, 22, before its value. The text not json fails at column 2 because its n
             // could still begin null.
             Case{R"({"error": "invalid_grant", "error_description": "expired"})", "invalid_grant"},
             Case{"{}", "missing field `error` at line 1 column 2"},
             Case{R"({"error": null})", "invalid type: null, expected a string at line 1 column 15"},
             Case{R"(["revoked"])", "revoked"},
             Case{R"([])", "invalid length 0, expected struct WireOAuthError with 1 element at line 1 column 2"},
             Case{R"(["a", "b"])", "trailing characters at line 1 column 7"},
             Case{R"({"error": "a"}{"error": "b"})", "trailing characters at line 1 column 15"},
             Case{"{\"error\": \"a\"}  \n", "a"},
             Case{R"({"error": "a", "error": "b"})", "duplicate field `error` at line 1 column 22"},
             Case{R"({"Error": "invalid_grant"})", "missing field `error` at line 1 column 26"},
             Case{R"({"error_uri": {"a": [1, {"b": null}]}, "error": "invalid_client"})", "invalid_client"},
             Case{R"({"error": 5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
             Case{R"({"error": ["invalid_grant"]})", "invalid type: sequence, expected a string at line 1 column 11"},
             Case{R"([5])", "invalid type: integer `5`, expected a string at line 1 column 3"},
             Case{" \n{\"error\": \"x\"}", "x"},
             Case{"null", "invalid type: null, expected struct WireOAuthError at line 1 column 4"},
             Case{"", "EOF while parsing a value at line 1 column 0"},
             Case{"not json", "expected ident at line 1 column 2"}, Case{"<html>", "expected value at line 1 column 1"},
             Case{"\"invalid_grant\"", "invalid type: string \"invalid_grant\", expected struct WireOAuthError at line 1 column 15"},
         }) {
        auto r = read_wire_oauth_error(c.body);
        // r->error is the code field of a record that was read, while r.error() is the text of a
        // refusal; a row expects one or the other in the same string.
        EXPECT_EQ(r ? r->error : r.error(), c.result) << c.body;
    }
}

// A successful token reply: the record as "access|type|expiry|refresh|scope|subject|name".
std::string shown(const Result<WireTokenResponse>& r) {
    // A refusal passes through unchanged, so the table can hold accepted and refused bodies side
    // by side.
    if (!r) return r.error();
    // An empty field leaves two bars together: an empty scope shows as rt||u1.
    return r->access_token + "|" + r->token_type + "|" + std::to_string(r->expires_in) + "|" + r->refresh_token + "|" +
           r->scope + "|" + r->user.subject + "|" + r->user.display_name;
}

TEST(TokenReply, Forms) {
    const std::string user = R"("user": {"subject": "u1", "displayName": "Ana"})";
    // The members stand without outer braces so that a row can append to them or cut the user off.
    // Their 154 characters fix the columns below: the opening brace is at 1, the closing one at
    // 156, and an x after a space at 158.
    const std::string all =
        R"("access_token": "at", "token_type": "Bearer", "expires_in": 3600, "refresh_token": "rt", "scope": "s1 s2", )" +
        user;
    struct Case {
        std::string body;
        std::string result;
    };
    // A string given for expires_in fills columns 57 to 62 and is refused at 63, the character
    // after it. 1.5 and -1 are refused at their own last characters, 59 and 58. The largest
    // unsigned 64-bit value is still read here; the limit on a lifetime belongs to
    // validate_token_reply.
    for (const auto& c : {
             Case{"{" + all + "}", "at|Bearer|3600|rt|s1 s2|u1|Ana"},
             // Keys in any order; an extra key (an identity token) and an extra user key are skipped.
             Case{R"({"user": {"email": "a@b", "displayName": "Ana", "subject": "u1"}, "scope": "", "id_token": {"x": [1]},
                 "refresh_token": "rt", "expires_in": 18446744073709551615, "token_type": "t", "access_token": "at"})",
                  "at|t|18446744073709551615|rt||u1|Ana"},
             Case{R"(["at", "Bearer", 0, "rt", "s", ["u1", "Ana"]])", "at|Bearer|0|rt|s|u1|Ana"},
             // Missing members, the first in declared order named.
             Case{R"({"access_token": "at", "token_type": "t", "expires_in": 1, "scope": "s", )" + user + "}",
                  "missing field `refresh_token` at line 1 column 121"},
             Case{R"({"access_token": "at", "token_type": "t", "expires_in": 1, "refresh_token": "r"})",
                  "missing field `scope` at line 1 column 80"},
             Case{"{}", "missing field `access_token` at line 1 column 2"},
             Case{"{" + all.substr(0, all.find(", \"user\"")) + R"(, "user": {"subject": "u1"}})",
                  "missing field `displayName` at line 1 column 133"},
             Case{"{" + all + R"(, "scope": "again"})", "duplicate field `scope` at line 1 column 164"},
             // Key case matters: `displayname` is an unknown (skipped) key of the user.
             Case{"{" + all.substr(0, all.find(", \"user\"")) + R"(, "user": {"subject": "u1", "displayname": "A"}})",
                  "missing field `displayName` at line 1 column 153"},
             // Value types.
             Case{R"({"access_token": "at", "token_type": "t", "expires_in": "3600"})",
                  "invalid type: string \"3600\", expected u64 at line 1 column 63"},
             Case{R"({"access_token": "at", "token_type": "t", "expires_in": 1.5})",
                  "invalid type: floating point `1.5`, expected u64 at line 1 column 59"},
             Case{R"({"access_token": "at", "token_type": "t", "expires_in": -1})",
                  "invalid value: integer `-1`, expected u64 at line 1 column 58"},
             Case{R"({"access_token": null})", "invalid type: null, expected a string at line 1 column 22"},
             Case{R"({"user": "u1"})", "invalid type: string \"u1\", expected struct WireUser at line 1 column 14"},
             // Array forms.
             Case{R"(["at", "Bearer", 0, "rt", "s"])",
                  "invalid length 5, expected struct WireTokenResponse with 6 elements at line 1 column 30"},
             Case{R"([])", "invalid length 0, expected struct WireTokenResponse with 6 elements at line 1 column 2"},
             Case{R"(["at", "Bearer", 0, "rt", "s", ["u1", "Ana"], 1])", "trailing characters at line 1 column 47"},
             Case{R"(["at", "Bearer", 0, "rt", "s", ["u1"]])",
                  "invalid length 1, expected struct WireUser with 2 elements at line 1 column 37"},
             // Other values and the whole text.
             Case{"null", "invalid type: null, expected struct WireTokenResponse at line 1 column 4"},
             Case{"{" + all + "} x", "trailing characters at line 1 column 158"},
         }) {
        EXPECT_EQ(shown(read_wire_token_response(c.body)), c.result) << c.body;
    }
}

TEST(TokenReply, UserFromItsParsedValue) {
    struct Case {
        std::string body;
        std::string result;  // subject and display name, or the refusal
    };
    for (const auto& c : {
             Case{R"({"subject": "u1", "displayName": "Ana"})", "u1/Ana"},
             Case{R"({"displayName": "Ana", "subject": "u1", "email": "a@example.com"})", "u1/Ana"},
             Case{R"(["u1", "Ana"])", "u1/Ana"},
             Case{R"({"subject": "u1"})", "missing field `displayName`"},
             Case{R"({"subject": "u1", "displayName": null})", "invalid type: null, expected a string"},
             Case{R"(["u1"])", "invalid length 1, expected struct WireUser with 2 elements"},
             Case{R"("u1")", "invalid type: string \"u1\", expected struct WireUser"},
         }) {
        auto parsed = json::parse(c.body);
        // Stops on text that is not JSON, so that a refusal compared below can only come from
        // read_wire_user.
        ASSERT_TRUE(parsed.ok()) << c.body;
        auto user = read_wire_user(std::move(parsed).value());
        EXPECT_EQ(user ? user->subject + "/" + user->display_name : user.error(), c.result) << c.body;
    }
}

// What a token reply must be before it becomes the stored sign-in.
TEST(TokenReply, ChecksBeforeItIsKept) {
    const std::vector<std::string> configured{"identity.basic", "workspace.session.create"};
    // Returns a new, acceptable reply on each call, so a case changes one thing and inherits
    // nothing from the case before it.
    const auto reply = [&] {
        return TokenReply{"access-token-1", "refresh-token-1", 3600, configured, "user-00000001", "Ada Lovelace"};
    };
    struct Case {
        const char* name;
        TokenReply reply;
        bool kept;
    };
    std::vector<Case> cases;
    // The unchanged reply must pass; otherwise the refusals below could all come from some fault
    // in the common values.
    cases.push_back({"as configured", reply(), true});
    {
        // One reply is reused for three scope lists, which works because each push_back stores a
        // copy. The lists must hold the same scopes as the configured one: order is ignored, but
        // one scope fewer or one more is refused.
        TokenReply r = reply();
        r.scopes = {"workspace.session.create", "identity.basic"};  // any order
        cases.push_back({"scopes in another order", r, true});
        r.scopes = {"identity.basic"};
        cases.push_back({"a strict subset of the scopes", r, false});
        r.scopes = {"identity.basic", "workspace.session.create", "extra"};
        cases.push_back({"an extra scope", r, false});
    }
    // Both ends of the allowed lifetime: 0 is refused, 86400 is the last accepted value and 86401
    // is one too many. The ull suffixes give the three tuples one type, which the braced list
    // needs.
    for (const auto& [name, seconds, kept] :
         {std::tuple{"expires_in 0", 0ull, false}, std::tuple{"expires_in 86400", 86400ull, true},
          std::tuple{"expires_in 86401", 86401ull, false}}) {
        TokenReply r = reply();
        r.expires_in = seconds;
        cases.push_back({name, r, kept});
    }
    // Length counts characters, not bytes: 200 two-byte letters take 400 bytes and still pass.
    // Space inside a name is fine, but at either end it is refused, including the no-break and
    // ideographic spaces that an ASCII check would miss.
    for (const auto& [name, display, kept] :
         {std::tuple{"first and last name", std::string("Ada Lovelace"), true},
          std::tuple{"leading space", std::string(" Ada"), false},
          std::tuple{"trailing no-break space", std::string("Ada\u00a0"), false},
          std::tuple{"leading ideographic space", std::string("\u3000Ada"), false},
          std::tuple{"an at sign", std::string("ada@example"), false},
          std::tuple{"200 characters", std::string(200, 'a'), true},
          std::tuple{"201 characters", std::string(201, 'a'), false},
          std::tuple{"200 two-byte characters", [] { std::string t; for (int i = 0; i < 200; ++i) t += "\u00e9"; return t; }(), true},
          std::tuple{"empty", std::string(), false}}) {
        TokenReply r = reply();
        r.display_name = display;
        cases.push_back({name, r, kept});
    }
    {
        TokenReply r = reply();
        r.subject = "short";
        cases.push_back({"a subject of 5 bytes", r, false});
        // Restores the good subject, so that the next case is refused for its access token alone.
        r = reply();
        r.access_token = "with space";
        cases.push_back({"a space in the access token", r, false});
    }
    for (const Case& c : cases) {
        // No expected subject is passed, as for a first sign-in, so any well-formed subject is
        // acceptable in these cases.
        const auto record = validate_token_reply(c.reply, configured, 1700000000, 0, std::nullopt);
        EXPECT_EQ(record.has_value(), c.kept) << c.name;
        if (record) {
            // The reply gives a lifetime and the record an absolute time: 1700000000 plus 3600
            // gives 1700003600. A refused case has no record to look at.
            EXPECT_EQ(record->expires_at_epoch_seconds, 1700000000 + c.reply.expires_in) << c.name;
        }
    }
    // A refresh must be for the same subject; the clock must leave room for the lifetime.
    EXPECT_FALSE(validate_token_reply(reply(), configured, 1700000000, 1, std::string("user-00000002")));
    // The same call as the one before it except for the subject, which shows that the mismatch
    // alone caused that refusal.
    EXPECT_TRUE(validate_token_reply(reply(), configured, 1700000000, 1, std::string("user-00000001")));
    // One second too late for a lifetime of 3600: the sum would be exactly 2 to the power 64 and
    // wrap to 0, so the reply is refused rather than stored as long expired.
    EXPECT_FALSE(validate_token_reply(reply(), configured, UINT64_MAX - 3599, 0, std::nullopt));
}

}  // namespace
}  // namespace vantoril::account
