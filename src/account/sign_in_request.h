#pragma once
// The browser half of product sign-in: the login configuration, the PKCE
// authorization request and the check of the loopback callback against it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantoril::account {

struct ProductLoginConfig {
    std::string issuer;
    std::string client_id;
    std::string environment;
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string revocation_endpoint;
    std::vector<std::string> scopes;
    bool operator==(const ProductLoginConfig&) const = default;
};

inline constexpr std::string_view kIdentityScope = "identity.basic";

// The issuer's endpoints and the single identity scope.
ProductLoginConfig build_default_product_login_config(std::string issuer, std::string client_id,
                                                      std::string environment);
// The scopes that workspace discovery needs, in their fixed order.
void add_workspace_scopes(ProductLoginConfig& config);
void add_session_scope(ProductLoginConfig& config);

bool validate_product_login_config(const ProductLoginConfig& config);

std::string encode_base64url(std::span<const std::uint8_t> bytes);
std::string encode_base64url(std::string_view bytes);
std::string percent_encode_component(std::string_view text);
// None for a malformed escape, a raw '+', a raw byte above 0x7F or a control byte.
std::optional<std::string> percent_decode_component(std::string_view text);
// Raw 32-byte SHA-256.
std::string sha256_bytes(std::string_view bytes);
// Compares every byte of the longer text; lengths count.
bool constant_time_equal(std::string_view a, std::string_view b);
// Overwrites the text's bytes before it is released.
void wipe(std::string& secret);

// The pending attempt. State and verifier are secrets: never logged, wiped on drop.
struct SignInAttempt {
    std::string expected_host;
    std::uint16_t expected_port = 0;
    std::string expected_path;
    std::string redirect_uri;
    std::string expected_state;
    std::string code_verifier;
    std::uint64_t deadline = 0;  // Unix seconds
    bool consumed = false;
    bool cancelled = false;

    SignInAttempt() = default;
    SignInAttempt(const SignInAttempt&) = delete;
    SignInAttempt& operator=(const SignInAttempt&) = delete;
    SignInAttempt(SignInAttempt&&) = default;
    // The secrets it held are wiped before it takes the other's.
    SignInAttempt& operator=(SignInAttempt&& other) noexcept {
        if (this == &other) return *this;
        clear_secrets();
        expected_host = std::move(other.expected_host);
        expected_port = other.expected_port;
        expected_path = std::move(other.expected_path);
        redirect_uri = std::move(other.redirect_uri);
        expected_state = std::move(other.expected_state);
        code_verifier = std::move(other.code_verifier);
        deadline = other.deadline;
        consumed = other.consumed;
        cancelled = other.cancelled;
        return *this;
    }
    ~SignInAttempt() { clear_secrets(); }
    void clear_secrets() {
        wipe(expected_state);
        wipe(code_verifier);
    }
};

inline constexpr std::uint64_t kAttemptLifetimeSeconds = 300;
inline constexpr std::string_view kCallbackPath = "/oauth/callback";

using RandomSource = std::function<bool(std::span<std::uint8_t>)>;
// The 32-byte SHA-256 of its input; none when it cannot be computed.
using DigestFunction = std::function<std::optional<std::string>(std::string_view)>;
DigestFunction sha256_digest_function();

enum class AuthorizationRequestFailure : std::uint8_t {
    ConfigurationUnusable = 0,
    RedirectUnusable = 1,
    DeadlineOverflow = 2,
    RandomFailed = 3,
    DigestFailed = 4,
};

struct AuthorizationRequest {
    SignInAttempt attempt;
    std::string url;
};

std::variant<AuthorizationRequest, AuthorizationRequestFailure> build_authorization_request(
    const ProductLoginConfig& config, std::string_view redirect_uri, std::uint64_t now, const RandomSource& random,
    const DigestFunction& digest);

// Host and port of "127.0.0.1:P" or "[::1]:P", none when malformed.
struct LoopbackAuthority {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<LoopbackAuthority> parse_loopback_authority(std::string_view authority);

enum class CallbackFailure : std::uint8_t {
    AlreadyConsumed = 0,
    Cancelled = 1,
    DeadlineElapsed = 2,
    Malformed = 3,
    StateMismatch = 4,
    ServiceRefused = 5,  // the callback carried an OAuth error
};

struct AuthorizationCode {
    std::string code;
    std::string verifier;
    std::string redirect_uri;
    ~AuthorizationCode() {
        wipe(code);
        wipe(verifier);
    }
    AuthorizationCode() = default;
    AuthorizationCode(AuthorizationCode&&) = default;
    // The secrets it held are wiped before it takes the other's.
    AuthorizationCode& operator=(AuthorizationCode&& other) noexcept {
        if (this == &other) return *this;
        wipe(code);
        wipe(verifier);
        code = std::move(other.code);
        verifier = std::move(other.verifier);
        redirect_uri = std::move(other.redirect_uri);
        return *this;
    }
};

std::variant<AuthorizationCode, CallbackFailure> accept_authorization_callback(SignInAttempt& attempt,
                                                                                 std::string_view callback_url,
                                                                                 std::uint64_t now);

}  // namespace vantoril::account
