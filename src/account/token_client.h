#pragma once
// The account service's token and revocation endpoints: the three form
// requests, the reading of their replies, the failure classes and the rules a
// token set must obey before it becomes the stored sign-in.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/https_client.h"
#include "json/record.h"
#include "storage/credentials.h"

namespace vantoril::account {

// The stored sign-in (generation 0 for a fresh sign-in, plus one per refresh).
// Its tokens are secrets: never in messages or logs.
using ProductCredentialRecord = storage::ProductCredentialRecord;

enum class TokenRequestFailure : std::uint8_t {
    InvalidGrant = 0,
    InvalidClient = 1,
    Revoked = 2,
    OtherOAuthError = 3,
    NotSent = 4,
    Unavailable = 5,  // 429, 5xx, an unusable reply, a connection lost after the request may have left
};

struct TokenReply {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_in = 0;
    std::vector<std::string> scopes;
    std::string subject;
    std::string display_name;
};

struct TokenExchangeRequest {
    std::string token_endpoint, client_id, redirect_uri, code, code_verifier;
};
struct TokenRefreshRequest {
    std::string token_endpoint, client_id, refresh_token;
};
struct TokenRevocationRequest {
    std::string revocation_endpoint, client_id, token;
};

template <class T>
using TokenResult = std::variant<T, TokenRequestFailure>;
struct Revoked {};

class ProductTokenService {
public:
    virtual ~ProductTokenService() = default;
    virtual TokenResult<TokenReply> exchange_code(const TokenExchangeRequest& request) = 0;
    virtual TokenResult<TokenReply> refresh(const TokenRefreshRequest& request) = 0;
    virtual TokenResult<Revoked> revoke(const TokenRevocationRequest& request) = 0;
};

inline constexpr std::string_view kTokenUserAgent = "Polvane-native-oauth/1";

// The HTTP client settings of the token service.
HttpClientSettings product_http_settings(std::optional<std::string> ca_file);

using FormPairs = std::vector<std::pair<std::string, std::string>>;
std::variant<HttpResponse, TokenRequestFailure> post_token_form(const HttpClientSettings& client,
                                                                const std::string& url, const FormPairs& pairs);
TokenResult<TokenReply> request_product_tokens(const HttpClientSettings& client, const std::string& url,
                                               const FormPairs& pairs);
TokenRequestFailure classify_oauth_failure(long status, std::string_view body);
std::vector<std::string> split_scopes(std::string_view text);

class HttpTokenService final : public ProductTokenService {
public:
    explicit HttpTokenService(HttpClientSettings client) : client_(std::move(client)) {}
    TokenResult<TokenReply> exchange_code(const TokenExchangeRequest& request) override;
    TokenResult<TokenReply> refresh(const TokenRefreshRequest& request) override;
    TokenResult<Revoked> revoke(const TokenRevocationRequest& request) override;

private:
    HttpClientSettings client_;
};

// The token service over HTTPS; none when this build cannot make TLS requests.
std::shared_ptr<HttpTokenService> build_product_http_client(std::optional<std::string> ca_file);

bool token_set_rules_hold(std::string_view subject, std::string_view display_name, std::string_view access_token,
                          std::string_view refresh_token);
std::optional<ProductCredentialRecord> validate_token_reply(const TokenReply& reply,
                                                            const std::vector<std::string>& configured_scopes,
                                                            std::uint64_t now, std::uint64_t generation,
                                                            const std::optional<std::string>& expected_subject);
bool validate_product_token_set(const ProductCredentialRecord& record, const std::vector<std::string>& allowed);

}  // namespace vantoril::account
