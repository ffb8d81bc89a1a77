/*
 * Applies one provider notification to a Codex session. Unless filter_uncertain_turn_notification
 * takes it, the notification first updates the display state and then, when no resume request is
 * pending, becomes an event or transcript entry. That order matters: the entry that ends a turn
 * takes its reply text from the display lines, which must be up to date by then. The display pass
 * follows the turn by session.turn_id, the entry pass by session.current_turn, and each clears its
 * own when the turn completes.
 */
#include <algorithm>

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_json.h"
#include "agents/codex/codex_session.h"

namespace vantoril::agents {
namespace {

// Drops C0, DEL and C1 characters and keeps at most 160 characters.
std::string clean_label(std::string_view text) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < 160;) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of a UTF-8 character: 110xxxxx two bytes, 1110xxxx three,
        // 11110xxx four. A stray byte counts as one, so the loop still moves on.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
        // A character cut off by the end of the text is shortened, which keeps the reads below
        // inside the text.
        length = std::min(length, text.size() - i);
        // In UTF-8 the C1 characters are the bytes C2 80 to C2 9F, so C2 85 is dropped while C2
        // A0, the no-break space, is kept. The length test ensures that text[i + 1] exists.
        bool control = c < 0x20 || c == 0x7f ||
                       (c == 0xc2 && length == 2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f);
        if (!control) {
            out.append(text.substr(i, length));
            // Dropped characters do not count towards the 160.
            ++characters;
        }
        i += length;
    }
    return out;
}

std::string member_or(const json::Value& value, std::string_view pointer, std::string_view fallback) {
    auto text = string_at(value, pointer);
    return text ? *text : std::string(fallback);
}

// What a finished tool item returned when it carries no command output: an
// MCP call's error or result content, a dynamic call's content items, a file
// change's paths and diffs.
std::optional<std::string> item_result_text(const json::Value& item) {
    auto type = string_member(item, "type");
    std::vector<std::string> texts;
    if (type == "mcpToolCall") {
        // An error message goes before any result content, and is returned even when empty.
        if (auto error = string_at(item, "/error/message")) return *error;
        if (const auto* content = json_at(item, "/result/content")) collect_tool_output_texts(*content, texts);
    } else if (type == "dynamicToolCall") {
        if (const auto* content = item.find("contentItems")) collect_tool_output_texts(*content, texts);
    } else if (type == "fileChange") {
        const auto* changes = item.find("changes");
        if (changes && changes->is_array())
            for (const auto& change : changes->as_array()) {
                auto path = string_member(change, "path");
                // A change without a path is left out, even if it has a diff.
                if (!path) continue;
                auto diff = string_member(change, "diff");
                texts.push_back(diff && !diff->empty() ? *path + "\n" + *diff : *path);
            }
    }
    // None, rather than an empty text, tells the caller that nothing was returned.
    if (texts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& text : texts) {
        // The separator waits until there is text before it, so empty texts at the start leave no
        // blank lines.
        if (!joined.empty()) joined += '\n';
        joined += text;
    }
    return joined;
}

// Drops the oldest lines until both limits hold. It relies on display_bytes being the sum of the
// text sizes of the lines held: an emptied list then counts 0 bytes, and the loop ends before
// front() is called on nothing. A line that alone exceeds the byte limit is dropped as well, so a
// pointer to a line must not be used after this call.
void apply_display_bounds(CodexSession& session) {
    while (session.display_lines.size() > codex_display_line_limit ||
           session.display_bytes > codex_display_byte_limit) {
        session.display_bytes -= session.display_lines.front().text.size();
        session.display_lines.pop_front();
        session.history_truncated = true;
    }
}

// Null also when the bounds have already dropped the item's line; the callers then start a new
// line under the same id.
CodexDisplayLine* newest_line_with_item(CodexSession& session, const std::string& id) {
    for (auto it = session.display_lines.rbegin(); it != session.display_lines.rend(); ++it)
        if (it->item_id == id) return &*it;
    return nullptr;
}

// When the entry found is not from Codex there is no reply to report, and the TurnEnded entry
// carries no text.
std::optional<std::string> last_agent_text(const CodexSession& session) {
    const CodexDisplayLine* line = find_last_speaker_entry(session.display_lines);
    if (!line || line->speaker != "Codex") return std::nullopt;
    return line->text;
}

// The top-level status is read only when "/turn/status" is absent. An unknown status is never
// taken for success: it gives Failed when the turn has an error and Lost otherwise.
TurnOutcome turn_outcome(const json::Value& params) {
    auto status = string_at(params, "/turn/status");
    if (!json_at(params, "/turn/status")) status = string_member(params, "status");
    if (status == "completed") return TurnOutcome::Completed;
    if (status == "interrupted" || status == "cancelled") return TurnOutcome::Cancelled;
    if (status == "failed") return TurnOutcome::Failed;
    if (status == "max_tokens" || status == "limit_reached") return TurnOutcome::LimitReached;
    return json_at(params, "/turn/error") ? TurnOutcome::Failed : TurnOutcome::Lost;
}

