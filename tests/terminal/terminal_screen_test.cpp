#include "terminal/terminal_screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/window_wake.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::terminal {
namespace {

TerminalScreenCopy copy_of(TerminalScreen& screen) {
    auto copy = screen.copy();
    EXPECT_TRUE(copy.ok());
    return copy.ok() ? *copy : TerminalScreenCopy{};
}

std::string numbered_lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += fmt::format("line {}\r\n", i);
    return out;
}

TEST(TerminalScreenTest, TextCursorAndUtf8) {
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    screen.feed("hello\r\nw\xC3\xB6rld \xE7\x95\x8C!");
    auto copy = copy_of(screen);
    EXPECT_EQ(copy.rows, 28);
    EXPECT_EQ(copy.cols, 90);
    EXPECT_EQ(copy.row_text(0), "hello");
    EXPECT_EQ(copy.row_text(1), "w\xC3\xB6rld \xE7\x95\x8C!");
    EXPECT_EQ(copy.cursor_row, 1);
    EXPECT_EQ(copy.cursor_col, 9);  // the wide character takes two columns
    EXPECT_TRUE(copy.cell(1, 6).wide);
    EXPECT_TRUE(copy.cell(1, 7).wide_continuation);
    EXPECT_FALSE(copy.cell(1, 8).wide);
    EXPECT_EQ(copy.cell(1, 8).text, "!");
    EXPECT_EQ(copy.cell(0, 10).text, "");
    EXPECT_EQ(screen.snapshot(), "hello\nw\xC3\xB6rld \xE7\x95\x8C!");
}

TEST(TerminalScreenTest, CursorMovesAndLineWrap) {
    TerminalScreen screen(4, 20, 0);
    screen.feed("\x1b[3;5HX\x1b[1;1HY\x1b[2;18Habcdef");
    auto copy = copy_of(screen);
    EXPECT_EQ(copy.cell(2, 4).text, "X");
    EXPECT_EQ(copy.cell(0, 0).text, "Y");
    EXPECT_EQ(copy.row_text(1), std::string(17, ' ') + "abc");
    EXPECT_EQ(copy.row_text(2), "def X");
    EXPECT_EQ(copy.cursor_row, 2);
    EXPECT_EQ(copy.cursor_col, 3);
}

TEST(TerminalScreenTest, CellColoursAndInverse) {
    struct Case {
        std::string sequence;
        TerminalColor fg;
        TerminalColor bg;
        bool inverse;
    };
    const Case cases[] = {
        {"", {}, {}, false},
        {"\x1b[31m", TerminalColor::indexed(1), {}, false},
        {"\x1b[94m", TerminalColor::indexed(12), {}, false},
        {"\x1b[44m", {}, TerminalColor::indexed(4), false},
        {"\x1b[38;5;200m", TerminalColor::indexed(200), {}, false},
        {"\x1b[48;5;232m", {}, TerminalColor::indexed(232), false},
        {"\x1b[38;2;1;2;3m", TerminalColor::rgb(1, 2, 3), {}, false},
        {"\x1b[48;2;250;128;0m", {}, TerminalColor::rgb(250, 128, 0), false},
        {"\x1b[7m", {}, {}, true},
        {"\x1b[31;42;7m", TerminalColor::indexed(1), TerminalColor::indexed(2), true},
        {"\x1b[31m\x1b[0m", {}, {}, false},
    };
    for (const auto& c : cases) {
        TerminalScreen screen(4, 20, 0);
        screen.feed(c.sequence + "A");
        auto copy = copy_of(screen);
        const auto& cell = copy.cell(0, 0);
        EXPECT_EQ(cell.text, "A");
        EXPECT_EQ(cell.fg, c.fg) << c.sequence.substr(1);
        EXPECT_EQ(cell.bg, c.bg) << c.sequence.substr(1);
        EXPECT_EQ(cell.inverse, c.inverse) << c.sequence.substr(1);
    }
}

