/*
 * Builds the URL that sends a browser to sign in, and later checks the loopback callback against
 * what was kept from that request. build_authorization_request vets the configuration and
 * redirect, draws a random state and verifier, and returns the URL with a SignInAttempt holding
 * the expected address, state and deadline. accept_authorization_callback takes that same attempt,
 * which serves for one call, and yields the code together with the verifier for the token
 * exchange. The encoding, digest and comparison helpers support these two steps; the token client
 * also uses the percent encoding and wipe.
 */
#include "account/sign_in_request.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"

namespace vantoril::account {
namespace {

bool all_of(std::string_view text, bool (*ok)(char)) { return std::all_of(text.begin(), text.end(), ok); }

// Asks for at least one character after the 8 of the scheme prefix. A '#' is refused because
// parameters appended after it would land in the fragment, which browsers don't send. With
// refuse_at an '@' fails too, wherever it stands.
bool usable_endpoint(std::string_view url, bool refuse_at) {
    if (url.size() <= 8 || !url.starts_with("https://")) return false;
    for (char c : url)
        if (c == '\n' || c == '\r' || c == ' ' || c == '#' || (refuse_at && c == '@')) return false;
    return true;
}

bool usable_client_id(std::string_view id) {
    return id.size() >= 3 && id.size() <= 128 &&
           all_of(id, [](char c) { return base::is_ascii_alnum(c) || c == '_' || c == '-'; });
}

bool usable_environment(std::string_view env) {
    return env == "staging" || env == "production" || env == "development";
}

bool usable_scope(std::string_view scope) {
    return !scope.empty() && scope.size() <= 128 &&
           all_of(scope,
                  [](char c) { return base::is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_'; });
}

struct RedirectParts {
    LoopbackAuthority authority;
    std::string path;
};

std::optional<RedirectParts> parse_redirect(std::string_view uri) {
    if (!uri.starts_with("http://")) return std::nullopt;
    std::string_view rest = uri.substr(7);
    if (rest.find_first_of("#?@") != std::string_view::npos) return std::nullopt;
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view path = rest.substr(slash);
    if (path.starts_with("//")) return std::nullopt;
    auto authority = parse_loopback_authority(rest.substr(0, slash));
    if (!authority) return std::nullopt;
    return RedirectParts{*authority, std::string(path)};
}

}  // namespace

ProductLoginConfig build_default_product_login_config(std::string issuer, std::string client_id,
                                                      std::string environment) {
    ProductLoginConfig c;
    c.authorization_endpoint = issuer + "/oauth/authorize";
    c.token_endpoint = issuer + "/oauth/token";
    c.revocation_endpoint = issuer + "/oauth/revoke";
    // Moved only after the three endpoints are built from it; an earlier move would leave their
    // prefix unspecified.
    c.issuer = std::move(issuer);
    c.client_id = std::move(client_id);
    c.environment = std::move(environment);
    c.scopes = {std::string(kIdentityScope)};
    return c;
}

// Adds only what is absent, so a second call changes nothing and creates none of the duplicates
// that validate_product_login_config refuses.
void add_workspace_scopes(ProductLoginConfig& config) {
    for (std::string_view s : {"workspace.directory.read", "workspace.device.write", "workspace.registration.write",
                               "workspace.presence.write"})
        if (std::find(config.scopes.begin(), config.scopes.end(), s) == config.scopes.end())
            config.scopes.emplace_back(s);
}

void add_session_scope(ProductLoginConfig& config) {
    if (std::find(config.scopes.begin(), config.scopes.end(), "workspace.session.create") == config.scopes.end())
        config.scopes.emplace_back("workspace.session.create");
}

// Requires the identity scope and refuses repeated scopes. build_authorization_request tests
// neither, so a caller that relies on them runs this first.
bool validate_product_login_config(const ProductLoginConfig& c) {
    for (const std::string* url : {&c.issuer, &c.authorization_endpoint, &c.token_endpoint, &c.revocation_endpoint})
        if (!usable_endpoint(*url, true)) return false;
    if (!usable_client_id(c.client_id) || !usable_environment(c.environment)) return false;
    if (c.scopes.empty() || std::find(c.scopes.begin(), c.scopes.end(), kIdentityScope) == c.scopes.end())
        return false;
    for (std::size_t i = 0; i < c.scopes.size(); ++i) {
        if (!usable_scope(c.scopes[i])) return false;
        if (std::find(c.scopes.begin() + i + 1, c.scopes.end(), c.scopes[i]) != c.scopes.end()) return false;
    }
    return true;
}

// Three bytes become four characters; one or two bytes left over become two or three, with no '='
// padding. So 32 bytes make ten full groups with two bytes over: 40 + 3 = 43 characters.
std::string encode_base64url(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (left == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string encode_base64url(std::string_view bytes) {
    return encode_base64url(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A space becomes %20, not '+', which percent_decode_component refuses. Bytes are read as
// unsigned, so 0xC3 indexes the table with 12 and 3 and gives %C3 instead of a negative index.
std::string percent_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (base::is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percent_decode_component(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both hex digits must lie inside the text: "%4" has size 2 and fails, while "%41" has
            // size 3 and decodes to 4 * 16 + 1 = 65, an 'A'.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' || c > 0x7F || c < 0x20 || c == 0x7F) {
            // Only raw bytes are tested here. An escape such as %0A still decodes to its control
            // byte, so callers check the decoded text themselves.
            return std::nullopt;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string sha256_bytes(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

DigestFunction sha256_digest_function() {
    return [](std::string_view bytes) -> std::optional<std::string> {
        std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
        if (!SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data()))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
    };
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    // Missing bytes count as 0 in the loop, so the length has to enter diff separately; without it
    // "a" would equal "a" followed by a zero byte. The loop has no early exit, so its time doesn't
    // show where the first difference lies.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that isn't
// read again. The string is left empty and usable, and a second wipe does no harm.
void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// The IPv6 host keeps its brackets, so the host stored in an attempt compares as text with the one
// parsed from the callback. Names such as localhost are refused.
std::optional<LoopbackAuthority> parse_loopback_authority(std::string_view authority) {
    std::string host;
    if (authority.starts_with("127.0.0.1:")) host = "127.0.0.1";
    else if (authority.starts_with("[::1]:")) host = "[::1]";
    else return std::nullopt;
    std::string_view port = authority.substr(host.size() + 1);
    // With five digits at most, value peaks at 99999 and can't overflow. Refusing a leading 0
    // leaves each port a single spelling.
    if (port.empty() || port.size() > 5 || port[0] == '0') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return LoopbackAuthority{host, static_cast<std::uint16_t>(value)};
}

// Nothing random is drawn until the configuration, redirect and deadline have passed. random must
// be callable, since it is invoked unchecked; an empty digest function comes back as DigestFailed.
std::variant<AuthorizationRequest, AuthorizationRequestFailure> build_authorization_request(
    const ProductLoginConfig& config, std::string_view redirect_uri, std::uint64_t now, const RandomSource& random,
    const DigestFunction& digest) {
    using F = AuthorizationRequestFailure;
    if (!usable_endpoint(config.authorization_endpoint, false) || !usable_client_id(config.client_id) ||
        !usable_environment(config.environment))
        return F::ConfigurationUnusable;
    for (const std::string& s : config.scopes)
        if (!usable_scope(s)) return F::ConfigurationUnusable;
    auto redirect = parse_redirect(redirect_uri);
    if (!redirect) return F::RedirectUnusable;
    // Tested by subtraction, because now + kAttemptLifetimeSeconds could itself wrap round to a
    // deadline in the past.
    if (now > std::numeric_limits<std::uint64_t>::max() - kAttemptLifetimeSeconds) return F::DeadlineOverflow;

    std::array<std::uint8_t, 32> bytes{};
    AuthorizationRequest out;
    if (!random(bytes)) return F::RandomFailed;
    out.attempt.expected_state = encode_base64url(bytes);
    // A second draw keeps the verifier independent of the state, which travels in the URL; the
    // verifier appears there only as its digest.
    if (!random(bytes)) return F::RandomFailed;
    out.attempt.code_verifier = encode_base64url(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    const std::optional<std::string> verifier_digest =
        digest ? digest(out.attempt.code_verifier) : std::optional<std::string>();
    if (!verifier_digest || verifier_digest->size() != SHA256_DIGEST_LENGTH) return F::DigestFailed;
    // The digest was taken over the 43-character verifier text, not over the 32 raw bytes, as the
    // S256 method of PKCE requires.
    const std::string challenge = encode_base64url(*verifier_digest);

    std::string scopes;
    for (const std::string& s : config.scopes) scopes += (scopes.empty() ? "" : " ") + s;

    std::string& url = out.url;
    url = config.authorization_endpoint;
    // An endpoint that already has a query is extended with '&' instead of getting a second '?'.
    url += config.authorization_endpoint.find('?') != std::string::npos ? '&' : '?';
    url += "response_type=code";
    url += "&client_id=" + percent_encode_component(config.client_id);
    url += "&environment=" + percent_encode_component(config.environment);
    url += "&redirect_uri=" + percent_encode_component(redirect_uri);
    url += "&scope=" + percent_encode_component(scopes);
    url += "&state=" + percent_encode_component(out.attempt.expected_state);
    url += "&code_challenge=" + percent_encode_component(challenge);
    url += "&code_challenge_method=S256";

    out.attempt.expected_host = redirect->authority.host;
    out.attempt.expected_port = redirect->authority.port;
    out.attempt.expected_path = redirect->path;
    // Kept verbatim, because the token exchange must repeat the redirect_uri that the
    // authorization request carried.
    out.attempt.redirect_uri = std::string(redirect_uri);
    out.attempt.deadline = now + kAttemptLifetimeSeconds;
    return out;
}

// The checks go from the attempt to the address, the query, the state, and only then the code or
// error. In a well-formed query a wrong state therefore gives StateMismatch even when an error
// came with it.
std::variant<AuthorizationCode, CallbackFailure> accept_authorization_callback(SignInAttempt& attempt,
                                                                                 std::string_view url,
                                                                                 std::uint64_t now) {
    using F = CallbackFailure;
    if (attempt.consumed) return F::AlreadyConsumed;
    // Set before the other checks, so a callback that fails further down still uses up the attempt
    // and the next call gets AlreadyConsumed.
    attempt.consumed = true;
    if (attempt.cancelled) return F::Cancelled;
    // The deadline itself is too late: an attempt begun at 1000 ends at 1300, so 1299 passes and
    // 1300 fails.
    if (now >= attempt.deadline) return F::DeadlineElapsed;

    if (!url.starts_with("http://")) return F::Malformed;
    std::string_view rest = url.substr(7);
    if (rest.find_first_of("#@") != std::string_view::npos) return F::Malformed;
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return F::Malformed;
    auto authority = parse_loopback_authority(rest.substr(0, slash));
    if (!authority || authority->host != attempt.expected_host || authority->port != attempt.expected_port)
        return F::Malformed;
    std::string_view target = rest.substr(slash);
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return F::Malformed;
    if (target.substr(0, question) != attempt.expected_path) return F::Malformed;
    std::string_view query = target.substr(question + 1);
    if (query.empty() || query.find('?') != std::string_view::npos) return F::Malformed;

    std::optional<std::string> code, state, error, description;
    while (true) {
        const std::size_t amp = query.find('&');
        // Without an '&' amp is npos and the pair takes all that is left. A trailing '&' leaves an
        // empty last pair, which has no '=' and fails.
        std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return F::Malformed;
        auto key = percent_decode_component(pair.substr(0, eq));
        auto value = percent_decode_component(pair.substr(eq + 1));
        if (!key || !value || !base::is_valid_utf8(*key) || !base::is_valid_utf8(*value) || value->empty())
            return F::Malformed;
        std::optional<std::string>* slot = *key == "code"                ? &code
                                           : *key == "state"             ? &state
                                           : *key == "error"             ? &error
                                           : *key == "error_description" ? &description
                                                                         : nullptr;
        // Unknown keys and repeats both fail, so a callback can't offer two states or two codes to
        // choose from.
        if (!slot || slot->has_value()) return F::Malformed;
        *slot = std::move(*value);
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    if (!state) return F::Malformed;
    const bool state_matches = constant_time_equal(*state, attempt.expected_state);
    wipe(*state);
    if (!state_matches) {
        attempt.clear_secrets();
        return F::StateMismatch;
    }
    // Exactly one of code and error has to be there. An error_description may come with either and
    // isn't passed on.
    if (code.has_value() == error.has_value()) return F::Malformed;
    if (error) {
        const bool well_formed = error->size() <= 64 && all_of(*error, [](char c) {
                                     return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                                 });
        return well_formed ? F::ServiceRefused : F::Malformed;
    }
    if (code->empty() || code->size() > 2048 ||
        !all_of(*code, [](char c) { return base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }))
        return F::Malformed;
    AuthorizationCode out;
    out.code = std::move(*code);
    // The verifier leaves with the code because the exchange needs both; the attempt can't be used
    // for another exchange.
    out.verifier = std::move(attempt.code_verifier);
    out.redirect_uri = attempt.redirect_uri;
    attempt.clear_secrets();
    return out;
}

}  // namespace vantoril::account
