// The transcript of a structured console drawn headless: wrap widths of the
// layouts, the rows a layout places, selection by pointer and its copy,
// Escape, Ctrl+F, the live chip and the tool-call expander.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "conversation/console_display.h"
#include "conversation/transcript_measure.h"
#include "ui/chrome_headless.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "desks/view/console_transcript.h"
#include "desks/view/transcript_rows.h"
#include "desks/view/transcript_text.h"

namespace vantoril::window::view {
namespace {

using conversation::Author;
using conversation::ConsoleEntry;
using conversation::ConsoleLayout;
using conversation::Panel;
using conversation::Severity;
using conversation::StructuredConsole;
using ui::testing::kOrigin;

// Builds a row the way the tests need it and turns it into an entry through console_entry_of.
// Every row belongs to turn 1, so rows of one test never differ by their turn.
ConsoleEntry entry(std::string id, Author author, Panel panel, std::string title, std::string output,
                   Severity severity = Severity::Neutral) {
    conversation::ConsoleRow r;
    r.id = std::move(id);
    r.author = author;
    r.panel = panel;
    r.title = std::move(title);
    r.output = std::move(output);
    r.severity = severity;
    r.turn = 1;
    return conversation::console_entry_of(std::move(r));
}

// Puts the entries into a fresh console directly, without the bookkeeping of the append functions:
// unread rows are not counted here. Both layout flags false means the Console layout.
StructuredConsole console_of(std::vector<ConsoleEntry> rows, ConsoleLayout layout) {
    StructuredConsole c = conversation::new_conversation_state();
    c.assistant_layout = layout == ConsoleLayout::Assistant;
    c.chat_layout = layout == ConsoleLayout::Chat;
    std::uint64_t seq = 0;
    for (ConsoleEntry& e : rows) {
        // Sequence numbers run from 1 in the order given, replacing whatever the entry carried, so
        // no two rows share one.
        e.key.sequence = ++seq;
        c.rows.push_back(std::move(e));
    }
    return c;
}

// The tests keep the console and draw it again and again, as its layout, scroll position and
// selection live in it and carry over from one frame to the next.
class ConsoleTranscriptViewTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        // Larger than the widest window used here, whose content alone is 2000 points wide.
        ImGui::GetIO().DisplaySize = ImVec2(2400, 900);
    }
    // One frame of the transcript `height` high at the window's content origin.
    void draw(StructuredConsole& c, ImVec2 pointer = ImVec2(-1, -1), bool down = false, float height = 400) {
        run_frame([&](ImDrawList&) { draw_console_transcript(c, *frame_, height); }, pointer, down);
        // Events pushed before a draw are seen by that draw only. A test that calls run_frame
        // itself has to clear them on its own.
        frame_->input().clear();
    }
    // Moves there, presses and releases in three frames. What the click changed may show in the
    // row layout only after one more draw, which the tests add where they need it.
    void click(StructuredConsole& c, ImVec2 at) {
        draw(c, at);
        draw(c, at, true);
        draw(c, at, false);
    }
    // The painter of the transcript's scroll area.
    const ImDrawList& transcript_painter() {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).starts_with("painters/")) return *window->DrawList;
        // The test is marked as failed, but a reference still has to be returned, so the first
        // window's painter stands in.
        ADD_FAILURE() << "no scroll area";
        return *GImGui->Windows.front()->DrawList;
    }
};

TEST_F(ConsoleTranscriptViewTest, TheAssistantColumnIsKeptBetween40And760PointsWide) {
    struct Case {
        float window_width;
        float wrap_width;
    };
    // The margin of kOrigin on both sides is added, so the content is exactly 2000 or 50 points
    // wide. The first is cut to 760, and the second is raised no further than 40.
    for (const Case k : {Case{2000 + 2 * kOrigin, 760}, Case{50 + 2 * kOrigin, 40}}) {
        window_size_ = ImVec2(k.window_width, 500);
        StructuredConsole c = console_of({entry("a", Author::Agent, Panel::Text, "", "hello there")}, ConsoleLayout::Assistant);
        draw(c);
        EXPECT_EQ(c.wrap_width, k.wrap_width);
        // The row must have been wrapped at the same width the console reports, or its lines would
        // not fit the column.
        EXPECT_EQ(c.rows[0].layout.measured_width, k.wrap_width);
    }
}

