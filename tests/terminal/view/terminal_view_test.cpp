/*
 * Checks the terminal view from its separate calculations up to whole frames drawn without a
 * window. The first tests are tables of inputs and results for colours, cell text, mouse reports,
 * box drawing, layout and selection. The later ones feed bytes to a terminal screen, set the
 * pointer and keys in ImGuiIO, draw frames, and then look at the vertices drawn or the bytes sent
 * to the program. The capture flag and the selection live in the fixture and carry over between
 * frames. A click therefore takes several frames in order: hover, press, release.
 */
#include "terminal/view/terminal_view.h"

#include <fcntl.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/wait.h"
#include "terminal/terminal.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/glyph_cache.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::terminal {
namespace {

using ui::Color32;

// Runs the bytes through a temporary screen and hands back the copy taken from it, so a test gets
// cells and modes as the parser leaves them. With 0 scrollback rows, lines that leave the top are
// not kept.
TerminalScreenCopy screen_with(const std::string& bytes, std::uint16_t rows = 4, std::uint16_t cols = 20) {
    TerminalScreen screen(rows, cols, 0);
    screen.feed(bytes);
    auto copy = screen.copy();
    EXPECT_TRUE(copy.ok());
    return *copy;
}

TEST(TerminalViewColorsTest, IndexedDefaultAndRgbColours) {
    struct Case {
        TerminalColor color;
        // The first two rows share the unset colour and differ in this flag alone: it chooses
        // between the default text and the default background.
        bool foreground;
        Color32 expected;
    };
    // Indexes 16 to 231 are a 6 by 6 by 6 cube with the levels 0, 95, 135, 175, 215 and 255. Index
    // 100 is 84 = 2 * 36 + 2 * 6 + 0 past the start, so red and green are 135 and blue is 0. From
    // 232 on come greys in steps of 10 from 8: index 255 is 8 + 23 * 10 = 238.
    const Case cases[] = {
        {{}, true, {244, 244, 245, 255}},
        {{}, false, {6, 6, 7, 255}},
        {TerminalColor::indexed(0), true, {20, 25, 33, 255}},
        {TerminalColor::indexed(1), false, {217, 88, 98, 255}},
        {TerminalColor::indexed(7), true, {210, 220, 230, 255}},
        {TerminalColor::indexed(8), true, {96, 109, 126, 255}},
        {TerminalColor::indexed(12), true, {152, 190, 255, 255}},
        {TerminalColor::indexed(15), true, {255, 255, 255, 255}},
        // The rest of the sixteen, as the desk's own palette names them.
        {TerminalColor::indexed(2), true, {83, 190, 140, 255}},
        {TerminalColor::indexed(3), true, {231, 187, 91, 255}},
        {TerminalColor::indexed(4), false, {109, 158, 236, 255}},
        {TerminalColor::indexed(5), true, {176, 135, 230, 255}},
        {TerminalColor::indexed(6), true, {66, 196, 198, 255}},
        {TerminalColor::indexed(9), true, {255, 126, 136, 255}},
        {TerminalColor::indexed(10), true, {130, 228, 174, 255}},
        {TerminalColor::indexed(11), true, {255, 221, 138, 255}},
        {TerminalColor::indexed(13), true, {213, 179, 255, 255}},
        {TerminalColor::indexed(14), true, {124, 233, 230, 255}},
        {TerminalColor::indexed(16), true, {0, 0, 0, 255}},
        {TerminalColor::indexed(21), true, {0, 0, 255, 255}},
        {TerminalColor::indexed(100), true, {135, 135, 0, 255}},
        {TerminalColor::indexed(196), true, {255, 0, 0, 255}},
        {TerminalColor::indexed(231), true, {255, 255, 255, 255}},
        {TerminalColor::indexed(232), true, {8, 8, 8, 255}},
        {TerminalColor::indexed(255), true, {238, 238, 238, 255}},
        {TerminalColor::rgb(1, 2, 3), false, {1, 2, 3, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_color(c.color, c.foreground), c.expected) << int(c.color.kind) << " " << int(c.color.index);
    }
}

TEST(TerminalViewColorsTest, InverseSwapsTextAndBackground) {
    TerminalCell cell;
    cell.fg = TerminalColor::indexed(1);
    cell.bg = TerminalColor::indexed(2);
    auto plain = terminal_cell_colors(cell);
    EXPECT_EQ(plain.text, (Color32{217, 88, 98, 255}));
    EXPECT_EQ(plain.background, (Color32{83, 190, 140, 255}));
    cell.inverse = true;
    auto swapped = terminal_cell_colors(cell);
    EXPECT_EQ(swapped.text, plain.background);
    EXPECT_EQ(swapped.background, plain.text);
    // Unset colours are resolved before the swap, so an inverse cell with no colours of its own
    // gets the default text colour as its background.
    TerminalCell defaults;
    defaults.inverse = true;
    EXPECT_EQ(terminal_cell_colors(defaults).background, kTerminalDefaultText);
}

// Each channel is the mean of text and background: (200 + 0) / 2 = 100, (100 + 20) / 2 = 60 and
// (50 + 10) / 2 = 30. The mean is the same from either side, so inverting the cell changes its
// background but not its dim text.
TEST(TerminalViewColorsTest, DimTextIsHalfwayToItsBackground) {
    TerminalCell cell;
    cell.fg = TerminalColor::rgb(200, 100, 50);
    cell.bg = TerminalColor::rgb(0, 20, 10);
    cell.style = cell_style::kDim;
    EXPECT_EQ(terminal_cell_colors(cell).text, (Color32{100, 60, 30, 255}));
    EXPECT_EQ(terminal_cell_colors(cell).background, (Color32{0, 20, 10, 255}));
    cell.inverse = true;  // dim applies to the text as drawn
    EXPECT_EQ(terminal_cell_colors(cell).text, (Color32{100, 60, 30, 255}));
    EXPECT_EQ(terminal_cell_colors(cell).background, (Color32{200, 100, 50, 255}));
    // This assignment also drops the dim bit, while the cell stays inverse: the text is the old
    // background at full strength.
    cell.style = cell_style::kBold | cell_style::kUnderline;  // other styles keep the colours
    EXPECT_EQ(terminal_cell_colors(cell).text, (Color32{0, 20, 10, 255}));
}

TEST(TerminalViewCellTextTest, ClustersComposeTheirMarksWhereTheyCan) {
    struct Case {
        std::string text;
        // Zero when the cluster has nothing to draw, as for a lone joiner.
        char32_t base;
        std::vector<char32_t> marks;
    };
    // Marks are joined to the base one by one, in the order given. The e with U+0302 becomes
    // U+00EA, and that with U+0301 becomes U+1EBF. U+0323 has no joined form with é, so it stays a
    // mark to be drawn over the letter.
    const Case cases[] = {
        {"a", U'a', {}},
        {"漢", U'漢', {}},
        {"e\u0301", U'é', {}},
        {"a\u0308", U'ä', {}},
        {"n\u0303", U'ñ', {}},
        {"e\u0302\u0301", 0x1EBF, {}},           // composed twice
        {"q\u0301", U'q', {0x0301}},              // no precomposed form: drawn over
        {"e\u0301\u0323", U'é', {0x0323}},       // the first that does not compose stays
        {"x\u0301\u0302\u0303", U'x', {0x0301, 0x0302, 0x0303}},
        {"🙂\uFE0F", U'🙂', {}},                  // a variation selector draws nothing
        {"\u200D", 0, {}},
    };
    for (const Case& c : cases) {
        const CellCluster cluster = cell_cluster(c.text);
        EXPECT_EQ(cluster.base, c.base) << c.text;
        // Only the first mark_count entries of the array belong to the cluster, so only those are
        // compared.
        EXPECT_EQ(std::vector<char32_t>(cluster.marks.begin(), cluster.marks.begin() + cluster.mark_count), c.marks)
            << c.text;
    }
    // Uncomposed, for a composed character that no font has.
    const CellCluster parts = cell_cluster("e\u0302\u0301", false);
    // With composing turned off the base stays the plain letter and the marks keep their order in
    // the text.
    EXPECT_EQ(parts.base, U'e');
    EXPECT_EQ(std::vector<char32_t>(parts.marks.begin(), parts.marks.begin() + parts.mark_count),
              (std::vector<char32_t>{0x0302, 0x0301}));
}

TEST(TerminalViewWheelTest, ReportEncodings) {
    struct Case {
        MouseEncoding encoding;
        WheelDirection direction;
        std::uint16_t row, col;
        std::string bytes;
    };
    // Rows and columns count from 0 here and from 1 in a report, with the column first: row 2,
    // column 5 is 6;3. The older encoding adds 32 to each value and sends it as a byte, so 64, 6
    // and 3 become 96, 38 and 35. Column 230 would be 263 and is held at 255; in UTF-8 the 263 is
    // sent whole as the two bytes C4 87.
    const Case cases[] = {
        {MouseEncoding::Sgr, WheelDirection::Up, 2, 5, "\x1b[<64;6;3M"},
        {MouseEncoding::Sgr, WheelDirection::Down, 0, 0, "\x1b[<65;1;1M"},
        {MouseEncoding::Sgr, WheelDirection::Up, 300, 1000, "\x1b[<64;1001;301M"},
        {MouseEncoding::Default, WheelDirection::Up, 2, 5, std::string("\x1b[M") + char(96) + char(38) + char(35)},
        {MouseEncoding::Default, WheelDirection::Down, 2, 5, std::string("\x1b[M") + char(97) + char(38) + char(35)},
        {MouseEncoding::Default, WheelDirection::Up, 0, 230, std::string("\x1b[M") + char(96) + char(255) + char(33)},
        {MouseEncoding::Default, WheelDirection::Up, 240, 0, std::string("\x1b[M") + char(96) + char(33) + char(255)},
        {MouseEncoding::Utf8, WheelDirection::Up, 2, 5, std::string("\x1b[M") + char(96) + char(38) + char(35)},
        {MouseEncoding::Utf8, WheelDirection::Down, 0, 230, "\x1b[M" "a" "\xC4\x87" "!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_wheel_report(c.encoding, c.direction, c.row, c.col), c.bytes)
            << int(c.encoding) << " " << c.row << " " << c.col;
    }
}

// Mouse reports as xterm sends them, event by event, in each mode and encoding.
TEST(TerminalViewMouseTest, ReportsFollowTheModeAndEncoding) {
    using Kind = TerminalMouseEvent::Kind;
    constexpr int kCtrl = mouse_modifier::kControl, kMeta = mouse_modifier::kMeta;
    struct Case {
        const char* name;
        MouseMode mode;
        MouseEncoding encoding;
        std::vector<TerminalMouseEvent> events;
        std::vector<std::string> reports;  // one per event, empty where none
    };
    // The fields run kind, button, modifiers, cell. Row 2, column 4 is 5;3 in SGR, and in the
    // older encoding 4 + 33 = 37, a percent sign, then 2 + 33 = 35, a number sign.
    const TerminalMouseEvent press_left{Kind::Press, 0, 0, {2, 4}};
    const TerminalMouseEvent release_left{Kind::Release, 0, 0, {2, 4}};
    // The codes are sums. Ctrl with the middle button is 1 + 16 = 17, and Alt with the right one 2
    // + 8 = 10. Motion with no button held counts as button 3, so with Ctrl it is 3 + 32 + 16 =
    // 51. X10 leaves the modifiers out: Ctrl with the right button is 2 + 32 = 34, a double quote.
    // In UTF-8, column 100 becomes 133, the bytes C2 85.
    const Case cases[] = {
        {"normal, default", MouseMode::Click, MouseEncoding::Default, {press_left, release_left},
         {"\x1b[M %\x23", "\x1b[M#%\x23"}},
        {"normal, SGR", MouseMode::Click, MouseEncoding::Sgr, {press_left, release_left},
         {"\x1b[<0;5;3M", "\x1b[<0;5;3m"}},
        {"middle and right with modifiers", MouseMode::Click, MouseEncoding::Sgr,
         {{Kind::Press, 1, kCtrl, {0, 0}}, {Kind::Press, 2, kMeta, {0, 1}}, {Kind::Release, 2, 0, {0, 1}},
          {Kind::Release, 1, kCtrl, {0, 0}}},
         {"\x1b[<17;1;1M", "\x1b[<10;2;1M", "\x1b[<2;2;1m", "\x1b[<17;1;1m"}},
        {"normal reports no motion", MouseMode::Click, MouseEncoding::Sgr,
         {press_left, {Kind::Motion, 0, 0, {3, 4}}, release_left}, {"\x1b[<0;5;3M", "", "\x1b[<0;5;3m"}},
        {"a release without its press", MouseMode::Click, MouseEncoding::Sgr, {release_left}, {""}},
        {"button-event motion while held, once per cell", MouseMode::Drag, MouseEncoding::Sgr,
         {{Kind::Motion, 0, 0, {1, 1}}, press_left, {Kind::Motion, 0, 0, {2, 4}}, {Kind::Motion, 0, 0, {2, 5}},
          {Kind::Motion, 0, 0, {2, 5}}, {Kind::Release, 0, 0, {2, 5}}, {Kind::Motion, 0, 0, {2, 6}}},
         {"", "\x1b[<0;5;3M", "", "\x1b[<32;6;3M", "", "\x1b[<0;6;3m", ""}},
        {"any-event motion without a button", MouseMode::Move, MouseEncoding::Sgr,
         {{Kind::Motion, 0, kCtrl, {1, 1}}, {Kind::Press, 2, 0, {1, 1}}, {Kind::Motion, 0, 0, {1, 2}}},
         {"\x1b[<51;2;2M", "\x1b[<2;2;2M", "\x1b[<34;3;2M"}},
        {"any-event, default encoding", MouseMode::Move, MouseEncoding::Default, {{Kind::Motion, 0, 0, {0, 0}}},
         {"\x1b[MC!!"}},
        {"X10: presses without modifiers, no releases", MouseMode::X10, MouseEncoding::Default,
         {{Kind::Press, 2, kCtrl, {0, 0}}, {Kind::Release, 2, 0, {0, 0}}, {Kind::Motion, 0, 0, {1, 1}}},
         {"\x1b[M\"!!", "", ""}},
        {"UTF-8 past column 95", MouseMode::Click, MouseEncoding::Utf8, {{Kind::Press, 0, 0, {0, 100}}},
         {"\x1b[M \xC2\x85!"}},
        {"default encoding keeps far columns in a byte", MouseMode::Click, MouseEncoding::Default,
         {{Kind::Press, 0, 0, {0, 230}}}, {"\x1b[M \xFF!"}},
        {"none", MouseMode::None, MouseEncoding::Sgr, {press_left, release_left}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One tracking state serves all events of a case and none is shared between cases. It is
        // what lets a release be dropped when no press came before it, and a motion when the
        // pointer is still in the same cell.
        TerminalMouseTracking tracking;
        // Stops the test here when a table row is uneven; the loop below indexes both lists with
        // one counter.
        ASSERT_EQ(c.events.size(), c.reports.size());
        for (std::size_t i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(terminal_mouse_report(c.mode, c.encoding, c.events[i], tracking), c.reports[i]) << "event " << i;
    }
}

// Every button and wheel direction with every modifier, in the three
// encodings, against xterm's button codes: Shift adds 4, Meta (Alt) 8 and
// Ctrl 16; motion adds 32 and the wheel 64; the older encodings release as 3.
TEST(TerminalViewMouseTest, ModifiersAddXtermsBitsInEveryEncoding) {
    using Kind = TerminalMouseEvent::Kind;
    struct Modifier {
        const char* name;
        int bits;
    };
    // The last entry is written as a number, 4 + 8 + 16 = 28; the others use the named constants.
    const Modifier modifiers[] = {{"none", 0},
                                  {"shift", mouse_modifier::kShift},
                                  {"alt", mouse_modifier::kMeta},
                                  {"ctrl", mouse_modifier::kControl},
                                  {"ctrl+alt", mouse_modifier::kControl | mouse_modifier::kMeta},
                                  {"shift+alt+ctrl", 28}};
    // xterm's codes without modifiers: press, release (SGR), release (older), drag.
    struct Button {
        int button, press, sgr_release, release, drag;
    };
    // SGR keeps the button's number on release, while the older encodings send 3 for any button. A
    // drag is the button plus 32.
    const Button buttons[] = {{0, 0, 0, 3, 32}, {1, 1, 1, 3, 33}, {2, 2, 2, 3, 34}};
    // Entry m is the sum expected for modifiers[m], so both arrays must keep the same order and
    // length. Ctrl with Alt is 16 + 8 = 24.
    const int expected_bits[] = {0, 4, 8, 16, 24, 28};
    // One column apart, because motion that stays in the cell of the press is not reported.
    const CellPosition at{4, 9}, moved{4, 10};
    // The column goes before the row in a report, the other way round from CellPosition. The last
    // letter tells a press or motion, M, from a release, m.
    auto sgr = [](int code, CellPosition cell, char end) {
        return fmt::format("\x1b[<{};{};{}{}", code, cell.col + 1, cell.row + 1, end);
    };
    // One byte for each value, so this holds while the sums stay below 128. The largest code used
    // is the downward wheel with all modifiers, 65 + 28 + 32 = 125; the cell at row 4, column 9
    // gives 42 and 37.
    auto legacy = [](int code, CellPosition cell) {
        return std::string("\x1b[M") + char(code + 32) + char(cell.col + 33) + char(cell.row + 33);
    };
    for (std::size_t m = 0; m < std::size(modifiers); ++m) {
        const int bits = expected_bits[m];
        for (const Button& b : buttons) {
            for (MouseEncoding encoding : {MouseEncoding::Default, MouseEncoding::Utf8, MouseEncoding::Sgr}) {
                SCOPED_TRACE(fmt::format("{} button {} encoding {}", modifiers[m].name, b.button, int(encoding)));
                TerminalMouseTracking tracking;
                const int mod = modifiers[m].bits;
                const std::string press =
                    terminal_mouse_report(MouseMode::Drag, encoding, {Kind::Press, b.button, mod, at}, tracking);
                // The motion event names button 0 whichever button is down, yet 33 or 34 is
                // expected for the middle and right ones. The held button comes from the tracking
                // state, so the press must be reported first.
                const std::string drag =
                    terminal_mouse_report(MouseMode::Drag, encoding, {Kind::Motion, 0, mod, moved}, tracking);
                const std::string release =
                    terminal_mouse_report(MouseMode::Drag, encoding, {Kind::Release, b.button, mod, moved}, tracking);
                if (encoding == MouseEncoding::Sgr) {
                    EXPECT_EQ(press, sgr(b.press + bits, at, 'M'));
                    EXPECT_EQ(drag, sgr(b.drag + bits, moved, 'M'));
                    EXPECT_EQ(release, sgr(b.sgr_release + bits, moved, 'm'));
                } else {
                    // Every value here is below 128: UTF-8 and the default encoding agree.
                    EXPECT_EQ(press, legacy(b.press + bits, at));
                    EXPECT_EQ(drag, legacy(b.drag + bits, moved));
                    EXPECT_EQ(release, legacy(b.release + bits, moved));
                }
            }
        }
        for (WheelDirection direction : {WheelDirection::Up, WheelDirection::Down}) {
            // Wheel reports take no tracking state: a notch is a press with no release, and can be
            // encoded at any time.
            const int code = (direction == WheelDirection::Up ? 64 : 65) + bits;
            SCOPED_TRACE(fmt::format("{} wheel {}", modifiers[m].name, code));
            EXPECT_EQ(encode_wheel_report(MouseEncoding::Sgr, direction, at.row, at.col, modifiers[m].bits),
                      sgr(code, at, 'M'));
            EXPECT_EQ(encode_wheel_report(MouseEncoding::Default, direction, at.row, at.col, modifiers[m].bits),
                      legacy(code, at));
            EXPECT_EQ(encode_wheel_report(MouseEncoding::Utf8, direction, at.row, at.col, modifiers[m].bits),
                      legacy(code, at));
        }
    }
}

TEST(TerminalViewMouseTest, WheelReportsCarryModifiersAndX10ScrollsInstead) {
    // The upward wheel is 64 and Ctrl adds 16, which gives 80.
    EXPECT_EQ(encode_wheel_report(MouseEncoding::Sgr, WheelDirection::Up, 0, 0, mouse_modifier::kControl),
              "\x1b[<80;1;1M");
    // Mode 9 is X10 tracking, which knows only presses of real buttons. The wheel therefore
    // scrolls the view even though the program is running and tracks the mouse: a delta of 50
    // makes 2 lines.
    const TerminalScreenCopy x10 = screen_with("\x1b[?9h");
    const WheelPlan plan = plan_terminal_wheel(50.0f, x10, true, false, 0, 0);
    EXPECT_TRUE(plan.report.empty());
    EXPECT_EQ(plan.scrollback_delta, 2);
}

// Lines reach the cell's edges where they go on into the next cell, so that
// rows and columns of box drawing join; blocks fill their part of the cell.
TEST(TerminalViewBoxDrawingTest, LinesReachTheEdgesTheyJoin) {
    // Placed away from the origin, so that shapes computed without the cell's own offset fall
    // outside it and fail.
    const ui::Rect cell{10, 20, 10 + kTerminalCellWidth, 20 + kTerminalCellHeight};
    // Joins all shapes of a character into one bounding rectangle, or gives nothing when the
    // character has no shapes.
    auto covered = [&](char32_t c) {
        // Starts inside out, so the first shape replaces all four sides.
        ui::Rect bounds{1e9f, 1e9f, -1e9f, -1e9f};
        const BoxShapes shapes = box_drawing_shapes(c, cell);
        for (std::size_t i = 0; i < shapes.count; ++i) {
            const BoxShape& s = shapes.shapes[i];
            if (s.kind == BoxShape::Kind::Arc) continue;  // inside, between its lines
            // A line may run in either direction, so its two ends are sorted into left, top, right
            // and bottom.
            const ui::Rect r = s.kind == BoxShape::Kind::Rect
                                   ? s.rect
                                   : ui::Rect{std::min(s.from.x, s.to.x), std::min(s.from.y, s.to.y),
                                              std::max(s.from.x, s.to.x), std::max(s.from.y, s.to.y)};
            bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                      std::max(bounds.bottom, r.bottom)};
        }
        return shapes.count == 0 ? std::optional<ui::Rect>() : std::optional<ui::Rect>(bounds);
    };
    struct Case {
        char32_t c;
        bool up, right, down, left;  // reaches that edge
    };
    const Case cases[] = {
        {0x2502, true, false, true, false},   // │
        {0x2500, false, true, false, true},   // ─
        {0x250C, false, true, true, false},   // ┌
        {0x2518, true, false, false, true},   // ┘
        {0x253C, true, true, true, true},     // ┼
        {0x2551, true, false, true, false},   // ║
        {0x2554, false, true, true, false},   // ╔
        {0x256C, true, true, true, true},     // ╬
        {0x2563, true, false, true, true},    // ╣
        {0x256D, false, true, true, false},   // ╭
        {0x2506, true, false, false, false},  // ┆ starts with a dash, ends with a gap
        {0x2588, true, true, true, true},     // █
        {0x2584, false, true, true, true},    // ▄
        {0x258C, true, false, true, true},    // ▌
        {0x2592, true, true, true, true},     // ▒
        {0x259F, true, true, true, true},     // ▟
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<unsigned>(k.c)));
        const std::optional<ui::Rect> b = covered(k.c);
        // No rectangle means the character is not drawn from shapes at all, and there are no edges
        // to compare.
        ASSERT_TRUE(b);
        EXPECT_EQ(b->top <= cell.top, k.up);
        EXPECT_EQ(b->right >= cell.right, k.right);
        EXPECT_EQ(b->bottom >= cell.bottom, k.down);
        EXPECT_EQ(b->left <= cell.left, k.left);
        // Together with the checks above this makes a reached edge exact: a line that joins its
        // neighbour ends on the cell's edge and not a fraction past it, where it would paint into
        // the next cell.
        EXPECT_GE(b->left, cell.left);
        EXPECT_LE(b->right, cell.right);
        EXPECT_GE(b->top, cell.top);
        EXPECT_LE(b->bottom, cell.bottom);
    }
    // The vertical of │ and the one of ┼ and ├ lie on the same column, so
    // that a column of them is one line; ─ and ┼ on the same row.
    auto first_rect = [&](char32_t c, bool vertical) {
        // Takes the first rectangle that is longer in the wanted direction. That picks the upright
        // out of a cross or a corner whatever order the shapes come in.
        const BoxShapes shapes = box_drawing_shapes(c, cell);
        for (std::size_t i = 0; i < shapes.count; ++i) {
            const ui::Rect r = shapes.shapes[i].rect;
            if (vertical ? r.height() > r.width() : r.width() > r.height()) return r;
        }
        return ui::Rect{};
    };
    // Compared exactly, without a tolerance: a difference of part of a pixel would show as a step
    // where the characters meet.
    EXPECT_EQ(first_rect(0x2502, true).left, first_rect(0x253C, true).left);
    EXPECT_EQ(first_rect(0x2502, true).left, first_rect(0x251C, true).left);
    EXPECT_EQ(first_rect(0x2500, false).top, first_rect(0x253C, false).top);
    // The halves of a cell tile it: ▀ above ▄.
    EXPECT_EQ(box_drawing_shapes(0x2580, cell).shapes[0].rect.bottom, box_drawing_shapes(0x2584, cell).shapes[0].rect.top);
    // Shades are the text colour in part.
    EXPECT_FLOAT_EQ(box_drawing_shapes(0x2591, cell).shapes[0].alpha, 0.25f);
    // Other characters are the font's.
    EXPECT_EQ(box_drawing_shapes(U'A', cell).count, 0u);
    // The code point just after the block elements, which end at U+259F.
    EXPECT_EQ(box_drawing_shapes(0x25A0, cell).count, 0u);
}

// The count is the size of the delta divided by 40 and rounded up, with the sign dropped: 40 gives
// 1, 40.5 gives 2 and 120 gives 3. Deltas of 0.1 or less give none, and 10 is the most, reached at
// 400. Something that is not a number gives 0.
TEST(TerminalViewWheelTest, LineCounts) {
    const std::pair<float, int> cases[] = {
        {0.0f, 0}, {0.1f, 0}, {-0.1f, 0}, {0.11f, 1}, {1.0f, 1},      {-1.0f, 1},
        {40.0f, 1}, {40.5f, 2}, {120.0f, 3}, {400.0f, 10}, {-400.0f, 10}, {1e6f, 10},
        {std::nanf(""), 0},
    };
    for (const auto& [delta, lines] : cases) EXPECT_EQ(wheel_line_count(delta), lines) << delta;
}

TEST(TerminalViewWheelTest, ReportsOrScrolling) {
    // Mode 1000 turns on click reports and mode 1006 chooses the SGR encoding; the second screen
    // asks for neither.
    const auto reporting = screen_with("\x1b[?1000h\x1b[?1006h");
    const auto quiet = screen_with("");
    struct Case {
        const TerminalScreenCopy* screen;
        float delta;
        bool running, shift;
        std::string report;
        long scroll;
    };
    // A plan either reports or scrolls. A delta of 50 is 2 lines; the report string holds the
    // bytes for one line, and plan.lines tells how many there are. Scrolling is positive towards
    // older output, so -400 gives -10.
    const Case cases[] = {
        {&reporting, 50.0f, true, false, "\x1b[<64;6;3M", 0},
        {&reporting, -50.0f, true, false, "\x1b[<65;6;3M", 0},
        {&reporting, 50.0f, false, false, "", 2},  // exited: scrolls
        {&reporting, 50.0f, true, true, "", 2},    // Shift: scrolls
        {&quiet, 50.0f, true, false, "", 2},
        {&quiet, -400.0f, true, false, "", -10},
        {&quiet, 0.1f, true, false, "", 0},
    };
    for (const auto& c : cases) {
        auto plan = plan_terminal_wheel(c.delta, *c.screen, c.running, c.shift, 2, 5);
        EXPECT_EQ(plan.report, c.report) << c.delta;
        EXPECT_EQ(plan.scrollback_delta, c.scroll) << c.delta;
        // The line count is filled in for reports, scrolling and deltas too small to act on alike.
        EXPECT_EQ(plan.lines, wheel_line_count(c.delta));
    }
}

TEST(TerminalViewLayoutTest, CellUnderThePointerIsClamped) {
    // A cell is 8 by 17 points, so 80 by 34 holds exactly these ten columns and two rows.
    const ui::Rect grid{100, 50, 100 + 80, 50 + 34};  // 2 rows by 10 columns
    struct Case {
        ui::Vec2 position;
        std::uint16_t rows, cols;
        std::optional<CellPosition> cell;
    };
    // The offset from the grid's corner is divided by the cell size and rounded down: (108, 67) is
    // 8 right and 17 down, hence row 1, column 1, while a tenth less in both is still the first
    // cell. The far corner divides to row 2, column 10 and is pulled back to the last cell. A grid
    // with no rows has no cell to give.
    const Case cases[] = {
        {{100, 50}, 2, 10, CellPosition{0, 0}},
        {{108, 67}, 2, 10, CellPosition{1, 1}},
        {{107.9f, 66.9f}, 2, 10, CellPosition{0, 0}},
        {{0, 0}, 2, 10, CellPosition{0, 0}},
        {{180, 84}, 2, 10, CellPosition{1, 9}},
        {{1000, 1000}, 2, 10, CellPosition{1, 9}},
        {{1000, 1000}, 1, 4, CellPosition{0, 3}},  // capped by the grid's own size
        {{120, 60}, 0, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_cell_at_pointer_clamped(c.position, grid, c.rows, c.cols), c.cell)
            << c.position.x << "," << c.position.y;
    }
}

// A press maps to a cell only on the grid, its right and bottom edges
// included (they give the last column and row).
TEST(TerminalViewLayoutTest, CellUnderThePointerOnlyOnTheGrid) {
    const ui::Rect grid{100, 50, 100 + 80, 50 + 34};  // 2 rows by 10 columns
    struct Case {
        float x, y;
        std::uint16_t rows, cols;
        std::optional<CellPosition> cell;
    };
    // Where the clamped version answers with the nearest cell, this one answers with nothing: 99.9
    // is a tenth of a point left of the grid and already misses. On the far edges the division
    // gives one too many, and the result is held at the last row and column.
    const Case cases[] = {
        {100, 50, 2, 10, CellPosition{0, 0}},
        {108, 67, 2, 10, CellPosition{1, 1}},
        {180, 84, 2, 10, CellPosition{1, 9}},   // right and bottom edges
        {180, 50, 2, 10, CellPosition{0, 9}},
        {180, 84, 1, 4, CellPosition{0, 3}},    // the grid's own last cell
        {99.9f, 60, 2, 10, std::nullopt},       // left of the rectangle
        {120, 84.1f, 2, 10, std::nullopt},      // below it
        {120, 60, 0, 10, std::nullopt},
        {120, 60, 2, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal_cell_at_pointer(c.x, c.y, grid, c.rows, c.cols), c.cell) << c.x << "," << c.y;
}

TEST(TerminalSelectionTextTest, UpwardSelectionAndBlankRows) {
    const TerminalScreenCopy screen =
        screen_with("r0\r\nr1\r\nabcdefghij\r\n          \r\nxyz\r\n0123456789ABCDE", 6, 20);
    TerminalSelection selection;
    // Left-over text must go even when there is no selection, or a copy would still find the old
    // one.
    selection.text = "stale";
    terminal_selection_text(selection, screen);
    EXPECT_EQ(selection.text, "");  // no anchor or cursor
    // The anchor lies below the end, as after dragging upwards. The two are put in reading order
    // first, so the text starts at row 2, column 3 with "d". Both ends are included: columns 0 to
    // 10 of the last row are the eleven characters up to "A". The row of spaces is trimmed to an
    // empty line but keeps its line break.
    selection.has_anchor = true;
    selection.anchor_row = 5;
    selection.anchor_col = 10;
    selection.has_end = true;
    selection.end_row = 2;
    selection.end_col = 3;
    terminal_selection_text(selection, screen);
    EXPECT_EQ(selection.text, "defghij\n\nxyz\n0123456789A");
}

TEST(TerminalViewLayoutTest, GridSize) {
    struct Case {
        float fill, toolbar, spacing, width;
        float height;
        std::uint16_t rows, cols;
    };
    // The height is the fill less toolbar and spacing, but at least 51, which is three rows of 17:
    // 20 - 20 - 4 is negative and becomes 51. From 500 it is 476, or 28 rows. Part cells are
    // dropped, so 727.9 / 8 is 90 columns. A million points would make 125000 columns, which is
    // held at 65535, the most a 16-bit count takes.
    const Case cases[] = {
        {20, 20, 4, 720, 51, 3, 90},
        {500, 20, 4, 720, 476, 28, 90},
        {500, 20, 4, 727.9f, 476, 28, 90},
        {1000000, 0, 0, 1000000, 1000000, 58823, 65535},
        {100, 20, 4, 0, 76, 4, 0},
    };
    for (const auto& c : cases) {
        auto size = terminal_grid_size(c.fill, c.toolbar, c.spacing, c.width);
        EXPECT_FLOAT_EQ(size.height, c.height) << c.fill;
        EXPECT_EQ(size.rows, c.rows) << c.fill;
        EXPECT_EQ(size.cols, c.cols) << c.fill;
    }
}

TEST(TerminalViewLayoutTest, ToolbarOffsetsAndCapture) {
    // A page is 10 rows and the offset stays between 0 and 500: 495 + 10 is cut to 500, and 7 - 10
    // becomes 0 instead of wrapping round.
    EXPECT_EQ(older_output_offset(0), 10u);
    EXPECT_EQ(older_output_offset(495), 500u);
    EXPECT_EQ(newer_output_offset(25), 15u);
    EXPECT_EQ(newer_output_offset(7), 0u);
    struct Case {
        bool captured, outside, toggle, handled, after;
    };
    // The columns follow the argument order: captured, pressed outside, toggle, handled by the
    // grid. An outside press releases the keyboard unless the toggle is set in the same call, as
    // the second row shows. A press the grid handled captures it, and with no event the state
    // stays as it was.
    const Case cases[] = {
        {true, true, false, false, false},  {true, true, true, false, true},   {false, false, false, true, true},
        {true, false, false, false, true},  {false, false, false, false, false}, {false, true, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyboard_capture_after(c.captured, c.outside, c.toggle, c.handled), c.after)
            << c.captured << c.outside << c.toggle << c.handled;
    }
}

// Drives the selection with pointer samples alone, without drawing. The selection keeps its state
// from one call to the next, so a test has to press before it moves and releases.
class TerminalSelectionTest : public ::testing::Test {
protected:
    // Rows: "hello world", "  界 wide  x", "third".
    TerminalScreenCopy screen = screen_with("hello world\r\n  \xE7\x95\x8C wide  x\r\nthird");
    // Twenty columns of 8 and four rows of 17, the size of the screen made above.
    ui::Rect grid{0, 0, 160, 68};
    TerminalSelection selection;

    // One point inside the cell's corner unless told otherwise; dx and dy allow moves too small to
    // leave the cell.
    static ui::Vec2 at(int row, int col, float dx = 1, float dy = 1) {
        return {col * kTerminalCellWidth + dx, row * kTerminalCellHeight + dy};
    }
    // The sample holds the position, pressed in this frame, released in this frame and Shift. The
    // result says whether the selection took the event.
    bool press(ui::Vec2 p, bool shift = false) {
        return track_terminal_selection({p, true, false, shift}, grid, screen, selection);
    }
    bool move(ui::Vec2 p) { return track_terminal_selection({p, false, false, false}, grid, screen, selection); }
    bool release(ui::Vec2 p) { return track_terminal_selection({p, false, true, false}, grid, screen, selection); }
};

// The press already selects the cell under it, so the text is "e" for a moment. The release 1
// point further on is too near to be a drag and clears the anchor, the end and the text together.
TEST_F(TerminalSelectionTest, ClickSelectsNothing) {
    EXPECT_TRUE(press(at(0, 1)));
    EXPECT_TRUE(selection.has_anchor);
    EXPECT_EQ(selection.text, "e");
    EXPECT_TRUE(release(at(0, 1, 2, 1)));  // moved 1 point: still a click
    EXPECT_FALSE(selection.has_anchor);
    EXPECT_FALSE(selection.has_end);
    EXPECT_EQ(selection.text, "");
}

TEST_F(TerminalSelectionTest, DragSelectsAcrossRows) {
    press(at(0, 6));
    EXPECT_TRUE(move(at(1, 5)));
    EXPECT_TRUE(selection.dragged);
    EXPECT_TRUE(release(at(1, 5)));
    EXPECT_FALSE(selection.press_active);
    // The cells after "world" are selected up to column 19, as the next check shows, but their
    // blanks are not copied. On the second row the wide character takes columns 2 and 3, so the
    // end at column 5 is the "w".
    EXPECT_EQ(selection.text, "world\n  \xE7\x95\x8C w");
    EXPECT_TRUE(selection.contains(0, 19));
    EXPECT_TRUE(selection.contains(1, 0));
    EXPECT_FALSE(selection.contains(0, 5));
    EXPECT_FALSE(selection.contains(1, 6));
    // Nothing pressed: the pointer alone changes nothing.
    EXPECT_FALSE(move(at(2, 3)));
}

// Dragging back from row 1, column 11 to row 0, column 8 gives the text in reading order, both end
// cells included.
TEST_F(TerminalSelectionTest, BackwardDragAndTrailingSpaces) {
    press(at(1, 11));
    move(at(0, 8));
    release(at(0, 8));
    EXPECT_EQ(selection.text, "rld\n  \xE7\x95\x8C wide  x");
    // A plain press starts afresh and drops the selection above. Columns 12 to 18 lie past the end
    // of "hello world", so the drag is a real selection whose text is empty.
    press(at(0, 12));
    move(at(0, 18));
    release(at(0, 18));
    EXPECT_EQ(selection.text, "");
}

TEST_F(TerminalSelectionTest, ShiftPressExtendsTheSelection) {
    press(at(0, 0));
    move(at(0, 4));
    release(at(0, 4));
    EXPECT_EQ(selection.text, "hello");
    // Shift keeps the anchor at the first cell and moves the end here. The press itself counts as
    // a drag; otherwise the release on the same point would be taken for a click and clear
    // everything.
    EXPECT_TRUE(press(at(2, 2), true));
    EXPECT_TRUE(selection.dragged);
    release(at(2, 2));
    EXPECT_TRUE(selection.has_anchor);
    EXPECT_EQ(selection.text, "hello world\n  \xE7\x95\x8C wide  x\nthi");
}

TEST_F(TerminalSelectionTest, PressOutsideTheGridIsNotHandled) {
    EXPECT_FALSE(press({500, 500}));
    EXPECT_FALSE(selection.has_anchor);
    press(at(0, 0));
    EXPECT_TRUE(move({500, 500}));  // a drag leaving the grid is clamped
    release({500, 500});
    // The last cell of the 4 by 20 grid, since the pointer is far beyond both edges.
    EXPECT_EQ(selection.end_row, 3);
    EXPECT_EQ(selection.end_col, 19);
}

// The view drawn in a toolkit context without a window.
class TerminalDeskViewTest : public ::testing::Test {
protected:
    // Sets up a toolkit context, then a terminal with no program behind it. Output is fed straight
    // to its screen, and what the view sends comes out of a pipe the test reads.
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        // Keeps ImGui from reading or writing a settings file, which would carry window state from
        // one run to another.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1000, 700);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built);
        fonts_ = ui::testing::shared_fonts().fonts;

        int ends[2];
        // Not blocking, so that reading an empty pipe returns at once. The write end passes to the
        // terminal's input; the read end stays with the fixture, which closes it.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        input_read_ = ends[0];
        auto job = platform::Job::create();
        auto pty = platform::PseudoTerminal::open(kTerminalStartRows, kTerminalStartCols);
        ASSERT_TRUE(job.ok() && pty.ok());
        terminal_ = std::make_unique<TerminalProcess>(std::move(*job), std::move(*pty), platform::PtyProcess());
        terminal_->input = std::make_unique<TerminalInput>(platform::UniqueFd(ends[1]));
        terminal_->screen =
            std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    }
    // The terminal goes first, with the write end it holds, while the pipe still has a reader:
    // writing to a pipe without one raises SIGPIPE.
    void TearDown() override {
        terminal_.reset();
        ::close(input_read_);
        ImGui::DestroyContext(context_);
    }

    // One frame with the view at the window's top-left corner.
    Result<void> frame(float height = 400) {
        // Made anew for every frame, so what must last from a press to its release lives in the
        // ImGui context, captured_ and selection_.
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize));
        ImGui::Begin("desk", nullptr, ImGuiWindowFlags_NoDecoration);
        auto result = terminal_desk_view(frame, *terminal_, height, captured_, selection_);
        // Read straight after the view, whose last item is the grid. The text field below would
        // become the last item in its place.
        grid_top_ = ImGui::GetItemRectMin().y;
        grid_left_ = ImGui::GetItemRectMin().x;
        if (with_field_) {
            ImGui::InputText("##after", field_, sizeof field_);
            field_active_ = ImGui::IsItemActive();
        }
        ImGui::End();
        // Builds the draw data that has_vertex searches; it holds until the next frame begins.
        ImGui::Render();
        return result;
    }

