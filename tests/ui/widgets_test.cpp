// The shared painters drawn headless: geometry and colours read back from the
// window's painter.
#include "ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "chrome_headless.h"
#include "ui/palette.h"

namespace vantoril::ui {
namespace {

using testing::Bounds;
using testing::bounds_of;
using testing::expect_bounds;
using testing::has_vertex;
using testing::HeadlessPainters;
using testing::kContentWidth;
using testing::kOrigin;
using ui::Color32;

using MeterBarTest = HeadlessPainters;

using GlyphTest = HeadlessPainters;

TEST_F(GlyphTest, SmallStatusIconsFitTheirShapes) {
    // g = 20, c = (120, 120); bounds of the nominal shapes, strokes within 1.
    struct Case {
        int kind;
        float left, top, right, bottom, tolerance;
    };
    // The rectangle is 40 points wide and high, so its centre is 120 and g is half the side, 20.
    // The ring of radius 12 therefore spans 120 - 12 = 108 to 120 + 12 = 132.
    const Case cases[] = {
        {0, 108, 108, 132, 132, 1.0f},   // ring of radius 12
        {1, 110, 105, 136, 135, 0.01f},  // play triangle
        {2, 106, 106, 136, 132, 1.0f},   // check mark
        {3, 108, 108, 132, 132, 1.0f},   // cross over c ± 12
        {4, 106, 120, 134, 120, 1.0f},   // bar
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        run_frame([&](ImDrawList& painter) {
            // The index the next vertex will get, read before painting. The painter has to return
            // this same index for the start of its icon, and the bounds are then measured from
            // there on.
            int first = painter._VtxCurrentIdx;
            int slot = paint_small_status_icon(painter, {100, 100, 140, 140}, c.kind, ui::OK_GREEN);
            EXPECT_EQ(slot, first);
            expect_bounds(bounds_of(painter, ui::OK_GREEN, first), c.left, c.top, c.right, c.bottom, c.tolerance);
        });
    }
    run_frame([&](ImDrawList& painter) {
        // The vertex count is compared rather than a colour, so a shape in some unexpected colour
        // would be noticed too.
        int before = painter.VtxBuffer.Size;
        paint_small_status_icon(painter, {100, 100, 140, 140}, 5, ui::OK_GREEN);
        EXPECT_EQ(painter.VtxBuffer.Size, before) << "kinds beyond 4 draw nothing";
    });
    // The rectangle's smaller side decides g.
    run_frame([&](ImDrawList& painter) {
        // Here the rectangle is 100 by 40 and its centre is (150, 120). The height gives g = 20
        // again, so the play triangle keeps its size and only moves 30 points right: 110 to 136
        // becomes 140 to 166, with the same top and bottom.
        int first = painter._VtxCurrentIdx;
        paint_small_status_icon(painter, {100, 100, 200, 140}, 1, ui::OK_GREEN);
        expect_bounds(bounds_of(painter, ui::OK_GREEN, first), 140, 105, 166, 135, 0.01f);
    });
}

TEST_F(GlyphTest, StatusWordsSelectColourAndGlyphExactly) {
    // The dot is 9 × 9 at the cursor: c = (14.5, 14.5), R = 4.5.
    const float cx = kOrigin + 4.5f, cy = kOrigin + 4.5f;
    struct Case {
        const char* word;
        Color32 color;
        float left, top, right, bottom;
    };
    // Half the side of the square: 1.25 * 4.5 * 0.5 = 2.8125, so the square is 5.625 points wide.
    const float square = 1.25f * 4.5f * 0.5f;
    // Words match exactly, case included: "starting" gets the same grey square as the unknown
    // "Idle", not the cyan glyph of "Starting". Some words share both colour and bounds, such as
    // "Setup" and "Connecting", so this table alone cannot tell their glyphs apart.
    const Case cases[] = {
        {"Working", ui::WARN_AMBER, cx - 4.01f, cy - 4.01f, cx + 4.01f, cy + 4.01f},
        {"Needs input", ui::WARN_AMBER, cx - 4.05f, cy - 4.05f, cx + 4.05f, cy + 3.15f},
        {"Ready", ui::OK_GREEN, cx - 3.24f, cy - 3.24f, cx + 3.24f, cy + 3.24f},
        {"Running", ui::OK_GREEN, cx - 3.24f, cy - 3.24f, cx + 3.24f, cy + 3.24f},
        {"Setup", ui::ACCENT_CYAN, cx - 3.975f, cy - 3.975f, cx + 3.975f, cy + 3.975f},
        {"Connecting", ui::ACCENT_CYAN, cx - 3.975f, cy - 3.975f, cx + 3.975f, cy + 3.975f},
        {"Starting", ui::ACCENT_CYAN, cx - 4.275f, cy - 4.275f, cx + 4.275f, cy + 4.275f},
        {"Exited", ui::GLYPH_GREY, cx - square, cy - square, cx + square, cy + square},
        {"Stopped", ui::GLYPH_GREY, cx - square, cy - square, cx + square, cy + square},
        {"starting", ui::GLYPH_GREY, cx - square, cy - square, cx + square, cy + square},
        {"Idle", ui::GLYPH_GREY, cx - square, cy - square, cx + square, cy + square},
    };
    // Vertex counts by word, filled inside the frames and compared after the loop. They separate
    // glyphs whose colour and bounds are equal but whose shapes differ.
    std::map<std::string, int> vertices;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        run_frame([&](ImDrawList& painter) {
            paint_status_word_dot(*frame_, c.word);
            Bounds b = bounds_of(painter, c.color);
            expect_bounds(b, c.left, c.top, c.right, c.bottom, 0.3f);
            vertices[c.word] = b.count;
            // "Working" alone paints something black: a quarter covering the upper right of the
            // dot, from the centre out to R. Screen y grows downwards, so the upper edge is cy -
            // 4.5.
            bool black_quarter = bounds_of(painter, ui::BLACK).count > 0;
            EXPECT_EQ(black_quarter, std::string(c.word) == "Working");
            if (black_quarter) expect_bounds(bounds_of(painter, ui::BLACK), cx, cy - 4.5f, cx + 4.5f, cy, 0.01f);
            // The item stays 9 by 9 even where the glyph is smaller, so a change of status does
            // not move what follows it.
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 9.0f);
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 9.0f);
        });
    }
    // Outlines and fills differ: the filled square is not the outline of an unknown word.
    EXPECT_NE(vertices["Exited"], vertices["starting"]);
    // Two words without a glyph of their own must fall through to the same shape.
    EXPECT_EQ(vertices["starting"], vertices["Idle"]);
    EXPECT_GT(vertices["Setup"], vertices["Connecting"]) << "Setup adds a disc to the ring";
}