TEST_F(ConsoleTranscriptViewTest, ChatRowsTakeSeventyEightPercentAndTheUsersSitOnTheRight) {
    window_size_ = ImVec2(500 + 2 * kOrigin, 500);
    StructuredConsole c = console_of({entry("u", Author::User, Panel::Text, "", "from me"),
                                      entry("l", Author::Local, Panel::Text, "", "a note")},
                                     ConsoleLayout::Chat);
    draw(c);
    draw(c);
    // The bubbles are found by their fill, so these mixes must equal the ones the view paints
    // with.
    const ui::Color32 user_fill = ui::lerp_color_unmultiplied(ui::SURFACE_1, ui::ACCENT_VIOLET, 0.13f);
    const ui::Color32 local_fill = ui::lerp_color_unmultiplied(ui::SURFACE_1, ui::ACCENT_CYAN, 0.16f);
    const auto user = ui::testing::filled_rects(transcript_painter(), user_fill);
    const auto local = ui::testing::filled_rects(transcript_painter(), local_fill);
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(local.empty());
    // With 500 points the user's bubble starts at 110 and is 390 wide, which makes it end exactly
    // at the right edge. The local note has the same width but starts at the left.
    EXPECT_FLOAT_EQ(user.front().left, kOrigin + 0.22f * 500);
    EXPECT_FLOAT_EQ(user.front().right - user.front().left, 0.78f * 500);
    EXPECT_FLOAT_EQ(local.front().left, kOrigin);
    EXPECT_FLOAT_EQ(local.front().right - local.front().left, 0.78f * 500);
    // row_tops counts from the top of the content, and the bubble begins one point below its row's
    // top.
    EXPECT_FLOAT_EQ(local.front().top, kOrigin + c.row_tops[1] + 1);
}

TEST_F(ConsoleTranscriptViewTest, UnwrappedLinesWidenTheContentByTheirLongestLine) {
    StructuredConsole c = console_of({entry("a", Author::Agent, Panel::Command, "", std::string(300, 'x'))},
                                     ConsoleLayout::Console);
    c.wrap = false;
    draw(c);
    // The second frame is needed because ImGui reports the content size it measured in the frame
    // before.
    draw(c);
    const float char_width = measure_m_glyph_width(fonts_, {ui::FontFamily::Monospace, 13.0f});
    ImGuiWindow* area = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).starts_with("painters/")) area = window;
    ASSERT_NE(area, nullptr);
    // 300 characters of equal width plus 24 points of padding; a wrapped line would stay within
    // the window instead.
    EXPECT_NEAR(area->ContentSize.x, 300 * char_width + 24, 1.0f);  // the toolkit keeps whole points
    EXPECT_EQ(c.longest_line_chars, 300u);
}

TEST_F(ConsoleTranscriptViewTest, AnEmptyConsoleDrawsNoRowsAndChangesNothing) {
    StructuredConsole c = console_of({}, ConsoleLayout::Console);
    draw(c);
    // row_tops always holds one entry more than there are rows, the last being the total height.
    // With no rows only the zero is left.
    EXPECT_EQ(c.row_tops, std::vector<float>{0.0f});
    EXPECT_TRUE(c.following);
    EXPECT_FALSE(c.selection);
    EXPECT_FALSE(c.reading_anchor);
    EXPECT_EQ(transcript_painter().VtxBuffer.Size, 0);
}

TEST_F(ConsoleTranscriptViewTest, TheViewportAsksForAnotherFrameWhenItsLayoutChangedHeights) {
    StructuredConsole c = console_of({entry("a", Author::Agent, Panel::Command, "", "one"),
                                      entry("b", Author::Agent, Panel::Command, "", "two\nlines")},
                                     ConsoleLayout::Console);
    const float char_width = measure_m_glyph_width(fonts_, {ui::FontFamily::Monospace, 13.0f});
    const auto viewport = [&] {
        // The viewport is drawn by itself here, so a request for another frame can only come from
        // it.
        run_frame([&](ImDrawList&) { (void)draw_transcript_viewport(*frame_, c, 600.0f, char_width, 400.0f); });
        // Empty means that no frame was asked for, and a wait of zero means that the next one is
        // wanted at once.
        return repaint_.take_wait(std::chrono::steady_clock::now());
    };
    // Rows laid out for the first time: the frame drew them unsettled.
    EXPECT_EQ(viewport(), std::optional<std::chrono::steady_clock::duration>(std::chrono::steady_clock::duration::zero()));
    // Two rows give three entries: the top of each row and the end of the last.
    ASSERT_EQ(c.row_tops.size(), 3u);
    EXPECT_GT(c.row_tops[2], c.row_tops[1]);
    // Nothing changed since: no frame is asked for.
    EXPECT_FALSE(viewport());
}

