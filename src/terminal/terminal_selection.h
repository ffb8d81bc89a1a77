#pragma once
// A terminal's mouse selection and mouse-report state: plain values the
// terminal desks keep and the terminal view updates from the pointer.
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

// What the reports so far leave: the buttons whose presses were reported,
// and the cell of the last report.
struct TerminalMouseTracking {
    std::uint8_t held = 0;  // bit per button
    std::optional<CellPosition> last;
};

struct TerminalSelection {
    // The grid's mouse reports, kept when the selection is cleared.
    TerminalMouseTracking mouse;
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

    void clear() {
        const TerminalMouseTracking kept = mouse;
        *this = TerminalSelection{};
        mouse = kept;
    }
    // Whether the cell lies between anchor and end in reading order.
    bool contains(std::uint16_t row, std::uint16_t col) const;
};

// Fills the selection's text from the screen as painted (the alternate screen
// while it is active): between anchor and end, per row the cells' texts, wide
// continuations skipped, trailing spaces removed; rows joined by line feeds.
// Empty without both ends.
void terminal_selection_text(TerminalSelection& selection, const TerminalScreenCopy& screen);

}  // namespace vantoril::terminal
