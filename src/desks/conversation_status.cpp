/*
 * Derives the labels, codes and summaries shown for a structured agent from its session state and
 * from what its client reports. Facts not every provider offers are reached through as<...>(), so
 * a null result there means the client has no such feature. The status label and the status code
 * are separate chains of early returns over much the same facts, and in both the order of the
 * checks decides the answer. The code reads the session without changing it, except where the
 * summary line is stored.
 */
#include "desks/conversation_status.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "agents/codex/codex_session.h"
#include "agents/provider_conversation.h"
#include "base/text.h"
#include "providers/wsl_path.h"
#include "desks/conversation_sessions.h"

namespace vantoril::window {

namespace {

constexpr std::string_view kWaitingForActivity = "Waiting for provider activity";
constexpr std::string_view kProviderError = "Provider error \u2014 open inspector";

// Lines split at "\n", each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text` and last no longer than it does. Empty text gives one empty
    // line, and a final newline adds an empty last line: "a\r\nb\n" becomes "a", "b" and "".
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

// A desk without a client has no provider process: it reads as stopped, and
// "Starting" belongs to a client whose start is still under way.
std::string agent_status_label(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    if (conversation_stopped(*session.state)) return "Stopped";
    // A null client must have left through conversation_stopped above, or this dereference is
    // invalid.
    const AgentClient& c = *s.client;
    if (c.starting()) return "Starting";
    // Something the client waits for is shown ahead of an error or a running turn, so the person
    // sees what blocks the agent.
    if (auto waiting = c.awaiting_label()) return *waiting;
    if (c.has_error()) return std::string(kProviderError);
    if (c.turn_running()) return c.current_activity().value_or(std::string(kWaitingForActivity));
    if (!c.ready()) return "Connecting";
    return c.conversation_open() ? "Ready" : "Setup";
}

std::uint8_t agent_status_code(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    // The first match wins: a reached limit together with an open request gives 6, not 4. A
    // running turn is tested before an error here, while agent_status_label tests the error first.
    if (conversation_stopped(*session.state)) return 8;
    const AgentClient& c = *s.client;
    const ReportedSettings* reported = c.as<ReportedSettings>();
    if (c.usage().limit_reached) return 6;
    if (c.has_pending_requests()) return 4;
    // An effort the client does not set itself waits for the provider's confirmation.
    if ((!s.reasoning_effort.empty() && !s.effort_confirmed && !c.as<TurnSettings>()) || c.turn_running() ||
        (reported && reported->settings_pending()))
        return 2;
    if (!s.setup_error.empty() || c.has_error()) return 5;
    // A Claude Code conversation is named at launch and exists once the CLI is initialised.
    const bool conversation = agent_session_id(s).has_value() || (c.ready() && c.conversation_open());
    // A start under way has no session yet, even for a conversation it resumes.
    if (s.setup_pending || c.starting() || !conversation) return 1;
    // The pause hides the outcome of the last turn, which is consulted last.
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
    if (const AgentClient* c = s.client.get()) {
        // A config option of the category "model", in any ASCII case, wins over the client's own
        // model, then come the session's model and the requested one. The option is returned even
        // when its current value is empty.
        for (const auto& option : c->config_options())
            if (base::equal_ignoring_ascii_case(option.category, "model")) return option.current;
        if (std::string model = c->current_model(); !model.empty()) return model;
    }
    return s.model.empty() ? s.requested_model : s.model;
}

std::string current_console_effort_label(const AgentSessionState& s) {
    const ReportedSettings* settings = s.client ? s.client->as<ReportedSettings>() : nullptr;
    const std::optional<std::string> reported = settings ? settings->reported_effort() : std::nullopt;
    // A report equal to the stored effort falls through, so the confirmation flag still decides
    // the wording. Stored "high" with "low" reported shows "low"; stored "high" with "high"
    // reported but not confirmed, on a client without TurnSettings, shows "high · pending".
    if (reported && *reported != s.reasoning_effort) return *reported;
    // The effort the client sets itself is in effect at once.
    const TurnSettings* own_settings = s.client ? s.client->as<TurnSettings>() : nullptr;
    const std::optional<std::string> own =
        own_settings ? std::optional<std::string>(own_settings->own_effort()) : std::nullopt;
    const std::string& effort = own ? *own : s.reasoning_effort;
    if (effort.empty()) return "Provider default";
    if (s.effort_confirmed || own) return effort;
    return fmt::format("{} \u00B7 pending", effort);
}

std::optional<std::string> last_agent_message_text(const AgentSessionState& s) {
    if (!s.client) return std::nullopt;
    const AgentClient& c = *s.client;
    // Counts down from the newest line; testing before the decrement keeps the unsigned index from
    // wrapping on an empty transcript.
    for (std::size_t i = c.transcript_size(); i-- > 0;)
        if (const TranscriptLine line = c.transcript_line(i); line.speaker == c.agent_speaker())
            return agents::first_characters(line.text, kAgentMessageChars);
    return std::nullopt;
}

std::optional<std::string> first_prompt_line(std::string_view text) {
    for (std::string_view line : split_lines(text)) {
        std::string_view trimmed = base::trim_unicode_white_space(line);
        if (!trimmed.empty()) return agents::first_characters(trimmed, kSummaryLineChars);
    }
    return std::nullopt;
}

// Text with nothing but blank lines clears the earlier summary.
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
    if (s.client)
        if (auto error = s.client->setup_error()) return error;
    // A session without a client counts as stopped too, but reports no setup error from here.
    if (conversation_stopped(*session.state) && s.client)
        return std::string("Provider process stopped before setup completed");
    return std::nullopt;
}

std::string build_account_switch_handoff(const AgentSessionState& s) {
    std::vector<std::pair<std::string_view, std::string_view>> transcript;
    if (s.client)
        for (std::size_t i = 0; i < s.client->transcript_size(); ++i) {
            const TranscriptLine line = s.client->transcript_line(i);
            transcript.emplace_back(line.speaker, line.text);
        }
    std::vector<std::string> kept;
    std::size_t total = 0;
    // Walks from the newest entry back and stops at the first that does not fit, so the kept part
    // has no gaps. With sizes 10000, 13000 and 2000 from the newest, the total goes to 10004, then
    // 23008; the third would make 25008, over 24000, and ends the walk. If the newest entry alone
    // is too large, the result is just the preamble.
    for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
        const std::size_t size = it->first.size() + it->second.size();
        if (total + size > kHandoffTranscriptBytes) break;
        kept.push_back(fmt::format("{}: {}", it->first, it->second));
        // The 4 bytes are the ": " after the speaker and the blank line between entries.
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
    if (s.client)
        if (auto id = s.client->session_id()) return id;
    return s.resumed_session_id;
}

std::string inspector_environment_label(const AgentSessionState& s) {
    if (!s.client || !s.client->as<TurnSettings>()) return {};
    // A session still starting offers no setup form and has not said where it runs.
    const SetupForm* form = s.client->as<SetupForm>();
    // A missing form and an empty location both lead to the label made from the project folder.
    std::string label = form ? form->location_label() : std::string();
    return label.empty() ? agents::codex_location_label(s.project_dir) : label;
}

AgentEnvironment agent_runtime_environment(const AgentSessionState& s) {
    if (!s.client || !s.client->as<TurnSettings>()) return {};
    // Tested on two levels: a path that fails to parse and one that parses to no WSL location both
    // count as local.
    auto location = providers::parse_wsl_unc_path(s.project_dir);
    if (location && *location) return {"WSL \u00b7 " + (*location)->distribution, (*location)->linux_path};
    return {"Local", s.project_dir};
}

}  // namespace vantoril::window
