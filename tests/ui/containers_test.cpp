// The shared containers drawn headless: backgrounds sized to the content and
// drawn beneath it.
#include "ui/containers.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "chrome_headless.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

using testing::Bounds;
using testing::bounds_of;
using testing::draw_position;
using testing::expect_bounds;
using testing::has_vertex;
using testing::HeadlessPainters;
using testing::kContentWidth;
using testing::kOrigin;
using ui::Color32;

// A colour no painter uses, painted by the test's content.
constexpr Color32 kMarker = Color32::rgb(0x123456);

// Content of a fixed size that paints a marker over its whole area.
void marker_content(float width, float height) {
    // Drawing into the list doesn't move ImGui's layout, so the dummy claims the same area.
    // Without it a container would measure its content as empty.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + height), ui::to_toolkit_color(kMarker));
    ImGui::Dummy(ImVec2(width, height));
}

using ShapeSlotsTest = HeadlessPainters;

// Slots are numbered from 1 and reserved before the content is drawn. They are filled afterwards
// and in reverse, 2 before 1, to show that the draw order follows the slot numbers and not the
// order of the calls.
TEST_F(ShapeSlotsTest, SlotsDrawBeneathLaterShapesInTheirOwnOrder) {
    const Color32 first = Color32::rgb(0x010203), second = Color32::rgb(0x040506);
    run_frame([&](ImDrawList& painter) {
        {
            // The enclosing block ends the life of the slots before any draw order is read.
            ShapeSlots slots(painter, 2);
            painter.AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), ui::to_toolkit_color(kMarker));
            slots.fill(
                2, [&](ImDrawList& p) { p.AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), ui::to_toolkit_color(second)); });
            slots.fill(
                1, [&](ImDrawList& p) { p.AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), ui::to_toolkit_color(first)); });
            slots.fill(3, [&](ImDrawList& p) {
                p.AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), ui::to_toolkit_color(ui::WHITE));
            });
        }
        EXPECT_LT(draw_position(painter, first), draw_position(painter, second));
        EXPECT_LT(draw_position(painter, second), draw_position(painter, kMarker));
        // A position of −1 means that the colour was not found, so filling a slot beyond the
        // reserved two draws nothing.
        EXPECT_EQ(draw_position(painter, ui::WHITE), -1) << "slot 3 was never reserved";
        // The painter takes shapes as usual afterwards.
        painter.AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), ui::to_toolkit_color(ui::OK_GREEN));
        EXPECT_GT(draw_position(painter, ui::OK_GREEN), draw_position(painter, kMarker));
    });
}

using AccentCardTest = HeadlessPainters;

