/*
 * Drives a Codex session from the frames its process sends. poll_codex_session takes queued items
 * one by one; a reply goes to dispatch_reply, which finds the pending method for its id and passes
 * the body to apply_result or apply_error. A skipped frame goes to take_in_discarded_frame, which
 * answers or fails whatever it carried. When a turn's state is in doubt, abandon_codex_turn_state
 * closes it as lost, and filter_uncertain_turn_notification then swallows late notifications about
 * it. All of them share one CodexSession and its pending request maps.
 */
#include <algorithm>
#include <variant>

#include "agents/codex/codex_json.h"
#include "agents/codex/codex_session.h"
#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_saved_conversations.h"
#include "agents/provider_conversation.h"

namespace vantoril::agents {
namespace {

// Does nothing once the process is marked exited, so a stream end noticed after that adds no
// second StreamClosed event. The text is redacted first because it reaches both the event and
// last_error.
void fatal(CodexSession& session, const std::string& text) {
    if (session.process.exited) return;
    std::string redacted = redact_secrets(text, session.secrets);
    push_codex_event_entry(session, event::StreamClosed{redacted}, session.current_turn.has_value(),
                           session.current_turn ? session.current_turn->seq : 0);
    session.last_error = redacted;
    stop_codex_session(session);
}

// Send failures are dropped. The answers arrive as ordinary replies, and each marks its value as
// known whether it succeeds or fails, so a reader can tell a null value from one not yet asked
// for.
void send_account_reads(CodexSession& session) {
    (void)send_codex_request(session, "account/read", object_of({{"refreshToken", false}}));
    (void)send_codex_request(session, "account/rateLimits/read", json::Value(json::Object{}));
}

bool same_optional(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Makes the thread in a start or resume reply the session's current one. Usage totals and the
// context window are cleared because they describe the thread held before.
void adopt_thread(CodexSession& session, const json::Value& result) {
    auto path = string_at(result, "/thread/path");
    session.rollout_path = path ? std::optional(codex_path_for_display(session, *path)) : std::nullopt;
    session.token_usage_total.reset();
    session.context_window.reset();
    session.thread_id = string_at(result, "/thread/id");
    session.busy = false;
    auto reported = read_reported_model_and_effort(result);
    if (reported.model) session.settings.model = *reported.model;
    session.settings.reported_effort = reported.effort;
    // A chosen effort wins over the reported one: with "high" set and "medium" reported, effort
    // stays "high" and reported_effort becomes "medium". The model has no such guard and follows
    // the reply.
    if (session.settings.effort.empty() && reported.effort) session.settings.effort = *reported.effort;
    if (!session.thread_id) session.last_error = "Missing thread ID in provider response";
}

// Rebuilds the visible conversation from the turns of a resume reply. Only user and agent messages
// become display lines; other item types are passed over. The import counts as done, and
// last_error is cleared, even when the reply holds no turns.
void import_history(CodexSession& session, const json::Value& result) {
    session.history_imported = true;
    session.last_error.clear();
    const json::Value* turns = json_at(result, "/thread/turns");
    if (!turns || !turns->is_array()) return;
    for (const auto& turn : turns->as_array()) {
        const json::Value* items = turn.find("items");
        if (!items || !items->is_array()) continue;
        for (const auto& item : items->as_array()) {
            auto type = string_member(item, "type");
            if (type == "userMessage") {
                std::string text;
                if (const json::Value* content = item.find("content")) {
                    const std::vector<std::string> parts = collect_item_texts(*content);
                    // Text parts are joined by line breaks without a trailing one, so "a" and "b"
                    // become "a", a break, "b". A message without text, such as one with no
                    // content, adds no line.
                    for (std::size_t i = 0; i < parts.size(); ++i) {
                        if (i > 0) text += "\n";
                        text += parts[i];
                    }
                }
                if (!text.empty()) append_codex_display_line(session, "You", std::move(text), std::nullopt);
            } else if (type == "agentMessage") {
                if (auto text = string_member(item, "text"))
                    append_codex_display_line(session, "Codex", *text, string_member(item, "id"));
            }
        }
    }
}

// A resumed thread keeps the dynamic tools it was started with: the person is
// told which plugin tools offered now it lacks, as its rollout records them.
void report_plugin_tools_left_out(CodexSession& session) {
    // The comparison needs a rollout path and a thread id to look up, and it is not made for
    // sessions inside WSL.
    if (session.plugin_tools.empty() || !session.rollout_path || !session.thread_id || session.wsl_location) return;
    auto held = read_rollout_dynamic_tool_names(*session.rollout_path, *session.thread_id);
    // With no readable record nothing is reported, since treating it as an empty list would name
    // every plugin tool as missing.
    if (!held) return;
    auto holds = [&](std::string_view name) { return std::find(held->begin(), held->end(), name) != held->end(); };
    std::vector<std::string> missing;
    for (const auto& tool : session.plugin_tools)
        if (auto name = string_member(tool, "name"); name && !holds(*name)) missing.push_back(std::move(*name));
    if (missing.empty()) return;
    push_codex_event_entry(session, event::Notice{resumed_thread_tools_notice(missing, holds("quarryden_plugin")),
                                                  NoticeTone::Warning},
                           false, 0);
}

// Acts on a successful reply according to the request it answers. The method name comes from
// pending_requests and not from the frame, which lets verify_restore route a thread/read reply
// here under a name of its own. A method without a branch changes nothing.
void apply_result(CodexSession& session, const std::string& method, const json::Value& result,
                  const std::optional<CodexTurnContext>& turn_context) {
    if (method == "initialize") {
        // Codex expects this notification before further requests. If it cannot be sent, the
        // branch returns with state untouched, and no account or model request follows.
        auto sent = send_codex_frame(session, object_of({{"method", "initialized"}, {"params", json::Object{}}}));
        if (!sent) {
            session.last_error = sent.error();
            return;
        }
        session.state = true;
        session.login_settled = true;
        // With an isolated key the session is not ready until account/login/start succeeds, so
        // both flags go back to false here. The account reads wait for that reply too. The key is
        // moved out and the optional reset, so it serves one login request.
        if (session.isolated_api_key) {
            std::string key = std::move(*session.isolated_api_key);
            session.isolated_api_key.reset();
            session.state = false;
            session.login_settled = false;
            auto login =
                send_codex_request(session, "account/login/start", object_of({{"type", "apiKey"}, {"apiKey", key}}));
            if (!login) session.last_error = login.error();
        } else {
            send_account_reads(session);
        }
        // Inside WSL a finished handshake is not enough: state becomes true only when account/read
        // shows a signed-in account.
        if (session.wsl_location) session.state = false;
        const json::Value* experimental = json_at(result, "/capabilities/experimentalApi");
        // Three values: 1 for true, 0 for false and 2 when the capability is absent or not a
        // boolean.
        std::uint8_t flag = (experimental && experimental->is_bool()) ? (experimental->as_bool() ? 1 : 0) : 2;
        push_codex_event_entry(session, event::Ready{{flag, 1, 2, 1, 1, 2}}, false, 0);
        auto listed = send_codex_request(session, "model/list", object_of({{"limit", 100}}));
        if (!listed) session.last_error = listed.error();
    } else if (method == "account/login/start") {
        session.login_settled = true;
        // A local session is ready as soon as the login succeeds. One inside WSL waits for the
        // account/read sent on the next line.
        session.state = !session.wsl_location.has_value();
        send_account_reads(session);
    } else if (method == "account/read") {
        session.account_known = true;
        const json::Value* account = result.find("account");
        session.account = account ? *account : json::Value();
        // For a local session the account is only recorded; readiness does not depend on it.
        if (!session.wsl_location) return;
        // Signed in means an object without an "unavailable" member. A null account, as when the
        // reply has none, takes the other branch.
        if (session.login_settled && session.account.is_object() && !session.account.find("unavailable")) {
            session.state = true;
        } else {
            session.state = false;
            session.last_error =
                "This WSL Codex profile is not signed in. Open Provider accounts for this workspace, sign in, then "
                "reconnect this agent. Windows logins are unchanged.";
        }
    } else if (method == "account/rateLimits/read") {
        session.rate_limits_known = true;
        const json::Value* limits = result.find("rateLimits");
        session.rate_limits = limits ? *limits : json::Value();
    } else if (method == "model/list") {
        // Each page is appended to what earlier pages brought, and the list is complete when a
        // reply has no string nextCursor.
        for (auto& model : read_codex_model_page(result)) session.settings.models.push_back(std::move(model));
        for (auto& choice : read_codex_model_choice_page(result))
            session.settings.model_choices.push_back(std::move(choice));
        const json::Value* cursor = result.find("nextCursor");
        if (!cursor || !cursor->is_string()) return;
        const std::string& text = cursor->as_string();
        bool repeated = std::find(session.model_cursors.begin(), session.model_cursors.end(), text) !=
                        session.model_cursors.end();
        // Guards against endless paging. With cursors "a", "b", "a", the third reply finds "a"
        // already in model_cursors and stops. The whole catalogue is then dropped, so a partial
        // list is not mistaken for a full one.
        if (text.empty() || repeated || session.model_cursors.size() >= codex_model_cursor_limit) {
            session.settings.model_choices.clear();
            session.settings.models.clear();
            session.last_error = "Invalid or excessive model catalogue pagination";
            return;
        }
        session.model_cursors.push_back(text);
        auto sent = send_codex_request(session, "model/list", object_of({{"limit", 100}, {"cursor", text}}));
        if (!sent) session.last_error = sent.error();
    } else if (method == "turn/start") {
        session.turn_id = string_at(result, "/turn/id");
        if (turn_context) {
            session.current_turn = turn_context;
            // The flag keeps TurnStarted to one event per turn. It is cleared where a turn ends,
            // in apply_error and abandon_codex_turn_state, so the next turn can be reported again.
            if (session.turn_id && !session.turn_start_reported) {
                session.turn_start_reported = true;
                push_codex_event_entry(session,
                                       event::TurnStarted{turn_context->origin, session.turn_id,
                                                          delivery_of(*turn_context)},
                                       true, turn_context->seq);
            }
        }
        if (!session.turn_id) {
            session.busy = false;
            session.last_error = "Missing turn ID in provider response";
        }
    } else if (method == "thread/start") {
        adopt_thread(session, result);
    } else if (method == "thread/resume" || method == "thread/resume/metadata-read") {
        // Checked before adopt_thread, so a wrong thread never replaces the session's own. Two
        // absent ids compare equal, which is why the id is tested again after adoption.
        if (!same_optional(string_at(result, "/thread/id"), session.restore_thread_id)) {
            session.last_error =
                method == "thread/resume"
                    ? "Codex returned a different thread during resume; stopped to protect the original conversation."
                    : "Codex returned a different thread while verifying an oversized resume reply; stopped to "
                      "protect the original conversation.";
            stop_codex_session(session);
            return;
        }
        adopt_thread(session, result);
        if (!session.thread_id) return;  // keeps the missing-id error; there is no thread to import
        report_plugin_tools_left_out(session);
        if (method == "thread/resume") {
            import_history(session, result);
        } else {
            // The thread was read without its turns, so the history is marked as cut short.
            // Clearing last_error removes the message about the oversized reply that led here.
            session.history_truncated = true;
            session.last_error.clear();
        }
    }
}

// Acts on an error reply, real or built by lost_reply. A failed request that carried a turn also
// ends that turn.
void apply_error(CodexSession& session, const std::string& method, const json::Value& error,
                 const std::optional<CodexTurnContext>& turn_context) {
    if (method == "account/read") {
        session.account_known = true;
        session.account = unavailable_account_value();
        return;
    }
    if (method == "account/rateLimits/read") {
        session.rate_limits = json::Value();
        session.rate_limits_known = true;
        return;
    }
    auto message = string_member(error, "message");
    session.last_error = message ? *message : "Provider request failed";
    // The context was stored when the request was sent. The event is built from it because
    // current_turn may still be empty: the turn/start reply that would fill it has failed.
    if (turn_context) {
        session.usage_limit_reached = usage_limit_text(error, "/data/codexErrorInfo");
        push_codex_event_entry(session,
                               event::TurnEnded{turn_context->origin, TurnOutcome::Failed, std::nullopt, std::nullopt,
                                                delivery_of(*turn_context)},
                               true, turn_context->seq);
        session.current_turn.reset();
        session.turn_start_reported = false;
    }
    // These requests have failed outright, so nothing is running for them and the session may take
    // new work. Others, such as turn/steer, leave busy alone because their turn may still be going
    // on.
    if (method == "turn/start" || method == "thread/start" || method == "thread/resume" ||
        method == "thread/resume/metadata-read")
        session.busy = false;
}

// Matches a reply to the request it answers. A reply whose id is not an unsigned number, or is no
// longer pending, is ignored.
void dispatch_reply(CodexSession& session, const json::Value& frame) {
    const json::Value* id = frame.find("id");
    if (!id || id->kind() != json::Kind::Unsigned) return;
    auto pending = session.pending_requests.find(id->as_u64());
    if (pending == session.pending_requests.end()) return;
    // The name is moved out and the entry erased before any handler runs. A second reply with the
    // same id then finds nothing, and handlers are free to send new requests.
    std::string method = std::move(pending->second);
    session.pending_requests.erase(pending);
    std::optional<CodexTurnContext> turn_context;
    if (auto turn = session.pending_turn_starts.find(id->as_u64()); turn != session.pending_turn_starts.end()) {
        turn_context = turn->second;
        session.pending_turn_starts.erase(turn);
    }
    // An error member decides the case even if a result is present too. A reply with neither
    // counts as a null result, so turn/start would then report a missing turn ID.
    if (const json::Value* error = frame.find("error")) {
        apply_error(session, method, *error, turn_context);
    } else {
        const json::Value* result = frame.find("result");
        static const json::Value null_value;
        apply_result(session, method, result ? *result : null_value, turn_context);
    }
}

// Builds a JSON-RPC error that is used in both directions: sent to Codex to answer a request of
// its own, or passed to dispatch_reply as if Codex had refused one of ours.
json::Value lost_reply(const json::Value& id, std::int64_t code, const std::string& message) {
    return object_of({{"error", object_of({{"code", code}, {"message", message}})}, {"id", id}, {"jsonrpc", "2.0"}});
}

// Losing the reply to one of these leaves the turn's state unknown, so the turn is abandoned and
// not simply marked as failed.
bool is_turn_request(const std::string& method) {
    return method == "turn/start" || method == "turn/steer" || method == "turn/interrupt";
}

bool ends_turn(std::string_view method) {
    return method == "turn/failed" || method == "turn/aborted" || method == "turn/completed";
}

// The caller must have checked thread_id, which is dereferenced here without a test. The interrupt
// is a best effort and a send failure is ignored.
void send_interrupt(CodexSession& session, const std::string& turn) {
    (void)send_codex_request(session, "turn/interrupt", object_of({{"threadId", *session.thread_id}, {"turnId", turn}}));
}

// A successful resume reply too large to read: the thread is read back
// without its turns and adopted without history.
void verify_restore(CodexSession& session, std::uint64_t id, const std::string& description) {
    // The resume reply never reaches dispatch_reply, so its entry is removed by hand.
    session.pending_requests.erase(id);
    if (!session.restore_thread_id) {
        session.busy = false;
        return;
    }
    // The id is read before sending, because the request takes it and moves the counter on. If it
    // is 7, entry 7 is renamed below from "thread/read" to "thread/resume/metadata-read", and the
    // reply to 7 then passes the same thread check as a normal resume.
    const std::uint64_t read_id = session.next_request_id;
    auto sent = send_codex_request(session, "thread/read",
                                   object_of({{"includeTurns", false}, {"threadId", *session.restore_thread_id}}));
    if (!sent) {
        session.last_error = description +
                             " Codex reported resume success, but its bounded metadata could not be verified: " +
                             sent.error();
        session.busy = false;
        return;
    }
    session.pending_requests[read_id] = "thread/resume/metadata-read";
}

// A skipped line: reported, then what it carried is answered or failed, and a
// turn whose state cannot be known any more is given up.
void take_in_discarded_frame(CodexSession& session, const providers::DiscardedFrame& frame) {
    std::string text = redact_secrets(providers::describe_discarded_provider_frame(frame, frame.within_limit),
                                      session.secrets);
    push_codex_event_entry(session, event::Notice{text}, session.current_turn.has_value(),
                           session.current_turn ? session.current_turn->seq : 0);
    session.last_error = text;
    const providers::FrameClass cls = providers::classify_partial_provider_frame(frame);
    if (const auto* note = std::get_if<providers::NotificationFrame>(&cls)) {
        // Without a method the lost notification could have been any, even the end of the turn, so
        // the turn is given up and interrupted. A lost "turn/completed" needs no interrupt because
        // the turn is over, while a lost "turn/started" does. Notifications outside "turn/" cost
        // no more than the notice.
        if (!note->method) abandon_codex_turn_state(session, true);
        else if (note->method->starts_with("turn/")) abandon_codex_turn_state(session, !ends_turn(*note->method));
    } else if (const auto* reply = std::get_if<providers::ReplyFrame>(&cls)) {
        auto pending = session.pending_requests.find(reply->id);
        if (pending == session.pending_requests.end()) return;
        // Only a resume that carries a result, has no error and went over the size limit is read
        // back. Other lost resume replies are treated as failures below.
        if (!frame.within_limit && frame.has_result && !frame.has_error && pending->second == "thread/resume") {
            verify_restore(session, reply->id, text);
        } else if (is_turn_request(pending->second)) {
            session.pending_requests.erase(pending);
            session.pending_turn_starts.erase(reply->id);
            abandon_codex_turn_state(session, true);
        } else {
            // The request is failed through the normal path, so apply_error does its usual
            // cleanup; a lost thread/start reply, for example, releases busy.
            dispatch_reply(session, lost_reply(json::Value(reply->id), -32700, text));
        }
    } else if (const auto* request = std::get_if<providers::RequestFrame>(&cls)) {
        // Codex would go on waiting for an answer, so it gets an error under the same id, in the
        // same number or text form. Without a readable id no answer can be addressed, and the turn
        // is given up.
        if (request->id.kind == providers::FrameId::Kind::Number)
            (void)send_codex_frame(session, lost_reply(json::Value(request->id.number), -32700, text));
        else if (request->id.kind == providers::FrameId::Kind::Text)
            (void)send_codex_frame(session, lost_reply(json::Value(request->id.text), -32700, text));
        else
            abandon_codex_turn_state(session, true);
    } else {
        abandon_codex_turn_state(session, true);
    }
}

}  // namespace

// Gives up on the current turn and leaves the session idle, with no turn id, running items or
// waiting server requests. With interrupt set, the turn may still be running, so Codex is told to
// stop it and its later notifications are filtered.
void abandon_codex_turn_state(CodexSession& session, bool interrupt) {
    while (!session.pending_server_requests.empty()) {
        // The id is moved out first because pop_front destroys the request that holds it.
        json::Value id = std::move(session.pending_server_requests.front().id);
        session.pending_server_requests.pop_front();
        (void)send_codex_frame(session, lost_reply(id, -32603, std::string(codex_lost_request_text)));
    }
    if (session.current_turn) {
        const CodexTurnContext context = *session.current_turn;
        push_codex_event_entry(session,
                               event::TurnEnded{context.origin, TurnOutcome::Lost, std::nullopt, session.turn_id,
                                                delivery_of(context)},
                               true, context.seq);
        session.current_turn.reset();
        session.turn_start_reported = false;
    }
    // Ids are collected before erasing so the map is not changed while it is walked. A late reply
    // to one of them is ignored by dispatch_reply. The interrupt goes out after this step, so its
    // own entry stays pending.
    for (std::uint64_t id : collect_turn_request_ids(session.pending_requests)) session.pending_requests.erase(id);
    session.pending_turn_starts.clear();
    if (interrupt) {
        // Must come before turn_id is reset below. If the id is not known, this stays empty and
        // the filter treats every turn as the doubtful one. A non-empty lost_frame_notice is what
        // turns the filter on.
        session.uncertain_turn_id = session.turn_id;
        if (session.thread_id && session.turn_id) send_interrupt(session, *session.turn_id);
        session.lost_frame_notice = std::string(codex_lost_turn_notice);
    }
    session.busy = false;
    session.turn_id.reset();
    session.running_items.clear();
}

// Returns true when the notification belongs to an abandoned turn and must not be handled further.
// While no turn is in doubt, everything passes.
bool filter_uncertain_turn_notification(CodexSession& session, const std::string& method, const json::Value& params) {
    if (session.lost_frame_notice.empty()) return false;
    const std::optional<std::string> turn = string_at(params, "/turn/id");
    // With "t1" in doubt, a "turn/completed" for "t2" does not belong and passes through; with no
    // id known, any turn matches.
    const bool belongs = !session.uncertain_turn_id || turn == session.uncertain_turn_id;
    // The doubtful turn has ended, so filtering stops and a notice says so. The notification is
    // still swallowed, because the turn was already reported as lost.
    if (ends_turn(method) && belongs) {
        session.lost_frame_notice.clear();
        session.uncertain_turn_id.reset();
        push_codex_event_entry(session, event::Notice{std::string(codex_uncertain_turn_ended)},
                               session.current_turn.has_value(), session.current_turn ? session.current_turn->seq : 0);
        return true;
    }
    if (method == "turn/started") {
        if (session.uncertain_turn_id) return true;
        // The turn was abandoned before its id was known, so no interrupt could be sent then. Now
        // that it names itself, it is interrupted and its id is kept for matching its end.
        if (session.thread_id && turn) send_interrupt(session, *turn);
        session.uncertain_turn_id = turn;
        return true;
    }
    return (method.starts_with("turn/") || method.starts_with("item/")) && belongs;
}

// Handles a limited number of items per call, so a steady stream cannot hold the caller. Process
// exit and the startup deadline are checked after the queue, on every call.
void poll_codex_session(CodexSession& session) {
    providers::ProviderProcess& process = session.process;
    for (std::size_t taken = 0; taken < codex_poll_item_limit; ++taken) {
        // Tested before each item, so a restore that hangs is noticed even while other frames keep
        // arriving. A pending_resume_id of 0 means no resume is waiting.
        if (process.pending_resume_id->load() != 0 && process.resume_sent_at &&
            session.now() - *process.resume_sent_at > codex_restore_deadline) {
            fatal(session,
                  "Provider session restore timed out after 120 seconds; saved history was not changed. Reconnect "
                  "to retry.");
            break;
        }
        auto polled = process.incoming.poll();
        if (polled.closed) {
            // Every sender is gone without a last frame.
            fatal(session, std::string(provider_stream_ended_text));
            break;
        }
        auto& item = polled.item;
        if (!item) break;
        if (auto* closed = std::get_if<providers::ClosedFrame>(&*item)) {
            // The clean end of the output is the stream's end; any other reason is a read failure.
            fatal(session, closed->ended ? std::string(provider_stream_ended_text) : closed->reason);
            break;
        }
        if (auto* discarded = std::get_if<providers::DiscardedFrame>(&*item)) {
            take_in_discarded_frame(session, *discarded);
            continue;
        }
        json::Value frame = std::move(std::get<json::Value>(*item));
        // Redaction comes before dispatch, so the events and display lines that handlers build
        // from the frame already carry the redacted text.
        redact_json_strings(frame, session.secrets);
        // A method with an id is a request from Codex that needs an answer, a method alone is a
        // notification, and a frame without a method is a reply.
        if (auto method = string_member(frame, "method")) {
            if (frame.find("id")) {
                const json::Value* params = frame.find("params");
                take_in_codex_server_request(session, *method, *frame.find("id"), params ? *params : json::Value());
            } else {
                const json::Value* params = frame.find("params");
                static const json::Value null_value;
                handle_codex_notification(session, *method, params ? *params : null_value);
            }
        } else {
            dispatch_reply(session, frame);
        }
    }
    // Looked at after the queue, so frames that arrived just before the exit are handled first, up
    // to the item limit. The exited flag makes this run once.
    if (!process.exited && process.child && process.child->try_wait()) {
        process.exited = true;
        session.state = false;
        session.busy = false;
        session.last_error = "Provider process exited; start a new conversation to reconnect.";
    }
    // State also stays false while a key login or the WSL account check is open, so this deadline
    // covers those steps as well as initialize.
    if (!session.state && !process.exited && session.now() - session.started_at > codex_startup_deadline) {
        session.last_error = "Provider initialization timed out";
        stop_codex_session(session);
    }
}

}  // namespace vantoril::agents
