#pragma once
// A terminal's mouse selection: plain values the terminal desks keep and the
// terminal view updates from the pointer.
#include <cstdint>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "terminal/terminal_screen.h"

namespace vantoril::terminal {

// A cell of the grid, 0-based.
struct CellPosition {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

struct TerminalSelection {
    std::string text;
    bool press_active = false;
    Vec2 press_position;
    bool has_anchor = false;
    std::uint16_t anchor_row = 0;
    std::uint16_t anchor_col = 0;
    bool has_end = false;
    std::uint16_t end_row = 0;
    std::uint16_t end_col = 0;
    bool dragged = false;

    void clear() { *this = TerminalSelection{}; }
    // Whether the cell lies between anchor and end in reading order.
    bool contains(std::uint16_t row, std::uint16_t col) const;
};

// The text between anchor and end: per row the cells' texts, wide
// continuations skipped, trailing spaces removed; rows joined by line feeds.
std::string terminal_selection_text(const TerminalScreenCopy& screen, const TerminalSelection& selection);

}  // namespace vantoril::terminal
