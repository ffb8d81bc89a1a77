#pragma once
// Reopening a saved Claude conversation: the fresh start under the same
// identity when the CLI cannot resume it, and the transcript refilled from the
// history file when it can (the CLI does not replay it).
#include <cstddef>
#include <string_view>

#include "agents/claude/claude_conversation.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_restore_lines = 20000;
inline constexpr std::string_view claude_resume_not_found_reason = "the saved session was not found";
inline constexpr std::string_view claude_transcript_restored_text = "Saved transcript restored";
// The model Claude Code writes on messages it made itself (an API error, a
// missing key); no model answered them.
inline constexpr std::string_view claude_synthetic_model = "<synthetic>";

// Starts the CLI again on `session_identity` without resuming; failures end up
// in `last_error`.
void restart_claude_fresh(ClaudeConversation& c, std::string_view reason);
// Refills `messages` from the saved history file; a missing or unreadable
// file changes nothing.
void restore_claude_transcript(ClaudeConversation& c);

}  // namespace vantoril::agents