TEST_F(GlyphTest, StartupToggleShowsAPowerMarkAndASlashWhenDisabled) {
    // Centre of the control, which is 20 by 20 and starts at the cursor.
    const float cx = kOrigin + 10, cy = kOrigin + 10;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        run_frame([&](ImDrawList& painter) {
            Response r = draw_startup_toggle_icon(*frame_, enabled);
            EXPECT_FLOAT_EQ(r.rect.width(), 20.0f);
            EXPECT_FLOAT_EQ(r.rect.height(), 20.0f);
            // The mark itself dims when startup is disabled. The stroke adds half its width to the
            // ring, 6 + 0.75 = 6.75, which sets the left, right and bottom edges; the stem reaches
            // higher and sets the top at 8.
            Color32 color = enabled ? ui::ACCENT_CYAN : ui::TEXT_MUTED;
            // Ring of radius 6 (stroke 1.5) and the stem up to c.y − 8.
            expect_bounds(bounds_of(painter, color), cx - 6.75f, cy - 8.0f, cx + 6.75f, cy + 6.75f, 0.3f);
            // The slash has its own colour, so it can be measured apart from the mark beneath it.
            // It runs between corners inset by 2 points, from 2 to 18 within the 20-point control.
            Bounds slash = bounds_of(painter, ui::WARN_AMBER);
            if (enabled) {
                EXPECT_EQ(slash.count, 0);
            } else {
                expect_bounds(slash, kOrigin + 2, kOrigin + 2, kOrigin + 18, kOrigin + 18, 1.0f);
            }
        });
    }
    // Hovering shows the hover text in a tooltip.
    for (bool hovered : {false, true}) {
        SCOPED_TRACE(hovered);
        ImVec2 pointer = hovered ? ImVec2(cx, cy) : ImVec2(300, 400);
        run_hovered([&](ImDrawList&, bool) { draw_startup_toggle_icon(*frame_, true); }, pointer);
        // ImGui's internal name for its first tooltip window. The window object stays in the
        // context once created, so finding it is not enough and Active has to be checked as well.
        ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tooltip != nullptr && tooltip->Active, hovered);
    }
    EXPECT_EQ(std::string(kStartupEnabledHover),
              "Saved \u00B7 Startup enabled\nThis agent will load on startup. Click to disable.");
    EXPECT_EQ(std::string(kStartupDisabledHover),
              "Saved \u00B7 Startup disabled\nThis agent will not load on startup. Click to enable.");
}