// Item and turn notifications must name this session's thread, so they are refused while its id is
// unknown. Others, such as account updates, may come without a thread id but are refused when they
// name another thread.
bool thread_rule(const CodexSession& session, const std::string& method, const json::Value& params) {
    auto thread = string_member(params, "threadId");
    // A search that may only start at position 0 is a test for the prefix.
    if (method.rfind("item/", 0) == 0 || method.rfind("turn/", 0) == 0)
        return session.thread_id && thread == session.thread_id;
    if (thread) return thread == session.thread_id;
    return true;
}

bool turn_match(const CodexSession& session, const json::Value& params) {
    // Without the first test a missing "turnId" would equal a missing turn_id, and the
    // notification would pass with no turn known.
    return session.turn_id && string_member(params, "turnId") == session.turn_id;
}

void update_display_state(CodexSession& session, const std::string& method, const json::Value& params) {
    if (!thread_rule(session, method, params)) return;
    if (method == "error") {
        if (!turn_match(session, params)) return;
        // Set anew by each error of the turn, so a later error of another kind clears it.
        session.usage_limit_reached = usage_limit_text(params, "/error/codexErrorInfo");
        session.last_error = member_or(params, "/error/message", "Provider reported an error");
    } else if (method == "turn/started") {
        session.usage_limit_reached = false;
        auto id = string_at(params, "/turn/id");
        // A repeated start of the same turn keeps the items gathered so far; a new id starts both
        // lists afresh.
        if (id != session.turn_id) {
            session.running_items.clear();
            session.completed_item_ids.clear();
        }
        session.turn_id = id;
        session.busy = true;
    } else if (method == "item/started") {
        const json::Value* item = params.find("item");
        auto id = item ? string_member(*item, "id") : std::nullopt;
        if (!turn_match(session, params) || !id) return;
        // A start that arrives after the item's completion is ignored, or the finished item would
        // be listed as running again.
        if (std::find(session.completed_item_ids.begin(), session.completed_item_ids.end(), *id) !=
            session.completed_item_ids.end())
            return;
        // A repeated start replaces the item's entry and moves it to the end, so an id is listed
        // once.
        std::erase_if(session.running_items, [&](const CodexRunningItem& running) { return running.id == *id; });
        // At the limit the oldest entry makes room for the new one.
        if (session.running_items.size() >= codex_running_item_limit) session.running_items.erase(session.running_items.begin());
        session.running_items.push_back({*id, describe_codex_item(*item)});
    } else if (method == "item/completed") {
        if (!turn_match(session, params)) return;
        // Lets the reads below find nothing when the notification has no item, without a null test
        // at each.
        static const json::Value null_value;
        const json::Value* found = params.find("item");
        const json::Value& item = found ? *found : null_value;
        auto id = string_member(item, "id");
        if (id) {
            std::erase_if(session.running_items, [&](const CodexRunningItem& running) { return running.id == *id; });
            // Remembered so that a late "item/started" for the same id can be recognised. Past the
            // limit the oldest id is forgotten.
            session.completed_item_ids.push_back(*id);
            if (session.completed_item_ids.size() > codex_completed_item_limit) session.completed_item_ids.pop_front();
        }
        auto type = string_member(item, "type");
        auto text = string_member(item, "text");
        if (type == "agentMessage" && id && text) {
            if (CodexDisplayLine* line = newest_line_with_item(session, *id)) {
                // The final text replaces what the deltas built up. The count must change before
                // the text does, because it needs the old size: with 1000 bytes held, a line of
                // 300 and a final text of 320, the result is 1020.
                session.display_bytes = session.display_bytes - line->text.size() + text->size();
                line->text = *text;
                apply_display_bounds(session);
            } else {
                // There is no line to replace when no delta came before, or when the bounds have
                // dropped it.
                append_codex_display_line(session, "Codex", *text, id);
            }
        } else if (type && *type != "agentMessage") {
            // Other items leave one line such as "webSearch · completed". It has no item id, so
            // newest_line_with_item does not find it by one.
            append_codex_display_line(session, "Activity", *type + " \u00b7 " + member_or(item, "/status", "completed"),
                                      std::nullopt);
        }
    } else if (method == "item/agentMessage/delta") {
        auto item_id = string_member(params, "itemId");
        auto delta = string_member(params, "delta");
        if (!turn_match(session, params) || !item_id || !delta) return;
        if (CodexDisplayLine* line = newest_line_with_item(session, *item_id)) {
            line->text += *delta;
            session.display_bytes += delta->size();
            apply_display_bounds(session);
        } else {
            append_codex_display_line(session, "Codex", *delta, item_id);
        }
    } else if (method == "turn/completed") {
        // The end of another turn leaves this one busy. An end without an id passes only when no
        // turn id is known either.
        if (string_at(params, "/turn/id") != session.turn_id) return;
        session.busy = false;
        // Read before the flag is overwritten. A limit reported by an earlier error survives a
        // failed end that does not repeat it; any other end without a limit of its own clears it.
        bool was_limited = session.usage_limit_reached;
        session.usage_limit_reached = usage_limit_text(params, "/turn/error/codexErrorInfo") ||
                                      (was_limited && string_at(params, "/turn/status") == "failed");
        session.running_items.clear();
        session.turn_id.reset();
        session.pending_server_requests.clear();
        if (auto message = string_at(params, "/turn/error/message")) session.last_error = *message;
    } else if (method == "thread/tokenUsage/updated") {
        session.token_usage_total = unsigned_at(params, "/tokenUsage/last/totalTokens");
        session.context_window = unsigned_at(params, "/tokenUsage/modelContextWindow");
    } else if (method == "account/updated") {
        // What was known of the old account is dropped at once; handle_codex_notification then
        // asks for both again.
        session.account = json::Value();
        session.rate_limits = json::Value();
        session.account_known = false;
        session.rate_limits_known = false;
    } else if (method == "account/rateLimits/updated") {
        const json::Value* limits = params.find("rateLimits");
        session.rate_limits = limits ? *limits : json::Value();
    } else if (method == "serverRequest/resolved") {
        static const json::Value null_value;
        const json::Value* id = params.find("requestId");
        const json::Value& key = id ? *id : null_value;
        // Without a "requestId" the key is JSON null, which removes only requests whose own id
        // equals null.
        std::erase_if(session.pending_server_requests,
                      [&](const CodexServerRequest& request) { return request.id == key; });
    }
}

