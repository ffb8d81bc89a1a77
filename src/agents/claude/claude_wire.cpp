// The Claude Code stream-JSON wire: reading output lines, turns and control replies.
#include "base/text.h"
#include "agents/claude/claude_wire.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "agents/claude/claude_models.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_restore.h"
#include "agents/claude/claude_task_events.h"
#include "agents/claude/claude_tools.h"
#include "json/writer.h"
#include "providers/option_values.h"

namespace vantoril::agents {

namespace {


// Only a number the parser stored as unsigned counts. A negative number, a fraction, a numeric
// string or a missing member gives none, and callers turn that into 0 or an unequal comparison.
std::optional<std::uint64_t> unsigned_member(const json::Value& v, std::string_view key) {
    const auto* m = v.find(key);
    if (m && m->kind() == json::Kind::Unsigned) return m->as_u64();
    return std::nullopt;
}

// A missing member or one that isn't a boolean reads as false, so a line without "is_error" counts
// as a success.
bool bool_member(const json::Value& v, std::string_view key) {
    const auto* m = v.find(key);
    return m && m->is_bool() && m->as_bool();
}

// Lets lookups be chained without a null check at every level. A missing member yields one shared
// static null, so the returned reference stays usable; otherwise it points into v and lives only
// as long as v does.
const json::Value& member_or_null(const json::Value& v, std::string_view key) {
    static const json::Value null;
    const auto* m = v.find(key);
    return m ? *m : null;
}

// An explicit null counts as the main conversation, just like an absent member. Only a non-null
// parent marks a line as a subagent's.
bool from_subagent(const json::Value& line) {
    const auto* parent = line.find("parent_tool_use_id");
    return parent && !parent->is_null();
}

// Compares against max - b so that the test itself can't wrap. With a = max - 1 and b = 2, a is
// greater than max - 2, so the result is max rather than 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Stamps the entry with the running turn and the session. finish_claude_turn can't use this for
// its closing entry, because it has already cleared active_turn by then.
void push_turn_entry(ClaudeConversation& c, ConversationEvent event) {
    c.display.push_acp_transcript_entry(std::move(event), running_turn(c), c.session_id);
}

// The retained reply of the running turn.
void retain_reply_text(ClaudeConversation& c, std::string_view text, bool report_overflow) {
    // Text outside a turn is not retained. Once a turn has overflowed, later chunks are ignored
    // too, so the reply can't restart from the middle.
    if (!c.active_turn || c.turn_reply_overflowed) return;
    // The limit is all or nothing: a chunk that would cross it drops everything kept so far
    // instead of cutting the text. A reply of exactly the limit still fits. finish_claude_turn
    // sees the flag and reports claude_reply_unavailable_text instead.
    if (c.turn_reply.size() + text.size() > provider_reply_limit) {
        c.turn_reply_overflowed = true;
        c.turn_reply.clear();
        // Streamed deltas ask for this error; a whole text block from an assistant line overflows
        // without one.
        if (report_overflow) c.display.last_error = std::string(claude_reply_limit_text);
    } else {
        c.turn_reply.append(text);
    }
}

// Accepts ASCII letters, digits and hyphens only, compared by range so that the locale plays no
// part. "3f2a-91" passes; an empty id, "a/b" or one longer than claude_session_id_chars does not.
bool valid_session_id(std::string_view id) {
    if (id.empty() || id.size() > claude_session_id_chars) return false;
    return std::all_of(id.begin(), id.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    });
}

// Handles a complete assistant message, whose text may already have arrived as deltas. The turn
// must be opened before it is announced, since announcing does nothing without an active turn, and
// both must come before the entries pushed below.
void read_assistant_line(ClaudeConversation& c, const json::Value& line) {
    auto& w = c.wire;
    open_claude_provider_turn(c);
    announce_claude_turn(c);
    const auto& message = member_or_null(line, "message");
    // Set before the blocks are read because claude_message_key builds their keys from it. A
    // message without an id keeps the one from the last message_start.
    if (auto id = json::member_string(message, "id")) w.assistant_message_id = *id;

    const auto& usage = member_or_null(message, "usage");
    // The context in use is the sum of fresh input, cache writes and cache reads. Counts of 1000,
    // 200 and 30 give 1230; a missing count adds 0, and output tokens are left out.
    std::uint64_t used = 0;
    for (const char* key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"})
        used = saturating_add(used, unsigned_member(usage, key).value_or(0));
    // A sum of 0 is taken as "no usage given", so it doesn't overwrite the last known figure.
    if (used != 0) {
        c.display.context_used_tokens = used;
        push_turn_entry(c, event::ContextUsage{used, std::nullopt});
    }
    // The error is only noted as activity here. The turn stays open until its result line decides
    // the outcome.
    if (auto error = json::member_string(line, "error"))
        c.display.append_recent_activity_text("Provider reported · " + *error);

    const auto* content = message.find("content");
    if (!content || !content->is_array()) return;
    const auto& blocks = content->as_array();
    // The loop index doubles as the block number in the message key, so skipped blocks must still
    // be counted.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        auto type = json::member_string(block, "type");
        if (!type) continue;
        if (*type == "tool_use") {
            auto id = json::member_string(block, "id");
            if (!id) continue;
            auto name = json::member_string(block, "name");
            std::string title = claude_tool_title(name ? *name : "tool", member_or_null(block, "input"));
            // A repeated id replaces its earlier entry, which keeps one title per id. Removing it
            // before the size check also means a repeat doesn't push another call out of a full
            // list.
            std::erase_if(c.turn_tool_calls, [&](const auto& call) { return call.first == *id; });
            // At the cap the oldest call is forgotten. Its result is still reported later, but
            // under default_tool_label.
            if (c.turn_tool_calls.size() >= claude_turn_tool_calls) c.turn_tool_calls.pop_front();
            c.turn_tool_calls.emplace_back(*id, title);
            c.display.append_recent_activity_text("Started · " + title);
            push_turn_entry(c, event::ToolStarted{*id, title, "tool"});
        } else if (*type == "text") {
            auto text = json::member_string(block, "text");
            if (!text || text->empty()) continue;
            std::string key = claude_message_key(c, i);
            std::optional<std::string> final_key;
            // The same key was streamed, so the text is already in the display and in the retained
            // reply. Only the final transcript entry is still due.
            if (w.streamed_texts.contains(key)) {
                final_key = key;
            } else {
                // Cuts the key after its last colon, so "claude:turn:7:msg_1:0" becomes
                // "claude:turn:7:msg_1:". The search then covers every streamed block of this
                // message and finds the same text even if its block number in the stream differs
                // from its position here.
                std::string prefix = key.substr(0, key.rfind(':') + 1);
                for (const auto& [streamed_key, streamed] : w.streamed_texts)
                    if (streamed_key.starts_with(prefix) && streamed == *text) {
                        final_key = streamed_key;
                        break;
                    }
            }
            // Nothing streamed matches, so this is the first sight of the text and it goes to the
            // reply and the display now. Doing this for a streamed block would show and retain it
            // twice.
            if (!final_key) {
                final_key = key;
                retain_reply_text(c, *text, false);
                c.display.append_acp_message_chunk("Claude", *text, key);
            }
            // Pushed in both cases, under the key the deltas used if there were any, so that the
            // final message can be tied to them.
            push_turn_entry(c, event::AgentMessage{*final_key, *text});
        }
    }
}

// Tool results come back as blocks of user lines. Blocks of another type, or without a
// tool_use_id, are skipped.
void read_user_line(ClaudeConversation& c, const json::Value& line) {
    const auto* content = member_or_null(line, "message").find("content");
    if (!content || !content->is_array()) return;
    for (const auto& block : content->as_array()) {
        auto type = json::member_string(block, "type");
        auto id = json::member_string(block, "tool_use_id");
        if (!type || *type != "tool_result" || !id) continue;
        bool failed = bool_member(block, "is_error");
        // Stands when the call isn't in the list, for instance because it was evicted at the cap.
        std::string title(default_tool_label);
        for (const auto& call : c.turn_tool_calls)
            if (call.first == *id) {
                title = call.second;
                break;
            }
        // The title has been copied, so the finished call can free its place in the capped list.
        std::erase_if(c.turn_tool_calls, [&](const auto& call) { return call.first == *id; });
        c.display.append_recent_activity_text(title + (failed ? " · failed" : " · completed"));
        push_turn_entry(c, event::ToolFinished{failed ? ToolStatus::Failed : ToolStatus::Completed,
                                               claude_tool_result_text(block), *id, title});
    }
}

// Any stream event outside a turn tries to open one, even before its type is known. Only
// message_start and text deltas have a further effect.
void read_stream_event(ClaudeConversation& c, const json::Value& line) {
    auto& w = c.wire;
    open_claude_provider_turn(c);
    announce_claude_turn(c);
    const auto& ev = member_or_null(line, "event");
    auto type = json::member_string(ev, "type");
    if (!type) return;
    if (*type == "message_start") {
        auto id = json::member_string(member_or_null(ev, "message"), "id");
        // Unlike an assistant line, a message_start without an id clears the old one. Otherwise
        // the new message's deltas would be appended under the previous message's keys.
        w.assistant_message_id = id ? std::optional<std::string>(*id) : std::nullopt;
    } else if (*type == "content_block_delta") {
        const auto& delta = member_or_null(ev, "delta");
        auto delta_type = json::member_string(delta, "type");
        if (!delta_type || *delta_type != "text_delta") return;
        auto text = json::member_string(delta, "text");
        // A missing index means block 0. Missing text becomes an empty view, which
        // append_claude_text_delta ignores.
        append_claude_text_delta(c, unsigned_member(ev, "index").value_or(0), text ? std::string_view(*text) : std::string_view());
    }
}

// Ends the turn. The queue is settled first, then the outcome and error text are worked out, and
// finish_claude_turn comes last because it clears the interrupt flag read here.
void read_result_line(ClaudeConversation& c, const json::Value& line) {
    auto& w = c.wire;
    bool is_error = bool_member(line, "is_error");
    auto subtype_text = json::member_string(line, "subtype");
    std::string_view subtype = subtype_text ? std::string_view(*subtype_text) : std::string_view();

    // An error with no turn running while a resume is pending means the old session could not be
    // resumed. The conversation restarts fresh and no turn is ended. open_claude_provider_turn
    // opens no turn during a resume, so stray output can't hide this case.
    if (is_error && !c.active_turn && w.resume_pending) {
        std::string reason(claude_resume_not_found_reason);
        // The provider's own explanation replaces the default reason only when it isn't blank, and
        // secrets are redacted before it is passed on.
        if (auto result = json::member_string(line, "result"); result && !base::is_blank(*result))
            reason = redact_secret_values(*result, c.process.redaction_secrets);
        restart_claude_fresh(c, reason);
        return;
    }

    // Without this array the queue is left alone. What remains queued matters later:
    // open_claude_provider_turn treats a non-empty queue as the cause of the next turn.
    if (const auto* uuids = line.find("user_message_uuids"); uuids && uuids->is_array()) {
        const auto& listed = uuids->as_array();
        std::erase_if(c.queued_user_messages, [&](const QueuedUserMessage& m) {
            // A message that has already been started was read by this turn, so it goes even if it
            // isn't listed. One still "queued" goes only when its uuid is listed.
            if (m.state != "queued") return true;
            return std::any_of(listed.begin(), listed.end(),
                               [&](const json::Value& u) { return u.is_string() && u.as_string() == m.uuid; });
        });
    }

    TurnOutcome outcome = TurnOutcome::Completed;
    // The order decides. A usage limit makes read_system_line interrupt the turn, so it is tested
    // before the interrupt. An interrupted turn with an error subtype is Cancelled, and
    // "error_max_turns" with is_error set is LimitReached, not Failed.
    if (w.usage_limit_reached) outcome = TurnOutcome::LimitReached;
    else if (w.interrupt_requested) outcome = TurnOutcome::Cancelled;
    else if (subtype == "error_max_budget_usd" || subtype == "error_max_turns") outcome = TurnOutcome::LimitReached;
    else if (is_error || subtype.starts_with("error")) outcome = TurnOutcome::Failed;

    std::optional<std::string> result_text;
    if (auto result = json::member_string(line, "result"))
        result_text = redact_secret_values(*result, c.process.redaction_secrets);
    // An interrupt was asked for, so its error text is not shown as a failure. Other errors are
    // cut to claude_result_error_chars for display, while the full redacted text goes to
    // finish_claude_turn.
    if (is_error && !w.interrupt_requested && result_text && !base::is_blank(*result_text))
        c.display.last_error = first_characters(*result_text, claude_result_error_chars);

    // A turn that produced no output hasn't been announced yet. This puts its TurnStarted ahead of
    // the TurnEnded pushed next.
    announce_claude_turn(c);
    finish_claude_turn(c, outcome, std::move(result_text));
}

// Takes over what the provider says is in force: session, model and permission mode. A missing
// member leaves the current value as it is.
void read_init_line(ClaudeConversation& c, const json::Value& line) {
    auto& w = c.wire;
    if (auto id = json::member_string(line, "session_id"); id && valid_session_id(*id)) {
        // session_identity follows each valid id reported, while session_id is filled only when
        // there is none, so an id the conversation already has isn't replaced.
        w.session_identity = *id;
        if (!c.session_id) c.session_id = *id;
    }
    if (auto model = json::member_string(line, "model")) {
        c.current_model = resolve_claude_model_choice(c.models, c.current_model, *model);
        // The effort choices depend on the model, so they are rebuilt after current_model has
        // changed.
        refresh_claude_effort_option(c);
    }
    if (auto mode = json::member_string(line, "permissionMode")) c.current_mode = *mode;
    if (const auto* servers = line.find("mcp_servers"); servers && servers->is_array()) {
        for (const auto& server : servers->as_array()) {
            auto name = json::member_string(server, "name");
            auto status = json::member_string(server, "status");
            // Connected servers are passed over in silence. One without a status is reported, with
            // "?" in its place.
            if (status && *status == "connected") continue;
            c.display.append_recent_activity_text("MCP server " + (name ? *name : std::string("?")) + " · " +
                                                  (status ? *status : std::string("?")));
        }
    }
    if (const auto* plugins = line.find("plugins"); plugins && plugins->is_array() && !plugins->as_array().empty()) {
        // The names are capped and skip nameless plugins, while the count shown below is the full
        // array size, so the count can exceed the number of names.
        const std::vector<std::string> listed = collect_plugin_names(*plugins);
        std::string names;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (i > 0) names += ", ";
            names += listed[i];
        }
        c.display.append_recent_activity_text("Plugins · " + std::to_string(plugins->as_array().size()) + " loaded · " +
                                              names);
    }
    if (const auto* errors = line.find("plugin_errors"); errors && errors->is_array()) {
        const auto& list = errors->as_array();
        // Stops at claude_listed_plugin_errors so that a long list can't flood the recent
        // activity.
        for (std::size_t i = 0; i < list.size() && i < claude_listed_plugin_errors; ++i) {
            auto plugin = json::member_string(list[i], "plugin");
            auto message = json::member_string(list[i], "message");
            c.display.append_recent_activity_text("Plugin error · " + (plugin ? *plugin : std::string("?")) + " · " +
                                                  (message ? *message : std::string("failed to load")));
        }
    }
    announce_claude_turn(c);
}

