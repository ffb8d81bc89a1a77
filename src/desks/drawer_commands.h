#pragma once
// What the conversation drawer does with the text its composer handed over:
// "/effort" runs at once as a command, any other text becomes the pending
// instruction that the frame's dispatch sends.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/provider_conversation.h"

#include "desks/agent_sessions.h"

namespace vantoril::window {

inline constexpr std::string_view kWaitingToSave = "Waiting to save this prompt \u2014 it has not been sent yet.";
inline constexpr std::string_view kEffortUsage = "Use /effort or /effort <level>";
inline constexpr std::string_view kCheckingEffort = "Checking effort options\u2026";
inline constexpr std::string_view kEffortNextTurnRunning =
    "It applies to the next turn; the turn already running keeps the previous setting.";
inline constexpr std::string_view kEffortNextTurn = "It applies to the next turn you send.";
inline constexpr std::string_view kClaudeWorking =
    "Claude is working. A message sent now is read after the current tool call, without interrupting.";

// A Codex conversation: "/effort" shows the model's description as an
// "Effort" row, "/effort <level>" sets the effort and says so (or shows the
// refusal); other text becomes the pending instruction. True when the effort
// changed.
bool handle_codex_drawer_text(AgentSessionState& s, const std::string& text);

// An ACP or Claude Code conversation: "/effort" and "/effort <level>" ask
// Kiro's effort command ("Provider" rows; a refused command keeps the text as
// the draft); other text goes into a running Claude Code turn that takes it
// (a refusal keeps the text as the draft), else becomes the pending instruction.
void handle_acp_drawer_text(AgentSessionState& s, const std::string& text);

// Every frame: a turn message's row stops showing it as queued once the
// provider no longer lists the message as "queued".
void forget_unqueued_prompt_trackers(AgentSessionState& s);
void forget_unqueued_prompt_trackers(std::span<AgentSession> agents);

// The Codex footer's choices, after the drawer: a picked mode (0 to 3; 4 for
// none) is stored; a changed model is set, else a changed effort. A refusal
// becomes the setup error.
void apply_codex_footer_choice(AgentSessionState& s, const std::string& model, const std::string& effort,
                               std::uint8_t mode);

// An option is an effort option when its category, or else its identifier,
// is one of the effort keys, ignoring ASCII case.
bool is_effort_option(const agents::ConfigOption& option);
// The first option whose category is "model", ignoring ASCII case.
const agents::ConfigOption* find_model_option(const std::vector<agents::ConfigOption>& options);
const agents::ConfigOption* find_effort_option(const std::vector<agents::ConfigOption>& options);

// Setting changes of an ACP conversation, each a key ("model", or "config:"
// and an option's identifier) and a value, applied in order; the last one's
// refusal (empty when accepted) is kept as the inspector's setting result.
using SettingChange = std::pair<std::string, std::string>;
void apply_acp_setting_changes(AgentSessionState& s, const std::vector<SettingChange>& changes);

}  // namespace vantoril::window
