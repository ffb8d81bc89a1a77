#pragma once
// What every client's permission and question answers share: the answer
// check of question requests, the allowing test of an option kind, the
// fingerprint that names one pending permission request exactly, and the one
// answer path of the ACP and Claude Code permission requests.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace vantoril::agents {

struct ProviderConversation;
struct PermissionOption;

// Checks the answers ({id: {"answers": [text…]}}) against the request's
// "questions"; members naming no question are allowed.
Result<void> validate_question_answers(const json::Value& params, const json::Value& answers);

// An option kind allows when it is longer than 4 bytes and begins with "allow".
bool is_allowing_option_kind(std::string_view kind);

// SHA-256 (64 lowercase hex digits) of [session, turn, id, [title, options,
// tool input] or null]: any change of session, turn or request changes it.
std::string fingerprint_acp_permission_request(const ProviderConversation& c, const json::Value& request_id);

// The wire's reply to the chosen option of a pending request.
using PermissionReply = std::function<Result<void>(const PermissionOption& option)>;

// Answers the pending request `request_id` with `option_id`: checks both,
// sends the wire's reply, then records the resolution and drops the request.
// A failed reply leaves the request pending.
Result<void> answer_pending_permission(ProviderConversation& c, const json::Value& request_id,
                                       std::string_view option_id, const PermissionReply& reply);

// The wire's answer to a pending request, by option id.
using PermissionAnswer = std::function<Result<void>(const json::Value& request_id, std::string_view option_id)>;

// In auto mode 1 (allow once) or 2 (reject once), answers the newest pending
// request with its option of that kind through `answer`; a failure becomes
// the conversation's last error.
void auto_answer_newest_permission(ProviderConversation& c, const PermissionAnswer& answer);

}  // namespace vantoril::agents