// The card is sized after its content has run, yet its three background layers must lie beneath
// that content. The cases vary the height to pin the number of scan lines.
TEST_F(AccentCardTest, BackgroundFitsTheFrameWithScanLinesEveryThreePoints) {
    const Color32 accent = ui::ACCENT_CYAN;
    struct Case {
        float content_height;
        int scan_lines;
    };
    // Frame height = content + 24; lines at T + 2, T + 5, ... below B.
    const Case cases[] = {{0, 8}, {1, 8}, {40, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_height);
        run_frame([&](ImDrawList& painter) {
            // Starts at −1, a width no layout gives, so the check below fails if the content was
            // never run.
            float inner_width = -1;
            auto result = paint_accent_card_frame(*frame_, accent, [&] {
                inner_width = ImGui::GetContentRegionAvail().x;
                marker_content(100, c.content_height);
                // The content's return value comes back as inner.
                return 42;
            });
            EXPECT_EQ(result.inner, 42);
            EXPECT_FLOAT_EQ(inner_width, kContentWidth - 32) << "the margins narrow the content";
            // The right edge follows the content's 100 plus the margins of 16, not the width
            // available: the card shrinks to what it holds.
            const float L = kOrigin, T = kOrigin, R = kOrigin + 16 + 100 + 16, B = kOrigin + 12 + c.content_height + 12;
            EXPECT_FLOAT_EQ(result.response.rect.left, L);
            EXPECT_FLOAT_EQ(result.response.rect.top, T);
            EXPECT_FLOAT_EQ(result.response.rect.right, R);
            EXPECT_FLOAT_EQ(result.response.rect.bottom, B);
            expect_bounds(bounds_of(painter, kMarker), L + 16, T + 12, L + 116, T + 12 + c.content_height, 0.01f);

            // Slot 1: the gradient.
            const Color32 top_left = ui::lerp_color_unmultiplied(ui::SURFACE_2, accent, 0.035f);
            const Color32 top_right = ui::lerp_color_unmultiplied(ui::SURFACE_2, accent, 0.015f);
            EXPECT_TRUE(has_vertex(painter, top_left, L, T));
            EXPECT_TRUE(has_vertex(painter, top_right, R, T));
            EXPECT_TRUE(has_vertex(painter, ui::SURFACE_0, L, B));
            EXPECT_TRUE(has_vertex(painter, ui::SURFACE_0, R, B));
            // Slot 2: the scan lines.
            Bounds lines = bounds_of(painter, ui::at_percent(accent, 3.5f));
            // A scan line is a plain rectangle with four vertices, so the vertex count gives the
            // number of lines.
            EXPECT_EQ(lines.count, 4 * c.scan_lines);
            // The last line starts 3 · (n − 1) below the first and is 1 high.
            expect_bounds(lines, L, T + 2, R, T + 2 + 3 * (c.scan_lines - 1) + 1, 0.01f);
            // Slot 3: the lit top edge and the outline.
            expect_bounds(bounds_of(painter, ui::at_percent(accent, 10)), L, T, R, T + 6, 0.01f);
            expect_bounds(bounds_of(painter, ui::at_percent(accent, 18)), L, T, R, T + 3, 0.01f);
            expect_bounds(bounds_of(painter, accent), L, T, R, T + 1.4f, 0.01f);
            expect_bounds(bounds_of(painter, ui::at_percent(accent, 45)), L, T, R, B, 0.05f);

            // Slots in order, all beneath the content.
            int gradient = draw_position(painter, top_left);
            int scan = draw_position(painter, ui::at_percent(accent, 3.5f));
            int edge = draw_position(painter, ui::at_percent(accent, 10));
            int content = draw_position(painter, kMarker);
            EXPECT_LT(gradient, scan);
            EXPECT_LT(scan, edge);
            EXPECT_LT(edge, content);
        });
    }
}

// The inner card reserves its slots while the outer one is still open, in the same draw list. The
// outer background must end up lowest, then the inner background and edge, then the marker.
TEST_F(AccentCardTest, NestedCardsKeepEachBackgroundBeneathItsOwnContent) {
    // Different accents give the two cards different colours, which is how the checks tell their
    // layers apart.
    const Color32 outer = ui::ACCENT_PINK, inner = ui::OK_GREEN;
    run_frame([&](ImDrawList& painter) {
        paint_accent_card_frame(*frame_, outer,
                                [&] { paint_accent_card_frame(*frame_, inner, [&] { marker_content(60, 20); }); });
        int outer_bg = draw_position(painter, ui::lerp_color_unmultiplied(ui::SURFACE_2, outer, 0.035f));
        int inner_bg = draw_position(painter, ui::lerp_color_unmultiplied(ui::SURFACE_2, inner, 0.035f));
        int inner_edge = draw_position(painter, inner);
        int content = draw_position(painter, kMarker);
        // A missing colour gives −1, which would satisfy the comparison below without anything
        // having been drawn.
        ASSERT_GE(outer_bg, 0);
        EXPECT_LT(outer_bg, inner_bg);
        EXPECT_LT(inner_bg, inner_edge);
        EXPECT_LT(inner_edge, content);
        // The inner frame sits inside the outer margins.
        expect_bounds(bounds_of(painter, ui::at_percent(inner, 45)), kOrigin + 16, kOrigin + 12, kOrigin + 16 + 92,
                      kOrigin + 12 + 44, 0.05f);
    });
}

using SelectableCardTest = HeadlessPainters;

