#pragma once
// The user's instructions in a structured console: rows that show them at once,
// what became of each (sent, not sent, uncertain), the send keys that tie a row
// to its dispatch, and earlier provider history loaded once.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversation/console_state.h"

namespace vantoril::conversation {

inline constexpr std::string_view kQueuedInstructionStatus = "queued \u00B7 read after the current tool call";
inline constexpr std::string_view kSentStatus = "sent";
inline constexpr std::string_view kQueuedStatus = "queued";
inline constexpr std::string_view kNotSentStatus = "not sent";
inline constexpr std::string_view kNotSentDraftRetained = "not sent \u00B7 draft retained";
inline constexpr std::string_view kSendOutcomeUncertain = "send outcome uncertain";
inline constexpr std::size_t kSentHistoryLimit = 100;
inline constexpr std::size_t kQueuedRowLimit = 32;
inline constexpr std::size_t kTurnRowLimit = 32;

// The composer's text and the recall history of sent texts.
struct ComposerState {
    std::string draft;
    std::deque<std::string> sent_history;  // oldest first, at most 100
    bool history_browsing = false;
    std::size_t history_index = 0;  // the recalled entry while browsing
    std::string history_stash;      // the draft from before browsing began
};

// ---- instruction rows and send outcomes

// A "User" row for an instruction the agent reads after the current tool call.
std::string append_queued_instruction_row(StructuredConsole& console, ComposerState& composer, std::string_view text);
// The instruction of row `index` was delivered: "sent", and recorded for the
// turn it starts (`in_turn`: under `turn`, else in the queued list).
void mark_instruction_sent(StructuredConsole& console, ComposerState& composer, std::size_t index,
                           std::string_view text, bool in_turn, std::optional<std::uint64_t> turn);
// A delivery of `text` failed: the draft comes back when the composer is empty
// and the matching unbound queued row (or a new row) shows it.
void mark_instruction_not_sent(StructuredConsole& console, ComposerState& composer, std::string_view text);
// Gives row `index` a new key; deferred as its pending key while the row is an
// end of the selection.
void move_console_row_placement(StructuredConsole& console, std::size_t index, const RowKey& key);

// ---- delivery tracking

// An entry of the provider's list of prompts waiting in its running turn.
struct PendingPrompt {
    std::string key;
    std::string status;  // "queued" while it waits
};
// Row `row_id` shows the queued prompt `key` until the prompt stops waiting.
void track_queued_prompt(StructuredConsole& console, std::string_view key, std::string_view row_id);
// Removes, in key order, every tracker whose prompt is no longer listed as
// "queued" (all of them when the list is empty); the row each removed one
// points at loses its pending status and counts as changed. The removed
// (key, row) pairs.
std::vector<std::pair<std::string, std::string>> prune_unqueued_prompt_trackers(
    StructuredConsole& console, const std::vector<PendingPrompt>& pending);

void append_queued_delivery_row(StructuredConsole& console, std::string_view row_id, std::string_view text);
// The composer's instruction that the dispatcher accepted, bound to `send_key`.
void queue_user_instruction_row(StructuredConsole& console, ComposerState& composer, std::string_view send_key,
                                std::string_view text);
void bind_send_key(StructuredConsole& console, std::string_view send_key, std::string_view row_id);
void mark_sent_by_key(StructuredConsole& console, ComposerState& composer, std::string_view send_key,
                      std::optional<std::uint64_t> client_turn);
// The dispatch of the key failed (`uncertain` false) or may have happened.
void mark_composer_send_outcome(StructuredConsole& console, ComposerState& composer, std::string_view send_key,
                                bool uncertain);
// The instructions that the first JSON object line of `output` lists under
// "events" as "User instruction: …" were read: by their "event-{id}" key when
// `by_key` and the id is a count, else the first unbound queued row of the text.
// Run while dispatching is blocked: the composer's latest send that is still
// bound comes back as "not sent · draft retained"; an unbound one is given
// back to the composer through `mark_instruction_not_sent`.
void restore_failed_composer_sends(StructuredConsole& console, ComposerState& composer);
void confirm_instructions_from_tool_output(StructuredConsole& console, ComposerState& composer,
                                           std::string_view output, bool by_key,
                                           std::optional<std::uint64_t> client_turn);
void confirm_queued_row_by_text(StructuredConsole& console, ComposerState& composer, std::string_view text);
// Earlier provider history, (speaker, text) in conversation order, loaded once
// and never into a console that shows an agent message.
void load_console_history(StructuredConsole& console,
                          const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace vantoril::conversation