TEST(TerminalScreenTest, ModesFromTheStream) {
    struct Case {
        std::vector<std::string> feeds;  // fed one after another, sequences may be split
        bool cursor_hidden;
        bool alternate;
        bool app_keys;
        MouseMode mode;
        MouseEncoding encoding;
    };
    const Case cases[] = {
        {{""}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?25l"}, true, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?25l", "\x1b[?25h"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1049h"}, false, true, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1049h", "\x1b[?1049l"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1h"}, false, false, true, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1h", "\x1b[?1l"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1000h"}, false, false, false, MouseMode::Click, MouseEncoding::Default},
        {{"\x1b[?1002h\x1b[?1005h"}, false, false, false, MouseMode::Drag, MouseEncoding::Utf8},
        {{"\x1b[?1003;1006h"}, false, false, false, MouseMode::Move, MouseEncoding::Sgr},
        {{"\x1b[?10", "00h\x1b[", "?1006h"}, false, false, false, MouseMode::Click, MouseEncoding::Sgr},
        {{"\x1b[?1000h\x1b[?1006h", "\x1b[?1000l"}, false, false, false, MouseMode::None, MouseEncoding::Sgr},
        {{"\x1b[?1005h", "\x1b[?1006l"}, false, false, false, MouseMode::None, MouseEncoding::Utf8},
        {{"\x1b[?1006h", "\x1b[?1006l"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1h\x1b[?1000h\x1b[?1006h", "\x1b" "c"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1h\x1b[?1000h\x1b[?1005h", "\x1b[!p"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[1h\x1b[1006h"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        // Long parameters: up to 64 bytes of a sequence count, a longer one is ignored.
        {{"\x1b[?1;" + std::string(50, '0') + ";1006h"}, false, false, true, MouseMode::None, MouseEncoding::Sgr},
        {{"\x1b[?1;" + std::string(60, '0') + ";1006h"}, false, false, false, MouseMode::None, MouseEncoding::Default},
        {{"\x1b[?1;" + std::string(30, '0'), std::string(30, '0') + ";1006h"}, false, false, false, MouseMode::None,
         MouseEncoding::Default},
    };
    for (const auto& c : cases) {
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        std::string label;
        for (const auto& f : c.feeds) {
            screen.feed(f);
            label += f.empty() ? "" : f.substr(1) + " ";
        }
        auto copy = copy_of(screen);
        EXPECT_EQ(copy.cursor_hidden, c.cursor_hidden) << label;
        EXPECT_EQ(copy.alternate_screen, c.alternate) << label;
        EXPECT_EQ(copy.application_cursor_keys, c.app_keys) << label;
        EXPECT_EQ(copy.mouse_mode, c.mode) << label;
        EXPECT_EQ(copy.mouse_encoding, c.encoding) << label;
    }
}

TEST(TerminalScreenTest, BracketedPasteFollowsItsModeAndResets) {
    struct Case {
        std::vector<std::string> feeds;
        bool bracketed;
    };
    const Case cases[] = {
        {{""}, false},
        {{"\x1b[?2004h"}, true},
        {{"\x1b[?2004h", "\x1b[?2004l"}, false},
        {{"\x1b[?1;2004h"}, true},
        {{"\x1b[?20", "04h"}, true},
        {{"\x1b[2004h"}, false},
        {{"\x1b[?2004h", "\x1b" "c"}, false},
        {{"\x1b[?2004h", "\x1b[!p"}, false},
    };
    for (const auto& c : cases) {
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        std::string label;
        for (const auto& f : c.feeds) {
            screen.feed(f);
            label += f.empty() ? "" : f.substr(1) + " ";
        }
        EXPECT_EQ(copy_of(screen).bracketed_paste, c.bracketed) << label;
    }
}

TEST(TerminalScreenTest, ScrollbackCapsAtTheRowsKeptAndAt500) {
    struct Case {
        int lines;
        std::size_t requested;
        std::size_t expected;
    };
    // 28 rows: printing n lines with line feeds pushes n - 27 rows off.
    const Case cases[] = {
        {10, 5, 0}, {30, 10000, 3}, {100, 40, 40}, {600, 10000, 500}, {2000, 501, 500},
    };
    for (const auto& c : cases) {
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        screen.feed(numbered_lines(c.lines));
        screen.set_scrollback(c.requested);
        auto copy = copy_of(screen);
        EXPECT_EQ(copy.scrollback, c.expected) << c.lines << " " << c.requested;
        const int top = std::max(0, c.lines - 27) - static_cast<int>(c.expected);
        EXPECT_EQ(copy.row_text(0), fmt::format("line {}", top)) << c.lines << " " << c.requested;
    }
}

TEST(TerminalScreenTest, CopyAtAnOffsetLeavesTheOwnOffset) {
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    screen.feed(numbered_lines(200));
    auto at = screen.copy_at(40);
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(at->scrollback, 40u);
    EXPECT_EQ(at->row_text(0), "line 133");
    auto own = copy_of(screen);
    EXPECT_EQ(own.scrollback, 0u);
    EXPECT_EQ(own.row_text(0), "line 173");

    screen.set_scrollback(7);
    auto far = screen.copy_at(100000);
    ASSERT_TRUE(far.ok());
    EXPECT_EQ(far->scrollback, 173u);  // every row kept
    EXPECT_EQ(far->row_text(0), "line 0");
    EXPECT_EQ(copy_of(screen).scrollback, 7u);
}

TEST(TerminalScreenTest, AlternateScreenKeepsNoScrollback) {
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    screen.feed("main text\r\n\x1b[?1049h");
    screen.feed(numbered_lines(100));
    screen.set_scrollback(50);
    EXPECT_EQ(copy_of(screen).scrollback, 0u);
    screen.feed("\x1b[?1049l");
    EXPECT_EQ(copy_of(screen).row_text(0), "main text");
}

TEST(TerminalScreenTest, ScrollbackRowsKeepTheirCells) {
    TerminalScreen screen(4, 20, 10);
    screen.feed("\x1b[31mred\x1b[0m \xE7\x95\x8C\r\n" + numbered_lines(5));
    screen.set_scrollback(10);
    auto copy = copy_of(screen);
    ASSERT_EQ(copy.scrollback, 3u);
    EXPECT_EQ(copy.row_text(0), "red \xE7\x95\x8C");
    EXPECT_EQ(copy.cell(0, 0).fg, TerminalColor::indexed(1));
    EXPECT_TRUE(copy.cell(0, 4).wide);
    EXPECT_TRUE(copy.cell(0, 5).wide_continuation);
}

// Every cell of a line that scrolls off comes back as it was shown, from the
// scrollback and when a taller screen takes the line back: combining marks,
// wide characters, RGB and indexed colours, inverse, and a coloured run to the
// line's end.
TEST(TerminalScreenTest, ScrolledOffLinesKeepEveryCell) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain", "plain text"},
        {"combining", "e\xCC\x81 and a\xCC\x8A\xCC\x81 marks"},
        {"wide", "\xE6\x97\xA5\xE6\x9C\xAC wide"},
        {"colours", "\x1b[38;2;10;20;30mrgb\x1b[48;5;200m idx \x1b[7minv\x1b[0m"},
        {"coloured run", "\x1b[44mblue to the end\x1b[K\x1b[0m"},
    };
    auto same_cells = [](const TerminalScreenCopy& a, std::uint16_t row_a, const TerminalScreenCopy& b,
                         std::uint16_t row_b, const char* name) {
        for (std::uint16_t col = 0; col < a.cols; ++col) {
            const TerminalCell& x = a.cell(row_a, col);
            const TerminalCell& y = b.cell(row_b, col);
            EXPECT_EQ(x.text, y.text) << name << " column " << col;
            EXPECT_EQ(x.fg, y.fg) << name << " column " << col;
            EXPECT_EQ(x.bg, y.bg) << name << " column " << col;
            EXPECT_EQ(x.inverse, y.inverse) << name << " column " << col;
            EXPECT_EQ(x.wide, y.wide) << name << " column " << col;
            EXPECT_EQ(x.wide_continuation, y.wide_continuation) << name << " column " << col;
        }
    };
    for (const auto& [name, line] : cases) {
        TerminalScreen screen(4, 30, 10);
        screen.feed(line);
        const TerminalScreenCopy shown = copy_of(screen);
        screen.feed("\r\n" + numbered_lines(3));
        auto back = screen.copy_at(10);
        ASSERT_TRUE(back.ok());
        ASSERT_EQ(back->scrollback, 1u) << name;
        same_cells(shown, 0, *back, 0, name);
        ASSERT_TRUE(screen.resize(8, 30).ok());
        const TerminalScreenCopy taller = copy_of(screen);
        ASSERT_EQ(taller.row_text(0), shown.row_text(0)) << name;
        same_cells(shown, 0, taller, 0, name);
    }
}

// A copy taken again without a change shares the last one's cells; output
// gives a new revision and new cells, and a copy held from before keeps what
// it showed.
TEST(TerminalScreenTest, CopyAgainWithoutAChangeIsTheSame) {
    TerminalScreen screen(4, 20, 10);
    screen.feed(numbered_lines(8) + "hello");
    const TerminalScreenCopy first = copy_of(screen);
    const TerminalScreenCopy again = copy_of(screen);
    EXPECT_EQ(again.revision, first.revision);
    EXPECT_EQ(again.cells.data(), first.cells.data());

    struct Case {
        const char* name;
        std::function<void()> change;
        bool changes;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a copy at another offset", [&] { (void)screen.copy_at(3); }, false},
        {"the same offset set", [&] { screen.set_scrollback(0); }, false},
        {"output", [&] { screen.feed("!"); }, true},
        {"a cursor move only", [&] { screen.feed("\x1b[2;3H"); }, true},
        {"lines scrolled off", [&] { screen.feed(numbered_lines(6)); }, true},
        {"another offset set", [&] { screen.set_scrollback(2); }, true},
        {"a resize", [&] { ASSERT_TRUE(screen.resize(5, 20).ok()); }, true},
    };
    for (const auto& c : cases) {
        const TerminalScreenCopy before = copy_of(screen);
        const std::string shown = before.text();
        c.change();
        const TerminalScreenCopy after = copy_of(screen);
        EXPECT_EQ(after.revision != before.revision, c.changes) << c.name;
        EXPECT_EQ(before.text(), shown) << c.name;
    }
    // Output after a held copy: the held one is as it was.
    screen.set_scrollback(0);
    const TerminalScreenCopy held = copy_of(screen);
    screen.feed("\x1b[H\x1b[2Jnew");
    const TerminalScreenCopy now = copy_of(screen);
    EXPECT_NE(now.cells.data(), held.cells.data());
    EXPECT_EQ(now.row_text(0), "new");
    EXPECT_NE(held.row_text(0), "new");
}

void expect_same_copy(const TerminalScreenCopy& got, const TerminalScreenCopy& expected, const std::string& label) {
    ASSERT_EQ(got.rows, expected.rows) << label;
    ASSERT_EQ(got.cols, expected.cols) << label;
    ASSERT_EQ(got.cells.size(), expected.cells.size()) << label;
    EXPECT_EQ(got.cursor_row, expected.cursor_row) << label;
    EXPECT_EQ(got.cursor_col, expected.cursor_col) << label;
    EXPECT_EQ(got.cursor_hidden, expected.cursor_hidden) << label;
    EXPECT_EQ(got.alternate_screen, expected.alternate_screen) << label;
    EXPECT_EQ(got.scrollback, expected.scrollback) << label;
    EXPECT_EQ(got.application_cursor_keys, expected.application_cursor_keys) << label;
    EXPECT_EQ(got.mouse_mode, expected.mouse_mode) << label;
    for (std::size_t i = 0; i < got.cells.size(); ++i) {
        const TerminalCell& a = got.cells[i];
        const TerminalCell& b = expected.cells[i];
        ASSERT_TRUE(a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.inverse == b.inverse && a.wide == b.wide &&
                    a.wide_continuation == b.wide_continuation)
            << label << " at " << i / got.cols << "," << i % got.cols << ": '" << a.text << "' against '" << b.text
            << "'";
    }
}

// A screen copied after every step, with some copies held over the next
// step, shows what a fresh screen given the same steps shows when copied once.
TEST(TerminalScreenTest, CopiesBetweenStepsMatchAFreshScreen) {
    struct Step {
        std::string bytes;
        int rows = 0;  // a resize when not 0
        int cols = 0;
        long offset = -1;  // a scrollback offset set when not negative
    };
    const std::vector<std::string> pieces = {
        "a", "word ", "\r\n", "\n", "\r", "\b", "\xE7\x95\x8C", "e\xCC\x81", "\x1b[31m", "\x1b[42m", "\x1b[7m",
        "\x1b[0m", "\x1b[38;2;9;8;7m", "\x1b[H", "\x1b[5;7H", "\x1b[2A", "\x1b[K", "\x1b[1K", "\x1b[J", "\x1b[2J",
        "\x1b[2L", "\x1b[M", "\x1b[3@", "\x1b[2P", "\x1b[4X", "\x1b[2S", "\x1b[T", "\x1bM", "\x1b[2;6r", "\x1b[r",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?5h", "\x1b[?5l", "\x1b[?25l", "\x1b#8", "\x1b[1\"q", "\x1b[?J",
        "\x1b[?69h\x1b[3;12s", "\x1b[?69l",
    };
    std::vector<std::pair<std::string, std::vector<Step>>> cases = {
        {"typing on one row", {{"ab"}, {"c"}, {"\b\bX"}, {"\r\x1b[K"}, {"done"}}},
        {"scrolling", {{numbered_lines(3)}, {numbered_lines(12)}, {"tail"}}},
        {"alternate screen and back", {{"main"}, {"\x1b[?1049h"}, {"alt"}, {"\x1b[?1049l"}, {"!"}}},
        {"screen reverse", {{"text"}, {"\x1b[?5h"}, {"\x1b[?5l"}}},
        {"scrollback offsets", {{numbered_lines(20)}, {"", 0, 0, 5}, {"more"}, {"", 0, 0, 0}, {"live"}}},
        {"resizes", {{numbered_lines(12)}, {"", 4, 10}, {"x"}, {"", 9, 30}, {"y"}}},
        {"side margins", {{numbered_lines(6)}, {"\x1b[?69h\x1b[3;10s\x1b[2;5r"}, {"\x1b[5;4H\n\n"}, {"\x1b[2;4H\x1bM"}}},
    };
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Step> steps;
        for (int s = 0; s < 14; ++s) {
            const auto kind = rng() % 10;
            if (kind == 0) {
                steps.push_back({"", 3 + static_cast<int>(rng() % 10), 6 + static_cast<int>(rng() % 25)});
            } else if (kind == 1) {
                steps.push_back({"", 0, 0, static_cast<long>(rng() % 4)});
            } else {
                std::string bytes;
                for (int i = 0, n = 1 + static_cast<int>(rng() % 40); i < n; ++i) bytes += pieces[rng() % pieces.size()];
                steps.push_back({bytes});
            }
        }
        cases.emplace_back(fmt::format("seed {}", seed), steps);
    }
    auto apply = [](TerminalScreen& screen, const Step& step) {
        if (step.rows != 0) ASSERT_TRUE(screen.resize(static_cast<std::uint16_t>(step.rows), static_cast<std::uint16_t>(step.cols)).ok());
        else if (step.offset >= 0) screen.set_scrollback(static_cast<std::size_t>(step.offset));
        else ASSERT_TRUE(screen.feed(step.bytes));
    };
    for (const auto& [name, steps] : cases) {
        TerminalScreen screen(6, 20, 30);
        std::optional<TerminalScreenCopy> held;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            apply(screen, steps[i]);
            const TerminalScreenCopy copy = copy_of(screen);
            held.reset();
            if (i % 2 == 0) held = copy;
            TerminalScreen fresh(6, 20, 30);
            for (std::size_t j = 0; j <= i; ++j) apply(fresh, steps[j]);
            expect_same_copy(copy, copy_of(fresh), fmt::format("{} step {}", name, i));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(TerminalScreenTest, ResizeKeepsContentAndScrollback) {
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    screen.feed(numbered_lines(60));
    ASSERT_TRUE(screen.resize(10, 30).ok());
    auto copy = copy_of(screen);
    EXPECT_EQ(copy.rows, 10);
    EXPECT_EQ(copy.cols, 30);
    EXPECT_EQ(copy.cells.size(), 300u);
    EXPECT_EQ(copy.row_text(8), "line 59");
    ASSERT_TRUE(screen.resize(40, 100).ok());
    copy = copy_of(screen);
    EXPECT_EQ(copy.rows, 40);
    EXPECT_EQ(copy.row_text(38), "line 59");
    screen.set_scrollback(500);
    EXPECT_EQ(copy_of(screen).row_text(0), "line 0");
}

// A scroll region set before the screen shrank below it: scrolling then wrote
// outside the emulator's rows (found by the terminal screen fuzz target).
TEST(TerminalScreenTest, ShrinkingBelowAScrollRegionResetsIt) {
    const char* regions[] = {"\x1b[10r", "\x1b[8;20r", "\x1b[27r"};
    const char* scrolls[] = {"\x1b[5S", "\x1b[5T", "\n\n\n\n\n\n", "\x1b[5L\x1b[5M"};
    for (const char* region : regions)
        for (const char* scroll : scrolls) {
            SCOPED_TRACE(testing::PrintToString(std::string(region) + " then " + scroll));
            TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
            screen.feed(numbered_lines(3));
            screen.feed(region);
            screen.feed("\x1b[3;4H");
            ASSERT_TRUE(screen.resize(5, 20).ok());
            auto copy = copy_of(screen);
            EXPECT_EQ(copy.cursor_row, 2);
            EXPECT_EQ(copy.cursor_col, 3);
            EXPECT_TRUE(screen.feed(scroll));
            EXPECT_TRUE(screen.feed("end"));
            EXPECT_FALSE(screen.broken());
            EXPECT_EQ(copy_of(screen).cells.size(), 100u);
        }
}

// The emulator's UTF-8 decoder wrote past its buffer when a cut sequence was
// followed by text (found by the terminal screen fuzz target): each invalid
// sequence is shown as one U+FFFD, and a character split between writes is
// joined.
TEST(TerminalScreenTest, MalformedUtf8IsShownAsReplacementCharacters) {
    struct Case {
        std::vector<std::string> writes;
        std::string row;
        std::uint16_t at = 0;  // the row checked
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {{"\xEE\xFF" "8"}, r + r + "8"},
        {{"a\xE2\x82" "b"}, "a" + r + "b"},
        {{"a\xE2", "\x82" "b"}, "a" + r + "b"},
        {{"\xF8\xFC\xFE\xFF"}, r + r + r + r},
        {{"\xC0\xAF" "x"}, r + r + "x"},
        {{"\xED\xA0\x80" "x"}, r + r + r + "x"},
        {{"\x80\xBF" "x"}, r + r + "x"},
        {{"\xE7", "\x95", "\x8C!"}, "\xE7\x95\x8C!"},
        {{"\xF0\x9F", "\x98\x80" "x"}, "\xF0\x9F\x98\x80" "x"},
        {{"a\xE7", "\x1b[1mx"}, "a" + r + "x"},
        {{"\xE7\x95\x8C" + std::string(3000, '\xFF')}, ""},
        // C1 controls as characters had a width of -1 and moved the cursor off the screen.
        {{"a\xC2\x80" "b\xC2\x9F" "c"}, "a" + r + "b" + r + "c"},
        {{"\x1b[4h\xC2\x80" "i"}, r + "i"},
        // A mark whose lead byte ended a control sequence left the emulator inside it.
        {{"h\x1b[1;99Hd\x1b[;\xCC\x81" + std::string(17, ';') + "\r"}, r + std::string(17, ';'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.writes));
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        for (const auto& write : c.writes) EXPECT_TRUE(screen.feed(write));
        EXPECT_FALSE(screen.broken());
        const auto copy = copy_of(screen);
        if (!c.row.empty()) {
            EXPECT_EQ(copy.row_text(c.at), c.row);
        }
        EXPECT_LT(copy.cursor_row, copy.rows);
    }
}

// A shrink that moved every written row into the scrollback took the cursor
// above the screen when rows below it were written, and a cursor saved before
// a shrink came back below the screen; the emulator then read past its rows
// (both found by the terminal screen fuzz target).
TEST(TerminalScreenTest, TheCursorStaysOnAShrunkScreen) {
    struct Case {
        const char* before;  // on the 28 x 90 screen
        const char* after;   // on the 5 x 20 screen
        std::uint16_t row, col;  // where the x lands
    };
    const Case cases[] = {
        {"\x1b[25;1Hbottom\x1b[1;1H", "x", 0, 0},
        {"\x1b[20;1Htext\x1b[3;3H", "x", 0, 2},
        {"\x1b[20;60H\x1b" "7\x1b[1;1H", "\x1b" "8x", 4, 19},
        {"\x1b[20;10H\x1b[?1048h\x1b[1;1H", "\x1b[?1048lx", 4, 9},
        {"\x1b[20;10H\x1b[?1049h", "\x1b[?1049lx", 4, 9},
        {"\x1b[3;60H\x1b" "7", "\x1b" "8x", 2, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.before) + " / " + c.after));
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        EXPECT_TRUE(screen.feed(c.before));
        ASSERT_TRUE(screen.resize(5, 20).ok());
        EXPECT_TRUE(screen.feed(c.after));
        EXPECT_EQ(copy_of(screen).cell(c.row, c.col).text, "x");
        EXPECT_TRUE(screen.feed("\x1b[1@\x1b[1Pyz\r\n"));
        EXPECT_FALSE(screen.broken());
        const auto copy = copy_of(screen);
        EXPECT_EQ(copy.cells.size(), 100u);
        EXPECT_LT(copy.cursor_row, 5);
    }
}

// The emulator keeps 16 parameters of a control sequence and wrote past its
// array for more (found by the terminal screen fuzz target); the rest are ignored.
TEST(TerminalScreenTest, ParametersPastTheSixteenthAreIgnored) {
    struct Case {
        std::string output;
        std::string row;
        std::uint16_t cursor_col;
    };
    const Case cases[] = {
        {"ab\x1b[" + std::string(40, ';') + "5Cxyz", "ab xyz", 6},
        {"ab\x1b[" + std::string(12, ';') + "38;2;10;20;30mxyz", "abxyz", 5},
        {"ab\x1b[" + std::string(16, ';') + "1mxyz", "abxyz", 5},
        {"ab\x1b[" + std::string(14, ';') + "2;" + std::string(20, '7') + ";;;Cxyz", "ab xyz", 6},
        {"ab\x1b[" + std::string(15, ';') + "\xC3\xA9;;4Cxyz", "ab\xEF\xBF\xBD;;4Cxyz", 10},
        {"ab\x1b \n[" + std::string(40, ';') + "5Cxyz", "ab", 6},
        {"ab\x1b\xFF[" + std::string(40, ';') + "5Cxyz", "ab xyz", 6},
        {"ab\x1b[2Cxyz", "ab  xyz", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.output));
        auto screen = std::make_unique<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        // Split once inside the parameters: the count carries across writes.
        const std::size_t split = std::min<std::size_t>(10, c.output.size());
        EXPECT_TRUE(screen->feed(std::string_view(c.output).substr(0, split)));
        EXPECT_TRUE(screen->feed(std::string_view(c.output).substr(split)));
        auto copy = copy_of(*screen);
        EXPECT_EQ(copy.row_text(0), c.row);
        EXPECT_EQ(copy.cursor_col, c.cursor_col);
        screen.reset();
    }
}

// REP after nothing with a width was drawn looped forever in the emulator
// (found by the terminal screen fuzz target); it repeats the last character
// printed, up to the line's end.
TEST(TerminalScreenTest, RepeatEndsWhateverCameBefore) {
    struct Case {
        std::string output;
        std::string row;
    };
    const Case cases[] = {
        {"\x1b[5b", ""},
        {"\x07\x1b[99999b", ""},
        {"x\r\xCC\x81\x1b[3b\r\n", "\xCC\x81\xCC\x81\xCC\x81\xCC\x81"},
        {"ab\x1b[3b", "abbbb"},
        {"ab\x1b[b\x1b[0b", "abbb"},
        {"\xE2\x94\x80\x1b[2b", "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"},
        {"ab\x1b[?3b\x1b[ b", "ab"},
        {std::string(85, '-') + "\x1b[99b", std::string(90, '-')},
        {"ab\x1b[" + std::string(60, '0') + "3b", "abbbb"},
        {"ab\x1b[" + std::string(70, '0') + "3b", "abb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.output));
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        // Split once: the repeated character and the sequence carry across writes.
        const std::size_t split = c.output.size() / 2;
        EXPECT_TRUE(screen.feed(std::string_view(c.output).substr(0, split)));
        EXPECT_TRUE(screen.feed(std::string_view(c.output).substr(split)));
        EXPECT_EQ(copy_of(screen).row_text(0), c.row);
    }
}

// A wide character at the last column of a narrower screen, coming back from
// the scrollback when the screen grows taller (found by the terminal screen
// fuzz target): its right half was written past the row.
TEST(TerminalScreenTest, WideCharacterCutByANarrowerScreenComesBackBlank) {
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    screen.feed(std::string(28, 'x') + "\xF0\x9F\x98\x80" + std::string(40, '\n'));
    ASSERT_TRUE(screen.resize(87, 29).ok());
    EXPECT_TRUE(screen.feed("end"));
    auto copy = copy_of(screen);
    ASSERT_EQ(copy.cells.size(), 87u * 29u);
    EXPECT_EQ(copy.row_text(0), std::string(28, 'x'));
}

TEST(TerminalScreenTest, SeveralMegabytesInOneWrite) {
    struct Case {
        const char* name;
        std::string pattern;
    };
    const Case cases[] = {
        {"plain", "the quick brown fox jumps over the lazy dog 0123456789\r\n"},
        {"coloured", "\x1b[38;5;33mblue\x1b[0m \x1b[1;31mred\x1b[0m \x1b[48;2;10;20;30mrgb\x1b[0m \xE7\x95\x8C\r\n"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        while (bytes.size() < 6 * 1024 * 1024) bytes += c.pattern;
        bytes += "\x1b[32mthe end";
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        ASSERT_TRUE(screen.feed(bytes)) << c.name;
        auto copy = copy_of(screen);
        EXPECT_EQ(copy.row_text(27), "the end") << c.name;
        EXPECT_EQ(copy.cell(27, 0).fg, TerminalColor::indexed(2)) << c.name;
        screen.set_scrollback(10000);
        EXPECT_EQ(copy_of(screen).scrollback, 500u) << c.name;
    }
}

TEST(TerminalScreenTest, SequenceAcrossAChunkBoundary) {
    std::string bytes(kTerminalFeedChunk - 3, 'x');
    bytes += "\x1b[?1006h\x1b[35mM";  // both sequences straddle the first chunk's end
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, 0);
    screen.feed(bytes);
    auto copy = copy_of(screen);
    EXPECT_EQ(copy.mouse_encoding, MouseEncoding::Sgr);
    EXPECT_EQ(copy.cell(copy.cursor_row, copy.cursor_col - 1).text, "M");
    EXPECT_EQ(copy.cell(copy.cursor_row, copy.cursor_col - 1).fg, TerminalColor::indexed(5));
}

// Long runs of printable text land as they do one byte at a time (where
// the emulator puts each glyph itself): the cells, the cursor, the scrollback
// and the answers, in every mode that changes where text goes.
void expect_same_screens(TerminalScreen& whole, TerminalScreen& bytes, std::uint16_t rows, std::uint16_t cols,
                         const std::string& label) {
    for (std::size_t back = 0; back <= 40; back += rows) {
        const TerminalScreenCopy a = *whole.copy_at(back);
        const TerminalScreenCopy b = *bytes.copy_at(back);
        ASSERT_EQ(a.scrollback, b.scrollback) << label;
        ASSERT_EQ(a.cursor_row, b.cursor_row) << label;
        ASSERT_EQ(a.cursor_col, b.cursor_col) << label;
        for (std::uint16_t row = 0; row < rows; ++row) {
            for (std::uint16_t col = 0; col < cols; ++col) {
                const TerminalCell& x = a.cell(row, col);
                const TerminalCell& y = b.cell(row, col);
                ASSERT_TRUE(x.text == y.text && x.fg == y.fg && x.bg == y.bg && x.style == y.style &&
                            x.inverse == y.inverse && x.wide == y.wide && x.wide_continuation == y.wide_continuation)
                    << label << " " << back << " rows back, at " << row << "," << col << ": '" << x.text << "' against '"
                    << y.text << "'";
            }
        }
        if (a.scrollback < back) break;
    }
    // Back at the live screen, so that the next copy starts from it.
    ASSERT_TRUE(whole.copy_at(0).ok()) << label;
    ASSERT_TRUE(bytes.copy_at(0).ok()) << label;
}

void expect_same_as_byte_by_byte(const std::string& stream, const std::string& label) {
    constexpr std::uint16_t kRows = 6, kCols = 20;
    TerminalScreen whole(kRows, kCols, 40);
    TerminalScreen bytes(kRows, kCols, 40);
    // Fed in two halves with a copy taken between, so that the second copy
    // is made from the rows the first one's revision says changed.
    TerminalScreen halves(kRows, kCols, 40);
    ASSERT_TRUE(whole.feed(stream)) << label;
    for (char c : stream) ASSERT_TRUE(bytes.feed(std::string_view(&c, 1))) << label;
    ASSERT_TRUE(halves.feed(std::string_view(stream).substr(0, stream.size() / 2))) << label;
    ASSERT_TRUE(halves.copy_at(0).ok()) << label;
    ASSERT_TRUE(halves.feed(std::string_view(stream).substr(stream.size() / 2))) << label;
    const std::string answers = bytes.take_answers();
    EXPECT_EQ(whole.take_answers(), answers) << label;
    EXPECT_EQ(halves.take_answers(), answers) << label;
    expect_same_screens(whole, bytes, kRows, kCols, label);
    expect_same_screens(halves, bytes, kRows, kCols, label + " (in halves)");
    // A resize after the runs, and text after it.
    const std::string more = "after the resize, text long enough to wrap";
    for (TerminalScreen* screen : {&whole, &bytes}) ASSERT_TRUE(screen->resize(kRows - 2, kCols + 7).ok()) << label;
    expect_same_screens(whole, bytes, kRows - 2, kCols + 7, label + " (resized)");
    ASSERT_TRUE(whole.feed(more)) << label;
    for (char c : more) ASSERT_TRUE(bytes.feed(std::string_view(&c, 1))) << label;
    expect_same_screens(whole, bytes, kRows - 2, kCols + 7, label + " (resized, then fed)");
}

TEST(TerminalScreenTest, LongTextRunsLandAsFedByteByByte) {
    const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789 #$%&";
    const std::string wide_text = "r\xC3\xA9sum\xC3\xA9 \xE2\x86\x92 na\xC3\xAFve \xCE\xB1\xCE\xB2\xCE\xB3 "
                                  "\xD0\xB4\xD0\xB0 \xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80 \xE2\x96\x91\xE2\x96\x93 "
                                  "\xC2\xBD\xC2\xB1 \xE2\x80\x94 \xE2\x80\xA6 ok";
    // Soft hyphen, no-break space, zero width space and joiner, line
    // separator, a combining mark, wide angle brackets and a star, a letter
    // past the ranges taken, among plain text.
    const std::string odd_text = "ab\xC2\xAD cd\xC2\xA0" "ef\xE2\x80\x8Bgh\xE2\x80\x8D ij\xE2\x80\xA8kl \xCD\x85mn "
                                 "\xE2\x8C\xA9op\xE2\x8C\xAA \xE2\xAD\x90 qr\xE3\x81\x82st \xD6\x91uv wxyz";
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"wrapping and scrolling", text + text + "\r\n" + text + "\n" + text + text + text},
        {"from the middle of a row", "\x1b[3;7H" + text + "\x1b[1;19H" + text},
        {"insert mode", text + "\x1b[2;3H\x1b[4h" + text + "\x1b[4l" + text},
        {"autowrap off", "\x1b[?7l" + text + "\r\n" + text + "\x1b[?7h" + text},
        {"origin mode in a region", "\x1b[2;4r\x1b[?6h" + text + "\x1b[5;1H" + text + "\x1b[?6l" + text + "\x1b[r"},
        {"origin mode with margins",
         "\x1b[?69h\x1b[3;12s\x1b[2;5r\x1b[?6h" + text + "\x1b[1;2H" + text + "\x1b[?6l\x1b[?69l" + text},
        {"margins without origin mode", "\x1b[?69h\x1b[4;10s\x1b[1;1H" + text + "\x1b[?69l"},
        {"cursor restored below a region in origin mode",
         "\x1b[6;1H\x1b" "7\x1b[2;3r\x1b[?6h\x1b" "8" + text + "\x1b[?6l\x1b[r"},
        {"origin mode set beside other modes",
         "\x1b[2;3r\x1b[6;1H\x1b[?1048;6h\x1b" "8" + text + "\x1b[?6;25l\x1b[6;1H\x1b[?25;6h\x1b[?1048;6h\x1b" "8" +
             text + "\x1b[?6;1049h" + text + "\x1b[?6;1049l" + text + "\x1b[r"},
        {"double width and height lines", "\x1b#6" + text + "\r\n\x1b#3" + text + "\r\n\x1b#4" + text + "\r\n\x1b#5" + text},
        {"protected text and selective erase",
         "\x1b[1\"q" + text + "\x1b[0\"q" + text + "\x1b[1;5H\x1b[?2K\x1b[?J" + text},
        {"british and special graphics sets",
         "\x1b(A" + text + "\x1b(B" + text + "\x1b)0\x0e" + text + "\x0f" + text},
        {"single shifts", "\x1b*0\x1b+A\x1bN" + text + "\x1bO" + text + "\x1bn" + text + "\x1b(B\x0f" + text},
        {"a combining mark after a run", text + "\xCC\x81" + text.substr(0, 19) + "\xCC\x81\r\n" + text + "e\xCC\x81"},
        {"renditions between runs",
         "\x1b[1;31m" + text + "\x1b[0;7m" + text + "\x1b[38;2;1;2;3;48;5;99m" + text + "\x1b[0m"},
        {"repeat after a run", text + "\x1b[5b" + text + "\x1b[b"},
        {"over wide characters", "\xE7\x95\x8C\xE7\x95\x8C\xE7\x95\x8C\x1b[1;2H" + text},
        {"tabs, backspaces and returns", text + "\tabcdefghijklmnop\b\b\bqrstuvwxyzabcdef\rABCDEFGHIJKLMNOPQRST"},
        {"tab stops of the program's own", "\x1b[3g\x1b[1;3H\x1bH\x1b[1;17H\x1bH\r" + text + text + "\x1b[3g" + text},
        {"alternate screen", "\x1b[?1049h" + text + text + "\x1b[?1049l" + text},
        {"screen reverse mode", "\x1b[?5h" + text + "\x1b[?5l" + text},
        {"queries between runs", text + "\x1b[6n" + text + "\x1b[?6h\x1b[6n" + text + "\x1b[c"},
        {"run ending at the last column",
         "\x1b[1;9H" + text.substr(0, 12) + "X\x1b[2;1H" + text.substr(0, 20) + "Y\x1b[4;1H" + text.substr(0, 19) +
             "\x1b[?7l\x1b[5;1H" + text.substr(0, 20) + "Z"},
        {"cursor inside left and right margins",
         "\x1b[?69h\x1b[3;15s\x1b[2;5H" + text + "\x1b[1;14H" + text + "\x1b[?7l\x1b[5;4H" + text +
             "\x1b[?7h\x1b[1;17H" + text + "\x1b[?69l"},
        {"scrolling in a region near the bottom",
         "\x1b[2;6r\x1b[6;1H" + text + text + "\x1b[r\x1b[6;3H" + text + text + "\x1b[5;1H\x1b[2S\x1b[1T" + text},
        {"renditions and erase with a background",
         "\x1b[7m" + text + "\x1b[0;4m" + text + "\x1b[21m" + text + "\x1b[0;1;2;3;5;9;33;44m" + text +
             "\x1b[0;48;5;22m\x1b[K\x1b[3;5H\x1b[2X\x1b[1J\x1b[2;1H\x1b[4P" + text + "\x1b[0;8m" + text + "\x1b[0m"},
        {"after an incomplete UTF-8 sequence",
         "\xE7\x95" + text + "\xF0\x9F\x98" + text + "\xC3" + text + "\x95\x95" + text + "\xE7\x95\x8C" + text},
        // Split in halves just after the incomplete sequence.
        {"a feed ending in an incomplete UTF-8 sequence", text + "\xE7\x95" + text + "ab"},
        {"strings with long text in them",
         "\x1b]0;" + text + "\x07" + text + "\x1b]8;;https://example.com/" + text + "\x1b\\" + text + "\x1b]8;;\x1b\\" +
             "\x1bP" + text + "\x1b\\" + text + "\x1b_" + text + "\x1b\\\x1b^" + text + "\x1b\\\x1bX" + text +
             "\x1b\\" +
             "\x1b]2;" + text + "\x18" + text + "\x1b[3" + "\x1a" + text},
        {"protected text overwritten and erased",
         "\x1b[1\"q" + text + "\x1b[0\"q\x1b[1;3H" + text + "\x1b[1;1H\x1b[?K\x1b[2;1H\x1b[K\x1b[?2J" + text},
        // Text past ASCII: Latin, Greek and Cyrillic letters, punctuation,
        // arrows, box drawing and blocks in runs with ASCII.
        {"text past ASCII, wrapping and scrolling",
         wide_text + wide_text + "\r\n" + wide_text + "\n" + wide_text + wide_text + wide_text},
        {"text past ASCII from the middle of a row", "\x1b[3;7H" + wide_text + "\x1b[1;19H" + wide_text},
        {"text past ASCII at the bottom line, in lines", "\x1b[6;1H" + wide_text + "\r\n" + wide_text.substr(0, 30) +
                                                            "\r\n" + wide_text + "\r\n\r\n" + wide_text},
        {"text past ASCII in a scroll region",
         "\x1b[2;4r\x1b[4;1H" + wide_text + "\r\n" + wide_text + "\n\r" + wide_text + "\x1b[r" + wide_text},
        {"text past ASCII in origin mode with margins",
         "\x1b[?69h\x1b[3;12s\x1b[2;5r\x1b[?6h" + wide_text + "\x1b[1;2H" + wide_text + "\x1b[?6l\x1b[?69l" + wide_text},
        {"text past ASCII in insert mode and without autowrap",
         wide_text + "\x1b[2;3H\x1b[4h" + wide_text + "\x1b[4l\x1b[?7l" + wide_text + "\x1b[?7h" + wide_text},
        {"text past ASCII on double width lines", "\x1b#6" + wide_text + "\r\n\x1b#3" + wide_text + "\r\n" + wide_text},
        {"text past ASCII in other character sets",
         "\x1b(A" + wide_text + "\x1b(B\x1b)0\x0e" + wide_text + "\x0f\x1bN" + wide_text},
        {"combining marks after and inside runs past ASCII",
         wide_text + "\xCC\x81" + wide_text.substr(0, 23) + "\xCC\x81\xCC\x82 tail " + wide_text + "\xE2\x83\x90"},
        {"repeat of a character past ASCII", wide_text + "\x1b[4b" + wide_text.substr(0, 20) + "\xC3\xA9\x1b[b"},
        {"characters the emulator does not put as plain ones in runs", odd_text + odd_text + "\r\n" + odd_text},
    };
    for (const auto& c : cases) {
        expect_same_as_byte_by_byte(c.stream, c.name);
        if (HasFatalFailure()) return;
    }
    const std::vector<std::string> pieces = {
        "\r\n", "\n", "\r", "\t", "\b", "\xE7\x95\x8C", "\xCC\x81", "\x1b[31m", "\x1b[7m", "\x1b[0m", "\x1b[H",
        "\x1b[3;9H", "\x1b[2A", "\x1b[5C", "\x1b[K", "\x1b[2J", "\x1b[2L", "\x1b[3@", "\x1b[2P", "\x1b[2;5r", "\x1b[r",
        "\x1b[?6h", "\x1b[?6l", "\x1b[?69h\x1b[3;14s", "\x1b[?69l", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l",
        "\x1b" "7", "\x1b" "8", "\x1b#6", "\x1b#5", "\x1b(A", "\x1b(B", "\x1b(0", "\x1bN", "\x1b[1\"q", "\x1b[0\"q",
        "\x1b[?2K", "\x1b[?1049h", "\x1b[?1049l", "\x1b[4b", "\x1bH", "\x1b[g", "\x1b[3g",
    };
    // Forty random streams of text runs and pieces; a run's characters are
    // past ASCII one time in four when `characters` holds some.
    auto random_streams = [&](const std::vector<std::string>& among, const std::vector<std::string>& characters,
                              std::string_view label) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed);
            std::string stream;
            for (int i = 0; i < 60; ++i) {
                if (rng() % 2 == 0) {
                    const std::size_t length = 1 + rng() % 50;
                    for (std::size_t k = 0; k < length; ++k) {
                        if (!characters.empty() && rng() % 4 == 0) stream += characters[rng() % characters.size()];
                        else stream.push_back(static_cast<char>(' ' + rng() % 95));
                    }
                } else {
                    stream += among[rng() % among.size()];
                }
            }
            expect_same_as_byte_by_byte(stream, fmt::format("seed {}{}", seed, label));
            if (HasFatalFailure()) return;
        }
    };
    random_streams(pieces, {}, "");
    if (HasFatalFailure()) return;
    // Text of characters past ASCII as well among the same pieces, but for
    // the British set: the emulator reads ASCII that comes after UTF-8 in the
    // same write as UTF-8, without the set's pound sign.
    std::vector<std::string> other_pieces = pieces;
    std::erase(other_pieces, std::string("\x1b(A"));
    random_streams(other_pieces,
                   {"\xC3\xA9", "\xE2\x86\x92", "\xCE\xA9", "\xD0\x96", "\xE2\x94\x80", "\xC2\xAD", "\xCC\x81",
                    "\xE7\x95\x8C", "\xE2\x8C\xA9"},
                   " past ASCII");
}

TEST(TerminalScreenTest, QueriesAreAnswered) {
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    screen.feed("ab\x1b[6n");
    EXPECT_EQ(screen.take_answers(), "\x1b[1;3R");
    EXPECT_EQ(screen.take_answers(), "");
}

// A status request the emulator does not know made it format an answer from
// a missing argument (found by the terminal screen fuzz target); it is
// answered as invalid, and the known ones as before.
TEST(TerminalScreenTest, StatusRequestsAreAnswered) {
    struct Case {
        std::vector<std::string> writes;
        std::string answer;
        std::string row;
    };
    const Case cases[] = {
        {{"\x1bP$q\x81\x1b\\x"}, "\x1bP0$r\x1b\\", "x"},
        {{"\x1bP$qzz\x07x"}, "\x1bP0$r\x1b\\", "x"},
        {{"\x1bP$q", "m", "zz" + std::string(40, 'q'), "\x1b\\x"}, "\x1bP0$r\x1b\\", "x"},
        {{"\x1bP$q\x18x"}, "", "x"},
        {{"\x1bP$qm\x1b", "\\x"}, "\x1bP1$rm\x1b\\", "x"},
        {{"\x1b[3;5r\x1bP$", "qr\x1b\\x"}, "\x1bP1$r3;5r\x1b\\", "x"},
        {{"\x1bP$q\"q\x1b\\x"}, "\x1bP1$r2\"q\x1b\\", "x"},
        // Other device control strings are the emulator's, however long.
        {{"\x1bPq#0;2;0;0;0" + std::string(100, '~') + "\x1b\\x"}, "", "x"},
        {{"\x1b P$q\x81\x1b\\x"}, "\x1bP0$r\x1b\\", "x"},
        // The emulator reads a request without NUL, DEL and the controls it runs.
        {{std::string("\x1bP\0$q9\x1b\\x", 9)}, "\x1bP0$r\x1b\\", "x"},
        {{"\x1bP$\x7fq\rm\x1b\\x"}, "\x1bP1$rm\x1b\\", "x"},
        {{"\x1bP" + std::string(5000, '\0') + "$q9\x1b\\x"}, "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.writes));
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        for (const auto& write : c.writes) EXPECT_TRUE(screen.feed(write));
        EXPECT_EQ(screen.take_answers(), c.answer);
        EXPECT_EQ(copy_of(screen).row_text(0), c.row);
    }
}

// A control, NUL or DEL between a string's ESC and its backslash made the
// emulator read the string's length as -1 and format an answer from what
// lay past it (found by the terminal screen fuzz target); the control runs
// before the ESC, and the string ends as without it.
TEST(TerminalScreenTest, AControlBeforeAStringsEndKeepsTheString) {
    struct Case {
        std::vector<std::string> writes;
        std::string answer;
        std::uint16_t row;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {{"\x1bP$qm\x1b" + nul + "\\x"}, "\x1bP1$rm\x1b\\", 0},
        {{"\x1bP$qm\x1b\x7f\\x"}, "\x1bP1$rm\x1b\\", 0},
        {{"\x1bP$qm\x1b\x07\\x"}, "\x1bP1$rm\x1b\\", 0},
        {{"\x1bP$qm\x1b\r" + nul + "\x7f\\x"}, "\x1bP1$rm\x1b\\", 0},
        {{"\x1bP$qm\x1b", nul, "\\x"}, "\x1bP1$rm\x1b\\", 0},
        {{"\x1bP$qm", "\x1b" + nul, "\\x"}, "\x1bP1$rm\x1b\\", 0},
        {{"\x1bP$qzz\x1b" + nul + "\\x"}, "\x1bP0$r\x1b\\", 0},
        // The line feed still runs, before the string's end.
        {{"\x1b]0;title\x1b\n\\x"}, "", 1},
        {{"\x1b]0;title\x1b" + nul + "\\x\x1b[6n"}, "\x1b[1;2R", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.writes));
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        for (const auto& write : c.writes) EXPECT_TRUE(screen.feed(write));
        EXPECT_EQ(screen.take_answers(), c.answer);
        EXPECT_EQ(copy_of(screen).row_text(c.row), "x");
    }
}

TEST(TerminalScreenTest, ReaderFeedsUntilTheEndCloses) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    std::string answers;
    std::thread reader([&] { run_terminal_reader(pipe_fds[0], -1, screen, [&](std::string a) { answers += a; }); });
    const std::string text = numbered_lines(40) + "done\x1b[6n";
    ASSERT_EQ(::write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(pipe_fds[1]);
    reader.join();
    ::close(pipe_fds[0]);
    EXPECT_EQ(copy_of(*screen).row_text(27), "done");
    EXPECT_EQ(answers, "\x1b[28;5R");
}

TEST(TerminalScreenTest, ReaderStopsWhenWoken) {
    int data[2];
    int wake[2];
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(wake), 0);
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    std::thread reader([&] { run_terminal_reader(data[0], wake[0], screen, nullptr); });
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    reader.join();
    for (int fd : {data[0], data[1], wake[0], wake[1]}) ::close(fd);
}

