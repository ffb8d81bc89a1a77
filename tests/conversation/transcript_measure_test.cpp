// Transcript rows measured with fixed-width glyphs: tool-call groups, line
// counts and estimates, row tops, the rows a view meets, the reading position
// across a layout switch, find, links and the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conversation/console_display.h"
#include "conversation/transcript_find.h"
#include "conversation/transcript_measure.h"

namespace vantoril::conversation {
namespace {

// Every glyph is 10 points wide in the text font and 8 in the monospace one;
// wrapping cuts lines at the column count.
class FixedGlyphs final : public TranscriptText {
public:
    // The character is ignored, so a column count is just the width divided by a constant: 400
    // points hold 40 text columns or 50 monospace ones. The line counts and row tops expected in
    // these tests rest on that.
    float glyph_width(RowFont font, char32_t) override { return font.monospace ? 8.0f : 10.0f; }
    // Cuts each logical line into pieces of at most `columns` bytes and records for each piece its
    // first character and its byte range. The old contents are cleared first because the cache
    // belongs to the row and may hold an earlier layout.
    void wrap(std::string_view text, float width, RowFont font, RowLayoutCache& out) override {
        ++wraps;
        out.line_starts.clear();
        out.line_bytes.clear();
        // An infinite width means no wrapping and must be caught before the cast, since converting
        // infinity to an integer is undefined. The floor of one column keeps the inner loop moving
        // when the width is narrower than a glyph.
        const std::size_t columns =
            std::isfinite(width) ? std::max<std::size_t>(1, static_cast<std::size_t>(width / glyph_width(font, 'n'))) : 1u << 30;
        std::size_t begin = 0;
        for (;;) {
            const std::size_t newline = text.find('\n', begin);
            const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
            // A trailing newline ends the last line and opens no further one: "a\n" gives one
            // line. Empty text still gets its single line, because nothing has been recorded yet
            // and the break is not taken.
            if (newline == std::string_view::npos && begin == text.size() && !out.line_starts.empty()) break;
            std::size_t at = begin;
            // The body runs before the test so that an empty logical line still gets an entry.
            // With 40 columns, 100 characters become the ranges 0-40, 40-80 and 80-100.
            do {
                const std::size_t to = std::min(end, at + columns);
                out.line_starts.push_back(at);  // ASCII: characters are bytes
                out.line_bytes.emplace_back(at, to);
                at = to;
            } while (at < end);
            if (newline == std::string_view::npos) break;
            begin = newline + 1;
        }
    }
    // Counts layouts, so a test can tell a row that was really wrapped from one that was estimated
    // or reused.
    int wraps = 0;
};

// The default turn and epoch put rows of the same title into one tool-call group; a test that
// wants them apart passes other values.
ConsoleEntry row(std::string id, Panel panel, std::string title, std::string output, Severity severity = Severity::Ok,
                 std::optional<std::uint64_t> turn = 1, std::uint64_t epoch = 0) {
    ConsoleRow r;
    r.id = std::move(id);
    r.panel = panel;
    r.title = std::move(title);
    r.output = std::move(output);
    r.severity = severity;
    r.turn = turn;
    r.epoch = epoch;
    r.author = Author::Agent;
    return console_entry_of(std::move(r));
}

// The author is set on the finished entry, because `row` gives its rows the Agent author.
ConsoleEntry text_row(std::string id, std::string output, Author author = Author::Agent) {
    ConsoleEntry e = row(std::move(id), Panel::Text, "", std::move(output), Severity::Neutral);
    e.author = author;
    return e;
}

// Fills the row list directly instead of going through the console's append operations. The
// Console layout is the state in which both layout flags are false.
StructuredConsole console_of(std::vector<ConsoleEntry> rows, ConsoleLayout layout = ConsoleLayout::Console) {
    StructuredConsole c = new_conversation_state();
    c.assistant_layout = layout == ConsoleLayout::Assistant;
    c.chat_layout = layout == ConsoleLayout::Chat;
    std::uint64_t seq = 0;
    for (ConsoleEntry& e : rows) {
        // Sequences start at 1 and rise in list order, so no two rows of a test console share one.
        e.key.sequence = ++seq;
        c.rows.push_back(std::move(e));
    }
    return c;
}

// Puts newlines between lines and none after the last, so the text has exactly n lines and a limit
// such as 12 can be tested on both sides.
std::string lines_of(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
    return out;
}

// The last index lies far beyond the rows of these tests, so they are laid out for real and not
// estimated.
constexpr RowRange kAll{true, 0, 1u << 30};

TEST(TranscriptMeasureTest, RepeatedInternalCallsOfOneTurnFoldIntoTheirHead) {
    StructuredConsole c = console_of({row("a", Panel::Tool, "functions.exec ls", "x"),
                                      row("b", Panel::Tool, "functions.exec ls", "x"),
                                      row("c", Panel::Tool, "functions.exec ls", "x")});
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);
    // The count includes the head itself, and the title shows it as a multiplier.
    EXPECT_EQ(c.rows[0].group_count, 3u);
    EXPECT_EQ(tool_row_group_title(c.rows[0]), "functions.exec ls \u00D73");
    EXPECT_FALSE(c.rows[0].hidden);
    EXPECT_TRUE(c.rows[1].hidden);
    EXPECT_TRUE(c.rows[2].hidden);
    // A Console line is 18 points high. The closed head takes one line and the hidden rows take no
    // height, so their tops and the end of the transcript all fall on 18.
    EXPECT_EQ(c.row_tops, (std::vector<float>{0, 18, 18, 18}));
    // The head's expander shows every call.
    c.expanded_tool_groups.insert("a");
    measure_transcript_rows(c, glyphs, 400, kAll);
    EXPECT_FALSE(c.rows[1].hidden);
    EXPECT_FALSE(c.rows[2].hidden);
    EXPECT_EQ(c.rows[2].line_count, 1u);  // its own id is not expanded: a collapsed header
    // The opened head has a header and one output line, the two other calls a header each: 4 lines
    // of 18 points make 72.
    EXPECT_EQ(c.row_tops.back(), 18 * (2 + 1 + 1));
}

TEST(TranscriptMeasureTest, AFailedCallStaysVisibleAndCountsOnItsHead) {
    StructuredConsole c = console_of({row("a", Panel::Tool, "quarryden_inspect", "x"),
                                      row("b", Panel::Tool, "quarryden_inspect", "x", Severity::Bad),
                                      row("c", Panel::Tool, "quarryden_inspect", "x")});
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);
    // The failed call still counts as a member, so the head reports three calls and one failure.
    // Only the failed row escapes hiding; the successful one after it stays folded under the same
    // head.
    EXPECT_EQ(c.rows[0].group_count, 3u);
    EXPECT_EQ(c.rows[0].group_failures, 1u);
    EXPECT_FALSE(c.rows[1].hidden);
    EXPECT_TRUE(c.rows[2].hidden);
}

