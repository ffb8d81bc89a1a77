// Answers to the agent's permission requests.
#include <algorithm>

#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"
#include "agents/permission_requests.h"
#include "json/writer.h"

namespace vantoril::agents {

Result<void> answer_acp_permission_request(AcpConversation& c, const json::Value& request_id,
                                           std::string_view option_id) {
    auto& waiting = c.display.pending_permissions;
    auto request = std::find_if(waiting.begin(), waiting.end(),
                                [&](const PendingPermission& p) { return p.request_id == request_id; });
    if (request == waiting.end()) return fail("Permission request is no longer pending");
    auto option = std::find_if(request->options.begin(), request->options.end(),
                               [&](const PermissionOption& o) { return o.option_id == option_id; });
    if (option == request->options.end()) return fail("Permission option is not valid for this request");
    json::Object outcome;
    outcome.set("optionId", std::string(option_id));
    outcome.set("outcome", "selected");
    json::Object result;
    result.set("outcome", std::move(outcome));
    json::Object reply;
    reply.set("id", request_id);
    reply.set("jsonrpc", "2.0");
    reply.set("result", std::move(result));
    VANTORIL_TRY(send_provider_frame(c, json::Value(std::move(reply))));
    bool allowed = is_allowing_option_kind(option->kind);
    c.display.push_entry(event::ApprovalResolved{allowed, json::write_compact(request_id)}, running_turn(c),
                         c.session_id);
    std::erase_if(waiting, [&](const PendingPermission& p) { return p.request_id == request_id; });
    return {};
}

Result<void> answer_acp_questions(AcpConversation&, const json::Value&, const json::Value&) {
    return fail("This provider does not ask questions through Quarryden");
}

void auto_answer_acp_permission(AcpConversation& c) {
    if (c.display.permission_auto_mode != 1 && c.display.permission_auto_mode != 2) return;
    if (c.display.pending_permissions.empty()) return;
    const PendingPermission& newest = c.display.pending_permissions.back();
    std::string_view wanted = c.display.permission_auto_mode == 1 ? "allow_once" : "reject_once";
    for (const auto& option : newest.options)
        if (option.kind == wanted) {
            json::Value id = newest.request_id;
            std::string chosen = option.option_id;
            if (auto answered = answer_acp_permission_request(c, id, chosen); !answered)
                c.display.last_error = answered.failure().text;
            return;
        }
}

}  // namespace vantoril::agents