// Handles lines about the session rather than the conversation's text. Most subtypes only add an
// activity line; one not listed here is ignored.
void read_system_line(ClaudeConversation& c, const json::Value& line) {
    auto subtype = json::member_string(line, "subtype");
    if (!subtype) return;
    const auto& s = *subtype;
    if (s == "init") {
        read_init_line(c, line);
    } else if (s == "status") {
        if (auto status = json::member_string(line, "status"))
            c.display.append_recent_activity_text("Status · " + *status);
    } else if (s == "api_retry") {
        auto error = json::member_string(line, "error");
        c.display.append_recent_activity_text("API retry " +
                                              std::to_string(unsigned_member(line, "attempt").value_or(0)) + " · " +
                                              (error ? *error : std::string("retry")));
        // A usage limit does not pass with retries: the turn stops at the first.
        const bool limited = (error && *error == "rate_limit") || unsigned_member(line, "error_status") == 429u;
        // The flag makes this happen on the first limited retry only; later retries just add their
        // activity line. A missing error_status compares unequal to 429. read_result_line later
        // turns the flag into LimitReached.
        if (limited && c.active_turn && !c.wire.usage_limit_reached) {
            c.wire.usage_limit_reached = true;
            if (auto stopped = interrupt_claude_turn(c); !stopped) c.display.last_error = stopped.error();
        }
    } else if (s == "turn_preempted") {
        auto reason = json::member_string(line, "reason");
        c.display.append_recent_activity_text("Turn preempted by your message · " +
                                              (reason ? *reason : std::string("preempted")));
    } else if (s == "compact_boundary") {
        c.display.append_recent_activity_text("Context compacted");
    } else if (s == "permission_denied") {
        auto tool = json::member_string(line, "tool_name");
        c.display.append_recent_activity_text("Denied by policy · " + (tool ? *tool : std::string("tool")));
    } else if (s == "task_started") {
        add_claude_task(c, line);
    } else if (s == "task_updated") {
        update_claude_task(c, line);
    } else if (s == "task_progress") {
        record_claude_task_progress(c, line);
    } else if (s == "task_notification") {
        finish_claude_task(c, line);
    } else if (s == "background_tasks_changed") {
        mark_listed_background_tasks(c.tasks, line);
    }
}