TEST(TranscriptMeasureTest, GroupsAreKeptApartByTurnAndEpoch) {
    // The title is the same throughout. Row b differs from a in its turn, and c shares a's turn
    // but has another epoch, so either difference alone must split a group. A call on its own has
    // a count of one, not zero.
    StructuredConsole c = console_of({row("a", Panel::Tool, "functions.wait", "x", Severity::Ok, 1, 0),
                                      row("b", Panel::Tool, "functions.wait", "x", Severity::Ok, 2, 0),
                                      row("c", Panel::Tool, "functions.wait", "x", Severity::Ok, 1, 1)});
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);
    for (const ConsoleEntry& e : c.rows) {
        EXPECT_EQ(e.group_count, 1u) << e.id;
        EXPECT_FALSE(e.hidden) << e.id;
    }
}

TEST(TranscriptMeasureTest, RowsOutsideTheRangeAreEstimatedFromCharacterCounts) {
    // Text rows: 10-point glyphs, so 400 points hold 40 columns.
    StructuredConsole c = console_of({text_row("a", std::string(100, 'x') + "\n\nend"), text_row("b", "short")});
    FixedGlyphs glyphs;
    EXPECT_TRUE(measure_transcript_rows(c, glyphs, 400, RowRange{true, 1, 1}));
    // Row 0 lies outside the range, so this number comes from character counts: 100 characters
    // need three lines of 40, and the other two logical lines need one each.
    EXPECT_EQ(c.rows[0].shown_output_lines, 3u + 1 + 1);  // 100 characters in 40 columns, an empty line, "end"
    // NaN marks a row that was not laid out at any width. It equals nothing, itself included, so
    // it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(c.rows[0].layout.measured_width));
    EXPECT_EQ(c.rows[1].layout.measured_width, 400.0f);
    EXPECT_TRUE(c.rows[1].layout.fresh);
    // One call to `wrap`, for row 1; the estimate for row 0 did not ask for a layout.
    EXPECT_EQ(glyphs.wraps, 1);
    // Nothing new: a second pass over the same range lays nothing out and reports no change.
    EXPECT_FALSE(measure_transcript_rows(c, glyphs, 400, RowRange{true, 1, 1}));
    EXPECT_EQ(glyphs.wraps, 1);
    // Without wrapping a row has one line per logical line.
    measure_transcript_rows(c, glyphs, std::numeric_limits<float>::infinity(), RowRange{});
    EXPECT_EQ(c.rows[0].shown_output_lines, 3u);
    // The longest logical line over the rows: the 100 characters of row 0, against "end" and
    // "short".
    EXPECT_EQ(c.longest_line_chars, 100u);
}

