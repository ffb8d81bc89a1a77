#pragma once
// A user prompt that starts a Claude Code turn.
#include <cstdint>
#include <optional>
#include <string_view>

#include "agents/claude/claude_conversation.h"
#include "base/result.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_prompt_limit = 65536;  // prompt bytes
inline constexpr std::size_t claude_queued_messages_max = 8;  // messages waiting in one turn

// Writes the prompt as a user message and opens its turn, carrying the
// sender's origin byte and delivery; the turn's number.
Result<std::uint64_t> send_claude_prompt(ClaudeConversation& c, std::string_view text, std::uint8_t origin = 0,
                                         DeliveryRef delivery = DeliveryRef::undelivered());

// Writes a message into the running turn, read after the current tool call;
// the running turn's number (none when no turn is recorded).
Result<std::optional<std::uint64_t>> queue_claude_message(ClaudeConversation& c, std::string_view text);

// Stops the running turn: pending permission requests are denied, then the
// CLI is sent the interrupt control request. The turn ends with its result line.
Result<void> interrupt_claude_turn(ClaudeConversation& c);

}  // namespace vantoril::agents
