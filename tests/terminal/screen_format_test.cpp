// The formatted state of a screen, replayed into a fresh emulator, gives the
// host's screen back: into our own screen, and into @xterm/headless (the npm
// package a viewer's terminal is checked against).
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/peers.h"
#include "support/run_program.h"
#include "terminal/screen_format.h"

namespace vantoril::terminal {
namespace {
namespace replay {

namespace fs = std::filesystem;

// Prints the cursor ("cursor<TAB>row<TAB>col") and every visible row's text,
// trailing spaces removed, after the whole of standard input is parsed.
constexpr const char* kReplayScript = R"JS(
const [pkg, rows, cols] = process.argv.slice(1);
const { Terminal } = require(pkg);
const term = new Terminal({ rows: Number(rows), cols: Number(cols), scrollback: 0, allowProposedApi: true });
const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  term.write(new Uint8Array(Buffer.concat(chunks)), () => {
    const buffer = term.buffer.active;
    const out = [`cursor\t${buffer.cursorY}\t${buffer.cursorX}`, `modes\t${term.modes.applicationCursorKeysMode}\t${term.modes.bracketedPasteMode}\t${term.modes.mouseTrackingMode}`];
    for (let y = 0; y < term.rows; y++) out.push(buffer.getLine(buffer.viewportY + y).translateToString(true).replace(/ +$/, ''));
    process.stdout.write(out.join('\n') + '\n');
  });
});
)JS";

// One case for both tests below: the name only labels failures, the bytes are what the host's
// program would have written.
struct Stream {
    const char* name;
    std::string bytes;
};

// Each stream is meant for a screen of 10 rows and 20 columns, the size both tests use, and puts
// one kind of state into it that the formatted output has to carry.
std::vector<Stream> streams() {
    std::vector<Stream> out;
    out.push_back({"colours",
                   "\x1b[31mred\x1b[0m "
                   "\x1b[38;5;200;48;5;17mindexed\x1b[0m\r\n\x1b[7minverse\x1b[27m "
                   "\x1b[38;2;255;128;0mrgb\x1b[39m\x1b[44m on blue \x1b[0m\r\nplain"});
    // Modes 1, 2004, 1002 and 1006 are application cursor keys, bracketed paste, drag mouse
    // reports and their SGR encoding. The last move, to row 3 and column 2, has to survive as
    // cursor 2,1 counted from zero, although "here" was written further down.
    out.push_back({"cursor and modes",
                   "0123456789\r\nabc\x1b[?1h\x1b[?2004h\x1b[?"
                   "1002h\x1b[?1006h\x1b[5;7Hhere\x1b[3;2H"});
    // SGR 21 is a double underline, not the end of bold, so "der" stays underlined until SGR 24.
    out.push_back({"styles",
                   "\x1b[1mbold\x1b[22m \x1b[2mdim\x1b[0m \x1b[3mit\x1b[23m \x1b[4mun\x1b[21mder\x1b[24m\r\n"
                   "\x1b[5mbl\x1b[25m \x1b[9mst\x1b[29m \x1b[1;2;3;4;5;9;7;31mall\x1b[0m \x1b[2;44mdim blue\x1b[0m"});
    out.push_back({"hidden cursor", "loading\x1b[?25l\x1b[2;1Hdone"});
    {
        std::string s;
        for (int i = 0; i < 30; ++i) s += fmt::format("scrolled line {}\r\n", i);
        s += "last";
        out.push_back({"scrolled", s});
    }
    // Each wide character takes two columns: after "café " in columns 0 to 4 the first pair fills
    // 5 to 8 and the bar lands in column 9.
    out.push_back({"wide and accents",
                   "caf\xC3\xA9 "
                   "\xE7\x95\x8C\xE7\x95\x8C|\xE6\x97\xA5\xE6\x9C\xAC|"
                   "\r\n\xCE\xB1\xCE\xB2\xCE\xB3"});
    out.push_back({"alternate screen", "main\x1b[?1049h\x1b[H\x1b[2Jin the app\x1b[3;3H\x1b[7msel\x1b[0m"});
    out.push_back({"concealed, X10 mouse and newline mode", "shown \x1b[8mhidden\x1b[28m shown\x1b[?9h\x1b[20h"});
    // The 20 characters fill the bottom row to its last cell, where the next character or a line
    // break would scroll. A replay that wrote one there would push "top" off the screen.
    out.push_back({"full last row", "\x1b[10;1H" + std::string(20, '#') + "\x1b[1;1Htop"});
    return out;
}

