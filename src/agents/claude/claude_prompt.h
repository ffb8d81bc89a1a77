#pragma once
// A user prompt that starts a Claude Code turn.
#include <cstdint>
#include <string_view>

#include "agents/claude/claude_conversation.h"
#include "base/result.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_prompt_limit = 65536;  // prompt bytes

// Writes the prompt as a user message and opens its turn; the turn's number.
Result<std::uint64_t> send_claude_prompt(ClaudeConversation& c, std::string_view text);

// Stops the running turn: pending permission requests are denied, then the
// CLI is sent the interrupt control request. The turn ends with its result line.
Result<void> interrupt_claude_turn(ClaudeConversation& c);

}  // namespace vantoril::agents