// Selection decides the look before hover does, but the response still reports the hover. The card
// takes the available width less the reserve, where a negative reserve counts as 0 and the result
// can't fall below 0.
TEST_F(SelectableCardTest, FillAndBorderFollowSelectionThenHover) {
    const Color32 accent = ui::ACCENT_VIOLET;
    // Selected cards mix 22% of the accent into SURFACE_PRESSED.
    const Color32 selected_fill = ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, accent, 0.22f);
    struct Case {
        const char* name;
        bool selected;
        bool pointer_over;
        float reserve;
        float width;
        Color32 fill;
        Color32 border;
    };
    const Case cases[] = {
        {"idle", false, false, 0, kContentWidth, Color32{9, 9, 10, 140}, ui::LINE},
        {"hovered", false, true, 0, kContentWidth, Color32{27, 27, 30, 230}, ui::LINE},
        {"selected", true, false, 0, kContentWidth, selected_fill, accent},
        {"selected ignores hover", true, true, 0, kContentWidth, selected_fill, accent},
        {"right reserve", false, false, 80, kContentWidth - 80, Color32{9, 9, 10, 140}, ui::LINE},
        {"reserve beyond the width", false, false, 1000, 0, Color32{9, 9, 10, 140}, ui::LINE},
        {"negative reserve counts as zero", false, false, -20, kContentWidth, Color32{9, 9, 10, 140}, ui::LINE},
    };
    // Ties the literal colours in the table to the palette: idle is SURFACE_2 at 55%, hovered is
    // SURFACE_HOVER at 90%.
    EXPECT_EQ(ui::at_percent(ui::SURFACE_HOVER, 90), (Color32{27, 27, 30, 230}));
    EXPECT_EQ(ui::at_percent(ui::SURFACE_2, 55), (Color32{9, 9, 10, 140}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImVec2 pointer = c.pointer_over ? ImVec2(kOrigin + 5, kOrigin + 5) : ImVec2(300, 400);
        run_hovered(
            [&](ImDrawList& painter, bool last) {
                float inner_width = -1;
                auto result = show_selectable_card(*frame_, c.selected, accent, c.reserve, [&] {
                    inner_width = ImGui::GetContentRegionAvail().x;
                    marker_content(10, 30);
                });
                // The card is drawn on each pass; just the last one has a settled hover state to
                // check.
                if (!last) return;
                // The height is the content's 30 alone, so this card adds no margins of its own.
                // The width doesn't depend on the content, which is 10 wide.
                const float L = kOrigin, T = kOrigin, R = kOrigin + c.width, B = kOrigin + 30;
                EXPECT_FLOAT_EQ(inner_width, c.width);
                EXPECT_FLOAT_EQ(result.response.rect.right, R);
                EXPECT_FLOAT_EQ(result.response.rect.bottom, B);
                EXPECT_EQ(result.response.hovered, c.pointer_over && c.width > 0);
                EXPECT_FALSE(result.response.clicked);
                expect_bounds(bounds_of(painter, c.fill), L, T, R, B, 0.01f);
                // The border is compared just for a card that has some width.
                if (c.width > 0) expect_bounds(bounds_of(painter, c.border), L, T, R, B, 0.05f);
                EXPECT_LT(draw_position(painter, c.fill), draw_position(painter, kMarker));
            },
            pointer);
    }
}

using SettingsRowTest = HeadlessPainters;

