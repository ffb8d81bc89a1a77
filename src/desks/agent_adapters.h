#pragma once
// The protocol client behind an adapter of the agent-client interface, for
// the adapters' own code and their tests: none while the client speaks
// another protocol (or a Codex client is still starting). Everything else
// asks the neutral members of AgentClient.
#include <utility>

#include "desks/agent_client.h"
#include "desks/agent_sessions.h"

namespace vantoril::window {

agents::CodexSession* codex_of(AgentClient& client);
agents::AcpConversation* acp_of(AgentClient& client);
agents::ClaudeConversation* claude_of(AgentClient& client);

inline const agents::CodexSession* codex_of(const AgentClient& client) {
    return codex_of(const_cast<AgentClient&>(client));
}
inline const agents::AcpConversation* acp_of(const AgentClient& client) {
    return acp_of(const_cast<AgentClient&>(client));
}
inline const agents::ClaudeConversation* claude_of(const AgentClient& client) {
    return claude_of(const_cast<AgentClient&>(client));
}

inline agents::CodexSession* codex_of(AgentSessionState& s) { return s.client ? codex_of(*s.client) : nullptr; }
inline const agents::CodexSession* codex_of(const AgentSessionState& s) {
    return s.client ? codex_of(std::as_const(*s.client)) : nullptr;
}
inline agents::AcpConversation* acp_of(AgentSessionState& s) { return s.client ? acp_of(*s.client) : nullptr; }
inline const agents::AcpConversation* acp_of(const AgentSessionState& s) {
    return s.client ? acp_of(std::as_const(*s.client)) : nullptr;
}
inline agents::ClaudeConversation* claude_of(AgentSessionState& s) { return s.client ? claude_of(*s.client) : nullptr; }
inline const agents::ClaudeConversation* claude_of(const AgentSessionState& s) {
    return s.client ? claude_of(std::as_const(*s.client)) : nullptr;
}

}  // namespace vantoril::window
