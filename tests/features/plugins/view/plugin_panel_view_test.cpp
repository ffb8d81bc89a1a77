// A plugin's panel drawn headless: each block kind reaches the draw list in its
// colours and bounds, charts and canvases follow their geometry, and clicks on
// buttons, rows and forms come back as the frame's one request.
#include "features/plugins/view/plugin_panel_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin_frame_test.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"
#include "ui/widgets.h"

namespace vantoril::plugins::view {
namespace {

using ui::Color32;

// With the padding below, a panel's content spans x 10 to 590, a width of 580; many expected
// positions in the tests are worked out from these two numbers.
constexpr float kWidth = 600.0f;
constexpr float kPad = 10.0f;
// The three button states differ by one step per channel, so a search for `kButton` finds buttons
// at rest but not a hovered or pressed one. That is why the tests measure a button with the
// pointer away and then click at the measured centre. The field colours work the same way.
constexpr ImU32 kButton = IM_COL32(11, 22, 33, 255);
constexpr ImU32 kButtonHover = IM_COL32(12, 23, 34, 255);
constexpr ImU32 kButtonActive = IM_COL32(13, 24, 35, 255);
constexpr ImU32 kFieldBg = IM_COL32(51, 52, 53, 255);
constexpr ImU32 kFieldHover = IM_COL32(52, 53, 54, 255);
constexpr ImU32 kFieldActive = IM_COL32(53, 54, 55, 255);

// The rectangle around the vertices of one colour, with `count` telling how many there were.
// Without a match the edges stay inverted and `centre` yields (0, 0), since the largest and lowest
// float cancel out; tests therefore check `count` before they trust the position.
struct Bounds {
    int count = 0;
    float left = std::numeric_limits<float>::max(), top = left;
    float right = std::numeric_limits<float>::lowest(), bottom = right;
    ImVec2 centre() const { return ImVec2((left + right) / 2, (top + bottom) / 2); }
};

// Matches the colour exactly, alpha included, and merges everything drawn in it: two buttons of
// one colour give one rectangle around both. Tests that need separate positions give their parts
// separate colours.
Bounds bounds_of(const ImDrawList& painter, ImU32 c) {
    Bounds b;
    for (const ImDrawVert& v : painter.VtxBuffer) {
        if (v.col != c) continue;
        ++b.count;
        b.left = std::min(b.left, v.pos.x);
        b.top = std::min(b.top, v.pos.y);
        b.right = std::max(b.right, v.pos.x);
        b.bottom = std::max(b.bottom, v.pos.y);
    }
    return b;
}
Bounds bounds_of(const ImDrawList& painter, Color32 c) { return bounds_of(painter, ui::to_toolkit_color(c)); }

// Draws panels frame by frame and reads the result from the vertices. `run` is the single place a
// frame is made; `tree` draws a block list through it and `click` calls `tree` three times. The
// draw list handed back belongs to the window, and ImGui refills it on the next frame, so bounds
// must be taken from it before another `run`, `tree` or `click`.
class PanelTest : public PluginFrameTest {
protected:
    void SetUp() override {
        open_context(ImVec2(kWidth, 2000));
        ImGuiStyle& style = ImGui::GetStyle();
        // An anti-aliased stroke gives part of its width to a transparent fringe, which would
        // shift the bounds the tests measure; plain strokes keep their stated thickness.
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.WindowPadding = ImVec2(kPad, kPad);
        // The horizontal 8 reappears as the gap between columns in the expected positions.
        style.ItemSpacing = ImVec2(8.0f, 6.0f);
        // Eight-bit channels survive the trip to floats and back unchanged, so the vertices carry
        // exactly these colours and can be compared for equality.
        style.Colors[ImGuiCol_Button] = ImGui::ColorConvertU32ToFloat4(kButton);
        style.Colors[ImGuiCol_ButtonHovered] = ImGui::ColorConvertU32ToFloat4(kButtonHover);
        style.Colors[ImGuiCol_ButtonActive] = ImGui::ColorConvertU32ToFloat4(kButtonActive);
        style.Colors[ImGuiCol_FrameBg] = ImGui::ColorConvertU32ToFloat4(kFieldBg);
        style.Colors[ImGuiCol_FrameBgHovered] = ImGui::ColorConvertU32ToFloat4(kFieldHover);
        style.Colors[ImGuiCol_FrameBgActive] = ImGui::ColorConvertU32ToFloat4(kFieldActive);
        frame_ = std::make_unique<ui::Frame>(repaint_, fonts_, memory_);
    }