// The painted background reaches 14 past the frame on both sides, while hover and the returned
// rectangle keep to the frame. A pointer 5 left of the frame is therefore over paint but doesn't
// light the row.
TEST_F(SettingsRowTest, BackgroundOverhangsTheFrameAndTheResponseDoesNot) {
    const Color32 accent = ui::ACCENT_CYAN;
    struct Case {
        const char* name;
        bool selected;
        ImVec2 pointer;
        bool hovered;
        Color32 left;
        Color32 right;
        Color32 line;
    };
    const Color32 idle{7, 7, 8, 102}, hover{29, 29, 31, 242}, line{18, 18, 20, 140};
    // A selected row runs from 30% accent on the left to 4% on the right; an unselected one fades
    // out to transparent.
    const Color32 sel_left = ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, accent, 0.3f);
    const Color32 sel_right = ui::lerp_color_unmultiplied(ui::SURFACE_1, accent, 0.04f);
    const Case cases[] = {
        {"idle", false, ImVec2(300, 400), false, idle, ui::TRANSPARENT, line},
        {"hovered", false, ImVec2(200, 20), true, hover, ui::TRANSPARENT, line},
        {"over the overhang only", false, ImVec2(kOrigin - 5, 20), false, idle, ui::TRANSPARENT, line},
        {"selected", true, ImVec2(300, 400), false, sel_left, sel_right, ui::at_percent(accent, 55)},
        {"selected ignores hover", true, ImVec2(200, 20), true, sel_left, sel_right, ui::at_percent(accent, 55)},
    };
    // Ties the literals above to the palette shades they stand for.
    EXPECT_EQ(ui::at_percent(ui::SURFACE_2, 40), idle);
    EXPECT_EQ(ui::at_percent(ui::SURFACE_HOVER, 95), hover);
    EXPECT_EQ(ui::at_percent(ui::LINE, 55), line);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_hovered(
            [&](ImDrawList& painter, bool last) {
                float inner_width = -1;
                auto result = draw_selectable_settings_row(*frame_, c.selected, accent, [&] {
                    inner_width = ImGui::GetContentRegionAvail().x;
                    marker_content(50, 20);
                    return std::string("row");
                });
                if (!last) return;
                EXPECT_EQ(result.inner, "row");
                // The side margins of 4 each leave the content 8 less than the full width.
                EXPECT_FLOAT_EQ(inner_width, kContentWidth - 8);
                // The frame spans the full width: content widened, margins 4/4/9/9.
                const float L = kOrigin, T = kOrigin, R = kOrigin + kContentWidth, B = kOrigin + 9 + 20 + 9;
                EXPECT_FLOAT_EQ(result.response.rect.left, L);
                EXPECT_FLOAT_EQ(result.response.rect.right, R);
                EXPECT_FLOAT_EQ(result.response.rect.bottom, B);
                EXPECT_EQ(result.response.hovered, c.hovered);
                EXPECT_TRUE(has_vertex(painter, c.left, L - 14, T));
                EXPECT_TRUE(has_vertex(painter, c.left, L - 14, B));
                EXPECT_TRUE(has_vertex(painter, c.right, R + 14, T));
                EXPECT_TRUE(has_vertex(painter, c.right, R + 14, B));
                // The line is the row's bottom 1 point and covers the overhang as well.
                expect_bounds(bounds_of(painter, c.line), L - 14, B - 1, R + 14, B, 0.01f);
                // From bottom to top: background, line, content.
                EXPECT_LT(draw_position(painter, c.left), draw_position(painter, c.line));
                EXPECT_LT(draw_position(painter, c.line), draw_position(painter, kMarker));
            },
            c.pointer);
    }
}

// This overload takes a title and a detail in place of a content callback and returns the response
// directly.
TEST_F(SettingsRowTest, TitleVariantShowsTheElidedTitleAndReportsClicks) {
    const ImVec2 over(100, kOrigin + 15);
    Response last;
    auto draw = [&](ImDrawList&) {
        last = draw_selectable_settings_row(*frame_, true, ui::ACCENT_PINK, "Workspace", std::string_view("~/code"));
    };
    // The first frame makes the row known to ImGui; the hover is checked in the second.
    run_frame(draw, over);
    run_frame(
        [&](ImDrawList& painter) {
            draw(painter);
            // Selected: the title is highlighted, the detail white at 75%.
            EXPECT_GT(bounds_of(painter, ui::WHITE).count, 0);
            EXPECT_GT(bounds_of(painter, ui::at_percent(ui::WHITE, 75)).count, 0);
            // The two lines of text take 25, with the vertical margins of 9 around them.
            EXPECT_FLOAT_EQ(last.rect.height(), 9 + 25 + 9);
            EXPECT_TRUE(last.hovered);
        },
        over);
    // Pressing alone reports nothing; the click comes with the release in the next frame.
    run_frame(draw, over, true);
    EXPECT_FALSE(last.clicked);
    run_frame(draw, over, false);
    EXPECT_TRUE(last.clicked);
}

using RaisedCardTest = HeadlessPainters;

