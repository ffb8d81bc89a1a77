/*
 * Checks the in-memory state of a conversation console: how rows are ordered and inserted, how
 * their display text is derived, and how rows, turns and groups are kept within limits. Most tests
 * start from a new console, change it through the free functions or by setting fields directly,
 * and then inspect the public fields. Rows appended as local notes are trimmed as part of the
 * append, while tests that insert rows by hand call enforce_console_bounds themselves before
 * looking at the result. Change counters are checked too, since an update that alters nothing must
 * not count as a change.
 */
#include "conversation/console_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vantoril::conversation {
namespace {

// Added after the kept text, so a cut output is longer than kConsoleOutputLimit by up to the size
// of this marker.
constexpr std::string_view kMarker = "\n[output truncated]";

// The first field that differs decides. The instruction and the turn row share 3 and 17, so the
// third field puts 0 before 1. The earlier row wins with 16 against 17 although its last field,
// 40, is larger.
TEST(ConsoleRowKey, ComparesEpochAnchorClassSequenceInOrder) {
    const RowKey instruction{3, 17, 0, 17};
    const RowKey turn_row{3, 17, 1, 18};
    const RowKey earlier{3, 16, 1, 40};
    EXPECT_LT(instruction, turn_row);
    EXPECT_LT(earlier, instruction);
    EXPECT_LT(earlier, (RowKey{4, 0, 0, 0}));
    EXPECT_FALSE((RowKey{5, 0, 0, 0}) < (RowKey{4, 9, 1, 9}));
}

TEST(ConsoleState, NewConsoleHasItsDefaultsAndAFreshUid) {
    const StructuredConsole a = new_conversation_state();
    const StructuredConsole b = new_conversation_state();
    EXPECT_NE(a.uid, b.uid);
    EXPECT_EQ(a.display_name, "agent");
    EXPECT_EQ(a.provider, "Codex");
    EXPECT_TRUE(a.rows.empty());
    // With no rows there is still one entry, the top offset 0.
    EXPECT_EQ(a.row_tops, std::vector<float>{0.0f});
    // NaN is not equal to any number or to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(a.wrap_width));
    EXPECT_EQ(console_layout(a), ConsoleLayout::Assistant);
    EXPECT_TRUE(a.wrap);
    EXPECT_TRUE(a.following);
    EXPECT_FALSE(a.find_open);
    EXPECT_EQ(a.turn_outcome, TurnOutcome::None);
    EXPECT_EQ(a.epoch, 0u);
    EXPECT_EQ(a.sequence, 0u);
    EXPECT_FALSE(a.selection);
}

// The function returns the index where the row was placed. Row c has anchor 16 and goes in front
// of b; a lands between them at 1. Then a2, with the same key as a, also gets 1 and pushes a back.
// Code that holds row indexes must allow for this shift.
TEST(ConsoleState, InsertionKeepsKeyOrderAndPutsANewRowBeforeAnEqualKey) {
    StructuredConsole console = new_conversation_state();
    auto row = [](std::string id, RowKey key) {
        ConsoleEntry e;
        e.id = std::move(id);
        e.key = key;
        return e;
    };
    EXPECT_EQ(insert_console_row(console, row("b", {3, 17, 1, 18})), 0u);
    EXPECT_EQ(insert_console_row(console, row("c", {3, 16, 1, 40})), 0u);
    EXPECT_EQ(insert_console_row(console, row("a", {3, 17, 0, 17})), 1u);
    EXPECT_EQ(insert_console_row(console, row("a2", {3, 17, 0, 17})), 1u);
    std::vector<std::string> ids;
    for (const auto& r : console.rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a2", "a", "b"}));
}

TEST(ConsoleRowText, OutputOverTheLimitIsCutAtACharacterBoundaryAndMarked) {
    struct Case {
        const char* name;
        std::size_t ascii_before;  // bytes before a 3-byte character
        std::size_t expected_head;
    };
    // The cut must not leave part of a character. When the three-byte character starts on the last
    // permitted byte, the head ends before it, at the limit minus 1. When it starts three bytes
    // before the limit, it just fits and the head has the full size.
    const Case cases[] = {
        {"plain", 300000, kConsoleOutputLimit},
        {"character split by the limit", kConsoleOutputLimit - 1, kConsoleOutputLimit - 1},
        {"character ending at the limit", kConsoleOutputLimit - 3, kConsoleOutputLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.ascii_before, 'x');
        text += "\u20AC";  // three bytes
        // Pads the text so that it runs past the limit. In the first case it is already 300003
        // bytes long, and taking the larger size keeps resize from shortening it.
        text.resize(std::max<std::size_t>(text.size(), 300000), 'y');
        ConsoleEntry entry;
        append_console_row_output(entry, text);
        // Asserted first because the substring checks below make sense just when the head has the
        // expected size.
        ASSERT_EQ(entry.output.size(), c.expected_head + kMarker.size());
        EXPECT_EQ(entry.output.substr(0, c.expected_head), text.substr(0, c.expected_head));
        EXPECT_TRUE(entry.output.ends_with(kMarker));
        const std::string kept = entry.output;
        // Once an output has been cut, further text is dropped; otherwise it would end up after
        // the marker. A refresh must also leave the text alone, without cutting it or marking it a
        // second time.
        append_console_row_output(entry, "more output");
        EXPECT_EQ(entry.output, kept);
        refresh_console_row_text(entry);
        EXPECT_EQ(entry.output, kept);
    }
}

TEST(ConsoleRowText, DisplayTextOfCommandRowsCarriesCommandAndFolder) {
    // Command and folder are set for all three panels, so the Tool and Text passes show that other
    // rows keep them out of the display text.
    for (Panel panel : {Panel::Command, Panel::Tool, Panel::Text}) {
        ConsoleEntry entry;
        entry.panel = panel;
        entry.command = "ls -l";
        entry.cwd = "/work";
        replace_console_row_output(entry, "a\u00E9\nbc\n");
        if (panel == Panel::Command) {
            EXPECT_EQ(entry.display_text, "$ ls -l\ncwd: /work\na\u00E9\nbc\n");
            EXPECT_EQ(entry.line_chars, (std::vector<std::uint64_t>{7, 10, 2, 2}));
            EXPECT_EQ(entry.longest_line_chars, 10u);
        } else {
            EXPECT_EQ(entry.display_text, "a\u00E9\nbc\n");
            // Unlike the line lengths, this total includes the newlines: 2 + 1 + 2 + 1 = 6.
            EXPECT_EQ(entry.display_chars, 6u);
            EXPECT_EQ(entry.line_chars, (std::vector<std::uint64_t>{2, 2}));
        }
    }
    ConsoleEntry empty;
    const std::uint64_t before = empty.revision;
    replace_console_row_output(empty, "");
    // Empty text still counts as one line of length 0, and so does a single newline, so the list
    // of lines has an entry in both cases.
    EXPECT_EQ(empty.line_chars, std::vector<std::uint64_t>{0});
    EXPECT_EQ(empty.longest_line_chars, 0u);
    // The revision goes up even though the output was empty before and after, so it counts
    // replacements rather than differences in text.
    EXPECT_EQ(empty.revision, before + 1);
    replace_console_row_output(empty, "\n");
    EXPECT_EQ(empty.line_chars, std::vector<std::uint64_t>{0});
}

TEST(ConsoleState, LocalRowsAreNumberedKeyedAndCounted) {
    StructuredConsole console = new_conversation_state();
    console.epoch = 2;
    // The unread count below is checked with following switched off.
    console.following = false;
    EXPECT_EQ(append_local_console_row(console, "turn", "Worked for 3s", Author::Local, Severity::Ok), "local-1");
    EXPECT_EQ(append_local_console_row(console, "You", "hello", Author::User, Severity::Neutral), "local-2");
    ASSERT_EQ(console.rows.size(), 2u);
    // For the second local row the key is built from epoch 2 and number 2, used both as anchor and
    // as sequence, with class 1. Later local rows therefore sort after earlier ones in the same
    // epoch.
    EXPECT_EQ(console.rows[1].key, (RowKey{2, 2, 1, 2}));
    EXPECT_EQ(console.rows[1].epoch, 2u);
    EXPECT_EQ(console.rows[1].display_text, "hello");
    EXPECT_FALSE(console.rows[1].status);
    EXPECT_EQ(console.change_count, 2u);
    EXPECT_EQ(console.unread, 2u);
}

// A status row is the program's own note: no source name makes it the user's
// or the agent's; the severity is the one given, whatever the source says.
TEST(ConsoleState, StatusRowsAreLocalWhateverTheirSourceAndKeepTheGivenSeverity) {
    struct Case {
        const char* source;
        Severity severity;
    };
    const Case cases[] = {
        {"  You \u00B7 phone  ", Severity::Neutral},
        {"you", Severity::Neutral},
        {"Error", Severity::Neutral},
        {"Provider error", Severity::Bad},
        {"Not sent \u00B7 draft", Severity::Bad},
        {"Builder", Severity::Neutral},
        {"builder", Severity::Bad},
        {"manager", Severity::Neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        StructuredConsole console = new_conversation_state();
        console.display_name = "Builder";
        append_console_status_row(console, c.source, "note", c.severity);
        ASSERT_EQ(console.rows.size(), 1u);
        // The name is kept exactly as given, including the spaces around the first source.
        EXPECT_EQ(console.rows[0].name, c.source);
        EXPECT_EQ(console.rows[0].author, Author::Local);
        EXPECT_EQ(console.rows[0].severity, c.severity);
    }
    // A row's author is the one its maker gives, whatever it is named.
    const struct {
        // The names are chosen to suggest a different author from the one passed; Builder is even
        // the console's own display name, yet the row stays the user's.
        const char* name;
        Author author;
    } authored[] = {{"Builder", Author::User}, {"you", Author::Agent}, {"manager", Author::User}};
    for (const auto& a : authored) {
        StructuredConsole console = new_conversation_state();
        console.display_name = "Builder";
        append_local_console_row(console, a.name, "text", a.author, Severity::Neutral);
        EXPECT_EQ(console.rows[0].author, a.author) << a.name;
    }
    StructuredConsole console = new_conversation_state();
    console.display_name = "Builder";
    // Here the caller gives just the text: the name comes from the console's display name and the
    // author is Agent.
    append_agent_message_row(console, "hi");
    EXPECT_EQ(console.rows[0].name, "Builder");
    EXPECT_EQ(console.rows[0].author, Author::Agent);
}

TEST(ConsoleBounds, The2001stRowRemovesTheOldestInactiveRow) {
    StructuredConsole console = new_conversation_state();
    // Fills the console exactly to its limit of 2000 rows, so nothing has been trimmed yet.
    for (int i = 0; i < 2000; ++i) append_local_console_row(console, "n", "t", Author::Local, Severity::Neutral);
    // Protects the oldest row. The next append must pass over local-1 and remove local-2, which is
    // the oldest row that is not active.
    console.rows[0].active = true;
    // Points several pieces of state at the row about to go. They must be cleaned up with it, or
    // they would refer to a row id that no longer exists.
    console.expanded_tool_groups.insert("local-2");
    console.item_rows[{0, "i:x"}] = "local-2";
    console.queued_rows.push_back("local-2");
    // One end is on a row that stays and the other on local-2. Losing either end is enough to drop
    // the whole selection.
    console.selection = ConsoleSelection{{"local-5", 1}, {"local-2", std::nullopt}};
    console.reading_anchor = ReadingAnchor{"local-9", 0, 0.0f};
    EXPECT_FALSE(console.trimmed);
    append_local_console_row(console, "n", "t", Author::Local, Severity::Neutral);
    ASSERT_EQ(console.rows.size(), 2000u);
    EXPECT_EQ(console.rows[0].id, "local-1");
    EXPECT_EQ(console.rows[1].id, "local-3");
    EXPECT_TRUE(console.trimmed);
    EXPECT_TRUE(console.expanded_tool_groups.empty());
    EXPECT_TRUE(console.item_rows.empty());
    EXPECT_TRUE(console.queued_rows.empty());
    EXPECT_FALSE(console.selection);
    // The anchor sits on local-9, which is still there, so trimming must leave it alone.
    EXPECT_TRUE(console.reading_anchor);
}

// When no inactive row is left to remove, the limit wins over the active flag and the oldest row
// goes.
TEST(ConsoleBounds, AllActiveRowsLoseTheOldestAndTextBytesAreBounded) {
    StructuredConsole console = new_conversation_state();
    for (int i = 0; i < 2001; ++i) {
        ConsoleEntry e;
        e.id = "row-" + std::to_string(i);
        e.key = RowKey{0, static_cast<std::uint64_t>(i), 1, static_cast<std::uint64_t>(i)};
        e.active = true;
        insert_console_row(console, std::move(e));
    }
    enforce_console_bounds(console);
    ASSERT_EQ(console.rows.size(), 2000u);
    EXPECT_EQ(console.rows[0].id, "row-1");

    StructuredConsole big = new_conversation_state();
    const std::string chunk(200000, 'x');
    // Eleven chunks come to 2,200,000 bytes, and removing the oldest leaves 2,000,000. With so few
    // rows the row limit plays no part, so this trimming is due to text size.
    for (int i = 0; i < 11; ++i) append_local_console_row(big, "n", chunk, Author::Local, Severity::Neutral);
    EXPECT_EQ(big.rows.size(), 10u);
    EXPECT_EQ(big.rows[0].id, "local-2");
    EXPECT_TRUE(big.trimmed);
}

TEST(ConsoleBounds, TurnsAndGroupsAreTrimmed) {
    StructuredConsole console = new_conversation_state();
    for (std::uint64_t t = 0; t < 300; ++t) {
        // The start times are identical, so the order of removal falls back to the key.
        console.turns[{0, t}] = TurnRecord{t, {}, std::nullopt, false};
        // Adding 1000 keeps the names at four digits, so their string order matches their numeric
        // order.
        console.groups[{0, "g" + std::to_string(1000 + t)}] = GroupAnchor{t, t};
    }
    ConsoleEntry e;
    e.id = "row-1";
    // Ties the row to turn 1, which protects that record from removal.
    e.turn = 1;
    insert_console_row(console, std::move(e));
    enforce_console_bounds(console);
    // Of 300 turns, 44 must go: turn 0 and turns 2 to 44, since turn 1 is skipped. Turn 45 is
    // therefore the oldest unreferenced one left. Groups have no such exception here, so g1000 to
    // g1043 go and g1044 comes first.
    EXPECT_EQ(console.turns.size(), 256u);
    EXPECT_TRUE(console.turns.contains({0, 1}));
    EXPECT_FALSE(console.turns.contains({0, 0}));
    EXPECT_FALSE(console.turns.contains({0, 44}));
    EXPECT_TRUE(console.turns.contains({0, 45}));
    EXPECT_EQ(console.groups.size(), 256u);
    EXPECT_EQ(console.groups.begin()->first.second, "g1044");
}

TEST(ConsoleBounds, TheTurnRecordSetLongestAgoGoesFirst) {
    using namespace std::chrono_literals;
    // A fixed point instead of the real clock makes the result repeatable, and the added hour
    // keeps the earlier times above the clock's zero point.
    const auto now = std::chrono::steady_clock::time_point{} + 1h;
    StructuredConsole console = new_conversation_state();
    // Turn 5 was set last; turn 300 longest ago, turn 299 before the others.
    for (std::uint64_t t = 0; t < 256; ++t) console.turns[{0, t}] = TurnRecord{t, now - 1s, std::nullopt, false};
    console.turns[{0, 5}].started = now;
    console.turns[{0, 299}] = TurnRecord{299, now - 20s, std::nullopt, false};
    // There are now 258 records, two over the limit. Turn 300 is the oldest but is referenced by
    // the row below, so turn 299 goes first, followed by turn 0, the lowest key among those set
    // one second ago.
    console.turns[{0, 300}] = TurnRecord{300, now - 30s, std::nullopt, false};
    ConsoleEntry e;
    e.id = "row-1";
    e.turn = 300;
    insert_console_row(console, std::move(e));
    enforce_console_bounds(console);
    ASSERT_EQ(console.turns.size(), 256u);
    EXPECT_TRUE(console.turns.contains({0, 300})) << "a row still belongs to it";
    EXPECT_FALSE(console.turns.contains({0, 299}));
    EXPECT_FALSE(console.turns.contains({0, 0})) << "among equal times, key order";
    EXPECT_TRUE(console.turns.contains({0, 1}));

    // Every record referenced: nothing is evicted.
    StructuredConsole full = new_conversation_state();
    for (std::uint64_t t = 0; t < 258; ++t) {
        full.turns[{0, t}] = TurnRecord{t, now, std::nullopt, false};
        ConsoleEntry row;
        row.id = "row-" + std::to_string(t);
        row.turn = t;
        insert_console_row(full, std::move(row));
    }
    enforce_console_bounds(full);
    // The limit of 256 gives way to references: a record that a row still uses is kept even when
    // the total stays too high.
    EXPECT_EQ(full.turns.size(), 258u);
}

TEST(ConsoleState, ProviderLabelAndEpochAlignment) {
    StructuredConsole console = new_conversation_state();
    // Codex is already the default label, so setting it again must not count as a change.
    set_console_provider_label(console, "Codex");
    EXPECT_EQ(console.change_count, 0u);
    set_console_provider_label(console, "Claude");
    EXPECT_EQ(console.provider, "Claude");
    EXPECT_EQ(console.change_count, 1u);
    set_console_display_name(console, "Builder");
    set_console_display_name(console, "Builder");  // same name: no new document for viewers
    EXPECT_EQ(console.display_name, "Builder");
    EXPECT_EQ(console.change_count, 2u);

    align_console_epoch(console, 0);  // first alignment: generation 0 is not above epoch 0
    EXPECT_EQ(console.epoch, 1u);
    EXPECT_EQ(console.session_generation, 0u);
    // Repeating the same generation does nothing, so aligning more than once is harmless to the
    // counters.
    align_console_epoch(console, 0);
    EXPECT_EQ(console.epoch, 1u);
    EXPECT_EQ(console.epoch_changes, 1u);
    // Generation 7 is above the current epoch 1, so the epoch takes its value directly.
    align_console_epoch(console, 7);
    EXPECT_EQ(console.epoch, 7u);
    // A different generation that is below the current epoch can't be used as it is, because new
    // rows would then sort before older ones. The epoch moves on by one instead, from 7 to 8.
    align_console_epoch(console, 3);
    EXPECT_EQ(console.epoch, 8u);
    EXPECT_EQ(console.epoch_changes, 3u);
    // One change for the provider, one for the name and three for the epoch make five; the
    // repeated calls added nothing.
    EXPECT_EQ(console.change_count, 5u);
}

}  // namespace
}  // namespace vantoril::conversation
