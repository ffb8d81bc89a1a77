/*
 * Checks and applies the answers to what an agent asks. Question answers are validated from two
 * JSON values alone, while permission answers work on the conversation's pending_permissions: a
 * request is found by its id, replied to through the caller's callback and then removed. The
 * automatic path picks an option by kind and hands it to a callback of its own. The fingerprint
 * condenses session, turn and request, so a request that has changed or gone can be told from the
 * one seen earlier.
 */
#include "agents/permission_requests.h"

#include <algorithm>

#include "agents/provider_conversation.h"
#include "base/sha256.h"
#include "base/text.h"
#include "json/writer.h"

namespace vantoril::agents {

// Stops at the first question that fails. An empty "questions" array passes, whatever the answers
// hold.
Result<void> validate_question_answers(const json::Value& params, const json::Value& answers) {
    const json::Value* questions = params.find("questions");
    if (!questions || !questions->is_array()) return fail("Invalid questions");
    constexpr const char* incomplete = "Answer every question before sending";
    for (const auto& question : questions->as_array()) {
        const json::Value* id = question.find("id");
        if (!id || !id->is_string()) return fail(incomplete);
        const json::Value* answer = answers.find(id->as_string());
        const json::Value* list = answer ? answer->find("answers") : nullptr;
        if (!list || !list->is_array() || list->as_array().empty()) return fail(incomplete);
        for (const auto& text : list->as_array())
            if (!text.is_string() || base::is_blank(text.as_string())) return fail(incomplete);
        // A missing or non-boolean "multiSelect" counts as false, so such a question takes exactly
        // one answer.
        const json::Value* multi = question.find("multiSelect");
        bool multi_select = multi && multi->is_bool() && multi->as_bool();
        if (!multi_select && list->as_array().size() != 1) return fail(incomplete);
    }
    return {};
}

// The test is case-sensitive: "allow_once" passes, "Allow" and "reject_once" do not.
bool is_allowing_option_kind(std::string_view kind) { return kind.size() > 4 && kind.starts_with("allow"); }

std::string fingerprint_acp_permission_request(const ProviderConversation& c, const json::Value& request_id) {
    json::Array parts;
    // A missing session or turn still fills its place with null, so the positions of the hashed
    // array stay fixed.
    parts.push_back(c.session_id ? json::Value(*c.session_id) : json::Value());
    if (c.active_turn) parts.push_back(json::Value(c.active_turn->seq));
    else parts.push_back(json::Value());
    parts.push_back(request_id);
    // Stays null when no pending request has this id, so the fingerprint also changes once the
    // request is answered.
    json::Value request;
    for (const auto& pending : c.display.pending_permissions) {
        if (!(pending.request_id == request_id)) continue;
        json::Array options;
        // Options are hashed in their listed order, so reordering them changes the result as well.
        for (const auto& option : pending.options)
            options.push_back(json::Array{json::Value(option.option_id), json::Value(option.name),
                                          json::Value(option.kind)});
        request = json::Array{json::Value(pending.title), json::Value(std::move(options)),
                              pending.tool_input ? *pending.tool_input : json::Value()};
        break;
    }
    parts.push_back(std::move(request));
    return base::sha256_hex(json::write_compact(json::Value(std::move(parts))));
}

Result<void> answer_pending_permission(ProviderConversation& c, const json::Value& request_id,
                                       std::string_view option_id, const PermissionReply& reply) {
    auto& waiting = c.display.pending_permissions;
    auto request = std::find_if(waiting.begin(), waiting.end(),
                                [&](const PendingPermission& p) { return p.request_id == request_id; });
    if (request == waiting.end()) return fail("Permission request is no longer pending");
    auto option = std::find_if(request->options.begin(), request->options.end(),
                               [&](const PermissionOption& o) { return o.option_id == option_id; });
    if (option == request->options.end()) return fail("Permission option is not valid for this request");
    // Read before the reply runs, so nothing after it needs the iterators into the pending list.
    const bool allowed = is_allowing_option_kind(option->kind);
    // Replying comes before recording and erasing, so a failure leaves here with no resolution
    // queued.
    VANTORIL_TRY(reply(*option));
    c.display.push_acp_transcript_entry(event::ApprovalResolved{allowed, json::write_compact(request_id)},
                                        running_turn(c), c.session_id);
    // Erases by id, which also removes duplicates of the same request.
    std::erase_if(waiting, [&](const PendingPermission& p) { return p.request_id == request_id; });
    return {};
}

void auto_answer_newest_permission(ProviderConversation& c, const PermissionAnswer& answer) {
    const std::uint8_t mode = c.display.permission_auto_mode;
    // In any other mode the request is left for the user.
    if (mode != 1 && mode != 2) return;
    if (c.display.pending_permissions.empty()) return;
    const PendingPermission& newest = c.display.pending_permissions.back();
    // The kind must match exactly, so "allow_always" is not chosen in mode 1. Without a matching
    // option the request stays pending.
    const std::string_view wanted = mode == 1 ? "allow_once" : "reject_once";
    for (const auto& option : newest.options)
        if (option.kind == wanted) {
            // Copies are needed because answering may erase the request that `newest` and `option`
            // refer to, as answer_pending_permission does.
            const json::Value id = newest.request_id;
            const std::string chosen = option.option_id;
            if (auto answered = answer(id, chosen); !answered) c.display.last_error = answered.failure().text;
            return;
        }
}

}  // namespace vantoril::agents