std::optional<std::uint64_t> provenance_time(const json::Value& params) {
    // The start time is preferred even when a completion time is present too.
    if (auto started = unsigned_at(params, "/startedAtMs")) return started;
    return unsigned_at(params, "/completedAtMs");
}

void push_entries(CodexSession& session, const std::string& method, const json::Value& params) {
    // Without a current turn the entry is still pushed for most notifications, marked as outside a
    // turn and with sequence number 0.
    bool turn = session.current_turn.has_value();
    std::uint64_t seq = turn ? session.current_turn->seq : 0;
    auto turn_text = string_member(params, "turnId");
    auto stamp = provenance_time(params);
    if (method == "error") {
        push_codex_event_entry(session, event::Notice{member_or(params, "/error/message", "Provider reported an error")},
                               turn, seq);
    } else if (method == "turn/started") {
        // The flag allows one TurnStarted entry for a turn, so a repeated notification adds
        // nothing. It is cleared when the turn ends below.
        if (!turn || session.turn_start_reported) return;
        session.turn_start_reported = true;
        push_codex_event_entry(session,
                               event::TurnStarted{session.current_turn->origin, string_at(params, "/turn/id"),
                                                  delivery_of(*session.current_turn)},
                               turn, seq);
    } else if (method == "item/started") {
        const json::Value* item = params.find("item");
        auto id = item ? string_member(*item, "id") : std::nullopt;
        // A reply is a message, not a tool: its deltas and its completion make its row.
        // The person's own prompt already has its row.
        const auto type = id ? string_member(*item, "type") : std::nullopt;
        if (!id || type == "agentMessage" || type == "userMessage") return;
        push_codex_transcript_entry(
            session, event::ToolStarted{*id, describe_codex_item(*item), member_or(*item, "/type", "item")}, turn, seq,
            turn_text, stamp, read_command_execution_details(*item));
    } else if (method == "item/completed") {
        const json::Value* item = params.find("item");
        auto id = item ? string_member(*item, "id") : std::nullopt;
        // Past this test the item exists, since an id was read from it, and may be dereferenced.
        if (!id) return;
        const auto type = string_member(*item, "type");
        if (type == "userMessage") return;
        if (type == "agentMessage") {
            if (auto text = string_member(*item, "text"))
                push_codex_transcript_entry(session, event::AgentMessage{*id, *text}, turn, seq, turn_text, stamp);
            return;
        }
        // A missing or unknown status ends up as Completed, because the notification itself says
        // that the item is finished.
        auto status = string_member(*item, "status");
        // A command or file change the person declined did not complete.
        ToolStatus code = status == "failed"                                ? ToolStatus::Failed
                          : status == "cancelled" || status == "declined" ? ToolStatus::Cancelled
                                                                          : ToolStatus::Completed;
        std::optional<std::string> output;
        // An "output" member settles the matter when present, whatever it holds. Next comes the
        // output gathered from a command, and only then the text that item_result_text collects by
        // type.
        if (item->find("output")) output = string_member(*item, "output");
        else if (auto aggregated = string_member(*item, "aggregatedOutput")) output = std::move(aggregated);
        else output = item_result_text(*item);
        push_codex_transcript_entry(session, event::ToolFinished{code, output, *id, describe_codex_item(*item)}, turn,
                                    seq, turn_text, stamp, read_command_execution_details(*item));
    } else if (method == "turn/completed") {
        if (!turn) return;
        CodexTurnContext context = *session.current_turn;
        push_codex_event_entry(session,
                               event::TurnEnded{context.origin, turn_outcome(params), last_agent_text(session),
                                                string_at(params, "/turn/id"), delivery_of(context)},
                               turn, seq);
        // Cleared only after the entry is pushed, which still needs the turn. Later entries then
        // belong to no turn, and the next turn can report its start.
        session.current_turn.reset();
        session.turn_start_reported = false;
    } else if (method == "item/agentMessage/delta" || method == "item/commandExecution/outputDelta") {
        auto item_id = string_member(params, "itemId");
        auto delta = string_member(params, "delta");
        if (!item_id || !delta) return;
        if (method == "item/agentMessage/delta")
            push_codex_transcript_entry(session, event::AgentMessageDelta{*item_id, *delta}, turn, seq, turn_text,
                                        stamp);
        else
            push_codex_transcript_entry(session, event::CommandOutput{*item_id, *delta}, turn, seq, turn_text, stamp);
    }
}

