#include <gtest/gtest.h>

#include "features/providers/view/provider_settings.h"

namespace vantoril::window::view {
namespace {

TEST(AccountCardGrid, ColumnsAndWidthsFollowTheAvailableWidth) {
    struct Case {
        float available;
        int columns;
        float width;
    };
    const Case cases[] = {
        {700.0f, 3, 222.0f},   // W = 690: 702 / 212 -> 3; (690 - 24) / 3 = 222
        {300.0f, 1, 290.0f},   // one card over the whole width
        {2000.0f, 5, 388.0f},  // never more than five: (1990 - 48) / 5 = 388.4
        {50.0f, 1, 140.0f},    // a narrow column still gets a 140-point card
        {434.0f, 2, 206.0f},   // W = 424: 436 / 212 -> 2; (424 - 12) / 2 = 206
    };
    for (const Case& c : cases) {
        const AccountCardGrid grid = account_card_grid(c.available);
        EXPECT_EQ(grid.columns, c.columns) << c.available;
        EXPECT_FLOAT_EQ(grid.card_width, c.width) << c.available;
    }
}

}  // namespace
}  // namespace vantoril::window::view
