#pragma once
// The structured console of a desk: its rows in key order, the counters and maps
// that the provider sync and the delivery of instructions share, and the view
// state of the transcript.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversation/console_row.h"

namespace vantoril::conversation {

// A row's output is cut to this many bytes, at a character boundary, and marked.
inline constexpr std::size_t kConsoleOutputLimit = 262144;
inline constexpr std::string_view kOutputTruncatedMarker = "\n[output truncated]";
inline constexpr std::size_t kConsoleRowLimit = 2000;
inline constexpr std::size_t kConsoleTextLimit = 2 * 1024 * 1024;  // titles and outputs of all rows
inline constexpr std::size_t kConsoleTurnLimit = 256;
inline constexpr std::size_t kConsoleGroupLimit = 256;
inline constexpr std::size_t kConsoleAskedApprovalLimit = 32;

// Laid-out lines of a row, kept by the row measurement; emptied on every text change.
struct RowLayoutCache {
    std::vector<std::uint64_t> line_starts;  // character offset of each wrapped line
    std::vector<std::pair<std::size_t, std::size_t>> line_bytes;  // byte range of each wrapped line's text
    float measured_width = std::numeric_limits<float>::quiet_NaN();  // NaN: not laid out
    bool fresh = false;  // rebuilt by the last measurement
    bool operator==(const RowLayoutCache&) const = default;
};

// One row as the console keeps it: the row's fields plus display caches.
struct ConsoleEntry : ConsoleRow {
    std::optional<RowKey> pending_key;  // a new key decided while the row was selected
    std::string display_text;
    std::uint64_t display_chars = 0;
    std::vector<std::uint64_t> line_chars{0};
    std::uint64_t longest_line_chars = 0;
    std::uint64_t revision = 0;
    std::uint64_t group_count = 1;
    std::uint64_t group_failures = 0;
    bool hidden = false;  // a collapsed member of a tool-call group
    std::uint64_t line_count = 0;
    std::uint64_t shown_output_lines = 0;
    RowLayoutCache layout;

