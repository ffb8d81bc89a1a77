#include "desks/conversation_status.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_session.h"
#include "base/text.h"

namespace vantoril::window {

namespace {

constexpr std::string_view kWaitingForActivity = "Waiting for provider activity";
constexpr std::string_view kProviderError = "Provider error \u2014 open inspector";

const agents::ProviderConversation* provider_conversation(const AgentSessionState& s) {
    if (s.acp) return s.acp.get();
    if (s.claude) return s.claude.get();
    return nullptr;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
               return lower(x) == lower(y);
           });
}

bool has_client(const AgentSessionState& s) { return s.codex || s.acp || s.claude; }

bool stopped(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    if (s.codex) return s.codex->process.exited;
    if (const auto* c = provider_conversation(s)) return c->process.exited;
    return true;
}

bool provider_error(const agents::ProviderConversation& c) {
    return !c.display.fatal_error.empty() || !c.display.last_error.empty();
}

// Lines split at "\n", each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string agent_status_label(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    if (stopped(session)) return "Stopped";
    if (s.codex) {
        const agents::CodexSession& c = *s.codex;
        if (!c.pending_server_requests.empty()) {
            const std::string& method = c.pending_server_requests.front().method;
            if (method == "item/fileChange/requestApproval") return "Awaiting file-change approval";
            if (method == "item/commandExecution/requestApproval") return "Awaiting command approval";
            return "Awaiting your answer";
        }
        if (!c.last_error.empty()) return std::string(kProviderError);
        if (c.current_turn || c.turn_id)
            return c.running_items.empty() ? std::string(kWaitingForActivity) : c.running_items.back().label;
        if (!c.state) return "Connecting";
        return c.thread_id ? "Ready" : "Setup";
    }
    const agents::ProviderConversation* c = provider_conversation(s);
    if (!c) return "Starting";
    if (!c->display.pending_permissions.empty()) return "Awaiting tool permission";
    if (provider_error(*c)) return std::string(kProviderError);
    if (c->active_turn)
        return c->display.recent_activity.empty() ? std::string(kWaitingForActivity) : c->display.recent_activity.back();
    if (!c->initialized) return "Connecting";
    return c->session_id || s.claude ? "Ready" : "Setup";
}

std::uint8_t agent_status_code(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    if (stopped(session)) return 8;
    const agents::ProviderConversation* c = provider_conversation(s);
    if (s.codex && s.codex->usage_limit_reached) return 6;
    if ((s.codex && !s.codex->pending_server_requests.empty()) || (c && !c->display.pending_permissions.empty()))
        return 4;
    if ((!s.reasoning_effort.empty() && !s.effort_confirmed && !s.codex) ||
        (s.codex && (s.codex->current_turn || s.codex->turn_id)) || (c && (c->active_turn || !c->pending_settings.empty())))
        return 2;
    if (!s.setup_error.empty() || (s.codex && !s.codex->last_error.empty()) || (c && provider_error(*c))) return 5;
    // A Claude Code conversation is named at launch and exists once the CLI is initialised.
    const bool conversation = agent_session_id(s).has_value() || (s.claude && s.claude->initialized);
    if (s.setup_pending || !conversation) return 1;
    if (s.paused) return 7;
    switch (s.console.turn_outcome) {
    case conversation::TurnOutcome::Completed: return 3;
    case conversation::TurnOutcome::Cancelled: return 7;
    case conversation::TurnOutcome::Failed: return 5;
    case conversation::TurnOutcome::LimitReached: return 6;
    case conversation::TurnOutcome::Unknown: return 5;
    case conversation::TurnOutcome::None: return 0;
    }
    return 0;
}

std::string current_console_model_label(const AgentSessionState& s) {
    if (const auto* c = provider_conversation(s)) {
        for (const auto& option : c->config_options)
            if (ascii_iequals(option.category, "model")) return option.current;
        if (!c->current_model.empty()) return c->current_model;
    }
    if (s.codex && !s.codex->settings.model.empty()) return s.codex->settings.model;
    return s.requested_model;
}