using SlowClickTest = HeadlessPainters;

// A person's click: the press, frames with the button held and no new input
// (the window draws one after every press), then the release over the control.
TEST_F(SlowClickTest, APressHeldThroughIdleFramesStillClicks) {
    struct Case {
        const char* name;
        std::function<Response(Frame&)> draw;
    };
    // Each control is wrapped in the same signature so that one click sequence can drive them all.
    const Case cases[] = {
        {"startup toggle", [](Frame& f) { return draw_startup_toggle_icon(f, false); }},
        {"text action", [](Frame& f) { return draw_text_action_button(f, "Open", ui::ACCENT_CYAN, false, true); }},
        {"preview", [](Frame& f) { return draw_elided_preview_text(f, "A preview line", std::nullopt, false, 0.0f); }},
    };
    // Eight points in from the origin in both directions, which has to lie inside each of the
    // three controls.
    const ImVec2 over(kOrigin + 8, kOrigin + 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int held_frames : {0, 1, 3}) {
            SCOPED_TRACE(held_frames);
            int clicks = 0;
            // Clicks are added up over all frames rather than read from the last one, so a click
            // reported twice fails just like one that is lost.
            auto draw = [&](ImDrawList&) { clicks += c.draw(*frame_).clicked ? 1 : 0; };
            // The pointer rests over the control for one frame before the press, because ImGui
            // settles which item is hovered from layout it has already seen.
            run_frame(draw, over);
            run_frame(draw, over, true);
            // With 0 held frames the release directly follows the press; with 1 or 3 the button
            // stays down without a new press event, and the control must stay armed throughout.
            for (int i = 0; i < held_frames; ++i) run_frame(draw, over, true);
            run_frame(draw, over, false);
            // One more frame after the release catches a click that arrives late or is repeated.
            run_frame(draw, over);
            EXPECT_EQ(clicks, 1);
        }
    }
}

using TextPainterTest = HeadlessPainters;

TEST_F(TextPainterTest, PreviewKeepsAtLeast48PointsAndEndsCutTextInAnEllipsis) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> detail;
        bool highlighted;
        // Points kept free beside the text. The expected width is the content width minus this,
        // but no less than 48: a reserve of kContentWidth - 80 leaves 80, and a reserve of 1000
        // falls back to 48.
        float reserve;
        float width;
        float height;
    };
    const std::string long_text = "a long main text that needs more than one row to be shown in full here";
    // The height depends on the detail and not on the length of the text: 20 without one, 25 with
    // one. Long text is cut rather than given more rows, which would push the detail out of place.
    const Case cases[] = {
        {"short", "Codex", std::nullopt, false, 0, kContentWidth, 20},
        {"reserve beyond the width", "Codex", std::nullopt, false, 1000, 48, 20},
        {"one long word", "Supercalifragilisticexpialidocious", std::nullopt, false, kContentWidth - 80, 80, 20},
        {"with detail", "Title", "detail", false, 0, kContentWidth, 25},
        {"long text over its detail", long_text, "detail", false, kContentWidth - 120, 120, 25},
        {"highlighted", "Title", "detail", true, 0, kContentWidth, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_frame([&](ImDrawList& painter) {
            std::optional<std::string_view> detail;
            // A view into the case's own string, which outlives the frame that draws it.
            if (c.detail) detail = *c.detail;
            Response r = draw_elided_preview_text(*frame_, c.text, detail, c.highlighted, c.reserve);
            EXPECT_FLOAT_EQ(r.rect.left, kOrigin);
            EXPECT_FLOAT_EQ(r.rect.width(), c.width);
            EXPECT_FLOAT_EQ(r.rect.height(), c.height);
            // Highlighting changes both colours: the text turns white and the detail becomes white
            // at 75 percent. Since the two colours differ, text and detail can be measured
            // separately.
            Color32 main = c.highlighted ? ui::WHITE : ui::TEXT;
            Color32 detail_color = c.highlighted ? ui::at_percent(ui::WHITE, 75) : ui::TEXT_MUTED;
            Bounds text = bounds_of(painter, main);
            ASSERT_GT(text.count, 0);
            EXPECT_LE(text.right, r.rect.right + 0.5f) << "cut text stays inside the width";
            Bounds shown_detail = bounds_of(painter, detail_color);
            // The detail shows under its text, however long the text.
            EXPECT_EQ(shown_detail.count > 0, c.detail.has_value());
            if (c.detail) EXPECT_GE(shown_detail.top, text.bottom - 1.0f) << "on its own row";
            // Cut text ends in the overflow character; text that fits has none.
            bool cut = std::string(c.name) == "one long word" || std::string(c.name) == "long text over its detail";
            // The search is for the glyph of this one font, so family and size must match what the
            // painter uses for the text. Just the two named cases are too narrow for their text.
            EXPECT_EQ(testing::drew_glyph_of(painter, fonts_.font(ui::FontFamily::Proportional, 14.0f), U'\u2026'), cut);
        });
    }
}