// With h as the hover clamped to 0..1, or 1 when selected, the rows follow drop = 6 + 4h, alpha =
// 120 + 70h, o = 0.07 + 0.08h, strip = 2 + h and t = 0.4 + 0.6h. A hover of 0.5 thus gives 8, 155,
// 0.11, 2.5 and 0.7. Being active adds 0.05 to o and changes nothing else.
TEST_F(RaisedCardTest, ShadowBodyAndStripFollowHoverSelectionAndActivity) {
    const Color32 accent = ui::ACCENT_PINK;
    struct Case {
        const char* name;
        float hover;
        bool selected;
        bool active;
        float drop;
        std::uint8_t alpha;
        float o;
        float strip;
        float t;
    };
    const Case cases[] = {
        {"at rest", 0, false, false, 6, 120, 0.07f, 2, 0.4f},
        {"half hovered", 0.5f, false, false, 8, 155, 0.11f, 2.5f, 0.7f},
        {"hover beyond one", 2, false, false, 10, 190, 0.15f, 3, 1},
        {"negative hover", -1, false, false, 6, 120, 0.07f, 2, 0.4f},
        {"selected", 0, true, false, 10, 190, 0.15f, 3, 1},
        {"active", 0, false, true, 6, 120, 0.12f, 2, 0.4f},
    };
    const ui::Rect card{50, 50, 250, 150};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_frame([&](ImDrawList& painter) {
            {
                // The background needs three slots: shadow, body and strip. They are reserved
                // before the marker and filled after it, as a real card would do once its content
                // is known.
                ShapeSlots slots(painter, 3);
                painter.AddRectFilled(ImVec2(60, 60), ImVec2(70, 70), ui::to_toolkit_color(kMarker));
                paint_raised_card_background(slots, card, accent, c.hover, c.selected, c.active);
            }
            Color32 shadow{0, 0, 0, c.alpha};
            // The shadow has the card's own size and is moved down by the drop.
            expect_bounds(bounds_of(painter, shadow), 50, 50 + c.drop, 250, 150 + c.drop, 0.01f);
            Color32 top = ui::lerp_color_unmultiplied(Color32::rgb(0x343437), accent, c.o);
            // The lower edge gets 40% of the tint of the upper one, which makes the body a
            // vertical gradient.
            Color32 bottom = ui::lerp_color_unmultiplied(Color32::rgb(0x222224), accent, 0.4f * c.o);
            EXPECT_TRUE(has_vertex(painter, top, 50, 50));
            EXPECT_TRUE(has_vertex(painter, top, 250, 50));
            EXPECT_TRUE(has_vertex(painter, bottom, 50, 150));
            EXPECT_TRUE(has_vertex(painter, bottom, 250, 150));
            Color32 strip = ui::lerp_color_unmultiplied(ui::LINE_STRONG, accent, c.t);
            // The strip lies inside the card along its top edge and grows from 2 to 3 points.
            expect_bounds(bounds_of(painter, strip), 50, 50, 250, 50 + c.strip, 0.01f);
            EXPECT_LT(draw_position(painter, shadow), draw_position(painter, top));
            EXPECT_LT(draw_position(painter, top), draw_position(painter, strip));
            EXPECT_LT(draw_position(painter, strip), draw_position(painter, kMarker));
        });
    }
}

using BottomDividerTest = HeadlessPainters;

TEST_F(BottomDividerTest, ContentGetsFourPointsAboveAndBelowAndALineAtTheBottom) {
    run_frame([&](ImDrawList& painter) {
        // Guards the checks inside the callback, which would be skipped silently if it was never
        // called.
        bool ran = false;
        show_with_bottom_divider(*frame_, [&] {
            ran = true;
            EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, kOrigin + 4);
            marker_content(100, 30);
        });
        EXPECT_TRUE(ran);
        // The content's 30 plus 4 above and 4 below, so the bottom is 38 under the origin.
        const float B = kOrigin + 4 + 30 + 4;
        // The line is 1 thick and centred on the bottom edge, half above and half below. It is as
        // wide as the content, 100, and not as the window.
        expect_bounds(bounds_of(painter, ui::LINE), kOrigin, B - 0.5f, kOrigin + 100, B + 0.5f, 0.01f);
        // The whole block counts as ImGui's last item, with the lower space included in its
        // rectangle.
        EXPECT_FLOAT_EQ(ImGui::GetItemRectMax().y, B);
        EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, B + 6) << "the next item follows after the usual gap";
    });
}

}  // namespace
}  // namespace vantoril::ui
