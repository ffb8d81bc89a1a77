#pragma once
// Read-only views of a structured agent's conversation: its status text and
// code, model and effort labels, newest agent message, prompt summaries, setup
// error and the handoff prompt of an account switch.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desks/agent_sessions.h"

namespace vantoril::window {

inline constexpr std::size_t kSummaryLineChars = 120;
inline constexpr std::size_t kAgentMessageChars = 2000;
inline constexpr std::size_t kHandoffTranscriptBytes = 24000;
inline constexpr std::string_view kHandoffPreamble =
    "Continue this agent's existing task in the same workspace. This is a NEW provider conversation after an account "
    "switch, not an exact session resume. Recent transcript follows; it may omit older context. Inspect current files "
    "and results before acting. Do not blindly repeat commands or completed actions. Preserve unrelated changes and "
    "prior permissions. Ask if the remaining task cannot be determined.\n\n";

// The status line of the desk and the inspector.
std::string agent_status_label(const AgentSession& session);
// 0 Ready, 1 Connecting, 2 Working, 3 Turn finished, 4 Needs approval,
// 5 Needs attention, 6 Account limit, 7 Paused, 8 Offline.
std::uint8_t agent_status_code(const AgentSession& session);
std::string current_console_model_label(const AgentSessionState& s);
// The environment an inspector names: the Codex session's location ("Local ·
// <folder>" before a starting session has said), none for other providers.
std::string inspector_environment_label(const AgentSessionState& s);
// The runtime environment an agent's provider runs in, as its identity card
// names it, from the session's project folder: a Codex session whose folder
// lies in a WSL distribution runs there ("WSL · <distribution>", its Linux
// path as detail); any other Codex session runs here ("Local", the folder as
// detail). Other providers name none.
struct AgentEnvironment {
    std::string name;
    std::string detail;
    bool operator==(const AgentEnvironment&) const = default;
};
AgentEnvironment agent_runtime_environment(const AgentSessionState& s);
std::string current_console_effort_label(const AgentSessionState& s);
// The newest provider message of the transcript, cut to 2000 characters.
std::optional<std::string> last_agent_message_text(const AgentSessionState& s);
// The first non-blank line, trimmed and cut to 120 characters.
std::optional<std::string> first_prompt_line(std::string_view text);
void set_console_summary_line(AgentSessionState& s, std::string_view text);
// The first `max_lines` lines, with "\n…" when more follow.
std::string first_lines_preview(std::string_view text, std::size_t max_lines);
std::optional<std::string> agent_session_setup_error(const AgentSession& session);
std::string build_account_switch_handoff(const AgentSessionState& s);
// The live Codex thread id, else the live ACP or Claude session id, else the resumed one.
std::optional<std::string> agent_session_id(const AgentSessionState& s);

}  // namespace vantoril::window
