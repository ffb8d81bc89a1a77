/*
 * Checks the viewer's copy against the host's: size first, then text, cursor and modes, then the
 * cells one by one so that a failure names the cell.
 */
#pragma once
// Two copies of a terminal screen agree cell by cell, styles too, with their cursor and modes.
#include <gtest/gtest.h>

#include "terminal/terminal_screen.h"

namespace vantoril::test {

inline void expect_same_screen(const terminal::TerminalScreenCopy& host, const terminal::TerminalScreenCopy& viewer) {
    // An ASSERT leaves only this function, not the calling test. It keeps the loop below, which
    // uses one index for both cell vectors, from running over screens of different sizes.
    ASSERT_EQ(viewer.rows, host.rows);
    ASSERT_EQ(viewer.cols, host.cols);
    EXPECT_EQ(viewer.text(), host.text());
    EXPECT_EQ(viewer.cursor_row, host.cursor_row);
    EXPECT_EQ(viewer.cursor_col, host.cursor_col);
    EXPECT_EQ(viewer.cursor_hidden, host.cursor_hidden);
    EXPECT_EQ(viewer.application_cursor_keys, host.application_cursor_keys);
    EXPECT_EQ(viewer.bracketed_paste, host.bracketed_paste);
    for (std::size_t i = 0; i < host.cells.size(); ++i) {
        const auto& a = host.cells[i];
        const auto& b = viewer.cells[i];
        EXPECT_TRUE(a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.style == b.style && a.inverse == b.inverse &&
                    a.wide == b.wide)
            << "cell " << i;
    }
}

}  // namespace vantoril::test
