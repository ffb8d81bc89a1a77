// What programs ask of the terminal that the emulator alone answers or keeps
// otherwise than xterm: mouse tracking modes, the alternate screens with a
// saved cursor each, the cursor position report in origin mode, newline mode,
// DECREQTPARM, concealed text and the look of erased cells. Each stream is fed
// whole and split at every byte.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "terminal/terminal_screen.h"

namespace vantoril::terminal {
namespace {
namespace xterm_modes {

struct Fed {
    TerminalScreenCopy copy;
    std::string answers;
};

// The screen after the stream, fed at once or in two writes split at `split`,
// and everything it answered.
Fed fed(const std::string& stream, std::size_t split, std::uint16_t rows, std::uint16_t cols) {
    TerminalScreen screen(rows, cols, 10);
    Fed out;
    if (split >= stream.size()) {
        EXPECT_TRUE(screen.feed(stream));
    } else {
        EXPECT_TRUE(screen.feed(std::string_view(stream).substr(0, split)));
        out.answers = screen.take_answers();
        EXPECT_TRUE(screen.feed(std::string_view(stream).substr(split)));
    }
    out.answers += screen.take_answers();
    auto copy = screen.copy();
    EXPECT_TRUE(copy.ok());
    if (copy.ok()) out.copy = *copy;
    return out;
}

template <class Check>
void every_split(const std::string& stream, Check check, std::uint16_t rows = 24, std::uint16_t cols = 80) {
    for (std::size_t split = 1; split <= stream.size(); ++split) {
        SCOPED_TRACE(split == stream.size() ? std::string("whole") : fmt::format("split at {}", split));
        const Fed f = fed(stream, split, rows, cols);
        check(f.copy, f.answers);
    }
}

std::string visible(const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return out;
}

TEST(TerminalScreenXtermModes, MouseTrackingModesAndEncodings) {
    struct Case {
        std::string stream;
        MouseMode mode;
        MouseEncoding encoding;
    };
    const Case cases[] = {
        {"\x1b[?9h", MouseMode::X10, MouseEncoding::Default},
        {"\x1b[?1000h", MouseMode::Click, MouseEncoding::Default},
        {"\x1b[?1002h", MouseMode::Drag, MouseEncoding::Default},
        {"\x1b[?1003h", MouseMode::Move, MouseEncoding::Default},
        // One mode at a time, the last set; resetting any ends the reports.
        {"\x1b[?1000h\x1b[?9h", MouseMode::X10, MouseEncoding::Default},
        {"\x1b[?9h\x1b[?1002h", MouseMode::Drag, MouseEncoding::Default},
        {"\x1b[?1003h\x1b[?1000l", MouseMode::None, MouseEncoding::Default},
        {"\x1b[?9h\x1b[?1000l", MouseMode::None, MouseEncoding::Default},
        {"\x1b[?1000;9h", MouseMode::X10, MouseEncoding::Default},
        {"\x1b[?1002;1006h", MouseMode::Drag, MouseEncoding::Sgr},
        {"\x1b[?1000h\x1b[?1005h", MouseMode::Click, MouseEncoding::Utf8},
        {"\x1b[?1006h\x1b[?1005h", MouseMode::None, MouseEncoding::Utf8},
        {"\x1b[?1006h\x1b[?1005l", MouseMode::None, MouseEncoding::Sgr},
        {"\x1b[?9h\x1b" "c", MouseMode::None, MouseEncoding::Default},
        {"\x1b[?1003h\x1b[?1006h\x1b[!p", MouseMode::None, MouseEncoding::Default},
        // Not private modes.
        {"\x1b[9h\x1b[1000h", MouseMode::None, MouseEncoding::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.stream));
        every_split(c.stream, [&](const TerminalScreenCopy& copy, const std::string&) {
            EXPECT_EQ(copy.mouse_mode, c.mode);
            EXPECT_EQ(copy.mouse_encoding, c.encoding);
        });
    }
}

// The saved cursor and the screen shown after each stream's cursor report,
// as vttest's alternate-screen tests check them in xterm.
TEST(TerminalScreenXtermModes, AlternateScreensKeepTheOriginalAndACursorEach) {
    const std::string main = "\x1b[2J\x1b[3;1Hmain screen";
    struct Case {
        const char* name;
        std::string stream;  // after `main`
        std::string answer;
        bool alternate;
        std::string row_three;  // the shown screen's third row
    };
    const Case cases[] = {
        // vttest 11.8.7.3: DECSC on each screen, DECRC back on the original one.
        {"47", "\x1b[7;5H\x1b" "7\x1b[?47h\x1b#8\x1b[15;7H\x1b" "7\x1b[22;1H\x1b[J\x1b[?47l\x1b" "8\x1b[6n",
         "\x1b[7;5R", false, "main screen"},
        // ... and with 1048 saving the cursor of the original screen.
        {"1047",
         "\x1b[7;5H\x1b" "7\x1b[9;7H\x1b[?1048h\x1b[?1047h\x1b#8\x1b[15;7H\x1b" "7\x1b[22;1H\x1b[J\x1b[?1047l\x1b" "8"
         "\x1b[?1048l\x1b[6n",
         "\x1b[9;7R", false, "main screen"},
        {"1049", "\x1b[7;5H\x1b" "7\x1b[23;1H\x1b[?1049h\x1b#8\x1b[23;1H\x1b[J\x1b[?1049l\x1b" "8\x1b[6n",
         "\x1b[23;1R", false, "main screen"},
        // Switching keeps the cursor where it is.
        {"47 keeps the cursor", "\x1b[4;6H\x1b[?47h\x1b[6n", "\x1b[4;6R", true, ""},
        {"1047 keeps the cursor", "\x1b[4;6H\x1b[?1047h\x1b[6n\x1b[?1047l\x1b[6n", "\x1b[4;6R\x1b[4;6R", false,
         "main screen"},
        // Nothing saved on the alternate screen: DECRC goes home.
        {"unsaved", "\x1b[5;5H\x1b" "7\x1b[?47h\x1b" "8\x1b[6n", "\x1b[1;1R", true, ""},
        // 47 and 1047 show the alternate screen as it was left; leaving 1047
        // erases it, entering 1049 too.
        {"47 again", "\x1b[?47h\x1b[3;1Halternate\x1b[?47l\x1b[?47h", "", true, "alternate"},
        {"1047 again", "\x1b[?1047h\x1b[3;1Halternate\x1b[?1047l\x1b[?47h", "", true, ""},
        {"47 then 1047", "\x1b[?47h\x1b[3;1Halternate\x1b[?47l\x1b[?1047h", "", true, "alternate"},
        {"47 then 1049", "\x1b[?47h\x1b[3;1Halternate\x1b[?47l\x1b[?1049h", "", true, ""},
        // Entering again changes nothing but the saved cursor.
        {"1049 twice", "\x1b[?1049h\x1b[3;1Halternate\x1b[3;3H\x1b[?1049h\x1b[6n", "\x1b[3;3R", true, "alternate"},
        {"1049 twice and back", "\x1b[5;2H\x1b[?1049h\x1b[3;3H\x1b[?1049h\x1b[?1049l\x1b[6n", "\x1b[5;2R", false,
         "main screen"},
        // Several modes in one sequence, in their order.
        {"with others", "\x1b[?25;47;1l\x1b[?1;47h\x1b[3;1Hx\x1b[?47;25l", "", false, "main screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        every_split(main + c.stream, [&](const TerminalScreenCopy& copy, const std::string& answers) {
            EXPECT_EQ(visible(answers), visible(c.answer));
            EXPECT_EQ(copy.alternate_screen, c.alternate);
            EXPECT_EQ(copy.row_text(2), c.row_three);
        });
    }
}

// Each screen's saved cursor keeps its own pen and character sets.
TEST(TerminalScreenXtermModes, EachScreensSavedCursorKeepsItsPen) {
    const std::string stream = "\x1b[31;1m\x1b" "7\x1b[0m\x1b[?47h\x1b[32;4m\x1b(0\x1b" "7\x1b(B\x1b[0m\x1b[?47l\x1b" "8a"
                               "\x1b[?47h\x1b" "8q\x1b[?47l\x1b" "8b";
    every_split(stream, [&](const TerminalScreenCopy& copy, const std::string&) {
        EXPECT_FALSE(copy.alternate_screen);
        EXPECT_EQ(copy.cell(0, 0).text, "b");
        EXPECT_EQ(copy.cell(0, 0).fg, TerminalColor::indexed(1));
        EXPECT_EQ(copy.cell(0, 0).style, cell_style::kBold);
    });
    every_split(stream.substr(0, stream.find("\x1b[?47l\x1b" "8b")), [&](const TerminalScreenCopy& copy,
                                                                       const std::string&) {
        ASSERT_TRUE(copy.alternate_screen);
        EXPECT_EQ(copy.cell(0, 0).text, "\xE2\x94\x80");  // q in the special graphics
        EXPECT_EQ(copy.cell(0, 0).fg, TerminalColor::indexed(2));
        EXPECT_EQ(copy.cell(0, 0).style, cell_style::kUnderline);
    });
}

TEST(TerminalScreenXtermModes, CursorReportsCountFromTheMarginsInOriginMode) {
    struct Case {
        std::string stream;
        std::string answer;
    };
    const Case cases[] = {
        {"\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
        {"\x1b[3;4H\x1b[?6n", "\x1b[?3;4;1R"},
        // vttest 6.3: the region's top is row 1.
        {"\x1b[5;10r\x1b[?6h\x1b[6n", "\x1b[1;1R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[6n\x1b[?6n", "\x1b[2;3R\x1b[?2;3;1R"},
        {"\x1b[5;10r\x1b[?6h\x1b[20;3H\x1b[6n", "\x1b[6;3R"},
        {"\x1b[5;10r\x1b[?6h\x1b[?6l\x1b[6n", "\x1b[1;1R"},
        {"\x1b[5;10r\x1b[8;2H\x1b[6n", "\x1b[8;2R"},
        // With left and right margins the column counts from the left one.
        {"\x1b[?69h\x1b[3;20s\x1b[5;10r\x1b[?6h\x1b[2;4H\x1b[6n", "\x1b[2;4R"},
        {"\x1b[?69h\x1b[3;20s\x1b[2;4H\x1b[6n", "\x1b[2;4R"},
        // Answers keep their order.
        {"\x1b[5n\x1b[2;2H\x1b[6n\x1b[c", "\x1b[0n\x1b[2;2R\x1b[?1;2c"},
        // Other reports are not cursor reports.
        {"\x1b[?15n\x1b[16n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.stream));
        every_split(c.stream, [&](const TerminalScreenCopy&, const std::string& answers) {
            EXPECT_EQ(visible(answers), visible(c.answer));
        });
    }
}

TEST(TerminalScreenXtermModes, NewlineModeIsKeptForReturn) {
    struct Case {
        std::string stream;
        bool newline;
    };
    const Case cases[] = {
        {"", false},
        {"\x1b[20h", true},
        {"\x1b[20h\x1b[20l", false},
        {"\x1b[4;20h", true},
        {"\x1b[?20h", false},
        {"\x1b[20h\x1b" "c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.stream));
        every_split(c.stream + "ab\ncd", [&](const TerminalScreenCopy& copy, const std::string&) {
            EXPECT_EQ(copy.newline_mode, c.newline);
            // A line feed in newline mode also returns the carriage.
            EXPECT_EQ(copy.row_text(1), c.newline ? "cd" : "  cd");
        });
    }
}

TEST(TerminalScreenXtermModes, TerminalParametersAreReported) {
    struct Case {
        std::string stream;
        std::string answer;
    };
    const Case cases[] = {
        {"\x1b[x", "\x1b[2;1;1;128;128;1;0x"},
        {"\x1b[0x", "\x1b[2;1;1;128;128;1;0x"},
        {"\x1b[1x", "\x1b[3;1;1;128;128;1;0x"},
        {"\x1b[2x", ""},
        {"\x1b[1x\x1b[x", "\x1b[3;1;1;128;128;1;0x\x1b[2;1;1;128;128;1;0x"},
        // Rectangle fills end in x too.
        {"\x1b[65;1;1;2;2$x", ""},
        {"\x1b[2*x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.stream));
        every_split(c.stream + "z", [&](const TerminalScreenCopy& copy, const std::string& answers) {
            EXPECT_EQ(visible(answers), visible(c.answer));
            EXPECT_EQ(copy.row_text(0).back(), 'z');
        });
    }
}

TEST(TerminalScreenXtermModes, ConcealedTextIsMarked) {
    struct Case {
        std::string before;  // written before "a"
        bool concealed;
    };
    const Case cases[] = {
        {"", false},
        {"\x1b[8m", true},
        {"\x1b[8;31m", true},
        {"\x1b[8m\x1b[28m", false},
        {"\x1b[8m\x1b[0m", false},
        {"\x1b[8m\x1b[m", false},
        {"\x1b[8m\x1b[1m", true},
        {"\x1b[8m\x1b[22m", true},
        // 8 as a colour is not concealment.
        {"\x1b[38;5;8m", false},
        {"\x1b[48:5:8m", false},
        {"\x1b[8m\x1b[38;5;28m", true},
        {"\x1b[38;2;8;8;8;8m", true},
        // A saved cursor keeps it; the resets end it.
        {"\x1b[8m\x1b" "7\x1b[0m\x1b" "8", true},
        {"\x1b" "7\x1b[8m\x1b" "8", false},
        {"\x1b[8m\x1b[!p", false},
        {"\x1b[8m\x1b" "c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.before));
        every_split(c.before + "a", [&](const TerminalScreenCopy& copy, const std::string&) {
            EXPECT_EQ(copy.cell(0, 0).text, "a");
            EXPECT_EQ((copy.cell(0, 0).style & cell_style::kConceal) != 0, c.concealed);
        });
    }
    // Cells erased while it is on are blank, not concealed.
    every_split("xy\x1b[8m\x1b[1;1H\x1b[K", [&](const TerminalScreenCopy& copy, const std::string&) {
        EXPECT_EQ(copy.cell(0, 0).style, 0);
    });
}

// As in xterm, erasing takes the current background but not reverse video.
TEST(TerminalScreenXtermModes, ErasedCellsAreNotInverse) {
    struct Case {
        const char* name;
        std::string stream;
        std::uint16_t row, col;
        bool inverse;
        TerminalColor bg;
    };
    const Case cases[] = {
        {"erase display", "\x1b[7m\x1b[2J", 2, 5, false, {}},
        {"erase line in colour", "\x1b[7;41m\x1b[K", 0, 3, false, TerminalColor::indexed(1)},
        {"erase characters", "\x1b[7mab\x1b[1;1H\x1b[X", 0, 0, false, {}},
        {"written text stays inverse", "\x1b[7mab\x1b[1;1H\x1b[X", 0, 1, true, {}},
        {"inserted blanks", "\x1b[7mab\x1b[1;1H\x1b[@", 0, 0, false, {}},
        {"scrolled in", "\x1b[7mline\n\n\n\n", 3, 0, false, {}},
        {"inserted lines", "\x1b[7m\x1b[L", 0, 0, false, {}},
        // The screen's reverse mode shows every cell inverse.
        {"screen reverse", "\x1b[?5h\x1b[2J", 1, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        every_split(
            c.stream,
            [&](const TerminalScreenCopy& copy, const std::string&) {
                EXPECT_EQ(copy.cell(c.row, c.col).inverse, c.inverse);
                EXPECT_EQ(copy.cell(c.row, c.col).bg, c.bg);
            },
            4, 20);
    }
}

// DECALN fills the screen with E's in the default colours, as xterm does;
// the pen stays.
TEST(TerminalScreenXtermModes, AlignmentFillsInTheDefaultColours) {
    every_split(
        "\x1b[44;1;7m\x1b#8\x1b[2;2Hx",
        [&](const TerminalScreenCopy& copy, const std::string&) {
            EXPECT_EQ(copy.cell(0, 0).text, "E");
            EXPECT_EQ(copy.cell(0, 0).bg, TerminalColor{});
            EXPECT_EQ(copy.cell(0, 0).style, 0);
            EXPECT_FALSE(copy.cell(0, 0).inverse);
            EXPECT_EQ(copy.cell(1, 1).text, "x");
            EXPECT_EQ(copy.cell(1, 1).bg, TerminalColor::indexed(4));
            EXPECT_EQ(copy.cell(1, 1).style, cell_style::kBold);
            EXPECT_TRUE(copy.cell(1, 1).inverse);
        },
        4, 10);
}

}  // namespace xterm_modes
}  // namespace
}  // namespace vantoril::terminal
