// The input is the request head a browser sends to the loopback listener of a
// product sign-in; "@STATE@" stands for the pending attempt's state. The head is
// checked as the listener checks it and a callback it accepts completes the
// sign-in, whose code exchange a stand-in token service answers. Checks: a
// refused head is answered 400 or 404; an accepted one yields a single query;
// the sign-in completes only with the attempt's state, a code that is one of
// the query's values and the attempt's verifier, and only once.
#include <cstring>

#include "account/callback_listener.h"
#include "account/credential_slot.h"
#include "account/product_login.h"
#include "account/sign_in_request.h"
#include "fuzz_support.h"

namespace {

using namespace vantoril;
using namespace vantoril::account;
using fuzz::check;

constexpr std::uint16_t port = 49152;
constexpr std::uint64_t now = 1'700'000'000;

struct StandInTokens final : ProductTokenService {
    std::vector<TokenExchangeRequest> exchanges;
    std::vector<std::string> scopes;
    TokenResult<TokenReply> exchange_code(const TokenExchangeRequest& request) override {
        exchanges.push_back(request);
        return TokenReply{"access-token-1", "refresh-token-1", 3600, scopes, "subject-1", "Fuzz"};
    }
    TokenResult<TokenReply> refresh(const TokenRefreshRequest&) override { return TokenRequestFailure::NotSent; }
    TokenResult<Revoked> revoke(const TokenRevocationRequest&) override { return Revoked{}; }
};

// The random bytes of the attempt: always the same, so a saved input replays.
bool fixed_random(std::span<std::uint8_t> bytes) {
    std::memset(bytes.data(), 0x5a, bytes.size());
    return true;
}

std::string query_value(std::string_view url, std::string_view key) {
    const std::string marker = std::string(key) + "=";
    std::size_t at = url.find("?" + marker);
    if (at == std::string_view::npos) at = url.find("&" + marker);
    if (at == std::string_view::npos) return {};
    at += marker.size() + 1;
    return std::string(url.substr(at, url.find('&', at) - at));
}

// The query's decoded value of `key`; none when absent or undecodable.
std::optional<std::string> decoded_value(std::string_view query, std::string_view key) {
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && percent_decode_component(pair.substr(0, eq)) == std::string(key))
            return percent_decode_component(pair.substr(eq + 1));
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ProductLoginConfig config = build_default_product_login_config("https://127.0.0.1:9", "polvane", "production");
    auto tokens = std::make_shared<StandInTokens>();
    tokens->scopes = config.scopes;
    auto login = ProductLoginSession::create(config, std::make_shared<SessionCredentialSlot>(), tokens);
    check(login != nullptr, "the login is made");
    const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + std::string(kCallbackPath);
    auto begun = login->begin_sign_in_attempt(redirect, now, fixed_random, sha256_digest_function());
    check(std::holds_alternative<std::string>(begun), "the attempt begins");
    const std::string state = query_value(std::get<std::string>(begun), "state");
    check(!state.empty(), "the authorization address has a state");

    const std::string head = fuzz::replace_all(fuzz::as_text(data, size), "@STATE@", state);
    auto checked = evaluate_callback_head(head, port);
    if (auto* status = std::get_if<int>(&checked)) {
        check(*status == 400 || *status == 404, "a refused head is answered 400 or 404");
        check(callback_reply(*status).starts_with("HTTP/1.1 " + std::to_string(*status) + " "), "the reply has the status");
        return 0;
    }
    const std::string& query = std::get<std::string>(checked);
    check(!query.empty() && query.find('?') == std::string::npos, "an accepted head yields one query");

    LoginOutcome outcome = login->complete_sign_in(redirect + "?" + query, now);
    if (auto* snapshot = std::get_if<ProductLoginSnapshot>(&outcome)) {
        check(snapshot->state == LoginState::SignedIn && snapshot->has_credential, "a completed sign-in is signed in");
        check(tokens->exchanges.size() == 1, "the code is exchanged once");
        const TokenExchangeRequest& exchange = tokens->exchanges.front();
        check(decoded_value(query, "state") == state, "only the attempt's state completes it");
        check(decoded_value(query, "code") == exchange.code, "the exchanged code is the query's");
        check(exchange.redirect_uri == redirect && !exchange.code_verifier.empty(), "the attempt's redirect and verifier");
    } else {
        check(tokens->exchanges.empty(), "a refused callback exchanges nothing");
    }
    auto again = login->complete_sign_in(redirect + "?" + query, now);
    check(std::holds_alternative<ProductAuthFailure>(again), "an attempt completes only once");
    return 0;
}
