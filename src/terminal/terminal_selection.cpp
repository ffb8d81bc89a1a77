/*
 * Puts a selection's two ends into reading order and uses that inclusive range both to test single
 * cells and to extract the selected text from a screen copy.
 */
#include "terminal/terminal_selection.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vantoril::terminal {

namespace {

struct OrderedRange {
    CellPosition first;
    CellPosition last;
};

OrderedRange ordered(const TerminalSelection& s) {
    CellPosition a{s.anchor_row, s.anchor_col};
    CellPosition b{s.end_row, s.end_col};
    // A backward selection works too: anchor (5, 2) with end (3, 7) becomes (3, 7) to (5, 2).
    if (b.row < a.row || (b.row == a.row && b.col < a.col)) std::swap(a, b);
    return {a, b};
}

}  // namespace

bool TerminalSelection::contains(std::uint16_t row, std::uint16_t col) const {
    if (!has_anchor || !has_end) return false;
    const auto [first, last] = ordered(*this);
    const auto at = std::make_pair(row, col);
    // Pairs compare the row first, so columns matter only on the first and last rows.
    return at >= std::make_pair(first.row, first.col) && at <= std::make_pair(last.row, last.col);
}

void terminal_selection_text(TerminalSelection& selection, const TerminalScreenCopy& screen) {
    std::string& out = selection.text;
    out.clear();
    if (!selection.has_anchor || !selection.has_end || screen.rows == 0 || screen.cols == 0) return;
    const auto [first, last] = ordered(selection);
    // The 32-bit counter cannot wrap, even with a last row of 65535.
    for (std::uint32_t row = first.row; row <= last.row && row < screen.rows; ++row) {
        const std::uint16_t from = row == first.row ? first.col : 0;
        const std::uint16_t to = row == last.row ? std::min<std::uint16_t>(last.col, screen.cols - 1) : screen.cols - 1;
        std::string line;
        for (std::uint32_t col = from; col <= to; ++col) {
            const auto& cell = screen.cell(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col));
            // A wide character's second column adds nothing, not even a space.
            if (cell.wide_continuation) continue;
            line += cell.text.empty() ? std::string_view(" ") : cell.text.view();
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Written before the row's text, so blank rows inside the range keep their line and no
        // break ends the text.
        if (row != first.row) out.push_back('\n');
        out += line;
    }
}

}  // namespace vantoril::terminal