TEST_F(TextPainterTest, SectionHeadingSpacesTheRowAndFadesItsRule) {
    const Color32 rule = ui::ACCENT_VIOLET;
    struct Case {
        const char* heading;
        bool long_heading;
    };
    // The second heading has line breaks and outer spaces, which must not add rows. The third is
    // wider than the content, so it competes with the rule for space.
    const Case cases[] = {
        {"INPUT", false},
        {"  IN\n\nPUT  ", false},
        {"A VERY LONG HEADING THAT TAKES THE WHOLE ROW AND MORE OF IT, AND THEN SOME MORE WORDS", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        run_frame([&](ImDrawList& painter) {
            draw_section_heading(*frame_, c.heading, rule);
            // 20 above, one 18-point row (then the item gap), 6 below.
            EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, kOrigin + 20 + 18 + 6 + 6);
            // The rule is centred on the text row: 20 points of space above, then half of the
            // 18-point row.
            float centre = kOrigin + 20 + 9;
            Bounds text = bounds_of(painter, ui::TEXT);
            ASSERT_GT(text.count, 0);
            EXPECT_GE(text.top, kOrigin + 20);
            EXPECT_LE(text.bottom, kOrigin + 20 + 18) << "one row, whatever the line breaks";
            // The rule is a gradient between two vertex colours, the accent at 85 percent on the
            // left and transparent on the right. The bounds of each colour therefore describe one
            // end of the rule, not its whole length, which is why the lit part has equal left and
            // right edges.
            Bounds lit = bounds_of(painter, ui::at_percent(rule, 85));
            Bounds faded = bounds_of(painter, ui::TRANSPARENT);
            ASSERT_GT(lit.count, 0);
            ASSERT_GT(faded.count, 0);
            // Half a point either side of the centre makes the rule 1 point thick.
            EXPECT_FLOAT_EQ(lit.top, centre - 0.5f);
            EXPECT_FLOAT_EQ(lit.bottom, centre + 0.5f);
            EXPECT_FLOAT_EQ(lit.left, lit.right);
            if (c.long_heading) {
                // The heading has used up the row, yet the rule must not shrink to nothing or run
                // backwards.
                EXPECT_FLOAT_EQ(faded.left - lit.left, 1.0f) << "the rule keeps 1 point";
            } else {
                EXPECT_FLOAT_EQ(faded.left, kOrigin + kContentWidth);
                // The gap after the text is 12 points. The tolerance is wide because the last
                // glyph's drawn edge need not coincide with the end of its advance.
                EXPECT_NEAR(lit.left, text.right + 12, 2.0f);
            }
        });
    }
}

TEST_F(TextPainterTest, SubsectionTitleIsOneMutedRowWithoutSpacing) {
    run_frame([&](ImDrawList& painter) {
        // The doubled space checks that uneven spacing in the title still gives a single row.
        // Unlike the section heading, the item begins right at the cursor with no space added
        // above.
        draw_subsection_title(*frame_, "Live  tools");
        EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().y, kOrigin);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 18.0f);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, kContentWidth);
        Bounds text = bounds_of(painter, ui::TEXT_MUTED);
        ASSERT_GT(text.count, 0);
        EXPECT_GE(text.top, kOrigin);
        EXPECT_LE(text.bottom, kOrigin + 18);
    });
}

