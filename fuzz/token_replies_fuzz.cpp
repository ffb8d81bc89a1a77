// The input's first byte picks a code exchange, a refresh or a revocation and a
// reply status; the rest is what the account service's token endpoint answers:
// a whole HTTP reply when it starts with "HTTP/", else a body under that
// status. It is served over loopback HTTPS to the program's token client, then
// the reply is judged as a sign-in judges it. Checks: a failed reply is classified, never taken; a taken reply
// came with status 200 and has scopes; a token set that passes the rules makes
// a record that passes them again.
#include <atomic>

#include "account/oauth_records.h"
#include "account/token_client.h"
#include "fuzz_support.h"
#include "loopback_tls.h"

using namespace vantoril;
using namespace vantoril::account;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::LoopbackTls& server = fuzz::LoopbackTls::shared();
    static HttpTokenService service(product_http_settings(server.ca_file()));
    static const std::string endpoint = "https://127.0.0.1:" + std::to_string(server.port()) + "/oauth/token";
    if (size == 0) return 0;
    const std::size_t call = data[0] % 3;
    static constexpr int statuses[] = {200, 200, 400, 401, 429, 503};
    const int status = statuses[data[0] / 3 % std::size(statuses)];
    const std::string_view input = fuzz::as_text(data + 1, size - 1);

    std::atomic<int> served_status = 0;
    fuzz::LoopbackTls::Exchange exchange(server, [&](const fuzz::TlsRequest& request) {
        check(request.head.starts_with("POST /oauth/token HTTP/1.1\r\n"), "the form is posted to the endpoint");
        served_status = status;
        return fuzz::http_reply(input, status);
    });
    HttpTokenService& tokens = service;
    if (call == 2) {
        auto revoked = tokens.revoke({endpoint, "polvane", "refresh-token-1"});
        if (std::holds_alternative<Revoked>(revoked)) check(exchange.served() == 1, "a revocation needs a reply");
        return 0;
    }
    auto reply = call == 0 ? tokens.exchange_code({endpoint, "polvane", "http://127.0.0.1:1/oauth/callback", "code-1",
                                                   std::string(43, 'v')})
                           : tokens.refresh({endpoint, "polvane", "refresh-token-1"});
    if (auto* failure = std::get_if<TokenRequestFailure>(&reply)) {
        if (*failure == TokenRequestFailure::NotSent) check(exchange.served() == 0, "a request not sent got no reply");
        return 0;
    }
    const TokenReply& taken = std::get<TokenReply>(reply);
    check(exchange.served() == 1, "a taken reply was served");
    if (!input.starts_with("HTTP/")) check(served_status == 200, "only status 200 is taken");
    check(!taken.scopes.empty(), "a taken reply has scopes");
    for (const std::string& scope : taken.scopes) check(!scope.empty(), "scopes are words");

    const std::vector<std::string> configured = {"identity.basic"};
    auto record = validate_token_reply(taken, configured, 1'700'000'000, 0, std::nullopt);
    if (!record) return 0;
    check(record->subject == taken.subject && record->access_token == taken.access_token, "the record keeps the tokens");
    check(record->expires_at_epoch_seconds > 1'700'000'000, "a record expires later");
    check(validate_product_token_set(*record, configured), "a record from a valid reply passes the rules");
    return 0;
}
