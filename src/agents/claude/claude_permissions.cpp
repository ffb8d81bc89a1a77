// The CLI's own control requests: permission intake, answers and withdrawals.
#include <algorithm>

#include "agents/claude/claude_tools.h"
#include "agents/claude/claude_wire.h"
#include "agents/permission_requests.h"
#include "base/text.h"
#include "json/writer.h"

namespace vantoril::agents {

namespace {

// Compared with the size in bytes of a response's compact JSON text. An oversized permission
// answer is cut down to a bare allow, while oversized question answers are rejected.
constexpr std::size_t claude_response_limit = 1048576;


json::Value deny_response(std::string_view message) {
    json::Object response;
    response.set("behavior", "deny");
    response.set("message", std::string(message));
    return response;
}

}  // namespace

// Answers with an error response that carries the request's own id, so the CLI can pair the
// refusal with what it asked. The result of the send is dropped, as the caller has nothing to
// undo.
void refuse_claude_control_request(ClaudeConversation& c, std::string_view request_id) {
    json::Object inner;
    inner.set("error", "This control request is not supported by Quarryden");
    inner.set("request_id", std::string(request_id));
    inner.set("subtype", "error");
    json::Object line;
    line.set("response", std::move(inner));
    line.set("type", "control_response");
    (void)send_acp_frame(c, json::Value(std::move(line)));
}

// Turns a "can_use_tool" request into a pending entry with its title and options. The raw input
// and suggestions are kept apart in c.wire.permission_inputs under the same id, and both records
// must be added and removed together.
void queue_claude_permission_request(ClaudeConversation& c, const std::string& request_id, const json::Value& request) {
    // A request that cannot be shown is denied at once rather than dropped, so the CLI still gets
    // a reply.
    if (!c.display.fatal_error.empty() || !c.active_turn) {
        send_claude_control_response(c, request_id, deny_response("Quarryden has no active turn for this request"));
        return;
    }
    // At most 32 requests wait at a time; the next one is denied and the reason is left in
    // last_error.
    if (c.display.pending_permissions.size() >= 32) {
        send_claude_control_response(c, request_id, deny_response("Quarryden permission queue is full"));
        c.display.last_error = "Provider permission queue is full";
        return;
    }
    json::TextRef tool_name = json::member_string(request, "tool_name");
    std::string tool = tool_name ? *tool_name : std::string("tool");
    // A missing input or suggestion list becomes a null value here, and the later type checks then
    // leave it out of the answer.
    const json::Value* input_member = request.find("input");
    json::Value input = input_member ? *input_member : json::Value();
    const json::Value* suggestion_member = request.find("permission_suggestions");
    json::Value suggestions = suggestion_member ? *suggestion_member : json::Value();

    std::vector<PermissionOption> options;
    std::string title;
    std::optional<json::Value> questions;
    // When the input does not convert to questions, the call is offered as an ordinary tool with
    // Allow and Deny.
    if (tool == "AskUserQuestion") questions = convert_claude_questions(input);
    if (questions) {
        // The only option offered is to decline; real answers arrive through answer_acp_questions.
        options.push_back({"reject_once", "Don't answer", "reject_once"});
        title = claude_question_title(*questions);
    } else {
        options.push_back({"allow_once", "Allow", "allow_once"});
        // Offered only with a non-empty suggestion list, since those suggestions are what an
        // "allow_always" answer sends back as the updated permissions.
        if (suggestions.is_array() && !suggestions.as_array().empty())
            options.push_back({"allow_always", "Allow and don't ask again", "allow_always"});
        options.push_back({"reject_once", "Deny", "reject_once"});
        title = claude_tool_title(tool, input);
    }
    if (auto agent = json::member_string(request, "agent_id")) {
        // A request from a known task is titled with its subagent type and description, as in
        // "Explore · Find callers · " before the tool's own title. An unknown agent id leaves the
        // title as it is.
        for (const auto& task : c.tasks) {
            if (task.id != *agent) continue;
            std::string subagent = task.subagent_type ? *task.subagent_type : std::string("Subagent");
            title = cut_display_text(subagent + " · " + task.description + " · " + title);
            break;
        }
    }
    // Stored only after the title has been built, because the move empties input and suggestions.
    c.wire.permission_inputs[request_id] = {std::move(input), std::move(suggestions)};
    // The entry copies the title, which the push into pending_permissions then moves away, so this
    // must come first.
    c.display.push_acp_transcript_entry(
        event::ApprovalRequested{json::write_compact(json::Value(request_id)), title, questions.has_value()},
        running_turn(c), c.session_id);
    c.display.pending_permissions.push_back({std::move(title), std::move(options), json::Value(request_id),
                                             std::move(questions)});
    // Must stay last: the answering callback needs the pending entry and the stored input to be in
    // place already.
    auto_answer_newest_permission(c, [&](const json::Value& id, std::string_view option_id) {
        return answer_claude_permission(c, id, option_id);
    });
}

// The shared helper handles the pending entry and hands the chosen option to the callback, which
// builds and sends the CLI's reply. The option's kind decides between allow and deny; the id
// "allow_always" only adds the stored suggestions.
Result<void> answer_claude_permission(ClaudeConversation& c, const json::Value& request_id,
                                      std::string_view option_id) {
    return answer_pending_permission(c, request_id, option_id, [&](const PermissionOption& option) -> Result<void> {
        const bool allow = is_allowing_option_kind(option.kind);
        const bool always = option_id == "allow_always";
        // Checked before the stored input is taken, so a wrong id type leaves that record
        // untouched.
        if (!request_id.is_string()) return fail("Permission request identity is not a Claude control id");
        const std::string& id = request_id.as_string();
        json::Value input, suggestions;
        // The input and suggestions are moved out and their record erased, since a request is
        // answered once. A missing record leaves both null, and an allow then carries neither.
        if (auto stored = c.wire.permission_inputs.find(id); stored != c.wire.permission_inputs.end()) {
            input = std::move(stored->second.first);
            suggestions = std::move(stored->second.second);
            c.wire.permission_inputs.erase(stored);
        }
        json::Value response;
        if (allow) {
            json::Object allowed;
            allowed.set("behavior", "allow");
            if (input.is_object()) allowed.set("updatedInput", std::move(input));
            if (always && suggestions.is_array()) allowed.set("updatedPermissions", std::move(suggestions));
            response = std::move(allowed);
            // An answer over the limit is replaced by an allow without the input and the
            // permission updates, so the decision still reaches the CLI.
            if (json::write_compact(response).size() > claude_response_limit) {
                json::Object bare;
                bare.set("behavior", "allow");
                response = std::move(bare);
            }
        } else {
            response = deny_response("The user declined this tool call in Quarryden");
        }
        send_claude_control_response(c, id, std::move(response));
        return {};
    });
}

// Answers an "AskUserQuestion" request by allowing the tool with an "answers" object added to its
// original input. Each failure returns before anything is sent or erased, so the request stays
// pending and can be answered again.
Result<void> answer_acp_questions(ClaudeConversation& c, const json::Value& request_id, const json::Value& answers) {
    auto& waiting = c.display.pending_permissions;
    auto request = std::find_if(waiting.begin(), waiting.end(),
                                [&](const PendingPermission& p) { return p.request_id == request_id; });
    if (request == waiting.end()) return fail("Questions are no longer pending");
    // tool_input holds the converted questions and is empty for ordinary tool requests, which are
    // answered by option instead.
    if (!request->tool_input) return fail("This request has no questions to answer");
    const json::Value& questions = *request->tool_input;
    // Must precede the loop below, which takes the "questions" array as present.
    VANTORIL_TRY(validate_question_answers(questions, answers));
    if (!request_id.is_string()) return fail("Permission request identity is not a Claude control id");
    const std::string& id = request_id.as_string();
    // Copied rather than moved, so the stored input survives if the size check fails. Without a
    // stored object the answers go into an empty one.
    json::Value updated = json::Object{};
    if (auto stored = c.wire.permission_inputs.find(id);
        stored != c.wire.permission_inputs.end() && stored->second.first.is_object())
        updated = stored->second.first;
    json::Object chosen;
    for (const auto& question : questions.find("questions")->as_array()) {
        const json::Value* qid = question.find("id");
        if (!qid || !qid->is_string()) continue;
        json::Array taken;
        const json::Value* answer = answers.find(qid->as_string());
        const json::Value* list = answer ? answer->find("answers") : nullptr;
        // Blank and non-string entries are left out.
        if (list && list->is_array())
            for (const auto& text : list->as_array())
                if (text.is_string() && !base::is_blank(text.as_string())) taken.push_back(text);
        // A multi-select question gets an array and any other a single string: picks "A" and "B"
        // give ["A","B"], a single pick gives "A", and no pick gives [] or "".
        const json::Value* multi = question.find("multiSelect");
        if (multi && multi->is_bool() && multi->as_bool())
            chosen.set(qid->as_string(), json::Value(std::move(taken)));
        else
            chosen.set(qid->as_string(), taken.empty() ? json::Value("") : taken.front());
    }
    updated.as_object().set("answers", std::move(chosen));
    json::Object allowed;
    allowed.set("behavior", "allow");
    allowed.set("updatedInput", std::move(updated));
    json::Value response(std::move(allowed));
    // No shortened form is sent here, because dropping the input would lose the user's answers.
    if (json::write_compact(response).size() > claude_response_limit) return fail("The answers are too long to send");
    c.wire.permission_inputs.erase(id);
    send_claude_control_response(c, id, std::move(response));
    c.display.push_acp_transcript_entry(event::ApprovalResolved{true, json::write_compact(request_id)}, running_turn(c),
                                        c.session_id);
    // Done last because `questions` refers into this pending entry.
    std::erase_if(waiting, [&](const PendingPermission& p) { return p.request_id == request_id; });
    return {};
}

// A request without an id is ignored, as no reply could name it. "can_use_tool" goes to the
// permission queue; other subtypes, and a missing one, are refused and noted in the activity.
void read_claude_control_request(ClaudeConversation& c, const json::Value& line) {
    json::TextRef id = json::member_string(line, "request_id");
    if (!id) return;
    static const json::Value null_value;
    const json::Value* request = line.find("request");
    // A missing "request" reads as null, so it falls through to the refusal as "unknown".
    const json::Value& body = request ? *request : null_value;
    json::TextRef subtype = json::member_string(body, "subtype");
    if (subtype && *subtype == "can_use_tool") {
        // The turn is opened before queueing, because queue_claude_permission_request denies a
        // request that arrives without an active turn.
        open_claude_provider_turn(c);
        announce_claude_turn(c);
        queue_claude_permission_request(c, *id, body);
        return;
    }
    refuse_claude_control_request(c, *id);
    c.display.append_recent_activity_text("Unsupported provider request · " +
                                          (subtype ? *subtype : std::string("unknown")));
}

// Removes the pending entry and its stored input without sending a reply, as the CLI itself took
// the request back. An id that is no longer waiting, such as one already answered, changes
// nothing.
void read_claude_control_cancel(ClaudeConversation& c, const json::Value& line) {
    json::TextRef id = json::member_string(line, "request_id");
    if (!id) return;
    json::Value request_id(*id);
    auto& waiting = c.display.pending_permissions;
    bool found = std::any_of(waiting.begin(), waiting.end(),
                             [&](const PendingPermission& p) { return p.request_id == request_id; });
    if (!found) return;
    std::erase_if(waiting, [&](const PendingPermission& p) { return p.request_id == request_id; });
    c.wire.permission_inputs.erase(*id);
    // Recorded as resolved with false, the counterpart of the true logged when questions are
    // answered.
    c.display.push_acp_transcript_entry(event::ApprovalResolved{false, json::write_compact(request_id)},
                                        running_turn(c), c.session_id);
    c.display.append_recent_activity_text("Provider withdrew a permission request");
}

}  // namespace vantoril::agents