// Follows a message queued during a turn by the uuid that claude_queued_message_line gave it.
// Lines for a uuid not in the queue are ignored.
void read_command_lifecycle(ClaudeConversation& c, const json::Value& line) {
    auto uuid = json::member_string(line, "command_uuid");
    auto state = json::member_string(line, "state");
    if (!uuid || !state) return;
    auto it = std::find_if(c.queued_user_messages.begin(), c.queued_user_messages.end(),
                           [&](const QueuedUserMessage& m) { return m.uuid == *uuid; });
    if (it == c.queued_user_messages.end()) return;
    if (*state == "failed" || *state == "completed" || *state == "cancelled") {
        c.queued_user_messages.erase(it);
    } else if (*state == "started") {
        // The message stays in the list once started, but its state is no longer "queued", so the
        // next result line that lists uuids removes it.
        it->state = "started";
        c.display.append_recent_activity_text("Reading your message · " +
                                              truncate_with_ellipsis(it->text, claude_queued_text_bytes));
    }
}

// Asks for context and plan usage as two separate requests. If one can't be sent, that is noted
// and the other is still tried. The answers arrive later through read_control_response.
void request_claude_usage(ClaudeConversation& c) {
    if (c.process.exited) return;
    json::Object context;
    context.set("detail", "summary");
    context.set("subtype", "get_context_usage");
    if (auto sent = send_claude_control_request(c, std::move(context), {PendingControl::Kind::GetContextUsage, {}});
        !sent)
        c.display.append_recent_activity_text("Context usage unknown · " + sent.error());
    json::Object usage;
    usage.set("skip_behaviors", true);
    usage.set("subtype", "get_usage");
    if (auto sent = send_claude_control_request(c, std::move(usage), {PendingControl::Kind::GetUsage, {}}); !sent)
        c.display.append_recent_activity_text("Plan usage unknown · " + sent.error());
}

