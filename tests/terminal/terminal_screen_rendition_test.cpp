// What programs write that the emulator alone drops or shows otherwise than
// xterm: graphic rendition, combining marks, the character sets a saved cursor
// keeps, and the special graphics set. Each stream is fed whole and split at
// every byte, and the cells are checked.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "terminal/terminal_screen.h"

namespace vantoril::terminal {
namespace {
namespace rendition {

using namespace cell_style;

// The screen after the stream, fed at once or in two writes split at `split`.
TerminalScreenCopy fed(const std::string& stream, std::size_t split = std::string::npos, std::uint16_t rows = 4,
                       std::uint16_t cols = 20) {
    TerminalScreen screen(rows, cols, 10);
    if (split >= stream.size()) {
        EXPECT_TRUE(screen.feed(stream));
    } else {
        EXPECT_TRUE(screen.feed(std::string_view(stream).substr(0, split)));
        EXPECT_TRUE(screen.feed(std::string_view(stream).substr(split)));
    }
    auto copy = screen.copy();
    EXPECT_TRUE(copy.ok());
    return copy.ok() ? *copy : TerminalScreenCopy{};
}

// Calls `check` with the screen after the stream fed whole and split at every byte.
template <class Check>
void every_split(const std::string& stream, Check check, std::uint16_t rows = 4, std::uint16_t cols = 20) {
    for (std::size_t split = 1; split <= stream.size(); ++split) {
        SCOPED_TRACE(split == stream.size() ? std::string("whole") : fmt::format("split at {}", split));
        check(fed(stream, split, rows, cols));
    }
}

std::string style_name(std::uint8_t style) {
    std::string out;
    const std::pair<std::uint8_t, const char*> names[] = {{kBold, "bold"},     {kItalic, "italic"}, {kUnderline, "underline"},
                                                          {kDim, "dim"},       {kStrike, "strike"}, {kBlink, "blink"}};
    for (const auto& [bit, name] : names) {
        if ((style & bit) != 0) out += out.empty() ? name : std::string("+") + name;
    }
    return out.empty() ? "plain" : out;
}

TEST(TerminalScreenRendition, SgrSetsAndResetsEveryStyle) {
    struct Case {
        std::string before;  // written before "a"
        std::uint8_t style;
    };
    const Case cases[] = {
        {"", 0},
        {"\x1b[1m", kBold},
        {"\x1b[2m", kDim},
        {"\x1b[3m", kItalic},
        {"\x1b[4m", kUnderline},
        {"\x1b[4:2m", kUnderline},
        {"\x1b[4:3m", kUnderline},
        {"\x1b[21m", kUnderline},
        {"\x1b[5m", kBlink},
        {"\x1b[9m", kStrike},
        {"\x1b[1;2;3;4;5;9m", kBold | kDim | kItalic | kUnderline | kBlink | kStrike},
        {"\x1b[2m\x1b[1m", kBold | kDim},
        {"\x1b[1;2m\x1b[22m", 0},
        {"\x1b[2;22m", 0},
        {"\x1b[22;2m", kDim},
        {"\x1b[1;2;3;4;5;9m\x1b[22m", kItalic | kUnderline | kBlink | kStrike},
        {"\x1b[3;4m\x1b[23m", kUnderline},
        {"\x1b[3;4m\x1b[24m", kItalic},
        {"\x1b[4m\x1b[4:0m", 0},
        {"\x1b[5;9m\x1b[25m", kStrike},
        {"\x1b[5;9m\x1b[29m", kBlink},
        {"\x1b[1;2;3;4;5;9m\x1b[0m", 0},
        {"\x1b[1;2;3;4;5;9m\x1b[m", 0},
        {"\x1b[2;0m", 0},
        {"\x1b[0;2m", kDim},
        // Colour parameters are not renditions.
        {"\x1b[38;5;2m", 0},
        {"\x1b[38:5:2m", 0},
        {"\x1b[48;2;2;2;2m", 0},
        {"\x1b[38;2;1;2;3;2m", kDim},
        {"\x1b[48;5;1;2m", kDim},
        // Not SGR at all.
        {"\x1b[>4;2m", 0},
        // A saved cursor keeps the rendition, the faint one too.
        {"\x1b[2;3m\x1b" "7\x1b[0m\x1b" "8", kDim | kItalic},
        {"\x1b[1m\x1b" "7\x1b[0;2m\x1b" "8", kBold},
        {"\x1b[2m\x1b[?1049h\x1b[0m\x1b[?1049l", kDim},
        // Resets.
        {"\x1b[1;2;4m\x1b" "c", 0},
        {"\x1b[2;4m\x1b[!p", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before));
        every_split(c.before + "a", [&](const TerminalScreenCopy& copy) {
            EXPECT_EQ(copy.cell(0, 0).text, "a");
            EXPECT_EQ(style_name(copy.cell(0, 0).style), style_name(c.style));
        });
    }
}

// Each cell keeps the style it was written with, also where the style
// changes between cells in one write; erased cells take none.
TEST(TerminalScreenRendition, EachCellKeepsItsStyle) {
    const std::string stream = "\x1b[2ma\x1b[22mb\x1b[1;2mc\x1b[22;3md\x1b[0me\x1b[4;9m\x1b[K";
    const std::uint8_t expected[] = {kDim, 0, kBold | kDim, kItalic, 0, 0, 0};
    every_split(stream, [&](const TerminalScreenCopy& copy) {
        for (std::uint16_t col = 0; col < std::size(expected); ++col)
            EXPECT_EQ(style_name(copy.cell(0, col).style), style_name(expected[col])) << "column " << col;
    });
}

// A styled line keeps its styles in the scrollback and when a taller screen
// takes it back.
TEST(TerminalScreenRendition, StylesSurviveTheScrollback) {
    TerminalScreen screen(3, 20, 10);
    ASSERT_TRUE(screen.feed("\x1b[1ma\x1b[0;2mb\x1b[0;3mc\x1b[0;4md\x1b[0;5me\x1b[0;9mf\x1b[0mg\x1b[4mhhhh\x1b[0m"));
    const std::uint8_t expected[] = {kBold, kDim, kItalic, kUnderline, kBlink, kStrike, 0,
                                     kUnderline, kUnderline, kUnderline, kUnderline, 0};
    auto check = [&](const TerminalScreenCopy& copy, std::uint16_t row, const char* where) {
        for (std::uint16_t col = 0; col < std::size(expected); ++col)
            EXPECT_EQ(style_name(copy.cell(row, col).style), style_name(expected[col])) << where << " column " << col;
    };
    ASSERT_TRUE(screen.feed("\r\n1\r\n2\r\n3"));
    auto back = screen.copy_at(1);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->scrollback, 1u);
    check(*back, 0, "scrollback");
    ASSERT_TRUE(screen.resize(4, 20).ok());
    auto taller = screen.copy();
    ASSERT_TRUE(taller.ok());
    check(*taller, 0, "taller");
}

// Decomposed characters end in their base cell, wherever the base stands and
// however the writes split them.
TEST(TerminalScreenRendition, CombiningMarksJoinTheirBase) {
    struct Case {
        std::string before;  // moves the cursor
        std::uint16_t col;   // where the base lands
    };
    const Case places[] = {{"", 0}, {"xy", 2}, {"\x1b[1;20H", 19}, {"\x1b[1;19H\xE7\x95\x8C", 18}};
    const std::pair<std::string, std::string> marks[] = {
        {"e", "\xCC\x81"}, {"a", "\xCC\x88"}, {"n", "\xCC\x83"}, {"a", "\xCC\x8A\xCC\x81"}, {"\xC3\xA9", "\xCC\xA3"}};
    for (const Case& place : places) {
        for (const auto& [base, mark] : marks) {
            const bool after_wide = place.col == 18;
            const std::string stream = place.before + (after_wide ? "" : base) + mark;
            SCOPED_TRACE(testing::PrintToString(stream));
            every_split(stream, [&, &base = base, &mark = mark](const TerminalScreenCopy& copy) {
                if (after_wide) {
                    EXPECT_EQ(copy.cell(0, 18).text, "\xE7\x95\x8C" + mark);
                    EXPECT_TRUE(copy.cell(0, 19).wide_continuation);
                } else {
                    EXPECT_EQ(copy.cell(0, place.col).text, base + mark);
                }
                EXPECT_EQ(copy.row_text(1), "");
            });
        }
    }
    // Text goes on after a mark at the last column as after its base alone.
    const TerminalScreenCopy wrapped = fed("\x1b[1;20He\xCC\x81z");
    EXPECT_EQ(wrapped.cell(0, 19).text, "e\xCC\x81");
    EXPECT_EQ(wrapped.row_text(1), "z");
}

// A character whose bytes come in separate writes (a read can end anywhere)
// is shown whole, not as U+FFFD.
TEST(TerminalScreenRendition, CharactersCutBetweenWritesComeWhole) {
    const std::string streams[] = {"caf\xC3\xA9!", "\xE7\x95\x8C|", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 ok",
                                   "e\xCC\x81\xCC\xA3.", "\x1b[31m\xC3\xB6\x1b[0m\xC3\xB6"};
    for (const std::string& stream : streams) {
        SCOPED_TRACE(testing::PrintToString(stream));
        const std::string shown = fed(stream).row_text(0);
        every_split(stream, [&](const TerminalScreenCopy& copy) { EXPECT_EQ(copy.row_text(0), shown); });
        TerminalScreen bytewise(4, 20, 10);
        for (char c : stream) ASSERT_TRUE(bytewise.feed(std::string_view(&c, 1)));
        EXPECT_EQ(bytewise.copy()->row_text(0), shown);
        EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos);
    }
}

