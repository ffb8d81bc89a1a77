/*
 * Checks the pure display rules of console rows: the meta line, the group title, how many output
 * lines show, the author's initials and the text a selection covers. The first four are tables or
 * short steps that build an entry and compare the result. The selection tests share a fixture with
 * three rows, whose ids follow the order of appending, and set marks that name a row id and an
 * optional character offset. Those marks are resolved against the rows at the time of the call, so
 * a changed or missing row affects them.
 */
#include "conversation/console_display.h"

#include <gtest/gtest.h>

namespace vantoril::conversation {
namespace {

TEST(ConsoleDisplay, MetaLineJoinsThePresentPiecesInOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> status;
        std::optional<std::int64_t> exit_code;
        std::optional<std::uint64_t> duration_ms;
        bool start_missing;
        bool late_output;
        std::optional<std::string> expected;
    };
    // Absent pieces leave no separator behind, and a row with no piece gives no line at all rather
    // than an empty one. Exit code -1 is printed like any other code, so it is not a sign for
    // "none".
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt},
        {"finished", "completed", 1, 250, false, false, "completed \u00B7 exit 1 \u00B7 250 ms"},
        {"negative exit", std::nullopt, -1, std::nullopt, false, false, "exit -1"},
        {"marks", "running", std::nullopt, std::nullopt, true, true,
         "running \u00B7 start not observed \u00B7 output continued after completion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleEntry entry;
        entry.status = c.status;
        entry.exit_code = c.exit_code;
        entry.duration_ms = c.duration_ms;
        entry.start_missing = c.start_missing;
        entry.late_output = c.late_output;
        EXPECT_EQ(tool_row_meta_line(entry), c.expected);
    }
}

TEST(ConsoleDisplay, GroupTitleCountsRepeatsAndFailures) {
    ConsoleEntry entry;
    entry.title = "Read file";
    // With the default count the title stands alone, without a multiplier.
    EXPECT_EQ(tool_row_group_title(entry), "Read file");
    entry.group_count = 3;
    EXPECT_EQ(tool_row_group_title(entry), "Read file \u00D73");
    entry.group_failures = 1;
    EXPECT_EQ(tool_row_group_title(entry), "Read file \u00D73 \u00B7 1 failed");
}

TEST(ConsoleDisplay, PreviewLinesByPanelLayoutFailureAndExpansion) {
    enum class Mode { Console, Chat, Assistant };
    struct Case {
        const char* name;
        Panel panel;
        const char* title;
        Severity severity;
        bool expanded;
        Mode mode;
        std::uint64_t lines;
        std::uint64_t expected;
    };
    // An expanded row or a text row shows all its lines. A collapsed failure shows at most 12, so
    // 50 become 12 and 5 stay 5. A collapsed success in the console or chat is all or nothing: 12
    // lines show in full, while 13 give 0 and not 12. The assistant layout hides successful output
    // even at 3 lines, and internal tools and waits hide theirs in the cases here.
    const Case cases[] = {
        {"text row", Panel::Text, "", Severity::Bad, false, Mode::Assistant, 40, 40},
        {"internal succeeded", Panel::Tool, "functions.exec", Severity::Ok, false, Mode::Console, 3, 0},
        {"internal expanded", Panel::Tool, "functions.exec", Severity::Ok, true, Mode::Console, 30, 30},
        {"internal failed", Panel::Tool, "functions.exec", Severity::Bad, false, Mode::Console, 30, 12},
        {"internal tool of the app", Panel::Tool, "quarryden_report", Severity::Neutral, false, Mode::Chat, 2, 0},
        {"wait", Panel::Command, "functions.wait", Severity::Ok, false, Mode::Assistant, 2, 0},
        {"short output in console", Panel::Tool, "Read file", Severity::Ok, false, Mode::Console, 12, 12},
        {"long output in chat", Panel::Tool, "Read file", Severity::Ok, false, Mode::Chat, 13, 0},
        {"long failed in console", Panel::Command, "make", Severity::Bad, false, Mode::Console, 50, 12},
        {"assistant plain", Panel::Tool, "Read file", Severity::Ok, false, Mode::Assistant, 3, 0},
        {"assistant failed short", Panel::Tool, "Read file", Severity::Bad, false, Mode::Assistant, 5, 5},
        {"assistant failed long", Panel::Tool, "Read file", Severity::Bad, false, Mode::Assistant, 50, 12},
        {"assistant expanded", Panel::Tool, "Read file", Severity::Ok, true, Mode::Assistant, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredConsole console = new_conversation_state();
        // Console mode is the state in which neither layout flag is set.
        console.assistant_layout = c.mode == Mode::Assistant;
        console.chat_layout = c.mode == Mode::Chat;
        ConsoleEntry entry;
        entry.id = "row-1";
        entry.panel = c.panel;
        entry.title = c.title;
        entry.severity = c.severity;
        // Expansion is looked up by row id, so this must be the same id as the entry's.
        if (c.expanded) console.expanded_tool_groups.insert("row-1");
        EXPECT_EQ(visible_output_lines(console, entry, c.lines), c.expected);
    }
}

TEST(ConsoleDisplay, AuthorInitials) {
    struct Case {
        const char* name;
        const char* initials;
    };
    // The first two letters or digits are taken, skipping spaces and punctuation, and the first is
    // put in upper case: "-- r2" gives "R2" and "7 agents" gives "7a". A lone character stays as
    // written, and a name with none falls back to "AI". Letters outside ASCII count as whole
    // characters.
    const Case cases[] = {
        {"OpenCode", "Op"}, {"claude", "Cl"},   {"x", "x"},          {"...!?", "AI"},  {"", "AI"},
        {"7 agents", "7a"}, {"-- r2", "R2"},    {"\u00E9mile", "\u00C9m"}, {"a\u00DF", "A\u00DF"},
    };
    for (const Case& c : cases) EXPECT_EQ(console_author_initials(c.name), c.initials) << c.name;
}

class ConsoleSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The rows get the ids local-1 to local-3 and hold 9, 6 and 9 characters. The accented
        // letter takes two bytes, which sets byte offsets apart from character offsets.
        for (const char* text : {"first row", "second", "th\u00EErd row"})
            append_local_console_row(console, "n", text, Author::Local, Severity::Neutral);
    }
    StructuredConsole console = new_conversation_state();
};