// Matches a reply to the request that send_claude_control_request recorded. A reply without an id,
// or with an id that isn't pending, is dropped.
void read_control_response(ClaudeConversation& c, const json::Value& line) {
    auto& w = c.wire;
    const auto& reply = member_or_null(line, "response");
    auto request_id = json::member_string(reply, "request_id");
    if (!request_id) return;
    auto found = w.pending_controls.find(*request_id);
    if (found == w.pending_controls.end()) return;
    // The record is moved out and erased before it is acted on. A second reply to the same id then
    // finds nothing, and the handlers below can send new requests, which insert into this map,
    // without touching a stale iterator.
    PendingControl pending = std::move(found->second);
    w.pending_controls.erase(found);

    std::optional<std::string> failure;
    // Only the subtype "error" is a failure. Its text is redacted here, once, for every case below
    // that shows it.
    if (auto subtype = json::member_string(reply, "subtype"); subtype && *subtype == "error") {
        auto error = json::member_string(reply, "error");
        failure = error ? redact_secret_values(*error, c.process.redaction_secrets)
                        : std::string("Provider control request failed");
    }
    const auto& result = member_or_null(reply, "response");

    switch (pending.kind) {
        case PendingControl::Kind::Initialize: {
            // Remembered before the flag is cleared, because the transcript is restored only after
            // a resume. Clearing the flag is also what allows provider-started turns to open
            // again.
            bool was_resuming = w.resume_pending;
            w.resume_pending = false;
            // A refused initialize is not fatal: it is noted, and the conversation still becomes
            // ready below.
            if (failure)
                c.display.append_recent_activity_text("Initialize not answered · " + *failure);
            else apply_claude_initialize_reply(c, result);
            c.busy = false;
            if (was_resuming) {
                c.display.transcript_reloaded = true;
                c.display.last_error.clear();
                restore_claude_transcript(c);
            }
            // Ready is announced only the first time, so another initialize reply doesn't repeat
            // it.
            if (!c.initialized) {
                c.initialized = true;
                announce_claude_session_ready(c);
            }
            break;
        }
        case PendingControl::Kind::GetSettings: {
            if (failure) break;
            auto level = json::member_string(result, "effortLevel");
            if (!level) break;
            // The level is taken over only if the effort option offers it. Otherwise the current
            // choice stands, so the option can't show a value missing from its own list.
            for (auto& option : c.config_options)
                if (option.id == "effort" &&
                    std::any_of(option.choices.begin(), option.choices.end(),
                                [&](const ConfigChoice& choice) { return choice.value == *level; })) {
                    option.current = *level;
                    break;
                }
            break;
        }
        case PendingControl::Kind::Interrupt:
            if (failure) c.display.last_error = *failure;
            break;
        case PendingControl::Kind::GetContextUsage:
            if (!failure) apply_claude_context_usage(c, result);
            break;
        case PendingControl::Kind::GetUsage:
            if (!failure) apply_claude_plan_usage(c, result);
            break;
        case PendingControl::Kind::SetPermissionMode:
            // Cleared on success and failure alike. If it stayed after a refusal,
            // set_claude_session_mode would reject every later change as still pending.
            c.pending_settings.erase("mode");
            if (failure) {
                c.setting_error = *failure;
                break;
            }
            // The mode changes only now, on acknowledgement. pending.data holds the id that was
            // sent, so the reply need not repeat it.
            c.current_mode = pending.data;
            c.setting_error.clear();
            c.display.append_recent_activity_text("Mode \u00b7 " + pending.data);
            break;
        case PendingControl::Kind::SetModel:
            c.pending_settings.erase("model");
            if (failure) {
                c.setting_error = *failure;
                break;
            }
            c.current_model = pending.data;
            c.setting_error.clear();
            // The new model may offer other effort levels, so the choices are rebuilt once
            // current_model is set.
            refresh_claude_effort_option(c);
            break;
        case PendingControl::Kind::ApplyFlagSettings:
            c.pending_settings.erase("config:effort");
            if (failure) {
                c.setting_error = *failure;
                break;
            }
            // The option shows the level as the user chose it, including "auto"; reported_effort
            // gets what claude_effort_override makes of it.
            for (auto& option : c.config_options)
                if (option.id == "effort") {
                    option.current = pending.data;
                    break;
                }
            c.reported_effort = claude_effort_override(pending.data);
            c.setting_error.clear();
            c.display.append_recent_activity_text("Effort \u00b7 " + pending.data);
            break;
        case PendingControl::Kind::TaskAction:
            // pending.data is the label built when the action was sent, for example "Stop · " and
            // the task's description, so the result reads correctly even if the task list has
            // changed since.
            if (failure) {
                c.setting_error = pending.data + ": " + *failure;
                c.display.append_recent_activity_text(pending.data + " \u00b7 refused \u00b7 " + *failure);
            } else {
                c.display.append_recent_activity_text(pending.data + " \u00b7 acknowledged");
            }
            break;
        default: break;
    }
}

}  // namespace

