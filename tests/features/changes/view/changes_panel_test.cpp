/*
 * Drives the changes panel, its history switch and the diff views through headless frames, and
 * checks what they request, paint, select and copy. Clicks are played as separate frames, button
 * down and then up at the same point, and the outcome is read from return values, from ImGui's
 * window list or from the vertices painted in a given colour. The views keep state between frames
 * under the key or id passed to them, so tests reuse one to see state kept and take a new one to
 * start fresh. Tests that resize the display set it back to 800 by 600 at their end.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

#include "features/changes/view/changes_panel.h"
#include "features/changes/view/split_diff_view.h"
#include "ui/input_events.h"
#include "ui/painters_headless.h"

namespace vantoril::git::view {
namespace {

using ui::testing::bounds_of;

class ChangesPanelHeadless : public ui::testing::HeadlessPainters {
protected:
    Listing listing() {
        Listing l;
        l.root = "/work/harbour";
        l.files = {{"tide.txt", " M", std::nullopt}, {"new.txt", "??", std::nullopt}, {"gone.txt", "D ", std::nullopt}};
        return l;
    }
};

TEST_F(ChangesPanelHeadless, SwitchStartsOnHistoryAndKeepsFileChanges) {
    // Starts as true so that the false expected below has to come from the draw call.
    bool chosen = true;
    run_frame([&](ImDrawList&) { chosen = draw_history_or_changes_toggle(*frame_, "w1", 0.0f); });
    EXPECT_FALSE(chosen);
    // Press and release on the right half of the bar.
    const ImVec2 on_changes(ui::testing::kOrigin + ui::testing::kContentWidth * 0.75f, ui::testing::kOrigin + 10.0f);
    run_frame([&](ImDrawList&) { draw_history_or_changes_toggle(*frame_, "w1", 0.0f); }, on_changes, true);
    // The button comes up over the same point, which completes the click; true stands for "File
    // changes".
    run_frame([&](ImDrawList&) { chosen = draw_history_or_changes_toggle(*frame_, "w1", 0.0f); }, on_changes, false);
    EXPECT_TRUE(chosen);
    // With no pointer on the bar, the choice can only come from what is kept for "w1".
    run_frame([&](ImDrawList&) { chosen = draw_history_or_changes_toggle(*frame_, "w1", 0.0f); });
    EXPECT_TRUE(chosen);
    run_frame([&](ImDrawList&) { chosen = draw_history_or_changes_toggle(*frame_, "w2", 0.0f); });
    EXPECT_FALSE(chosen) << "each workspace view has its own switch";
}

// Space or Enter chooses the segment that has the keyboard focus.
TEST_F(ChangesPanelHeadless, TheFocusedSegmentTakesSpaceAndEnter) {
    const ImVec2 on_changes(ui::testing::kOrigin + ui::testing::kContentWidth * 0.75f, ui::testing::kOrigin + 10.0f);
    for (const int key : {ui::key::SPACE, ui::key::ENTER}) {
        SCOPED_TRACE(key);
        // With this fourth argument the choice lives in the caller's variable, so the test can set
        // it back without touching the focus.
        bool changes = false;
        const auto draw = [&](ImVec2 at, bool down) {
            run_frame([&](ImDrawList&) { draw_history_or_changes_toggle(*frame_, "w1", 0.0f, changes); }, at, down);
        };
        // A click on "File changes" gives it the focus.
        draw(on_changes, false);
        draw(on_changes, true);
        draw(on_changes, false);
        ASSERT_TRUE(changes);
        // Back to history while "File changes" still has the focus; the idle frame after it shows
        // that focus alone does not choose.
        changes = false;
        draw(ImVec2(-1, -1), false);
        EXPECT_FALSE(changes) << "no key, no change";
        ImGui::GetIO().KeysDown[key] = true;
        draw(ImVec2(-1, -1), false);
        // Released again, so that the next key of the loop is tried on its own.
        ImGui::GetIO().KeysDown[key] = false;
        EXPECT_TRUE(changes);
    }
}

TEST_F(ChangesPanelHeadless, RowsAreTallerWhenNarrowAndTheClickedRowIsSelected) {
    struct Case {
        float screen_width, row_height;
    };
    // The two widths sit on either side of the limit: 700 still gets the 25-point rows of a wide
    // screen, 699 the 44-point ones.
    for (const Case& c : std::vector<Case>{{700.0f, 25.0f}, {699.0f, 44.0f}}) {
        ImGui::GetIO().DisplaySize = ImVec2(c.screen_width, 600);
        std::vector<std::optional<std::string>> asked;
        // Called without a file for the list alone and with a path for that file's text; `asked`
        // records the calls in order.
        const ListingSource source = [&](const std::optional<std::string>& file) {
            asked.push_back(file);
            Listing l = listing();
            if (file) l.text = "Untracked file \u00B7 new.txt\n\nx\n";
            return l;
        };
        // A key for each width ("rows-700", "rows-699") keeps the first case's selection out of
        // the second.
        const std::string key = "rows-" + std::to_string(static_cast<int>(c.screen_width));
        run_frame([&](ImDrawList&) { draw_git_changes_panel(*frame_, key, source); });
        EXPECT_EQ(asked.size(), 1u) << "no selection: one request";
        // The second row: below the repository name, one row down.
        float name_height = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        // One and a half rows below the name is the middle of the second row: 37.5 points down
        // with 25-point rows, 66 with 44-point ones.
        const ImVec2 second(60.0f, ui::testing::kOrigin + name_height + c.row_height * 1.5f);
        run_frame([&](ImDrawList&) { draw_git_changes_panel(*frame_, key, source); }, second, true);
        // Drops the requests of the press frame, so the two counted below belong to the release
        // frame: the list first, then the text of the file just selected.
        asked.clear();
        ImDrawList* painter = nullptr;
        run_frame([&](ImDrawList& p) {
            draw_git_changes_panel(*frame_, key, source);
            painter = &p;
        }, second, false);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1], "new.txt");
        // Off the rows, so the fill measured next marks the selection and not a hovered row.
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        run_frame([&](ImDrawList& p) {
            draw_git_changes_panel(*frame_, key, source);
            const ui::testing::Bounds fill = bounds_of(p, ui::Color32::rgb(0x28282C));
            EXPECT_NEAR(fill.bottom - fill.top, c.row_height, 0.5f) << c.screen_width;
        });
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    }
}

// At the smallest window the diff window of a clicked file ends above the
// notification strip, the panel's popup bottom, not at the screen's foot.
TEST_F(ChangesPanelHeadless, TheDiffWindowEndsAboveThePopupBottom) {
    struct Case {
        float popup_bottom, limit;
    };
    // With a popup bottom of 522 the window has to end by 522. Zero sets no such bound, which
    // leaves the display's height of 600.
    for (const Case& c : std::vector<Case>{{522.0f, 522.0f}, {0.0f, 600.0f}}) {
        ImGui::GetIO().DisplaySize = ImVec2(960, 600);
        const ListingSource source = [&](const std::optional<std::string>& file) {
            Listing l = listing();
            if (file) l.text = "Untracked file \u00B7 new.txt\n\nx\n";
            return l;
        };
        const std::string key = "strip-" + std::to_string(static_cast<int>(c.popup_bottom));
        run_frame([&](ImDrawList&) { draw_git_changes_panel(*frame_, key, source, c.popup_bottom); });
        float name_height = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        // At 960 points wide the rows are 25 high, so this is the middle of "new.txt", the second
        // row.
        const ImVec2 second(60.0f, ui::testing::kOrigin + name_height + 25.0f * 1.5f);
        run_frame([&](ImDrawList&) { draw_git_changes_panel(*frame_, key, source, c.popup_bottom); }, second, true);
        run_frame([&](ImDrawList&) { draw_git_changes_panel(*frame_, key, source, c.popup_bottom); }, second, false);
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        run_frame([&](ImDrawList&) { draw_git_changes_panel(*frame_, key, source, c.popup_bottom); });
        const ImGuiWindow* diff = nullptr;
        // Matched by the start of its name, because an id may follow the visible title.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).starts_with("File changes \u00B7 new.txt")) diff = w;
        ASSERT_NE(diff, nullptr) << c.popup_bottom;
        const float bottom = diff->Pos.y + diff->Size.y;
        EXPECT_LE(bottom, c.limit) << c.popup_bottom;
        // Together the two checks allow a bottom above 482 and up to 522 in the first case, and
        // above 560 and up to 600 in the second.
        EXPECT_GT(bottom, c.limit - 40.0f) << "the window takes the height it has; " << c.popup_bottom;
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    }
}

}  // namespace
}  // namespace vantoril::git::view

namespace vantoril::git::view {
namespace {

// The narrow view's header: the 44-point "×" at the right of the title's
// place closes it; a click on the title does not.
TEST_F(ChangesPanelHeadless, TheNarrowDiffViewClosesFromItsHeaderButton) {
    ImGui::GetIO().DisplaySize = ImVec2(600, 600);
    Listing shown = listing();
    shown.text = "@@ -1 +1 @@\n-a\n+b\n";
    const ImGuiWindow* popup = nullptr;
    auto frame_at = [&](ImVec2 pointer, bool down) {
        // Set anew for each frame, so the returned value tells what this frame's draw decided.
        bool open = true;
        run_frame([&](ImDrawList&) { open = draw_git_diff_modal(*frame_, 3, "tide.txt", shown); }, pointer, down);
        // ImGui keeps closed windows in its list; `Active` picks the one drawn in this frame.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).ends_with("3mobile-diff") && w->Active) popup = w;
        return open;
    };
    // Two idle frames let the new popup settle before its rectangle is read for the click points.
    frame_at(ImVec2(-1, -1), false);
    frame_at(ImVec2(-1, -1), false);
    ASSERT_NE(popup, nullptr);
    const ImVec2 top = popup->ContentRegionRect.Min;
    // The click points repeat the header's layout: the title takes the content width less 52, but
    // at least 80. A content width of 584 gives a title of 532, with the button after it and one
    // item spacing.
    const float title = std::max(popup->ContentRegionRect.GetWidth() - 52.0f, 80.0f);
    const ImVec2 on_title(top.x + title / 2, top.y + kDiffHeaderHeight / 2);
    // Two points inside the button's right and bottom edges, so a button smaller than the full
    // header height would miss the click.
    const ImVec2 on_close(top.x + title + ImGui::GetStyle().ItemSpacing.x + kDiffHeaderHeight - 2,
                          top.y + kDiffHeaderHeight - 2);
    struct Case {
        const char* name;
        ImVec2 at;
        bool stays_open;
    };
    // The title goes first because its click leaves the view open for the second case.
    for (const Case& c : {Case{"title", on_title, true}, Case{"close, near its far corner", on_close, false}}) {
        SCOPED_TRACE(c.name);
        // Pointer moved there, pressed, released: the view's answer is taken from the release
        // frame.
        frame_at(c.at, false);
        frame_at(c.at, true);
        EXPECT_EQ(frame_at(c.at, false), c.stays_open);
    }
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
}

// A diff line takes its colour from its first characters, file headers
// included; nothing fills behind it.
TEST_F(ChangesPanelHeadless, DiffLinesAreColouredByTheirFirstCharacters) {
    struct Case {
        const char* line;
        std::uint32_t ink;
    };
    // The lone "@" takes the plain colour, as a hunk line needs both signs. The "+++" and "---"
    // headers show that one leading sign is enough for the added and removed colours.
    for (const Case& c : std::vector<Case>{{"+low water", 0x00F5A0},
                                           {"-high water", 0xFF6A8A},
                                           {"+++ b/tide.txt", 0x00F5A0},
                                           {"--- a/tide.txt", 0xFF6A8A},
                                           {"@@ -1 +1 @@", 0x00EDFF},
                                           {"@", 0xF4F4F5},
                                           {" slack water", 0xF4F4F5},
                                           {"diff --git a/tide.txt b/tide.txt", 0xF4F4F5}}) {
        run_frame([&](ImDrawList& painter) {
            // Vertices already in the list are skipped, so the counts cover just this line.
            const int from = painter.VtxBuffer.Size;
            paint_diff_line(*frame_, c.line, 200.0f);
            EXPECT_GT(bounds_of(painter, ui::Color32::rgb(c.ink), from).count, 0) << c.line;
            // This is the fill that the split view puts behind the added cells, as measured in the
            // drag test below; here it must not appear.
            EXPECT_EQ(bounds_of(painter, ui::Color32::rgb(0x123024), from).count, 0) << c.line;
            EXPECT_EQ(bounds_of(painter, ui::Color32::rgb(0x37181C), from).count, 0) << c.line;
        });
    }
    // An empty line draws no glyph but keeps its row.
    run_frame([&](ImDrawList&) {
        // The cursor has to move down by one line height plus the item spacing even when nothing
        // is painted, or the rows below would slide up.
        const float top = ImGui::GetCursorScreenPos().y;
        paint_diff_line(*frame_, "", 200.0f);
        EXPECT_NEAR(ImGui::GetCursorScreenPos().y - top, diff_line_height(*frame_) + ImGui::GetStyle().ItemSpacing.y, 0.5f);
    });
}

// Only the rows of the range are drawn, each in its own colour; an end past
// the list stops at its last line.
TEST_F(ChangesPanelHeadless, DiffLinesDrawOnlyTheirRowRange) {
    const std::vector<std::string_view> lines{"+low water", "-high water", "@@ -1 +1 @@"};
    struct Case {
        std::size_t first, end;
        bool added, removed, hunk;
    };
    // The range is half open: {1, 3} draws the second and third lines, {2, 9} stops after the
    // third, and {1, 1} draws none.
    for (const Case& c : std::vector<Case>{{1, 3, false, true, true}, {0, 1, true, false, false},
                                           {2, 9, false, false, true}, {1, 1, false, false, false}}) {
        run_frame([&](ImDrawList& painter) {
            const int from = painter.VtxBuffer.Size;
            draw_diff_lines(*frame_, c.first, c.end, lines, 200.0f);
            EXPECT_EQ(bounds_of(painter, ui::Color32::rgb(0x00F5A0), from).count > 0, c.added) << c.first;
            EXPECT_EQ(bounds_of(painter, ui::Color32::rgb(0xFF6A8A), from).count > 0, c.removed) << c.first;
            EXPECT_EQ(bounds_of(painter, ui::Color32::rgb(0x00EDFF), from).count > 0, c.hunk) << c.first;
        });
    }
}

// The painter of the split view's row area, a child window of the test window
// of the view drawn under `view` (called inside the test window).
ImDrawList* split_rows_painter(unsigned view) {
    // GetID hashes from the current window's id stack, so the view's id has to be pushed just as
    // the view does it, and popped again to leave the stack balanced.
    ImGui::PushID(static_cast<int>(view));
    const ImGuiID id = ImGui::GetID("split-rows");
    ImGui::PopID();
    // A child window remembers the id it was begun with in `ChildId`. Null comes back when no such
    // child exists, for example before the view was first drawn.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ChildId == id) return w->DrawList;
    return nullptr;
}

// Each view's row area is its own, named by the view's id.
TEST_F(ChangesPanelHeadless, EachSplitViewHasItsOwnRowArea) {
    run_frame([&](ImDrawList&) {
        draw_split_diff(*frame_, 7, "@@ -1 +1 @@\n-a\n+b\n");
        draw_split_diff(*frame_, 8, "@@ -1 +1 @@\n-c\n+d\n");
        // Looked up inside the frame callback, where the test window is current and the ids come
        // out the same as in the draw calls.
        ImDrawList* first = split_rows_painter(7);
        ImDrawList* second = split_rows_painter(8);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
    });
}

// The parse is kept while the text stays; one changed character parses again.
TEST_F(ChangesPanelHeadless, TheSplitViewParsesADiffOnlyWhenItsTextChanges) {
    const std::string text = "@@ -1 +1 @@\n-a\n+b\n";
    // Nothing is kept for a view until its first draw.
    EXPECT_FALSE(read_diff_parse_cache(*frame_, 7));
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text); });
    const std::optional<DiffParseCache> first = read_diff_parse_cache(*frame_, 7);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->parsed);
    EXPECT_EQ(first->text, text);
    EXPECT_FALSE(first->parsed->empty());
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text); });
    // The same text in a second frame must give back the parse of the first one.
    EXPECT_EQ(read_diff_parse_cache(*frame_, 7)->parsed, first->parsed);
    // Of the same length as the first text, so a comparison of lengths alone would not notice the
    // change.
    const std::string changed = "@@ -1 +1 @@\n-a\n+c\n";
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, changed); });
    const std::optional<DiffParseCache> second = read_diff_parse_cache(*frame_, 7);
    ASSERT_TRUE(second);
    EXPECT_NE(second->parsed, first->parsed);
    EXPECT_EQ(second->text, changed);
}

TEST_F(ChangesPanelHeadless, DraggingOverCellsSelectsTheirTextAndCopyTakesIt) {
    // Two removed lines followed by two added ones make two rows, with the old text on the left
    // and the new on the right.
    const std::string text = "@@ -1,2 +1,2 @@\n-old line\n-second old\n+new words here\n+second new\n";
    const ui::Color32 selection{76, 35, 107, 107};
    ui::testing::Bounds after;
    run_frame([&](ImDrawList&) {
        draw_split_diff(*frame_, 7, text);
        ImDrawList* rows = split_rows_painter(7);
        ASSERT_NE(rows, nullptr);
        // The added cells' fill bounds both right-hand cells together: the top lies in the first
        // row and the bottom in the second.
        after = bounds_of(*rows, ui::Color32::rgb(0x123024));
        // No selection is painted before the drag.
        EXPECT_EQ(bounds_of(*rows, selection).count, 0);
    });
    ASSERT_GT(after.count, 0);
    // Two changed cells on the right, one above the other: press at the start of
    // the first cell's text and drag into the second before letting go.
    const float text_left = after.left + 4.0f + 40.0f;
    // A little inside the two ends of the bounds, so one point falls in the upper cell and the
    // other in the lower.
    const float first = after.top + 8.0f, second = after.bottom - 6.0f;
    // The steps are hover, press, drag with the button held, and release, one frame each; the
    // selection runs from the press point to where the button comes up.
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text); }, ImVec2(text_left + 0.5f, first), false);
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text); }, ImVec2(text_left + 0.5f, first), true);
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text); }, ImVec2(after.right - 1.0f, second), true);
    run_frame([&](ImDrawList&) {
        draw_split_diff(*frame_, 7, text);
        const ui::testing::Bounds painted = bounds_of(*split_rows_painter(7), selection);
        EXPECT_GT(painted.count, 0);
        EXPECT_GE(painted.left, after.left) << "only the right side is selected";
    }, ImVec2(after.right - 1.0f, second), false);
    // Emptied first, so the text found afterwards must come from this copy.
    ImGui::SetClipboardText("");
    // Ctrl+C arrives as a key event and a copy event. The empty queue checked below means the view
    // took both.
    frame_->input().push(ui::KeyEvent{ui::key::C, ui::mods::CTRL});
    frame_->input().push(ui::CopyEvent{});
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text); }, ImVec2(after.right - 1.0f, second), false);
    // The cells' text comes without its "+" signs, joined by a newline with none at the end.
    EXPECT_STREQ(ImGui::GetClipboardText(), "new words here\nsecond new");
    EXPECT_TRUE(frame_->input().empty()) << "the copy command is taken";
    // A new text drops the selection.
    ImGui::SetClipboardText("");
    frame_->input().push(ui::CopyEvent{});
    // One more line makes it a different text under the same view id, so the copy finds nothing
    // selected and the clipboard stays empty.
    run_frame([&](ImDrawList&) { draw_split_diff(*frame_, 7, text + "+third\n"); });
    EXPECT_STREQ(ImGui::GetClipboardText(), "");
    // Leaves the queue empty whether or not this copy event was taken.
    frame_->input().clear();
}

}  // namespace
}  // namespace vantoril::git::view
