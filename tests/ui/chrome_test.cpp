// The window chrome drawn headless: resize regions, caption buttons, the
// brand rule and the slanted view tabs.
#include "ui/chrome.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

#include "chrome_headless.h"
#include "keyboard_headless.h"
#include "painters_headless.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/text_layout.h"

namespace vantoril::ui {
namespace {

using testing::Bounds;
using testing::bounds_of;
using testing::enable_keyboard_navigation;
using testing::has_vertex;
using testing::HeadlessPainters;
using testing::kContentWidth;
using testing::kOrigin;
using D = ResizeDirection;
using testing::expect_bounds;
using testing::expect_rect;
using testing::filled_rects;

// Labels the direction in failure traces. The switch covers the eight directions without a
// default, so the final return serves just a value outside the enum.
const char* name_of(D d) {
    switch (d) {
        case D::North: return "north";
        case D::South: return "south";
        case D::East: return "east";
        case D::West: return "west";
        case D::NorthEast: return "north-east";
        case D::SouthEast: return "south-east";
        case D::NorthWest: return "north-west";
        case D::SouthWest: return "south-west";
    }
    return "?";
}

// Corners are 14 × 14 squares and the strips between them are 6 thick. For the window from 10 to
// 810 across, the top strip runs from 10 + 14 = 24 to 810 − 14 = 796, so no two regions overlap.
// The expected order is part of the contract, since the loop compares by index.
TEST(ResizeRegionsTest, CornersFirstThenTheEdgesBetweenThem) {
    // The origin is off zero, so a region measured from the screen's corner instead of the
    // window's would fail.
    const Rect window{10, 20, 810, 620};
    const auto regions = window_resize_regions(window);
    struct Expected {
        D direction;
        Rect rect;
        int shape;
    };
    const Expected expected[] = {
        {D::NorthWest, {10, 20, 24, 34}, ImGuiMouseCursor_ResizeNWSE},
        {D::NorthEast, {796, 20, 810, 34}, ImGuiMouseCursor_ResizeNESW},
        {D::SouthWest, {10, 606, 24, 620}, ImGuiMouseCursor_ResizeNESW},
        {D::SouthEast, {796, 606, 810, 620}, ImGuiMouseCursor_ResizeNWSE},
        {D::North, {24, 20, 796, 26}, ImGuiMouseCursor_ResizeNS},
        {D::South, {24, 614, 796, 620}, ImGuiMouseCursor_ResizeNS},
        {D::West, {10, 34, 16, 606}, ImGuiMouseCursor_ResizeEW},
        {D::East, {804, 34, 810, 606}, ImGuiMouseCursor_ResizeEW},
    };
    // Must stop the test on a mismatch: the loop runs to the size of regions and would read past
    // the end of expected.
    ASSERT_EQ(regions.size(), std::size(expected));
    for (std::size_t i = 0; i < regions.size(); ++i) {
        SCOPED_TRACE(name_of(expected[i].direction));
        EXPECT_EQ(regions[i].direction, expected[i].direction);
        const Rect& e = expected[i].rect;
        expect_rect(regions[i].rect, e.left, e.top, e.right, e.bottom);
        EXPECT_EQ(resize_pointer_shape(expected[i].direction), expected[i].shape);
    }
}

// An edge drag uses one axis of the delta and a corner drag both. The moving edge is clamped
// against the fixed one: dragging West by 350 would put the left edge at 450, but 500 − 200 = 300
// is the furthest it may go. North stops likewise at 400 − 150 = 250.
TEST(ResizeRegionsTest, ResizedRectMovesOnlyTheDraggedEdgesAndKeepsTheMinimum) {
    const Rect start{100, 100, 500, 400};
    const Vec2 minimum{200, 150};
    struct Case {
        D direction;
        Vec2 delta;
        Rect expected;
    };
    // The 99 in the first four rows lies on the axis the direction must ignore; if it leaked in,
    // an edge that should stay would move by 99.
    const Case cases[] = {
        {D::East, {30, 99}, {100, 100, 530, 400}},
        {D::West, {-30, 99}, {70, 100, 500, 400}},
        {D::North, {99, -20}, {100, 80, 500, 400}},
        {D::South, {99, 25}, {100, 100, 500, 425}},
        {D::SouthEast, {10, 20}, {100, 100, 510, 420}},
        {D::NorthWest, {-10, -20}, {90, 80, 500, 400}},
        {D::NorthEast, {10, 20}, {100, 120, 510, 400}},
        {D::SouthWest, {10, -20}, {110, 100, 500, 380}},
        // Shrinking stops at the minimum; the opposite edge stays put.
        {D::West, {350, 0}, {300, 100, 500, 400}},
        {D::East, {-350, 0}, {100, 100, 300, 400}},
        {D::North, {0, 290}, {100, 250, 500, 400}},
        {D::South, {0, -290}, {100, 100, 500, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.direction)) + " by " + std::to_string(c.delta.x) + "," +
                     std::to_string(c.delta.y));
        Rect r = resized_window_rect(start, c.direction, c.delta, minimum);
        expect_rect(r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
}

// Records what the regions ask of the window.
class RecordingWindow : public WindowControl {
public:
    void begin_resize(ResizeDirection direction) override { resizes.push_back(direction); }
    void follow_resize() override { ++follows; }
    void minimize() override {}
    void maximize() override {}
    void restore() override {}
    // A constant answer, so the tests using this window cover just the state that isn't maximised.
    bool maximized() const override { return false; }
    std::vector<ResizeDirection> resizes;
    // Counts over the whole test, while resizes is cleared before each case.
    int follows = 0;
};

// Runs whole ImGui frames with the pointer state given, and keeps what the handles asked of the
// window and whether the content below them still saw the pointer.
class ResizeHandlesTest : public HeadlessPainters {
protected:
    // One frame: a full-size background window with a button, then the regions.
    void run(ImVec2 pointer, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("background", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        // The button covers the whole display, so it is hovered wherever no other window lies
        // above it. That makes it a probe for the area the resize regions take.
        ImGui::InvisibleButton("under", io.DisplaySize);
        // Read before the handles are submitted in this frame. The result depends on the windows
        // ImGui knew at NewFrame, so the regions block the button from the frame after their first
        // one.
        background_hovered = ImGui::IsItemHovered();
        ImGui::End();
        show_window_resize_handles(*frame_, window);
        // EndFrame without Render is enough here: the test reads the pointer shape and the
        // recorded calls, not the vertices.
        ImGui::EndFrame();
    }
    RecordingWindow window;
    bool background_hovered = false;
};

TEST_F(ResizeHandlesTest, HoverSetsTheShapeAndAPressStartsTheResize) {
    // The display is 800 × 600.
    struct Case {
        const char* name;
        ImVec2 pointer;
        bool in_region;
        D direction;
    };
    // The corner at 13, 13 lies inside the 14-point square but outside both 6-point strips, so it
    // tells a square corner from crossing strips. The points at 6.5 are just past a strip. Where
    // in_region is false the direction is a filler and isn't compared.
    const Case cases[] = {
        {"top strip", {400, 3}, true, D::North},
        {"top-left corner", {13, 13}, true, D::NorthWest},
        {"top-right corner", {790, 2}, true, D::NorthEast},
        {"bottom-left corner", {2, 590}, true, D::SouthWest},
        {"bottom-right corner", {799, 599}, true, D::SouthEast},
        {"bottom strip", {300, 597}, true, D::South},
        {"left strip", {1, 300}, true, D::West},
        {"right strip", {796, 300}, true, D::East},
        {"just below the top strip", {400, 6.5f}, false, D::North},
        {"just inside the left strip", {6.5f, 300}, false, D::North},
        {"middle", {400, 300}, false, D::North},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.resizes.clear();
        // Two frames with the button up: ImGui finds the hovered window at NewFrame from the
        // windows of the frame before, so the first frame puts the regions in place and the second
        // one sees them.
        run(c.pointer, false);
        run(c.pointer, false);
        // ImGui goes back to the arrow at each new frame, so the shape outside the regions is the
        // arrow and a region has to ask for its own shape in every frame.
        int shape = c.in_region ? resize_pointer_shape(c.direction) : ImGuiMouseCursor_Arrow;
        EXPECT_EQ(ImGui::GetMouseCursor(), shape) << "the shape shows before any press";
        EXPECT_TRUE(window.resizes.empty());
        EXPECT_EQ(background_hovered, !c.in_region) << "the regions lie above the window's content";
        // The button goes from up to down between these frames, and that change is the press which
        // starts the resize.
        run(c.pointer, true);
        if (c.in_region) {
            ASSERT_EQ(window.resizes.size(), 1u);
            EXPECT_EQ(window.resizes[0], c.direction);
        } else {
            EXPECT_TRUE(window.resizes.empty());
        }
        // Dragging on: the shape stays, no second start.
        run(ImVec2(c.pointer.x + 40, c.pointer.y + 40), true);
        EXPECT_EQ(ImGui::GetMouseCursor(), shape);
        EXPECT_EQ(window.resizes.size(), c.in_region ? 1u : 0u);
        // Releases the button, so that the next case starts without a held region and its first
        // press is a new one.
        run(c.pointer, false);
    }
    // Checked once after the loop because the counter adds up over the cases; it proves that
    // following happened, not how often.
    EXPECT_GT(window.follows, 0) << "a running resize is followed every frame";
}

using CaptionButtonTest = HeadlessPainters;

// Each kind is drawn with the pointer on it and away from it. The button is 34 × 40 in both
// states; hovering adds a fill over the whole of it and turns the glyph from TEXT_MUTED to WHITE.
TEST_F(CaptionButtonTest, HoverFillsAndLightsTheGlyph) {
    // Ties the literal used for the close button below to its source: 55% of ERROR_ROSE mixed into
    // 0x1E1E21. If the palette changes, this line fails and explains the failing Close row.
    EXPECT_EQ(lerp_color_unmultiplied(Color32::rgb(0x1E1E21), ERROR_ROSE, 0.55f), Color32::rgb(0x9A485B));
    // The centre of the 34 × 40 button, half of each side from its corner.
    const float cx = kOrigin + 17, cy = kOrigin + 20;
    struct Case {
        TitleBarAction kind;
        Color32 hover_fill;
        Rect glyph;  // nominal extent of the glyph
        float tolerance;
    };
    const Case cases[] = {
        {TitleBarAction::Maximise, Color32::rgb(0x1E1E21), {cx - 5, cy - 5, cx + 5, cy + 5}, 0.05f},
        {TitleBarAction::Restore, Color32::rgb(0x1E1E21), {cx - 5, cy - 5, cx + 5, cy + 5}, 0.05f},
        {TitleBarAction::RestoreAlt, Color32::rgb(0x1E1E21), {cx - 5, cy - 5, cx + 5, cy + 5}, 0.05f},
        {TitleBarAction::Minimise, Color32::rgb(0x1E1E21), {cx - 5, cy - 0.7f, cx + 5, cy + 0.7f}, 0.05f},
        {TitleBarAction::Close, Color32::rgb(0x9A485B), {cx - 5, cy - 5, cx + 5, cy + 5}, 0.6f},
    };
    const ImVec2 over(cx, cy), away(300, 400);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        for (bool hovered : {false, true}) {
            SCOPED_TRACE(hovered);
            run_hovered(
                [&](ImDrawList& painter, bool last) {
                    Response r = draw_title_bar_button(*frame_, c.kind);
                    // The button is drawn on each pass, but the checks wait for the last one, when
                    // the hover state has settled.
                    if (!last) return;
                    expect_rect(r.rect, kOrigin, kOrigin, kOrigin + 34, kOrigin + 40);
                    EXPECT_EQ(r.hovered, hovered);
                    Color32 glyph = hovered ? WHITE : TEXT_MUTED;
                    expect_bounds(bounds_of(painter, glyph), c.glyph.left, c.glyph.top, c.glyph.right, c.glyph.bottom,
                                  c.tolerance);
                    // Bounds come from the vertices of one exact colour, so a count of 0 means
                    // that nothing was painted in it.
                    Bounds fill = bounds_of(painter, c.hover_fill);
                    if (hovered) {
                        expect_bounds(fill, kOrigin, kOrigin, kOrigin + 34, kOrigin + 40, 0.01f);
                    } else {
                        EXPECT_EQ(fill.count, 0);
                    }
                    // The other hover colour is never used for this kind.
                    Color32 other = c.kind == TitleBarAction::Close ? Color32::rgb(0x1E1E21) : Color32::rgb(0x9A485B);
                    EXPECT_EQ(bounds_of(painter, other).count, 0);
                    EXPECT_EQ(bounds_of(painter, ACCENT_CYAN).count, 0) << "no focus ring without focus";
                },
                hovered ? over : away);
        }
    }
}

// Compares glyphs by their vertices in the resting colour. Kinds are given as plain numbers so
// that a value outside the enum, 7, can be drawn too.
TEST_F(CaptionButtonTest, KindsOneAndThreeDrawTheSameGlyphAndOthersDiffer) {
    auto glyph_vertices = [&](int kind) {
        std::vector<ImVec2> out;
        run_frame([&](ImDrawList& painter) {
            draw_title_bar_button(*frame_, static_cast<TitleBarAction>(kind));
            ImU32 c = to_toolkit_color(TEXT_MUTED);
            for (const ImDrawVert& v : painter.VtxBuffer)
                if (v.col == c) out.push_back(v.pos);
        });
        return out;
    };
    // Exact float comparison is right here: both glyphs are laid out at the same place, so equal
    // drawing gives equal coordinates in the same order.
    auto same = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
        return true;
    };
    EXPECT_TRUE(same(glyph_vertices(1), glyph_vertices(3)));
    EXPECT_FALSE(same(glyph_vertices(0), glyph_vertices(1)));
    EXPECT_FALSE(same(glyph_vertices(2), glyph_vertices(4)));
    EXPECT_TRUE(glyph_vertices(7).empty()) << "an unknown kind draws no glyph";
}

// A click is reported on release and lasts one frame. The mouse part goes through hover, press,
// release and leaving; the keyboard part moves the focus to the button, looks for the ring and
// then presses Enter. The frames must keep this order, since each builds on the ImGui state left
// by the one before.
TEST_F(CaptionButtonTest, ClicksAndKeyboardFocusRingAndEnter) {
    const ImVec2 over(kOrigin + 17, kOrigin + 20), away(300, 400);
    Response last;
    // Stores the response outside the frame, so that the checks can run after the frame has ended.
    auto draw = [&](ImDrawList&) { last = draw_title_bar_button(*frame_, TitleBarAction::Close); };
    run_frame(draw, over);
    run_frame(draw, over, true);
    EXPECT_FALSE(last.clicked);
    run_frame(draw, over, false);
    EXPECT_TRUE(last.clicked);
    run_frame(draw, away);
    EXPECT_FALSE(last.clicked);

    // Keyboard navigation lands on the only item; Enter then clicks it.
    ImGuiIO& io = enable_keyboard_navigation();
    // Holds the key for exactly one frame. The key is up again for the next one, so a later press
    // is seen as new instead of as a held key.
    auto press = [&](int k, const std::function<void(ImDrawList&)>& body) {
        io.KeysDown[k] = true;
        run_frame(body, away);
        io.KeysDown[k] = false;
    };
    run_frame(draw, away);
    // The arrow key gives the navigation something to act on; the focus ring is looked for in the
    // following frame.
    press(key::RIGHT, draw);
    run_frame(
        [&](ImDrawList& painter) {
            draw(painter);
            // The ring is inset by 3 on each side of the 34 × 40 button: 3 to 31 across and 3 to
            // 37 down.
            expect_bounds(bounds_of(painter, ACCENT_CYAN), kOrigin + 3, kOrigin + 3, kOrigin + 31, kOrigin + 37,
                          0.05f);
        },
        away);
    // Focus alone must not click.
    EXPECT_FALSE(last.clicked);
    // Unlike the mouse, which clicks on release, Enter clicks in the frame the key goes down: last
    // was set while it was held.
    press(key::ENTER, draw);
    EXPECT_TRUE(last.clicked);
    run_frame(draw, away);
    EXPECT_FALSE(last.clicked);
}

using BrandRuleTest = HeadlessPainters;

TEST_F(BrandRuleTest, SitsDirectlyUnderThePreviousItemWithAGlowBelow) {
    // All four bytes are scaled, alpha too, as premultiplied colours need: 16% of 255 is 40.8,
    // stored as 41, and 75% is 191.25, stored as 191. The checks below search for these exact
    // colours.
    EXPECT_EQ(at_percent(ACCENT_VIOLET, 16), (Color32{29, 13, 41, 41}));
    EXPECT_EQ(at_percent(ACCENT_VIOLET, 75), (Color32{137, 62, 191, 191}));
    run_frame([&](ImDrawList& painter) {
        ImGui::Dummy(ImVec2(50, 20));  // ends at kOrigin + 20, then the 6-point gap
        Rect r = paint_header_brand_rule(*frame_);
        // The rule starts at + 20 and not at + 26, so it has to take back the gap that ImGui put
        // after the dummy.
        const float X = kOrigin, Y = kOrigin + 20, W = kContentWidth;
        expect_rect(r, X, Y, X + W, Y + 1);
        // The painted rule is 1.2 high, while the rectangle it returns and the space it takes are
        // 1 high.
        expect_bounds(bounds_of(painter, Color32{137, 62, 191, 191}), X, Y, X + W, Y + 1.2f, 0.001f);
        Bounds glow = bounds_of(painter, Color32{29, 13, 41, 41});
        expect_bounds(glow, X, Y + 1.2f, X + W, Y + 1.2f, 0.001f);
        EXPECT_EQ(glow.count, 2) << "only the top corners carry the glow";
        // The glow fades to transparent 10 below the painted rule: 1.2 + 10 = 11.2.
        EXPECT_TRUE(has_vertex(painter, TRANSPARENT, X, Y + 11.2f));
        EXPECT_TRUE(has_vertex(painter, TRANSPARENT, X + W, Y + 11.2f));
        // The cursor stands right at the end of the 1-point rule, so whatever comes next touches
        // it.
        EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, Y + 1) << "no gap after the rule";
    });
}

class ViewTabTest : public HeadlessPainters {
protected:
    // Measures the label with the fixture's own fonts, so the expected tab width follows from the
    // layout and not from a literal tied to one font.
    float label_width(std::string_view text, float size) {
        LayoutJob job;
        job.sections.push_back({std::string(text), {FontFamily::Proportional, size}, TEXT, false});
        return layout_text(job, fonts_).size.x;
    }
};

// The left edge leans from 107 at the top to 100 at the bottom and crosses 103.5 at mid height. A
// tab leaning right as a whole would also cover 204, 51, but the hit test ends at the area's right
// edge, 200.
TEST_F(ViewTabTest, ShapeLeansRightAndIsCutToTheArea) {
    const Rect area{100, 50, 200, 90};  // G = 100
    struct Case {
        const char* name;
        Vec2 pointer;
        bool inside;
    };
    const Case cases[] = {
        {"centre", {150, 70}, true},
        {"top-left triangle", {103, 51}, false},
        {"just right of the slanted edge at the top", {107.1f, 50}, true},
        {"bottom-left corner", {100, 90}, true},
        {"left edge at mid height", {103.4f, 70}, false},
        {"slanted edge at mid height", {103.6f, 70}, true},
        {"right edge inside the area", {200, 60}, true},
        {"triangle beyond the area at the top-right", {204, 51}, false},
        {"above", {150, 49.9f}, false},
        {"below", {150, 90.1f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointer_in_view_tab(area, c.pointer), c.inside);
    }
}

TEST_F(ViewTabTest, BackgroundAndClicksFollowTheShapeNotTheArea) {
    // The same rule as view_tab_width: the label's width plus 51.
    const float G = label_width("tasks", 12.5f) + 51;
    const float left = kOrigin, top = kOrigin;
    struct Case {
        const char* name;
        ImVec2 pointer;
        bool inside;
    };
    // The second point lies in the tab's rectangle but left of the slanted edge, which is near
    // left + 6.65 at that height. It must behave just like the point far away.
    const Case cases[] = {
        {"inside", {left + G / 2, top + 20}, true},
        {"top-left triangle", {left + 2, top + 2}, false},
        {"away", {300, 400}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewTabResponse last;
        auto draw = [&](ImDrawList&) { last = draw_view_tab_button(*frame_, "tasks", ViewTabIcon::Tasks, ACCENT_CYAN, false); };
        // Draws once before the checks, so that ImGui knows the item and can settle its hover
        // state.
        run_frame(draw, c.pointer);
        run_frame(
            [&](ImDrawList& painter) {
                draw(painter);
                // The response keeps the plain rectangle of the layout, although the painted shape
                // reaches 7 further right.
                expect_rect(last.response.rect, left, top, left + G, top + 40);
                Color32 background = c.inside ? Color32::rgb(0x2C2C30) : Color32::rgb(0x2A2A2D);
                // Top 1, top 2, bottom 1 and bottom 2 carry the background.
                Bounds b = bounds_of(painter, background);
                EXPECT_EQ(b.count, 4);
                // The slanted edge is softened over 2.5 points: transparent 1.25 left of it and
                // full colour 1.25 right of it. At the bottom the edge is at left, so the
                // background starts at left + 1.25; at the top it ends at left + 7 + G, outside
                // the rectangle.
                expect_bounds(b, left + 1.25f, top, left + 7 + G, top + 40, 0.001f);
                EXPECT_TRUE(has_vertex(painter, TRANSPARENT, left + 7 - 1.25f, top));
                EXPECT_TRUE(has_vertex(painter, TRANSPARENT, left - 1.25f, top + 40));
                // Unselected: a 1-high grey line along the top edge.
                auto lines = filled_rects(painter, Color32::rgb(0x414148));
                ASSERT_EQ(lines.size(), 1u);
                expect_rect(lines[0], left + 7, top, left + 7 + G, top + 1);
                // The icon (box at left + 17.5, centred) lights with the pointer inside the shape.
                const float x0 = left + 17.5f, y0 = top + 12.5f;
                Bounds dim = bounds_of(painter, TEXT_DIM);
                if (c.inside) {
                    EXPECT_EQ(dim.count, 0);
                    // Just the left bound is compared: the label is painted in TEXT as well and
                    // stretches the other bounds, but it lies right of the icon.
                    EXPECT_NEAR(bounds_of(painter, TEXT).left, x0 - 0.75f, 0.01f);
                } else {
                    // The bounds end with the icon box at x0 + 15, which also shows that the label
                    // isn't dimmed.
                    expect_bounds(dim, x0 - 0.75f, y0 + 2.1f, x0 + 15, y0 + 12.9f, 0.05f);
                }
            },
            c.pointer);
        run_frame(
            [&](ImDrawList& painter) {
                draw(painter);
                if (c.inside) {
                    EXPECT_EQ(bounds_of(painter, Color32::rgb(0x1E1E21)).count, 4) << "pressed";
                }
            },
            c.pointer, true);
        // The button is still held here; the click is due in the next frame, on release, and just
        // for a pointer inside the shape.
        EXPECT_FALSE(last.clicked);
        run_frame(draw, c.pointer, false);
        EXPECT_EQ(last.clicked, c.inside);
        run_frame(draw, c.pointer);
        EXPECT_FALSE(last.clicked);
    }
}

// Both states are drawn in turn and compared at the end, as the bold label can only be judged
// against the plain one.
TEST_F(ViewTabTest, SelectedTabHasTheAccentLineABrightIconAndABoldLabel) {
    struct Seen {
        int label_vertices = 0;
        float label_right = 0;
    };
    // Keyed by the selected flag; it carries the label's measurements out of the frames to the
    // comparison after the loop.
    std::map<bool, Seen> seen;
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        run_frame([&](ImDrawList& painter) {
            ViewTabResponse r = draw_view_tab_button(*frame_, "plans", ViewTabIcon::Plans, ACCENT_PINK, selected);
            const float left = r.response.rect.left, top = r.response.rect.top, G = r.response.rect.width();
            EXPECT_EQ(bounds_of(painter, Color32::rgb(0x2C3031)).count, selected ? 4 : 0);
            EXPECT_EQ(bounds_of(painter, Color32::rgb(0x2A2A2D)).count, selected ? 0 : 4);
            auto accent_lines = filled_rects(painter, ACCENT_PINK);
            auto grey_lines = filled_rects(painter, Color32::rgb(0x414148));
            if (selected) {
                ASSERT_EQ(accent_lines.size(), 1u);
                EXPECT_TRUE(grey_lines.empty());
                expect_rect(accent_lines[0], left + 7, top, left + 7 + G, top + 2);
            } else {
                EXPECT_TRUE(accent_lines.empty());
                ASSERT_EQ(grey_lines.size(), 1u);
                expect_rect(grey_lines[0], left + 7, top, left + 7 + G, top + 1);
            }
            // The icon: TEXT when selected, else TEXT_DIM.
            EXPECT_EQ(bounds_of(painter, TEXT_DIM).count > 0, !selected);
            // The label from left + 40.5.
            Seen& s = seen[selected];
            ImU32 text = to_toolkit_color(TEXT);
            for (const ImDrawVert& v : painter.VtxBuffer) {
                // A selected tab paints its icon in TEXT too. The icon box ends at left + 32.5 and
                // the label starts at left + 40.5, so cutting at 40 leaves the label's vertices
                // alone.
                if (v.col != text || v.pos.x < left + 40.0f) continue;
                ++s.label_vertices;
                s.label_right = std::max(s.label_right, v.pos.x);
            }
        });
    }
    // Without any label vertices the next check would compare 0 with 2 · 0 and pass.
    ASSERT_GT(seen[false].label_vertices, 0);
    EXPECT_EQ(seen[true].label_vertices, 2 * seen[false].label_vertices) << "painted twice";
    // The second copy lies 0.5 further right; glyphs snap to whole pixels.
    EXPECT_NEAR(seen[true].label_right, seen[false].label_right + 0.5f, 0.5f);
}

TEST_F(ViewTabTest, EachIconStaysInItsBox) {
    const Vec2 box{100, 100};
    struct Case {
        ViewTabIcon icon;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {ViewTabIcon::Campus, 100, 100, 115, 115},
        {ViewTabIcon::Tasks, 99.25f, 102.1f, 115, 112.9f},
        {ViewTabIcon::Managers, 102.1f, 100.5f, 112.9f, 115},
        {ViewTabIcon::Plans, 100.2f, 99.2f, 114.8f, 115.8f},
        {ViewTabIcon::Extra, 100, 102.7f, 115, 112.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        run_frame([&](ImDrawList& painter) {
            // Skips the vertices already in the list, so that just the icon's own are measured.
            int first = painter.VtxBuffer.Size;
            paint_view_tab_icon(painter, c.icon, box, OK_GREEN);
            expect_bounds(bounds_of(painter, OK_GREEN, first), c.left, c.top, c.right, c.bottom, 0.8f);
        });
    }
    run_frame([&](ImDrawList& painter) {
        int before = painter.VtxBuffer.Size;
        // No icon belongs to this value, so the painter must return without adding a vertex.
        paint_view_tab_icon(painter, static_cast<ViewTabIcon>(5), box, OK_GREEN);
        EXPECT_EQ(painter.VtxBuffer.Size, before);
    });
}

}  // namespace
}  // namespace vantoril::ui
