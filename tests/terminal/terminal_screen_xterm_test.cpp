// Differential test: the same byte streams through our screen and through
// @xterm/headless (the npm package) give the same visible text, cell by cell.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "terminal/terminal_screen.h"
#include "support/peers.h"
#include "support/run_program.h"

namespace vantoril::terminal {
namespace {

namespace fs = std::filesystem;

// Prints "row<TAB>col<TAB>width<TAB>hex of the cell's UTF-8 text" for every
// visible cell after the whole of standard input is parsed.
constexpr const char* kPeerScript = R"JS(
const [pkg, rows, cols] = process.argv.slice(1);
const { Terminal } = require(pkg);
const term = new Terminal({ rows: Number(rows), cols: Number(cols), scrollback: 1000, allowProposedApi: true });
const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  term.write(new Uint8Array(Buffer.concat(chunks)), () => {
    const buffer = term.buffer.active;
    const out = [];
    for (let y = 0; y < term.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      for (let x = 0; x < term.cols; x++) {
        const cell = line.getCell(x);
        out.push(`${y}\t${x}\t${cell.getWidth()}\t${Buffer.from(cell.getChars(), 'utf8').toString('hex')}`);
      }
    }
    process.stdout.write(out.join('\n') + '\n');
  });
});
)JS";

// The package folder: VANTORIL_XTERM_HEADLESS, or the one of build/npm.
std::optional<std::string> require_peer_package() {
    // The variable wins over build/npm and its folder is not checked here; a wrong one shows up
    // later, when node's `require` throws and the exit code is not 0.
    if (const char* dir = std::getenv("VANTORIL_XTERM_HEADLESS")) return std::string(dir);
    auto installed = test::require_peer(test::npm_modules() + "/@xterm/headless/package.json");
    if (!installed) return std::nullopt;
    // The peer is looked up by its package.json, but the script's `require` wants the folder
    // around it.
    return fs::path(*installed).parent_path().string();
}

// Two lower-case digits a byte, the form Node's `toString('hex')` prints, so both sides compare as
// strings. The loop variable is unsigned so that a byte such as 0xC3 gives "c3" and not a negative
// number.
std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

// Both terminals get the same `bytes`; `name` only labels failures.
struct Stream {
    const char* name;
    std::string bytes;
};

std::vector<Stream> streams() {
    std::vector<Stream> out;
    {
        std::string s;
        // Colours 0 to 7 are codes 30 to 37 and the bright ones 90 to 97: i = 8 gives 82 + 8 = 90.
        // Each prints as one hex digit, so 16 cells are filled.
        for (int i = 0; i < 16; ++i) s += fmt::format("\x1b[{}m{:x}\x1b[0m", i < 8 ? 30 + i : 82 + i, i);
        s += "\r\n";
        // Sixteen steps of three digits make 48 characters, which wrap over three rows of 20
        // columns while the colour changes.
        for (int i = 0; i < 256; i += 17) s += fmt::format("\x1b[38;5;{};48;5;{}m{:03}", i, 255 - i, i);
        s += "\x1b[0m\r\n\x1b[1;4;7mbold under inverse\x1b[22;24;27m plain \x1b[38;2;255;128;0mrgb\x1b[39m done\r\n";
        out.push_back({"colours", s});
    }
    // Later writes land on earlier ones: X replaces the 4 in the first row, Y the d below it, and
    // the cursor moved up from behind Y puts Z over the X.
    out.push_back({"cursor moves",
                   "0123456789\r\nabcdefghij\r\n\x1b[1;5HX\x1b[2;1H\x1b[3CY\x1b[AZ\x1b[5;10H*\x1b[2D+\x1b[B-"
                   "\x1b" "7\x1b[8;2Hsaved\x1b" "8!\x1b[3;1Hline three\x1b[1;4H\x1b[K\x1b[2;3H\x1b[1P\x1b[2;1H\x1b[2@"
                   "\x1b[6;1Hrow six\x1b[6;4H\x1b[1K\x1b[9;1Hbelow\x1b[8;1H\x1b[J"});
    {
        std::string s;
        for (int i = 0; i < 7; ++i) s += std::string(23 + 11 * i, static_cast<char>('a' + i)) + "\r\n";
        // A full row leaves the wrap pending: the x after twenty = goes to the next row, but the
        // return after "exact" and its dots (20 columns) stays on the row, so "over" replaces
        // "exac".
        s += std::string(20, '=') + "x" + "\r\nexact" + std::string(15, '.') + "\rover";
        for (int i = 0; i < 30; ++i) s += fmt::format("\r\nscrolled line {}", i);
        out.push_back({"line wrap and scrolling", s});
    }
    // Leaving restores the main screen and its cursor, so "back on main" goes on right behind
    // "second line" and wraps at column 20.
    out.push_back({"alternate screen",
                   "main screen text\r\nsecond line\x1b[?1049h\x1b[2J\x1b[Halternate\r\nfull screen app\x1b[5;5Hbox"
                   "\x1b[?1049lback on main\r\n"});
    out.push_back({"alternate screen open",
                   "before\x1b[?1049h\x1b[H\x1b[2Jin the app\x1b[3;3H\x1b[7mselected\x1b[0m"});
    // The combining accent shares the cell of its e. After 18 dashes the first wide character
    // takes the last two columns and the second wraps whole.
    out.push_back({"utf-8",
                   "caf\xC3\xA9 na\xC3\xAFve \xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xB4\xD0\xB0\r\n"
                   "wide \xE7\x95\x8C\xE7\x95\x8C|\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E|\r\n"
                   "e\xCC\x81 combining\r\n" +
                       std::string(18, '-') + "\xE7\x95\x8C\xE7\x95\x8C" + "\r\nsplit \xE2\x82" "\xAC euro\r\n"});
    // The saved cursor carries the character set along: after the restore "mqj" must come out as
    // line drawing although ASCII was chosen in between.
    out.push_back({"special graphics and a saved cursor",
                   "\x1b(0`abcdefghijklmnop\r\nqrstuvwxyz{|}~\x1b(B ok\r\n"
                   "\x1b(0lqk\x1b" "7\x1b(B ascii \x1b" "8\x1b[10Cmqj\x1b(B\n"});
    // r6 and r7 scroll only rows 2 to 5, which then hold r4 to r7 under an unmoved "top"; the
    // insert and the delete afterwards work on the full screen.
    out.push_back({"scroll region",
                   "top\r\n\x1b[2;5r\x1b[2;1Hr2\r\nr3\r\nr4\r\nr5\r\nr6\r\nr7\x1b[r\x1b[8;1Hbottom"
                   "\x1b[3;1H\x1b[2L\x1b[6;1H\x1b[1M"});
    // With all tab stops cleared, the tab after 1 runs to the last column, where the 2 is written.
    out.push_back({"tabs and erase",
                   "a\tb\tc\r\n\tindented\x1b[2;20Hx\x1b[3g\r\n1\t2\r\n\x1b[4;1Hwill erase\x1b[4;6H\x1b[2X"});
    return out;
}