// ---------------------------------------------------------------- lines written

json::Value claude_prompt_line(std::string_view prompt) {
    // Wraps the prompt as a user message with a single text block. The null parent_tool_use_id
    // places it in the main conversation, the same test from_subagent applies to incoming lines.
    json::Object part;
    part.set("text", prompt);
    part.set("type", "text");
    json::Object message;
    message.set("content", json::Array{json::Value(std::move(part))});
    message.set("role", "user");
    json::Object line;
    line.set("message", std::move(message));
    line.set("parent_tool_use_id", nullptr);
    line.set("session_id", "");
    line.set("type", "user");
    return line;
}

json::Value claude_queued_message_line(std::string_view text, std::string_view uuid) {
    // The uuid is what ties later lines to this message: read_command_lifecycle and
    // read_result_line both look it up in the queue.
    json::Value line = claude_prompt_line(text);
    line.as_object().set("uuid", uuid);
    return line;
}

json::Value claude_control_request_line(std::string_view request_id, json::Value request) {
    // A request carries its id at the top level. In a reply the id sits inside "response", which
    // is where read_control_response looks for it.
    json::Object line;
    line.set("request", std::move(request));
    line.set("request_id", request_id);
    line.set("type", "control_request");
    return line;
}

json::Value claude_control_success_line(std::string_view request_id, json::Value response) {
    // "response" is nested twice: the outer one is the envelope with the id and subtype, the inner
    // one the actual answer.
    json::Object inner;
    inner.set("request_id", request_id);
    inner.set("response", std::move(response));
    inner.set("subtype", "success");
    json::Object line;
    line.set("response", std::move(inner));
    line.set("type", "control_response");
    return line;
}

// ---------------------------------------------------------------- reading

std::string claude_message_key(const ClaudeConversation& c, std::uint64_t block) {
    // Gives a block the same key in its deltas and in the complete message. Block 0 of message
    // "msg_1" in turn 7 is "claude:turn:7:msg_1:0", and "assistant" stands in for a missing id.
    // The block number must stay last, after the final colon, because read_assistant_line cuts the
    // key there.
    const auto& id = c.wire.assistant_message_id;
    std::string message = id ? *id : std::string("assistant");
    // The turn number keeps keys of different turns apart even when both fall back to "assistant".
    if (c.active_turn)
        return "claude:turn:" + std::to_string(c.active_turn->seq) + ":" + message + ":" + std::to_string(block);
    return "claude:unbound:" + message + ":" + std::to_string(block);
}

// The entry point for each decoded line. A value that isn't an object, has no type or has an
// unknown type is ignored, so new kinds of line don't disturb the conversation.
void read_claude_line(ClaudeConversation& c, json::Value line) {
    if (!line.is_object()) return;
    auto type_text = json::member_string(line, "type");
    if (!type_text) return;
    const std::string& type = *type_text;
    if (type == "user") {
        if (from_subagent(line)) record_claude_subagent_message(c, line);
        else read_user_line(c, line);
    } else if (type == "assistant") {
        if (from_subagent(line)) record_claude_subagent_message(c, line);
        else read_assistant_line(c, line);
    } else if (type == "stream_event") {
        // A subagent's partial output is dropped. Its complete messages are recorded through the
        // "user" and "assistant" branches.
        if (!from_subagent(line)) read_stream_event(c, line);
    } else if (type == "result") {
        read_result_line(c, line);
    } else if (type == "system") {
        read_system_line(c, line);
    } else if (type == "control_response") {
        read_control_response(c, line);
    } else if (type == "control_request") {
        read_claude_control_request(c, line);
    } else if (type == "control_cancel_request") {
        read_claude_control_cancel(c, line);
    } else if (type == "command_lifecycle") {
        read_command_lifecycle(c, line);
    } else if (type == "rate_limit_event") {
        read_claude_rate_limit_event(c, line);
    }
}

void append_claude_text_delta(ClaudeConversation& c, std::uint64_t block, std::string_view text) {
    if (text.empty()) return;
    // Outside a turn this keeps nothing, yet the text is still shown below under an "unbound" key.
    retain_reply_text(c, text, true);
    std::string key = claude_message_key(c, block);
    // Collects the block's text so far. When the complete message arrives, read_assistant_line
    // looks here to avoid showing it a second time.
    c.wire.streamed_texts[key].append(text);
    push_turn_entry(c, event::AgentMessageDelta{key, std::string(text)});
    c.display.append_acp_message_chunk("Claude", text, key);
}