    // Whether a filled rectangle of this colour has its top-left corner here.
    static bool has_vertex(ImVec2 at, Color32 color) {
        // Compared in the packed form the vertices carry, so the alpha must match too. Positions
        // may differ by less than 0.01.
        const ImU32 packed = ui::to_toolkit_color(color);
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                if (std::fabs(v.pos.x - at.x) < 0.01f && std::fabs(v.pos.y - at.y) < 0.01f && v.col == packed) return true;
            }
        }
        return false;
    }
    // Uses the grid corner noted by the last frame, so one frame must be drawn before this is
    // called.
    ImVec2 cell(int row, int col) const {
        return ImVec2(grid_left_ + col * kTerminalCellWidth, grid_top_ + row * kTerminalCellHeight);
    }
    // Takes what is in the pipe now and returns an empty string when there is nothing. Input may
    // arrive after the frame that caused it, so callers that expect bytes repeat this and add up
    // the parts.
    std::string queued_input() {
        std::string out;
        char buffer[1024];
        ssize_t n;
        while ((n = ::read(input_read_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    // A text field after the view, which Tab would reach.
    bool with_field_ = false;
    char field_[32] = {};
    bool field_active_ = false;

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    std::unique_ptr<TerminalProcess> terminal_;
    // The read end of the input pipe, -1 until the pipe is made.
    int input_read_ = -1;
    bool captured_ = false;
    TerminalSelection selection_;
    float grid_top_ = 0, grid_left_ = 0;
};

// Each colour is looked for as a rectangle starting at its own cell, the second cell of each pair
// included.
TEST_F(TerminalDeskViewTest, PaintsIndexedColoursAndFitsThePanel) {
    std::string pattern;
    for (int i = 0; i < 16; ++i) pattern += fmt::format("\x1b[48;5;{}m  ", i);
    pattern += "\x1b[0m\r\n";
    for (int i : {16, 21, 100, 196, 231, 232, 255}) pattern += fmt::format("\x1b[48;5;{}m ", i);
    pattern += "\x1b[0m\x1b[7m\x1b[31mR\x1b[0m";
    terminal_->screen->feed(pattern);
    // Drawing also resizes the terminal. The window is 1000 points wide: 1000 * 0.125 = 125
    // columns of 8, less 2 for the margins at both sides, gives 123.
    ASSERT_TRUE(frame().ok());
    // Resized to the panel: the grid fills the height left under the toolbar.
    EXPECT_EQ(terminal_->cols, static_cast<std::uint16_t>(std::floor(ImGui::GetMainViewport()->Size.x * 0.125f) - 2));
    EXPECT_GE(terminal_->rows, 4);
    // Drawn again so that the vertices searched below come from a frame that began with the fitted
    // size.
    ASSERT_TRUE(frame().ok());
    for (int i = 0; i < 16; ++i) {
        const auto expected = terminal_color(TerminalColor::indexed(static_cast<std::uint8_t>(i)), false);
        EXPECT_TRUE(has_vertex(cell(0, 2 * i), expected)) << i;
        EXPECT_TRUE(has_vertex(cell(0, 2 * i + 1), expected)) << i;
    }
    // Runs on past the loop: after the seven colours it is 7, the column of the inverse R.
    int col = 0;
    for (int i : {16, 21, 100, 196, 231, 232, 255}) {
        EXPECT_TRUE(has_vertex(cell(1, col++), terminal_color(TerminalColor::indexed(static_cast<std::uint8_t>(i)), false)))
            << i;
    }
    EXPECT_TRUE(has_vertex(cell(1, col), Color32{217, 88, 98, 255}));  // inverse: red background
    EXPECT_TRUE(has_vertex(cell(2, 0), kTerminalBackground));
    // Not captured: no cursor bar.
    EXPECT_FALSE(has_vertex(ImVec2(cell(1, 8).x, cell(1, 8).y + 15), kTerminalCursor));
}

TEST_F(TerminalDeskViewTest, CursorOnlyWhileCapturedLiveAndRunning) {
    terminal_->screen->feed("ab");
    captured_ = true;
    ASSERT_TRUE(frame().ok());
    // Two letters were fed, so the cursor is at column 2.
    EXPECT_TRUE(has_vertex(ImVec2(cell(0, 2).x, cell(0, 2).y + 15), kTerminalCursor));
    // Mode 25 is the cursor's visibility. It is turned on again further down, before the exit is
    // set, so that the exit alone can account for the missing bar.
    terminal_->screen->feed("\x1b[?25l");
    ASSERT_TRUE(frame().ok());
    EXPECT_FALSE(has_vertex(ImVec2(cell(0, 2).x, cell(0, 2).y + 15), kTerminalCursor));
    terminal_->screen->feed("\x1b[?25h");
    terminal_->exit_text = "Success";
    ASSERT_TRUE(frame().ok());
    EXPECT_FALSE(has_vertex(ImVec2(cell(0, 2).x, cell(0, 2).y + 15), kTerminalCursor));
}

TEST_F(TerminalDeskViewTest, HeldSizeIsNotFitted) {
    // A held terminal keeps its starting size when the panel is drawn; without the hold the same
    // frame would fit it, as in the colour test.
    hold_terminal_size(*terminal_, kRemoteTerminalSizeHold);
    ASSERT_TRUE(frame().ok());
    EXPECT_EQ(terminal_->rows, kTerminalStartRows);
    EXPECT_EQ(terminal_->cols, kTerminalStartCols);
}

// For a fill of 20, terminal_grid_size gives 3 rows (51 / 17), but the terminal itself is not made
// smaller than 4.
TEST_F(TerminalDeskViewTest, SmallHeightStillGivesFourRows) {
    ASSERT_TRUE(frame(20).ok());
    EXPECT_EQ(terminal_->rows, 4);
}

TEST_F(TerminalDeskViewTest, WheelScrollsOrReports) {
    std::string lines;
    // A hundred lines are far more than the panel shows, so there is output above to scroll back
    // to.
    for (int i = 0; i < 100; ++i) lines += fmt::format("{}\r\n", i);
    terminal_->screen->feed(lines);
    ASSERT_TRUE(frame().ok());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(cell(2, 5).x + 1, cell(2, 5).y + 1);
    ASSERT_TRUE(frame().ok());  // hovering starts
    // One notch scrolls 2 lines here. ImGui clears the wheel at the end of a frame, so it is set
    // again before each frame that needs it.
    io.MouseWheel = 1.0f;
    ASSERT_TRUE(frame().ok());
    EXPECT_EQ(terminal_->screen->copy()->scrollback, 2u);
    // Ten notches down are more lines than the 2 scrolled, and the offset stops at 0, the live
    // output.
    io.MouseWheel = -10.0f;
    ASSERT_TRUE(frame().ok());
    EXPECT_EQ(terminal_->screen->copy()->scrollback, 0u);

    terminal_->screen->feed("\x1b[?1000h\x1b[?1006h");
    io.MouseWheel = 1.0f;
    ASSERT_TRUE(frame().ok());
    EXPECT_EQ(terminal_->screen->copy()->scrollback, 0u);
    // The same notch is still 2 lines, and now each line is one report: row 2, column 5 becomes
    // 6;3. The view itself stays where it is.
    std::string expected = "\x1b[<64;6;3M\x1b[<64;6;3M";
    std::string got;
    test::wait_until([&] {
        got += queued_input();
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);
}

// A program that turned mouse tracking on gets the clicks and the drag,
// and nothing is selected; Shift keeps the pointer for selecting. The
// reported click captures the keyboard, later presses are still reported,
// and Tab stays with the grid afterwards.
TEST_F(TerminalDeskViewTest, ClicksReachAProgramThatTracksTheMouse) {
    with_field_ = true;
    // Mode 1002 reports presses, releases and motion while a button is held; mode 1006 chooses
    // SGR.
    terminal_->screen->feed("hello world\x1b[?1002h\x1b[?1006h");
    ASSERT_TRUE(frame().ok());
    ImGuiIO& io = ImGui::GetIO();
    // ImGui finds Tab through this index, so KeysDown[1] below is the Tab key.
    io.KeyMap[ImGuiKey_Tab] = 1;
    io.MousePos = ImVec2(cell(0, 1).x + 1, cell(0, 1).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = true;
    ASSERT_TRUE(frame().ok());
    EXPECT_TRUE(captured_);
    io.MousePos = ImVec2(cell(1, 3).x + 1, cell(1, 3).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(frame().ok());
    // ImGui numbers the right button 1, but xterm numbers it 2, with the middle one between; the
    // view has to translate.
    io.MouseDown[1] = true;
    ASSERT_TRUE(frame().ok());
    io.MouseDown[1] = false;
    ASSERT_TRUE(frame().ok());
    // The press at row 0, column 1 is 0;2;1. The move with the button held adds 32 and gives the
    // new cell, 32;4;2. Then come the left release, the right press and the right release, all in
    // that cell.
    const std::string expected = "\x1b[<0;2;1M\x1b[<32;4;2M\x1b[<0;4;2m\x1b[<2;4;2M\x1b[<2;4;2m";
    std::string got;
    test::wait_until([&] {
        got += queued_input();
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);
    // The reported drag must not leave a selection behind as well.
    EXPECT_FALSE(selection_.has_anchor);
    EXPECT_TRUE(captured_);
    io.KeysDown[1] = true;
    ASSERT_TRUE(frame().ok());
    io.KeysDown[1] = false;
    // A change of focus by Tab may take effect in a later frame, so a few more are drawn before
    // the field is checked.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame().ok());
    EXPECT_TRUE(captured_);
    EXPECT_FALSE(field_active_) << "Tab moved the focus off the grid";

    // From here the same drag is made with Shift held: it selects columns 0 to 4 and leaves the
    // pipe empty.
    io.KeyShift = true;
    io.MousePos = ImVec2(cell(0, 0).x + 1, cell(0, 0).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = true;
    ASSERT_TRUE(frame().ok());
    io.MousePos = ImVec2(cell(0, 4).x + 1, cell(0, 4).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(frame().ok());
    io.KeyShift = false;
    EXPECT_EQ(selection_.text, "hello");
    EXPECT_EQ(queued_input(), "");
}

// Ctrl and Alt held over the grid reach the program in its reports; a Shift
// drag selects instead and reports nothing.
TEST_F(TerminalDeskViewTest, HeldModifiersReachTheReportsAndShiftSelects) {
    terminal_->screen->feed("hello world\x1b[?1002h\x1b[?1006h");
    ASSERT_TRUE(frame().ok());
    ImGuiIO& io = ImGui::GetIO();
    struct Case {
        // Points at the ImGuiIO flag of the modifier, so that one loop can set and clear either of
        // them.
        bool ImGuiIO::*flag;
        int col;
        std::string bytes;
    };
    // The left button is 0, so the code is the modifier alone: 16 for Ctrl and 8 for Alt. The
    // columns are sent one higher than given here.
    const Case cases[] = {
        {&ImGuiIO::KeyCtrl, 1, "\x1b[<16;2;1M\x1b[<16;2;1m"},
        {&ImGuiIO::KeyAlt, 2, "\x1b[<8;3;1M\x1b[<8;3;1m"},
    };
    for (const Case& c : cases) {
        io.MousePos = ImVec2(cell(0, c.col).x + 1, cell(0, c.col).y + 1);
        io.*c.flag = true;
        // The pointer arrives with no button down, which mode 1002 does not report, so the press
        // is the first report expected.
        ASSERT_TRUE(frame().ok());
        io.MouseDown[0] = true;
        ASSERT_TRUE(frame().ok());
        io.MouseDown[0] = false;
        ASSERT_TRUE(frame().ok());
        // Cleared before the next case, whose report would otherwise carry both modifiers.
        io.*c.flag = false;
        std::string got;
        test::wait_until([&] {
            got += queued_input();
            return got.size() >= c.bytes.size();
        });
        EXPECT_EQ(got, c.bytes);
    }
    io.KeyShift = true;
    io.MousePos = ImVec2(cell(0, 6).x + 1, cell(0, 6).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = true;
    ASSERT_TRUE(frame().ok());
    io.MousePos = ImVec2(cell(0, 10).x + 1, cell(0, 10).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(frame().ok());
    io.KeyShift = false;
    EXPECT_EQ(selection_.text, "world");
    EXPECT_EQ(queued_input(), "");
}

// While the keyboard is captured, Tab, the arrows and Escape stay with the
// grid: the field after it never takes the keyboard. Released, Tab moves on.
TEST_F(TerminalDeskViewTest, ACapturedGridKeepsTabArrowsAndEscape) {
    with_field_ = true;
    ImGuiIO& io = ImGui::GetIO();
    // The numbers are this test's own places in KeysDown: 1 is Tab, 2 the down arrow and 3 Escape.
    io.KeyMap[ImGuiKey_Tab] = 1;
    io.KeyMap[ImGuiKey_DownArrow] = 2;
    io.KeyMap[ImGuiKey_Escape] = 3;
    ASSERT_TRUE(frame().ok());
    io.MousePos = ImVec2(cell(0, 0).x + 1, cell(0, 0).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = true;  // a click on the grid captures the keyboard
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(frame().ok());
    ASSERT_TRUE(captured_);
    // One frame with the key down, then three with it up, which gives a change of focus time to
    // show.
    auto press = [&](int key) {
        io.KeysDown[key] = true;
        EXPECT_TRUE(frame().ok());
        io.KeysDown[key] = false;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame().ok());
    };
    // Tab comes first and again last, after the arrow and Escape have each had a chance to let go
    // of the grid.
    for (int key : {1, 2, 3, 1}) {
        SCOPED_TRACE(key);
        press(key);
        EXPECT_TRUE(captured_);
        EXPECT_FALSE(field_active_);
    }
    // The frame after this lets the view see that the keyboard is free before Tab is pressed.
    captured_ = false;
    ASSERT_TRUE(frame().ok());
    // The same key now reaches the field, which shows that the checks above were not passing
    // because Tab did nothing.
    press(1);
    EXPECT_TRUE(field_active_);
}

TEST_F(TerminalDeskViewTest, DragSelectsAndCapturesTheKeyboard) {
    terminal_->screen->feed("hello world");
    ASSERT_TRUE(frame().ok());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(cell(0, 0).x + 1, cell(0, 0).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = true;
    ASSERT_TRUE(frame().ok());
    EXPECT_TRUE(captured_);
    io.MousePos = ImVec2(cell(0, 4).x + 1, cell(0, 4).y + 1);
    ASSERT_TRUE(frame().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(frame().ok());
    EXPECT_EQ(selection_.text, "hello");
    // Column 2 is inside the selection and not its start, so the highlight needs a corner of its
    // own at this cell.
    EXPECT_TRUE(has_vertex(cell(0, 2), kTerminalSelection));
    // A press outside the grid releases the keyboard.
    io.MousePos = ImVec2(cell(0, 0).x, 5000);
    ASSERT_TRUE(frame().ok());
    // The pointer has already left the grid in the frame before; it is the press there that gives
    // up the keyboard.
    io.MouseDown[0] = true;
    ASSERT_TRUE(frame().ok());
    EXPECT_FALSE(captured_);
    io.MouseDown[0] = false;
}

TEST_F(TerminalDeskViewTest, HoverFadeRowPaintsBehindItsBody) {
    struct Case {
        bool pointer_over;
        Color32 left;
    };
    // The left edge is faint at rest, with alpha 102, and lighter and nearly opaque, with alpha
    // 242, under the pointer.
    const Case cases[] = {{false, {7, 8, 8, 102}}, {true, {29, 29, 31, 242}}};
    for (const auto& c : cases) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = c.pointer_over ? ImVec2(30, 20) : ImVec2(900, 650);
        bool hovered = false;
        ImVec2 body_min;
        // ImGui finds the hovered window among those of the frame before, so the first frame
        // cannot count as hovered. The values left from the third are the ones checked.
        for (int i = 0; i < 3; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
            hovered = draw_hover_fade_row([&] {
                ImGui::TextUnformatted("row body");
                // Taken inside the body, where the text is still the last item; the painted
                // background is measured from it.
                body_min = ImGui::GetItemRectMin();
            });
            ImGui::End();
            ImGui::Render();
        }
        EXPECT_EQ(hovered, c.pointer_over);
        // Inner margins: 4 px at the left, 9 px at the top; the fade starts 14 px further left.
        EXPECT_TRUE(has_vertex(ImVec2(body_min.x - 4 - 14, body_min.y - 9), c.left)) << c.pointer_over;
    }
}

TEST_F(TerminalDeskViewTest, StatusFieldKeepsItsText) {
    std::string status = "reviewing the plan";
    ImGui::NewFrame();
    ImGui::Begin("status");
    // Drawn with no input at all, the field must leave the string it edits as it was.
    draw_desk_status_field(status);
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(status, "reviewing the plan");
}

// A source that is not a local terminal: fixed size, its own offset.
class FakeSource : public TerminalViewSource {
public:
    TerminalScreen screen{6, 30, kTerminalScrollbackRows};
    // Kept apart from the screen's own scrollback, so a view that asked the screen instead of the
    // source would page from the wrong place.
    std::size_t offset = 5;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> fits;
    std::vector<std::size_t> offsets;
    std::string sent;
    Result<TerminalScreenCopy> copy() override { return screen.copy(); }
    // Notes the size asked for and keeps the screen at 6 by 30, as a source that cannot be resized
    // would.
    Result<void> fit(std::uint16_t rows, std::uint16_t cols) override {
        fits.emplace_back(rows, cols);
        return {};
    }
    std::size_t scrollback() override { return offset; }
    // Limits the offset to 500, stores it and notes the stored value, so the list shows one entry
    // for each call.
    void set_scrollback(std::size_t value) override { offsets.push_back(offset = std::min<std::size_t>(value, 500)); }
    bool running() override { return true; }
    // Takes the first report and refuses the next, like a queue with room for one.
    Result<void> send_input(std::string_view bytes) override {
        if (!sent.empty()) return fail("Terminal input queue is full");
        sent += bytes;
        return {};
    }
};

TEST_F(TerminalDeskViewTest, PainterServesAnySource) {
    FakeSource source;
    // The same frame as the fixture's, but drawn through the source interface instead of a
    // TerminalProcess, and with the grid corner noted for cell().
    auto draw = [&] {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize));
        ImGui::Begin("remote", nullptr, ImGuiWindowFlags_NoDecoration);
        auto result = draw_terminal_view(frame, source, 300, captured_, selection_);
        grid_top_ = ImGui::GetItemRectMin().y;
        grid_left_ = ImGui::GetItemRectMin().x;
        ImGui::End();
        ImGui::Render();
        return result;
    };
    ASSERT_TRUE(draw().ok());
    ASSERT_FALSE(source.fits.empty());
    // "Older output" steps from the source's own offset.
    ImGuiIO& io = ImGui::GetIO();
    // Inside the first button of the control row, which starts at the window's padding.
    io.MousePos = ImVec2(15, 15);
    ASSERT_TRUE(draw().ok());
    io.MouseDown[0] = true;
    ASSERT_TRUE(draw().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(draw().ok());
    // One click, one step: 5 + 10 = 15. The local terminal's offset plays no part.
    ASSERT_EQ(source.offsets, std::vector<std::size_t>{15});
    // The wheel sends reports through the source; the first failure stops and is returned.
    source.screen.feed("\x1b[?1000h\x1b[?1006h");
    io.MousePos = ImVec2(cell(1, 2).x + 1, cell(1, 2).y + 1);
    ASSERT_TRUE(draw().ok());
    io.MouseWheel = 1.0f;  // two lines: the second report fails
    auto result = draw();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Terminal input queue is full");
    // Just the first report went out, for row 1, column 2; the refused one left nothing behind.
    EXPECT_EQ(source.sent, "\x1b[<64;3;2M");
}

// The control row alone: each button pages the source's offset, and the
// toggle flips the capture and reports the flip in its own frame.
class TerminalControlsTest : public TerminalDeskViewTest {
protected:
    // The order is that of the buttons from left to right, and centre() uses the values as
    // positions in its list of labels.
    enum Button { Older, Newer, Live, Toggle };
    // One frame of the row at the window's top-left corner, the pointer over
    // `at` (held down with `press`); returns whether the capture changed.
    bool controls_frame(TerminalViewSource& source, std::optional<Button> at = std::nullopt, bool press = false) {
        ImGuiIO& io = ImGui::GetIO();
        if (at) {
            // centre() measures text, which needs a current font, and ImGui has none before its
            // first frame. One frame with the pointer away is drawn to get it.
            if (!ImGui::GetFont()) controls_frame(source);
            io.MousePos = centre(*at);
        } else {
            io.MousePos = ImVec2(-100, -100);
        }
        io.MouseDown[0] = press;
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        // The controls work on captured_ itself, so a flip is seen by the next frame;
        // capture_changed tells of this frame alone.
        TerminalControls controls{source, captured_};
        draw_terminal_controls(frame, controls);
        ImGui::End();
        ImGui::Render();
        return controls.capture_changed;
    }
    // Buttons laid out from the window padding, one item spacing apart.
    ImVec2 centre(Button b) const {
        // The last label depends on captured_, so the toggle's width and centre change after a
        // flip and must be worked out again for each frame.
        const ImGuiStyle& style = ImGui::GetStyle();
        const char* labels[] = {"Older output", "Newer output", "Live output",
                                captured_ ? "Keyboard captured" : "Capture keyboard"};
        float left = style.WindowPadding.x;
        // Each button before this one takes its text, the frame padding on both sides and one item
        // spacing.
        for (int i = 0; i < b; ++i) left += ImGui::CalcTextSize(labels[i]).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        const float width = ImGui::CalcTextSize(labels[b]).x + 2 * style.FramePadding.x;
        return ImVec2(left + width / 2, style.WindowPadding.y + ImGui::GetFrameHeight() / 2);
    }
    // Moves over the button, presses and releases it; true when a frame reported a capture change.
    bool click(TerminalViewSource& source, Button b) {
        bool changed = controls_frame(source, b);
        // Written with |= so that the press and release frames are drawn even when an earlier one
        // has reported a change.
        changed |= controls_frame(source, b, true);
        changed |= controls_frame(source, b, false);
        return changed;
    }
};

TEST_F(TerminalControlsTest, ButtonsPageTheOffsetWithinItsLimits) {
    struct Case {
        std::size_t from;
        Button button;
        std::size_t to;
    } cases[] = {
        {0, Older, 10}, {495, Older, 500}, {500, Older, 500}, {25, Newer, 15},
        {4, Newer, 0},  {0, Newer, 0},     {137, Live, 0},    {500, Live, 0},
    };
    // Every click sets the offset exactly once, also at the limits, where 500 stays 500 and 0
    // stays 0. Paging from 4 stops at 0, and the live button goes there from anywhere.
    for (const Case& c : cases) {
        FakeSource source;
        source.offset = c.from;
        EXPECT_FALSE(click(source, c.button));
        EXPECT_EQ(source.offset, c.to) << c.from << " button " << c.button;
        EXPECT_EQ(source.offsets.size(), 1u) << c.from << " button " << c.button;
        EXPECT_FALSE(captured_);
    }
}

TEST_F(TerminalControlsTest, TheToggleFlipsTheCaptureAndReportsEachFlip) {
    FakeSource source;
    // The capture starts off, so the first click turns it on and the second turns it off again.
    for (bool expected : {true, false}) {
        // The hover, the press and the frame after it report nothing; the release flips.
        EXPECT_FALSE(controls_frame(source, Toggle));
        EXPECT_FALSE(controls_frame(source, Toggle, true));
        EXPECT_TRUE(controls_frame(source, Toggle, false));
        EXPECT_EQ(captured_, expected);
        // With the pointer gone the flip is not reported again.
        EXPECT_FALSE(controls_frame(source));
    }
    EXPECT_TRUE(source.offsets.empty());
}

// A desk draws through a source made for the frame, at whatever address the
// frame gives it: a press and its release in two frames still make a click.
TEST_F(TerminalControlsTest, AClickTakesWhenEachFrameDrawsThroughAnotherSource) {
    // Passes each call on to the lasting source, so two of these differ in nothing but their
    // address.
    class Forwarding : public TerminalViewSource {
    public:
        explicit Forwarding(FakeSource& kept) : kept_(kept) {}
        Result<TerminalScreenCopy> copy() override { return kept_.copy(); }
        Result<void> fit(std::uint16_t rows, std::uint16_t cols) override { return kept_.fit(rows, cols); }
        std::size_t scrollback() override { return kept_.scrollback(); }
        void set_scrollback(std::size_t offset) override { kept_.set_scrollback(offset); }
        bool running() override { return kept_.running(); }
        Result<void> send_input(std::string_view bytes) override { return kept_.send_input(bytes); }

    private:
        FakeSource& kept_;
    };
    FakeSource kept;
    kept.offset = 0;
    // Two slots used in turn, so one frame's source is never at the address of the frame before
    // it. The press is drawn from the first slot and the release from the second; a button tied to
    // the source's address would see two different buttons and no click.
    std::optional<Forwarding> sources[2];
    int frames = 0;
    auto draw = [&] {
        std::optional<Forwarding>& source = sources[frames++ % 2];
        source.emplace(kept);
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize));
        ImGui::Begin("desk", nullptr, ImGuiWindowFlags_NoDecoration);
        auto result = draw_terminal_view(frame, *source, 300, captured_, selection_);
        ImGui::End();
        ImGui::Render();
        // Ended with its frame, so nothing can keep using a source from an earlier one.
        source.reset();
        return result;
    };
    ASSERT_TRUE(draw().ok());
    ImGuiIO& io = ImGui::GetIO();
    // The first frame has to come before this, as the button's place is measured with the current
    // font.
    io.MousePos = centre(Older);
    ASSERT_TRUE(draw().ok());
    io.MouseDown[0] = true;
    ASSERT_TRUE(draw().ok());
    io.MouseDown[0] = false;
    ASSERT_TRUE(draw().ok());
    EXPECT_EQ(kept.offsets, std::vector<std::size_t>{10});
}

TEST_F(TerminalControlsTest, ALocalDeskPagesFromTheScreenItShows) {
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(terminal_->screen->feed(lines));
    set_terminal_scrollback(*terminal_, 7);
    // A full-screen program switches to the alternate screen.
    ASSERT_TRUE(terminal_->screen->feed("\x1b[?1049h\x1b[Hin the app"));
    ASSERT_TRUE(frame().ok());
    // Read after the switch and not taken to be the 7 set before it: the steps below are measured
    // from what the screen now shows.
    const std::size_t shown = terminal_->screen->scrollback();
    // Hover, press and release in three frames, through the whole desk view and not the control
    // row alone.
    auto press = [&](Button b) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = centre(b);
        ASSERT_TRUE(frame().ok());
        io.MouseDown[0] = true;
        ASSERT_TRUE(frame().ok());
        io.MouseDown[0] = false;
        ASSERT_TRUE(frame().ok());
    };
    press(Older);
    EXPECT_EQ(terminal_->screen->scrollback(), shown + 10);
    press(Newer);
    EXPECT_EQ(terminal_->screen->scrollback(), shown);
    press(Live);
    EXPECT_EQ(terminal_->screen->scrollback(), 0u);
    // After all the paging the live position still shows the program's own screen.
    EXPECT_EQ(terminal_->screen->copy()->text(), "in the app");
}

// A fixed screen whose cells a test writes directly.
class CellsSource : public TerminalViewSource {
public:
    // Handed out as it stands. Sizes, offsets and input are ignored, so the view draws exactly the
    // cells the test wrote.
    TerminalScreenCopy screen;
    Result<TerminalScreenCopy> copy() override { return screen; }
    Result<void> fit(std::uint16_t, std::uint16_t) override { return {}; }
    std::size_t scrollback() override { return 0; }
    void set_scrollback(std::size_t) override {}
    bool running() override { return true; }
    Result<void> send_input(std::string_view) override { return {}; }
};

TEST_F(TerminalDeskViewTest, CharactersOutsideTheAtlasAndStylesAreDrawnInTheirCells) {
    CellsSource source;
    TerminalScreen screen(3, 20, 0);
    // Row 0: two CJK characters, an emoji, a composed é, q with a mark over it
    // and a code point no font has. Row 1: styled letters.
    screen.feed("\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x99\x82" "e\xCC\x81q\xCC\x81\xCD\xB8\r\nBBUSDI");
    source.screen = *screen.copy();
    // Pins the columns the later checks rely on: the wide characters take 0 to 5, two cells each,
    // é is at 6, q with its mark at 7 and the unknown code point at 8.
    ASSERT_TRUE(source.screen.cell(0, 0).wide);
    ASSERT_EQ(source.screen.cell(0, 7).text, "q\u0301");
    ASSERT_EQ(source.screen.cell(0, 8).text, "\u0378");
    // Row 1 starts at index 20, as the screen is 20 columns wide. The six letters get plain, bold,
    // underline, strike, dim and italic in that order.
    TerminalCell* cells = source.screen.cells.edit();
    const std::uint8_t styles[] = {0, cell_style::kBold, cell_style::kUnderline, cell_style::kStrike, cell_style::kDim,
                                   cell_style::kItalic};
    for (int col = 0; col < 6; ++col) cells[20 + col].style = styles[col];

    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;  // exact outline vertices
    ui::GlyphCache glyphs;
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    ui::Frame frame(repaint, fonts_, memory);
    // The frame is built here and not by the fixture's frame(), because it needs this glyph cache
    // for characters the atlas lacks.
    frame.set_glyphs(&glyphs);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize));
    ImGui::Begin("cells", nullptr, ImGuiWindowFlags_NoDecoration);
    ASSERT_TRUE(draw_terminal_view(frame, source, 300, captured_, selection_).ok());
    grid_top_ = ImGui::GetItemRectMin().y;
    grid_left_ = ImGui::GetItemRectMin().x;
    // Fetched while the window is current; its vertices stay until the next frame begins.
    const ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::Render();

    const ImU32 text = ui::to_toolkit_color(kTerminalDefaultText);
    // Vertices of the colour inside a box of cells.
    auto inside = [&](int row, int first_col, int cols, ImU32 colour) {
        const ImVec2 from = cell(row, first_col);
        int count = 0;
        for (const ImDrawVert& v : painter.VtxBuffer) {
            count += v.col == colour && v.pos.x >= from.x && v.pos.x < from.x + cols * kTerminalCellWidth &&
                     v.pos.y >= from.y && v.pos.y < from.y + kTerminalCellHeight;
        }
        return count;
    };
    // Tells which glyph was drawn by its top-left place in the atlas, which also separates the
    // same letter in two faces.
    auto uv_used = [&](const ImFontGlyph* glyph) {
        for (const ImDrawVert& v : painter.VtxBuffer)
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
        return false;
    };
    ImFont* regular = fonts_.font(ui::FontFamily::Monospace, kTerminalFontSize);
    ImFont* bold = fonts_.font(ui::FontFamily::MonospaceBold, kTerminalFontSize);
    ImFont* oblique = fonts_.font(ui::FontFamily::MonospaceOblique, kTerminalFontSize);
    // If a face were missing and the regular one stood in, the checks of bold and italic below
    // would prove nothing.
    ASSERT_NE(bold, regular) << "the bold face is baked (fonts-dejavu-core)";
    ASSERT_NE(oblique, regular) << "the oblique face is baked (fonts-dejavu-extra)";

    // The glyph cache drew each CJK character over its two cells, the emoji
    // untinted, and the mark over q; é came from the atlas.
    EXPECT_EQ(glyphs.rendered(), 4u) << "漢, 字, 🙂 and the mark";
    EXPECT_EQ(inside(0, 0, 2, text), 4) << "漢 is one image in its two cells";
    EXPECT_EQ(inside(0, 2, 2, text), 4);
    // Searches three columns, which takes in vertices that lie on the line between the emoji and
    // the next cell. White means the picture's own colours are not multiplied by the text colour.
    EXPECT_EQ(inside(0, 4, 3, IM_COL32_WHITE), 4) << "the emoji is drawn in its own colours";
    EXPECT_EQ(inside(0, 6, 1, text), 4) << "é is one glyph";
    EXPECT_EQ(inside(0, 7, 1, text), 8) << "q and its mark";
    EXPECT_TRUE(uv_used(regular->FindGlyph(0xE9)));
    // The missing code point is an outlined box, never the fallback "?".
    const ui::Rect box = ui::missing_glyph_box({cell(0, 8).x, cell(0, 8).y, cell(0, 9).x, cell(0, 8).y + kTerminalCellHeight});
    // A glyph or a filled box would have four vertices; a drawn outline has more.
    EXPECT_GE(inside(0, 8, 1, text), 8) << "an outline";
    // The outline may lie half a point off the box's corner in either direction, so either place
    // is accepted.
    EXPECT_TRUE(has_vertex(ImVec2(box.left, box.top + 0.5f), Color32{244, 244, 245, 255}) ||
                has_vertex(ImVec2(box.left + 0.5f, box.top), Color32{244, 244, 245, 255}));
    EXPECT_FALSE(uv_used(regular->FindGlyph('?')));

    // Row 1: plain B, bold B from the bold face, underline and strike lines,
    // dim text, and I from the oblique face.
    EXPECT_TRUE(uv_used(regular->FindGlyph('B')));
    EXPECT_TRUE(uv_used(bold->FindGlyph('B')));
    EXPECT_TRUE(uv_used(oblique->FindGlyph('I')));
    EXPECT_FALSE(uv_used(regular->FindGlyph('I')));
    // The ascent is scaled from the size the font was baked at to the size drawn, then rounded to
    // a whole point. The underline starts 1 below this line and the strike 4 above it.
    const float baseline = std::round(regular->Ascent * kTerminalFontSize / regular->FontSize);
    EXPECT_TRUE(has_vertex(ImVec2(cell(1, 2).x, cell(1, 2).y + baseline + 1), kTerminalDefaultText)) << "underline";
    EXPECT_TRUE(has_vertex(ImVec2(cell(1, 3).x, cell(1, 3).y + baseline - 4), kTerminalDefaultText)) << "strike";
    // The plain B has no line, so the one found above comes from the style.
    EXPECT_FALSE(has_vertex(ImVec2(cell(1, 0).x, cell(1, 0).y + baseline + 1), kTerminalDefaultText));
    // Halfway from the default text to the default background: (244 + 6) / 2 = 125 twice, and (245
    // + 7) / 2 = 126.
    EXPECT_EQ(inside(1, 4, 1, ui::to_toolkit_color(Color32{125, 125, 126, 255})), 4) << "dim text";
}

// A terminal without a screen makes the view return an error, which the caller gets once the ImGui
// frame has been closed.
TEST_F(TerminalDeskViewTest, UnavailableScreenEndsTheFrameWithItsText) {
    terminal_->screen.reset();
    auto result = frame();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Terminal screen unavailable");
}

}  // namespace
}  // namespace vantoril::terminal
