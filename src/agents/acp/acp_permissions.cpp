// Answers to the agent's permission requests.
#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"
#include "agents/permission_requests.h"
#include "json/writer.h"

namespace vantoril::agents {

Result<void> answer_acp_permission_request(AcpConversation& c, const json::Value& request_id,
                                           std::string_view option_id) {
    // The callback just builds and sends the wire reply; finding the request and the option is
    // left to the helper, which runs it with the option it matched.
    return answer_pending_permission(c, request_id, option_id, [&](const PermissionOption&) {
        return send_acp_frame(c, wire::selected_permission_reply(request_id, option_id));
    });
}

Result<void> answer_acp_questions(AcpConversation&, const json::Value&, const json::Value&) {
    return fail("This provider does not ask questions through Quarryden");
}

void auto_answer_acp_permission(AcpConversation& c) {
    // Automatic answers go through answer_acp_permission_request, so they leave the same traces as
    // an answer the user picked.
    auto_answer_newest_permission(c, [&](const json::Value& id, std::string_view option_id) {
        return answer_acp_permission_request(c, id, option_id);
    });
}

}  // namespace vantoril::agents
