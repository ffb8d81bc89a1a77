// The transcript's text helpers with the real fonts: find spans in a line,
// cut chips, visual lines of wrapped text and the activation keys.
#include <gtest/gtest.h>
#include <imgui.h>

#include <limits>
#include <string>
#include <vector>

#include "ui/chrome_headless.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "desks/view/transcript_text.h"

namespace vantoril::window::view {
namespace {

// Checks the transcript's text helpers against measured glyph widths, so that expected breaks
// follow from the loaded fonts and not from fixed pixel numbers. The layout tests compare the
// sections, rows and offsets that come back; the input tests push keys or pointer moves through
// the frame and look at what was consumed or reported. Two kinds of position appear side by side:
// offsets that count characters and line ranges that count UTF-8 bytes.
class TranscriptTextTest : public ui::testing::HeadlessPainters {
protected:
    const ui::FontSpec mono_{ui::FontFamily::Monospace, 13.0f};
};

// The characters of each section, with whether it is highlighted.
std::vector<std::pair<std::string, bool>> sections(const ui::Galley& g) {
    std::vector<std::pair<std::string, bool>> out;
    // A section counts as highlighted only when it has both the accent colour and the underline.
    for (const auto& s : g.sections) out.emplace_back(s.text, s.color == ui::ACCENT_CYAN && s.underline);
    return out;
}

TEST_F(TranscriptTextTest, OverlappingMatchesAreSkippedNotMerged) {
    const auto g = layout_line_with_find_matches(*frame_, "0123456789", 0, {{2, 5}, {4, 8}}, mono_, ui::TEXT);
    // Ranges are half-open, so {2, 5} covers "234". The second match begins at 4, inside the
    // first, and is dropped whole: its remainder, 5 to 7, stays plain.
    EXPECT_EQ(sections(g), (std::vector<std::pair<std::string, bool>>{{"01", false}, {"234", true}, {"56789", false}}));
}

TEST_F(TranscriptTextTest, AMatchFromAnEarlierLineHighlightsFromTheLinesStart) {
    // The line holds characters 10..19 of the row's text.
    const auto g = layout_line_with_find_matches(*frame_, "abcdefghij", 10, {{6, 13}}, mono_, ui::TEXT);
    // The match 6..13 is clipped to the line's start at 10 and then shifted by 10, which leaves
    // 0..3, "abc".
    EXPECT_EQ(sections(g), (std::vector<std::pair<std::string, bool>>{{"abc", true}, {"defghij", false}}));
}

TEST_F(TranscriptTextTest, ALineWithoutMatchesIsPlainText) {
    // The match at 20..30 lies past the ten characters of this line, so it must leave no trace in
    // the layout.
    const auto g = layout_line_with_find_matches(*frame_, "plain line", 0, {{20, 30}}, mono_, ui::TEXT);
    ui::LayoutJob job;
    job.sections.push_back({"plain line", mono_, ui::TEXT, false});
    const ui::Galley plain = ui::layout_text(job, fonts_);
    EXPECT_EQ(g.visible_text(), plain.visible_text());
    EXPECT_EQ(g.size.x, plain.size.x);
    ASSERT_EQ(g.sections.size(), 1u);
    EXPECT_FALSE(g.sections[0].underline);
}

TEST_F(TranscriptTextTest, AWideChipIsCutOnOneRowWithAnEllipsis) {
    const std::string text = "functions.exec rg --files --hidden src tests";
    const ui::Galley g = layout_truncated_chip(*frame_, text, ui::TEXT, 120);
    ASSERT_EQ(g.rows.size(), 1u);
    EXPECT_LE(g.size.x, 120.0f);
    std::string shown = g.visible_text();
    ASSERT_TRUE(shown.ends_with("\u2026"));
    // The ellipsis is one character but three bytes in UTF-8.
    shown.resize(shown.size() - 3);
    // The chip shows non-breaking spaces, two bytes each; they are turned back into plain ones so
    // that the rest can be compared with the start of the source text.
    for (std::size_t at; (at = shown.find("\u00A0")) != std::string::npos;) shown.replace(at, 2, " ");
    EXPECT_TRUE(text.starts_with(shown)) << shown;
    // Cut at any character: the row is filled to within a few glyphs of the width.
    EXPECT_GT(g.size.x, 120.0f - 3 * measure_glyph_width(fonts_, {ui::FontFamily::Proportional, 12.5f}, U'M'));
}

TEST_F(TranscriptTextTest, WrappedTextGivesEachVisualLineItsStart) {
    std::vector<std::uint64_t> starts;
    std::vector<std::pair<std::size_t, std::size_t>> bytes;
    const float m = measure_glyph_width(fonts_, mono_, U'M');
    wrap_text_lines_with_offsets("\u00E9bc def ghi\n\nlast\n", m * 8.5f, mono_, fonts_, starts, bytes);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 8, 12, 13}));
    EXPECT_EQ(bytes, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 9}, {9, 12}, {13, 13}, {14, 18}}));
    // With unlimited width only line feeds break. The vectors still hold the earlier result, so
    // the call must replace it.
    wrap_text_lines_with_offsets("one\ntwo", std::numeric_limits<float>::infinity(), mono_, fonts_, starts, bytes);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 4}));
}