TEST_F(TextPainterTest, TextActionButtonColoursUnderlinesAndClicksByState) {
    const Color32 accent = ui::ACCENT_PINK;
    struct Case {
        const char* name;
        bool enabled, active, pointer_over;
        Color32 label;
        std::optional<Color32> underline;
        bool clicks;
    };
    // Disabled outranks the other states: the last case is also active and hovered, yet has no
    // underline and no click. Active outranks hovered for the colours, but an active button can
    // still be clicked.
    const Case cases[] = {
        {"idle", true, false, false, ui::TEXT_MUTED, std::nullopt, false},
        {"hovered", true, false, true, ui::WHITE, ui::at_percent(accent, 55), true},
        {"active", true, true, false, accent, ui::at_percent(accent, 95), false},
        {"active and hovered", true, true, true, accent, ui::at_percent(accent, 95), true},
        {"disabled", false, false, false, ui::at_percent(ui::TEXT_MUTED, 45), std::nullopt, false},
        {"disabled and hovered", false, true, true, ui::at_percent(ui::TEXT_MUTED, 45), std::nullopt, false},
    };
    // The first point is 9 points down, the middle of the 18-point button; the second is well away
    // from it.
    const ImVec2 over(kOrigin + 6, kOrigin + 9), away(300, 400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImVec2 pointer = c.pointer_over ? over : away;
        // Lives outside the frames so that the result of the last draw can still be read after the
        // release.
        Response last;
        auto draw = [&](ImDrawList&) { last = draw_text_action_button(*frame_, "Retry", accent, c.active, c.enabled); };
        // A first frame without checks lets the hover state settle before the colours are read.
        run_frame(draw, pointer);
        run_frame(
            [&](ImDrawList& painter) {
                draw(painter);
                EXPECT_FLOAT_EQ(last.rect.height(), 18.0f);
                EXPECT_GT(bounds_of(painter, c.label).count, 0) << "label colour";
                // Both underline strengths are looked for in every case, so the wrong one showing
                // is caught as well as a missing one. The label's full accent is a different
                // colour from the 95 percent line and does not widen its bounds.
                for (Color32 other : {ui::at_percent(accent, 55), ui::at_percent(accent, 95)}) {
                    Bounds line = bounds_of(painter, other);
                    if (c.underline && *c.underline == other) {
                        // The line is inset 2 points at each side and 1 point thick, from 2.5 to
                        // 1.5 points above the bottom edge.
                        expect_bounds(line, last.rect.left + 2, last.rect.bottom - 2.5f, last.rect.right - 2,
                                      last.rect.bottom - 1.5f, 0.01f);
                    } else {
                        EXPECT_EQ(line.count, 0);
                    }
                }
            },
            pointer);
        run_frame(draw, pointer, true);   // press
        run_frame(draw, pointer, false);  // release
        // This is the result of the release frame, the frame in which a click is reported.
        EXPECT_EQ(last.clicked, c.clicks);
    }
}

TEST_F(TextPainterTest, GaugeBarClampsItsFraction) {
    struct Case {
        float fraction;
        float filled;
    };
    // NaN has to be handled explicitly, since it compares false with both ends of a range; the bar
    // shows it as empty.
    const Case cases[] = {{-0.5f, 0.0f}, {0.25f, 0.25f}, {2.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        run_frame([&](ImDrawList& painter) {
            draw_labeled_gauge_bar(*frame_, "Context", c.fraction, "42%");
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, kContentWidth);
            EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 16.0f);
            // The theme colour ImGui uses for the filled part of a progress bar.
            ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
            // The edges start crossed over, so if no vertex has the fill colour, left stays
            // greater than right, which is the test for an empty bar.
            float left = 1e9f, right = -1e9f;
            for (const ImDrawVert& v : painter.VtxBuffer)
                if (v.col == fill) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
            // The fill lies inside the frame border on both sides. A fraction of 0.25 must cover a
            // quarter of this inner width, and 2.0 is clamped to all of it.
            float inner = kContentWidth - 2 * ImGui::GetStyle().FrameBorderSize;
            if (c.filled == 0.0f) {
                EXPECT_GT(left, right) << "nothing filled";
            } else {
                EXPECT_NEAR(right - left, inner * c.filled, 1.0f);
            }
        });
    }
}

using OverflowMenuTest = HeadlessPainters;

}  // namespace
}  // namespace vantoril::ui
