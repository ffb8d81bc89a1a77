#include "features/plugins/view/page_tab_view.h"

#include <gtest/gtest.h>

namespace vantoril::plugins::view {
namespace {

// Beside the title while the field and its buttons fit there; else on a
// line of its own; the buttons under the field when that line is too narrow.
TEST(PageToolbar, TheAddressRowWrapsRatherThanCutItsButtons) {
    struct Case {
        float beside, line, buttons;
        PageAddressRow expected;
    };
    const Case cases[] = {
        {700.0f, 900.0f, 230.0f, {false, false, 470.0f}},
        {350.0f, 600.0f, 230.0f, {false, false, 120.0f}},
        {300.0f, 600.0f, 230.0f, {true, false, 370.0f}},   // an agent's side panel took the room
        {100.0f, 300.0f, 230.0f, {true, true, 300.0f}},
    };
    for (const Case& c : cases) {
        const PageAddressRow row = page_address_row(c.beside, c.line, c.buttons);
        EXPECT_EQ(row, c.expected) << c.beside << " beside, " << c.line << " a line";
        // Whatever shares a line with the field ends inside it.
        if (!row.buttons_below) {
            EXPECT_LE(row.field + c.buttons, row.own_line ? c.line : c.beside);
        }
    }
}

}  // namespace
}  // namespace vantoril::plugins::view