TEST(TranscriptMeasureTest, ToolOutputPreviewsFollowLengthFailureAndExpansion) {
    struct Case {
        const char* name;
        int lines;
        Severity severity;
        bool expanded;
        std::uint64_t shown;
    };
    // Twelve lines is the limit. Up to it the output is shown whole; beyond it a successful call
    // shows nothing, a failed one its preview of 12 lines, and an expanded one everything.
    const Case cases[] = {
        {"13 lines that succeeded", 13, Severity::Ok, false, 0},
        {"12 lines", 12, Severity::Ok, false, 12},
        {"13 lines that failed", 13, Severity::Bad, false, 12},
        {"13 lines expanded", 13, Severity::Ok, true, 13},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StructuredConsole c = console_of({row("t", Panel::Tool, "cargo test", lines_of(k.lines), k.severity)});
        // Expansion is stored by row id, in the same set that opens tool-call groups, even for a
        // row that stands alone.
        if (k.expanded) c.expanded_tool_groups.insert("t");
        FixedGlyphs glyphs;
        measure_transcript_rows(c, glyphs, 800, kAll);
        EXPECT_EQ(c.rows[0].shown_output_lines, k.shown);
        // The extra line is the header, which stays when the output is folded away. At 800 points
        // none of these short lines wraps, so logical and shown lines agree.
        EXPECT_EQ(c.rows[0].line_count, 1 + k.shown);
    }
}

