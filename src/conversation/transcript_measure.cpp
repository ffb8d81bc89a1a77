/*
 * Works out how many lines each console row takes, turns that into row positions, and uses those
 * to find the rows in view and to hold the reader's place. measure_transcript_rows lays out text
 * only for rows in the requested range and estimates the rest, then rebuilds row_tops, which the
 * range and anchor functions depend on; they give a fallback or do nothing when its size is not
 * the row count plus one. A saved basis lets later passes skip grouping and estimating. Layout
 * switches record the reading anchor before dropping cached line starts, so the same character can
 * be found again after rewrapping.
 */
#include "conversation/transcript_measure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "conversation/console_display.h"
#include "conversation/console_instructions.h"

namespace vantoril::conversation {

namespace {

// NaN never equals itself, so without the second test a NaN wrap width would look changed on every
// pass and force full measuring.
bool same_width(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A NaN measured_width matches nothing, while infinity equals infinity, so unwrapped layouts are
// reused as well.
bool layout_matches(const ConsoleEntry& row, float width) {
    return !std::isnan(row.layout.measured_width) && row.layout.measured_width == width;
}

// Visual lines of the row's text at a finite width, counted from characters.
std::uint64_t estimate_lines(const ConsoleEntry& row, float width, float glyph) {
    // The floor of one column prevents a division by zero below. At width 100 and glyph 8 there
    // are 12 columns, so lines of 0, 12 and 13 characters take 1 + 1 + 2 = 4. The width must be
    // finite, since infinity cannot be cast to an integer.
    const double columns = std::max(1.0, std::floor(static_cast<double>(width) / std::max(glyph, 1.0f)));
    const auto cols = static_cast<std::uint64_t>(columns);
    std::uint64_t lines = 0;
    for (const std::uint64_t chars : row.line_chars) lines += chars == 0 ? 1 : (chars + cols - 1) / cols;
    return lines;
}

struct LineCounter {
    StructuredConsole& console;
    TranscriptText& text;
    float wrap_width;
    bool assistant;
    float glyph_text = 1.0f;
    float glyph_mono = 1.0f;

    // Sets the row's counts (step by step as the rows are measured); true when
    // they changed or the row was laid out. `reached` tells whether the row is
    // shown at all.
    bool count(std::size_t index, RowRange range, bool& reached) {
        ConsoleEntry& row = console.rows[index];
        const std::uint64_t before_lines = row.line_count, before_shown = row.shown_output_lines;
        row.layout.fresh = false;
        reached = false;
        bool laid_out = false;
        // Skipped rows get zero height but keep their index, so row_tops still has an entry for
        // each of them.
        if (row.hidden || (assistant && assistant_skips_row(row))) {
            row.line_count = 0;
            row.shown_output_lines = 0;
        } else {
            reached = true;
            std::uint64_t shown = 0;
            // A folded tool call keeps its header and shows no output lines, so its text is not
            // laid out either.
            if (!is_collapsible_tool_call(row) || console.expanded_tool_groups.contains(row.id)) {
                const float width = row_wrap_width(console, row, wrap_width);
                const bool cached = layout_matches(row, width);
                std::uint64_t lines = 0;
                // Line counts come from the best source at hand: the cached layout, an estimate
                // for a finite width, or the text's own lines when nothing wraps.
                if (cached) lines = row.layout.line_starts.size();
                else if (std::isfinite(width))
                    lines = estimate_lines(row, width, row.panel == Panel::Text ? glyph_text : glyph_mono);
                else lines = row.line_chars.size();
                shown = visible_output_lines(console, row, lines);
                if (!cached && range.use_range && index >= range.first && index <= range.last && shown != 0) {
                    text.wrap(row.display_text, width, row_output_font(console, row), row.layout);
                    row.layout.measured_width = width;
                    row.layout.fresh = true;
                    laid_out = true;
                    // The real wrap can differ from the estimate, so the visible count is taken
                    // again from the new line starts.
                    shown = visible_output_lines(console, row, row.layout.line_starts.size());
                }
            }
            row.shown_output_lines = shown;
            // The anchor functions place text directly after the header lines, so the assistant's
            // extra line counts below the text. A tool row there with 4 output lines takes 2 + 1 +
            // 4 = 7.
            row.line_count = row_header_lines(console, row) + (assistant ? 1 : 0) + shown;
        }
        return laid_out || row.line_count != before_lines || row.shown_output_lines != before_shown;
    }
};

// Entry i is the top of row i and the bottom of the row before it; the last entry is the total
// height. Line counts 3, 0, 2 give 0, 3h, 3h, 5h.
void rebuild_row_tops(StructuredConsole& console) {
    const float h = transcript_line_height(console);
    console.row_tops.resize(console.rows.size() + 1);
    console.row_tops[0] = 0.0f;
    float top = 0.0f;
    for (std::size_t i = 0; i < console.rows.size(); ++i) {
        top += static_cast<float>(console.rows[i].line_count) * h;
        console.row_tops[i + 1] = top;
    }
}

// The first call with a given epoch, turn and title heads its group and carries the counts. Later
// ones hide unless they failed or the head's id is expanded: of three equal calls with the second
// failed, the head reads 3 calls and 1 failure, and only the third is hidden. The keys view the
// row titles, so titles and rows must stay put during the pass.
void group_tool_calls(StructuredConsole& console) {
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::string_view>;
    std::map<Key, std::size_t> heads;
    for (std::size_t i = 0; i < console.rows.size(); ++i) {
        ConsoleEntry& row = console.rows[i];
        const bool bad = row.severity == Severity::Bad;
        row.group_count = 1;
        row.group_failures = bad ? 1 : 0;
        row.hidden = false;
        if (!is_collapsible_tool_call(row)) continue;
        const Key key{row.epoch, row.turn.value_or(row.key.sequence), row.title};
        const auto [at, inserted] = heads.emplace(key, i);
        if (inserted) continue;
        ConsoleEntry& head = console.rows[at->second];
        saturating_raise(head.group_count);
        if (bad) saturating_raise(head.group_failures);
        row.hidden = !bad && !console.expanded_tool_groups.contains(head.id);
    }
}

}  // namespace

float transcript_line_height(const StructuredConsole& console) {
    return console_layout(console) == ConsoleLayout::Assistant ? kAssistantLineHeight : kTranscriptLineHeight;
}

std::uint64_t row_header_lines(const StructuredConsole& console, const ConsoleEntry& row) {
    return console_layout(console) == ConsoleLayout::Assistant && row.panel != Panel::Text ? 2 : 1;
}

bool is_collapsible_tool_call(const ConsoleEntry& row) {
    return row.panel != Panel::Text &&
           (row.title.find("quarryden_") != std::string::npos || row.title.find("functions.exec") != std::string::npos ||
            row.title.find("functions.wait") != std::string::npos);
}

bool is_turn_marker(const ConsoleEntry& row) {
    return row.panel == Panel::Text && row.author == Author::Local && row.severity == Severity::Ok &&
           row.name == "turn";
}

// Tool rows stay, folded to their label and status: each call of a turn is
// seen with what it returned.
bool assistant_skips_row(const ConsoleEntry& row) { return is_turn_marker(row); }

// The font sizes are repeated in measure_transcript_rows for the glyph widths behind the
// estimates, so change them in both places.
RowFont row_output_font(const StructuredConsole& console, const ConsoleEntry& row) {
    const bool assistant = console_layout(console) == ConsoleLayout::Assistant;
    if (row.panel == Panel::Text) return {false, assistant ? 16.0f : 14.5f};
    return {true, 13.0f};
}

// This narrowed width, not the transcript's, is what a row's cached layout is compared with. At a
// wrap width of 760 an assistant layout's user row wraps at about 653.6.
float row_wrap_width(const StructuredConsole& console, const ConsoleEntry& row, float wrap_width) {
    if (console_layout(console) == ConsoleLayout::Assistant && row.author == Author::User)
        return std::max(0.86f * wrap_width, 36.0f);
    return wrap_width;
}

// The wrap flag counts only in the Console layout, where infinity stands for no wrapping. For 1000
// available, Assistant gives 760 by its upper limit, Chat about 761.3 and a wrapped Console 976.
float transcript_wrap_width(ConsoleLayout layout, bool wrap, float available_width) {
    switch (layout) {
        case ConsoleLayout::Assistant: return std::clamp(available_width - 40.0f, 40.0f, 760.0f);
        case ConsoleLayout::Chat: return std::max((available_width - 24.0f) * 0.78f, 60.0f);
        case ConsoleLayout::Console: break;
    }
    return wrap ? std::max(available_width - 24.0f, 60.0f) : std::numeric_limits<float>::infinity();
}

bool measure_transcript_rows(StructuredConsole& console, TranscriptText& text, float wrap_width, RowRange range) {
    const ConsoleLayout layout = console_layout(console);
    const bool assistant = layout == ConsoleLayout::Assistant;
    LineCounter counter{console, text, wrap_width, assistant};
    counter.glyph_text = std::max(text.glyph_width({false, assistant ? 16.0f : 14.5f}, U'n'), 1.0f);
    counter.glyph_mono = std::max(text.glyph_width({true, 13.0f}, U'M'), 1.0f);
    RowMeasureBasis& basis = console.measured;
    // The saved basis holds only if everything the row heights depend on is compared here. A
    // change to a row's content must raise change_count, or the old estimates and grouping stay in
    // use.
    const bool same_basis = basis.valid && basis.change_count == console.change_count &&
                            basis.rows == console.rows.size() && same_width(basis.wrap_width, wrap_width) &&
                            basis.layout == layout && basis.expanded == console.expanded_tool_groups &&
                            console.row_tops.size() == console.rows.size() + 1;
    bool changed = false;
    bool reached = false;
    if (same_basis) {
        // Grouping and estimates still hold: only the rows to draw may need their text laid out.
        if (!range.use_range || console.rows.empty()) return false;
        const std::size_t last = std::min<std::size_t>(range.last, console.rows.size() - 1);
        // count() stands first in the expression because it must run for each row; with changed in
        // front, the short circuit would skip layout after the first change.
        for (std::size_t i = range.first; i <= last; ++i) changed = counter.count(i, range, reached) || changed;
        if (changed) rebuild_row_tops(console);
        return changed;
    }
    group_tool_calls(console);
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < console.rows.size(); ++i) {
        changed = counter.count(i, range, reached) || changed;
        if (!reached) continue;
        const ConsoleEntry& row = console.rows[i];
        longest = std::max({longest, row.longest_line_chars,
                            base::utf8_char_count(row.title) + base::utf8_char_count(row.name) + 12});
    }
    console.longest_line_chars = longest;
    // Rebuilt even when no count changed, because the number of rows may have.
    rebuild_row_tops(console);
    basis.valid = true;
    basis.change_count = console.change_count;
    basis.rows = console.rows.size();
    basis.wrap_width = wrap_width;
    basis.layout = layout;
    basis.expanded = console.expanded_tool_groups;
    return changed;
}

// Adds one row above the view as a margin. With four rows 20 high and a view from 45 to 65, two
// bottoms lie at or above 45, so first is 1; three lie at or above 65, so last is 3. Both ends are
// inclusive and clamped to existing rows.
RowRange visible_row_range(const StructuredConsole& console, float top, float bottom) {
    const std::size_t n = console.rows.size();
    if (n == 0 || console.row_tops.size() != n + 1) return {true, 0, 0};
    top = std::max(top, 0.0f);
    bottom = std::max(bottom, 0.0f);
    const auto bottoms_begin = console.row_tops.begin() + 1;
    const auto bottoms_end = console.row_tops.end();
    const auto above = static_cast<std::size_t>(std::upper_bound(bottoms_begin, bottoms_end, top) - bottoms_begin);
    const auto through = static_cast<std::size_t>(std::upper_bound(bottoms_begin, bottoms_end, bottom) - bottoms_begin);
    std::size_t first = above == 0 ? 0 : above - 1;
    std::size_t last = through;
    first = std::min(first, n - 1);
    last = std::max(std::min(last, n - 1), first);
    return {true, first, last};
}

// Tries the hint and up to three rows on either side before the full lookup, which pays off when
// rows have shifted only slightly. The hint itself may be out of range.
std::optional<std::size_t> find_console_row_near(const StructuredConsole& console, std::string_view id,
                                                 std::size_t hint) {
    const std::size_t n = console.rows.size();
    for (std::size_t d = 0; d < 4; ++d) {
        if (hint + d < n && console.rows[hint + d].id == id) return hint + d;
        if (d <= hint && hint - d < n && console.rows[hint - d].id == id) return hint - d;
    }
    return find_console_row(console, id);
}

namespace {

// The last row whose top is not below the offset.
std::size_t row_at_offset(const StructuredConsole& console, float offset) {
    // The closing total is left out of the search. Where hidden rows share a top with the row
    // after them, upper_bound lands past them all, so the visible row is chosen.
    const auto begin = console.row_tops.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(console.rows.size());
    const auto after = std::upper_bound(begin, end, offset);
    return after == begin ? 0 : static_cast<std::size_t>(after - begin) - 1;
}

}  // namespace

void record_reading_anchor(StructuredConsole& console) {
    if (console.rows.empty()) {
        console.reading_anchor.reset();
        return;
    }
    // With stale positions the earlier anchor is kept rather than replaced by a wrong one.
    if (console.row_tops.size() != console.rows.size() + 1) return;
    const float h = transcript_line_height(console);
    const std::size_t index = row_at_offset(console, console.scroll_offset);
    const ConsoleEntry& row = console.rows[index];
    const float d = console.scroll_offset - console.row_tops[index];
    const auto f = static_cast<std::uint64_t>(std::max(std::floor(d / h), 0.0f));
    const std::uint64_t header = row_header_lines(console, row);
    const std::vector<std::uint64_t>& starts = row.layout.line_starts;
    // In the header, or when the text has no line starts, only the pixel distance from the row's
    // top can be stored.
    if (f < header || starts.empty()) {
        console.reading_anchor = ReadingAnchor{row.id, std::nullopt, d};
        return;
    }
    // Stores the character that starts the line at the view's top, plus the pixels past that line.
    // With h = 20, one header line and d = 50, f is 2, k is 1 and the remainder is 10. Past the
    // last text line, k stays there and the remainder grows.
    const std::uint64_t k = std::min<std::uint64_t>(f - header, starts.size() - 1);
    console.reading_anchor =
        ReadingAnchor{row.id, starts[k], d - h * static_cast<float>(header + k)};
}

std::optional<float> reading_anchor_offset(const StructuredConsole& console) {
    if (!console.reading_anchor || console.row_tops.size() != console.rows.size() + 1) return std::nullopt;
    const ReadingAnchor& anchor = *console.reading_anchor;
    const std::size_t hint = console.rows.empty() ? 0 : row_at_offset(console, console.scroll_offset);
    const auto index = find_console_row_near(console, anchor.row_id, hint);
    if (!index) return std::nullopt;
    const ConsoleEntry& row = console.rows[*index];
    float offset = console.row_tops[*index];
    if (anchor.offset) {
        const std::vector<std::uint64_t>& starts = row.layout.line_starts;
        const auto after = std::upper_bound(starts.begin(), starts.end(), *anchor.offset);
        const std::size_t line = after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
        offset += transcript_line_height(console) * static_cast<float>(line + row_header_lines(console, row));
    }
    return offset + anchor.remainder;
}

void set_console_layout(StructuredConsole& console, ConsoleLayout layout) {
    // Must come first: the anchor needs the old layout's line height, header size and line starts,
    // all replaced below. While wrap_width is still NaN, a further switch keeps the earlier anchor
    // instead of recording one from emptied layouts.
    if (!std::isnan(console.wrap_width)) record_reading_anchor(console);
    console.assistant_layout = layout == ConsoleLayout::Assistant;
    console.chat_layout = layout == ConsoleLayout::Chat;
    for (ConsoleEntry& row : console.rows) row.layout = RowLayoutCache{};
    console.wrap_width = std::numeric_limits<float>::quiet_NaN();
}

void toggle_console_wrap(StructuredConsole& console) {
    console.wrap = !console.wrap;
    for (ConsoleEntry& row : console.rows) row.layout = RowLayoutCache{};
}

// The anchor has to go too, or reading_anchor_offset would still answer with the old place.
void return_to_newest(StructuredConsole& console) {
    console.following = true;
    console.unread = 0;
    console.reading_anchor.reset();
    console.scroll_to_newest = true;
}

std::string live_chip_label(const StructuredConsole& console) {
    return console.unread == 0 ? std::string("live") : fmt::format("live \u00B7 {}", console.unread);
}

void expand_newest_rows(StructuredConsole& console) {
    if (console.rows.empty()) return;
    const ConsoleEntry& newest = console.rows.back();
    // The row's own id opens its output, but hiding depends on the group head's id, so the search
    // below also expands the first earlier matching call.
    console.expanded_tool_groups.insert(newest.id);
    if (!is_collapsible_tool_call(newest)) return;
    for (std::size_t i = 0; i + 1 < console.rows.size(); ++i) {
        const ConsoleEntry& row = console.rows[i];
        const bool same_turn = newest.turn ? row.turn == newest.turn : row.key.anchor == newest.key.anchor;
        if (row.epoch == newest.epoch && row.title == newest.title && same_turn) {
            console.expanded_tool_groups.insert(row.id);
            return;
        }
    }
}

// Moves rows to their pending placement, except a row holding either end of the selection, which
// waits until the selection changes.
void settle_pending_row_keys(StructuredConsole& console) {
    RowMeasureBasis& basis = console.measured;
    if (basis.settled && basis.settled_change_count == console.change_count &&
        basis.settled_selection == console.selection)
        return;
    auto is_selection_end = [&](const std::string& id) {
        return console.selection && (console.selection->anchor.row_id == id || console.selection->focus.row_id == id);
    };
    // Moves can shift row indexes, so ids are gathered first, then looked up and checked again
    // before each move.
    std::vector<std::string> waiting;
    for (const ConsoleEntry& row : console.rows)
        if (row.pending_key && !is_selection_end(row.id)) waiting.push_back(row.id);
    for (const std::string& id : waiting) {
        const auto index = find_console_row(console, id);
        if (index && console.rows[*index].pending_key)
            move_console_row_placement(console, *index, *console.rows[*index].pending_key);
    }
    basis.settled = true;
    // Read after the moves, so changes they make to the count do not cause another pass by
    // themselves.
    basis.settled_change_count = console.change_count;
    basis.settled_selection = console.selection;
}

std::string_view console_layout_name(ConsoleLayout layout) {
    switch (layout) {
        case ConsoleLayout::Console: return "Console";
        case ConsoleLayout::Chat: return "Chat";
        case ConsoleLayout::Assistant: return "Assistant";
    }
    return "Console";
}

}  // namespace vantoril::conversation
