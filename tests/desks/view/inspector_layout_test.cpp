// The inspector's parts share the desk's height so that none is drawn cut:
// the drawer's card and task panel give way to the transcript above them,
// and the open account-switching section leaves the transcript half the
// room, or takes its own smallest height.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "agents/codex/codex_start_worker.h"
#include "desks/agent_client.h"
#include "support/quiet_agent_client.h"

namespace vantoril::window::view {
namespace {

TEST(InspectorLayout, ATallCardOrTaskPanelGivesWayToTheTranscriptAboveIt) {
    struct Case {
        const char* name;
        float region_height;
        float card, tasks;
    };
    const Case cases[] = {
        {"a question card at the default size", 495.0f, 330.0f, 0.0f},
        {"a card and a task panel", 495.0f, 200.0f, 220.0f},
        {"a task panel", 495.0f, 0.0f, 229.0f},
        {"a short window", 360.0f, 330.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::Rect region{0, 100, 400, 100 + c.region_height};
        const bool card = c.card > 0.0f;
        const DrawerLayout l =
            conversation_drawer_layout(region, card, c.tasks, card ? c.card : kDrawerCardHeight, true);
        const int lines = c.region_height < kDrawerCompactBelow ? kReadingLinesShort : kReadingLines;
        EXPECT_GE(l.drawer.top - region.top, kInspectorHeadHeight + lines * kTranscriptLineHeight - 0.5f)
            << "the toolbar and the transcript's reading lines";
        if (card) {
            EXPECT_GE(l.card.height(), kDrawerCardScrollMin) << "a card scrolls in no less than this";
            EXPECT_LE(l.card.height(), c.card);
        }
        if (c.tasks > 0.0f) {
            EXPECT_GE(l.tasks.height(), card ? kDrawerCardScrollMin : kDrawerTaskMinHeight);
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

// A card keeps the height its wrapped buttons need while the transcript keeps
// its reading lines; in a lower region it is given less and scrolls, and the
// transcript still keeps its lines.
TEST(InspectorLayout, ACardGivenLessThanItNeedsLeavesTheTranscriptItsLines) {
    const ui::Rect region{0, 100, 400, 100 + 520.0f};
    const DrawerLayout kept = conversation_drawer_layout(region, true, 0.0f, 160.0f, true, 160.0f);
    EXPECT_FLOAT_EQ(kept.card.height(), 160.0f);
    EXPECT_GE(kept.drawer.top - region.top, inspector_reading_height(region) - 0.5f);
    const ui::Rect low{0, 100, 400, 100 + 300.0f};
    const DrawerLayout tight = conversation_drawer_layout(low, true, 0.0f, 160.0f, true, 160.0f);
    EXPECT_LT(tight.card.height(), 160.0f) << "the card scrolls";
    EXPECT_GE(tight.card.height(), kDrawerCardScrollMin);
    EXPECT_GE(tight.drawer.top - low.top, inspector_reading_height(low) - 0.5f);
    // A compact drawer: no footer line; beside the card its settings row
    // folds away, and without one it has no captions.
    EXPECT_FLOAT_EQ(tight.settings.height(), 0.0f);
    EXPECT_FLOAT_EQ(conversation_drawer_layout(low, false).settings.height(), kDrawerSettingsCompactHeight);
    EXPECT_FLOAT_EQ(tight.composer.height(), kComposerCompactHeight);
    EXPECT_FLOAT_EQ(composer_layout(tight.composer).footer.height(), 0.0f);
    EXPECT_FLOAT_EQ(composer_layout(tight.composer).editor.height(), kComposerEditorCompactHeight);
}

// At the smallest window (960 × 600) the chat inspector's region under the
// desk's card is 245 points high: the drawer is compact and the transcript
// keeps three lines under the toolbar.
TEST(InspectorLayout, TheSmallestWindowKeepsThreeLinesOfTranscript) {
    const ui::Rect area{530.0f, 41.0f, 960.0f, 522.0f};
    const ui::Rect region = inspector_region(area);
    ASSERT_LT(region.height(), kDrawerCompactBelow);
    for (bool settings : {true, false}) {
        SCOPED_TRACE(settings ? "with a settings row" : "Claude Code");
        const DrawerLayout l = conversation_drawer_layout(region, false, 0.0f, kDrawerCardHeight, settings);
        const float transcript = l.drawer.top - kInspectorFlowGap - region.top - kInspectorHeadHeight;
        EXPECT_GE(transcript, kReadingLinesShort * kTranscriptLineHeight) << transcript;
    }
}

// At the smallest window beside a card or a task panel the drawer folds its
// settings row, note line and gauge away, and the card or panel scrolls in
// what is left: the flow above keeps the transcript's three reading lines
// (the toolbar scrolls out of view above them).
TEST(InspectorLayout, TheSmallestWindowKeepsThreeLinesBesideEveryCard) {
    const ui::Rect region = inspector_region({530.0f, 41.0f, 960.0f, 522.0f});
    ApprovalCard approval;
    approval.method = "item/commandExecution/requestApproval";
    approval.buttons = {{"Approve once", {}, "0", {}}, {"Always approve matching commands", {}, "2", {}}, {"Cancel turn", {}, "4", {}}};
    ApprovalCard question;
    question.questions = json::Value(json::Array{});
    question.buttons = {{"Don't answer", {}, "reject_once", {}}};
    struct Case {
        const char* name;
        const ApprovalCard* card;
        float tasks;
        bool settings;
    };
    const Case cases[] = {
        {"a command approval", &approval, 0.0f, true},
        {"a question", &question, 0.0f, false},
        {"a task panel", nullptr, 160.0f, false},
        {"a command approval and a task panel", &approval, 160.0f, false},
        {"a question and a task panel", &question, 160.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float full = c.card ? approval_card_height(*c.card, region.width(), false) : kDrawerCardHeight;
        const DrawerLayout l = conversation_drawer_layout(
            region, c.card != nullptr, c.tasks, c.card ? std::max(full, kQuestionCardMaxHeight) : full, c.settings,
            c.card ? drawer_card_least(*c.card, region.width(), false) : kDrawerCardHeight);
        EXPECT_GE(l.drawer.top - kInspectorFlowGap - region.top, transcript_reading_height(region) - 0.5f)
            << "three lines with their row's padding";
        EXPECT_FLOAT_EQ(l.settings.height(), 0.0f);
        EXPECT_FLOAT_EQ(l.gauge.height(), 0.0f);
        EXPECT_FLOAT_EQ(l.note.height(), 0.0f);
        // Each scrolls in a place that shows at least a row of its controls.
        if (c.card) EXPECT_GE(l.card.height(), c.tasks > 0.0f ? kDrawerSharedScrollMin : kDrawerCardScrollMin);
        if (c.tasks > 0.0f) EXPECT_GE(l.tasks.height(), c.card ? kDrawerSharedScrollMin : kDrawerCardScrollMin);
        EXPECT_LE(l.tasks.bottom, l.card.top);
        EXPECT_LE(l.card.bottom, l.composer.top);
    }
    // Without a card the drawer keeps its settings row and gauge.
    const DrawerLayout plain = conversation_drawer_layout(region, false, 0.0f, kDrawerCardHeight, true);
    EXPECT_GT(plain.settings.height(), 0.0f);
    EXPECT_GT(plain.gauge.height(), 0.0f);
}

// In the chat inspector of a 1380 × 850 window (430 points at the right of
// the central area), the toolbar and six lines of the transcript keep their
// room beside a Codex approval card, which scrolls where it must, beside a
// question's form and beside a task panel; open details are kept beside
// three lines.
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
        const DrawerLayout l =
            conversation_drawer_layout(region, true, 0.0f, full, true, drawer_card_least(card, region.width(), details));
        // Six lines of the transcript under the toolbar beside the card;
        // details the person opened are read at their cost, down to three.
        EXPECT_GE(l.drawer.top - region.top,
                  details ? inspector_reading_least(region) - 0.5f
                          : kInspectorHeadHeight + kReadingLines * kTranscriptLineHeight - 0.5f)
            << "the toolbar and the transcript";
        if (details) {
            EXPECT_GT(l.card.height(), approval_card_height(card, region.width(), false)) << "the details show";
        }
        // The card takes the rest; given less than its heading, details row
        // and buttons need, it scrolls in its place.
        EXPECT_GE(l.card.height(), kDrawerCardScrollMin);
        EXPECT_LE(l.card.height(), full);
        EXPECT_FLOAT_EQ(l.card.bottom + kDrawerGap, l.composer.top);
    }
    // A question's form, and a task panel, leave the six lines too: the form
    // scrolls in its card, the panel's list in its frame.
    ApprovalCard question;
    question.questions = json::Value(json::Array{});
    question.buttons = {{"Don't answer", {}, "reject_once", {}}};
    const float form = kQuestionCardMaxHeight;
    const DrawerLayout q =
        conversation_drawer_layout(region, true, 0.0f, form, false, drawer_card_least(question, region.width(), false));
    EXPECT_LT(q.card.height(), form);
    EXPECT_GE(q.card.height(), approval_card_least_height(question, region.width(), false)) << "the form scrolls in it";
    EXPECT_GE(q.drawer.top - region.top, inspector_reading_height(region) - 0.5f);
    const DrawerLayout t = conversation_drawer_layout(region, false, 320.0f, kDrawerCardHeight, false);
    EXPECT_GE(t.tasks.height(), kDrawerTaskMinHeight);
    EXPECT_GE(t.drawer.top - region.top, inspector_reading_height(region) - 0.5f);
    // The desk's card above leaves the conversation most of the panel.
    EXPECT_LT(region.top - area.top, 0.33f * area.height());
}

TEST(InspectorLayout, TheCodexDrawersLimitIsThirtyPercentOfTheHeightAtMost180Points) {
    struct Case {
        float available, limit;
    };
    for (const Case& c : {Case{100.0f, 30.0f}, Case{500.0f, 150.0f}, Case{600.0f, 180.0f}, Case{2000.0f, 180.0f},
                          Case{-5.0f, 0.0f}})
        EXPECT_FLOAT_EQ(codex_drawer_height_limit(c.available), c.limit) << c.available;
}

// A Codex request card with a long command keeps within the drawer's limit
// and its text scrolls in its place; an ACP card of the same height is not
// held to it.
TEST(InspectorLayout, ACodexRequestCardKeepsWithinTheDrawersLimit) {
    ApprovalCard card;
    card.heading = "Approval required";
    card.kind_line = "Run a command";
    for (int i = 0; i < 4; ++i) card.buttons.push_back({"Approve choice " + std::to_string(i), {}, std::to_string(i), {}});
    for (int i = 0; i < 20; ++i) card.summary += "echo line " + std::to_string(i) + "\n";
    AgentSessionState codex;
    codex.client =
        make_starting_codex_client(std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
    AgentSessionState acp;
    acp.client = std::make_unique<vantoril::test::QuietAgentClient>();
    for (float height : {495.0f, 900.0f}) {
        SCOPED_TRACE(height);
        const ui::Rect region{0, 100, 400, 100 + height};
        const float full = approval_card_height(card, region.width(), false);
        ASSERT_GT(full, codex_drawer_height_limit(height) + 20.0f) << "a card taller than the limit";
        // Held to the limit, or to its least height where its rows of buttons need more.
        const DrawerLayout held = conversation_drawer_layout_of(region, codex, &card);
        const float least = approval_card_least_height(card, region.width());
        EXPECT_LE(held.card.height(), std::max(codex_drawer_height_limit(height), least) + 0.01f);
        EXPECT_GE(held.card.height(), least - 0.5f) << "its title and every row of buttons";
        const DrawerLayout free = conversation_drawer_layout_of(region, acp, &card);
        if (height > 800.0f) EXPECT_GT(free.card.height(), codex_drawer_height_limit(height)) << "room for it all";
    }
    // Details the person opened are read beyond the limit.
    card.method = "item/commandExecution/requestApproval";
    card.params = json::Value(json::Object{});
    card.request_id = "7";
    codex.question_form.details_open.insert(card.request_id);
    const ui::Rect tall{0, 100, 400, 1000};
    EXPECT_GT(conversation_drawer_layout_of(tall, codex, &card).card.height(), codex_drawer_height_limit(900.0f));
}

// The ACP drawer's "Credits" row: shown for Kiro CLI and wherever the latest
// usage report carried a figure, below the context gauge, in its height.
TEST(InspectorLayout, TheCreditsRowShowsForMeteredProvidersBelowTheGauge) {
    using providers::ProviderCli;
    struct Case {
        const char* name;
        ProviderCli provider;
        bool codex;
        std::optional<double> credits;
        bool shown;
        const char* text;
    };
    const Case cases[] = {
        {"Kiro without a report", ProviderCli::KiroCli, false, std::nullopt, true,
         "balance not exposed through this connection"},
        {"Kiro with a figure", ProviderCli::KiroCli, false, 3.5, true,
         "3.50 in latest usage report \u00b7 balance unavailable"},
        {"OpenCode with a figure", ProviderCli::OpenCode, false, 0.126, true,
         "0.13 in latest usage report \u00b7 balance unavailable"},
        {"OpenCode without one", ProviderCli::OpenCode, false, std::nullopt, false,
         "balance not exposed through this connection"},
        {"a figure that is not finite", ProviderCli::Cursor, false, std::numeric_limits<double>::infinity(), false,
         "balance not exposed through this connection"},
        {"Codex never", ProviderCli::Codex, true, 2.0, false, "2.00 in latest usage report \u00b7 balance unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acp_drawer_shows_credits(c.provider, c.codex, c.credits), c.shown);
        EXPECT_EQ(acp_credits_text(c.credits), c.text);
    }
    for (const float height : {495.0f, 360.0f}) {
        const ui::Rect region{0, 100, 400, 100 + height};
        const DrawerLayout plain = conversation_drawer_layout(region, false, 0.0f, kDrawerCardHeight, true);
        const DrawerLayout l = conversation_drawer_layout(region, false, 0.0f, kDrawerCardHeight, true,
                                                          kDrawerCardHeight, true);
        EXPECT_FLOAT_EQ(plain.credits.height(), 0.0f);
        EXPECT_FLOAT_EQ(l.credits.bottom, region.bottom);
        EXPECT_FLOAT_EQ(l.credits.top, l.gauge.bottom);
        EXPECT_FLOAT_EQ(l.credits.height(), plain.gauge.height());
        EXPECT_FLOAT_EQ(l.gauge.height(), plain.gauge.height());
        EXPECT_GE(l.drawer.top - region.top, inspector_reading_height(region) - 0.5f);
    }
    // A folded drawer draws neither gauge nor credits.
    const ui::Rect short_region{0, 100, 400, 460};
    const DrawerLayout folded =
        conversation_drawer_layout(short_region, true, 0.0f, kDrawerCardHeight, true, kDrawerCardHeight, true);
    EXPECT_FLOAT_EQ(folded.credits.height(), 0.0f);
}

}  // namespace
}  // namespace vantoril::window::view