TEST_F(ConsoleTranscriptViewTest, DraggingAcrossRowsSelectsAndTheCopyCommandCopiesIt) {
    StructuredConsole c = console_of({entry("r1", Author::Agent, Panel::Command, "", "first output"),
                                      entry("r2", Author::Agent, Panel::Command, "", "second output")},
                                     ConsoleLayout::Console);
    c.wrap = true;
    draw(c);
    // Each row: a header line and one output line, 18 points each; output text starts 4 points in.
    const float line1 = kOrigin + 18 + 9, line2 = kOrigin + 36 + 18 + 9;
    const float left = kOrigin + 4;
    // The pointer arrives a frame before the press, so that ImGui already counts the transcript as
    // hovered.
    draw(c, ImVec2(left + 1, line1));
    draw(c, ImVec2(left + 1, line1), true);
    ASSERT_TRUE(c.selection);
    // One point into the first glyph is nearest to the position before it, hence offset 0.
    EXPECT_EQ(c.selection->anchor, (conversation::SelectionEnd{"r1", 0}));
    draw(c, ImVec2(left + 300, line2), true);
    draw(c, ImVec2(left + 300, line2), false);
    // The drag ends far to the right of "second output", so the focus is held at the end of its 13
    // characters.
    EXPECT_EQ(c.selection->focus, (conversation::SelectionEnd{"r2", 13}));
    EXPECT_EQ(active_transcript_console(*frame_), c.uid);
    // The copy command puts the selected text on the clipboard.
    ImGui::SetClipboardText("");
    frame_->input().push(ui::KeyEvent{ui::key::C, ui::mods::CTRL});
    frame_->input().push(ui::CopyEvent{});
    run_frame([&](ImDrawList&) { draw_console_transcript(c, *frame_, 400); });
    // The rows are joined by a line break, and the header between them is not part of the copy.
    EXPECT_STREQ(ImGui::GetClipboardText(), "first output\nsecond output");
    frame_->input().clear();
    // Another transcript activated since then keeps this one from copying.
    remember_active_transcript(*frame_, c.uid + 1000);
    ImGui::SetClipboardText("");
    frame_->input().push(ui::CopyEvent{});
    run_frame([&](ImDrawList&) { draw_console_transcript(c, *frame_, 400); });
    EXPECT_STREQ(ImGui::GetClipboardText(), "");
    frame_->input().clear();
    // Escape, while the transcript has the keyboard, drops the selection.
    frame_->input().push(ui::KeyEvent{ui::key::ESCAPE, ui::mods::NONE});
    draw(c);
    EXPECT_FALSE(c.selection);
}

// A disabled transcript ignores the pointer: presses select nothing and a
// click on a group head's header opens nothing.
TEST_F(ConsoleTranscriptViewTest, ADisabledTranscriptIgnoresThePointer) {
    // Two neighbouring tool calls with the same title and outcome form a group, headed by the
    // first one, "h".
    StructuredConsole c = console_of({entry("h", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Ok),
                                      entry("m", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Ok)},
                                     ConsoleLayout::Console);
    const auto disabled = [&](ImVec2 at, bool down) {
        run_frame(
            [&](ImDrawList&) {
                // The disabled state has to be opened and closed within each frame, around the
                // transcript alone.
                ImGui::BeginDisabled(true);
                draw_console_transcript(c, *frame_, 400);
                ImGui::EndDisabled();
            },
            at, down);
    };
    const ImVec2 header(kOrigin + 200, kOrigin + 9);
    disabled(header, false);
    disabled(header, true);
    disabled(header, false);
    EXPECT_FALSE(c.selection);
    EXPECT_TRUE(c.expanded_tool_groups.empty());
    // The same click on the enabled transcript opens the group.
    click(c, header);
    EXPECT_TRUE(c.expanded_tool_groups.contains("h"));
}

TEST_F(ConsoleTranscriptViewTest, CtrlFOpensFindOnlyWithThePointerOverTheConsole) {
    StructuredConsole c = console_of({entry("a", Author::Agent, Panel::Text, "", "text")}, ConsoleLayout::Console);
    draw(c, ImVec2(kOrigin + 10, kOrigin + 10));
    frame_->input().push(ui::KeyEvent{70, ui::mods::CTRL});
    // The transcript is only 100 points high here and the pointer far below it, so the shortcut is
    // not meant for this console.
    draw(c, ImVec2(kOrigin + 10, 480), false, 100);
    EXPECT_FALSE(c.find_open);
    // The draw before has cleared the events, so the key is pushed again for the second try.
    frame_->input().push(ui::KeyEvent{70, ui::mods::CTRL});
    draw(c, ImVec2(kOrigin + 10, kOrigin + 10), false, 100);
    EXPECT_TRUE(c.find_open);
}