TEST(TranscriptMeasureTest, TheAssistantLayoutFoldsToolRowsAndLeavesOutTurnMarkers) {
    // Unlike an ordinary text row, the marker has a local author and the name "turn". It still
    // keeps its place in the row list, so the indexes below count it.
    ConsoleEntry marker = row("turn", Panel::Text, "", "done", Severity::Ok);
    marker.author = Author::Local;
    marker.name = "turn";
    StructuredConsole c = console_of({row("ok", Panel::Tool, "cargo build", "built", Severity::Ok), marker,
                                      row("warn", Panel::Tool, "cargo build", "warned", Severity::Warn),
                                      text_row("say", "hello")},
                                     ConsoleLayout::Assistant);
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);
    // A quiet tool row is folded as a warned one is: two header lines, the
    // spacing line, no output until it is opened.
    EXPECT_EQ(c.rows[0].line_count, 3u);
    EXPECT_EQ(c.rows[0].shown_output_lines, 0u);
    EXPECT_EQ(c.rows[1].line_count, 0u);
    EXPECT_EQ(c.rows[2].line_count, 3u);
    // Header, one line of text and the spacing line.
    EXPECT_EQ(c.rows[3].line_count, 1u + 1 + 1);
    // An Assistant line is 24 points high, so three lines make 72. The marker has no lines, and
    // its top equals that of the row after it.
    EXPECT_EQ(c.row_tops, (std::vector<float>{0, 72, 72, 144, 216}));
    // Opened, it shows what it returned.
    c.expanded_tool_groups.insert(c.rows[0].id);
    measure_transcript_rows(c, glyphs, 400, kAll);
    EXPECT_EQ(c.rows[0].shown_output_lines, 1u);
}

TEST(TranscriptMeasureTest, RowTopsAlwaysHaveOneMoreEntryThanRows) {
    StructuredConsole c = console_of({text_row("a", "one"), text_row("b", "two\nthree")});
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);
    // Row a has a header and one line, 36 points; row b a header and two lines, 54 points. The
    // entry beyond the last row is the total height, 90.
    EXPECT_EQ(c.row_tops, (std::vector<float>{0, 36, 90}));
    // A row added through the console's own operations is measured on the next pass.
    append_local_console_row(c, "Provider", "note", Author::Local, Severity::Neutral);
    measure_transcript_rows(c, glyphs, 400, kAll);
    ASSERT_EQ(c.row_tops.size(), c.rows.size() + 1);
    EXPECT_EQ(c.row_tops.back(), 90 + 36);
}

TEST(TranscriptMeasureTest, TheViewRangeTakesOneRowAboveAndTheRowAtTheBottomEdge) {
    StructuredConsole c = console_of({text_row("a", "1"), text_row("b", "2"), text_row("c", "3"), text_row("d", "4")});
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);  // 36 points a row
    struct Case {
        float top, bottom;
        std::uint64_t first, last;
    };
    // The row tops are 0, 36, 72 and 108. A view from 0 to 36 still takes row 1, which starts
    // exactly on its bottom edge; one from 40 to 80 starts in row 1 and so takes row 0 above it. A
    // view beyond the end falls back to the last row.
    const Case cases[] = {{0, 36, 0, 1}, {40, 80, 0, 2}, {72, 90, 1, 2}, {0, 1000, 0, 3}, {500, 600, 3, 3}};
    for (const Case& k : cases) {
        const RowRange r = visible_row_range(c, k.top, k.bottom);
        EXPECT_EQ(r.first, k.first) << k.top;
        EXPECT_EQ(r.last, k.last) << k.top;
    }
    const StructuredConsole empty = new_conversation_state();
    // With no rows the last index must be 0; subtracting one from an unsigned count of zero would
    // wrap to a huge index.
    EXPECT_EQ(visible_row_range(empty, 0, 100).last, 0u);
}

TEST(TranscriptMeasureTest, WrapWidthsOfTheThreeLayouts) {
    // The Assistant column is capped at 760 and does not go below 40; the Chat column stops at 60.
    // Chat gives a finite width even with the flag off, while the Console layout then returns
    // infinity, which means no wrapping.
    EXPECT_EQ(transcript_wrap_width(ConsoleLayout::Assistant, true, 2000), 760.0f);
    EXPECT_EQ(transcript_wrap_width(ConsoleLayout::Assistant, true, 50), 40.0f);
    EXPECT_EQ(transcript_wrap_width(ConsoleLayout::Chat, false, 524), 390.0f);
    EXPECT_EQ(transcript_wrap_width(ConsoleLayout::Chat, false, 40), 60.0f);
    EXPECT_EQ(transcript_wrap_width(ConsoleLayout::Console, true, 524), 500.0f);
    EXPECT_TRUE(std::isinf(transcript_wrap_width(ConsoleLayout::Console, false, 524)));
}

