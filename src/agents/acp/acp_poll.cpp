// The per-frame poll of an ACP conversation and the handlers of what the agent sends.
#include <cmath>
#include <limits>

#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"
#include "json/writer.h"

namespace vantoril::agents {

namespace {


// The static null lets callers chain find calls without a null check, and the returned reference
// stays valid after the call. Otherwise the reference points into the message, so it must not
// outlive it.
const json::Value& params_of(const json::Value& message) {
    static const json::Value null;
    const auto* p = message.find("params");
    return p ? *p : null;
}

std::string with_kiro_prefix(std::string_view method) { return std::string(kiro_extension_prefix) + std::string(method); }

// Reply text of an error reply.
std::string error_text(const AcpConversation& c, const json::Value& error, PendingRequest::Kind kind) {
    // Stays as the text when the error has no string "message"; "data" is then not looked at.
    std::string text = "Provider request failed";
    if (auto message = json::member_string(error, "message")) {
        text = *message;
        // A failed load also carries the agent's detail, taken from data.message or from data
        // itself when that is a string. Message "Not found" with data "no such file" gives "Not
        // found: no such file".
        if (kind == PendingRequest::Kind::LoadSession) {
            json::TextRef detail;
            if (const auto* data = error.find("data")) {
                detail = json::member_string(*data, "message");
                if (!detail && data->is_string()) detail = json::TextRef(data->as_string());
            }
            if (detail) text += ": " + first_characters(*detail, 2048);
        }
    }
    // Redaction comes last so that it covers the appended detail as well as the message.
    return redact_secret_values(std::move(text), c.process.redaction_secrets);
}

}  // namespace

// ---------------------------------------------------------------- replies

namespace {

// Reached from the Initialize reply, or from the Authenticate reply when a login came between. The
// Ready entry reports supports_load_session, so that must be settled first. Setting initialized
// also opens the way for the Kiro effort query at the end of the poll.
void become_ready(AcpConversation& c) {
    c.initialized = true;
    c.display.push_acp_transcript_entry(
        event::Ready{{std::uint8_t(c.tool_bridge ? 1 : 0), 1, 2, 1, std::uint8_t(c.supports_load_session ? 1 : 0), 2}},
        std::nullopt, c.session_id);
}

// A missing, non-string or unknown reason counts as Lost, so a new stop reason is not mistaken for
// success. The snake_case name is tried just when stopReason is absent, not when it has the wrong
// type.
TurnOutcome outcome_of(const json::Value& result) {
    const json::Value* reason = result.find("stopReason");
    if (!reason) reason = result.find("stop_reason");
    if (!reason || !reason->is_string()) return TurnOutcome::Lost;
    const auto& r = reason->as_string();
    if (r == "end_turn" || r == "completed") return TurnOutcome::Completed;
    if (r == "cancelled") return TurnOutcome::Cancelled;
    if (r == "error" || r == "failed" || r == "refusal") return TurnOutcome::Failed;
    if (r == "max_tokens" || r == "limit_reached" || r == "max_turn_requests") return TurnOutcome::LimitReached;
    return TurnOutcome::Lost;
}

bool offers_cursor_login(const json::Value& result) {
    const auto* methods = result.find("authMethods");
    if (!methods || !methods->is_array()) return false;
    for (const auto& m : methods->as_array()) {
        const json::Value* id = m.find("id");
        if (!id) id = m.find("methodId");
        if (id && id->is_string() && id->as_string() == "cursor_login") return true;
    }
    return false;
}

// Replies of these kinds go to apply_setting_reply, whether error or result, before either switch
// in handle_acp_reply. A new setting kind must be added here, or its reply falls into a default
// branch and is dropped.
bool is_setting_kind(PendingRequest::Kind k) {
    using K = PendingRequest::Kind;
    return k == K::KiroEffortOptions || k == K::KiroEffortExecute || k == K::SetMode || k == K::SetModel ||
           k == K::SetConfigOption;
}

}  // namespace

void handle_acp_reply(AcpConversation& c, const json::Value& message) {
    using K = PendingRequest::Kind;
    const auto* id = message.find("id");
    // Pending requests are keyed by unsigned integers, so an id of another kind cannot match one.
    if (!id || id->kind() != json::Kind::Unsigned) return;
    auto found = c.pending_requests.find(id->as_u64());
    if (found == c.pending_requests.end()) return;
    // The entry leaves the map before it is handled, because handling may send another request and
    // so change the map. A second reply with the same id then finds nothing and is ignored.
    PendingRequest request = std::move(found->second);
    c.pending_requests.erase(found);

    // An error member wins even if the reply also has a result.
    if (const auto* error = message.find("error")) {
        std::string text = error_text(c, *error, request.kind);
        if (is_setting_kind(request.kind)) {
            apply_setting_reply(c, request, text);
            return;
        }
        switch (request.kind) {
            case K::Initialize:
            // Initialized stays false here, so no Ready entry is pushed.
            case K::Authenticate:
                c.display.last_error = text;
                break;
            case K::NewSession:
                c.display.last_error = text;
                c.busy = false;
                break;
            case K::LoadSession:
                // With no session id, a permission request that names a session is refused and the
                // Kiro effort query is held back.
                c.session_id.reset();
                c.busy = false;
                c.display.last_error =
                    "Original session could not be loaded: " + text + ". No new session or handoff was created.";
                break;
            case K::Prompt:
                c.display.last_error = text;
                // Origin, sequence and delivery come from the request itself, so the entry belongs
                // to the prompt that failed. The text gathered so far is not passed on.
                c.display.push_acp_transcript_entry(event::TurnEnded{request.turn.origin, TurnOutcome::Failed,
                                                                     std::nullopt, std::nullopt, request.turn.delivery},
                                                    request.turn.seq, c.session_id);
                c.active_turn.reset();
                c.turn_reply.clear();
                c.turn_reply_overflowed = false;
                c.busy = false;
                break;
            case K::AbandonedPrompt:
                c.display.last_error = text;
                clear_given_up_turn(c);
                break;
            default:
                break;
        }
        return;
    }

    static const json::Value null;
    const json::Value* found_result = message.find("result");
    // A reply with neither error nor result reads as null: for a prompt that ends the turn as
    // Lost, and for initialize it fails the version check.
    const json::Value& result = found_result ? *found_result : null;
    if (is_setting_kind(request.kind)) {
        apply_setting_reply(c, request, result);
        return;
    }
    switch (request.kind) {
        case K::Initialize: {
            const auto* version = result.find("protocolVersion");
            // The version has to be the unsigned number 1; the string "1" or a 2 stops the
            // session.
            if (!version || version->kind() != json::Kind::Unsigned || version->as_u64() != 1) {
                c.display.last_error = "Provider did not negotiate ACP protocol version 1";
                stop_acp_session(c);
                return;
            }
            // Cleared first so that a missing or non-boolean loadSession means no support,
            // whatever the field held before.
            c.supports_load_session = false;
            if (const auto* caps = result.find("agentCapabilities"))
                if (const auto* load = caps->find("loadSession"); load && load->is_bool())
                    c.supports_load_session = load->as_bool();
            if (c.provider == AcpProvider::Cursor && offers_cursor_login(result)) {
                auto sent = send_acp_request(c, "authenticate", wire::authenticate_params("cursor_login"),
                                             PendingRequest::of(K::Authenticate));
                if (!sent) c.display.last_error = sent.error();
                // Ready waits for the Authenticate reply; falling through would announce the
                // conversation before the login is done.
                return;
            }
            become_ready(c);
            break;
        }
        case K::Authenticate:
            become_ready(c);
            break;
        case K::NewSession: {
            c.display.clear_usage();
            auto session = json::member_string(result, "sessionId");
            c.session_id = session ? std::optional<std::string>(*session) : std::nullopt;
            c.busy = false;
            // Stays false without a session id, although busy is cleared and the settings in the
            // reply are still applied.
            c.fresh_session = session != nullptr;
            if (!session) c.display.last_error = "Missing session ID in provider response";
            apply_advertised_settings(c, result);
            break;
        }
        case K::LoadSession:
            // The reply's session id is not read, so c.session_id stays as it was. Tool calls and
            // activity from before the load are dropped, as they do not belong to the reloaded
            // transcript.
            c.display.transcript_reloaded = true;
            c.turn_tool_calls.clear();
            c.display.recent_activity.clear();
            c.busy = false;
            c.display.last_error.clear();
            apply_advertised_settings(c, result);
            break;
        case K::Prompt: {
            TurnOutcome outcome = outcome_of(result);
            std::optional<std::string> reply;
            // An overflowed reply is replaced by a fixed sentence rather than passed on cut short.
            // With no text at all, reply stays empty.
            if (c.turn_reply_overflowed)
                reply = "Provider reply exceeded the retained reply limit; full reply unavailable.";
            else if (!c.turn_reply.empty())
                reply = c.turn_reply;
            // Cleared after the copy above, so the next turn does not start with this turn's text.
            c.turn_reply.clear();
            c.turn_reply_overflowed = false;
            c.display.push_acp_transcript_entry(
                event::TurnEnded{request.turn.origin, outcome, std::move(reply), std::nullopt, request.turn.delivery},
                request.turn.seq, c.session_id);
            c.active_turn.reset();
            c.turn_announced = false;
            c.busy = false;
            c.turn_tool_calls.clear();
            // Requests still waiting belonged to the turn that has just ended; they are dropped
            // without an answer being sent.
            c.display.pending_permissions.clear();
            break;
        }
        case K::AbandonedPrompt:
            clear_given_up_turn(c);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- agent requests

namespace {

// An option lacking an id or a name is skipped, since it could not be answered or shown. A missing
// kind becomes "other", which is neither "allow_once" nor "reject_once", so the auto-mode does not
// choose it.
std::optional<PermissionOption> read_permission_option(const json::Value& v) {
    auto id = json::member_string(v, "optionId");
    auto name = json::member_string(v, "name");
    if (!id || !name) return std::nullopt;
    auto kind = json::member_string(v, "kind");
    return PermissionOption{*id, *name, kind ? *kind : "other"};
}

}  // namespace

// The message must have an "id" and a string "method"; both are dereferenced unchecked, and
// run_acp_conversation tests for them before calling. Each path that refuses a request sends a
// reply, so the agent is not left waiting.
void handle_acp_agent_request(AcpConversation& c, const json::Value& message) {
    const std::string& method = message.find("method")->as_string();
    const json::Value& id = *message.find("id");
    if (method != "session/request_permission") {
        (void)send_acp_frame(c, wire::error_reply(id, -32601, "This client method is not supported by Quarryden"));
        c.display.last_error = "Unsupported provider request: " + method + ". Use terminal mode for this workflow.";
        return;
    }
    if (!c.display.fatal_error.empty()) {
        (void)send_acp_frame(c, wire::cancelled_permission_reply(id));
        return;
    }
    const json::Value& params = params_of(message);
    std::string title = "Provider tool permission";
    if (const auto* call = params.find("toolCall"))
        if (auto t = json::member_string(*call, "title")) title = *t;
    title = cut_display_text(title);
    // Pushed before the session, queue and option checks, so a request they turn down still shows
    // in the transcript.
    c.display.push_acp_transcript_entry(event::ApprovalRequested{json::write_compact(id), title}, running_turn(c),
                                        c.session_id);
    // A request without a sessionId passes. One that names a session must match ours, and is
    // refused while we have none.
    if (auto session = json::member_string(params, "sessionId"); session && (!c.session_id || *c.session_id != *session)) {
        (void)send_acp_frame(c, wire::error_reply(id, -32602, "Permission does not match the active session"));
        return;
    }
    // With 32 requests waiting, the 33rd is cancelled and the waiting ones are kept.
    if (c.display.pending_permissions.size() >= acp_pending_permissions) {
        (void)send_acp_frame(c, wire::cancelled_permission_reply(id));
        c.display.last_error = "Provider permission queue is full";
        return;
    }
    std::vector<PermissionOption> options;
    if (const auto* listed = params.find("options"); listed && listed->is_array())
        for (const auto& element : listed->as_array()) {
            // The limit counts accepted options, so malformed ones do not use up places: three bad
            // entries followed by 16 good ones still yield 16.
            if (options.size() >= acp_permission_options) break;
            if (auto option = read_permission_option(element)) options.push_back(std::move(*option));
        }
    if (options.empty()) {
        (void)send_acp_frame(c, wire::cancelled_permission_reply(id));
        c.display.last_error = "Provider requested permission without valid options";
        return;
    }
    // The id is kept as a JSON value because the answer must repeat it in its own type, number or
    // string. The request has to be queued before the auto-answer, which looks at the newest one.
    c.display.pending_permissions.push_back({std::move(title), std::move(options), id, std::nullopt});
    auto_answer_acp_permission(c);
}

// ---------------------------------------------------------------- lost frames

void handle_lost_acp_frame(AcpConversation& c, const providers::DiscardedFrame& frame) {
    // Redacted once here, as the same text goes to the transcript, to last_error and back to the
    // agent.
    std::string text = redact_secret_values(providers::describe_discarded_provider_frame(frame, frame.within_limit),
                                            c.process.redaction_secrets);
    c.display.push_acp_transcript_entry(event::Notice{text}, running_turn(c), c.session_id);
    c.display.last_error = text;
    auto id_value = [](const providers::FrameId& id) -> json::Value {
        if (id.kind == providers::FrameId::Kind::Number) return id.number;
        return id.text;
    };
    auto cls = providers::classify_partial_provider_frame(frame);
    if (const auto* request = std::get_if<providers::RequestFrame>(&cls)) {
        // A request whose id survived can still be answered: a permission request as cancelled,
        // others with a parse error. Without a usable id no reply can reach it, so the turn is
        // abandoned.
        if (request->id.kind == providers::FrameId::Kind::Number || request->id.kind == providers::FrameId::Kind::Text) {
            json::Value id = id_value(request->id);
            if (request->method && *request->method == "session/request_permission")
                (void)send_acp_frame(c, wire::cancelled_permission_reply(id));
            else
                (void)send_acp_frame(c, wire::error_reply(id, -32700, text));
        } else {
            abandon_acp_turn(c, true);
        }
    } else if (const auto* note = std::get_if<providers::NotificationFrame>(&cls)) {
        // If the method is known, the notice above is enough and the turn goes on.
        if (!note->method) abandon_acp_turn(c, true);
    } else if (const auto* reply = std::get_if<providers::ReplyFrame>(&cls)) {
        auto found = c.pending_requests.find(reply->id);
        if (found == c.pending_requests.end()) return;
        // The lost frame held the turn's outcome. Passing it to handle_acp_reply would record the
        // turn as Failed, though the agent may have completed it.
        if (found->second.kind == PendingRequest::Kind::Prompt) {
            abandon_acp_turn(c, false);
            return;
        }
        // An error reply made up here sends the request down the normal error path; a lost
        // NewSession reply, for instance, clears busy. The entry must still be in the map, since
        // handle_acp_reply looks it up again.
        handle_acp_reply(c, wire::error_reply(reply->id, -32700, text));
    } else {
        // Nothing tells what the frame was, so it may have been part of the running turn.
        abandon_acp_turn(c, true);
    }
}

// ---------------------------------------------------------------- the end of the conversation

void tear_down_acp_provider(AcpConversation& c, const std::string& text, bool push_entry) {
    tear_down_provider(c, text, push_entry);
    // Their replies are no longer awaited once the provider is torn down, so the entries would
    // just linger in the map.
    std::erase_if(c.pending_requests,
                  [](const auto& entry) { return entry.second.kind == PendingRequest::Kind::AbandonedPrompt; });
}

// ---------------------------------------------------------------- the poll

void run_acp_conversation(AcpConversation& c) {
    sweep_provider_git_orphans(c);

    // Discarded frames count towards the budget too. Whatever is left waits for the next call, so
    // a talkative agent cannot hold up the caller.
    for (std::size_t taken = 0; taken < provider_poll_budget; ++taken) {
        auto polled = c.process.incoming.poll();
        if (polled.closed) {
            // Every sender is gone without a last frame.
            if (!c.process.exited) tear_down_acp_provider(c, std::string(provider_stream_ended_text), true);
            break;
        }
        auto& item = polled.item;
        if (!item) break;
        if (auto* closed = std::get_if<providers::ClosedFrame>(&*item)) {
            // Skipped once the process is marked as exited, so an end already dealt with is not
            // reported again.
            if (!c.process.exited) tear_down_acp_provider(c, closed_stream_text(c, *closed), true);
            break;
        }
        if (auto* discarded = std::get_if<providers::DiscardedFrame>(&*item)) {
            handle_lost_acp_frame(c, *discarded);
            continue;
        }
        // Closed and discarded frames were handled above, so the item must be a message here;
        // std::get would throw on another alternative.
        const json::Value& message = std::get<json::Value>(*item);
        auto method = json::member_string(message, "method");
        // Tested ahead of the id check, so Kiro metadata is handled here even if it carries an id.
        // After that, method with id is a request, method alone a notification, and no method a
        // reply: {"id":3,"result":{}} goes to handle_acp_reply.
        if (method && c.provider == AcpProvider::Kiro && *method == with_kiro_prefix("metadata")) {
            apply_kiro_metadata(c, message);
        } else if (method && message.find("id")) {
            handle_acp_agent_request(c, message);
        } else if (method) {
            // Other notifications are ignored, as they expect no reply.
            if (*method == "session/update" || *method == "session/notification") apply_acp_session_update(c, message);
        } else {
            handle_acp_reply(c, message);
        }
    }

    // Runs after the frames, so a session opened in this very poll already counts.
    if (c.provider == AcpProvider::Kiro && c.initialized && c.session_id && !c.busy && c.pending_settings.empty() &&
        !c.kiro_effort_requested) {
        // Set before sending, so a failed send is not repeated on each poll.
        c.kiro_effort_requested = true;
        (void)run_kiro_effort_command(c, std::nullopt);
    }

    // Checked last, so an initialize reply that was waiting in this poll is taken before the time
    // limit is applied.
    if (initialize_timed_out(c)) tear_down_acp_provider(c, std::string(provider_initialize_timeout_text), false);
}

}  // namespace vantoril::agents
