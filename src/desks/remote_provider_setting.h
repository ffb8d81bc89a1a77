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
// and configuration options. The revision is the SHA-256 of the document
// without it, in compact JSON.
json::Value agent_provider_document(const AgentSessionState& s);

// Checks the revision the viewer saw, then the setting against what the
// session advertises; applies it to the session for its next turn.
// The document's revision; none without a live state.
std::optional<std::string> provider_document_revision(const AgentSessionState* s);

WorkspaceCommandOutcome apply_remote_provider_setting(AgentSessionState& s,
                                                      const workspace_net::Action::ProviderSetting& command);

}  // namespace vantoril::window