TEST(TranscriptMeasureTest, ALayoutSwitchKeepsTheSameRowAndWrappedLineAtTheTop) {
    std::vector<ConsoleEntry> rows;
    for (int i = 0; i < 6; ++i) rows.push_back(text_row("r" + std::to_string(i), std::string(300, 'a' + i)));
    StructuredConsole c = console_of(std::move(rows));
    FixedGlyphs glyphs;
    c.wrap_width = 500;
    measure_transcript_rows(c, glyphs, 500, kAll);  // 50 columns: 6 lines a row, 7 with the header
    // The reader is 5 points into the fourth wrapped line of row 3.
    c.following = false;
    // One header line and three wrapped lines lie above the point: 378 for the row's top, 72 for
    // the four lines and 5 more make 455.
    c.scroll_offset = c.row_tops[3] + 18 * (1 + 3) + 5;
    set_console_layout(c, ConsoleLayout::Assistant);
    ASSERT_TRUE(c.reading_anchor);
    EXPECT_EQ(c.reading_anchor->row_id, "r3");
    // Three lines of 50 characters come before the fourth, so it starts at character 150. The
    // anchor holds a character and not a line number, because line numbers change with the column
    // width.
    EXPECT_EQ(c.reading_anchor->offset, 150u);
    EXPECT_FLOAT_EQ(c.reading_anchor->remainder, 5);
    // The Assistant column at 340 points wraps at 300: 30 columns.
    const float width = transcript_wrap_width(ConsoleLayout::Assistant, true, 340);
    // Only the anchored row is laid out and the rows above it are estimated, so the checks below
    // measure from this row's top and not from the start of the transcript.
    measure_transcript_rows(c, glyphs, width, RowRange{true, 3, 3});
    const auto offset = reading_anchor_offset(c);
    ASSERT_TRUE(offset);
    const float into_row = *offset - c.row_tops[3];
    // At 30 columns character 150 starts the sixth wrapped line. The point is then 24 * 6 + 5 =
    // 149 points into the row, and 149 / 24 rounds down to 6, less the header gives line index 5.
    const auto line = static_cast<std::size_t>(std::floor(into_row / 24)) - 1;  // one header line
    const auto& starts = c.rows[3].layout.line_starts;
    // A point inside the header would make the subtraction above wrap to a huge index; stopping
    // here keeps the reads below within bounds.
    ASSERT_LT(line, starts.size());
    EXPECT_LE(starts[line], 150u);
    // The anchored character must lie on this line: either the line is the last, or the next one
    // starts after it.
    EXPECT_TRUE(line + 1 == starts.size() || starts[line + 1] > 150u);
    EXPECT_FLOAT_EQ(into_row - 24 * static_cast<float>(line + 1), 5);
}

TEST(TranscriptMeasureTest, AnAnchorInARowsHeaderKeepsItsDistance) {
    StructuredConsole c = console_of({text_row("a", "one"), text_row("b", "two")});
    FixedGlyphs glyphs;
    measure_transcript_rows(c, glyphs, 400, kAll);
    c.scroll_offset = 36 + 7;
    record_reading_anchor(c);
    // Row b starts at 36 and its header is 18 points high, so 7 points in there is no text
    // character to hold on to. The anchor then has no offset, and its remainder counts from the
    // row's top.
    EXPECT_EQ(*c.reading_anchor, (ReadingAnchor{"b", std::nullopt, 7}));
    EXPECT_EQ(reading_anchor_offset(c), 43.0f);
    c.rows.clear();
    record_reading_anchor(c);
    // Recording on an empty transcript clears the old anchor, which would otherwise name a row
    // that is gone.
    EXPECT_FALSE(c.reading_anchor);
}

