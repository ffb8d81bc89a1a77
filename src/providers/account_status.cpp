/*
 * Turns the output of a provider's account command into a short summary, or into a failure when
 * the output is not recognised. judge_account_output() sorts out timeouts, read errors and
 * oversized output and yields valid UTF-8, and redact_account_output() replaces key and token
 * values in a text. interpret_account_status() then picks a reader by the provider's status form.
 * The readers share one convention: an empty string means that nothing was recognised.
 */
#include "providers/account_status.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/text.h"
#include "base/utf8.h"
#include "json/text_reader.h"
#include "providers/provider_table.h"

namespace vantoril::providers {
namespace {

// The first `limit` characters of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    // `n` counts characters and `at` bytes, so a cut never splits a sequence: "éa" with limit 1
    // keeps the 2 bytes of "é".
    for (std::size_t n = 0; at < text.size() && n < limit; ++n) at += base::decode_utf8(text, at).length;
    return std::string(text.substr(0, at));
}

// Invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(bytes, at);
        if (d.valid) out.append(bytes.substr(at, d.length));
        else base::append_utf8(out, base::kReplacementCharacter);
        at += d.length;
    }
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        // The text after the last newline is a line as well, so "a\n" gives "a" and "", and empty
        // text gives one empty line. The views point into the caller's text and must not outlive
        // it.
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && base::unicode_white_space_length(line, at)) at += base::unicode_white_space_length(line, at);
        const std::size_t start = at;
        while (at < line.size() && !base::unicode_white_space_length(line, at)) at += base::decode_utf8(line, at).length;
        // The start is compared because trailing white space ends the outer loop without a word;
        // "2  credentials " gives exactly two words.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::string_view claude_label(const json::Value* method) {
    // A missing, non-text or unknown method still yields a label, since this is asked only after
    // the login itself is confirmed.
    if (!method || !method->is_string()) return "Signed in";
    const std::string& m = method->as_string();
    if (m == "api_key") return "Anthropic API key";
    if (m == "claude.ai") return "Claude subscription login";
    if (m == "oauth_token") return "Claude subscription token";
    if (m == "third_party") return "Cloud provider credentials";
    if (m == "api_key_helper") return "API key helper";
    return "Signed in";
}

}  // namespace

std::vector<std::string> account_status_arguments(ProviderCli cli) {
    return command_words(provider_info(cli).commands.account_status);
}

Result<std::string> judge_account_output(const std::optional<Result<std::string>>& message) {
    // Two layers are told apart: no message at all means the time ran out, while a message holding
    // a failure means the read went wrong.
    if (!message) return fail("Account check timed out");
    if (!*message) return fail("Could not read account status");
    const std::string& bytes = **message;
    // Measured on the raw bytes, before decoding can lengthen them: one invalid byte may become
    // the 3 bytes of U+FFFD.
    if (bytes.size() > account_output_limit) return fail("Account status exceeded the output limit");
    return lossy_utf8(bytes);
}

std::string redact_account_output(std::string text, const platform::VariableList& entries) {
    std::vector<std::string_view> secrets;
    for (const auto& [name, value] : entries)
        if (!value.empty() && (name.find("KEY") != std::string::npos || name.find("TOKEN") != std::string::npos))
            secrets.push_back(value);
    // Empty values were left out above because they would match at every place and advance by 0,
    // so the loop below would never end. The name test is case-sensitive, and the views point into
    // `entries`.
    if (secrets.empty()) return text;
    // One pass, the longest value first at each place: a short key that is part
    // of a longer one must not leave the rest of the longer one readable.
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = std::string_view(text).substr(at);
        // With the values "abc" and "abcdef", the text "xabcdef" becomes "x[redacted]"; trying
        // "abc" first would leave "def" in view.
        const auto hit = std::find_if(secrets.begin(), secrets.end(),
                                      [&](std::string_view secret) { return rest.starts_with(secret); });
        if (hit == secrets.end()) {
            out += text[at++];
            continue;
        }
        out += "[redacted]";
        at += hit->size();
    }
    return out;
}

