// The managers page's assignment row keeps its button on the row: the scope
// and agent choices narrow, each to no less than 80 points, when the window
// is too narrow for their full widths.
#include <gtest/gtest.h>

#include "features/tasks/view/managers_section.h"

namespace vantoril::window::view {
namespace {

TEST(ManagerAssignmentRow, TheChoicesNarrowSoThatTheButtonStaysOnTheRow) {
    struct Case {
        float available, fixed, scope, agent;
    };
    const Case cases[] = {
        {1000, 300, 160, 170},  // room to spare
        {630, 300, 160, 170},   // exactly the full widths
        {500, 300, 200 * 160.0f / 330, 200 * 170.0f / 330},
        {300, 300, 80, 170 * 160.0f / 330},  // nothing spare: the narrowest
        {100, 300, 80, 170 * 160.0f / 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        const AssignmentRowWidths w = assignment_row_widths(c.available, c.fixed);
        EXPECT_FLOAT_EQ(w.scope, c.scope);
        EXPECT_FLOAT_EQ(w.agent, c.agent);
        if (c.available - c.fixed >= 2 * 80.0f + 10) EXPECT_LE(w.scope + w.agent, c.available - c.fixed + 0.01f);
    }
}

}  // namespace
}  // namespace vantoril::window::view
