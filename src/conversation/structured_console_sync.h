#pragma once
// Provider events into a structured console: agent messages stream into text
// rows, tools and commands become rows that follow their lifecycle, and each
// turn's rows stay together behind the instruction that started it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/conversation.h"
#include "conversation/console_state.h"

namespace vantoril::conversation {

enum class ConsoleEventKind : std::uint8_t {
    TurnActive = 0,
    TurnStarted = 1,
    TextDelta = 2,
    TextCompleted = 3,
    ItemStarted = 4,
    ToolCallUpdate = 5,
    ToolCall = 6,
    CommandOutputDelta = 7,
    ApprovalAsked = 8,
    ApprovalAnswered = 9,
    // 10 carries reports for other consumers.
    TurnEnded = 11,
    Error = 12,
    Closed = 13,
};

struct CommandDetails {
    std::optional<std::int64_t> exit_code;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
};

// Tool states: 0 pending, 1 running, 2 completed, 3 failed, 4 cancelled.
// Turn origins: 1 a manager turn, 5 background work continuing on its own.
inline constexpr std::uint8_t kManagerTurnOrigin = 1;
inline constexpr std::uint8_t kContinuedTurnOrigin = 5;

// One provider event as the console consumes it.
struct ConsoleEvent {
    std::uint8_t kind = 0;  // a ConsoleEventKind; others are ignored
    std::optional<std::uint64_t> turn;
    std::optional<std::uint64_t> at_ms;
    CommandDetails details;
    std::optional<std::string> group;
    std::uint8_t state = 0;  // tool state, or a turn's origin
    std::uint8_t outcome = 0;  // turn end: 0 Completed, 1 Cancelled, 2 Failed, 3 LimitReached, 4 Unknown
    std::optional<std::uint64_t> client_turn;
    std::string item;
    std::optional<std::string> title;
    std::string text;
    std::optional<std::string> output;
    std::string item_type;
    std::string message;
    bool question = false;  // an asked approval that is questions for the person
    agents::NoticeTone tone = agents::NoticeTone::Error;  // how an Error event's message reads
};

inline constexpr std::string_view kContinuedOnItsOwn =
    "Continued on its own: background work from the previous turn (a subagent or its task notification) kept "
    "going without a new prompt.";

// The console event of a client's queued entry. A turn start names the
// window's instruction when the console holds rows for that turn number.
ConsoleEvent console_event_of(const StructuredConsole& console, const agents::ConversationEntry& entry);

// Where a new row of a provider item goes: (anchor, turn).
std::pair<std::uint64_t, std::optional<std::uint64_t>> resolve_row_anchor(StructuredConsole& console,
                                                                          const ConsoleEvent& event,
                                                                          std::uint64_t fresh_sequence);

// Members the event reports replace the row's; absent ones never clear a value.
// The row keeps the four members flat, as its wire form carries them.
void merge_command_details(ConsoleRow& row, const CommandDetails& details);

// Applies one event; never fails.
void sync_console_with_provider_session(StructuredConsole& console, const ConsoleEvent& event);
// Every entry, in order.
void sync_console_with_entries(StructuredConsole& console, const std::vector<agents::ConversationEntry>& entries);

}  // namespace vantoril::conversation