TEST_F(ConsoleSelectionTest, EndsAreOrderedByRowThenOffset) {
    // The anchor lies below the focus, as after a drag upwards. Ordered, the selection runs from
    // offset 6 of "first row" to offset 2 of the third row, whose zero-based index is 2.
    console.selection = ConsoleSelection{{"local-3", 2}, {"local-1", 6}};
    auto ordered = ordered_console_selection(console);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->start.row_id, "local-1");
    EXPECT_EQ(ordered->end_row, 2u);
    EXPECT_EQ(console_selected_text(console), "row\nsecond\nth");

    // Within one row a missing offset sorts before 4 and reads as the row's start, so the text is
    // the first four characters.
    console.selection = ConsoleSelection{{"local-2", 4}, {"local-2", std::nullopt}};
    ordered = ordered_console_selection(console);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->start.offset, std::nullopt);
    EXPECT_EQ(console_selected_text(console), "seco");

    // Offsets 1 to 4 give three characters; counted in bytes, the same range would end before the
    // "r".
    console.selection = ConsoleSelection{{"local-3", 1}, {"local-3", 4}};
    EXPECT_EQ(console_selected_text(console), "h\u00EEr");
}

TEST_F(ConsoleSelectionTest, AnEndWithoutOffsetTakesNothingFromItsRow) {
    // The selection stops before the third row, and no newline is left after "second".
    console.selection = ConsoleSelection{{"local-1", 6}, {"local-3", std::nullopt}};
    EXPECT_EQ(console_selected_text(console), "row\nsecond");
    // Offset 99 lies past the 9 characters of the first row, which adds neither text nor a leading
    // newline.
    console.selection = ConsoleSelection{{"local-1", 99}, {"local-2", 3}};
    EXPECT_EQ(console_selected_text(console), "sec");
}

TEST_F(ConsoleSelectionTest, AMissingRowMeansNoSelection) {
    EXPECT_EQ(console_selected_text(console), "");
    // One end naming an unknown row is enough to void the selection, even though the other end is
    // valid.
    console.selection = ConsoleSelection{{"local-1", 0}, {"local-9", 2}};
    EXPECT_FALSE(ordered_console_selection(console));
    EXPECT_EQ(console_selected_text(console), "");
}

TEST_F(ConsoleSelectionTest, MarksOnARowAreClampedToItsText) {
    console.selection = ConsoleSelection{{"local-2", 6}, {"local-1", 2}};
    console.reading_anchor = ReadingAnchor{"local-2", 5, 3.0f};
    replace_console_row_output(console.rows[1], "abc");
    // The clamp takes the new length, so it follows the replacement. Offsets 6 and 5 on local-2
    // drop to 3, while the focus on local-1 keeps its 2.
    clamp_console_anchors(console, "local-2", console.rows[1].display_chars);
    EXPECT_EQ(console.selection->anchor.offset, 3u);
    EXPECT_EQ(console.selection->focus.offset, 2u);
    EXPECT_EQ(console.reading_anchor->offset, 3u);
}

}  // namespace
}  // namespace vantoril::conversation