TEST_F(ConsoleTranscriptViewTest, TheLiveChipCountsUnreadRowsAndJumpsToTheNewest) {
    StructuredConsole c = console_of({entry("a", Author::Agent, Panel::Text, "", "text")}, ConsoleLayout::Console);
    // Rows that arrive while the view follows are not unread, so following is switched off before
    // any are added.
    c.following = false;
    for (int i = 0; i < 2; ++i) conversation::append_console_status_row(c, "Provider", "more", Severity::Neutral);
    c.rows.push_back(entry("call", Author::Agent, Panel::Tool, "functions.exec ls", "out"));
    c.rows.back().key.anchor = 99;
    // This row was pushed straight into the list, so its unread count is added by hand: 2 status
    // rows and 1 call make the 3 on the chip.
    c.unread += 1;
    ImVec2 min, max;
    int pink = 0;
    run_frame([&](ImDrawList& painter) {
        draw_console_layout_controls(c, *frame_);
        // The last item drawn is taken to be the chip; anything drawn after it would move the
        // click elsewhere.
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        pink = ui::testing::bounds_of(painter, ui::ACCENT_PINK).count;
    });
    EXPECT_GT(pink, 0);
    EXPECT_EQ(conversation::live_chip_label(c), "live \u00B7 3");
    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    // Hover, press and release at the chip's middle.
    for (const bool down : {false, true, false})
        run_frame([&](ImDrawList&) { draw_console_layout_controls(c, *frame_); }, centre, down);
    EXPECT_TRUE(c.following);
    EXPECT_EQ(c.unread, 0u);
    EXPECT_TRUE(c.scroll_to_newest);
    draw(c);
    // The request to scroll is used up by the next draw of the transcript. If it stayed set, the
    // reader could not scroll away again.
    EXPECT_FALSE(c.scroll_to_newest);
    // The newest row is a tool call, so the jump also leaves its group open.
    EXPECT_TRUE(c.expanded_tool_groups.contains("call"));
}

TEST_F(ConsoleTranscriptViewTest, TheExpanderOfAGroupHeadShowsItsCalls) {
    StructuredConsole c = console_of({entry("h", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Ok),
                                      entry("m1", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Ok),
                                      entry("m2", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Ok)},
                                     ConsoleLayout::Console);
    draw(c);
    EXPECT_TRUE(c.rows[1].hidden);
    // Hidden rows take no height, so the whole transcript is as tall as the head's one header
    // line.
    EXPECT_EQ(c.row_tops.back(), 18.0f);
    click(c, ImVec2(kOrigin + 200, kOrigin + 9));
    EXPECT_TRUE(c.expanded_tool_groups.contains("h"));
    // The click only records the group as expanded. Which rows are hidden is worked out again in
    // this draw.
    draw(c);
    EXPECT_FALSE(c.rows[1].hidden);
    EXPECT_FALSE(c.rows[2].hidden);
    // Each of the three calls now takes more than its header line, so the total exceeds 54.
    EXPECT_GT(c.row_tops.back(), 18.0f * 3);
}

TEST_F(ConsoleTranscriptViewTest, TheAssistantCopyButtonCopiesItsRowAndTheLabelOpensAToolGroup) {
    StructuredConsole c = console_of({entry("say", Author::Agent, Panel::Text, "", "the whole message"),
                                      entry("h", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Warn),
                                      entry("m", Author::Agent, Panel::Tool, "functions.exec ls", "out", Severity::Warn)},
                                     ConsoleLayout::Assistant);
    draw(c);
    // 380 points available: the column is the wrap width (340) plus 24, centred.
    const float column = 340 + 24, left = kOrigin + (380 - column) / 2, right = left + column;
    ImGui::SetClipboardText("");
    // The copy button is hit 24 points in from the column's right edge, in the middle of the first
    // line of 24 points.
    click(c, ImVec2(right - 24, kOrigin + 12));
    EXPECT_STREQ(ImGui::GetClipboardText(), "the whole message");
    // The group head's label line (two header lines) opens the group.
    EXPECT_TRUE(c.rows[2].hidden);
    // row_tops[1] is read at this moment, because the group's place depends on the height of the
    // message above it.
    click(c, ImVec2(left + 40, kOrigin + c.row_tops[1] + 12));
    EXPECT_TRUE(c.expanded_tool_groups.contains("h"));
    draw(c);
    EXPECT_FALSE(c.rows[2].hidden);
}