TEST(TerminalScreenXtermTest, VisibleTextMatchesXtermCellByCell) {
    auto package = require_peer_package();
    if (!package) return;
    auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return;
    constexpr std::uint16_t rows = 10;
    constexpr std::uint16_t cols = 20;
    for (const auto& stream : streams()) {
        // Under `-e` node has no script path in `process.argv`, which is why the script slices
        // from 1 to find the package, rows and columns.
        auto run = test::run_program({*node, "-e", kPeerScript, *package, std::to_string(rows), std::to_string(cols)}, {},
                                     stream.bytes);
        ASSERT_EQ(run.exit_code, 0) << stream.name << ": " << run.err;

        TerminalScreen screen(rows, cols, kTerminalScrollbackRows);
        ASSERT_TRUE(screen.feed(stream.bytes));
        auto copy = screen.copy();
        ASSERT_TRUE(copy.ok());

        std::stringstream lines(run.out);
        std::string line;
        int compared = 0;
        while (std::getline(lines, line)) {
            int row = 0, col = 0, width = 0;
            char text_hex[256] = {};
            // An empty cell ends its line with a tab, so `%255s` finds nothing and three fields
            // are a valid result; the width limit leaves room for the terminating null in
            // `text_hex`.
            const int fields = std::sscanf(line.c_str(), "%d\t%d\t%d\t%255s", &row, &col, &width, text_hex);
            ASSERT_GE(fields, 3) << line;
            const auto& cell = copy->cell(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col));
            // A blank cell and a printed space look the same.
            std::string theirs = fields == 4 ? text_hex : "";
            std::string ours = hex(std::string(cell.text.view()));
            if (theirs.empty()) theirs = "20";
            if (ours.empty()) ours = "20";
            // The second half of a wide character holds no text of its own; here both sides need
            // only agree that it is one.
            if (width == 0 || cell.wide_continuation) {
                EXPECT_TRUE(width == 0 && cell.wide_continuation) << stream.name << " at " << row << "," << col;
            } else {
                EXPECT_EQ(ours, theirs) << stream.name << " at " << row << "," << col << "\nours:\n"
                                        << copy->text();
            }
            EXPECT_EQ(cell.wide, width == 2) << stream.name << " at " << row << "," << col;
            ++compared;
        }
        // Without this count, output that is empty or cut short would pass, as the loop checks
        // just the lines it gets.
        EXPECT_EQ(compared, rows * cols) << stream.name;
    }
}

}  // namespace
}  // namespace vantoril::terminal
