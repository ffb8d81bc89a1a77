// The inspector's parts share the desk's height so that none is drawn cut:
// the drawer's card and task panel give way to the transcript above them,
// and the open account-switching section leaves the transcript half the
// room, or takes its own smallest height.
#include <gtest/gtest.h>

#include "desks/view/agent_inspector.h"
#include "desks/view/conversation_drawer.h"

namespace vantoril::window::view {
namespace {

TEST(InspectorLayout, ATallCardOrTaskPanelGivesWayToTheTranscriptAboveIt) {
    struct Case {
        const char* name;
        float region_height;
        float card, tasks;
    };
    const Case cases[] = {
        {"a question card at the default size", 528.0f, 330.0f, 0.0f},
        {"a card and a task panel", 528.0f, 200.0f, 220.0f},
        {"a short window", 360.0f, 330.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::Rect region{0, 100, 900, 100 + c.region_height};
        const DrawerLayout l = conversation_drawer_layout(region, true, c.tasks, c.card);
        EXPECT_GE(l.card.height(), kDrawerCardHeight) << "an approval's buttons keep their card";
        EXPECT_LE(l.card.height(), c.card);
        if (c.tasks > 0.0f) {
            EXPECT_FLOAT_EQ(l.tasks.height(), kDrawerTaskMinHeight);
        }
        if (c.region_height > 500.0f && c.tasks == 0.0f) {
            EXPECT_GE(l.drawer.top - region.top, kInspectorFlowMinHeight - 0.5f) << "the transcript keeps its room";
        } else {
            EXPECT_FLOAT_EQ(l.card.height(), kDrawerCardHeight) << "no room: the card at its smallest";
        }
        EXPECT_LE(l.card.bottom, l.composer.top);
        EXPECT_LE(l.tasks.bottom, l.card.top);
    }
    // A card that fits is not touched.
    const ui::Rect roomy{0, 0, 900, 900};
    EXPECT_FLOAT_EQ(conversation_drawer_layout(roomy, true, 0.0f, 200.0f).card.height(), 200.0f);
}

TEST(InspectorLayout, TheAccountSwitchingSectionLeavesTheTranscriptHalfTheRoom) {
    EXPECT_FLOAT_EQ(account_switching_height(600.0f), kAccountSwitchingHeight);
    // At the default window size, 255 points are left under the bar.
    EXPECT_FLOAT_EQ(account_switching_height(255.0f), (255.0f - 8.0f) / 2);
    EXPECT_GE(255.0f - 8.0f - account_switching_height(255.0f), 120.0f) << "a transcript to read";
    EXPECT_FLOAT_EQ(account_switching_height(200.0f), kAccountSwitchingMinHeight);
    EXPECT_FLOAT_EQ(account_switching_height(60.0f), kAccountSwitchingMinHeight);
}

}  // namespace
}  // namespace vantoril::window::view
