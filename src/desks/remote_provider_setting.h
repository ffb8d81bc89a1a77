#pragma once
// A host agent's provider document as viewers read it (its provider settings
// and session flags, with a revision over the content), and the host's step
// that applies a viewer's provider setting to the live session.
#include <optional>
#include <string>

#include "json/value.h"
#include "desks/agent_sessions.h"
#include "commands/workspace_commands.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {

// {"has_resume", "revision", "state": {...}}: a Codex session offers models,
// efforts and permissions; an ACP or Claude Code session its models, modes
// and configuration options. Each gives its rate limits as received, whether
// its history was trimmed and its uncertain-turn notice. `generation` is the
// desk's process generation.
json::Value agent_provider_document(const AgentSessionState& s, std::uint64_t generation);

// What the revision is taken over: for a Codex session nine elements, the
// generation, thread, model, chosen effort, effort levels, edits, permission
// mode, coordination and resume flag; for an ACP or Claude Code session six,
// the generation, session id, model, mode, pending settings and
// configuration options; null without a session.
json::Value provider_settings_tuple(const AgentSessionState& s, std::uint64_t generation);
// SHA-256 of [settings tuple, account switch, kept] in compact JSON, in hex:
// it changes when one of those does, and only then.
std::string provider_settings_revision(const AgentSessionState& s, std::uint64_t generation);

// The document's revision; none without a live state.
std::optional<std::string> provider_document_revision(const AgentSessionState* s, std::uint64_t generation);

// Checks the revision the viewer saw (at the command's generation, by which it
// found the session), then the setting against what the session advertises;
// applies it to the session for its next turn.
WorkspaceCommandOutcome apply_remote_provider_setting(AgentSessionState& s,
                                                      const workspace_net::Action::ProviderSetting& command);

}  // namespace vantoril::window
