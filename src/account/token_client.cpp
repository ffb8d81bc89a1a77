/*
 * Sends the sign-in token requests over HTTP and decides whether an answer may become a credential
 * record. HttpTokenService turns its requests into form pairs, post_token_form checks and sends
 * them, and the outcome is a TokenReply, Revoked or a TokenRequestFailure. A TokenReply isn't yet
 * accepted: validate_token_reply must first hold it against the configured scopes, the clock and
 * any expected subject. validate_product_token_set applies the same text and scope rules to a
 * record that already exists.
 */
#include "account/token_client.h"

#include <algorithm>
#include <limits>

#include "account/oauth_records.h"
#include "account/sign_in_request.h"
#include "base/text.h"
#include "base/utf8.h"

namespace vantoril::account {
namespace {

bool token_text_ok(std::string_view t) {
    if (t.size() < 8 || t.size() > 16384) return false;
    return std::none_of(t.begin(), t.end(),
                        [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; });
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Order and repeats don't count, so {a, b, a} equals {b, a}, while an item missing on either side
// makes the lists differ.
bool same_set(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::all_of(a.begin(), a.end(), [&](const std::string& s) { return contains(b, s); }) &&
           std::all_of(b.begin(), b.end(), [&](const std::string& s) { return contains(a, s); });
}

// Counts the bytes that don't have the form 10xxxxxx, which are the first bytes of characters: C3
// A9 counts as one. This is a character count only for valid UTF-8, so token_set_rules_hold checks
// validity first.
std::size_t utf8_length(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

HttpClientSettings product_http_settings(std::optional<std::string> ca_file) {
    HttpClientSettings s;
    s.user_agent = std::string(kTokenUserAgent);
    s.connect_timeout_ms = 5000;
    s.request_timeout_ms = 15000;
    s.ca_file = std::move(ca_file);
    s.body_limit = 65536;
    // Sign-in talks to its service directly, never through a proxy.
    s.direct = true;
    return s;
}

std::vector<std::string> split_scopes(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            if (!piece.empty()) out.push_back(std::move(piece));
            // A moved-from string has unspecified content, so it is cleared before collecting
            // again. Runs of white space add no empty entries.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

std::variant<HttpResponse, TokenRequestFailure> post_token_form(const HttpClientSettings& client,
                                                                const std::string& url, const FormPairs& pairs) {
    if (url.size() > 2048) return TokenRequestFailure::NotSent;
    if (pairs.size() < 2 || pairs.size() > 5) return TokenRequestFailure::NotSent;
    // An upper bound for the body: percent encoding at most triples a byte, and each pair adds an
    // '=' and at most one '&'. A name of 10 bytes with a value of 20 counts 2 + 3 * 30 = 92.
    std::size_t estimate = 2 * pairs.size();
    for (const auto& [name, value] : pairs) estimate += 3 * (name.size() + value.size());
    if (estimate > 65536) return TokenRequestFailure::NotSent;
    auto parts = parse_url(url);
    if (!parts || parts->host.empty() || parts->has_user || parts->has_query || parts->has_fragment)
        return TokenRequestFailure::NotSent;
    const bool loopback_http = client.admit_loopback_http && parts->scheme == "http" && parts->host == "127.0.0.1";
    if ((parts->scheme != "https" && !loopback_http) ||
        !url.starts_with(parts->scheme + "://" + parts->authority + "/"))
        return TokenRequestFailure::NotSent;

    HttpRequest request{"POST", url, {{"Accept", "application/json"}, {"Cache-Control", "no-store"},
                                      {"Content-Type", "application/x-www-form-urlencoded"}}, {}};
    for (const auto& [name, value] : pairs) {
        if (!request.body.empty()) request.body += '&';
        request.body += percent_encode_component(name) + "=" + percent_encode_component(value);
    }
    auto sent = send_http_request(client, request);
    // The body carries codes or tokens in clear, so it is wiped before the result is looked at,
    // whether or not the send worked.
    wipe(request.body);
    if (auto* failure = std::get_if<HttpFailure>(&sent)) {
        switch (*failure) {
        case HttpFailure::NotSent: return TokenRequestFailure::NotSent;
        // The request may have reached the service: unknown, so unavailable for now.
        case HttpFailure::Ambiguous: return TokenRequestFailure::Unavailable;
        case HttpFailure::Oversized: return TokenRequestFailure::Unavailable;
        }
    }
    return std::get<HttpResponse>(std::move(sent));
}

// Unavailable covers answers that say nothing definite about the grant: a status outside 400 to
// 499, 429 for too many requests, or a body that doesn't read as an OAuth error. So 503 gives
// Unavailable whatever its body says, while 400 with invalid_grant gives InvalidGrant.
TokenRequestFailure classify_oauth_failure(long status, std::string_view body) {
    if (status < 400 || status > 499 || status == 429) return TokenRequestFailure::Unavailable;
    auto error = read_wire_oauth_error(body);
    if (!error) return TokenRequestFailure::Unavailable;
    if (error->error == "invalid_grant") return TokenRequestFailure::InvalidGrant;
    if (error->error == "invalid_client") return TokenRequestFailure::InvalidClient;
    if (error->error == "revoked") return TokenRequestFailure::Revoked;
    return TokenRequestFailure::OtherOAuthError;
}

TokenResult<TokenReply> request_product_tokens(const HttpClientSettings& client, const std::string& url,
                                               const FormPairs& pairs) {
    auto posted = post_token_form(client, url, pairs);
    if (auto* failure = std::get_if<TokenRequestFailure>(&posted)) return *failure;
    HttpResponse& response = std::get<HttpResponse>(posted);
    if (response.status != 200) return classify_oauth_failure(response.status, response.body);
    auto wire = read_wire_token_response(response.body);
    wipe(response.body);
    if (!wire || wire->token_type != "Bearer") return TokenRequestFailure::Unavailable;
    TokenReply reply;
    reply.scopes = split_scopes(wire->scope);
    // A scope text of nothing but white space splits into no entries, and such a reply is treated
    // as unusable.
    if (reply.scopes.empty()) return TokenRequestFailure::Unavailable;
    reply.access_token = std::move(wire->access_token);
    reply.refresh_token = std::move(wire->refresh_token);
    reply.expires_in = wire->expires_in;
    reply.subject = std::move(wire->user.subject);
    reply.display_name = std::move(wire->user.display_name);
    return reply;
}

// Null when no HTTPS transport is available, so the caller must test the pointer before using it.
std::shared_ptr<HttpTokenService> build_product_http_client(std::optional<std::string> ca_file) {
    if (!https_transport_available()) return nullptr;
    return std::make_shared<HttpTokenService>(product_http_settings(std::move(ca_file)));
}

// These five pairs are the most that post_token_form admits; a sixth would come back as NotSent.
// redirect_uri has to equal the one in the authorization request, and code_verifier is what the
// service matches against the challenge sent there.
TokenResult<TokenReply> HttpTokenService::exchange_code(const TokenExchangeRequest& r) {
    return request_product_tokens(client_, r.token_endpoint,
                                  {{"grant_type", "authorization_code"},
                                   {"client_id", r.client_id},
                                   {"redirect_uri", r.redirect_uri},
                                   {"code", r.code},
                                   {"code_verifier", r.code_verifier}});
}

TokenResult<TokenReply> HttpTokenService::refresh(const TokenRefreshRequest& r) {
    return request_product_tokens(
        client_, r.token_endpoint,
        {{"grant_type", "refresh_token"}, {"client_id", r.client_id}, {"refresh_token", r.refresh_token}});
}

// Status 200 alone means success; the body is read only to classify a failure.
TokenResult<Revoked> HttpTokenService::revoke(const TokenRevocationRequest& r) {
    auto posted = post_token_form(client_, r.revocation_endpoint, {{"token", r.token}, {"client_id", r.client_id}});
    if (auto* failure = std::get_if<TokenRequestFailure>(&posted)) return *failure;
    const HttpResponse& response = std::get<HttpResponse>(posted);
    if (response.status == 200) return Revoked{};
    return classify_oauth_failure(response.status, response.body);
}

bool token_set_rules_hold(std::string_view subject, std::string_view display_name, std::string_view access_token,
                          std::string_view refresh_token) {
    if (subject.size() < 8 || subject.size() > 512 ||
        !std::all_of(subject.begin(), subject.end(),
                     [](char c) { return base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }))
        return false;
    if (display_name.empty() || !base::is_valid_utf8(display_name) || utf8_length(display_name) > 200) return false;
    // A name with white space at either end is refused, not trimmed, so the text that passes is
    // the text that gets stored.
    if (base::trim_unicode_white_space(display_name) != display_name) return false;
    if (display_name.find('\0') != std::string_view::npos || display_name.find('@') != std::string_view::npos)
        return false;
    return token_text_ok(access_token) && token_text_ok(refresh_token);
}

// Without an expected_subject the reply may name whichever account it likes; with one, a reply for
// another account fails. The granted scopes must equal the configured ones as a set, so a missing
// scope and an extra one are both refused.
std::optional<ProductCredentialRecord> validate_token_reply(const TokenReply& reply,
                                                            const std::vector<std::string>& configured,
                                                            std::uint64_t now, std::uint64_t generation,
                                                            const std::optional<std::string>& expected_subject) {
    if (!token_set_rules_hold(reply.subject, reply.display_name, reply.access_token, reply.refresh_token))
        return std::nullopt;
    if (reply.expires_in < 1 || reply.expires_in > 86400) return std::nullopt;
    if (expected_subject && *expected_subject != reply.subject) return std::nullopt;
    if (!contains(reply.scopes, "identity.basic") || !same_set(reply.scopes, configured)) return std::nullopt;
    // The range of expires_in was checked above, so the subtraction can't wrap. With now at 1000
    // and expires_in at 3600 the record expires at 4600.
    if (now > std::numeric_limits<std::uint64_t>::max() - reply.expires_in) return std::nullopt;
    ProductCredentialRecord record;
    record.subject = reply.subject;
    record.display_name = reply.display_name;
    record.access_token = reply.access_token;
    record.refresh_token = reply.refresh_token;
    record.expires_at_epoch_seconds = now + reply.expires_in;
    record.scopes = reply.scopes;
    record.generation = generation;
    return record;
}

// No clock is passed in: an expiry of 0 fails, but a time already past is accepted, so a caller
// that needs a live token compares the expiry itself.
bool validate_product_token_set(const ProductCredentialRecord& r, const std::vector<std::string>& allowed) {
    if (!token_set_rules_hold(r.subject, r.display_name, r.access_token, r.refresh_token)) return false;
    if (r.expires_at_epoch_seconds == 0 || r.scopes.empty() || !contains(r.scopes, "identity.basic")) return false;
    return same_set(r.scopes, allowed);
}

}  // namespace vantoril::account
