#include <gtest/gtest.h>

#include "shell/notification_strip.h"

#include <vector>

namespace vantoril::window {
namespace {

TEST(NotificationStrip, RowWidths) {
    struct Row {
        float w;
        std::size_t hidden;
        bool expanded;
        float item, toggle, first, second;
    };
    const Row rows[] = {
        {1000.0f, 0, false, 150.0f, 0.0f, 230.0f, 760.0f},
        {3000.0f, 0, false, 210.0f, 0.0f, 230.0f, 2760.0f},
        {2000.0f, 0, false, 2000.0f / 12.0f, 0.0f, 230.0f, 1760.0f},
        {100.0f, 3, false, 150.0f, 96.0f, 0.0f, 0.0f},
        {1000.0f, 3, false, 150.0f, 96.0f, 230.0f, 664.0f},
        {1000.0f, 0, true, 150.0f, 96.0f, 230.0f, 664.0f},
        {200.0f, 0, false, 150.0f, 0.0f, 72.0f, 118.0f},
        {170.0f, 0, true, 150.0f, 96.0f, 16.0f, 48.0f},
    };
    for (const Row& r : rows) {
        StripLayout l = layout_notification_strip(r.w, r.hidden, r.expanded, false);
        EXPECT_FLOAT_EQ(l.item_width, r.item) << r.w;
        EXPECT_FLOAT_EQ(l.toggle_width, r.toggle) << r.w;
        EXPECT_FLOAT_EQ(l.first_width, r.first) << r.w;
        EXPECT_FLOAT_EQ(l.second_width, r.second) << r.w;
        EXPECT_EQ(l.empty_text, kNoNotifications);
    }
    EXPECT_EQ(layout_notification_strip(1000.0f, 0, false, true).empty_text,
              "Remote workspace open \u2014 local notifications hidden.");
}

TEST(NotificationStrip, CollapsedListShowsTwelve) {
    struct Row {
        std::size_t count;
        bool expanded;
        std::size_t shown, hidden;
        NotificationToggle toggle;
        std::string label;
    };
    const Row rows[] = {
        {0, false, 0, 0, NotificationToggle::None, ""},
        {0, true, 0, 0, NotificationToggle::None, ""},
        {5, false, 5, 0, NotificationToggle::None, ""},
        {12, false, 12, 0, NotificationToggle::None, ""},
        {13, false, 12, 1, NotificationToggle::ShowMore, "+1 more"},
        {15, false, 12, 3, NotificationToggle::ShowMore, "+3 more"},
        {15, true, 15, 0, NotificationToggle::ShowLess, "Show less"},
        {5, true, 5, 0, NotificationToggle::ShowLess, "Show less"},
    };
    for (const Row& r : rows) {
        NotificationList list = notification_list(r.count, r.expanded);
        EXPECT_EQ(list, (NotificationList{r.shown, r.hidden, r.toggle})) << r.count << r.expanded;
        EXPECT_EQ(notification_toggle_label(list), r.label);
        // The strip reserves the toggle's width exactly when the list draws one.
        if (r.count > 0) {
            EXPECT_EQ(layout_notification_strip(1000.0f, list.hidden_count, r.expanded, false).toggle_width > 0.0f,
                      list.toggle != NotificationToggle::None);
        }
    }
}

// The cards' scroll area: what the strip wants, at least 48 points, at most
// the space left, which counts as 0 when negative.
TEST(NotificationStrip, ListHeightKeepsItsFloorWithinTheSpaceLeft) {
    struct Row {
        float desired, space_left, height;
    };
    for (const Row& r : {Row{20, 100, 48}, Row{66, 100, 66}, Row{120, 100, 100}, Row{20, 30, 30}, Row{20, -5, 0},
                         Row{0, 0, 0}}) {
        EXPECT_FLOAT_EQ(notification_list_height(r.desired, r.space_left), r.height) << r.desired << " " << r.space_left;
    }
}

TEST(NotificationStrip, HeaderSummary) {
    struct Row {
        std::size_t t, c, need, starting;
        bool remote;
        std::string want;
        bool attention;
    };
    const Row rows[] = {
        {2, 3, 0, 0, false, "2t \u00B7 3c \u00B7 0 need input", false},
        {2, 3, 4, 0, false, "2t \u00B7 3c \u00B7 4 need input", true},
        {0, 1, 1, 2, false, "0t \u00B7 1c \u00B7 1 need input \u00B7 starting 2", true},
        {2, 3, 4, 0, true, "remote \u00B7 2t \u00B7 3c", false},
        {2, 3, 4, 1, true, "remote \u00B7 2t \u00B7 3c \u00B7 starting 1", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(strip_summary(r.t, r.c, r.need, r.starting, r.remote), r.want);
        EXPECT_EQ(strip_summary_attention(r.need, r.remote), r.attention) << r.want;
    }
}

TEST(NotificationStrip, AreasInsideTheMargins) {
    // A 1380-wide window: the strip beside the 232-point sidebar, 78 high.
    const ui::Rect strip{232, 772, 1380, 850};
    const StripLayout layout = layout_notification_strip(strip.width() - 28, 0, false, false);
    EXPECT_FLOAT_EQ(layout.first_width, 230);
    const StripAreas a = strip_areas(strip, layout);
    EXPECT_EQ(a.inner, (ui::Rect{246, 778, 1366, 844}));
    EXPECT_EQ(a.header, (ui::Rect{246, 778, 476, 844}));
    EXPECT_EQ(a.title_line, (ui::Rect{246, 778, 476, 796}));
    EXPECT_EQ(a.summary_line, (ui::Rect{246, 796, 476, 812}));
    EXPECT_EQ(a.status_line, (ui::Rect{246, 812, 476, 828}));
    EXPECT_EQ(a.list, (ui::Rect{486, 778, 1366, 844}));
    EXPECT_FLOAT_EQ(a.toggle.width(), 0);

    const StripAreas with_toggle = strip_areas(strip, layout_notification_strip(strip.width() - 28, 3, false, false));
    EXPECT_FLOAT_EQ(with_toggle.toggle.width(), 96);
    EXPECT_FLOAT_EQ(with_toggle.toggle.right, 1366);
}

// The status line's "Details" button sits at the line's right end, as wide as
// its label plus padding; the sentence keeps the rest, a gap before the button.
TEST(NotificationStrip, StatusLineKeepsRoomForItsDetailsButton) {
    const ui::Rect line{246, 812, 476, 828};
    const StatusLineParts p = status_line_parts(line, 30.0f);
    EXPECT_EQ(p.details, (ui::Rect{434, 813, 476, 827}));
    EXPECT_EQ(p.text, (ui::Rect{246, 812, 428, 828}));
    // A line narrower than the button: the button fills it, no sentence.
    const StatusLineParts narrow = status_line_parts({10, 0, 40, 16}, 30.0f);
    EXPECT_EQ(narrow.details, (ui::Rect{10, 1, 40, 15}));
    EXPECT_FLOAT_EQ(narrow.text.width(), 0.0f);
}

// A request card's answer buttons stay inside its 48 points, next to each
// other and below the title, however many and however long the labels are.
TEST(NotificationStrip, RequestCardButtonsStayInsideTheirCard) {
    struct Case {
        std::string_view name;
        ui::Rect card;
        std::vector<float> labels;
        bool body_shown;
    };
    const Case cases[] = {
        {"no buttons", {0, 0, 220, 48}, {}, true},
        {"two short answers", {10, 100, 230, 148}, {40, 38}, true},
        {"five long answers", {10, 100, 230, 148}, {80, 120, 230, 50, 75}, false},
        {"a card lower than usual", {0, 0, 180, 40}, {60, 60}, false},
        {"one label wider than the card", {0, 0, 160, 48}, {400}, false},
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        const StripCardLayout l = strip_card_layout(with.card, with.labels);
        ASSERT_EQ(l.buttons.size(), with.labels.size());
        EXPECT_LE(l.title_line.bottom, l.body_line.top);
        EXPECT_EQ(l.body_line.width() > 0.0f, with.body_shown);
        float previous_right = with.card.left;
        for (const ui::Rect& b : l.buttons) {
            EXPECT_GE(b.left, with.card.left + kStripCardPadX);
            EXPECT_LE(b.right, with.card.right - kStripCardPadX);
            EXPECT_GE(b.top, l.title_line.bottom);
            EXPECT_LE(b.bottom, with.card.bottom);
            EXPECT_GE(b.height(), 14.0f);
            EXPECT_GE(b.left, previous_right);
            EXPECT_GT(b.width(), 0.0f);
            previous_right = b.right;
        }
        if (!l.buttons.empty() && with.body_shown) {
            EXPECT_LE(l.body_line.right, l.buttons.front().left);
        }
    }
    // Buttons that fit keep their labels' widths.
    const StripCardLayout roomy = strip_card_layout({0, 0, 300, 48}, std::vector<float>{40, 38});
    EXPECT_FLOAT_EQ(roomy.buttons[0].width(), 40 + kStripCardButtonPadX);
    EXPECT_FLOAT_EQ(roomy.buttons[1].right, 300 - kStripCardPadX);
}

// A decision row stands under the title and the sentence: each button is its
// one-line label plus 18 by 6; the card widens to hold the row, up to the
// list's width, and only then wraps; it never gets narrower than its own
// width nor lower than 48, and no button is ever narrower than its label.
// Every decision button is half the card's content less half the gap, so two
// share a line whatever their labels; the card keeps its width and grows only
// in height for a third button.
TEST(NotificationStrip, DecisionButtonsAreHalfTheCardsContentEach) {
    struct Case {
        std::string_view name;
        float card_width;
        std::vector<ui::Vec2> labels;
        float button_width;  // expected
        std::size_t rows;    // lines of buttons
    };
    const float content = 150 - 2 * kStripCardPadX;
    const Case cases[] = {
        {"two short labels", 150, {{40, 11.5f}, {38, 11.5f}}, (content - kStripCardButtonGap) / 2, 1},
        {"two labels wider than the card", 150, {{180, 11.5f}, {105, 11.5f}}, (content - kStripCardButtonGap) / 2, 1},
        {"one label alone keeps half", 150, {{180, 11.5f}}, (content - kStripCardButtonGap) / 2, 1},
        {"a third button wraps", 150, {{10, 11.5f}, {10, 11.5f}, {10, 11.5f}}, (content - kStripCardButtonGap) / 2, 2},
        {"a card too narrow for any content", 10, {{10, 11.5f}, {10, 11.5f}}, 1, 2},
        {"no buttons", 150, {}, 0, 0},
    };
    for (const Case& with : cases) {
        SCOPED_TRACE(with.name);
        const StripDecisionLayout l = strip_decision_card_layout({0, 10}, with.card_width, with.labels);
        EXPECT_FLOAT_EQ(l.card.left, 0.0f);
        EXPECT_FLOAT_EQ(l.card.right, with.card_width) << "the card keeps its width";
        EXPECT_GE(l.card.height(), kStripCardHeight);
        EXPECT_LE(l.title_line.bottom, l.body_line.top);
        ASSERT_EQ(l.buttons.size(), with.labels.size());
        std::size_t rows = 0;
        float row_top = -1.0f;
        for (std::size_t i = 0; i < l.buttons.size(); ++i) {
            const ui::Rect& b = l.buttons[i];
            EXPECT_FLOAT_EQ(b.width(), with.button_width);
            EXPECT_FLOAT_EQ(b.height(), with.labels[i].y + kStripDecisionPadY);
            EXPECT_GE(b.top, l.body_line.bottom) << "under the sentence";
            EXPECT_GE(b.left, l.card.left + kStripCardPadX);
            EXPECT_LE(b.bottom, l.card.bottom);
            if (with.card_width > 2 * kStripCardPadX) EXPECT_LE(b.right, l.card.right - kStripCardPadX + 0.01f);
            if (i > 0 && b.top == l.buttons[i - 1].top) {
                EXPECT_FLOAT_EQ(b.left, l.buttons[i - 1].right + kStripCardButtonGap);
            }
            if (b.top != row_top) ++rows, row_top = b.top;
        }
        EXPECT_EQ(rows, with.rows);
    }
    // One line of buttons leaves the card inside the strip's 78 points.
    const StripDecisionLayout one = strip_decision_card_layout({0, 0}, 150, std::vector<ui::Vec2>{{180, 11.5f}, {9, 11.5f}});
    EXPECT_LE(one.card.height(), kStripHeight - 2 * kStripMarginY);
}

// A row's items run left to right from its left edge, a gap apart, each
// centred on the row's middle whether lower or higher than the row.
TEST(NotificationStrip, RowItemsRunLeftToRightCentredOnTheRow) {
    StripRow row({10, 100}, 300, 20);
    EXPECT_EQ(row.rect(), (ui::Rect{10, 100, 310, 120}));
    struct Case {
        ui::Vec2 size;
        ui::Rect place;
    };
    const Case cases[] = {
        {{40, 16}, {10, 102, 50, 118}},
        {{30, 20}, {50 + kStripCardButtonGap, 100, 80 + kStripCardButtonGap, 120}},
        {{20, 26}, {80 + 2 * kStripCardButtonGap, 97, 100 + 2 * kStripCardButtonGap, 123}},
    };
    for (const Case& c : cases) EXPECT_EQ(row.place(c.size), c.place);
    EXPECT_EQ(StripRow({0, 0}, -5, -1).rect(), (ui::Rect{0, 0, 0, 0})) << "never negative";
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// Places while the pointer is over the strip: a card that went leaves its
// gap (but not at the end), a new card comes after the last place; once the
// pointer has left, the cards close up in the notices' order.
TEST(NotificationStrip, CardsKeepTheirPlacesWhileThePointerIsOverTheStrip) {
    using Keys = std::vector<std::string>;
    auto notices_of = [](const std::vector<StripSlot>& slots) {
        std::vector<int> out;
        for (const StripSlot& s : slots) out.push_back(s.notice ? static_cast<int>(*s.notice) : -1);
        return out;
    };
    StripCardPlaces places;
    EXPECT_EQ(notices_of(places.arrange(Keys{"a", "b", "c"}, false)), (std::vector<int>{0, 1, 2}));
    places.remember_widths(std::vector<float>{150, 210, 150});
    const std::vector<StripSlot> gap = places.arrange(Keys{"b", "c"}, true);
    EXPECT_EQ(notices_of(gap), (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(gap.front().width, 150.0f) << "the gap is the width its card had";
    EXPECT_EQ(notices_of(places.arrange(Keys{"b"}, true)), (std::vector<int>{-1, 0})) << "c's gap at the end goes";
    EXPECT_EQ(notices_of(places.arrange(Keys{"b", "d"}, true)), (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(notices_of(places.arrange(Keys{"b", "d"}, false)), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace vantoril::window
