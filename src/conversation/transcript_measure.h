#pragma once
// Transcript rows measured for the console's layout and width: tool-call
// groups, line counts, row tops and the rows a view span needs; the layout
// switches and the reading position kept across them. The window lends its
// text metrics through `TranscriptText`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/console_state.h"

namespace vantoril::conversation {

// The font a row's output is laid out in.
struct RowFont {
    bool monospace = false;
    float size = 14.5f;
    bool operator==(const RowFont&) const = default;
};

class TranscriptText {
public:
    virtual ~TranscriptText() = default;
    // Advance width of one character.
    virtual float glyph_width(RowFont font, char32_t ch) = 0;
    // Splits the text into visual lines, wrapped at `width` when it is finite,
    // filling `line_starts` and `line_bytes` of `out`.
    virtual void wrap(std::string_view text, float width, RowFont font, RowLayoutCache& out) = 0;
};

inline constexpr float kTranscriptLineHeight = 18.0f;
inline constexpr float kAssistantLineHeight = 24.0f;

float transcript_line_height(const StructuredConsole& console);
// 1, or 2 for a tool or command row in the Assistant layout.
std::uint64_t row_header_lines(const StructuredConsole& console, const ConsoleEntry& row);
// A tool or command row whose title names an internal call.
bool is_collapsible_tool_call(const ConsoleEntry& row);
// A Local Ok text row named "turn".
bool is_turn_marker(const ConsoleEntry& row);
// The Assistant layout leaves out turn markers (the composer shows the note).
bool assistant_skips_row(const ConsoleEntry& row);
RowFont row_output_font(const StructuredConsole& console, const ConsoleEntry& row);
// The width this row wraps to; user rows of the Assistant layout are narrower.
float row_wrap_width(const StructuredConsole& console, const ConsoleEntry& row, float wrap_width);
// The console's wrap width for a content width (infinite: no wrapping).
float transcript_wrap_width(ConsoleLayout layout, bool wrap, float available_width);

// Rows by index [first, last] for which the real text layout is made.
struct RowRange {
    bool use_range = false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// Groups tool calls, counts every row's lines, lays out the rows of the range
// and rebuilds `row_tops`. True when a line count changed or a row was laid out.
// Rows whose text changed must have raised the console's `change_count`.
bool measure_transcript_rows(StructuredConsole& console, TranscriptText& text, float wrap_width, RowRange range);

// Rows that meet the content span [top, bottom]: one row above it, through
// the row at its bottom edge.
RowRange visible_row_range(const StructuredConsole& console, float top, float bottom);

// Records where `scroll_offset` lies in the text; restores it as an offset.
void record_reading_anchor(StructuredConsole& console);
std::optional<float> reading_anchor_offset(const StructuredConsole& console);
// Index of the row with this id, looking near `hint` first.
std::optional<std::size_t> find_console_row_near(const StructuredConsole& console, std::string_view id,
                                                 std::size_t hint);

// The layout picker: keeps the reading position, drops every row's layout.
void set_console_layout(StructuredConsole& console, ConsoleLayout layout);
void toggle_console_wrap(StructuredConsole& console);
// The live chip: follow the newest row again.
void return_to_newest(StructuredConsole& console);
// "live", or "live · N" with the unread count.
std::string live_chip_label(const StructuredConsole& console);
// The newest row, and the head of its tool-call group, enter the expanded set.
void expand_newest_rows(StructuredConsole& console);
// Rows that waited with a pending key while selected take it once they are not.
void settle_pending_row_keys(StructuredConsole& console);

std::string_view console_layout_name(ConsoleLayout layout);

}  // namespace vantoril::conversation