// DECSC and DECRC (and the cursor that the alternate screen saves) keep the
// G0 to G3 designations and the shift, as xterm does.
TEST(TerminalScreenRendition, SavedCursorKeepsTheCharacterSets) {
    struct Case {
        const char* name;
        std::string stream;
        std::string row;
    };
    const Case cases[] = {
        {"G0 designation", "\x1b(0lqk\x1b" "7\x1b(B ascii \x1b" "8\x1b[10Cmqj\x1b(B\n",
         "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 ascii    \xE2\x94\x94\xE2\x94\x80\xE2\x94\x98"},
        {"ASCII saved while graphics are designated after", "\x1b(Bq\x1b" "7\x1b(0q\x1b" "8\x1b[1Cq",
         "q\xE2\x94\x80q"},
        {"shift into G1", "\x1b)0\x0eq\x1b" "7\x0fq\x1b" "8\x1b[1Cq\x0f", "\xE2\x94\x80q\xE2\x94\x80"},
        {"G1 designation", "\x1b)0\x0eq\x1b" "7\x1b)Bq\x1b" "8\x1b[1Cq\x0f", "\xE2\x94\x80q\xE2\x94\x80"},
        {"shift out saved", "\x1b)0q\x1b" "7\x0eq\x1b" "8\x1b[1Cq", "q\xE2\x94\x80q"},
        {"alternate screen", "\x1b(0q\x1b[?1049h\x1b(Bq\x1b[?1049lq\x1b(B", "\xE2\x94\x80\xE2\x94\x80"},
        {"saved twice", "\x1b(0\x1b" "7\x1b(B\x1b" "7\x1b(0\x1b" "8q", "q"},
        {"restored twice", "\x1b(0\x1b" "7\x1b(B\x1b" "8\x1b(B\x1b" "8q", "\xE2\x94\x80"},
        {"British pound", "\x1b(A#\x1b" "7\x1b(B#\x1b" "8\x1b[1C#", "\xC2\xA3#\xC2\xA3"},
        {"reset", "\x1b(0\x1b" "7\x1b" "c\x1b" "8q", "q"},
        {"soft reset", "\x1b(0\x1b)0\x0e\x1b" "7\x1b[!pq\x1b" "8\x1b[1Cq", "qq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        every_split(c.stream, [&](const TerminalScreenCopy& copy) { EXPECT_EQ(copy.row_text(0), c.row); }, 4, 30);
    }
}

// Every character of the special graphics set as xterm maps it.
TEST(TerminalScreenRendition, SpecialGraphicsMapAsXtermDoes) {
    const char* const expected[] = {
        " ",            // 0x5F blank
        "\xE2\x97\x86",  // ◆
        "\xE2\x96\x92",  // ▒
        "\xE2\x90\x89",  // ␉
        "\xE2\x90\x8C",  // ␌
        "\xE2\x90\x8D",  // ␍
        "\xE2\x90\x8A",  // ␊
        "\xC2\xB0",      // °
        "\xC2\xB1",      // ±
        "\xE2\x90\xA4",  // ␤
        "\xE2\x90\x8B",  // ␋
        "\xE2\x94\x98",  // ┘
        "\xE2\x94\x90",  // ┐
        "\xE2\x94\x8C",  // ┌
        "\xE2\x94\x94",  // └
        "\xE2\x94\xBC",  // ┼
        "\xE2\x8E\xBA",  // ⎺
        "\xE2\x8E\xBB",  // ⎻
        "\xE2\x94\x80",  // ─
        "\xE2\x8E\xBC",  // ⎼
        "\xE2\x8E\xBD",  // ⎽
        "\xE2\x94\x9C",  // ├
        "\xE2\x94\xA4",  // ┤
        "\xE2\x94\xB4",  // ┴
        "\xE2\x94\xAC",  // ┬
        "\xE2\x94\x82",  // │
        "\xE2\x89\xA4",  // ≤
        "\xE2\x89\xA5",  // ≥
        "\xCF\x80",      // π
        "\xE2\x89\xA0",  // ≠
        "\xC2\xA3",      // £
        "\xC2\xB7",      // ·
    };
    static_assert(std::size(expected) == 0x7E - 0x5F + 1);
    std::string all;
    for (int byte = 0x5F; byte <= 0x7E; ++byte) all.push_back(static_cast<char>(byte));
    // In G0, in G1 shifted in, and after ASCII again.
    const std::string streams[] = {"\x1b(0" + all + "\x1b(B" + all, "\x1b)0\x0e" + all + "\x0f" + all};
    for (const std::string& stream : streams) {
        SCOPED_TRACE(testing::PrintToString(stream));
        every_split(stream, [&](const TerminalScreenCopy& copy) {
            for (int byte = 0x5F; byte <= 0x7E; ++byte) {
                const auto col = static_cast<std::uint16_t>(byte - 0x5F);
                EXPECT_EQ(copy.cell(0, col).text, expected[col]) << fmt::format("0x{:02X}", byte);
                EXPECT_EQ(copy.cell(1, col).text, std::string(1, static_cast<char>(byte))) << fmt::format("0x{:02X}", byte);
            }
        }, 4, 32);
    }
    // The rest of ASCII stays itself; a repeat repeats the graphic; styles apply.
    const struct {
        std::string stream;
        std::string row;
    } others[] = {
        {"\x1b(0 09AZ^\x1b(B", " 09AZ^"},
        {"\x1b(0q\x1b[3b\x1b(B", "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"},
        {"\x1b(0\x1b[1mx\x1b(B", "\xE2\x94\x82"},
        {"\x1b(0\x1b]0;yz_title\x07q\x1b(B", "\xE2\x94\x80"},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(testing::PrintToString(o.stream));
        every_split(o.stream, [&](const TerminalScreenCopy& copy) { EXPECT_EQ(copy.row_text(0), o.row); });
    }
    EXPECT_EQ(fed("\x1b(0\x1b[1mx\x1b(B").cell(0, 0).style, kBold);
}

}  // namespace rendition
}  // namespace
}  // namespace vantoril::terminal