// A program printing in small writes: the writes that come after a read all
// reach the screen, and the waker ends the reader in its wait after a
// gathered read.
TEST(TerminalScreenTest, ReaderTakesInSmallWritesAndStopsWhenWokenWhileGathering) {
    int data[2];
    int wake[2];
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(wake), 0);
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    const std::string first = "first\r\n";
    const std::string line(70, 'x');
    std::string gathered;
    while (gathered.size() < kTerminalGatherBelow + 100) gathered += line + "\r\n";
    int reads = 0;
    bool ended = false;
    auto put = [&](const std::string& bytes) {
        ASSERT_EQ(::write(data[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    put(first);
    std::thread reader([&] {
        run_terminal_reader(data[0], wake[0], screen, nullptr, [&](bool end) {
            if (end) {
                ended = true;
                return;
            }
            // Runs on the reader thread: these writes wait in the pipe for its next read.
            if (++reads == 1) {
                put(gathered.substr(0, gathered.size() / 2));
                put(gathered.substr(gathered.size() / 2) + "last");
            } else if (screen->snapshot().ends_with("last")) {
                ASSERT_EQ(::write(wake[1], "x", 1), 1);
            }
        });
    });
    reader.join();
    EXPECT_FALSE(ended);
    EXPECT_GE(reads, 2);
    const auto copy = copy_of(*screen);
    EXPECT_EQ(copy.row_text(kTerminalStartRows - 1), "last");
    EXPECT_EQ(copy.row_text(kTerminalStartRows - 2), line);
    for (int fd : {data[0], data[1], wake[0], wake[1]}) ::close(fd);
}

// True while thread `tid` of this process sleeps in poll with `timeout` milliseconds.
bool polls_with_timeout(pid_t tid, int timeout) {
    return vantoril::test::sleeping_poll_timeout(std::to_string(tid)) == timeout;
}

// Output that comes while the reader waits to gather a slow program's writes
// waits unread until then (here past the test's end: the waker ends it); a
// program that printed at least kTerminalGatherSlow at once is read without
// such waits, so its next small write shows at once; and output that is
// already waiting after a small read is taken in without a wait.
TEST(TerminalScreenTest, ReaderGathersOnlyWhileTheProgramPrintsSlowly) {
    constexpr int kGatherMs = 600'000;
    struct Case {
        const char* name;
        std::size_t first_bytes;
        bool more_before_the_wait;  // "more" is written on the reader's thread after its first read
        bool shown_at_once;
    };
    const Case cases[] = {
        {"a small first write", 100, false, false},
        {"a large first write", kTerminalGatherSlow + 100, false, true},
        {"a small first write, more already waiting", 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int data[2];
        int wake[2];
        ASSERT_EQ(::pipe(data), 0);
        ASSERT_EQ(::pipe(wake), 0);
        auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        const std::string first = numbered_lines(2000).substr(0, c.first_bytes - 2) + "\r\n";
        ASSERT_EQ(::write(data[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
        const int first_reads = static_cast<int>((first.size() + 4095) / 4096);
        std::atomic<int> reads{0};
        std::atomic<pid_t> reader_tid{0};
        std::thread reader([&] {
            reader_tid = static_cast<pid_t>(::syscall(SYS_gettid));
            run_terminal_reader(data[0], wake[0], screen, nullptr, [&](bool end) {
                if (end) return;
                if (++reads == first_reads && c.more_before_the_wait) {
                    ASSERT_EQ(::write(data[1], "more", 4), 4);
                }
            }, kTerminalYieldMilliseconds, kGatherMs);
        });
        ASSERT_TRUE(vantoril::test::wait_until([&] { return reads.load() >= first_reads; }));
        if (!c.more_before_the_wait) {
            // Written once the reader sleeps in its gathering wait, or reads on without one.
            if (!c.shown_at_once)
                ASSERT_TRUE(vantoril::test::wait_until([&] { return polls_with_timeout(reader_tid, kGatherMs); }));
            ASSERT_EQ(::write(data[1], "more", 4), 4);
        }
        if (c.shown_at_once) ASSERT_TRUE(vantoril::test::wait_until([&] { return screen->snapshot().ends_with("more"); }));
        ASSERT_EQ(::write(wake[1], "x", 1), 1);
        reader.join();
        if (!c.shown_at_once) {
            EXPECT_EQ(reads.load(), first_reads);
            EXPECT_FALSE(screen->snapshot().ends_with("more"));
        }
        for (int fd : {data[0], data[1], wake[0], wake[1]}) ::close(fd);
    }
}

// A program that goes on printing slowly: once a gathering wait has passed,
// a small read waits again even when more is already waiting (one wake-up for
// several writes); after a pause longer than such a wait, what is already
// waiting behind the first read is taken in at once.
TEST(TerminalScreenTest, ReaderGathersOnWhileOutputKeepsComingAndAnewAfterAPause) {
    constexpr int kGatherMs = 1000;
    int data[2];
    int wake[2];
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(wake), 0);
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    auto put = [&](std::string_view bytes) {
        ASSERT_EQ(::write(data[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    std::atomic<int> reads{0};
    std::atomic<pid_t> reader_tid{0};
    put("first\r\n");
    std::thread reader([&] {
        reader_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        run_terminal_reader(data[0], wake[0], screen, nullptr, [&](bool end) {
            if (end) return;
            // On the reader's thread, so these wait before its next look.
            const int n = ++reads;
            if (n == 2) put("third\r\n");
            if (n == 4) put("fifth");
        }, kTerminalYieldMilliseconds, kGatherMs);
    });
    const auto gathering_after = [&](int at_least) {
        return vantoril::test::wait_until(
            [&] { return reads.load() >= at_least && polls_with_timeout(reader_tid, kGatherMs); });
    };
    // The first read gathers; "second" comes during that wait.
    ASSERT_TRUE(gathering_after(1));
    EXPECT_EQ(reads.load(), 1);
    put("second\r\n");
    // Read once the wait has passed: "third", written behind it, waits for the next gathering wait.
    ASSERT_TRUE(gathering_after(2));
    EXPECT_EQ(reads.load(), 2) << "the reader took in what came behind a small read at once";
    // "third" is read after that wait; then the reader sleeps until output comes.
    ASSERT_TRUE(vantoril::test::wait_until([&] { return reads.load() == 3 && polls_with_timeout(reader_tid, -1); }));
    // The program pauses: the reader sleeps on for longer than a gathering wait; then it prints again.
    const auto asleep_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        return polls_with_timeout(reader_tid, -1) &&
               std::chrono::steady_clock::now() - asleep_since > std::chrono::milliseconds(kGatherMs + 200);
    }));
    put("fourth\r\n");
    ASSERT_TRUE(gathering_after(4));
    EXPECT_EQ(reads.load(), 5) << "after a pause the reader waited before taking in what was there";
    EXPECT_TRUE(screen->snapshot().ends_with("fifth"));
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    reader.join();
    for (int fd : {data[0], data[1], wake[0], wake[1]}) ::close(fd);
}

// A program printing as fast as it is read, while agents' tool calls wait on
// the window: after a full read the reader waits before it takes in more (here
// for far longer than the test), and its waker still ends it in that wait.
// With no call waiting it takes in everything at once.
TEST(TerminalScreenTest, ReaderWaitsBetweenFullReadsWhileToolCallsWait) {
    for (const bool calls : {true, false}) {
        SCOPED_TRACE(calls ? "calls waiting" : "no call waiting");
        int data[2];
        int wake[2];
        ASSERT_EQ(::pipe(data), 0);
        ASSERT_EQ(::pipe(wake), 0);
        auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        const std::string flood = numbered_lines(2000).substr(0, 3 * 4096 - 4) + "last";
        ASSERT_EQ(::write(data[1], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
        base::CallsWaiting waiting;
        waiting.set(calls);
        std::atomic<int> reads{0};
        std::thread reader([&] {
            run_terminal_reader(data[0], wake[0], screen, nullptr, [&](bool end) {
                if (!end) ++reads;
            }, calls ? 600'000 : kTerminalYieldMilliseconds);
        });
        if (calls) {
            ASSERT_TRUE(vantoril::test::wait_until([&] { return reads.load() == 1; }));
            int unread = 0;
            ASSERT_EQ(::ioctl(data[0], FIONREAD, &unread), 0);
            EXPECT_EQ(unread, static_cast<int>(flood.size()) - 4096) << "the reader went on reading";
        } else {
            ASSERT_TRUE(vantoril::test::wait_until([&] { return screen->snapshot().ends_with("last"); }));
        }
        ASSERT_EQ(::write(wake[1], "x", 1), 1);
        reader.join();
        EXPECT_EQ(reads.load(), calls ? 1 : 3);
        for (int fd : {data[0], data[1], wake[0], wake[1]}) ::close(fd);
    }
}

// A descriptor that does not block (as a pseudo-terminal's) is read again at
// once while a program prints fast: all of its output lands, and the waker
// still ends the reader while output keeps coming.
TEST(TerminalScreenTest, NonBlockingReaderTakesFastOutputAndEndsOnItsWaker) {
    int data[2];
    int wake[2];
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(wake), 0);
    for (int fd : {data[0], data[1]}) ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    std::atomic<bool> stop{false};
    std::atomic<bool> shown{false};
    // The printer: a flood that ends in "last"; once it is shown, lines until the test ends.
    std::thread printer([&] {
        const std::string flood = numbered_lines(3000) + "last";
        const std::string more = "more output\r\n";
        for (std::size_t at = 0; at < flood.size() && !stop;) {
            const ssize_t wrote = ::write(data[1], flood.data() + at, flood.size() - at);
            if (wrote > 0) at += static_cast<std::size_t>(wrote);
            else std::this_thread::yield();
        }
        while (!shown && !stop) std::this_thread::yield();
        while (!stop) {
            if (::write(data[1], more.data(), more.size()) < 0) std::this_thread::yield();
        }
    });
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        run_terminal_reader(data[0], wake[0], screen, nullptr, [&](bool end) {
            if (end) ended = true;
        });
    });
    const bool landed = vantoril::test::wait_until([&] { return screen->snapshot().ends_with("line 2999\nlast"); });
    shown = true;
    EXPECT_TRUE(landed);
    // The waker ends the reader while output keeps coming.
    EXPECT_TRUE(vantoril::test::wait_until([&] { return screen->snapshot().ends_with("more output"); }));
    EXPECT_EQ(::write(wake[1], "x", 1), 1);
    reader.join();
    stop = true;
    printer.join();
    EXPECT_FALSE(ended);
    for (int fd : {data[0], data[1], wake[0], wake[1]}) ::close(fd);
}

}  // namespace
}  // namespace vantoril::terminal
