// session/update notifications, the texts of tool output and the Kiro metadata notification.
#include <algorithm>
#include <cmath>

#include "agents/acp/acp_conversation.h"

namespace vantoril::agents {

namespace {

const json::Value kNull;


// The first present member among `keys`, when it is a string.
std::optional<std::string> first_string(const json::Value& v, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (const auto* m = v.find(key)) {
            if (m->is_string()) return m->as_string();
            return std::nullopt;
        }
    return std::nullopt;
}

std::optional<std::uint64_t> count_member(const json::Value& v, std::string_view key) {
    const auto* m = v.find(key);
    if (m && m->kind() == json::Kind::Unsigned) return m->as_u64();
    return std::nullopt;
}

enum class UpdateKind { None, Other, AgentChunk, UserChunk, ToolCall, ToolCallUpdate, Usage, Plan, Mode, Config, TurnEnd };

UpdateKind kind_of(const json::Value& update) {
    const json::Value* member = nullptr;
    for (auto key : {"sessionUpdate", "type", "kind"})
        if ((member = update.find(key))) break;
    if (!member || !member->is_string()) return UpdateKind::None;
    std::string k = member->as_string();
    for (char& ch : k) {
        if (ch == '-') ch = '_';
        else if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (k == "agent_message_chunk" || k == "agentmessagechunk") return UpdateKind::AgentChunk;
    if (k == "user_message_chunk" || k == "usermessagechunk") return UpdateKind::UserChunk;
    if (k == "tool_call" || k == "toolcall") return UpdateKind::ToolCall;
    if (k == "tool_call_update" || k == "toolcallupdate") return UpdateKind::ToolCallUpdate;
    if (k == "usage_update" || k == "usageupdate") return UpdateKind::Usage;
    if (k == "plan" || k == "plan_update" || k == "planupdate") return UpdateKind::Plan;
    if (k == "current_mode_update" || k == "currentmodeupdate") return UpdateKind::Mode;
    if (k == "config_option_update" || k == "configoptionupdate") return UpdateKind::Config;
    if (k == "turn_end" || k == "turnend") return UpdateKind::TurnEnd;
    return UpdateKind::Other;
}

std::optional<std::string> chunk_text(const json::Value& update) {
    if (const auto* content = update.find("content"))
        if (const auto* text = content->find("text")) return text->is_string() ? std::optional(text->as_string()) : std::nullopt;
    return first_string(update, {"content", "text"});
}

std::optional<std::string> tool_call_id(const json::Value& u) { return first_string(u, {"toolCallId", "tool_call_id", "id"}); }

ToolStatus status_class(const std::optional<std::string>& s) {
    if (!s) return ToolStatus::Other;
    if (*s == "running" || *s == "in_progress") return ToolStatus::Running;
    if (*s == "completed") return ToolStatus::Completed;
    if (*s == "failed") return ToolStatus::Failed;
    if (*s == "cancelled") return ToolStatus::Cancelled;
    return ToolStatus::Other;
}

std::string_view cut_bytes(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

void collect(const json::Value& value, std::vector<std::string>& out, int depth) {
    if (depth >= 7 || out.size() >= 32) return;
    if (value.is_object()) {
        if (const auto* type = value.find("type"); type && type->is_string()) {
            const auto& t = type->as_string();
            if (t == "resource" || t == "image" || t == "audio" || t == "resource_link") return;
        }
        for (const char* key : {"error", "message", "reason", "detail", "stderr", "stdout", "text", "content", "output"}) {
            if (const auto* member = value.find(key)) collect(*member, out, depth + 1);
        }
    } else if (value.is_array()) {
        const auto& items = value.as_array();
        for (std::size_t i = 0; i < items.size() && i < 32; ++i) collect(items[i], out, depth + 1);
    } else if (value.is_string()) {
        const auto& s = value.as_string();
        if (!has_non_whitespace(s)) return;
        std::string text(cut_bytes(s, 8192));
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
}

std::optional<std::string> tool_output(const json::Value& u, const std::optional<std::string>& status) {
    std::vector<std::string> texts;
    for (auto key : {"error", "rawOutput", "raw_output", "output", "content"})
        if (const auto* m = u.find(key)) collect_tool_output_texts(*m, texts);
    if (texts.empty()) {
        if (status && *status == "failed")
            return std::string("The provider reported that this tool failed without supplying an error message.");
        return std::nullopt;
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += '\n';
        joined += texts[i];
    }
    if (joined.size() > 32768) {
        joined = std::string(cut_bytes(joined, 32768));
        joined += "\n[Tool output truncated]";
    }
    return joined;
}

bool loading_session(const AcpConversation& c) {
    for (const auto& [id, r] : c.pending_requests)
        if (r.kind == PendingRequest::Kind::LoadSession) return true;
    return false;
}

void display_pass(AcpConversation& c, const json::Value& update, UpdateKind kind) {
    auto turn = running_turn(c);
    if (c.active_turn && !c.turn_announced) {
        c.turn_announced = true;
        c.display.push_acp_transcript_entry(
            event::TurnStarted{c.active_turn->origin, std::nullopt, c.active_turn->delivery}, turn, c.session_id);
    }
    switch (kind) {
        case UpdateKind::AgentChunk: {
            auto text = chunk_text(update);
            if (!text || text->empty()) return;
            if (c.active_turn && !c.turn_reply_overflowed) {
                if (c.turn_reply.size() + text->size() > provider_reply_limit) {
                    c.turn_reply_overflowed = true;
                    c.turn_reply.clear();
                    c.display.last_error = "Provider reply exceeded the retained reply limit";
                } else {
                    c.turn_reply += *text;
                }
            }
            // Chunks without an id: the text after a tool call is a new message of
            // the transcript, so from the second run on the key carries the run number
            // (one "assistant" key would glue the texts around every tool call together).
            std::optional<std::string> given = first_string(update, {"messageId", "message_id"});
            std::string id = given ? *given : "assistant";
            if (!given && c.display.unnamed_run > 0) id += ":" + std::to_string(c.display.unnamed_run);
            std::string key = c.active_turn ? "acp:turn:" + std::to_string(c.active_turn->seq) + ":" + id
                                            : "acp:unbound:" + id;
            c.display.push_acp_transcript_entry(event::AgentMessageDelta{std::move(key), std::move(*text)}, turn,
                                                c.session_id);
            return;
        }
        case UpdateKind::ToolCall: {
            auto id = tool_call_id(update);
            if (!id) return;
            auto title = json::member_string(update, "title");
            auto tool_kind = json::member_string(update, "kind");
            c.display.push_acp_transcript_entry(
                event::ToolStarted{*id, title ? cut_display_text(*title) : "Using a tool",
                                   tool_kind ? *tool_kind : "tool"},
                turn, c.session_id);
            return;
        }
        case UpdateKind::ToolCallUpdate: {
            auto id = tool_call_id(update);
            if (!id) return;
            auto status = first_string(update, {"status"});
            std::optional<std::string> title;
            if (auto t = json::member_string(update, "title")) title = cut_display_text(*t);
            c.display.push_acp_transcript_entry(
                event::ToolUpdated{status_class(status), title, tool_output(update, status), *id}, turn, c.session_id);
            return;
        }
        case UpdateKind::Usage:
            c.display.push_acp_transcript_entry(
                event::ContextUsage{count_member(update, "used"), count_member(update, "size")}, turn, c.session_id);
            return;
        default:
            return;
    }
}

void state_pass(AcpConversation& c, const json::Value& params, const json::Value& update, UpdateKind kind) {
    if (auto session = json::member_string(params, "sessionId"); session && (!c.session_id || *c.session_id != *session))
        return;
    switch (kind) {
        case UpdateKind::AgentChunk:
        case UpdateKind::UserChunk: {
            std::string text = chunk_text(update).value_or("");
            std::optional<std::string> id = first_string(update, {"messageId", "message_id"});
            c.display.append_acp_message_chunk(
                kind == UpdateKind::UserChunk ? "You" : std::string(acp_provider_speaker(c.provider)), text, id);
            return;
        }
        case UpdateKind::ToolCall: {
            c.display.end_unnamed_message();
            auto id = tool_call_id(update);
            if (!id) return;
            std::erase_if(c.turn_tool_calls, [&](const auto& p) { return p.first == *id; });
            if (c.turn_tool_calls.size() >= acp_turn_tool_calls) c.turn_tool_calls.pop_front();
            auto title = json::member_string(update, "title");
            std::string cut = title ? cut_display_text(*title) : "Using a tool";
            c.turn_tool_calls.emplace_back(*id, cut);
            c.display.append_recent_activity_line("Started \u00B7 " + cut);
            return;
        }
        case UpdateKind::ToolCallUpdate: {
            c.display.end_unnamed_message();
            auto id = tool_call_id(update);
            if (!id) return;
            auto status = first_string(update, {"status"});
            auto pair = std::find_if(c.turn_tool_calls.begin(), c.turn_tool_calls.end(),
                                     [&](const auto& p) { return p.first == *id; });
            if (status && (*status == "completed" || *status == "failed" || *status == "cancelled")) {
                std::string title = pair != c.turn_tool_calls.end() ? pair->second : std::string(default_tool_label);
                if (pair != c.turn_tool_calls.end()) c.turn_tool_calls.erase(pair);
                c.display.append_recent_activity_line(*status + " \u00B7 " + title);
            } else if (auto title = json::member_string(update, "title"); title && pair != c.turn_tool_calls.end()) {
                pair->second = cut_display_text(*title);
            }
            return;
        }
        case UpdateKind::Usage:
            c.display.context_used_tokens = count_member(update, "used");
            c.display.context_window_tokens = count_member(update, "size");
            return;
        case UpdateKind::Plan: {
            const json::Value* entries = update.find("entries");
            if (!entries) entries = update.find("plan");
            std::size_t n = entries && entries->is_array() ? entries->as_array().size() : 0;
            c.display.append_recent_activity_line("Plan updated \u00B7 " + std::to_string(n) + " items");
            return;
        }
        case UpdateKind::Mode: {
            auto mode = first_string(update, {"modeId", "mode_id"});
            if (!mode) return;
            c.current_mode = *mode;
            if (auto p = c.pending_settings.find("mode"); p != c.pending_settings.end() && p->second == *mode)
                c.pending_settings.erase(p);
            c.display.append_recent_activity_line("Mode \u00B7 " + *mode);
            return;
        }
        case UpdateKind::Config: {
            const auto* options = update.find("configOptions");
            replace_config_options(c, options ? *options : kNull);
            c.display.append_recent_activity_text("Session configuration updated");
            return;
        }
        case UpdateKind::TurnEnd:
            c.busy = false;
            c.turn_tool_calls.clear();
            c.display.pending_permissions.clear();
            return;
        default:
            return;
    }
}

}  // namespace

void collect_tool_output_texts(const json::Value& value, std::vector<std::string>& out) { collect(value, out, 0); }

bool has_non_whitespace(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        return !(ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v');
    });
}

void apply_acp_session_update(AcpConversation& c, const json::Value& notification) {
    const json::Value* params = notification.find("params");
    if (!params) params = &kNull;
    const json::Value* update = params->find("update");
    if (!update) update = params;
    UpdateKind kind = kind_of(*update);
    if (!loading_session(c)) display_pass(c, *update, kind);
    if (kind == UpdateKind::None) return;
    state_pass(c, *params, *update, kind);
}

std::vector<double> collect_credit_amounts(const json::Value& metering) {
    std::vector<double> amounts;
    if (!metering.is_array()) return amounts;
    for (const auto& e : metering.as_array()) {
        auto unit = json::member_string(e, "unit");
        const auto* value = e.find("value");
        if (!unit || *unit != "credit" || !value || !value->is_number()) continue;
        double v = value->kind() == json::Kind::Float    ? value->as_f64()
                   : value->kind() == json::Kind::Unsigned ? static_cast<double>(value->as_u64())
                                                           : static_cast<double>(value->as_i64());
        if (std::isfinite(v) && v >= 0) amounts.push_back(v);
    }
    return amounts;
}

void apply_kiro_metadata(AcpConversation& c, const json::Value& notification) {
    const json::Value* params = notification.find("params");
    if (!params) return;
    auto session = json::member_string(*params, "sessionId");
    if (!session || !c.session_id || *session != *c.session_id) return;
    if (const auto* pct = params->find("contextUsagePercentage"); pct && pct->is_number()) {
        double v = pct->kind() == json::Kind::Float    ? pct->as_f64()
                   : pct->kind() == json::Kind::Unsigned ? static_cast<double>(pct->as_u64())
                                                         : static_cast<double>(pct->as_i64());
        if (std::isfinite(v) && v >= 0 && v <= 100) {
            c.display.context_percent = v;
            c.display.context_used_tokens.reset();
            c.display.context_window_tokens.reset();
        }
    }
    if (const auto* metering = params->find("meteringUsage"); metering && metering->is_array()) {
        const std::vector<double> amounts = collect_credit_amounts(*metering);
        double sum = -0.0;
        for (double v : amounts) sum += v;
        if (!amounts.empty()) {
            if (std::isfinite(sum)) c.display.metered_usage = sum;
            else c.display.metered_usage.reset();
        }
    }
}

}  // namespace vantoril::agents