// While such a request is open, notifications still update the display state but add no entries.
bool resume_pending(const CodexSession& session) {
    for (const auto& [id, method] : session.pending_requests)
        if (method == "thread/resume") return true;
    return false;
}

}  // namespace

void append_codex_display_line(CodexSession& session, std::string speaker, std::string text,
                               std::optional<std::string> item_id) {
    // The size is counted before the text is moved away. The bounds come last and may drop the new
    // line itself if it alone is over the byte limit.
    session.display_bytes += text.size();
    session.display_lines.push_back({std::move(speaker), std::move(text), std::move(item_id)});
    apply_display_bounds(session);
}

// Texts that come from the provider pass through clean_label, which bounds them and removes
// control characters; the fixed labels need neither.
std::string describe_codex_item(const json::Value& item) {
    auto type = string_member(item, "type");
    if (type == "commandExecution") {
        // Only the first action decides the label: a "read" of a.txt gives "Reading: a.txt",
        // whatever follows it. An action type not listed here falls back to the command itself.
        const json::Value* first = json_at(item, "/commandActions/0");
        const json::Value* actions = item.find("commandActions");
        if (actions && actions->is_array() && first) {
            auto action = string_member(*first, "type");
            if (action == "read") return clean_label("Reading: " + member_or(*first, "/path", "file"));
            if (action == "listFiles") return clean_label("Listing: " + member_or(*first, "/path", "files"));
            if (action == "search") return clean_label("Searching files: " + member_or(*first, "/query", "query"));
        }
        return clean_label("Running: " + member_or(item, "/command", "command"));
    }
    if (type == "fileChange") return clean_label("Editing: " + member_or(item, "/changes/0/path", "files"));
    if (type == "webSearch") return clean_label("Searching: " + member_or(item, "/query", "web"));
    if (type == "dynamicToolCall") return clean_label("Tool: " + member_or(item, "/tool", "application action"));
    if (type == "mcpToolCall")
        return clean_label("Tool: " + member_or(item, "/server", "server") + "." + member_or(item, "/tool", "tool"));
    if (type == "reasoning") return "Reasoning";
    if (type == "agentMessage") return "Writing response";
    if (type == "contextCompaction") return "Compacting context";
    return "Processing provider item";
}

void handle_codex_notification(CodexSession& session, const std::string& method, const json::Value& params) {
    // A notification that the filter takes changes nothing further here.
    if (filter_uncertain_turn_notification(session, method, params)) return;
    update_display_state(session, method, params);
    if (!resume_pending(session)) push_entries(session, method, params);
    // Calls still queued when no turn is busy belong to no turn.
    if (method == "turn/completed" && !session.busy) session.tool_call_queue.clear();
    // Comes after the old values were cleared, so the answers are not wiped by this same
    // notification. A failed send is not reported from here.
    if (method == "account/updated") {
        (void)send_codex_request(session, "account/read",
                                 json::Value(json::Object::from_entries({{"refreshToken", false}})));
        (void)send_codex_request(session, "account/rateLimits/read", json::Value(json::Object{}));
    }
}

}  // namespace vantoril::agents
