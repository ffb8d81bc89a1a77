// The provider child of an ACP conversation and the messages written to it.
#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"
#include "base/utf8.h"

namespace vantoril::agents {

std::string redact_secret_values(std::string text, const std::vector<std::string>& secrets) {
    static constexpr std::string_view mask = "[REDACTED]";
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
            out.append(text, from, at - from);
            out.append(mask);
        }
        if (from == 0) continue;
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

Result<void> send_acp_frame(ProviderConversation& c, const json::Value& message) {
    return c.process.send(message, c.now());
}

Result<void> send_acp_request(AcpConversation& c, std::string_view method, json::Value params, PendingRequest kind) {
    if (c.pending_requests.size() >= acp_request_limit)
        return fail("Too many pending provider requests; wait or reconnect");
    std::uint64_t id = c.next_request_id;
    VANTORIL_TRY(send_acp_frame(c, wire::request(id, method, std::move(params))));
    c.next_request_id = id + 1;
    c.pending_requests.insert_or_assign(id, std::move(kind));
    return {};
}

void terminate_acp_provider(ProviderConversation& c) { c.process.terminate(); }

std::string read_acp_provider_stderr(const ProviderConversation& c) {
    std::string bytes = c.process.stderr_tail ? c.process.stderr_tail->text() : std::string();
    std::string text;
    if (base::is_valid_utf8(bytes)) {
        text = std::move(bytes);
    } else {
        // Each invalid byte becomes U+FFFD.
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t len = 1;
            unsigned char lead = static_cast<unsigned char>(bytes[i]);
            if (lead >= 0xF0) len = 4;
            else if (lead >= 0xE0) len = 3;
            else if (lead >= 0xC0) len = 2;
            if (len > 1 && i + len <= bytes.size() && base::is_valid_utf8(std::string_view(bytes).substr(i, len))) {
                text.append(bytes, i, len);
                i += len;
            } else if (lead < 0x80) {
                text.push_back(bytes[i++]);
            } else {
                text.append("\xEF\xBF\xBD");
                ++i;
            }
        }
    }
    return redact_secret_values(std::move(text), c.process.redaction_secrets);
}

}  // namespace vantoril::agents
