// The terminal inspector drawn headless: which of a Claude Code terminal's
// conversation controls a click reaches, and its close tab.
#include "desks/view/terminal_desk_content.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>

#include "core/inspector_card.h"
#include "terminal/terminal.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

// Draws the terminal inspector in a fixed rectangle and tests it from outside, by clicking points
// and reading the actions the release frame returns. The fixture keeps one model whose pointers
// lead to its own draft fields; a test changes the model or the chooser, then sweeps clicks over
// the content to learn whether a control can be reached. Other tests read Dear ImGui's window list
// and vertex buffers after drawing, to check that content fits its panel and how large text comes
// out. Coordinates in the tests are derived from this rectangle.
constexpr ui::Rect kArea{60.0f, 0.0f, 560.0f, 600.0f};

class TerminalDeskContentViewTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(800, 700);
        window_size_ = ImVec2(1, 1);  // the panel is a window of its own: nothing lies over it
    }

    // One drawn frame; the default pointer lies outside the display, so nothing is hovered.
    TerminalDeskContentActions frame(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        TerminalDeskContentActions actions;
        run_frame([&](ImDrawList&) { actions = draw_terminal_desk_content(*frame_, kArea, model); }, pointer, down);
        return actions;
    }
    // Pointer down in one frame, up in the next: what the release reported.
    TerminalDeskContentActions click(ImVec2 at) {
        // The button is up in this frame, so the next one is a fresh press at a place the pointer
        // already rests on.
        frame(at, false);
        frame(at, true);
        // Only the release frame's actions are kept, because a button reports its click when the
        // pointer is let go over it.
        TerminalDeskContentActions released = frame(at, false);
        frame();
        // A click may have opened a list; with no reference window this closes every popup, so
        // that none covers the next point of a sweep.
        ImGui::ClosePopupsOverWindow(nullptr, false);
        return released;
    }
    // Clicks down two columns of the content until `reached` holds.
    bool reachable(const std::function<bool(const TerminalDeskContentActions&)>& reached) {
        // The columns stand at x 105 and 210, with y from 20 to 595 in steps of 5: 232 clicks of
        // four frames each when nothing is found. A false answer therefore means that no point on
        // these two columns reported the action, and a control moved off both of them would be
        // missed.
        for (float x : {kArea.left + 45.0f, kArea.left + 150.0f})
            for (float y = kArea.top + 20.0f; y < kArea.bottom; y += 5.0f)
                if (reached(click(ImVec2(x, y)))) return true;
        return false;
    }

    // The fields pointed to are declared after the model and not yet constructed when this runs,
    // so only their addresses may be taken here, never their values.
    TerminalDeskContentModel model = [this] {
        TerminalDeskContentModel m;
        m.name = "Claude desk";
        m.rename_draft = &rename;
        m.account = &account;
        m.activity = &activity;
        m.line = &line;
        m.captured = &captured;
        m.chooser = &chooser;
        m.desk = DeskId{7};
        m.provider = providers::ProviderCli::ClaudeCode;
        m.history_id = 41;
        return m;
    }();
    std::optional<std::string> rename;
    std::optional<std::uint64_t> account;
    std::string activity, line;
    bool captured = false;
    std::optional<ConversationChooser> chooser;
};

TEST_F(TerminalDeskContentViewTest, OnlyAStoppedClaudeTerminalWithAHistoryOffersTheMove) {
    struct Case {
        const char* why;
        std::optional<providers::ProviderCli> provider;
        bool exited;
        std::uint64_t history;
        bool offered;
    } cases[] = {
        {"stopped Claude Code terminal", providers::ProviderCli::ClaudeCode, true, 41, true},
        {"running", providers::ProviderCli::ClaudeCode, false, 41, false},
        {"no history id", providers::ProviderCli::ClaudeCode, true, 0, false},
        {"another provider", providers::ProviderCli::Codex, true, 41, false},
        {"a plain program", std::nullopt, true, 41, false},
    };
    for (const Case& c : cases) {
        // The model lives through the whole loop, so each row sets all three conditions, or one
        // row's state would leak into the next.
        model.provider = c.provider;
        model.exit_text = c.exited ? std::optional<std::string>("exit code 0") : std::nullopt;
        model.history_id = c.history;
        // The chooser stays empty in this test, so a terminal that qualifies shows the list button
        // and not a list.
        EXPECT_EQ(reachable([](const auto& a) { return a.list_conversations; }), c.offered) << c.why;
    }
}