void finish_claude_turn(ClaudeConversation& c, TurnOutcome outcome, std::optional<std::string> result_text) {
    auto& w = c.wire;
    // Without a turn there is nothing to report, so a second call for the same turn pushes no
    // second TurnEnded.
    if (!c.active_turn) {
        c.busy = false;
        return;
    }
    // The turn is copied first because its number, origin and delivery are still needed for the
    // closing entry after active_turn is cleared.
    ActiveTurn turn = *c.active_turn;
    c.active_turn.reset();
    std::optional<std::string> reply;
    // An overflow outranks everything, since the retained text is gone. Otherwise the text
    // collected during the turn wins, and the result line's text serves only when nothing was
    // collected. With "Done" collected and "All done" as the result, the reply is "Done".
    if (c.turn_reply_overflowed) reply = std::string(claude_reply_unavailable_text);
    else if (!c.turn_reply.empty()) reply = c.turn_reply;
    else if (result_text && !base::is_blank(*result_text)) reply = std::string(base::trim_unicode_white_space(*result_text));
    c.turn_announced = false;
    c.turn_reply_overflowed = false;
    c.turn_reply.clear();
    // Must come before turn_sent_ms is reset, because an end time is given only for a turn whose
    // start time is known.
    c.display.push_acp_transcript_entry(
        event::TurnEnded{turn.origin, outcome, std::move(reply), std::nullopt, turn.delivery}, turn.seq, c.session_id,
        w.turn_sent_ms ? std::optional(claude_clock_ms()) : std::nullopt);
    w.turn_sent_ms.reset();
    c.busy = false;
    c.turn_tool_calls.clear();
    // Waiting permission requests are dropped here without an answer. A caller that wants them
    // denied must do so before ending the turn, as handle_claude_discarded_frame does.
    c.display.pending_permissions.clear();
    w.interrupt_requested = false;
    w.assistant_message_id.reset();
    w.streamed_texts.clear();
    w.permission_inputs.clear();
    // The turn has changed both figures, so they are asked for again. Once the process has exited
    // this sends nothing.
    request_claude_usage(c);
}

// Milliseconds since the system clock's epoch. A clock set before the epoch gives 0; without the
// floor, the cast would turn the negative count into a huge number.
std::uint64_t claude_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
}

// Opens a turn for output that arrives while none is running, such as a reply to a queued message
// or the follow-up of background work. Without it that output would belong to no turn.
void open_claude_provider_turn(ClaudeConversation& c) {
    auto& w = c.wire;
    // Each condition marks a time when output must not start a turn: one is already running, the
    // session isn't ready or has failed for good, or an old session is still being resumed.
    if (c.active_turn || !c.initialized || !c.session_id || !c.display.fatal_error.empty() || w.resume_pending) return;
    // Turn numbers start at 1: a counter of 0 gives this turn 1 and leaves 2 for the next. At the
    // maximum the counter stays put instead of wrapping to 0.
    std::uint64_t seq = c.turn_counter == 0 ? 1 : c.turn_counter;
    c.turn_counter = seq == std::numeric_limits<std::uint64_t>::max() ? seq : seq + 1;
    c.active_turn = ActiveTurn{DeliveryRef::undelivered(), seq, 5};
    w.turn_sent_ms = claude_clock_ms();
    c.turn_announced = false;
    c.turn_reply_overflowed = false;
    // Clears what the last turn may have left, so its text can't leak into this reply and its
    // streamed blocks can't be taken for this turn's.
    c.turn_reply.clear();
    w.interrupt_requested = false;
    w.assistant_message_id.reset();
    w.streamed_texts.clear();
    c.busy = true;
    c.display.last_error.clear();
    if (c.queued_user_messages.empty()) {
        c.display.append_recent_activity_text("Continued on its own · background work");
    } else {
        // Must be set before the turn is announced, because TurnStarted carries the origin.
        c.active_turn->origin = 0;
        c.display.append_recent_activity_text("Continuing with your queued message");
    }
}

void announce_claude_turn(ClaudeConversation& c) {
    // Readers call this on every line, so turn_announced limits it to one TurnStarted per turn.
    // The entry carries the time the turn was sent, not the time of its first output.
    if (!c.active_turn || c.turn_announced) return;
    c.turn_announced = true;
    c.display.push_acp_transcript_entry(
        event::TurnStarted{c.active_turn->origin, std::nullopt, c.active_turn->delivery}, c.active_turn->seq,
        c.session_id, c.wire.turn_sent_ms);
}

// The first value says whether a tool bridge is present; the rest are fixed. The entry belongs to
// no turn, hence the empty turn number.
void announce_claude_session_ready(ClaudeConversation& c) {
    c.display.push_acp_transcript_entry(event::Ready{{std::uint8_t(c.tool_bridge ? 1 : 0), 1, 1, 1, 1, 1}},
                                        std::nullopt, c.session_id);
}

std::vector<std::string> collect_plugin_names(const json::Value& plugins) {
    std::vector<std::string> names;
    if (!plugins.is_array()) return names;
    for (const auto& plugin : plugins.as_array()) {
        if (auto name = json::member_string(plugin, "name")) names.push_back(*name);
        // Tested after each push, so the list ends as soon as it reaches the cap. Nameless plugins
        // don't use up a place.
        if (names.size() == claude_listed_plugins) break;
    }
    return names;
}

std::vector<std::string> collect_task_ids(const json::Value& tasks) {
    std::vector<std::string> ids;
    if (!tasks.is_array()) return ids;
    for (const auto& element : tasks.as_array())
        if (auto id = json::member_string(element, "task_id")) ids.push_back(*id);
    return ids;
}

// Only sets the flag. A task missing from the list keeps the value it had, and ids that match no
// known task are ignored.
void mark_listed_background_tasks(std::vector<ProviderTask>& tasks, const json::Value& line) {
    const auto* listed = line.find("tasks");
    if (!listed) return;
    for (const std::string& id : collect_task_ids(*listed))
        for (auto& task : tasks)
            if (task.id == id) task.backgrounded = true;
}

// ---------------------------------------------------------------- control protocol