    // One frame of `body` in a window the size of the display; its painter after the frame.
    const ImDrawList& run(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        // Pointer and button belong to the frame about to start, so they are set before NewFrame
        // reads them. The window is 2000 high so that long panels need no scrolling and nothing
        // below is clipped away.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWidth, 2000));
        ImGui::Begin("panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        body();
        // GetWindowDrawList answers for the current window, so it is called between Begin and End.
        // The vertices stay readable after EndFrame, without a render pass.
        painter_ = ImGui::GetWindowDrawList();
        ImGui::End();
        ImGui::EndFrame();
        return *painter_;
    }

    const ImDrawList& tree(const std::vector<Block>& blocks, bool enabled = true, ImVec2 pointer = ImVec2(-1, -1),
                           bool down = false) {
        return run(
            [&] {
                // Clearing the slot inside the frame means that, after `tree`, `slot_` holds what
                // this frame asked for and nothing left from an earlier one.
                slot_.reset();
                draw_plugin_view_tree(*frame_, blocks, values_, enabled, slot_, "root", terminal_);
            },
            pointer, down);
    }

    // Hover, press and release at a point; the request of the last frame.
    std::optional<PanelRequest> click(const std::vector<Block>& blocks, ImVec2 at, bool enabled = true) {
        // Because `tree` clears the slot each time, a request sent already on the press would be
        // gone by the end; a value here proves that the release sent it.
        tree(blocks, enabled, at, false);
        tree(blocks, enabled, at, true);
        tree(blocks, enabled, at, false);
        return slot_;
    }

    // Kept across frames, so text typed in one frame is there in the next, as in a real panel.
    FormValues values_;
    std::optional<PanelRequest> slot_;
    // Empty unless a test assigns it; the terminal test puts a recorder here.
    TerminalDrawer terminal_;
};

// Wraps any block kind in the common `Block`, so that lists of mixed kinds can be written inline.
Block block(auto b) { return Block{std::move(b)}; }

// Characters drawn as glyphs: code points other than spaces.
int glyphs(std::string_view text) {
    // Counts bytes that are neither a space nor a UTF-8 continuation byte, so a character of
    // several bytes such as "·" counts once. A glyph is drawn as one quad, which makes 4 *
    // glyphs(text) the number of vertices expected: "All good" has 7 glyphs and gives 28.
    int n = 0;
    for (unsigned char c : text) n += c != ' ' && (c & 0xC0) != 0x80;
    return n;
}

// Names are matched whole, after trimming and without regard to case, and several names may share
// a colour, such as "red" and "error". A hex colour needs exactly six hex digits after the "#":
// "#12345" and "#1234567" fail by length, while "#+0ff80" has the right length and fails by its
// sign, which a lenient number parser would accept.
TEST(PanelColors, NamesAndHexParseAndOthersNameNone) {
    struct Case {
        const char* text;
        std::optional<Color32> color;
    } cases[] = {
        {"ok", Color32{144, 238, 144, 255}},     {" GREEN ", Color32{144, 238, 144, 255}},
        {"error", Color32{255, 128, 128, 255}},  {"Muted", Color32{160, 160, 170, 255}},
        {"cyan", Color32{0, 237, 255, 255}},     {"pink", Color32{255, 74, 196, 255}},
        {"warn", Color32{255, 255, 0, 255}},     {"purple", Color32{182, 83, 255, 255}},
        {"white", Color32{255, 255, 255, 255}},  {"black", Color32{0, 0, 0, 255}},
        {"#12AbEf", Color32{0x12, 0xab, 0xef, 255}}, {"#12345", std::nullopt},
        {"#1234567", std::nullopt},              {"#12345g", std::nullopt},
        {"", std::nullopt},                      {"orange", std::nullopt},
        {"red", Color32{255, 128, 128, 255}},    {"dim", Color32{160, 160, 170, 255}},
        {"YELLOW", Color32{255, 255, 0, 255}},   {"violet", Color32{182, 83, 255, 255}},
        {" CYAN ", Color32{0, 237, 255, 255}},   {"#00ff80", Color32{0, 255, 128, 255}},
        {"#00ff8", std::nullopt},                {"teal", std::nullopt},
        {" \t\n ", std::nullopt},                 {"\tpink\r\n", Color32{255, 74, 196, 255}},
        // Unicode white space (no-break space, em space) is cut like ASCII.
        {"\u00a0cyan\u2003", Color32{0, 237, 255, 255}}, {"\u00a0#00FF80", Color32{0, 255, 128, 255}},
        {"c yan", std::nullopt},                 {"#00ff80 x", std::nullopt},
        {"0x00ff80", std::nullopt},              {"#+0ff80", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_plugin_panel_color(c.text), c.color) << c.text;
}

TEST(ChartNumbers, WholeAndLargeAsIntegersOthersTwoDecimals) {
    // 1234.56 loses its decimals because it is large, and -1000.5 rounds away from zero to -1001.
    // Small values drop trailing zeros, so 0.001 becomes "0", and -0.001 becomes "0" without a
    // minus sign. 1e300 does not fit an integer and stops at the largest 64-bit value instead of
    // overflowing.
    struct Case {
        double x;
        const char* text;
    } cases[] = {{2.0, "2"},     {1234.56, "1235"}, {0.5, "0.5"}, {1.25, "1.25"}, {0.001, "0"}, {-2.5, "-2.5"},
                 {-1000.5, "-1001"}, {1e300, "9223372036854775807"}, {-0.001, "0"}};
    for (const Case& c : cases) EXPECT_EQ(format_axis_number(c.x), c.text) << c.x;
    // NaN stands apart from the table because it equals no number and cannot be rounded; it still
    // needs a text.
    EXPECT_EQ(format_axis_number(std::nan("")), "NaN");
}

TEST(AxisTicks, NiceStepsAndTheirLimits) {
    // Values 5, 5, 5: y range -0.4 .. 5.4, x range 0 .. 2.
    EXPECT_EQ(nice_axis_ticks(-0.4, 5.4, 4), (std::vector<double>{0, 2, 4}));
    // The span divided by the wanted count is rounded up to a round step: 2 / 6 is about 0.33 and
    // becomes 0.5, and 5.8 / 4 = 1.45 in the case above becomes 2. Ticks are multiples of that
    // step inside the range, which is why the case above starts at 0 and not at -0.4.
    EXPECT_EQ(nice_axis_ticks(0, 2, 6), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    // A range without a width, or with an end that is not a number, yields its first value alone,
    // so no step of zero or NaN is ever used for counting on.
    EXPECT_EQ(nice_axis_ticks(3, 3, 4), (std::vector<double>{3}));
    EXPECT_EQ(nice_axis_ticks(3, std::nan(""), 4), (std::vector<double>{3}));
    EXPECT_EQ(nice_axis_ticks(0, 10, 4), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
    // However many ticks are asked for, the list stays at 64 or fewer.
    EXPECT_LE(nice_axis_ticks(0, 1, 1000).size(), 64u);
}

TEST(FormSeeding, EditsSurviveTheSameValueAndYieldToANewOne) {
    // Builds a form with one field "q", so the two forms below differ only in their ids and can
    // show that values are kept per form.
    auto form = [](std::string id, std::string value) {
        return block(FormBlock{id, {Field{"q", "", "", std::move(value)}}, ""});
    };
    // The second form sits inside a card, so seeding has to descend into nested blocks to find it.
    std::vector<Block> blocks{form("a", "one"), block(CardBlock{"", "", {form("b", "one")}})};
    FormValues values = seed_plugin_form_values(blocks, {}, true);
    EXPECT_EQ(values[form_value_key("a", "q")], "one");
    EXPECT_EQ(values[form_value_key("b", "q")], "one");
    values[form_value_key("a", "q")] = "edited";
    // A key that belongs to no form in the view; the next seeding must drop it.
    values["stale"] = "x";

    // The map remembers beside each value the one the plugin last supplied. The plugin still says
    // "one", equal to that memory, so the user's "edited" wins.
    FormValues again = seed_plugin_form_values(blocks, values, true);
    EXPECT_EQ(again[form_value_key("a", "q")], "edited");  // same plugin value: the edit stays
    EXPECT_EQ(again[form_value_key("b", "q")], "one");     // forms keep separate values
    EXPECT_FALSE(again.contains("stale"));
    // With the last argument false the old values are not carried over, and the field returns to
    // the plugin's "one" although an edit is at hand.
    EXPECT_EQ(seed_plugin_form_values(blocks, values, false)[form_value_key("a", "q")], "one");

    // The plugin now says "two" where the remembered value is "one"; the change is news from the
    // plugin and replaces the edit.
    blocks[0] = form("a", "two");
    EXPECT_EQ(seed_plugin_form_values(blocks, again, true)[form_value_key("a", "q")], "two");
}

TEST_F(PanelTest, TextBlocksDrawInTheirColours) {
    const Color32 accent{0x12, 0x34, 0x56, 255};
    const Color32 tone{0x65, 0x43, 0x21, 255};
    // Three blocks in three colours of their own, so one frame is enough to measure them
    // separately.
    const ImDrawList& painter = tree({block(HeadingBlock{"Title", "#123456"}),
                                      block(StatusBlock{"All good", "#654321"}),
                                      block(TextBlock{"abc", "small", true, "#0a0b0c"})});
    const Bounds heading = bounds_of(painter, accent);
    EXPECT_EQ(heading.count, 4 * glyphs("Title"));
    EXPECT_EQ(bounds_of(painter, tone).count, 4 * glyphs("All good"));
    const Bounds text = bounds_of(painter, Color32{10, 11, 12, 255});
    EXPECT_EQ(text.count, 12);
    // Vertical positions grow downwards, so a larger top means that the text block stands below
    // the heading.
    EXPECT_GT(text.top, heading.bottom);
    EXPECT_LE(text.bottom - text.top, 13.0f);  // small: 11 points
    // A status with no known tone is light.
    EXPECT_EQ(bounds_of(tree({block(StatusBlock{"Hi", "nope"})}), Color32{244, 244, 245, 255}).count, 8);
}

TEST_F(PanelTest, FileMarkdownAndBadgesDraw) {
    const Color32 dim{160, 160, 170, 255};
    EXPECT_EQ(bounds_of(tree({block(FileBlock{"a.txt", "", ""})}), dim).count,
              4 * glyphs("File · a.txt · shown on the host"));

    // A level-two heading is light; a bullet's marker dim.
    const ImDrawList& md = tree({block(MarkdownBlock{"## Head\n- item\n\n**bold** `code`"})});
    // Both the heading and the bold run use the light colour, so their glyphs are counted
    // together: 4 * 4 + 4 * 4 = 32. The plain word "item" must not be among them.
    EXPECT_EQ(bounds_of(md, Color32{244, 244, 245, 255}).count, 4 * glyphs("Head") + 4 * glyphs("bold"));
    EXPECT_EQ(bounds_of(md, dim).count, 4);  // "•"
    EXPECT_GT(bounds_of(md, Color32{40, 40, 44, 255}).count, 0);  // the code run's backdrop

    // A badge with an unknown tone is grey on the base mixed 22 % towards grey.
    const ImDrawList& badges = tree({block(BadgesBlock{{Badge{"one", "nope"}, Badge{"two", "ok"}}})});
    // The backdrop is the base colour moved 22 % towards the badge's tone, so the two badges can
    // be told apart by their fill, whatever their texts.
    const Bounds grey = bounds_of(badges, ui::lerp_color_unmultiplied({40, 40, 44, 255}, dim, 0.22f));
    const Bounds green = bounds_of(badges, ui::lerp_color_unmultiplied({40, 40, 44, 255}, {144, 238, 144, 255}, 0.22f));
    ASSERT_GT(grey.count, 0);
    ASSERT_GT(green.count, 0);
    EXPECT_GT(green.left, grey.right);  // one row, left to right
    EXPECT_EQ(grey.top, green.top);
}

// Whether a glyph of the font stands in the draw list (by its corner in the atlas).
bool draws_glyph(const ImDrawList& painter, const ImFont* font, ImWchar c) {
    // A glyph's corner in the font atlas names the character together with its face and size, so a
    // match shows which font drew it. The lookup without fallback matters: a character the font
    // lacks gives false here rather than a match on the replacement glyph. A null font also gives
    // false.
    const ImFontGlyph* glyph = font ? font->FindGlyphNoFallback(c) : nullptr;
    if (!glyph) return false;
    for (const ImDrawVert& v : painter.VtxBuffer)
        if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
    return false;
}

TEST_F(PanelTest, MarkdownBoldRunsUseTheBoldFace) {
    const ImFont* bold = fonts_.font(ui::FontFamily::ProportionalBold, 13.0f);
    const ImGuiIO& io = ImGui::GetIO();
    // This is ImGui's own rule for its starting font: the configured default, else the first one
    // in the atlas.
    const ImFont* plain = io.FontDefault ? io.FontDefault : io.Fonts->Fonts[0];
    // Were both faces the same font, the two expectations below would contradict each other;
    // stopping here names the real cause.
    ASSERT_NE(bold, plain);
    const ImDrawList& md = tree({block(MarkdownBlock{"say **W** now"})});
    EXPECT_TRUE(draws_glyph(md, bold, 'W'));
    EXPECT_FALSE(draws_glyph(md, plain, 'W'));
    // A pair without its partner stays literal, in the plain face.
    const ImDrawList& open = tree({block(MarkdownBlock{"say **W now"})});
    EXPECT_FALSE(draws_glyph(open, bold, 'W'));
    EXPECT_TRUE(draws_glyph(open, plain, 'W'));
}

// A heading is a strong line; a text block's face follows its mono flag.
TEST_F(PanelTest, HeadingsDrawInTheBoldFaceAndMonoTextInTheMonospaceFace) {
    const ImFont* bold = fonts_.font(ui::FontFamily::ProportionalBold, 15.0f);
    const ImFont* plain = fonts_.font(ui::FontFamily::Proportional, 15.0f);
    const ImFont* mono = fonts_.font(ui::FontFamily::Monospace, 13.0f);
    // Font lookup could hand back one face for two requests; the checks below would then say
    // nothing about which face was chosen.
    ASSERT_NE(bold, plain);
    ASSERT_NE(mono, plain);
    const ImDrawList& heading = tree({block(HeadingBlock{"W", ""})});
    EXPECT_TRUE(draws_glyph(heading, bold, 'W'));
    EXPECT_FALSE(draws_glyph(heading, plain, 'W'));
    struct Case {
        bool mono;
        const ImFont* face;
    } cases[] = {{true, mono}, {false, fonts_.font(ui::FontFamily::Proportional, fonts_.text_style(ui::TextStyle::Body).size)}};
    for (const Case& c : cases) {
        // "W" is drawn in both rounds and only the flag changes, so the face found can depend on
        // nothing else. The bold face is ruled out as well, because body text is not strong.
        const ImDrawList& text = tree({block(TextBlock{"W", "", c.mono, ""})});
        EXPECT_TRUE(draws_glyph(text, c.face, 'W')) << c.mono;
        EXPECT_FALSE(draws_glyph(text, bold, 'W')) << c.mono;
    }
}

// Only the exact words "small" and "large" change a text block's size.
TEST_F(PanelTest, TextSizesFollowTheExactSizeWordsElseTheBodySize) {
    const Color32 ink{0x0a, 0x0b, 0x0c, 255};
    // Measures the height of a single "W" in a colour of its own. That is the height of the ink
    // and not the font size, so heights are compared with one another and never with 11 or 17
    // directly.
    const auto height = [&](const char* size) {
        const Bounds b = bounds_of(tree({block(TextBlock{"W", size, false, "#0a0b0c"})}), ink);
        EXPECT_EQ(b.count, 4) << size;
        return b.bottom - b.top;
    };
    const float small = height("small"), large = height("large"), body = height("");
    ASSERT_LT(small, body);
    ASSERT_LT(body, large);
    // 17 / 11 is about 1.55; the wide tolerance is there because the ink of a glyph only roughly
    // follows the font size.
    EXPECT_NEAR(large / small, 17.0f / 11.0f, 0.15f);
    struct Case {
        const char* size;
        float height;
    } cases[] = {{"Large", body}, {"SMALL", body}, {" large", body}, {"huge", body}, {"small", small}, {"large", large}};
    // Exact equality is fair here, since the same letter in the same font yields the same quad.
    // "Large", "SMALL" and " large" are neither trimmed nor folded in case, unlike the colour
    // names.
    for (const Case& c : cases) EXPECT_EQ(height(c.size), c.height) << '"' << c.size << '"';
}

TEST_F(PanelTest, CardsTablesAndDividers) {
    // A card's accent border at 70 %.
    const ImDrawList& card = tree({block(CardBlock{"Card", "#64c8ff", {block(StatusBlock{"in", "#010203"})}})});
    const Bounds border = bounds_of(card, ui::gamma_multiply(Color32{100, 200, 255, 255}, 0.7f));
    const Bounds inner = bounds_of(card, Color32{1, 2, 3, 255});
    ASSERT_GT(border.count, 0);
    ASSERT_GT(inner.count, 0);
    // More than 10 points on the left and at the bottom show that the border encloses the inner
    // block with a margin instead of running along it.
    EXPECT_LT(border.left, inner.left - 10.0f);
    EXPECT_GT(border.bottom, inner.bottom + 10.0f);
    EXPECT_NEAR(border.right, kWidth - kPad, 1.0f);

    // Rows: tone colours the cells; odd rows get the striped fill; extra cells beyond
    // the column count are not cut off, short rows leave empty cells.
    TableBlock table{{"A", "B"}, {Row{{"x", "y"}, std::nullopt, "#111111"}, Row{{"z"}, std::nullopt, ""}}, {}};
    // The first row supplies "x" and "y", hence 8 vertices in its tone; the second supplies "z"
    // for two columns, leaving one cell empty.
    const ImDrawList& t = tree({block(table)});
    EXPECT_EQ(bounds_of(t, Color32{17, 17, 17, 255}).count, 8);
    EXPECT_EQ(bounds_of(t, Color32{160, 160, 170, 255}).count, 8);  // the header
    // The stripe is halfway between two surface colours. Its top must lie at the first row's text
    // or below, which ties it to the second row; the one point of slack allows for rounding.
    const Bounds stripe = bounds_of(t, ui::lerp_color_unmultiplied({17, 17, 19, 255}, {30, 30, 33, 255}, 0.5f));
    ASSERT_GT(stripe.count, 0);
    EXPECT_GT(stripe.top, bounds_of(t, Color32{17, 17, 17, 255}).bottom - 1.0f);
    EXPECT_NEAR(stripe.right - stripe.left, kWidth - 2 * kPad, 1.0f);

    // An empty window already has vertices of its own, so "draws nothing" means the same size as
    // this and not zero. The number is copied out at once because the next frame refills the list.
    const int background = tree({}).VtxBuffer.Size;  // the window's own
    EXPECT_EQ(tree({block(TableBlock{})}).VtxBuffer.Size, background);
    EXPECT_GT(tree({block(DividerBlock{})}).VtxBuffer.Size, background);
}

// Header cells and card titles are strong (the bold face); body cells are plain,
// in the default text colour when the row has no tone.
TEST_F(PanelTest, TableHeadersAndCardTitlesAreStrongBodyCellsPlain) {
    // The current font size is only known while a frame is running, so a frame is made just to
    // read it.
    float size = 0.0f;
    run([&] { size = ImGui::GetFontSize(); });
    const ImFont* bold = fonts_.font(ui::FontFamily::ProportionalBold, size);
    const ImGuiIO& io = ImGui::GetIO();
    const ImFont* plain = io.FontDefault ? io.FontDefault : io.Fonts->Fonts[0];
    ASSERT_NE(bold, plain);
    // Untoned cells use ImGui's text colour; giving it a distinct value makes them visible to the
    // colour search.
    ImGui::GetStyle().Colors[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(IM_COL32(0x21, 0x22, 0x23, 255));
    // Header and body use different letters, so one frame can tell which face drew which of them.
    const ImDrawList& header = tree({block(TableBlock{{"H"}, {Row{{"N"}, std::nullopt, ""}}, {}})});
    EXPECT_TRUE(draws_glyph(header, bold, 'H'));
    EXPECT_FALSE(draws_glyph(header, plain, 'H'));
    EXPECT_TRUE(draws_glyph(header, plain, 'N'));
    EXPECT_EQ(bounds_of(header, IM_COL32(0x21, 0x22, 0x23, 255)).count, 4);
    EXPECT_EQ(bounds_of(header, Color32{160, 160, 170, 255}).count, 4);

    // The title takes the accent colour and stands above the card's blocks.
    const ImDrawList& card =
        tree({block(CardBlock{"W", "#0d0e0f", {block(StatusBlock{"in", "#010203"})}})});
    // The title is looked up at the body text size, while the table header above was looked up at
    // the window's current size.
    const ImFont* body = fonts_.font(ui::FontFamily::ProportionalBold, fonts_.text_style(ui::TextStyle::Body).size);
    EXPECT_TRUE(draws_glyph(card, body, 'W'));
    const Bounds title = bounds_of(card, Color32{13, 14, 15, 255});
    EXPECT_EQ(title.count, 4);
    EXPECT_LT(title.bottom, bounds_of(card, Color32{1, 2, 3, 255}).top);
}

// The cells of a row stand in boxes of their columns' widths: a short row's last
// cells are empty, and a text longer than its box is cut at the box's edge.
TEST_F(PanelTest, TableCellsStayInsideTheirBoxes) {
    // Two hundred letters are far wider than a third of the panel, and the row has one cell for
    // three columns, so both the cut and the missing cells are exercised at once.
    TableBlock table{{"A", "B", "C"}, {Row{{std::string(200, 'x')}, std::nullopt, "#0a0b0c"}}, {1, 1, 1}};
    const ImDrawList& t = tree({block(table)});
    const Bounds cells = bounds_of(t, Color32{10, 11, 12, 255});
    const Bounds header = bounds_of(t, Color32{160, 160, 170, 255});
    ASSERT_GT(cells.count, 0);
    EXPECT_EQ(header.count, 12);  // "A", "B", "C"
    // The content of 580 less 4 at either side and two gaps of 10 leaves 552, that is 184 for each
    // of the three columns.
    const float inner = kWidth - 2 * kPad - 8.0f - 2 * 10.0f;
    // The first box ends at 10 + 4 + 184 = 198. Vertices count wherever they lie, so text running
    // past the box would show up here even if a clip rectangle hid it on screen.
    EXPECT_LE(cells.right, kPad + 4.0f + inner / 3 + 0.5f);
    // The header's "C" stands at the third column's start, 14 + 2 * 194 = 402, well beyond 198 +
    // 184 = 382. The long cell has therefore not pushed or squeezed the columns.
    EXPECT_GT(header.right, cells.right + inner / 3);
}

TEST_F(PanelTest, ButtonClickSendsItsActionUnlessBusy) {
    std::vector<Block> blocks{block(ButtonBlock{"Go", "go", "", "", ""})};
    const Bounds button = bounds_of(tree(blocks), kButton);
    ASSERT_GT(button.count, 0);
    // The expected value is built by the same helper the view's callers use, so the whole request
    // is compared and not just the action's name.
    EXPECT_EQ(click(blocks, button.centre()), panel_action_request("go"));
    // The button is still drawn when disabled, but the press must leave the slot empty.
    EXPECT_FALSE(click(blocks, button.centre(), false).has_value());

    // A prompt button asks an agent; the panel's caller routes it.
    blocks = {block(ButtonBlock{"", "after", "", "Summarise", "ada"})};
    const auto request = click(blocks, bounds_of(tree(blocks), kButton).centre());
    ASSERT_TRUE(request.has_value());
    // The action becomes a fixed name, and the button's own action "after" moves into the form as
    // "then", beside the agent and the prompt.
    EXPECT_EQ(request->action, "polvane:prompt");
    EXPECT_EQ(request->form, (std::map<std::string, std::string>{{"agent", "ada"}, {"prompt", "Summarise"},
                                                                  {"then", "after"}}));

    // An accent mixes the fill a quarter towards it.
    blocks = {block(ButtonBlock{"Go", "go", "red", "", ""})};
    // An accented button is filled with a mixed colour and not with `kButton`, so it has to be
    // searched for under that mix.
    EXPECT_GT(bounds_of(tree(blocks), ui::lerp_color_unmultiplied({40, 40, 44, 255}, {255, 128, 128, 255}, 0.25f))
                  .count,
              0);
}

TEST_F(PanelTest, ClickableRowsSendTheirAction) {
    // Two rows of the same shape, one with an action and one without; their tones serve as the
    // colours by which they are found.
    std::vector<Block> blocks{block(TableBlock{{}, {Row{{"first"}, "open-1", "#222222"},
                                                     Row{{"second"}, std::nullopt, "#333333"}}, {}})};
    const ImDrawList& painter = tree(blocks);
    const Bounds first = bounds_of(painter, Color32{34, 34, 34, 255});
    const Bounds second = bounds_of(painter, Color32{51, 51, 51, 255});
    // The pointer rests on the row's text, so the text must not keep the press from the row
    // beneath it.
    EXPECT_EQ(click(blocks, first.centre()), panel_action_request("open-1"));
    EXPECT_FALSE(click(blocks, second.centre()).has_value());
    EXPECT_FALSE(click(blocks, first.centre(), false).has_value());
    // Hovering a clickable row raises it.
    tree(blocks, true, first.centre());
    // The pointer was already resting on the row during the frame before; the raised fill is
    // looked for on this second frame.
    EXPECT_GT(bounds_of(tree(blocks, true, first.centre()), Color32{40, 40, 44, 255}).count, 0);
}

TEST_F(PanelTest, FormEditAndSubmitSendTheForm) {
    // The block's id "search" later becomes the request's action, and the field names become the
    // keys of its form.
    std::vector<Block> blocks{block(FormBlock{"search", {Field{"q", "Query", "", "a"}, Field{"n", "", "secret", ""}},
                                              "Find"})};
    // The map starts from the plugin's values, so the first field holds "a" before anything is
    // typed.
    values_ = seed_plugin_form_values(blocks, {}, true);
    // Both fields share this colour, so the rectangle covers the two of them; only its upper left
    // part is sure to be the first field. The click point is taken from that corner, and 20 points
    // in it lies past the single "a", leaving the caret at the end.
    const Bounds field = bounds_of(tree(blocks), kFieldBg);
    ASSERT_GT(field.count, 0);
    // Click into the first field (the top one) and type.
    const ImVec2 in(field.left + 20.0f, field.top + 5.0f);
    click(blocks, in);
    // The character waits in ImGui's input queue, and the next frame delivers it to the field that
    // has the keyboard.
    ImGui::GetIO().AddInputCharacter('b');
    tree(blocks, true, in);
    EXPECT_EQ(values_[form_value_key("search", "q")], "ab");

    // Measured with the pointer away again, since the last frame left it on the field and a button
    // is found in its resting colour.
    const Bounds submit = bounds_of(tree(blocks), kButton);
    const auto request = click(blocks, submit.centre());
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->action, "search");
    // The form travels complete: "q" as edited, and "n" too, although it is empty.
    EXPECT_EQ(request->form, (std::map<std::string, std::string>{{"q", "ab"}, {"n", ""}}));

    // Busy: neither typing nor submitting reaches the form.
    click(blocks, in, false);
    ImGui::GetIO().AddInputCharacter('c');
    tree(blocks, false, in);
    EXPECT_EQ(values_[form_value_key("search", "q")], "ab");
    EXPECT_FALSE(click(blocks, submit.centre(), false).has_value());
}

TEST_F(PanelTest, TheTabShowsWaitingErrorsAndRefresh) {
    PanelDrawState state;
    state.label = "Inbox";
    std::optional<PanelRequest> request;
    // Draws one frame of the whole tab and leaves its request in `request`. The assignment happens
    // every frame, so a later frame without a request clears an earlier one.
    auto draw = [&](ImVec2 at = ImVec2(-1, -1), bool down = false) -> const ImDrawList& {
        return run([&] { request = draw_plugin_panel(*frame_, state, values_, terminal_); }, at, down);
    };
    EXPECT_EQ(bounds_of(draw(), Color32{160, 160, 170, 255}).count, 4 * glyphs("Waiting for the plugin's view…"));
    // The button is the only thing in this colour while no view is there, so the rectangle is the
    // Refresh button itself.
    const Bounds refresh = bounds_of(draw(), kButton);
    ASSERT_GT(refresh.count, 0);
    draw(refresh.centre());
    draw(refresh.centre(), true);
    draw(refresh.centre());
    // A default request, with neither action nor form, is how a refresh is asked for. An empty
    // optional is not equal to it, so this also proves that something was sent.
    EXPECT_EQ(request, PanelRequest{});

    state.error = "boom";
    const ImDrawList& error = draw();
    // "boom" has four glyphs, hence 16 vertices in the error colour; the error's box uses a mix
    // and is not counted with them.
    EXPECT_EQ(bounds_of(error, Color32{255, 128, 128, 255}).count, 16);
    EXPECT_GT(bounds_of(error, ui::lerp_color_unmultiplied({8, 8, 9, 255}, {255, 128, 128, 255}, 0.08f)).count, 0);
    EXPECT_EQ(bounds_of(error, Color32{160, 160, 170, 255}).count, 0);  // no waiting line

    View view;
    view.refresh_every = 5;
    state.error.clear();
    state.view = &view;
    state.busy = true;
    // Two dim lines are drawn at once, the refresh interval and the note on the empty view, and
    // both are counted in one sum because they share the colour. The view exists but holds no
    // blocks, so the waiting text of a missing view would be wrong here.
    EXPECT_EQ(bounds_of(draw(), Color32{160, 160, 170, 255}).count,
              4 * glyphs("live · every 5 s") + 4 * glyphs("The plugin returned an empty view."));
    // Busy: Refresh is disabled.
    const Bounds busy_refresh = bounds_of(draw(), kButton);
    draw(busy_refresh.centre());
    draw(busy_refresh.centre(), true);
    draw(busy_refresh.centre());
    EXPECT_FALSE(request.has_value());
}

// A plugin that stopped offers "Retry" right under its error, a step from
// the message rather than below the view; without the offer there is none.
TEST_F(PanelTest, RetryStandsBesideTheErrorAndReportsItsPress) {
    View view;
    // Thirty lines push the end of the view far down, so a Retry placed below it could not pass
    // for one placed beside the error.
    for (int i = 0; i < 30; ++i) view.blocks.push_back(block(TextBlock{"line", "", false, ""}));
    PanelDrawState state;
    state.label = "Inbox";
    state.error = "The plugin exited";
    state.view = &view;
    bool retry = false;
    // The press is reported through this flag and not through the returned request, so the two
    // outcomes can be checked apart.
    state.retry = &retry;
    std::optional<PanelRequest> request;
    auto draw = [&](ImVec2 at = ImVec2(-1, -1), bool down = false) -> const ImDrawList& {
        return run([&] { request = draw_plugin_panel(*frame_, state, values_, terminal_); }, at, down);
    };
    // Taken before Retry is offered. Later both buttons fall into one rectangle, and its bottom
    // moving down by more than 20 is how the second button is recognised.
    const Bounds refresh = bounds_of(draw(), kButton);  // the header's Refresh alone
    state.offer_retry = true;
    const ImDrawList& painter = draw();
    const Bounds box = bounds_of(painter, ui::lerp_color_unmultiplied({8, 8, 9, 255}, {255, 128, 128, 255}, 0.08f));
    const Bounds buttons = bounds_of(painter, kButton);
    ASSERT_GT(box.count, 0);
    ASSERT_GT(buttons.bottom, refresh.bottom + 20.0f);
    // Its top lies within a spacing of the box's bottom (the box's outer margin and one item spacing).
    const float retry_top = buttons.bottom - (ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y);
    EXPECT_GE(retry_top, box.bottom);
    EXPECT_LE(retry_top, box.bottom + 12.0f);
    // Retry starts at the left edge of the content, so 8 points in and 4 above its bottom lies on
    // the button.
    const ImVec2 at(kPad + 8.0f, buttons.bottom - 4.0f);
    draw(at);
    draw(at, true);
    draw(at);
    EXPECT_TRUE(retry);
    EXPECT_FALSE(request.has_value());

    // Not offered: the same press does nothing.
    retry = false;
    // The same spot is pressed with the offer withdrawn; a flag that stays false shows that the
    // place itself does not matter.
    state.offer_retry = false;
    draw(at);
    draw(at, true);
    draw(at);
    EXPECT_FALSE(retry);
}

// The tab's scroll area content: a control's request replaces the action
// slot, a frame without one leaves it, and Retry (under the error, above the
// view) is there only when offered.
TEST_F(PanelTest, ThePanelBodyFillsTheActionSlotAndOffersRetryOnlyWhenAsked) {
    View view;
    // The view's button sends "go", which differs from both the earlier action and Retry's flag,
    // so the three outcomes cannot be confused.
    view.blocks.push_back(block(ButtonBlock{"Go", "go", "", "", ""}));
    PanelDrawState state;
    state.label = "Inbox";
    state.error = "The plugin is no longer running. Use Retry to start it again.";
    state.view = &view;
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        std::optional<float> retry_at, go_at;
        // Rather than measure the buttons, the test presses at every third point down a column
        // near the left edge. A step of 3 is smaller than a button's height, so none can be
        // skipped. The search ends once "go" is found and, if offered, Retry as well.
        for (float y = 0.0f; y < 400.0f && !(go_at && (retry_at || !offered)); y += 3.0f) {
            // The slot starts with an older action. If it still holds "earlier" after the three
            // frames, nothing was pressed, which shows that a frame without a request leaves it
            // alone.
            std::optional<PanelRequest> action = panel_action_request("earlier");
            bool retry = false;
            // One click spread over three frames; slot and flag are shared by them, so whichever
            // frame reports the press is noticed.
            for (const bool down : {false, true, false})
                run([&] { draw_plugin_panel_body(*frame_, state, values_, terminal_, action, offered, retry); },
                    ImVec2(kPad + 8.0f, y), down);
            // The first hit from above is kept, so the comparison at the end is between the upper
            // parts of the two buttons.
            if (retry && !retry_at) retry_at = y;
            if (action && action->action == "go" && !go_at) go_at = y;
            if (!retry && action && action->action == "earlier") continue;
            EXPECT_FALSE(retry && action && action->action != "earlier") << "one press, one outcome at " << y;
        }
        ASSERT_TRUE(go_at.has_value()) << "the view's button fills the slot";
        EXPECT_EQ(retry_at.has_value(), offered);
        if (retry_at) EXPECT_LT(*retry_at, *go_at) << "Retry stands under the error, above the view";
    }
}

// A view cut to the panel's limits says so above its blocks, in yellow.
TEST_F(PanelTest, ACutViewSaysItWasCut) {
    View view;
    view.blocks = {block(StatusBlock{"kept", "#010203"})};
    PanelDrawState state;
    state.label = "Inbox";
    state.view = &view;
    // Counts what is drawn in the note's colour. `state` holds a pointer to `view`, so changing
    // `view.cut` later is enough for the next frame to see it.
    auto yellow = [&] {
        return bounds_of(run([&] { (void)draw_plugin_panel(*frame_, state, values_, terminal_); }), kViewCutColor);
    };
    // An uncut view must not use this colour at all, which also makes the count after the cut
    // belong to the note alone.
    EXPECT_EQ(yellow().count, 0);
    view.cut = true;
    const ImDrawList& painter = run([&] { (void)draw_plugin_panel(*frame_, state, values_, terminal_); });
    const Bounds note = bounds_of(painter, kViewCutColor);
    EXPECT_EQ(note.count, 4 * glyphs(kViewCutText));
    EXPECT_LT(note.bottom, bounds_of(painter, Color32{1, 2, 3, 255}).top);
}

TEST_F(PanelTest, TerminalBlocksGoToTheDrawerWithTheirHeight) {
    std::vector<std::pair<std::string, float>> calls;
    // Replaces the real terminal with a recorder of ids and heights. It draws nothing, so the test
    // sees just what the panel asks for.
    terminal_ = [&](ui::Frame&, const TerminalBlock& t, float height) { calls.emplace_back(t.id, height); };
    // The first terminal asks for 400; the second names no height and sits inside a card, so the
    // default of 260 and the way through nested blocks are tested together.
    TerminalBlock tall{"t1", "bash", {}, 400, std::nullopt};
    TerminalBlock plain{"t2", "bash", {}, std::nullopt, std::nullopt};
    tree({block(tall), block(CardBlock{"", "", {block(plain)}})});
    // The list compares order too: blocks reach the drawer from top to bottom.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, float>>{{"t1", 400.0f}, {"t2", 260.0f}}));
}

// Fills in the kind and the series and leaves the rest at its defaults. An empty kind gives a line
// chart, "bar" a bar chart.
ChartBlock chart_of(std::string kind, std::vector<Series> series) {
    ChartBlock c;
    c.kind = std::move(kind);
    c.series = std::move(series);
    return c;
}

TEST_F(PanelTest, LineChartsDrawAreaLinesDotsAndNoData) {
    const Color32 cyan{0, 237, 255, 255};
    const Color32 surface{8, 8, 9, 255};
    // Three equal values would give a range of no height. The axis includes zero and is widened by
    // 8 % at both ends: 0 to 5 becomes -0.4 to 5.4.
    ChartBlock chart = chart_of("", {Series{"", {5, 5, 5}, {}, ""}});
    const ImDrawList& painter = tree({block(chart)});
    const Bounds area = bounds_of(painter, surface);
    EXPECT_NEAR(area.left, kPad, 0.5f);
    EXPECT_NEAR(area.right, kWidth - kPad, 0.5f);
    EXPECT_NEAR(area.bottom - area.top, 220.0f, 0.5f);
    const Bounds line = bounds_of(painter, cyan);
    // The plot spans x 0..2 over the inset area; y 5 of -0.4..5.4.
    const float plot_left = area.left + 46.0f, plot_right = area.right - 12.0f;
    const float plot_top = area.top + 10.0f, plot_bottom = area.bottom - 22.0f;
    // The dots at both ends have a radius of 2.5 and reach that far beyond the plot, so the
    // coloured area is wider than the line.
    EXPECT_NEAR(line.left, plot_left - 2.5f, 0.6f);
    EXPECT_NEAR(line.right, plot_right + 2.5f, 0.6f);
    // The value 5 lies 5 + 0.4 = 5.4 above the axis start in a span of 5.8, about 93 % of the
    // plot's height. The plot is 220 - 32 = 188 high, so the line runs some 175 points above its
    // bottom.
    const float y5 = plot_bottom - (5.4f / 5.8f) * (plot_bottom - plot_top);
    EXPECT_NEAR((line.top + line.bottom) / 2, y5, 0.6f);

    // More than 60 points: no dots, so far fewer vertices than 61 dots would need.
    std::vector<double> many(61, 1.0);
    // The limit is tested on both of its sides: 60 points still get dots, 61 do not.
    const int with_dots = bounds_of(tree({block(chart_of("", {Series{"", std::vector<double>(60, 1.0), {}, ""}}))}),
                                    cyan).count;
    const int without = bounds_of(tree({block(chart_of("", {Series{"", many, {}, ""}}))}), cyan).count;
    // A dot takes more than 8 vertices, so 60 of them exceed 480, while 61 points drawn as a bare
    // line stay below 488.
    EXPECT_GT(with_dots, 60 * 8);
    EXPECT_LT(without, 61 * 8);

    // No points at all: "no data", dim.
    const ImDrawList& empty = tree({block(chart_of("", {Series{"s", {}, {}, ""}}))});
    EXPECT_EQ(bounds_of(empty, Color32{160, 160, 170, 255}).count, 4 * glyphs("no data"));
}

TEST_F(PanelTest, BarsSpanFromZeroAndNonFiniteIsNeverDrawn) {
    // Bars are drawn at 85 %, so the search needs the weakened series colours. The second series
    // takes the next colour, pink.
    const Color32 bar = ui::gamma_multiply(Color32{0, 237, 255, 255}, 0.85f);
    const Color32 pink_bar = ui::gamma_multiply(Color32{255, 74, 196, 255}, 0.85f);
    const ImDrawList& painter =
        tree({block(chart_of("bar", {Series{"a", {-2, 4}, {}, ""}, Series{"b", {1, 1}, {}, ""}}))});
    const Bounds a = bounds_of(painter, bar);
    const Bounds b = bounds_of(painter, pink_bar);
    ASSERT_GT(a.count, 0);
    ASSERT_GT(b.count, 0);
    // Both series' bars share the zero line: a reaches below it, b sits on it.
    EXPECT_GT(a.bottom, b.bottom + 1.0f);
    EXPECT_LT(a.top, b.top);
    EXPECT_GT(b.right, a.left);

    // NaN and infinity sit between two good values. They must neither be drawn nor enter the axis
    // range, where a single one would spoil the position of the rest.
    ChartBlock bad = chart_of("", {Series{"", {1, std::nan(""), std::numeric_limits<double>::infinity(), 3}, {}, ""}});
    const ImDrawList& p = tree({block(bad)});
    // A position that is not finite could be hidden by the bounds, since a comparison with NaN is
    // false; so the vertices are checked one by one.
    for (const ImDrawVert& v : p.VtxBuffer) ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
    EXPECT_GT(bounds_of(p, Color32{0, 237, 255, 255}).count, 0);
}

// Bars stand inside the plot: the first clear of the y axis and its numbers,
// the last clear of the chart's right edge, each centred on its label.
TEST_F(PanelTest, BarsStandInsideThePlotCentredOnTheirLabels) {
    const Color32 bar = ui::gamma_multiply(Color32{0, 237, 255, 255}, 0.85f);
    for (const std::vector<double>& values : {std::vector<double>{3, 1, 4, 1, 5}, std::vector<double>{2, 7}}) {
        ChartBlock chart = chart_of("bar", {Series{"", values, {}, ""}});
        // One label per value, as the bars are placed by the same slots as their labels.
        for (std::size_t i = 0; i < values.size(); ++i) chart.labels.push_back("L" + std::to_string(i));
        const ImDrawList& painter = tree({block(chart)});
        const Bounds area = bounds_of(painter, Color32{8, 8, 9, 255});
        const Bounds bars = bounds_of(painter, bar);
        ASSERT_GT(bars.count, 0);
        const float plot_left = area.left + 46.0f, plot_right = area.right - 12.0f;
        // The plot is split evenly: 580 - 58 = 522 points give five values 104.4 each and two
        // values 261 each.
        const float slot = (plot_right - plot_left) / static_cast<float>(values.size());
        // A bar leaves a tenth of its slot free at either side, about 10 points with five values
        // and 26 with two. The first bar thus begins right of the axis.
        EXPECT_NEAR(bars.left, plot_left + slot * 0.1f, 1.0f) << values.size();
        EXPECT_NEAR(bars.right, plot_right - slot * 0.1f, 1.0f) << values.size();
    }
}

TEST_F(PanelTest, NegativeValuesKeepTheZeroLineAndBarsShowTheirTooltip) {
    const Color32 zero{96, 96, 102, 153};  // the dim text colour at alpha 153
    ChartBlock chart = chart_of("", {Series{"neg", {-1, -2}, {}, ""}});
    const ImDrawList& painter = tree({block(chart)});
    const Bounds area = bounds_of(painter, Color32{8, 8, 9, 255});
    const Bounds line = bounds_of(painter, zero);
    ASSERT_GT(line.count, 0);
    const float top = area.top + 10.0f, bottom = area.bottom - 22.0f;
    // Values -1 and -2 give the range -2 to 0, since zero is always part of it; 8 % more at both
    // ends makes it -2.16 to 0.16. Zero lies 2.16 of 2.32 above the floor, so the line stands near
    // the plot's top and remains visible.
    EXPECT_NEAR((line.top + line.bottom) / 2, bottom - (2.16f / 2.32f) * (bottom - top), 0.6f);
    // The legend names the series in light text.
    EXPECT_EQ(bounds_of(painter, Color32{244, 244, 245, 255}).count, 4 * glyphs("neg"));

    ChartBlock bars = chart_of("bar", {Series{"", {3}, {}, "ok"}});
    bars.labels = {"mon"};
    const Bounds bar = bounds_of(tree({block(bars)}), ui::gamma_multiply(Color32{144, 238, 144, 255}, 0.85f));
    ASSERT_GT(bar.count, 0);
    // The pointer rests for one frame before the tooltip is read on the next.
    tree({block(bars)}, true, bar.centre());
    const ImDrawList& hovered = tree({block(bars)}, true, bar.centre());
    EXPECT_GT(bounds_of(hovered, Color32{40, 40, 44, 255}).count, 0);
    // The tooltip joins label and value. The series has no name, so no legend adds light glyphs,
    // and the count of 5 * 4 = 20 belongs to the tooltip alone.
    EXPECT_EQ(bounds_of(hovered, Color32{244, 244, 245, 255}).count, 4 * glyphs("mon: 3"));
}

TEST_F(PanelTest, ACardWithoutTitleDrawsOnlyItsBlocks) {
    const Color32 light{244, 244, 245, 255};
    // A title without an accent would be light, and the inner block has its own colour, so any
    // light vertex would come from a title line that should not be there.
    EXPECT_EQ(bounds_of(tree({block(CardBlock{"", "", {block(StatusBlock{"x", "#090909"})}})}), light).count, 0);
    // The reverse case: a card with a title and no blocks still shows the title.
    EXPECT_EQ(bounds_of(tree({block(CardBlock{"Top", "", {}})}), light).count, 4 * glyphs("Top"));
}

TEST_F(PanelTest, ManyLabelsDrawEveryTwelfthPart) {
    const Color32 dim{160, 160, 170, 255};
    // Counts dim vertices for a chart of 100 points with the same label everywhere; an empty label
    // gives the count for the axis numbers alone.
    auto with_labels = [&](std::string text) {
        ChartBlock c = chart_of("", {Series{"", std::vector<double>(100, 0.0), {}, ""}});
        c.labels.assign(100, text);
        return bounds_of(tree({block(c)}), dim).count;
    };
    // Subtracting the run with empty labels removes the axis numbers. With 100 labels one in eight
    // is drawn, from 0 to 96, so 96 / 8 + 1 = 13 remain, at four vertices each.
    EXPECT_EQ((with_labels("x") - with_labels("")) / 4, 13);  // 0, 8, …, 96
}

TEST_F(PanelTest, HoverNearAPointShowsItsTooltipInsideTheChart) {
    // The points are given as x and y pairs. The second has the largest x and the lowest value, so
    // its dot forms the lower right corner of everything in the line's colour.
    ChartBlock chart = chart_of("", {Series{"load", {}, {{{0, 2}}, {{10, 0.5}}}, ""}});
    const Bounds dot = bounds_of(tree({block(chart)}), Color32{0, 237, 255, 255});
    // Going back by the dot's radius of 2.5 from that corner leads to the dot's centre.
    const ImVec2 right(dot.right - 2.5f, dot.bottom - 2.5f);
    tree({block(chart)}, true, right);
    const Bounds tip = bounds_of(tree({block(chart)}, true, right), Color32{40, 40, 44, 255});
    ASSERT_GT(tip.count, 0);
    // A tooltip placed to the right of the last point would leave the chart, so it has to end at
    // or before the content's edge at 590.
    EXPECT_LE(tip.right, kWidth - kPad + 0.5f);  // pushed left to stay inside
    EXPECT_LT(tip.bottom, right.y);
}

// A point's hover text names its horizontal position: the label of a whole x
// that has one, else the x value; a bar shows it near its value end too.
TEST_F(PanelTest, HoverTextsNameThePositionByItsX) {
    const Color32 cyan{0, 237, 255, 255};
    const Color32 light{244, 244, 245, 255};
    struct Case {
        double x;
        std::string tip;
    };
    // x = 1 picks the second label and x = 0 the first. 0.5 is not whole and 7 has no label, so
    // both show the number itself.
    for (const Case& c : {Case{1, "bb: 5"}, Case{0, "a: 5"}, Case{0.5, "0.5: 5"}, Case{7, "7: 5"}}) {
        ChartBlock chart = chart_of("", {Series{"", {}, {{{c.x, 5}}}, ""}});
        chart.labels = {"a", "bb"};
        // With a single point nothing but its dot is drawn in this colour, so the centre of the
        // bounds is the point.
        const ImVec2 dot = bounds_of(tree({block(chart)}), cyan).centre();
        tree({block(chart)}, true, dot);
        EXPECT_EQ(bounds_of(tree({block(chart)}, true, dot), light).count, 4 * glyphs(c.tip)) << c.x;
    }

    ChartBlock bars = chart_of("bar", {Series{"", {3}, {}, "ok"}});
    bars.labels = {"mon"};
    const Bounds bar = bounds_of(tree({block(bars)}), ui::gamma_multiply(Color32{144, 238, 144, 255}, 0.85f));
    ASSERT_GT(bar.count, 0);
    // The pointer stands above the bar and not on it: 10 points away still shows the text, 20
    // points away does not.
    for (const auto& [above, shown] : {std::pair{10.0f, true}, std::pair{20.0f, false}}) {
        const ImVec2 at((bar.left + bar.right) / 2, bar.top - above);
        tree({block(bars)}, true, at);
        EXPECT_EQ(bounds_of(tree({block(bars)}, true, at), light).count, shown ? 4 * glyphs("mon: 3") : 0) << above;
    }
}

// Positive widths share the columns' width by weight, 1 standing in for a
// missing or non-positive one; with none positive the renderer sizes them.
TEST_F(PanelTest, TableWidthsShareTheColumnsByWeight) {
    auto lefts = [&](std::vector<float> widths) {
        // The rows put their "x" into the first, second and third column, in a colour per row. The
        // same letter has the same offset in its cell, so differences between the left edges are
        // exact column distances.
        TableBlock table{{},
                         {Row{{"x"}, std::nullopt, "#0a0a0a"}, Row{{"", "x"}, std::nullopt, "#0b0b0b"},
                          Row{{"", "", "x"}, std::nullopt, "#0c0c0c"}},
                         std::move(widths)};
        const ImDrawList& t = tree({block(table)});
        // Plain numbers are returned and not the draw list, because the next call refills it.
        return std::array<float, 3>{bounds_of(t, Color32{10, 10, 10, 255}).left,
                                    bounds_of(t, Color32{11, 11, 11, 255}).left,
                                    bounds_of(t, Color32{12, 12, 12, 255}).left};
    };
    // 600 - 20 - 8 - 20 = 552 points are left for the cells of three columns.
    const float shared = kWidth - 2 * kPad - 8.0f - 2 * 10.0f;
    const auto weighted = lefts({2, 1});
    // The missing third weight counts as 1, so the weights are 2, 1, 1. The first column gets 276
    // and the second 138; with the gap of 10 the distances are 286 and 148.
    EXPECT_NEAR(weighted[1] - weighted[0], shared / 2 + 10.0f, 1.0f);
    EXPECT_NEAR(weighted[2] - weighted[1], shared / 4 + 10.0f, 1.0f);
    // Both zeros count as 1 here because one weight is positive: 1, 5, 1 shares 552 in sevenths,
    // about 79, 394 and 79.
    const auto equal = lefts({0, 5, 0});
    EXPECT_NEAR(equal[1] - equal[0], shared / 7 + 10.0f, 1.0f);
    EXPECT_NEAR(equal[2] - equal[1], shared * 5 / 7 + 10.0f, 1.0f);
    const auto own = lefts({});
    // Without a positive weight the list is treated as if it were empty, so these columns must
    // match the renderer's own exactly.
    EXPECT_EQ(lefts({0, -1}), own);
    EXPECT_GT(own[1] - own[0], 2 * (own[2] - own[1]));
}

TEST_F(PanelTest, CanvasScalesToFitAndDrawsItsShapes) {
    CanvasBlock canvas;
    // 1160 units across 580 points give a scale of one half, which every expected size below has
    // to include.
    canvas.width = 2 * (kWidth - 2 * kPad);  // drawn at half size
    canvas.height = 200;
    canvas.shapes = {
        Shape{RectShape{100, 20, 200, 40, "#010101", "#020202", 0}},
        Shape{LineShape{{{{0, 100}}, {{400, 100}}}, "#030303", 2}},
        Shape{LineShape{{{{0, 150}}, {{400, 150}}}, "#040404", 0}},
        Shape{LineShape{{{{0, 150}}}, "#050505", 2}},
        Shape{CircleShape{500, 100, 20, "#060606", ""}},
        Shape{TextShape{600, 10, "Hi", 0, "#070707", "Center"}},
        Shape{RectShape{std::nanf(""), 0, 10, 10, "#080808", ""}},
    };
    const ImDrawList& painter = tree({block(canvas)});
    const Bounds area = bounds_of(painter, Color32{8, 8, 9, 255});
    EXPECT_NEAR(area.right - area.left, kWidth - 2 * kPad, 0.5f);
    EXPECT_NEAR(area.bottom - area.top, 100.0f, 0.5f);
    const Bounds rect = bounds_of(painter, Color32{1, 1, 1, 255});
    // The rectangle starts at 100 and is 200 wide, which halves to 50 and 100.
    EXPECT_NEAR(rect.left - area.left, 50.0f, 0.5f);
    EXPECT_NEAR(rect.right - rect.left, 100.0f, 0.5f);
    EXPECT_GT(bounds_of(painter, Color32{2, 2, 2, 255}).count, 0);
    const Bounds thin = bounds_of(painter, Color32{3, 3, 3, 255});
    EXPECT_NEAR(thin.bottom - thin.top, 1.0f, 0.3f);  // width 2 at half size
    const Bounds fallback = bounds_of(painter, Color32{4, 4, 4, 255});
    // A width of 0 is replaced by a default, so the line stays visible; it comes out 1.5 points
    // thick here.
    EXPECT_NEAR(fallback.bottom - fallback.top, 1.5f, 0.3f);
    EXPECT_EQ(bounds_of(painter, Color32{5, 5, 5, 255}).count, 0);  // one point: nothing
    const Bounds circle = bounds_of(painter, Color32{6, 6, 6, 255});
    // A radius of 20 is a diameter of 40, or 20 points on the screen.
    EXPECT_NEAR(circle.right - circle.left, 20.0f, 0.5f);
    const Bounds text = bounds_of(painter, Color32{7, 7, 7, 255});
    EXPECT_GE(text.left, area.left + 300.0f - 0.5f);  // "Center" is not "center": left-anchored
    // The rectangle whose x is NaN is left out while the shapes around it are drawn.
    EXPECT_EQ(bounds_of(painter, Color32{8, 8, 8, 255}).count, 0);
}

TEST(CanvasTexts, OnlyExactRightAndCenterMoveTheAnchor) {
    const struct {
        const char* align;
        ui::TextAnchor anchor;
    } cases[] = {
        {"right", ui::TextAnchor::Right}, {"center", ui::TextAnchor::Center}, {"Center", ui::TextAnchor::Left},
        {"RIGHT", ui::TextAnchor::Left},  {" right", ui::TextAnchor::Left},   {"", ui::TextAnchor::Left},
        {"left", ui::TextAnchor::Left},
    };
    // The word must match exactly. Other spellings fall back to the left anchor without an error,
    // as a plugin may send any text.
    for (const auto& c : cases) EXPECT_EQ(canvas_text_anchor(c.align), c.anchor) << c.align;
}

TEST_F(PanelTest, CanvasTextsStandAgainstTheirPointByTheirAlign) {
    CanvasBlock canvas;
    // A canvas narrower than the 580 available is not enlarged, so its coordinates are screen
    // points from the area's corner.
    canvas.width = 400;  // narrower than the panel: drawn at full size
    canvas.height = 120;
    canvas.shapes = {
        Shape{TextShape{200, 10, "Wide words", 14, "#0a0a0a", "right"}},
        Shape{TextShape{200, 40, "Wide words", 14, "#0b0b0b", "center"}},
        Shape{TextShape{200, 70, "Wide words", 14, "#0c0c0c", ""}},
    };
    const ImDrawList& painter = tree({block(canvas)});
    const Bounds area = bounds_of(painter, Color32{8, 8, 9, 255});
    // The three texts share this anchor. The right-aligned one must end there, the centred one
    // reach to both sides of it, and the left one begin there.
    const float x = area.left + 200.0f;
    const Bounds right = bounds_of(painter, Color32{10, 10, 10, 255});
    const Bounds center = bounds_of(painter, Color32{11, 11, 11, 255});
    const Bounds left = bounds_of(painter, Color32{12, 12, 12, 255});
    ASSERT_GT(right.count, 0);
    ASSERT_GT(center.count, 0);
    ASSERT_GT(left.count, 0);
    EXPECT_LE(right.right, x + 1.0f);
    EXPECT_LT(right.left, x - 20.0f);
    EXPECT_LT(center.left, x - 10.0f);
    EXPECT_GT(center.right, x + 10.0f);
    // The bounds are those of the ink, which is not quite symmetrical about the text's middle;
    // hence the tolerance of 3.
    EXPECT_NEAR((center.left + center.right) * 0.5f, x, 3.0f);
    EXPECT_GE(left.left, x - 1.0f);
    EXPECT_GE(right.top, area.top + 10.0f - 0.5f);  // the top edge at y
    // Together with the check above, the ink begins between 10 and 18 points down. The slack
    // covers the empty space a font leaves over its letters, and a text centred on y or standing
    // on it would begin higher.
    EXPECT_LT(right.top, area.top + 10.0f + 8.0f);
}

TEST_F(PanelTest, ColumnsShareTheWidthByWeight) {
    ColumnsBlock columns;
    // Both columns hold the same letter, so its offset in the column cancels out when the left
    // edges are subtracted.
    columns.columns = {{block(StatusBlock{"a", "#0a0a0a"})}, {block(StatusBlock{"a", "#0b0b0b"})}};
    columns.widths = {1, 3};
    const ImDrawList& painter = tree({block(columns)});
    const Bounds a = bounds_of(painter, Color32{10, 10, 10, 255});
    const Bounds b = bounds_of(painter, Color32{11, 11, 11, 255});
    // One gap of 8 leaves 572 points. At weights of 1 and 3 the first column is 143 wide, so the
    // second begins 151 further right.
    const float width = kWidth - 2 * kPad - 8.0f;
    EXPECT_NEAR(b.left - a.left, width / 4 + 8.0f, 2.0f);
    EXPECT_NEAR(a.top, b.top, 0.5f);
}

TEST_F(PanelTest, ImagesWithoutPicturesSayWhy) {
    const Color32 dim{160, 160, 170, 255};
    // Without data the file's name is shown as the reason; with a caption, as in the next check,
    // the caption stands alone.
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"a.png", "", "", std::nullopt})}), dim).count,
              4 * glyphs("image unavailable: a.png"));
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"a.png", "", "Logo", std::nullopt})}), dim).count, 4 * glyphs("Logo"));
    // Data that is present but broken is reported behind the caption, so the reader learns both
    // what was meant and what failed.
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"a.png", "***", "Logo", std::nullopt})}), dim).count,
              4 * glyphs("Logo (image data is not valid base64)"));
    // "aGVsbG8=" is "hello": base64, but no picture.
    const Bounds bad = bounds_of(tree({block(ImageBlock{"", "aGVsbG8=", "", std::nullopt})}), dim);
    // The reason follows the fixed words and its text is not pinned down here, so only a longer
    // line is required.
    EXPECT_GT(bad.count, 4 * glyphs("image could not be decoded:"));
    // A well-formed BMP is none of the formats a panel shows.
    const std::string bmp = "Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAAAAD/AA==";
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"", bmp, "Map", std::nullopt})}), dim).count,
              4 * glyphs("Map (image could not be decoded: The image is not PNG, JPEG, WebP or GIF)"));
}

