#pragma once
// The conversation of a structured agent: the frame upkeep that creates the
// provider conversation and feeds the client's events into the desk's console,
// prompts with their instruction rows, setup requests and the model, effort
// and permission setters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desks/agent_sessions.h"

namespace vantoril::window {

// Once a frame, after the session's client was polled: aligns the console's
// epoch to the session generation, creates the provider conversation when it
// is due, feeds the client's queued events into the console, shows the
// provider's notice and sends the first prompt once the conversation exists.
void upkeep_agent_conversation(AgentSession& session);

// Sends a prompt as a new turn; the client's turn number. The clients' own
// refusals (the 64 KiB limit, a running turn) come back unchanged.
Result<std::uint64_t> send_prompt_to_agent_session(AgentSessionState& s, std::string_view text);

// The composer's Send: refuses while the conversation cannot take a prompt
// (the text stays in the composer); otherwise shows the instruction row,
// sends it and records the outcome on the row. Busy while the agent starts or a turn runs.
Result<void> submit_agent_instruction(AgentSession& session, std::string_view text);

// Setup requests of the window and of remote viewers.
struct ProviderSessionAction {
    enum class Kind : std::uint8_t { AcpCreate, AcpRetry, RetryResume, Create, DisableCoordination };
    Kind kind = Kind::AcpCreate;
    std::string model;  // Create
    bool allow_edits = false;
    bool coordination = false;
};
Result<void> apply_provider_session_action(AgentSession& session, const ProviderSessionAction& action);

// The Codex form's choices start from the session's own, once.
void seed_setup_form(AgentSessionState& s);
// The client is ready and waits for the person to create its conversation
// (no saved one to resume, none being created, no request or turn under
// way, no fatal error).
bool conversation_awaits_setup(const AgentSessionState& s);
// The first message's conversation: created with the setup form's current
// choices (Codex) or as the form's create button does (ACP).
Result<void> create_conversation_for_message(AgentSessionState& s);

// Codex model, effort and permission mode ("read_only", "workspace", "auto", "full_access").
Result<void> set_codex_console_model(AgentSessionState& s, std::string_view model);
Result<std::string> set_codex_console_effort(AgentSessionState& s, std::string_view effort);
Result<void> set_codex_permission_mode_by_name(AgentSessionState& s, std::string_view name);
// A mode picked in the footer (0 to 3): stored, edits allowed for all but
// read-only, and copied into the Codex session for its next turn.
void apply_codex_permission_mode(AgentSessionState& s, std::uint8_t mode);

// The provider conversation exists and takes instructions (a running turn
// aside); a turn runs; the provider process ended.
bool conversation_can_take_instructions(const AgentSessionState& s);
// The composer sends: the conversation takes instructions, or awaits its
// setup, which the first message then creates.
bool composer_can_send(const AgentSessionState& s);
bool conversation_turn_running(const AgentSessionState& s);
bool conversation_stopped(const AgentSessionState& s);

// Sends the drawer's pending instruction once the conversation can take it;
// while a turn runs or the provider starts it waits. Another refusal drops it
// into `setup_error` (the composer still holds its text).
void dispatch_pending_instruction(AgentSession& session);

}  // namespace vantoril::window