Result<void> send_claude_control_request(ClaudeConversation& c, json::Value request, PendingControl kind) {
    auto& w = c.wire;
    std::string id = "quarryden-" + std::to_string(w.next_control_id);
    // Advanced before the send, so a failed attempt still uses up its number and a later request
    // can't get the same id.
    ++w.next_control_id;
    VANTORIL_TRY(send_acp_frame(c, claude_control_request_line(id, std::move(request))));
    // Recorded only once the frame was sent, since the macro above returns on failure. A request
    // that never left would otherwise wait for a reply that can't come.
    w.pending_controls.insert_or_assign(std::move(id), std::move(kind));
    return {};
}

// Only asks for the change. current_mode keeps its old value until read_control_response sees the
// acknowledgement, and one change at a time may be waiting.
Result<void> set_claude_session_mode(ClaudeConversation& c, const std::string& mode_id) {
    if (!c.session_id) return fail("No active session");
    if (c.busy) return fail("Wait for the active turn to finish before changing mode");
    if (std::none_of(c.modes.begin(), c.modes.end(), [&](const SessionChoice& m) { return m.id == mode_id; }))
        return fail("Mode is not advertised by this provider");
    if (c.pending_settings.contains("mode")) return fail("A mode change is already awaiting provider acknowledgement");
    json::Object request;
    request.set("mode", mode_id);
    request.set("subtype", "set_permission_mode");
    VANTORIL_TRY(send_claude_control_request(c, json::Value(std::move(request)),
                                             {PendingControl::Kind::SetPermissionMode, mode_id}));
    // Marked as pending only after a successful send; a failed one returns above and can be tried
    // again at once.
    c.pending_settings["mode"] = mode_id;
    c.setting_error.clear();
    return {};
}

// Works like the mode change, with the checks done by check_session_model_change. The "model"
// entry set below is removed when the reply arrives.
Result<void> set_claude_session_model(ClaudeConversation& c, const std::string& model_id) {
    VANTORIL_TRY(check_session_model_change(c, model_id));
    json::Object request;
    request.set("model", model_id);
    request.set("subtype", "set_model");
    VANTORIL_TRY(send_claude_control_request(c, json::Value(std::move(request)),
                                             {PendingControl::Kind::SetModel, model_id}));
    c.pending_settings["model"] = model_id;
    c.setting_error.clear();
    return {};
}

Result<void> set_claude_effort(ClaudeConversation& c, const std::string& option_id, const std::string& level) {
    if (option_id != "effort")
        return fail("Claude Code exposes model, permission mode and effort here, not other configuration options");
    if (!c.session_id) return fail("No active session");
    if (c.busy) return fail("Wait for the active turn to finish before changing effort");
    // The level must be among the effort option's current choices, which
    // refresh_claude_effort_option keeps in step with the active model.
    const bool offered = std::any_of(c.config_options.begin(), c.config_options.end(), [&](const ConfigOption& o) {
        return o.id == "effort" && std::any_of(o.choices.begin(), o.choices.end(),
                                               [&](const ConfigChoice& choice) { return choice.value == level; });
    });
    if (!offered) return fail("Effort level is not advertised for the active model");
    if (c.pending_settings.contains("config:effort"))
        return fail("An effort change is already awaiting provider acknowledgement");
    json::Object settings;
    // "auto" is a choice of this side and goes out as null, while a level such as "high" goes out
    // as the string itself. The pending record keeps "auto", so the option can show it once
    // acknowledged.
    settings.set("effortLevel", level == "auto" ? json::Value() : json::Value(level));
    json::Object request;
    request.set("settings", json::Value(std::move(settings)));
    request.set("subtype", "apply_flag_settings");
    VANTORIL_TRY(send_claude_control_request(c, json::Value(std::move(request)),
                                             {PendingControl::Kind::ApplyFlagSettings, level}));
    // The key must match the one read_control_response erases, or the next effort change would be
    // refused as still pending.
    c.pending_settings["config:effort"] = level;
    c.setting_error.clear();
    return {};
}

Result<void> background_claude_task(ClaudeConversation& c, const std::optional<std::string>& tool_use_id) {
    std::string label = "Background \u00b7 every foreground task";
    if (tool_use_id) {
        // With an id, the task must be running and still in the foreground. Without one, no check
        // is made and the request names no task, which means all of them.
        auto task = std::find_if(c.tasks.begin(), c.tasks.end(), [&](const ProviderTask& t) {
            return t.tool_use_id == tool_use_id && t.status == TaskStatus::Running && !t.backgrounded;
        });
        if (task == c.tasks.end()) return fail("That task is not running in the foreground");
        label = "Background \u00b7 " + task->description;
    }
    json::Object request;
    request.set("subtype", "background_tasks");
    if (tool_use_id) request.set("tool_use_id", *tool_use_id);
    // No task is marked here. The flag is set once the provider reports the task as backgrounded,
    // and the label serves as the text for its reply.
    return send_claude_control_request(c, json::Value(std::move(request)),
                                       {PendingControl::Kind::TaskAction, std::move(label)});
}

// Checks that the task is running, then asks. Its status is not touched here; the acknowledgement
// only adds an activity line.
Result<void> stop_claude_task(ClaudeConversation& c, std::string_view task_id) {
    auto task = std::find_if(c.tasks.begin(), c.tasks.end(),
                             [&](const ProviderTask& t) { return t.id == task_id && t.status == TaskStatus::Running; });
    if (task == c.tasks.end()) return fail("That task is not running");
    json::Object request;
    request.set("subtype", "stop_task");
    request.set("task_id", std::string(task_id));
    return send_claude_control_request(c, json::Value(std::move(request)),
                                       {PendingControl::Kind::TaskAction, "Stop \u00b7 " + task->description});
}

// The result of the send is discarded, so a loop over several requests, as in
// deny_claude_permission_requests, goes on after a failed one.
void send_claude_control_response(ClaudeConversation& c, std::string_view request_id, json::Value response) {
    (void)send_acp_frame(c, claude_control_success_line(request_id, std::move(response)));
}