TEST(TranscriptFindTest, NextAndPreviousVisitTheCurrentRowLast) {
    StructuredConsole c = console_of({text_row("0", "zero"), text_row("1", "one"), text_row("2", "two"),
                                      text_row("3", "needle"), text_row("4", "four")});
    c.find_query = "needle";
    c.find_index = 3;
    // The only match is the row the search stands on. Both directions must go round the other four
    // rows and come back to it instead of reporting a miss.
    EXPECT_EQ(step_console_find(c, FindDirection::Next), 3u);
    EXPECT_EQ(step_console_find(c, FindDirection::Previous), 3u);
    // Order: Next tries 4 then 0; Previous tries 2 then 1.
    c.rows[0].display_text = "needle";
    c.rows[4].display_text = "needle";
    c.rows[1].display_text = "needle";
    c.rows[2].display_text = "needle";
    c.find_index = 3;
    EXPECT_EQ(step_console_find(c, FindDirection::Next), 4u);
    c.rows[4].display_text = "four";
    // A hit moves the index, so it is put back to 3 before each step to start from the same row.
    c.find_index = 3;
    EXPECT_EQ(step_console_find(c, FindDirection::Next), 0u);
    c.find_index = 3;
    EXPECT_EQ(step_console_find(c, FindDirection::Previous), 2u);
    c.rows[2].display_text = "two";
    c.find_index = 3;
    EXPECT_EQ(step_console_find(c, FindDirection::Previous), 1u);
    // A hit stops following, so new rows do not pull the view away from the match.
    EXPECT_FALSE(c.following);
}

TEST(TranscriptFindTest, CaseTitlesMissesAndANewQuery) {
    // The second row has no output, so the match below can only come from its title.
    StructuredConsole c = console_of({text_row("0", "all good"), row("1", Panel::Tool, "Error in build", "")});
    c.find_query = "ERROR";
    EXPECT_EQ(step_console_find(c, FindDirection::Next), 1u);
    c.find_query = "absent";
    c.following = true;
    EXPECT_FALSE(step_console_find(c, FindDirection::Next));
    // A miss leaves both the index of the last hit and the following state as they were.
    EXPECT_EQ(c.find_index, 1u);
    EXPECT_TRUE(c.following);
    set_console_find_query(c, "good");
    // Setting a query moves the index to a match at once, without a step.
    EXPECT_EQ(c.find_index, 0u);
    c.find_query.clear();
    // An empty string is contained in any text, so an empty query has to count as a miss
    // explicitly.
    EXPECT_FALSE(step_console_find(c, FindDirection::Next));
}

TEST(TranscriptFindTest, UrlSpans) {
    struct Case {
        const char* text;
        std::vector<std::string> links;
    };
    // Brackets, quotes, backticks and spaces end a link, and closing punctuation is dropped while
    // a full stop inside the host stays. Something must follow the scheme: three characters are
    // enough, two are not.
    const Case cases[] = {
        {"see (https://example.org/a), then", {"https://example.org/a"}},
        {"http://abc", {"http://abc"}},
        {"http://ab", {}},
        {"Is it https://x.io/docs? Yes. https://x.io/end.", {"https://x.io/docs", "https://x.io/end"}},
        {"<http://a.b/c>'x' `https://q.r/s` [http://z.z/y]", {"http://a.b/c", "https://q.r/s", "http://z.z/y"}},
        {"https://one.example https://two.example", {"https://one.example", "https://two.example"}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> got;
        for (const TextSpan& s : find_url_spans(k.text)) got.push_back(s.text);
        EXPECT_EQ(got, k.links) << k.text;
    }
    // Offsets count characters, not bytes.
    const auto spans = find_url_spans("\u00E9\u00E9 https://example.org");
    ASSERT_EQ(spans.size(), 1u);
    // Two accented letters and a space make 3 characters but 5 bytes. The link has 19 characters,
    // so its end, which is exclusive, is 22.
    EXPECT_EQ(spans[0].start, 3u);
    EXPECT_EQ(spans[0].end, 22u);
}

TEST(TranscriptFindTest, AMediaPathInsideAUrlIsNotASecondLink) {
    const auto urls = find_url_spans("https://host/shot.png and shot.png");
    // The URL covers characters 0 to 21, so the path at 13 to 21 lies inside it and is dropped.
    // The one at 26 stands alone and is kept as a path.
    const auto merged = merge_link_spans(urls, {{13, 21, "shot.png", false}, {26, 34, "shot.png", false}});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged[0].url);
    EXPECT_EQ(merged[1].start, 26u);
    EXPECT_FALSE(merged[1].url);
}