// Two pictures of one length that differ only in their middle are two
// pictures: each keeps its own outcome.
TEST_F(PanelTest, ImagesThatShareTheirEndsAreToldApart) {
    const Color32 dim{160, 160, 170, 255};
    // 400 letters at either end around four in the middle: both texts have 804 characters, and a
    // key made from length and ends alone would mix them up.
    const std::string ends(400, 'A');
    const std::string broken = ends + "!!!!" + ends;  // not base64
    const std::string plain = ends + "AAAA" + ends;   // base64 of zeros, no picture
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"", broken, "A", std::nullopt})}), dim).count,
              4 * glyphs("A (image data is not valid base64)"));
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"", plain, "B", std::nullopt})}), dim).count,
              4 * glyphs("B (image could not be decoded: The image is not PNG, JPEG, WebP or GIF)"));
    // And each outcome stays with its own text on later frames.
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"", broken, "A", std::nullopt})}), dim).count,
              4 * glyphs("A (image data is not valid base64)"));
}

// A picture's outcome is kept in the window's memory: a second panel showing
// the same text, and later frames, take the stored outcome without decoding.
TEST_F(PanelTest, APicturesOutcomeIsStoredOnceAndReused) {
    const Color32 dim{160, 160, 170, 255};
    const std::string broken = "not base64!";
    const std::uint64_t id = plugin_image_id(broken);
    // Nothing is stored before the first drawing, so the entry found afterwards comes from it.
    EXPECT_FALSE(read_plugin_image(*frame_, id));
    EXPECT_EQ(bounds_of(tree({block(ImageBlock{"", broken, "", std::nullopt})}), dim).count,
              4 * glyphs("image data is not valid base64"));
    const std::optional<PluginImageEntry> stored = read_plugin_image(*frame_, id);
    ASSERT_TRUE(stored);
    // The stored reason is without a caption. Captions belong to the block, so two blocks may show
    // one picture's outcome under different captions.
    EXPECT_EQ(stored->error, "image data is not valid base64");
    EXPECT_TRUE(stored->texture.empty());

    // Were the text decoded again, the base64 failure would show, not this.
    store_plugin_image(*frame_, id, PluginImageEntry{"", "kept outcome", 0, 0});
    ColumnsBlock two;
    // Both columns carry the same text and thus the same id, and neither has a caption that would
    // alter the count.
    two.columns = {{block(ImageBlock{"", broken, "", std::nullopt})}, {block(ImageBlock{"", broken, "", std::nullopt})}};
    two.widths = {1, 1};
    EXPECT_EQ(bounds_of(tree({block(two)}), dim).count, 2 * 4 * glyphs("kept outcome"));
    // Drawing must not have overwritten the planted entry; otherwise later frames would decode
    // again.
    EXPECT_EQ(read_plugin_image(*frame_, id)->error, "kept outcome");
}