void apply_claude_initialize_reply(ClaudeConversation& c, const json::Value& result) {
    auto& w = c.wire;
    if (const auto* models = result.find("models"); models && models->is_array()) {
        // Both lists are rebuilt together so that no effort levels of a dropped model remain. A
        // reply without a models array leaves both as they were.
        c.models.clear();
        w.model_effort_levels.clear();
        for (const auto& model : models->as_array()) {
            auto shown = providers::read_model_display_option(model);
            if (!shown) continue;
            // The cap applies to the list shown, not to the effort levels below, so a current
            // model beyond the cap still gets its choices.
            if (c.models.size() < claude_models_kept) c.models.push_back({shown->value, shown->display_name});
            if (auto levels = providers::read_model_effort_levels(model))
                w.model_effort_levels[levels->value] = std::move(levels->levels);
        }
        // Must run before the settings reply is handled, because that reply's level is accepted
        // only if the effort option already offers it.
        refresh_claude_effort_option(c);
        json::Object settings;
        settings.set("subtype", "get_settings");
        if (auto sent = send_claude_control_request(c, std::move(settings), {PendingControl::Kind::GetSettings, {}});
            !sent)
            c.display.append_recent_activity_text("Effort level unknown · " + sent.error());
    }
    if (auto mode = json::member_string(result, "current_permission_mode")) c.current_mode = *mode;
    if (auto subscription = json::member_string(member_or_null(result, "account"), "subscriptionType")) {
        auto trimmed = base::trim_unicode_white_space(*subscription);
        if (!trimmed.empty()) c.display.append_recent_activity_text("Signed in · " + std::string(trimmed));
    }
    request_claude_usage(c);
}

// Updates the effort option in place, or adds it the first time. Called whenever the model or the
// known levels change.
void refresh_claude_effort_option(ClaudeConversation& c) {
    auto choices = claude_effort_choices(c.wire.model_effort_levels, c.current_model);
    for (auto& option : c.config_options) {
        if (option.id != "effort") continue;
        option.choices = std::move(choices);
        // A level the new model lacks falls back to "auto". With "high" selected and only "auto"
        // and "low" offered, the selection becomes "auto".
        if (std::none_of(option.choices.begin(), option.choices.end(),
                         [&](const ConfigChoice& choice) { return choice.value == option.current; }))
            option.current = "auto";
        // The choices have been moved from, so the function must stop here instead of going on to
        // add a second option.
        return;
    }
    c.config_options.push_back({"effort", "Effort", "thought_level", "auto", std::move(choices)});
}

void deny_claude_permission_requests(ClaudeConversation& c, std::string_view message) {
    // Takes the list out first and then clears the member, since a moved-from container has no
    // guaranteed contents.
    auto waiting = std::move(c.display.pending_permissions);
    c.display.pending_permissions.clear();
    for (const auto& request : waiting) {
        // An answer needs a string id to refer to. A request without one is removed from the list
        // unanswered.
        if (!request.request_id.is_string()) continue;
        json::Object response;
        response.set("behavior", "deny");
        response.set("message", message);
        send_claude_control_response(c, request.request_id.as_string(), std::move(response));
    }
    c.wire.permission_inputs.clear();
}

// ---------------------------------------------------------------- the per-frame loop

void handle_claude_discarded_frame(ClaudeConversation& c, const providers::DiscardedFrame& frame) {
    // Redacted before use, because the text goes both into the transcript and into last_error.
    std::string text = redact_secret_values(providers::describe_discarded_provider_frame(frame, frame.within_limit),
                                            c.process.redaction_secrets);
    c.display.push_acp_transcript_entry(event::Notice{text}, running_turn(c), c.session_id);
    c.display.last_error = text;
    if (!c.active_turn) return;
    // The lost frame may have been anything, even the turn's result, so the turn can't be trusted
    // to finish properly. Waiting requests are denied first, while they are still listed; then the
    // provider is told to stop, and the turn ends as Lost.
    deny_claude_permission_requests(c, claude_lost_frame_denial);
    json::Object interrupt;
    interrupt.set("subtype", "interrupt");
    (void)send_claude_control_request(c, std::move(interrupt), {PendingControl::Kind::Interrupt, {}});
    finish_claude_turn(c, TurnOutcome::Lost, std::nullopt);
}

void run_claude_conversation(ClaudeConversation& c) {
    sweep_provider_git_orphans(c);
    // The stream's end: a last frame, or every sender gone without one.
    const auto end_stream = [&](const std::string& text) {
        // Nothing is left to do once the process counts as exited, so polling again after the end
        // doesn't tear it down twice.
        if (c.process.exited) return;
        // Ends the turn before the teardown, so the transcript gets a TurnEnded for it.
        if (c.active_turn) finish_claude_turn(c, TurnOutcome::Lost, std::nullopt);
        tear_down_provider(c, text, true);
    };
    // Handles at most provider_poll_budget frames per call, so a steady stream can't hold up the
    // caller. What is left waits for the next call.
    for (std::size_t taken = 0; taken < provider_poll_budget; ++taken) {
        auto polled = c.process.incoming.poll();
        if (polled.closed) {
            end_stream(std::string(provider_stream_ended_text));
            break;
        }
        auto& item = polled.item;
        if (!item) break;
        if (auto* closed = std::get_if<providers::ClosedFrame>(&*item)) {
            end_stream(closed_stream_text(c, *closed));
            break;
        }
        if (auto* discarded = std::get_if<providers::DiscardedFrame>(&*item)) {
            // A discarded frame doesn't end the stream, so reading goes on, though it does count
            // towards the budget.
            handle_claude_discarded_frame(c, *discarded);
            continue;
        }
        // The two other kinds of item were handled above, so this one must hold a JSON value;
        // std::get would throw otherwise.
        read_claude_line(c, std::move(std::get<json::Value>(*item)));
    }
    // Tested after the frames are read, so an initialize reply handled in this call counts before
    // the wait is judged too long.
    if (initialize_timed_out(c)) tear_down_provider(c, std::string(provider_initialize_timeout_text), false);
}

}  // namespace vantoril::agents