TEST_F(TerminalDeskContentViewTest, MoveItHereWaitsForAChoiceAndCancelIsAlwaysThere) {
    model.exit_text = "exit code 0";
    agents::WorkspaceClaudeConversation listed;
    listed.summary.session_id = "0123abcd-0000-4000-8000-0123456789ab";
    listed.summary.title = "fix the build";
    struct Case {
        std::size_t entries;
        std::optional<std::size_t> chosen;
        bool move;
    } cases[] = {
        {1, std::nullopt, false},
        {1, 0, true},
        {1, 3, false},  // no longer listed
        {0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The chooser carries the model's own desk number, 7; with another one the list would be
        // taken for another terminal's and the button would come back.
        chooser = ConversationChooser{DeskId{7}, std::vector<agents::WorkspaceClaudeConversation>(c.entries, listed),
                                      c.chosen};
        // Index 3 in a list of one entry is handled like no choice at all: the move stays out of
        // reach.
        EXPECT_EQ(reachable([](const auto& a) { return a.adopt; }), c.move) << c.entries << c.chosen.has_value();
        // This holds for the row without entries too, so an empty list can still be dismissed.
        EXPECT_TRUE(reachable([](const auto& a) { return a.adoption_cancel; }));
        EXPECT_FALSE(reachable([](const auto& a) { return a.list_conversations; })) << "the list replaces the button";
    }
}

// A stopped terminal's exit text that wraps leaves the line field whole
// under it: the panel's content ends inside the panel.
TEST_F(TerminalDeskContentViewTest, AStoppedTerminalsLineStaysWholeUnderALongExitText) {
    for (const char* exit : {"code 0", "terminated by signal 15 after the person stopped it from its desk; the provider's "
                                       "sign-in had not finished and the terminal's history is kept for a restart"}) {
        SCOPED_TRACE(exit);
        model.exit_text = exit;
        frame();
        // Dear ImGui lays out partly from sizes measured in the frame before, so the second frame
        // is the one to judge.
        frame();
        int panels = 0;
        for (ImGuiWindow* window : GImGui->Windows) {
            // A child window's name begins with its parent's, so the search finds the panel
            // together with the child windows inside it.
            if (!window->Active || std::string_view(window->Name).find("##desk-panel") == std::string_view::npos) continue;
            ++panels;
            // CursorMaxPos is the farthest point the content reached; half a point is left for
            // rounding.
            EXPECT_LE(window->DC.CursorMaxPos.y, window->InnerRect.Max.y + 0.5f) << window->Name;
        }
        // Without this count the test would pass with nothing checked if no window carried the
        // name.
        EXPECT_GT(panels, 0);
    }
}

// The tallest glyph of the widest text drawn in `color`: the painter's
// vertices of that colour taken in runs, one run per text, four per glyph.
float tallest_glyph_of_widest_text(const ImDrawList& painter, ImU32 color) {
    float best_width = 0, best_glyph = 0;
    int i = 0;
    const int n = painter.VtxBuffer.Size;
    while (i < n) {
        if (painter.VtxBuffer[i].col != color) {
            ++i;
            continue;
        }
        // The bounds start inverted so that the first vertex sets both; lowest() is needed because
        // min() is the smallest positive float.
        float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
        float glyph = 0;
        const int start = i;
        for (; i < n && painter.VtxBuffer[i].col == color; ++i) {
            left = std::min(left, painter.VtxBuffer[i].pos.x);
            right = std::max(right, painter.VtxBuffer[i].pos.x);
        }
        // Each glyph is a quad of four vertices: a run of 12 from index 0 gives quads at 0, 4 and
        // 8. The bound leaves out an incomplete group at the end.
        for (int q = start; q + 3 < i; q += 4) {
            float top = painter.VtxBuffer[q].pos.y, bottom = top;
            for (int k = 1; k < 4; ++k) {
                top = std::min(top, painter.VtxBuffer[q + k].pos.y);
                bottom = std::max(bottom, painter.VtxBuffer[q + k].pos.y);
            }
            glyph = std::max(glyph, bottom - top);
        }
        // Width picks the text and height is only carried along, so a tall but narrow text does
        // not win. If the colour is never found the result stays 0.
        if (right - left > best_width) {
            best_width = right - left;
            best_glyph = glyph;
        }
    }
    return best_glyph;
}

// The hint over the screen is small grey text: its glyphs are smaller than
// those of the body text of the desk.
TEST_F(TerminalDeskContentViewTest, TheScreenHintIsSmallGreyText) {
    model.provider = std::nullopt;
    frame();
    frame();
    float small = 0, body = 0;
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active || std::string_view(window->Name).find("inspector-bounded-content") == std::string_view::npos)
            continue;
        small = tallest_glyph_of_widest_text(*window->DrawList, ui::to_toolkit_color(ui::TEXT_MUTED));
        body = tallest_glyph_of_widest_text(*window->DrawList, ImGui::GetColorU32(ImGuiCol_Text));
    }
    // A result of 0 means the colour was not drawn; without this check a missing hint would pass
    // the comparison below.
    ASSERT_GT(small, 0.0f);
    ASSERT_GT(body, 0.0f);
    // The margin keeps a tiny difference from passing: with body glyphs 10 points high the hint's
    // must stay under 9.2.
    EXPECT_LT(small, body * 0.92f) << "hint " << small << ", body " << body;
}

TEST_F(TerminalDeskContentViewTest, TheCloseTabSitsBesideThePanel) {
    const ui::Rect tab = close_tab_rect({kArea.left, kArea.top});
    EXPECT_EQ(tab.left, kArea.left - 37.0f);
    EXPECT_EQ(tab.top, kArea.top + 18.0f);
    // The tab spans from x 23, outside the panel's left edge at 60, so this click also shows that
    // input is taken there.
    EXPECT_TRUE(click(ImVec2(tab.center().x, tab.center().y)).close);
    // At x 10 the pointer is 13 points left of the tab at the same height, so only the horizontal
    // miss is tested.
    EXPECT_FALSE(click(ImVec2(kArea.left - 50.0f, tab.center().y)).close);
}

TEST(TerminalHistoryNote, NamesTheHistoryId) {
    EXPECT_EQ(terminal_history_note(41),
              "History belongs to this terminal (ID 41). Switching accounts keeps its conversations and memory.");
}

}  // namespace
}  // namespace vantoril::window::view