TEST_F(PanelTest, MetersAndTheRemoteViewersPieces) {
    const int background = tree({}).VtxBuffer.Size;
    EXPECT_GT(tree({block(MeterBlock{"Disk", 0.5f, "half"})}).VtxBuffer.Size, background);

    // The unfilled track stands apart from the panel's surface; the fill
    // covers its share of the track.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    const ImDrawList& meter = tree({block(MeterBlock{"Disk", 0.42f, "42 %"})});
    const Bounds track = bounds_of(meter, ui::kGaugeTrack);
    const Bounds filled = bounds_of(meter, fill);
    ASSERT_GT(track.count, 0);
    ASSERT_GT(filled.count, 0);
    EXPECT_NEAR(track.right - track.left, kWidth - 2 * kPad, 1.0f);
    // 42 % of 580 is about 244 points, measured from the track's left edge; the 3 points of
    // tolerance allow for the shape of the fill's end.
    EXPECT_NEAR(filled.right - track.left, 0.42f * (track.right - track.left), 3.0f);
    // The surface behind has 8 in red and green, so a sum of 40 keeps the empty part of the gauge
    // distinguishable from the background.
    EXPECT_GE(std::abs(int(ui::kGaugeTrack.r) - 8) + std::abs(int(ui::kGaugeTrack.g) - 8), 40);

    const Color32 dim{160, 160, 170, 255};
    std::optional<std::uint64_t> open;
    // There is no terminal id yet, so the viewer gets a line saying it is starting and no button
    // that would lead nowhere.
    TerminalBlock starting{"build", "make", {"-j", "4"}, std::nullopt, std::nullopt};
    const ImDrawList& waiting = run([&] { open = draw_remote_terminal_node(*frame_, starting); });
    EXPECT_EQ(bounds_of(waiting, dim).count,
              4 * glyphs("Terminal · build · make -j 4") + 4 * glyphs("starting on the host…"));
    EXPECT_EQ(bounds_of(waiting, kButton).count, 0);

    TerminalBlock started = starting;
    // With an id the button appears, and pressing it returns this very number to the caller.
    started.terminal_id = 42;
    auto draw = [&](ImVec2 at = ImVec2(-1, -1), bool down = false) -> const ImDrawList& {
        return run([&] { open = draw_remote_terminal_node(*frame_, started); }, at, down);
    };
    const Bounds button = bounds_of(draw(), kButton);
    ASSERT_GT(button.count, 0);
    draw(button.centre());
    draw(button.centre(), true);
    draw(button.centre());
    EXPECT_EQ(open, 42u);

    View page;
    page.html = "<p>hi</p>";
    // The size is copied into an integer before the second run, which refills the same list.
    const int without_address = run([&] { draw_remote_page_notice(*frame_, page); }).VtxBuffer.Size;
    page.url = "https://example.test/";
    EXPECT_GT(run([&] { draw_remote_page_notice(*frame_, page); }).VtxBuffer.Size, without_address);
}

TEST(FormSeeding, ReseedReplacesThePanelsMap) {
    View view;
    // The form is nested in a column, so this reseeding has to search columns as the earlier test
    // has it search cards.
    view.blocks = {block(ColumnsBlock{{{block(FormBlock{"f", {Field{"x", "", "", "1"}}, ""})}}, {}})};
    FormValues values{{"old", "gone"}};
    reseed_plugin_form_values(view, values, true);
    // The old key is gone. One field takes two entries: its current value, and the plugin's value
    // that the next seeding compares with.
    EXPECT_EQ(values.size(), 2u);  // value and seed
    EXPECT_EQ(values[form_value_key("f", "x")], "1");
}

}  // namespace
}  // namespace vantoril::plugins::view