// A tool call that went well is still a card of the Assistant layout: folded
// to its label and status, and opened by its label to show what it returned.
TEST_F(ConsoleTranscriptViewTest, AQuietToolCallIsAFoldedAssistantCardThatOpensToItsResult) {
    StructuredConsole c = console_of({entry("say", Author::Agent, Panel::Text, "", "Listing the files."),
                                      entry("ls", Author::Agent, Panel::Tool, "List files", "a.txt b.txt", Severity::Ok),
                                      entry("done", Author::Agent, Panel::Text, "", "Done.")},
                                     ConsoleLayout::Assistant);
    c.rows[1].status = "completed";
    draw(c);
    // The distance between two neighbouring tops is the height of the row between them, here the
    // tool call's card.
    const float card = c.row_tops[2] - c.row_tops[1];
    EXPECT_EQ(card, 3 * 24.0f) << "label, status and spacing lines";
    // Folded, the card places no output line at all. Opening it has to bring the count to 1 and
    // make the card taller.
    EXPECT_EQ(c.rows[1].shown_output_lines, 0u);
    const float column = 340 + 24, left = kOrigin + (380 - column) / 2;
    click(c, ImVec2(left + 40, kOrigin + c.row_tops[1] + 12));
    EXPECT_TRUE(c.expanded_tool_groups.contains("ls"));
    draw(c);
    EXPECT_EQ(c.rows[1].shown_output_lines, 1u);
    EXPECT_GT(c.row_tops[2] - c.row_tops[1], card);
}

// A label longer than its line is cut, and hovering it shows the whole label.
TEST_F(ConsoleTranscriptViewTest, ALongAssistantLabelShowsWholeOnHover) {
    StructuredConsole c = console_of({entry("say", Author::Agent, Panel::Text, "", "hello")}, ConsoleLayout::Assistant);
    std::string name;
    // Gives a name of 170 characters without a space, far too long for one line of the column.
    for (int i = 0; i < 12; ++i) name += "Harbourmaster" + std::to_string(i);
    c.display_name = name;
    // The return type is spelled out because the two returns, a window pointer and nullptr, would
    // not agree on one.
    const auto tooltip = []() -> ImGuiWindow* {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with("##Tooltip") && w->Active) return w;
        return nullptr;
    };
    draw(c);
    const float column = 340 + 24, left = kOrigin + (380 - column) / 2;
    const ImVec2 on_label(left + 40, kOrigin + 12);
    // The hover is drawn twice, so the tooltip has a frame to appear in.
    draw(c, on_label);
    draw(c, on_label);
    ImGuiWindow* tip = tooltip();
    ASSERT_NE(tip, nullptr);
    int glyphs = 0;
    for (char ch : name) glyphs += ch != ' ';
    // ImGui draws a glyph as a quad of 4 vertices and none for a space, so the whole name needs at
    // least 680. The tooltip's own frame adds to that, hence the lower bound.
    EXPECT_GE(tip->DrawList->VtxBuffer.Size, 4 * glyphs) << "the hover text holds the whole label";
    // Away from the label there is no hover text.
    draw(c, ImVec2(left + 40, kOrigin + 30));
    EXPECT_EQ(tooltip(), nullptr);
}