// Offsets count characters; a final line feed opens no line; a word wider
// than the width is cut inside the word.
TEST_F(TranscriptTextTest, WrapOffsetsTable) {
    // The widths below are whole cells plus a half, so that rounding cannot decide whether the
    // last character fits.
    const float m = measure_glyph_width(fonts_, mono_, U'M');
    const float unlimited = std::numeric_limits<float>::infinity();
    using Bytes = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::string text;
        float width;
        std::vector<std::uint64_t> offsets;
        Bytes lines;
    };
    const Case cases[] = {
        {"", m * 8.5f, {0}, {{0, 0}}},
        {"", unlimited, {0}, {{0, 0}}},
        {"a\n", m * 8.5f, {0}, {{0, 1}}},
        {"a\n\nb", m * 8.5f, {0, 2, 3}, {{0, 1}, {2, 2}, {3, 4}}},
        {"\u00E9\u00E9\u00E9", m * 2.5f, {0, 2}, {{0, 4}, {4, 6}}},
        {"abcdefghij", m * 4.5f, {0, 4, 8}, {{0, 4}, {4, 8}, {8, 10}}},
        // A long word after a space starts its own row before it is cut.
        {"ab cdefghij", m * 4.5f, {0, 3, 7}, {{0, 3}, {3, 7}, {7, 11}}},
        {"abcdefghij", unlimited, {0}, {{0, 10}}},
    };
    for (const Case& c : cases) {
        // The outputs start with stale values, which shows that each call overwrites them, also
        // for empty text.
        std::vector<std::uint64_t> offsets = {99};
        Bytes lines = {{9, 9}};
        wrap_text_lines_with_offsets(c.text, c.width, mono_, fonts_, offsets, lines);
        EXPECT_EQ(offsets, c.offsets) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST_F(TranscriptTextTest, ActivationTakesEnterBeforeSpaceAndNeverWithCtrl) {
    // Space is queued first, so taking Enter shows that the key decides and not the order of
    // arrival.
    frame_->input().push(ui::KeyEvent{ui::key::SPACE, ui::mods::NONE});
    frame_->input().push(ui::KeyEvent{ui::key::ENTER, ui::mods::NONE});
    EXPECT_TRUE(consume_activation_keys(*frame_));
    // One call takes one key: the space stays queued for whoever reads next.
    ASSERT_EQ(frame_->input().events().size(), 1u);
    EXPECT_EQ(std::get<ui::KeyEvent>(frame_->input().events()[0]).key, ui::key::SPACE);
    // The leftover space has to go, or the next call would find it and return true.
    frame_->input().clear();
    frame_->input().push(ui::KeyEvent{ui::key::ENTER, ui::mods::CTRL});
    EXPECT_FALSE(consume_activation_keys(*frame_));
}

// A wheel scrolls; a moving pointer scrolls only while a finger is down.
TEST_F(TranscriptTextTest, ScrollInputIsTheWheelOrAMovingTouch) {
    struct Case {
        bool touching;
        bool moves;
        float wheel;
        bool scrolls;
    };
    for (const Case c : {Case{false, false, 0.0f, false}, Case{false, true, 0.0f, false},
                         Case{false, false, -1.0f, true}, Case{true, false, 0.0f, false},
                         Case{true, true, 0.0f, true}}) {
        frame_->set_touching(c.touching);
        // This frame parks the pointer at the start position, so the next frame sees a movement of
        // exactly 0 or 40 points.
        run_frame([](ImDrawList&) {}, ImVec2(100, 100));
        // Dear ImGui clears the wheel when a frame ends, so it is set between the two frames; set
        // before the first, it would be lost.
        ImGui::GetIO().MouseWheel = c.wheel;
        bool scrolled = false;
        run_frame([&](ImDrawList&) { scrolled = scroll_input_this_frame(*frame_); },
                  c.moves ? ImVec2(100, 140) : ImVec2(100, 100));
        EXPECT_EQ(scrolled, c.scrolls) << c.touching << c.moves << c.wheel;
    }
}

}  // namespace
}  // namespace vantoril::window::view