    const ConsoleRow& row() const { return *this; }
    ConsoleRow& row() { return *this; }
    // The key a viewer is given: the pending key when one is set.
    const RowKey& published_key() const { return pending_key ? *pending_key : key; }
};

// An entry holding the row, its text refreshed.
ConsoleEntry console_entry_of(ConsoleRow row);

// How the last turn ended; None while a turn runs or before the first.
enum class TurnOutcome : std::uint8_t { Completed, Cancelled, Failed, LimitReached, Unknown, None };

struct TurnRecord {
    std::uint64_t anchor = 0;  // sequence value at which the turn's rows start
    std::chrono::steady_clock::time_point started{};  // when the record was last set; the oldest goes first
    std::optional<std::uint64_t> at_ms;  // provider time of the start, when known
    bool manager = false;
};

// Ordering anchor of a provider item group.
struct GroupAnchor {
    std::optional<std::uint64_t> turn;
    std::uint64_t anchor = 0;
};

// One end of the selection: a row and a character offset in its display text
// (none counts as offset 0).
struct SelectionEnd {
    std::string row_id;
    std::optional<std::uint64_t> offset;
    bool operator==(const SelectionEnd&) const = default;
};
struct ConsoleSelection {
    SelectionEnd anchor;
    SelectionEnd focus;
    bool operator==(const ConsoleSelection&) const = default;
};
// The reading position kept across relayouts.
struct ReadingAnchor {
    std::string row_id;
    std::optional<std::uint64_t> offset;
    float remainder = 0.0f;  // pixels
    bool operator==(const ReadingAnchor&) const = default;
};

using TurnKey = std::pair<std::uint64_t, std::uint64_t>;      // (epoch, turn)
using ItemKey = std::pair<std::uint64_t, std::string>;        // (epoch, "i:..." or "t:...")
using GroupKey = std::pair<std::uint64_t, std::string>;       // (epoch, group)

enum class ConsoleLayout : std::uint8_t { Console, Chat, Assistant };

// A media path the user clicked in the transcript, for the console's owner to open.
struct MediaOpenRequest {
    std::string path;
    std::optional<std::string> base_folder;
};

// What the last full row measurement was made for; a frame with the same
// basis measures only the rows it draws.
struct RowMeasureBasis {
    bool valid = false;
    std::uint64_t change_count = 0;
    std::size_t rows = 0;
    float wrap_width = 0.0f;
    ConsoleLayout layout = ConsoleLayout::Console;
    std::set<std::string> expanded;
    std::uint64_t settled_change_count = 0;
    std::optional<ConsoleSelection> settled_selection;
    bool settled = false;
};

struct AskedApproval {
    std::string request_id;
    std::string title;
    bool question = false;
};

struct StructuredConsole {
    std::uint64_t uid = 0;
    std::string display_name = "agent";
    std::string provider = "Codex";
    std::vector<ConsoleEntry> rows;  // ascending key order
    std::uint64_t change_count = 0;
    std::uint64_t unread = 0;
    bool following = true;
    std::uint64_t epoch = 0;
    std::uint64_t epoch_changes = 0;
    std::optional<std::uint64_t> session_generation;
    std::uint64_t sequence = 0;
    std::uint64_t local_count = 0;
    std::optional<TurnKey> current_turn;
    TurnOutcome turn_outcome = TurnOutcome::None;
    std::optional<std::string> activity;
    std::optional<std::string> last_turn_note;
    std::map<ItemKey, std::string> item_rows;
    std::map<TurnKey, TurnRecord> turns;
    std::map<GroupKey, GroupAnchor> groups;
    std::deque<std::string> queued_rows;
    std::map<std::string, std::string> send_keys;
    std::map<std::string, std::string> prompt_trackers;  // a queued prompt's key -> the row that shows it
    std::map<std::uint64_t, std::vector<std::string>> turn_rows;
    // The permission requests and questions waiting for an answer (oldest first).
    std::deque<AskedApproval> asked_approvals;
    std::optional<std::string> last_sent_row;
    std::optional<std::string> last_sent_text;
    std::set<std::string> expanded_tool_groups;
    std::optional<ConsoleSelection> selection;
    std::optional<ReadingAnchor> reading_anchor;
    std::vector<float> row_tops{0.0f};
    std::uint64_t longest_line_chars = 0;  // widest row header or output line
    RowMeasureBasis measured;
    float scroll_offset = 0.0f;
    float wrap_width = std::numeric_limits<float>::quiet_NaN();
    bool wrap = true;
    bool chat_layout = false;
    bool assistant_layout = true;
    bool find_open = false;
    std::string find_query;
    std::uint64_t find_index = 0;
    bool history_loaded = false;
    bool trimmed = false;
    bool scroll_to_newest = false;
    std::optional<MediaOpenRequest> media_open_request;
};

// Raises a counter by one, staying at its maximum.
inline void saturating_raise(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// An empty console with a fresh uid.
StructuredConsole new_conversation_state();

// Places a new row by key (before rows with an equal key) and returns its index.
std::size_t insert_console_row(StructuredConsole& console, ConsoleEntry entry);
void replace_console_row_output(ConsoleEntry& entry, std::string_view text);
void append_console_row_output(ConsoleEntry& entry, std::string_view text);
// Applies the output cut and rebuilds the display text, its counts and the revision.
void refresh_console_row_text(ConsoleEntry& entry);

// Index of the row with this id.
std::optional<std::size_t> find_console_row(const StructuredConsole& console, std::string_view id);
// Lowers the character offsets of the selection ends and the reading anchor
// that point into this row to at most `chars`.
void clamp_console_anchors(StructuredConsole& console, std::string_view row_id, std::uint64_t chars);

// Applies the row, text, turn and group bounds after rows or text were added.
void enforce_console_bounds(StructuredConsole& console);

// Appends a text row ("local-{}") and returns its id.
std::string append_local_console_row(StructuredConsole& console, std::string_view name, std::string_view text,
                                     Author author, Severity severity);
// A note from a named source, the program's own: its author is Local whatever
// the source is named (a row of the user or the agent is appended with its
// author). The caller gives the severity: whether a note reports a failure is
// known where it is made, and a source's name ("Provider", "manager") does not say it.
void append_console_status_row(StructuredConsole& console, std::string_view source, std::string_view text,
                               Severity severity);
// A message in the agent's own name.
void append_agent_message_row(StructuredConsole& console, std::string_view text);
// Each advances the change counter only when the text really changes, so
// viewers are sent a new document exactly then.
void set_console_provider_label(StructuredConsole& console, std::string_view label);
void set_console_display_name(StructuredConsole& console, std::string_view name);
// Follows the desk's session generation: a new generation moves the epoch forward.
void align_console_epoch(StructuredConsole& console, std::uint64_t generation);

ConsoleLayout console_layout(const StructuredConsole& console);

}  // namespace vantoril::conversation