TEST(TranscriptSelectionTest, PressesDragsAndShift) {
    StructuredConsole c = console_of({text_row("r1", "first row"), text_row("r2", "second row"),
                                      text_row("r3", "third"), text_row("r4", "fourth row")});
    // Shift+press without a selection starts one at the point.
    EXPECT_TRUE(update_console_selection(c, {true, true, true, SelectionEnd{"r2", 3}}));
    EXPECT_EQ(c.selection->anchor, (SelectionEnd{"r2", 3}));
    EXPECT_EQ(c.selection->focus, (SelectionEnd{"r2", 3}));
    // Dragging moves the focus; a frame without a point changes nothing.
    EXPECT_FALSE(update_console_selection(c, {false, true, false, SelectionEnd{"r4", 4}}));
    EXPECT_FALSE(update_console_selection(c, {false, true, false, std::nullopt}));
    EXPECT_EQ(c.selection->focus, (SelectionEnd{"r4", 4}));
    // The first row is cut at its start (from character 3) and the last at its end (before
    // character 4); rows between are taken whole and joined by newlines.
    EXPECT_EQ(console_selected_text(c), "ond row\nthird\nfour");
    // Shift+press moves only the focus.
    update_console_selection(c, {true, true, true, SelectionEnd{"r1", std::nullopt}});
    EXPECT_EQ(c.selection->anchor, (SelectionEnd{"r2", 3}));
    // The focus now lies above the anchor, so the text is put in row order and not in the order of
    // selecting. An end without a character offset takes its row whole.
    EXPECT_EQ(console_selected_text(c), "first row\nsec");
}

TEST(TranscriptLiveTest, UnreadRowsShowOnTheLiveChipUntilItJumpsToTheNewest) {
    StructuredConsole c = console_of({text_row("a", "one")});
    EXPECT_EQ(live_chip_label(c), "live");
    c.following = false;
    c.reading_anchor = ReadingAnchor{"a", std::nullopt, 0};
    // Rows that arrive while the view is not following are counted as unread, and the chip shows
    // that count.
    for (int i = 0; i < 3; ++i) append_console_status_row(c, "Provider", "more", Severity::Neutral);
    EXPECT_EQ(live_chip_label(c), "live \u00B7 3");
    return_to_newest(c);
    EXPECT_TRUE(c.following);
    EXPECT_EQ(c.unread, 0u);
    EXPECT_FALSE(c.reading_anchor);
    EXPECT_TRUE(c.scroll_to_newest);
}

TEST(TranscriptLiveTest, TheNewestInternalCallOpensWithItsGroupHead) {
    StructuredConsole c = console_of({row("head", Panel::Tool, "functions.exec ls", "x"),
                                      row("other", Panel::Tool, "functions.exec cat", "x"),
                                      row("new", Panel::Tool, "functions.exec ls", "x")});
    // The newest call shares its title with the head, and the different call between them does not
    // part the group. Both ids are needed: without the head's the row would be hidden, and without
    // its own it would show just a header.
    expand_newest_rows(c);
    EXPECT_EQ(c.expanded_tool_groups, (std::set<std::string>{"head", "new"}));
}

}  // namespace
}  // namespace vantoril::conversation
