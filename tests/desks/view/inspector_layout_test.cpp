// The inspector's parts share the desk's height so that none is drawn cut:
// the drawer's card and task panel give way to the transcript above them,
// and the open account-switching section leaves the transcript half the
// room, or takes its own smallest height.
#include <gtest/gtest.h>

#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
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

// From a narrow desk to a wide window, the desk's two buttons lie side by
// side inside the card.
TEST(InspectorLayout, TheDesksButtonsStayInsideTheCardAtEveryWidth) {
    for (float width : {340.0f, 430.0f, 600.0f, 1148.0f}) {
        SCOPED_TRACE(width);
        const AgentDeskLayout l = agent_desk_layout({950.0f, 41.0f, 950.0f + width, 772.0f});
        EXPECT_GT(l.first_button.width(), 0.0f);
        EXPECT_LE(l.first_button.right, l.second_button.left);
        EXPECT_LE(l.second_button.right, l.card.right);
        EXPECT_LE(l.card.right, 950.0f + width);
    }
}

// A card whose buttons wrap onto more rows keeps the height they need, so no
// button covers its heading; only the transcript's least stops it.
TEST(InspectorLayout, ACardKeepsTheHeightItsWrappedButtonsNeed) {
    const ui::Rect region{0, 100, 400, 100 + 470.0f};
    const DrawerLayout squeezed = conversation_drawer_layout(region, true, 0.0f, 160.0f, true, kDrawerCardHeight);
    const DrawerLayout kept = conversation_drawer_layout(region, true, 0.0f, 160.0f, true, 160.0f);
    EXPECT_LT(squeezed.card.height(), 160.0f) << "the region leaves the transcript its room first";
    EXPECT_FLOAT_EQ(kept.card.height(), 160.0f);
    EXPECT_GE(kept.drawer.top - region.top, kInspectorFlowLeastHeight - 0.5f);
    // A region too short even for that keeps the transcript's least.
    const ui::Rect low{0, 100, 400, 100 + 380.0f};
    const DrawerLayout tight = conversation_drawer_layout(low, true, 0.0f, 160.0f, true, 160.0f);
    EXPECT_GE(tight.card.top - low.top, kInspectorFlowLeastHeight - 0.5f);
    EXPECT_GE(tight.card.height(), kDrawerCardHeight);
}

// In the chat inspector of a 1380 × 850 window (430 points at the right of
// the central area), a Codex approval card keeps its buttons, open details
// scroll within it, and the toolbar and transcript above keep their room
// (while the details are closed) or their least (while they are open).
TEST(InspectorLayout, TheDefaultChatInspectorKeepsTheTranscriptBesideAnApprovalCard) {
    const ui::Rect area{950.0f, 41.0f, 1380.0f, 772.0f};
    const ui::Rect region = inspector_region(area);
    ApprovalCard card;
    card.heading = "Approval required";
    card.kind_line = "Run a command";
    card.method = "item/commandExecution/requestApproval";
    card.buttons = {{"Approve once", {}, "0", {}}, {"Always approve matching commands", {}, "2", {}}, {"Cancel turn", {}, "4", {}}};
    for (bool details : {false, true}) {
        SCOPED_TRACE(details ? "details open" : "details closed");
        const float full = approval_card_height(card, region.width(), details);
        const float least = approval_card_least_height(card, region.width(), details);
        const DrawerLayout l = conversation_drawer_layout(region, true, 0.0f, full, true, least);
        EXPECT_GE(l.card.height(), least - 0.5f) << "the heading, the buttons and a few lines of the details";
        // Open details are read at the transcript's cost, down to its least.
        EXPECT_GE(l.drawer.top - region.top, (details ? kInspectorFlowLeastHeight : kInspectorFlowMinHeight) - 0.5f)
            << "the toolbar and the transcript";
        const std::vector<ui::Rect> buttons = approval_button_rects(l.card, card, nullptr);
        ASSERT_EQ(buttons.size(), 3u);
        for (const ui::Rect& b : buttons) {
            EXPECT_GE(b.top, l.card.top + 48.0f + kApprovalDetailsRowHeight) << "below the heading and details row";
            EXPECT_LE(b.right, l.card.right);
        }
    }
    // The desk's card above leaves the conversation most of the panel.
    EXPECT_LT(region.top - area.top, 0.33f * area.height());
}

}  // namespace
}  // namespace vantoril::window::view
