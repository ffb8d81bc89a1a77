#include "features/plugins/view/page_tab_view.h"

#include <gtest/gtest.h>

namespace vantoril::plugins::view {
namespace {

// The address field leaves room for "Go" and "Open in browser", so the row
// ends inside the window; a narrow window still gets 120 points.
TEST(PageToolbar, TheAddressFieldLeavesRoomForItsButtons) {
    struct Case {
        float available, go, open, spacing, expected;
    };
    const Case cases[] = {
        {900.0f, 30.0f, 120.0f, 8.0f, 734.0f},
        {300.0f, 30.0f, 120.0f, 8.0f, 134.0f},
        {200.0f, 30.0f, 120.0f, 8.0f, 120.0f},
        {0.0f, 30.0f, 120.0f, 8.0f, 120.0f},
    };
    for (const Case& c : cases) {
        const float width = page_address_width(c.available, c.go, c.open, c.spacing);
        EXPECT_FLOAT_EQ(width, c.expected) << c.available;
        if (width > 120.0f) {
            EXPECT_LE(width + c.go + c.open + 2 * c.spacing, c.available);
        }
    }
}

}  // namespace
}  // namespace vantoril::plugins::view