// Serves for both sides: the host gets the program's bytes, the viewer the formatted state. It
// returns a value, so it can't use ASSERT; a failed copy marks the test as failed and gives an
// empty screen.
TerminalScreenCopy host_screen(const std::string& bytes, std::uint16_t rows, std::uint16_t cols) {
    TerminalScreen screen(rows, cols, kTerminalScrollbackRows);
    EXPECT_TRUE(screen.feed(bytes));
    auto copy = screen.copy();
    EXPECT_TRUE(copy.ok());
    return copy.ok() ? copy.value() : TerminalScreenCopy{};
}

TEST(ScreenFormat, ReplayedIntoAFreshScreenGivesTheSameScreen) {
    constexpr std::uint16_t rows = 10, cols = 20;
    for (const Stream& stream : streams()) {
        const TerminalScreenCopy host = host_screen(stream.bytes, rows, cols);
        // The viewer starts from a new screen of the same size, so whatever it shows must come
        // from the formatted bytes alone.
        const TerminalScreenCopy viewer = host_screen(format_screen_state(host), rows, cols);
        EXPECT_EQ(viewer.text(), host.text()) << stream.name;
        EXPECT_EQ(viewer.cursor_row, host.cursor_row) << stream.name;
        EXPECT_EQ(viewer.cursor_col, host.cursor_col) << stream.name;
        EXPECT_EQ(viewer.cursor_hidden, host.cursor_hidden) << stream.name;
        EXPECT_EQ(viewer.alternate_screen, host.alternate_screen) << stream.name;
        EXPECT_EQ(viewer.application_cursor_keys, host.application_cursor_keys) << stream.name;
        EXPECT_EQ(viewer.bracketed_paste, host.bracketed_paste) << stream.name;
        EXPECT_EQ(viewer.mouse_mode, host.mouse_mode) << stream.name;
        EXPECT_EQ(viewer.mouse_encoding, host.mouse_encoding) << stream.name;
        EXPECT_EQ(viewer.newline_mode, host.newline_mode) << stream.name;
        for (std::uint16_t r = 0; r < rows; ++r)
            for (std::uint16_t c = 0; c < cols; ++c) {
                // The text compared above says nothing of colours, styles or inverse, so these are
                // checked per cell.
                const TerminalCell& a = host.cell(r, c);
                const TerminalCell& b = viewer.cell(r, c);
                EXPECT_TRUE(a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.style == b.style &&
                            a.inverse == b.inverse && a.wide == b.wide)
                    << stream.name << " at " << r << "," << c;
            }
    }
}

// Checks the formatted bytes with an emulator that shares no code with ours, since a mistake made
// alike in our formatter and our parser would cancel out in the test above. Without the package or
// node it ends here.
TEST(ScreenFormat, ReplayedIntoXtermGivesTheHostsScreen) {
    auto installed = test::require_peer(test::npm_modules() + "/@xterm/headless/package.json");
    if (!installed) return;
    auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return;
    const std::string package = fs::path(*installed).parent_path().string();
    constexpr std::uint16_t rows = 10, cols = 20;
    for (const Stream& stream : streams()) {
        const TerminalScreenCopy host = host_screen(stream.bytes, rows, cols);
        // With -e there is no script path in process.argv, so the script's slice(1) starts at the
        // package directory, followed by rows and columns. The formatted state goes to its
        // standard input.
        auto run = test::run_program({*node, "-e", kReplayScript, package, std::to_string(rows), std::to_string(cols)},
                                     {}, format_screen_state(host));
        // Ends the whole test, since the output of a failed run has no lines worth comparing.
        ASSERT_EQ(run.exit_code, 0) << stream.name << ": " << run.err;
        std::stringstream lines(run.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, fmt::format("cursor\t{}\t{}", host.cursor_row, host.cursor_col)) << stream.name;
        std::getline(lines, line);
        // The names are those xterm reports for its mouse tracking mode. The streams turn on only
        // drag and X10, so the other modes need no name here. Booleans print as true and false on
        // both sides.
        const char* mouse = host.mouse_mode == MouseMode::Drag ? "drag" : host.mouse_mode == MouseMode::X10 ? "x10" : "none";
        EXPECT_EQ(line, fmt::format("modes\t{}\t{}\t{}", host.application_cursor_keys, host.bracketed_paste, mouse))
            << stream.name;
        // The script writes a line for empty rows too, so a missing line means that the output was
        // cut short.
        for (std::uint16_t r = 0; r < rows; ++r) {
            ASSERT_TRUE(std::getline(lines, line)) << stream.name;
            EXPECT_EQ(line, host.row_text(r)) << stream.name << " row " << r;
        }
    }
}

}  // namespace replay
}  // namespace
}  // namespace vantoril::terminal
