// The screen against libvterm's own screen layer fed the same bytes: every
// visible cell and every scrollback line must come out the same.
#include <vterm.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "terminal/terminal_screen.h"

namespace vantoril::terminal {
namespace {

// Both sides get this same limit, so they drop their oldest line at the same moment. It is small
// enough for the longer cases to overflow it.
constexpr std::size_t kPeerScrollback = 60;

// The default check has to come first: libvterm marks a default colour with a flag on a value that
// is otherwise an ordinary indexed or RGB colour, and would pass for one below.
TerminalColor peer_color(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return {};
    if (VTERM_COLOR_IS_INDEXED(&color)) return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// `screen_reverse`: the screen's reverse mode (DECSCNM), which libvterm adds
// to every cell's reverse video.
TerminalCell peer_cell(const VTermScreenCell& raw, bool screen_reverse) {
    // The style stays at its default, because the comparisons in these tests leave it out.
    TerminalCell cell;
    // libvterm puts this value in the second cell of a wide character. That cell keeps empty text
    // here and is told from an erased one by the flag alone.
    if (raw.chars[0] == 0xFFFFFFFFu) {
        cell.wide_continuation = true;
    } else {
        std::string text;
        // The list holds the base character and its combining marks and ends at a zero, or at the
        // array's end when full. An "e" with U+0301 becomes one text of three bytes; an erased
        // cell gives empty text.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) base::append_utf8(text, raw.chars[i]);
        cell.text = CellText(text);
        cell.wide = raw.width == 2;
    }
    cell.fg = peer_color(raw.fg, true);
    cell.bg = peer_color(raw.bg, false);
    // libvterm erases with the pen's reverse video; xterm, and the screen, without.
    cell.inverse = raw.chars[0] != 0 ? raw.attrs.reverse != 0 : screen_reverse;
    return cell;
}

// libvterm with its screen layer and a plain scrollback list.
class PeerScreen {
public:
    // The callbacks are registered before the reset so that what the reset reports arrives too.
    // Without the alternate screen enabled, the screen layer would have no second buffer for the
    // 1049 sequences.
    PeerScreen(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_set_callbacks(screen_, &kCallbacks, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    // The screen layer belongs to the VTerm and goes with it.
    ~PeerScreen() { vterm_free(vt_); }
    // The callbacks hold this object's address and vt_ is freed once, so a copy would break both.
    PeerScreen(const PeerScreen&) = delete;
    PeerScreen& operator=(const PeerScreen&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // As the screen does it: a resize also resets the scroll region. False
    // when libvterm's own screen moved the cursor above the screen (it does
    // so on a shrink when rows below the cursor are written), where it is no
    // reference any more.
    bool resize(int rows, int cols) {
        // This can call push() or pop() before it returns, as rows leave or come back at the top.
        vterm_set_size(vt_, rows, cols);
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
        if (cursor.row < 0) return false;
        // Resetting the region also homes the cursor, so its place is read first and set again
        // after. Positions count from zero and the sequence from one: 4,7 is sent as 5;8.
        feed(fmt::format("\x1b[r\x1b[{};{}H", cursor.row + 1, cursor.col + 1));
        rows_ = rows;
        cols_ = cols;
        return true;
    }

    TerminalCell cell(int row, int col) const {
        VTermScreenCell raw{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &raw);
        return peer_cell(raw, reverse_);
    }
    // Oldest line first, newest last.
    const std::deque<std::vector<TerminalCell>>& scrollback() const { return lines_; }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    // libvterm calls this when a line leaves the top of the screen. The line is kept twice:
    // converted for the comparisons, with the reverse mode of this moment, and raw for pop() to
    // hand back.
    static int push(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<PeerScreen*>(user);
        std::vector<TerminalCell> line;
        for (int col = 0; col < cols; ++col) line.push_back(peer_cell(cells[col], self->reverse_));
        self->lines_.push_back(std::move(line));
        self->raw_.emplace_back(cells, cells + cols);
        // The 61st line drops the oldest of both lists, which must stay the same length and order.
        if (self->lines_.size() > kPeerScrollback) {
            self->lines_.pop_front();
            self->raw_.pop_front();
        }
        return 1;
    }
    // Gives the newest line back when the screen grows taller; 0 tells libvterm there is none. The
    // line may have been stored at another width: a longer one is cut, a shorter one filled with
    // blanks in the default colours.
    static int pop(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<PeerScreen*>(user);
        if (self->raw_.empty()) return 0;
        const auto& line = self->raw_.back();
        VTermScreenCell blank{};
        vterm_state_get_default_colors(vterm_obtain_state(self->vt_), &blank.fg, &blank.bg);
        blank.width = 1;
        for (int col = 0; col < cols; ++col) {
            cells[col] = static_cast<std::size_t>(col) < line.size() ? line[static_cast<std::size_t>(col)] : blank;
        }
        // A wide character whose second half was cut off can't stand in the last column. One
        // stored in columns 15 and 16 and taken back at 16 columns becomes a blank.
        if (cols > 0 && cells[cols - 1].width > 1) cells[cols - 1] = blank;
        // Only now, because `line` refers to this entry.
        self->raw_.pop_back();
        self->lines_.pop_back();
        return 1;
    }
    // Only the reverse mode is kept, for peer_cell(); the other properties are accepted and
    // dropped.
    static int set_property(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_REVERSE) static_cast<PeerScreen*>(user)->reverse_ = value->boolean != 0;
        return 1;
    }
    // The entries go by position: the fourth is the property callback, the seventh and eighth are
    // scrollback push and pop. libvterm skips the null ones.
    static constexpr VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, &set_property, nullptr, nullptr,
                                                        &push,   &pop};

    VTerm* vt_;
    VTermScreen* screen_;
    int rows_;
    int cols_;
    std::deque<std::vector<TerminalCell>> lines_;
    std::deque<std::vector<VTermScreenCell>> raw_;
    bool reverse_ = false;
};

std::string describe(const TerminalCell& c) {
    return fmt::format("'{}' fg {}:{} bg {}:{} inv {} wide {} cont {}", c.text.view(), static_cast<int>(c.fg.kind), c.fg.index,
                       static_cast<int>(c.bg.kind), c.bg.index, c.inverse, c.wide, c.wide_continuation);
}

// Leaves at the first differing cell, but an ASSERT ends only this function, so the caller has to
// ask for a fatal failure itself.
void expect_same(TerminalScreen& ours, const PeerScreen& peer, const std::string& label) {
    auto copy = ours.copy_at(0);
    ASSERT_TRUE(copy.ok()) << label;
    const VTermPos cursor = peer.cursor();
    EXPECT_EQ(copy->cursor_row, cursor.row) << label;
    EXPECT_EQ(copy->cursor_col, cursor.col) << label;
    for (int row = 0; row < copy->rows; ++row) {
        for (int col = 0; col < copy->cols; ++col) {
            const TerminalCell expected = peer.cell(row, col);
            const TerminalCell& got = copy->cell(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col));
            // A wide character's second cell keeps the look of what was there
            // before, which is not drawn: erased, it lost reverse video here.
            const bool same = got.text == expected.text && got.fg == expected.fg && got.bg == expected.bg &&
                              (got.inverse == expected.inverse || expected.wide_continuation) &&
                              got.wide == expected.wide && got.wide_continuation == expected.wide_continuation;
            ASSERT_TRUE(same) << label << " at " << row << "," << col << ": ours " << describe(got) << ", libvterm "
                              << describe(expected);
        }
    }
    // Scrollback lines, newest first, as far as both keep them.
    const auto& lines = peer.scrollback();
    const std::size_t kept = std::min<std::size_t>(lines.size(), copy->rows);
    auto back = ours.copy_at(kept);
    ASSERT_TRUE(back.ok()) << label;
    ASSERT_EQ(back->scrollback, kept) << label;
    for (std::size_t r = 0; r < kept; ++r) {
        const auto& line = lines[lines.size() - kept + r];
        // Lines keep the width they were pushed with, so after a resize only the columns both have
        // are compared.
        for (std::size_t col = 0; col < line.size() && col < back->cols; ++col) {
            const TerminalCell& got = back->cell(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(col));
            ASSERT_EQ(got.text, line[col].text) << label << " scrollback row " << r << " col " << col;
            ASSERT_EQ(got.fg, line[col].fg) << label << " scrollback row " << r << " col " << col;
            if (!line[col].wide_continuation) {
                ASSERT_EQ(got.inverse, line[col].inverse) << label << " scrollback row " << r << " col " << col;
            }
        }
    }
}

// Either a write or a resize: with rows set, the bytes are not sent.
struct Step {
    std::string bytes;
    int rows = 0;  // a resize when not 0
    int cols = 0;
};

// Compares after every step and not just at the end, so the label names the first step at which
// the two part.
void run_steps(const std::vector<Step>& steps, const std::string& label) {
    TerminalScreen ours(10, 24, kPeerScrollback);
    PeerScreen peer(10, 24);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.rows != 0) {
            ASSERT_TRUE(ours.resize(static_cast<std::uint16_t>(step.rows), static_cast<std::uint16_t>(step.cols)).ok());
            if (!peer.resize(step.rows, step.cols)) {
                // The peer can't be compared any more, so only our own cursor is checked and the
                // sequence ends early.
                const auto copy = ours.copy();
                ASSERT_TRUE(copy.ok()) << label;
                EXPECT_LT(copy->cursor_row, copy->rows) << label;
                return;
            }
        } else {
            ASSERT_TRUE(ours.feed(step.bytes));
            peer.feed(step.bytes);
        }
        expect_same(ours, peer, fmt::format("{} step {}", label, i));
        // Without this the loop would go on with screens that already differ.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Each line ends in a line break, so the cursor ends on an empty row: 35 lines on 10 rows make 36
// rows, of which 26 scroll off.
std::string lines(int count, const std::string& prefix = "line") {
    std::string out;
    for (int i = 0; i < count; ++i) out += fmt::format("{} {}\r\n", prefix, i);
    return out;
}

TEST(TerminalScreenPeerTest, NamedSequences) {
    // Each inner brace is one step, with a comparison after it, so splitting a write adds a check.
    // Some literals are split, as before "cd", because a \x escape takes in all hex digits that
    // follow it.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"scrolling text", {{lines(35)}}},
        {"wide and combining characters",
         {{"\xE7\x95\x8C\xE7\x95\x8C e\xCC\x81 x\r\n"}, {"ab\xE7\x95\x8C" "cd\r\n"}, {"\x1b[1;2H!"}, {lines(12)}}},
        {"wide character cut by a narrow one", {{"\xE7\x95\x8C\xE7\x95\x8C\x1b[1;2Hz"}, {lines(11)}}},
        {"colours and reverse",
         {{"\x1b[31mred\x1b[44mblue\x1b[7mrev\x1b[38;5;200m idx\x1b[38;2;1;2;3m rgb\x1b[0m plain\r\n"},
          {"\x1b[41m\x1b[2K erased in colour\r\n"},
          {lines(12)}}},
        {"scroll region", {{"\x1b[3;7r"}, {lines(20, "r")}, {"\x1b[r"}, {lines(12, "s")}}},
        {"region at the top", {{"\x1b[1;6r\x1b[6;1H"}, {lines(9, "t")}}},
        {"insert and delete lines and characters",
         {{lines(8)}, {"\x1b[2;1H\x1b[2L\x1b[4;1H\x1b[1M\x1b[5;3H\x1b[4@XY\x1b[6;2H\x1b[3P"}, {lines(6)}}},
        {"scroll up and down", {{lines(9)}, {"\x1b[3S"}, {"\x1b[2T"}, {"\x1bM\x1bM"}, {"\x1b[10;1H\n\n"}}},
        {"erase display and line", {{lines(8)}, {"\x1b[3;4H\x1b[0J"}, {"\x1b[1;5H\x1b[1K"}, {"\x1b[2J"}}},
        {"alternate screen",
         {{lines(5)}, {"\x1b[?1049h"}, {"alt text\r\n"}, {lines(14, "a")}, {"\x1b[?1049l"}, {lines(3, "b")}}},
        {"screen reverse mode", {{"text\x1b[?5h"}, {"more\x1b[?5l"}}},
        {"selective erase", {{"\x1b[1\"qprot\x1b[0\"q plain\x1b[1;1H\x1b[?2K"}}},
        {"wrap at the edge", {{std::string(60, 'w') + "\r\n" + std::string(24, 'x') + "y\r\n"}}},
        {"shorter and taller",
         {{lines(14)}, {"", 6, 24}, {lines(2, "n")}, {"", 12, 24}, {"", 12, 40}, {lines(3, "m")}, {"", 4, 10}}},
        {"shorter with blank rows below the cursor", {{lines(3)}, {"", 5, 24}, {"", 9, 24}}},
        {"resize on the alternate screen", {{lines(12)}, {"\x1b[?1049halt"}, {"", 6, 20}, {"\x1b[?1049l"}, {"", 11, 24}}},
    };
    for (const auto& c : cases) run_steps(c.steps, c.name);
}

// Every line the scrollback keeps, after far more lines scrolled off than it
// holds, equals libvterm's in every cell: characters, combining marks, wide
// halves, colours and inverse, for lines of all widths and attributes.
TEST(TerminalScreenPeerTest, ScrollbackAfterManyLinesKeepsEveryCell) {
    // Joins the lines into one string, so that they go in as a single write.
    auto repeated = [](int count, auto line) {
        std::string out;
        for (int i = 0; i < count; ++i) out += line(i);
        return out;
    };
    // In the first case 150 lines scroll 141 off, of which the last 60 are kept.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"yes", {{repeated(150, [](int) { return std::string("y\r\n"); })}}},
        {"lines of every width",
         {{repeated(130, [](int i) { return std::string(static_cast<std::size_t>(i % 31), 'a' + i % 26) + "\r\n"; })}}},
        {"full and wrapped lines",
         {{repeated(90, [](int i) { return std::string(24 + static_cast<std::size_t>(i % 3) * 11, 'w') + "\r\n"; })}}},
        {"colours, inverse and a coloured end",
         {{repeated(100, [](int i) {
             // The last background, palette entry 16 to 115, is still set when the rest of the
             // line is erased, so the line ends in coloured cells without text.
             return fmt::format("\x1b[3{}mc{}\x1b[4{}m bg \x1b[7minv\x1b[38;2;{};2;3m rgb\x1b[48;5;{}m\x1b[K\x1b[0m\r\n",
                                i % 8, i, (i + 3) % 8, i, 16 + i);
         })}}},
        {"wide and combining characters",
         {{repeated(110, [](int i) {
             // The leading spaces move the wide characters over even and odd columns, and every
             // fourth line puts two marks on one base.
             return std::string(static_cast<std::size_t>(i % 5), ' ') + "\xE7\x95\x8C\xE6\x97\xA5 e\xCC\x81" +
                    (i % 4 == 0 ? "a\xCC\x8A\xCC\x81" : "") + fmt::format(" {}\r\n", i);
         })}}},
        {"progress lines redrawn in place",
         {{repeated(80, [](int i) {
             return fmt::format("\x1b[32m[{:<10}]\x1b[0m\r\x1b[K[{:#<{}}] {}%\r\n", "", "", i % 10, i);
         })}}},
        {"inserted and deleted characters",
         {{repeated(90, [](int i) {
             // Even lines insert one or three blanks at column 5 and write over them; odd lines
             // delete two characters from a column between 3 and 11.
             const std::string edit = i % 2 == 0 ? fmt::format("\x1b[5G\x1b[{}@XY", i % 4 + 1)
                                                 : fmt::format("\x1b[{}G\x1b[2P", 3 + i % 9);
             return fmt::format("abcdefghij{}{}\r\n", i, edit);
         })}}},
        {"selective erase",
         {{repeated(90, [](int i) {
             // "prot" is written protected, and the selective erase, to the end, to the start or
             // of the whole line in turn, has to leave it.
             return fmt::format("ab\x1b[1\"qprot\x1b[0\"q{}\x1b[4{}m\x1b[{}G\x1b[?{}K\x1b[0m\r\n", i, i % 8, 3 + i % 20,
                                i % 3);
         })}}},
        {"erased in the middle and to the start",
         {{repeated(90, [](int i) {
             // The text is at most 12 columns wide and the second erase covers columns 1 to 15, so
             // the line is kept as 15 blank cells in the background colour.
             return fmt::format("abcdefghij{}\x1b[3G\x1b[4{}m\x1b[{}X\x1b[15G\x1b[1K\x1b[0m\r\n", i, i % 8, i % 5 + 1);
         })}}},
        {"narrower and wider between the lines",
         {{repeated(40, [](int i) { return fmt::format("\x1b[4{}mwide line {:>12}\x1b[0m\r\n", i % 8, i); })},
          {"", 10, 16},
          {repeated(40, [](int i) { return fmt::format("\xE7\x95\x8Cnarrow {}\r\n", i); })},
          {"", 10, 30},
          {repeated(40, [](int i) { return fmt::format("\x1b[7mback {}\x1b[0m\r\n", i); })}}},
        {"blank lines and erased screens",
         {{repeated(70, [](int i) { return i % 7 == 0 ? std::string("\x1b[41m\x1b[2J\x1b[H") : std::string("\r\n"); })}}},
    };
    for (const auto& c : cases) {
        TerminalScreen ours(10, 24, kPeerScrollback);
        PeerScreen peer(10, 24);
        for (const Step& step : c.steps) {
            if (step.rows != 0) {
                ASSERT_TRUE(ours.resize(static_cast<std::uint16_t>(step.rows), static_cast<std::uint16_t>(step.cols)).ok());
                peer.resize(step.rows, step.cols);
            } else {
                ASSERT_TRUE(ours.feed(step.bytes));
                peer.feed(step.bytes);
            }
        }
        const auto& lines = peer.scrollback();
        // A copy reports how far back it really went, so asking for more than is kept gives the
        // number of lines ours holds.
        ASSERT_EQ(ours.copy_at(kTerminalScrollbackRows)->scrollback, lines.size()) << c.name;
        // A page of rows at a time, oldest first.
        for (std::size_t first = 0; first < lines.size(); first += 10) {
            auto page = ours.copy_at(lines.size() - first);
            ASSERT_TRUE(page.ok()) << c.name;
            for (std::size_t r = 0; r < 10 && first + r < lines.size(); ++r) {
                const auto& line = lines[first + r];
                for (std::size_t col = 0; col < page->cols; ++col) {
                    // Past its stored width a line must read as default blanks: one pushed at 16
                    // columns is checked as empty from column 16 on when the screen is 30 wide.
                    const TerminalCell expected = col < line.size() ? line[col] : TerminalCell{};
                    const TerminalCell& got = page->cell(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(col));
                    // Stricter than expect_same(): inverse has to agree in the second half of a
                    // wide character too.
                    const bool same = got.text == expected.text && got.fg == expected.fg && got.bg == expected.bg &&
                                      got.inverse == expected.inverse && got.wide == expected.wide &&
                                      got.wide_continuation == expected.wide_continuation;
                    ASSERT_TRUE(same) << c.name << " line " << first + r << " col " << col << ": ours " << describe(got)
                                      << ", libvterm " << describe(expected);
                }
            }
        }
    }
}

// Random streams of the pieces above, with resizes between some writes.
TEST(TerminalScreenPeerTest, RandomStreams) {
    // Every piece is a whole character or sequence, so leaving one out never tears another apart.
    const std::vector<std::string> pieces = {
        "a", "word ", "\r\n", "\n", "\r", "\t", "\b", "\xE7\x95\x8C", "e\xCC\x81", "\xC3\xA9",
        "\x1b[31m", "\x1b[42m", "\x1b[7m", "\x1b[0m", "\x1b[38;5;99m", "\x1b[48;2;9;8;7m", "\x1b[1m",
        "\x1b[H", "\x1b[5;7H", "\x1b[2A", "\x1b[3C", "\x1b[K", "\x1b[1K", "\x1b[J", "\x1b[2J", "\x1b[2L", "\x1b[M",
        "\x1b[3@", "\x1b[2P", "\x1b[4X", "\x1b[2S", "\x1b[T", "\x1bM", "\x1b" "D", "\x1b[2;6r", "\x1b[r",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b" "7", "\x1b" "8",
        "\x1b[?25l", "\x1b[?25h", "\x1b#8", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?J",
    };
    // The seed alone decides the stream. The standard fixes mt19937's output, and the plain
    // remainders avoid the distributions, whose results vary between libraries, so a failing seed
    // can be run again anywhere.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Step> steps;
        // Which screen the stream is on at this point. It lives outside the step loop because the
        // screen stays switched from one write to the next.
        bool alternate = false;
        for (int s = 0; s < 12; ++s) {
            if (rng() % 6 == 0) {
                // A size of 3 to 14 rows and 6 to 35 columns. The braces fix the order of the two
                // draws.
                steps.push_back({"", 3 + static_cast<int>(rng() % 12), 6 + static_cast<int>(rng() % 30)});
                continue;
            }
            std::string bytes;
            const int count = 5 + static_cast<int>(rng() % 120);
            for (int i = 0; i < count; ++i) {
                const std::string& piece = pieces[rng() % pieces.size()];
                // libvterm keeps one saved cursor for both screens, and erases the
                // alternate screen when it is entered again; the screen, as xterm,
                // keeps one per screen and leaves it. Where they differ the piece
                // is left out (the screen's own tests cover those).
                if (alternate && (piece == "\x1b" "7" || piece == "\x1b" "8" || piece == "\x1b[?1049h")) continue;
                // Set only after the check above, so it follows the pieces really written.
                if (piece == "\x1b[?1049h") alternate = true;
                if (piece == "\x1b[?1049l") alternate = false;
                // libvterm's DECALN fills in the pen's colours, xterm's in the
                // default ones: it comes with a default pen.
                if (piece == "\x1b#8") bytes += "\x1b[0m";
                bytes += piece;
            }
            steps.push_back({bytes});
        }
        run_steps(steps, fmt::format("seed {}", seed));
        // Stops at the first failing seed, whose label is enough to repeat it.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace vantoril::terminal
