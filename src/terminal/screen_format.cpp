/*
 * Turns a screen copy into escape sequences that redraw it in an emulator. It picks the screen
 * buffer and clears it, writes each row that has something to show, then sets the modes and
 * finally the cursor. Modes that are off are not written, so the receiving emulator has to start
 * with them off.
 */
#include "terminal/screen_format.h"

#include <fmt/format.h>

namespace vantoril::terminal {
namespace {

// base is 30 for the foreground and 40 for the background: adding 9 gives the default colour (39,
// 49), adding 8 the extended form (38, 48). Index 1 as foreground gives ";38;5;1".
void append_colour(std::string& out, const TerminalColor& c, int base) {
    switch (c.kind) {
    case TerminalColor::Kind::Default: out += fmt::format(";{}", base + 9); break;
    case TerminalColor::Kind::Indexed: out += fmt::format(";{};5;{}", base + 8, c.index); break;
    case TerminalColor::Kind::Rgb: out += fmt::format(";{};2;{};{};{}", base + 8, c.red, c.green, c.blue); break;
    }
}

bool same_look(const TerminalCell& a, const TerminalCell& b) {
    return a.fg == b.fg && a.bg == b.bg && a.style == b.style && a.inverse == b.inverse;
}

// The second half of a wide character may count as blank too; trimming it at a row's end loses
// nothing, as the first half's text covers both columns.
bool blank(const TerminalCell& c) {
    return c.text.empty() && c.fg.kind == TerminalColor::Kind::Default && c.bg.kind == TerminalColor::Kind::Default &&
           c.style == 0 && !c.inverse;
}

// The SGR parameters of a style, in the order of their numbers.
void append_style(std::string& out, std::uint8_t style) {
    static constexpr struct {
        std::uint8_t bit;
        const char* parameter;
    } kParameters[] = {
        {cell_style::kBold, ";1"},   {cell_style::kDim, ";2"},   {cell_style::kItalic, ";3"},
        {cell_style::kUnderline, ";4"}, {cell_style::kBlink, ";5"}, {cell_style::kConceal, ";8"},
        {cell_style::kStrike, ";9"},
    };
    for (const auto& p : kParameters) {
        if ((style & p.bit) != 0) out += p.parameter;
    }
}

}  // namespace

std::string format_screen_state(const TerminalScreenCopy& copy) {
    std::string out;
    // Comes before the clear and the cells, which would otherwise land on the main screen.
    if (copy.alternate_screen) out += "\x1b[?1049h";
    out += "\x1b[0m\x1b[H\x1b[2J";
    // Has to start with the default look, since it stands for the reset just written.
    TerminalCell pen;  // the attributes last set
    for (std::uint16_t row = 0; row < copy.rows; ++row) {
        std::uint16_t end = copy.cols;
        while (end > 0 && blank(copy.cell(row, static_cast<std::uint16_t>(end - 1)))) --end;
        if (end == 0) continue;
        // Each row is addressed absolutely, so it does not matter where the row before left the
        // cursor, even at the right margin.
        out += fmt::format("\x1b[{};1H", row + 1);
        for (std::uint16_t col = 0; col < end;) {
            const TerminalCell& cell = copy.cell(row, col);
            if (cell.wide_continuation) {
                ++col;
                continue;
            }
            if (!same_look(cell, pen)) {
                // Starting from 0 drops the previous look, so only what is on needs writing. Bold
                // in colour 1 on the default background gives "\x1b[0;38;5;1;49;1m".
                out += "\x1b[0";
                append_colour(out, cell.fg, 30);
                append_colour(out, cell.bg, 40);
                append_style(out, cell.style);
                if (cell.inverse) out += ";7";
                out += 'm';
                pen = cell;
            }
            if (!cell.text.empty()) {
                out += cell.text;
                ++col;
                continue;
            }
            // Empty cells stay empty: erased in the current colours, then stepped
            // over.
            std::uint16_t run = 1;
            while (col + run < end && copy.cell(row, static_cast<std::uint16_t>(col + run)).text.empty() &&
                   !copy.cell(row, static_cast<std::uint16_t>(col + run)).wide_continuation &&
                   same_look(copy.cell(row, static_cast<std::uint16_t>(col + run)), cell))
                ++run;
            // X erases without moving the cursor and C then moves it: five empty cells on a blue
            // background give "\x1b[5X\x1b[5C". Blank cells are only stepped over, as the clear
            // already left them so.
            if (!blank(cell)) out += fmt::format("\x1b[{}X", run);
            out += fmt::format("\x1b[{}C", run);
            col = static_cast<std::uint16_t>(col + run);
        }
    }
    out += "\x1b[0m";
    if (copy.application_cursor_keys) out += "\x1b[?1h";
    if (copy.bracketed_paste) out += "\x1b[?2004h";
    if (copy.newline_mode) out += "\x1b[20h";
    switch (copy.mouse_mode) {
    case MouseMode::None: break;
    case MouseMode::Click: out += "\x1b[?1000h"; break;
    case MouseMode::Drag: out += "\x1b[?1002h"; break;
    case MouseMode::Move: out += "\x1b[?1003h"; break;
    case MouseMode::X10: out += "\x1b[?9h"; break;
    }
    if (copy.mouse_encoding == MouseEncoding::Utf8) out += "\x1b[?1005h";
    if (copy.mouse_encoding == MouseEncoding::Sgr) out += "\x1b[?1006h";
    // Last of the moves, since writing the cells moved the cursor. The copy counts from 0 and the
    // sequence from 1.
    out += fmt::format("\x1b[{};{}H", copy.cursor_row + 1, copy.cursor_col + 1);
    if (copy.cursor_hidden) out += "\x1b[?25l";
    return out;
}

}  // namespace vantoril::terminal
