/*
 * Pins down how the text printed by a provider's own status command becomes the short account
 * summary shown to the user. Raw output is first judged by arrival, size and encoding, then read
 * by a reader for its provider: JSON for Claude Code, a credential count for OpenCode, plain lines
 * for Kiro and Cursor. Keys are replaced in the output separately, from a list of environment
 * entries. Unrecognised text gives an empty summary from the readers and an error from
 * interpret_account_status.
 */
#include "providers/account_status.h"

#include <gtest/gtest.h>

namespace vantoril::providers {
namespace {

TEST(AccountStatusReading, ClaudeCodeJsonGivesTheSignInLines) {
    struct Case {
        const char* output;
        const char* summary;  // empty: nothing recognised
    };
    // Text fields are trimmed, and a blank subscription adds nothing. A missing authMethod, or one
    // that is a number, falls back to "Signed in", but loggedIn must be a real boolean: the string
    // "yes" leaves the output unrecognised.
    const Case cases[] = {
        {R"({"loggedIn": false, "authMethod": "none"})", "Not signed in to Claude Code"},
        {R"({"loggedIn": true, "authMethod": "api_key"})", "Logged in · Anthropic API key"},
        {R"({"loggedIn": true, "authMethod": "claude.ai", "subscriptionType": " max ", "email": " a@b.example "})",
         "Logged in · Claude subscription login · max\nEmail: a@b.example"},
        {R"({"loggedIn": true, "authMethod": "oauth_token", "subscriptionType": "  "})",
         "Logged in · Claude subscription token"},
        {R"({"loggedIn": true, "authMethod": "third_party"})", "Logged in · Cloud provider credentials"},
        {R"({"loggedIn": true, "authMethod": "api_key_helper"})", "Logged in · API key helper"},
        {R"({"loggedIn": true})", "Logged in · Signed in"},
        {R"({"loggedIn": true, "authMethod": 3, "email": "no-at-sign"})", "Logged in · Signed in"},
        // A log line before the object is skipped; a brace in it spoils the parse.
        {"Claude configuration file not found\n{\"loggedIn\": false}\n", "Not signed in to Claude Code"},
        {"note {here}\n{\"loggedIn\": false}", ""},
        {R"({"loggedIn": "yes"})", ""},
        {"no json at all", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(interpret_claude_status(c.output), c.summary) << c.output;

    const std::string long_mail = std::string(300, 'x') + "@example.org";
    const std::string summary = interpret_claude_status(R"({"loggedIn": true, "email": ")" + long_mail + "\"}");
    // The at sign stands after 300 characters, past the cut at 250, yet the line is still shown.
    // An address is thus recognised on its full text and shortened afterwards.
    EXPECT_EQ(summary, "Logged in · Signed in\nEmail: " + long_mail.substr(0, 250));
}

TEST(AccountStatusReading, OpenCodeCountsItsCredentials) {
    struct Case {
        const char* screen;
        const char* summary;
    };
    // The count must be followed by the word credential or credentials with nothing but white
    // space after it, and an eleven-digit count is turned down instead of being wrapped or
    // clamped.
    const Case cases[] = {
        {"┌  Credentials ~/.local/share/opencode/auth.json\n│\n└  0 credentials", "Not signed in to an OpenCode provider"},
        {"└ 2 credentials\r", "2 saved provider login(s) in OpenCode"},
        {"● 1 credential", "1 saved provider login(s) in OpenCode"},
        {"└ 0 credentials stored", ""},
        {"└ 99999999999 credentials", ""},
        {"└ 3 logins", ""},
        {"nothing here", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(interpret_opencode_status(c.screen), c.summary) << c.screen;
}

TEST(AccountStatusReading, KiroAndCursorKeepTheirFirstFourLines) {
    // Blank lines do not use up any of the four places, and each kept line is trimmed.
    EXPECT_EQ(interpret_listed_status("\n  Logged in as a@b\n\n plan: pro \nline 3\nline 4\nline 5"),
              "Logged in as a@b\nplan: pro\nline 3\nline 4");
    EXPECT_EQ(interpret_listed_status(std::string(300, 'w')), std::string(250, 'w'));
    EXPECT_EQ(interpret_listed_status(" \n \n"), "");
    // With the first text empty the second one is read. White space alone is an error here, not an
    // empty summary.
    EXPECT_EQ(interpret_account_status(ProviderCli::Cursor, "", "  \n").error(), unrecognised_account_status);
    EXPECT_EQ(interpret_account_status(ProviderCli::KiroCli, "", "me")->summary, "me");
}

TEST(AccountStatusReading, OutputIsJudgedByItsSizeAndArrival) {
    EXPECT_EQ(judge_account_output(std::nullopt).error(), "Account check timed out");
    EXPECT_EQ(judge_account_output(Result<std::string>(fail("EIO"))).error(), "Could not read account status");
    // The limit itself is still accepted; one byte more is refused.
    EXPECT_EQ(judge_account_output(std::string(account_output_limit, 'a'))->size(), account_output_limit);
    EXPECT_EQ(judge_account_output(std::string(account_output_limit + 1, 'a')).error(),
              "Account status exceeded the output limit");
    // The byte 0xFF cannot occur in UTF-8, so it becomes U+FFFD, whose encoding is these three
    // bytes.
    EXPECT_EQ(*judge_account_output(std::string("ok\xff")), "ok\xEF\xBF\xBD");
}

TEST(AccountStatusReading, KeysAndTokensOfTheAccountAreRedacted) {
    // EMPTY_KEY has an empty value, which would match at every position if it were searched for,
    // so it must have no effect.
    const platform::VariableList entries = {
        {"OPENAI_API_KEY", "sk-secret"}, {"GH_TOKEN", "tok"}, {"DB_PASSWORD", "hunter2"}, {"EMPTY_KEY", ""}};
    EXPECT_EQ(redact_account_output("key sk-secret and sk-secret, tok; hunter2", entries),
              "key [redacted] and [redacted], [redacted]; hunter2");
    // A key that begins another key, and one that is part of the word
    // "redacted": the longer key is hidden whole and no replacement is touched.
    const platform::VariableList overlapping = {
        {"OPENAI_API_KEY", "sk-1"}, {"ANTHROPIC_API_KEY", "sk-1234567"}, {"GH_TOKEN", "dac"}};
    // Replacing sk-1 first would leave "[redacted]234567", and a later pass for dac would turn
    // "[redacted]" into "[re[redacted]ted]".
    EXPECT_EQ(redact_account_output("a=sk-1 b=sk-1234567 c=dac", overlapping),
              "a=[redacted] b=[redacted] c=[redacted]");
    EXPECT_EQ(redact_account_output("", overlapping), "");
}

TEST(AccountStatusReading, TheStatusArgumentsArePerProvider) {
    EXPECT_EQ(account_status_arguments(ProviderCli::OpenCode), (std::vector<std::string>{"auth", "list"}));
    EXPECT_TRUE(account_status_arguments(ProviderCli::Codex).empty());
}

}  // namespace
}  // namespace vantoril::providers