std::string interpret_claude_status(std::string_view text) {
    // Anything printed ahead of the first brace, such as a notice, is skipped.
    const std::size_t brace = text.find('{');
    if (brace == std::string_view::npos) return {};
    auto parsed = json::parse(base::trim_unicode_white_space(text.substr(brace)));
    if (!parsed) return {};
    const json::Value* logged_in = parsed->find("loggedIn");
    // Only a real boolean counts. A missing or differently typed field is reported as unrecognised
    // rather than as signed out.
    if (!logged_in || !logged_in->is_bool()) return {};
    if (!logged_in->as_bool()) return "Not signed in to Claude Code";
    std::string summary = "Logged in · " + std::string(claude_label(parsed->find("authMethod")));
    // Plan and email are optional: a missing, non-text or blank plan is left out and the login is
    // still reported.
    if (const json::Value* plan = parsed->find("subscriptionType"); plan && plan->is_string()) {
        const std::string_view trimmed = base::trim_unicode_white_space(plan->as_string());
        if (!trimmed.empty()) summary += " · " + std::string(trimmed);
    }
    if (const json::Value* email = parsed->find("email"); email && email->is_string()) {
        const std::string_view trimmed = base::trim_unicode_white_space(email->as_string());
        // Text without an "@" is not shown as an address.
        if (trimmed.find('@') != std::string_view::npos) summary += "\nEmail: " + first_characters(trimmed, 250);
    }
    return summary;
}

std::string interpret_opencode_status(std::string_view screen) {
    for (std::string_view line : lines_of(screen)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t digit = line.find_first_of("0123456789");
        if (digit == std::string_view::npos) continue;
        // Starting at the first digit drops any decoration before the count: "└  2 credentials" is
        // split as "2" and "credentials".
        const std::vector<std::string_view> words = words_of(line.substr(digit));
        if (words.size() != 2 || (words[1] != "credentials" && words[1] != "credential")) continue;
        std::uint32_t count = 0;
        const auto [end, error] = std::from_chars(words[0].data(), words[0].data() + words[0].size(), count);
        // The whole word has to be a number that fits 32 bits. "1.2 credentials" stops at the dot
        // and is passed over, as is 4294967296, and the search goes on with the next line.
        if (error != std::errc() || end != words[0].data() + words[0].size()) continue;
        if (count == 0) return "Not signed in to an OpenCode provider";
        return std::to_string(count) + " saved provider login(s) in OpenCode";
    }
    return {};
}

// Kiro and Cursor report in free text that is shown as printed, not searched
// for one login line; Codex's account is read from its app server instead.
std::string interpret_listed_status(std::string_view screen) {
    std::string summary;
    int kept = 0;
    for (std::string_view line : lines_of(screen)) {
        const std::string_view trimmed = base::trim_unicode_white_space(line);
        if (trimmed.empty()) continue;
        // The newline goes before each kept line but the first, so the summary has none at its
        // end.
        if (kept++) summary += '\n';
        summary += first_characters(trimmed, 250);
        // At most four non-blank lines of up to 250 characters are kept, which bounds the summary
        // however much was printed.
        if (kept == 4) break;
    }
    return summary;
}

Result<AccountStatus> interpret_account_status(ProviderCli cli, std::string_view text, std::string_view screen) {
    AccountStatus status;
    // The JSON form is read from `text`, the two line-based forms from `screen`. AppServer has no
    // reader here, so its summary stays empty and the call fails below.
    switch (provider_info(cli).commands.status_form) {
        case AccountStatusForm::ClaudeJson: status.summary = interpret_claude_status(text); break;
        case AccountStatusForm::OpenCodeLogins: status.summary = interpret_opencode_status(screen); break;
        case AccountStatusForm::FirstLines: status.summary = interpret_listed_status(screen); break;
        case AccountStatusForm::AppServer: break;
    }
    if (status.summary.empty()) return fail(std::string(unrecognised_account_status));
    return status;
}

}  // namespace vantoril::providers