TEST_F(ConsoleTranscriptViewTest, ALinkUnderThePointerShowsTheHand) {
    StructuredConsole c = console_of({entry("a", Author::Agent, Panel::Command, "", "open https://example.org/page now")},
                                     ConsoleLayout::Console);
    const float line = kOrigin + 18 + 9;
    // Two points into the line is the first letter of "open", which is not part of the link.
    draw(c, ImVec2(kOrigin + 4 + 2, line));
    draw(c, ImVec2(kOrigin + 4 + 2, line));
    EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    const float char_width = measure_m_glyph_width(fonts_, {ui::FontFamily::Monospace, 13.0f});
    // The address begins at the sixth character, after "open ", so ten character widths in lies
    // well inside it.
    draw(c, ImVec2(kOrigin + 4 + char_width * 10, line));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

TEST_F(ConsoleTranscriptViewTest, ScrollingUpStopsFollowingAndNewRowsCountAsUnread) {
    std::vector<ConsoleEntry> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(entry("r" + std::to_string(i), Author::Agent, Panel::Text, "", "row " + std::to_string(i)));
    StructuredConsole c = console_of(std::move(rows), ConsoleLayout::Console);
    // The wheel only scrolls the window under the pointer, so it stays over the transcript
    // throughout.
    const ImVec2 inside(kOrigin + 50, kOrigin + 100);
    draw(c, inside, false, 200);
    draw(c, inside, false, 200);
    // The furthest offset there is: the total height less the 200 points on view.
    const float bottom = c.row_tops.back() - 200;
    EXPECT_NEAR(c.scroll_offset, bottom, 1.0f);
    // The wheel moves the view up: it stops following and keeps its place as rows arrive.
    ImGui::GetIO().MouseWheel = 3.0f;
    draw(c, inside, false, 200);
    EXPECT_FALSE(c.following);
    const float kept = c.scroll_offset;
    EXPECT_LT(kept, bottom - 10);
    for (int i = 0; i < 3; ++i) conversation::append_console_status_row(c, "Provider", "more", Severity::Neutral);
    draw(c, inside, false, 200);
    draw(c, inside, false, 200);
    EXPECT_EQ(c.unread, 3u);
    // The new rows go below the reader, so the offset must not move even though the content grew.
    EXPECT_NEAR(c.scroll_offset, kept, 0.5f);
    // Scrolling back to the end follows again.
    ImGui::GetIO().MouseWheel = -100.0f;
    draw(c, inside, false, 200);
    EXPECT_TRUE(c.following);
    EXPECT_EQ(c.unread, 0u);
}

TEST_F(ConsoleTranscriptViewTest, ASwitchToAssistantKeepsTheReadersRowAtTheTop) {
    window_size_ = ImVec2(600 + 2 * kOrigin, 500);
    std::vector<ConsoleEntry> rows;
    // Each row holds 241 characters, enough to wrap at this width, so a change of layout moves
    // every line start.
    for (int i = 0; i < 30; ++i)
        rows.push_back(entry("r" + std::to_string(i), Author::Agent, Panel::Text, "",
                             std::string(40, 'a' + i % 26) + " " + std::string(200, 'b')));
    StructuredConsole c = console_of(std::move(rows), ConsoleLayout::Console);
    c.wrap = true;
    // Needed before the offset below can be chosen, as row_tops is filled by a draw.
    draw(c, ImVec2(-1, -1), false, 300);
    // The reader scrolled up to row 12.
    c.following = false;
    // Two lines of 18 points and 3 points more into row 12, so the top of the view cuts through a
    // wrapped line and not the row's start.
    c.scroll_offset = c.row_tops[12] + 18 * 2 + 3;
    // The offset was assigned directly and not scrolled to, so the anchor has to be recorded by
    // hand.
    conversation::record_reading_anchor(c);
    draw(c, ImVec2(-1, -1), false, 300);
    draw(c, ImVec2(-1, -1), false, 300);
    conversation::set_console_layout(c, ConsoleLayout::Assistant);
    ASSERT_EQ(c.reading_anchor->row_id, "r12");
    // Kept from before the redraw, as the character the reader was looking at. It is the same in
    // both layouts, whereas line numbers and heights are not.
    const std::uint64_t offset = *c.reading_anchor->offset;
    draw(c, ImVec2(-1, -1), false, 300);
    draw(c, ImVec2(-1, -1), false, 300);
    // The view's top lies in row 12, on the wrapped line holding the same character.
    const auto range = conversation::visible_row_range(c, c.scroll_offset, c.scroll_offset);
    ASSERT_EQ(c.rows[range.first + 1].id, "r12");
    const float into = c.scroll_offset - c.row_tops[range.first + 1];
    const auto line = static_cast<std::size_t>(into / 24) - 1;
    const auto& starts = c.rows[range.first + 1].layout.line_starts;
    ASSERT_LT(line, starts.size());
    // The line holds the character if it starts at or before it and the next line starts after it.
    // The last line has no next one, so its start alone decides.
    EXPECT_LE(starts[line], offset);
    EXPECT_TRUE(line + 1 == starts.size() || starts[line + 1] > offset)
        << "line " << line << " into " << into << " offset " << offset << " anchor " << c.reading_anchor->remainder
        << " starts " << ::testing::PrintToString(starts);
}

}  // namespace
}  // namespace vantoril::window::view