std::string current_console_effort_label(const AgentSessionState& s) {
    if (const auto* c = provider_conversation(s); c && c->reported_effort && *c->reported_effort != s.reasoning_effort)
        return *c->reported_effort;
    const std::string& effort = s.codex ? s.codex->settings.effort : s.reasoning_effort;
    if (effort.empty()) return "Provider default";
    if (s.effort_confirmed || s.codex) return effort;
    return fmt::format("{} \u00B7 pending", effort);
}

std::optional<std::string> last_agent_message_text(const AgentSessionState& s) {
    if (s.codex) {
        for (auto it = s.codex->display_lines.rbegin(); it != s.codex->display_lines.rend(); ++it)
            if (it->speaker == "Codex") return agents::first_characters(it->text, kAgentMessageChars);
        return std::nullopt;
    }
    if (const auto* c = provider_conversation(s)) {
        const std::string_view speaker = s.claude ? "Claude" : c->provider == agents::AcpProvider::Kiro ? "Kiro"
                                                           : c->provider == agents::AcpProvider::Cursor ? "Cursor"
                                                                                                        : "OpenCode";
        for (auto it = c->display.messages.rbegin(); it != c->display.messages.rend(); ++it)
            if (it->speaker == speaker) return agents::first_characters(it->text, kAgentMessageChars);
    }
    return std::nullopt;
}

std::optional<std::string> first_prompt_line(std::string_view text) {
    for (std::string_view line : split_lines(text)) {
        std::string_view trimmed = base::trim_unicode_white_space(line);
        if (!trimmed.empty()) return agents::first_characters(trimmed, kSummaryLineChars);
    }
    return std::nullopt;
}

void set_console_summary_line(AgentSessionState& s, std::string_view text) { s.summary_line = first_prompt_line(text); }

std::string first_lines_preview(std::string_view text, std::size_t max_lines) {
    const std::vector<std::string_view> lines = split_lines(text);
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < max_lines; ++i) {
        if (i > 0) out += '\n';
        out.append(lines[i]);
    }
    if (lines.size() > max_lines) out += "\n\u2026";
    return out;
}

std::optional<std::string> agent_session_setup_error(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    if (!s.setup_error.empty()) return s.setup_error;
    if (const auto* c = provider_conversation(s)) {
        if (!c->setting_error.empty()) return c->setting_error;
        if (!c->display.fatal_error.empty()) return c->display.fatal_error;
        if (!c->display.last_error.empty()) return c->display.last_error;
    }
    if (s.codex && !s.codex->last_error.empty()) return s.codex->last_error;
    if (stopped(session) && has_client(s)) return std::string("Provider process stopped before setup completed");
    return std::nullopt;
}

std::string build_account_switch_handoff(const AgentSessionState& s) {
    std::vector<std::pair<std::string_view, std::string_view>> transcript;
    if (s.codex) {
        for (const auto& line : s.codex->display_lines) transcript.emplace_back(line.speaker, line.text);
    } else if (const auto* c = provider_conversation(s)) {
        for (const auto& message : c->display.messages) transcript.emplace_back(message.speaker, message.text);
    }
    std::vector<std::string> kept;
    std::size_t total = 0;
    for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
        const std::size_t size = it->first.size() + it->second.size();
        if (total + size > kHandoffTranscriptBytes) break;
        kept.push_back(fmt::format("{}: {}", it->first, it->second));
        total += size + 4;
    }
    std::reverse(kept.begin(), kept.end());
    std::string out(kHandoffPreamble);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += kept[i];
    }
    return out;
}

std::optional<std::string> agent_session_id(const AgentSessionState& s) {
    if (s.codex && s.codex->thread_id) return s.codex->thread_id;
    if (const auto* c = provider_conversation(s); c && c->session_id) return c->session_id;
    return s.resumed_session_id;
}

}  // namespace vantoril::window
