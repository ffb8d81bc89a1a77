#pragma once
// The composer's editing rules without the toolkit: the keys it takes from a
// frame before the editor sees them (Enter sends, ArrowUp and ArrowDown recall
// earlier instructions), the 64 KiB limit, the footer line and what it hands
// to its caller.
#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/color.h"
#include "conversation/console_instructions.h"
#include "conversation/console_state.h"

namespace vantoril {
class EventList;
}

namespace vantoril::window {

inline constexpr std::size_t kComposerLimitBytes = 65536;

inline constexpr std::string_view kComposerHint = "> Message / instruction";
inline constexpr std::string_view kComposerHintCompact = "Message\u2026";
inline constexpr std::string_view kComposerSends = "Enter sends \u00b7 Shift+Enter newline";
inline constexpr std::string_view kComposerQueues = "Enter queues \u00b7 Shift+Enter newline";
inline constexpr std::string_view kComposerUnavailable =
    "Sending is unavailable until the provider session is ready. Text is kept.";
inline constexpr std::string_view kComposerTooLong = "Instruction exceeds 64 KiB; shorten it before sending.";

// What the editor reported about itself when it was last drawn.
struct ComposerFocus {
    bool focused = false;
    bool single_caret = true;        // no selection
    bool line_break_before = false;  // before the caret
    bool line_break_after = false;   // after the caret
};

// One composer's input between the frame's key step and its drawing.
struct ComposerInput {
    ComposerFocus focus;
    bool enter = false;  // Enter without modifiers was taken this frame
    // The draft as the editor last showed it: a draft changed elsewhere (recall,
    // a send that cleared it) is written into the editor while it has focus.
    std::string shown;
    float height = 0.0f;         // the height the composer used when last drawn
    std::uint32_t editor_id = 0;  // the toolkit's id of the editor
    // The corner control (dictation) was writing into the draft when last drawn.
    bool dictating = false;
    // The input the corner control writes into, as its feature set it for
    // this frame; empty: the control names it from the console.
    std::any control_target;
};

// Takes the composer's keys from this frame's events, before the toolkit is
// fed: Enter with no modifier (every press), Enter with Ctrl, Alt or Super
// (neither sends nor leaves the editor; Shift+Enter stays for a new line),
// and ArrowUp or ArrowDown when they recall. Nothing is taken unless the
// editor has focus and no dictation writes into it, save Escape, which the
// focused editor always keeps. Sets `input.enter`.
// The window library hands the frame only committed input-method text, never
// a composition in progress, so there is no composing state to wait for here.
void take_composer_keys(EventList& events, conversation::ComposerState& composer, ComposerInput& input,
                        bool dictating);

// ArrowUp: the previous instruction (the newest when browsing starts, keeping
// the draft aside). ArrowDown: the next one; past the newest the kept draft
// comes back. False when nothing changed.
bool recall_older_instruction(conversation::ComposerState& composer);
bool recall_newer_instruction(conversation::ComposerState& composer);

bool composer_over_limit(std::string_view draft);

struct ComposerFooter {
    std::string_view text;
    Color32 color;
};
ComposerFooter composer_footer(std::string_view draft, bool can_send, bool turn_running);

// The text to submit this frame: a copy of the draft when Enter was taken,
// sending is possible, no dictation runs into the composer and the draft is
// neither blank nor over 64 KiB. The draft itself stays.
std::optional<std::string> composer_submission(std::string_view draft, bool enter, bool can_send, bool dictating);

// The Assistant layout's line above the editor: while a turn runs "Working ·
// 12s", the activity with its seconds, or without a start "Working…"; idle,
// the last turn's note (empty when there is none). While the provider waits
// on the person's answer (`awaiting`, "Awaiting command approval"), that
// stands in place of the activity: nothing runs until the answer comes.
struct ComposerStatus {
    std::string text;
    bool running = false;
    bool waiting = false;
};
ComposerStatus composer_status(const conversation::StructuredConsole& console,
                               std::chrono::steady_clock::time_point now,
                               const std::optional<std::string>& awaiting = std::nullopt);

}  // namespace vantoril::window
