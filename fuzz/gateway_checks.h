#pragma once
// One text message of the signalling gateway, read as the client reads the reply
// to a request: the reply record, then for status 200 the exchange response and
// its grant, else the refusal. Checks: what reads writes back the same; a grant
// that passes the wire rules builds, is accepted as the peer's expectation and,
// moved onto the local clock, keeps its lifetime.
#include "fuzz_support.h"
#include "json/record.h"
#include "workspace_net/gateway_client.h"
#include "workspace_net/gateway_records.h"
#include "workspace_net/session_exchange_records.h"

namespace vantoril::fuzz {

inline void check_grant(const workspace_net::SessionGrantWire& grant) {
    using namespace vantoril::workspace_net;
    const bool passes = !check_session_grant(grant).has_value();
    auto built = build_session_grant(grant);
    if (!passes) return;
    check(built.ok() && validate_session_grant(grant).ok(), "a grant that passes the wire rules builds");
    WorkspaceSignIn sign_in;
    sign_in.anchor = std::make_shared<account::ServerClockAnchor>();
    sign_in.anchor->set(grant.issued_at_ms, std::chrono::steady_clock::now());
    auto local = localize_session_grant(sign_in, grant);
    if (local.ok())
        check(local->expires_at_ms - local->issued_at_ms == grant.expires_at_ms - grant.issued_at_ms,
              "a grant on the local clock keeps its lifetime");
}

inline void check_gateway_text(std::string_view text) {
    using namespace vantoril::workspace_net;
    auto reply = read_gateway_reply(text);
    if (!reply) return;
    auto again = read_gateway_reply(json::write_to_text(*reply, json::TextForm::Compact));
    check(again.ok() && *again == *reply, "a reply writes back the same");
    if (reply->status != 200) {
        std::optional<std::string> error;
        if (const json::Value* e = reply->body.find("error"); e && e->is_string()) error = e->as_string();
        (void)network_error_name(classify_exchange_refusal(ExchangeRequest::Action::Offer, reply->status, error));
        return;
    }
    auto response = read_exchange_response(reply->body);
    auto from_text = read_exchange_reply_body(text);
    check(!from_text.ok() || (response.ok() && *from_text == *response),
          "a body read from the text reads the same from its parsed value");
    if (!response) return;
    auto written = read_exchange_response(json::write_to_value(*response));
    check(written.ok() && *written == *response, "an exchange response writes back the same");
    std::visit(
        [](const auto& value) {
            if constexpr (requires { value.grant; }) check_grant(value.grant);
        },
        response->value);
}

}  // namespace vantoril::fuzz
