/*
 * Turns requests arriving from the Codex app server into pending entries, and turns the answers
 * back into JSON-RPC frames. Intake first matches a request against the session's thread and turn,
 * then puts tool calls into `tool_call_queue` and approvals or questions into
 * `pending_server_requests`. An answer looks its request up by JSON id, checks that the choice or
 * the answers fit it, sends the result frame and only then drops the entry. Tool replies go
 * another way: each is filed in `tool_receipts` under its call id, so that a repeated call gets
 * the stored result again.
 */
#include "agents/codex/codex_approvals.h"

#include <algorithm>

#include "agents/permission_requests.h"
#include "base/sha256.h"
#include "json/writer.h"

namespace vantoril::agents {

namespace {

constexpr std::string_view command_approval = "item/commandExecution/requestApproval";
constexpr std::string_view file_approval = "item/fileChange/requestApproval";
constexpr std::string_view user_input = "item/tool/requestUserInput";

// The id goes back as the JSON value it came as, so a numeric id stays a number and a string id
// stays a string.
json::Value error_frame(const json::Value& id, std::int64_t code, std::string_view message) {
    json::Object error;
    error.set("code", json::Value(code));
    error.set("message", std::string(message));
    json::Object frame;
    frame.set("error", std::move(error));
    frame.set("id", id);
    return frame;
}

json::Value result_frame(const json::Value& id, json::Value result) {
    json::Object frame;
    frame.set("id", id);
    frame.set("result", std::move(result));
    return frame;
}

// A dynamic tool call's result: one text item, and whether it succeeded.
json::Value tool_text_result(bool error, std::string_view text) {
    json::Object item;
    item.set("text", std::string(text));
    item.set("type", "inputText");
    json::Object result;
    result.set("contentItems", json::Array{json::Value(std::move(item))});
    // The wire carries success, the callers pass an error flag, hence the inversion.
    result.set("success", !error);
    return json::Value(std::move(result));
}

// A missing key and an explicit null read the same to callers. The reference points into `v` or at
// the shared static null, so it must not outlive `v`.
const json::Value& member(const json::Value& v, std::string_view key) {
    static const json::Value null_value;
    const json::Value* m = v.find(key);
    return m ? *m : null_value;
}

// Gives the first match, or `end()` when nothing with this id is pending. The iterator is good
// only until the deque changes.
std::deque<CodexServerRequest>::iterator find_request(CodexSession& session, const json::Value& id) {
    return std::find_if(session.pending_server_requests.begin(), session.pending_server_requests.end(),
                        [&](const CodexServerRequest& r) { return r.id == id; });
}

void remove_requests(CodexSession& session, const json::Value& id) {
    std::erase_if(session.pending_server_requests, [&](const CodexServerRequest& r) { return r.id == id; });
}

}  // namespace

CodexApprovalChoiceText codex_approval_choice_text(CodexApprovalChoice choice) {
    switch (choice) {
        case CodexApprovalChoice::Accept: return {"Approve once", "Approve only this request."};
        case CodexApprovalChoice::AcceptForSession:
            return {"Approve for session", "Remember this approval for matching requests in this Codex session."};
        case CodexApprovalChoice::AcceptWithExecpolicyAmendment:
            return {"Always approve matching commands", "Save the displayed command prefix rule for future matching commands."};
        case CodexApprovalChoice::Decline: return {"Decline", "Deny this request and let the agent continue."};
        case CodexApprovalChoice::Cancel: return {"Cancel turn", "Deny this request and interrupt the turn."};
    }
    // Reached only by a value outside the enumerators; both texts are then empty.
    return {};
}

bool codex_choice_approves(CodexApprovalChoice choice) {
    return choice == CodexApprovalChoice::Accept || choice == CodexApprovalChoice::AcceptForSession ||
           choice == CodexApprovalChoice::AcceptWithExecpolicyAmendment;
}

// Doubles as the intake filter: `take_in_codex_server_request` queues only methods that get a
// title here.
std::optional<std::string_view> codex_request_title(std::string_view method) {
    if (method == command_approval) return "Run a command";
    if (method == file_approval) return "Change files";
    if (method == user_input) return "Answer provider questions";
    return std::nullopt;
}

// The command prefix the server offers to remember, or none. It is all or nothing: one part that
// is not a string rejects the whole proposal, since a shortened prefix would be a different rule.
std::optional<std::vector<std::string>> proposed_execpolicy_amendment(const CodexServerRequest& request) {
    if (request.method != command_approval) return std::nullopt;
    // A command request that carries a network context yields no prefix rule, whatever it
    // proposes.
    if (!member(request.params, "networkApprovalContext").is_null()) return std::nullopt;
    const json::Value& proposed = member(request.params, "proposedExecpolicyAmendment");
    if (!proposed.is_array() || proposed.as_array().empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& part : proposed.as_array()) {
        if (!part.is_string()) return std::nullopt;
        out.push_back(part.as_string());
    }
    return out;
}

// Builds the wire value for a choice and returns it only if this request accepts it. None
// therefore means "not offered", which both the listing of choices and the answering rely on.
std::optional<json::Value> codex_approval_decision(const CodexServerRequest& request, CodexApprovalChoice choice) {
    if (request.method != command_approval && request.method != file_approval) return std::nullopt;
    json::Value decision;
    switch (choice) {
        case CodexApprovalChoice::Accept: decision = json::Value("accept"); break;
        case CodexApprovalChoice::AcceptForSession: decision = json::Value("acceptForSession"); break;
        case CodexApprovalChoice::Decline: decision = json::Value("decline"); break;
        case CodexApprovalChoice::Cancel: decision = json::Value("cancel"); break;
        case CodexApprovalChoice::AcceptWithExecpolicyAmendment: {
            if (!proposed_execpolicy_amendment(request)) return std::nullopt;
            json::Object amendment;
            // The proposal is copied from the params unchanged. For ["git", "status"] the decision
            // becomes {"acceptWithExecpolicyAmendment": {"execpolicy_amendment": ["git",
            // "status"]}}, which must equal an entry of `availableDecisions` when that list is
            // present.
            amendment.set("execpolicy_amendment", member(request.params, "proposedExecpolicyAmendment"));
            json::Object wrapped;
            wrapped.set("acceptWithExecpolicyAmendment", std::move(amendment));
            decision = std::move(wrapped);
            break;
        }
    }
    // Without a list, or with null, every decision built above stands. Anything else that is not
    // an array allows none. With ["accept", "cancel"], Accept and Cancel pass while Decline gives
    // none.
    const json::Value& available = member(request.params, "availableDecisions");
    if (available.is_null()) return decision;
    if (!available.is_array()) return std::nullopt;
    const auto& list = available.as_array();
    if (std::find(list.begin(), list.end(), decision) == list.end()) return std::nullopt;
    return decision;
}

// Tries each choice against `codex_approval_decision`, so what is listed here is what
// `answer_codex_approval_request` will take. A question request yields an empty list.
std::vector<CodexApprovalChoice> list_codex_approval_choices(const CodexServerRequest& request) {
    std::vector<CodexApprovalChoice> out;
    for (auto choice : {CodexApprovalChoice::Accept, CodexApprovalChoice::AcceptForSession,
                        CodexApprovalChoice::AcceptWithExecpolicyAmendment, CodexApprovalChoice::Decline,
                        CodexApprovalChoice::Cancel})
        if (codex_approval_decision(request, choice)) out.push_back(choice);
    return out;
}

// Keeps the order of the input and adds nothing: {Accept, AcceptForSession, Cancel} becomes
// {Accept}.
std::vector<CodexApprovalChoice> filter_kinds_zero_or_three(const std::vector<CodexApprovalChoice>& allowed) {
    std::vector<CodexApprovalChoice> out;
    for (CodexApprovalChoice choice : allowed)
        if (choice == CodexApprovalChoice::Accept || choice == CodexApprovalChoice::Decline) out.push_back(choice);
    return out;
}

Result<void> answer_codex_approval_request(CodexSession& session, const json::Value& request_id,
                                           CodexApprovalChoice choice) {
    auto request = find_request(session, request_id);
    if (request == session.pending_server_requests.end()) return fail("Approval is no longer pending");
    // Checked again at answer time, so a caller cannot send a choice the request did not offer.
    auto decision = codex_approval_decision(*request, choice);
    if (!decision) return fail("This approval choice is not supported by the pending request");
    json::Object result;
    result.set("decision", std::move(*decision));
    // Sending comes before the transcript entry and the removal; if it fails, the request stays
    // pending and nothing is recorded as resolved.
    VANTORIL_TRY(send_codex_frame(session, result_frame(request_id, std::move(result))));
    push_codex_transcript_entry(session,
                                event::ApprovalResolved{codex_choice_approves(choice), json::write_compact(request_id)},
                                session.current_turn.has_value(), session.current_turn ? session.current_turn->seq : 0);
    remove_requests(session, request_id);
    return {};
}

// A plain yes or no is still subject to the request's own list, so it fails when "accept" or
// "decline" is not among the available decisions.
Result<void> answer_codex_approval_yes_no(CodexSession& session, const json::Value& request_id, bool approve) {
    return answer_codex_approval_request(session, request_id,
                                         approve ? CodexApprovalChoice::Accept : CodexApprovalChoice::Decline);
}

// Hashes the compact JSON of [thread id, turn seq, request id, [method, params]], with null for a
// part that is absent. A change in any of these changes the fingerprint, including the request
// leaving the queue, which turns the last part into null. As the id is hashed as JSON, 7 and "7"
// differ.
std::string fingerprint_codex_approval_request(const CodexSession& session, const json::Value& request_id) {
    json::Array parts;
    parts.push_back(session.thread_id ? json::Value(*session.thread_id) : json::Value());
    parts.push_back(session.current_turn ? json::Value(session.current_turn->seq) : json::Value());
    parts.push_back(request_id);
    json::Value request;
    for (const auto& pending : session.pending_server_requests)
        if (pending.id == request_id) {
            request = json::Array{json::Value(pending.method), pending.params};
            break;
        }
    parts.push_back(std::move(request));
    return base::sha256_hex(json::write_compact(json::Value(std::move(parts))));
}

Result<void> answer_codex_user_input_request(CodexSession& session, const json::Value& request_id,
                                             const json::Value& answers) {
    // The method is matched along with the id, so answers cannot be sent to a pending approval.
    auto request = std::find_if(session.pending_server_requests.begin(), session.pending_server_requests.end(),
                                [&](const CodexServerRequest& r) { return r.id == request_id && r.method == user_input; });
    if (request == session.pending_server_requests.end()) return fail("Questions are no longer pending");
    // Answers that do not fit the request's params return an error here, before anything is sent,
    // and the questions stay pending.
    VANTORIL_TRY(validate_question_answers(request->params, answers));
    json::Object result;
    result.set("answers", answers);
    VANTORIL_TRY(send_codex_frame(session, result_frame(request_id, std::move(result))));
    remove_requests(session, request_id);
    return {};
}

Result<void> reply_codex_dynamic_tool_text(CodexSession& session, const CodexToolCall& call, bool error,
                                           std::string_view text) {
    json::Value value = tool_text_result(error, text);
    // The receipt is stored before the send and takes a copy, because `value` is moved into the
    // frame afterwards. A replay of the call can then be answered even if this send fails.
    session.tool_receipts[call.call_id] = CodexToolReceipt{call.tool, call.arguments, value};
    return send_codex_frame(session, result_frame(call.request_id, std::move(value)));
}

Result<void> reply_codex_dynamic_tool_items(CodexSession& session, const CodexToolCall& call, bool success,
                                            json::Array items) {
    json::Object result;
    result.set("contentItems", std::move(items));
    result.set("success", success);
    json::Value value(std::move(result));
    session.tool_receipts[call.call_id] = CodexToolReceipt{call.tool, call.arguments, value};
    return send_codex_frame(session, result_frame(call.request_id, std::move(value)));
}

Result<void> reply_codex_dynamic_tool_call(CodexSession& session, const CodexToolCall& call,
                                           const std::variant<json::Value, std::string>& outcome) {
    // A value is sent as text, not as nested JSON: {"ok":true} arrives as the string `{"ok":true}`
    // in one text item.
    if (const auto* value = std::get_if<json::Value>(&outcome))
        return reply_codex_dynamic_tool_text(session, call, false, json::write_compact(*value));
    return reply_codex_dynamic_tool_text(session, call, true, std::get<std::string>(outcome));
}

namespace {

void take_in_tool_call(CodexSession& session, const json::Value& id, const json::Value& params) {
    const json::Value& call_id = member(params, "callId");
    const json::Value& tool = member(params, "tool");
    // A `callId` or `tool` that is missing or not a string becomes empty, and an empty call id is
    // refused below. Missing arguments are kept as null.
    CodexToolCall call{call_id.is_string() ? call_id.as_string() : std::string(),
                       tool.is_string() ? tool.as_string() : std::string(), id, member(params, "arguments")};
    // Granted means that an entry of `dynamic_tools` has exactly this name.
    const bool granted = std::any_of(session.dynamic_tools.begin(), session.dynamic_tools.end(), [&](const json::Value& t) {
        const json::Value& name = member(t, "name");
        return name.is_string() && name.as_string() == call.tool;
    });
    if (call.call_id.empty() || !granted || session.tool_receipts.size() >= codex_tool_receipt_limit) {
        (void)send_codex_frame(session, error_frame(id, -32602, "Tool not granted or session tool budget exceeded"));
        return;
    }
    // A known call id is never run again. The same tool and arguments get the stored result under
    // the new request id; different ones get an error.
    if (auto receipt = session.tool_receipts.find(call.call_id); receipt != session.tool_receipts.end()) {
        if (receipt->second.tool == call.tool && receipt->second.arguments == call.arguments)
            (void)send_codex_frame(session, result_frame(id, receipt->second.result));
        else  // the stored receipt stays
            (void)send_codex_frame(session, error_frame(id, -32602, "Conflicting tool replay"));
        return;
    }
    // A call has no receipt until it is answered, so a repeat of one still waiting has to be
    // caught in the queue.
    const bool queued = std::any_of(session.tool_call_queue.begin(), session.tool_call_queue.end(),
                                    [&](const CodexToolCall& c) { return c.call_id == call.call_id; });
    if (queued || session.tool_call_queue.size() >= codex_tool_call_queue_limit) {
        (void)send_codex_frame(session, error_frame(id, -32602, "Tool already pending or queue full"));
        return;
    }
    // Nothing is sent yet; the reply goes out later through one of the `reply_codex_dynamic_tool_`
    // functions, using the request id kept in the call.
    session.tool_call_queue.push_back(std::move(call));
}

}  // namespace

void take_in_codex_server_request(CodexSession& session, const std::string& method, const json::Value& id,
                                  const json::Value& params) {
    const json::Value& thread = member(params, "threadId");
    const json::Value& turn = member(params, "turnId");
    // Both ids must be strings equal to the active ones, so a request is refused when the session
    // has no thread or no turn. This runs before any queueing, which keeps requests of another
    // turn out of both queues.
    if (!session.thread_id || !session.turn_id || !thread.is_string() || thread.as_string() != *session.thread_id ||
        !turn.is_string() || turn.as_string() != *session.turn_id) {
        (void)send_codex_frame(session, error_frame(id, -32602, "Request does not match active thread and turn"));
        return;
    }
    if (method == "item/tool/call") {
        take_in_tool_call(session, id, params);
        return;
    }
    auto title = codex_request_title(method);
    // An unknown method and a full queue both fall through to the refusal at the end.
    if (title && session.pending_server_requests.size() < codex_pending_request_limit) {
        // Outside a turn the entry carries sequence 0. The id is written as compact JSON, the same
        // form `ApprovalResolved` uses, so the two entries can be paired.
        push_codex_transcript_entry(session,
                                    event::ApprovalRequested{json::write_compact(id), std::string(*title),
                                                             method == user_input},
                                    session.current_turn.has_value(),
                                    session.current_turn ? session.current_turn->seq : 0);
        session.pending_server_requests.push_back(CodexServerRequest{method, id, params});
        return;
    }
    (void)send_codex_frame(session, error_frame(id, -32601, "This request type is not supported by Quarryden"));
    session.last_error = "Unsupported provider request: " + method + ". Use terminal mode for this workflow.";
}

}  // namespace vantoril::agents
