// A plugin panel's terminal block drawn headless, on real pseudo terminals:
// the terminal survives from frame to frame, a start failure is drawn in
// place in light red, and a short block is drawn 80 points high.
#include "features/plugins/view/plugin_terminal_block.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugin_frame_test.h"
#include "support/files.h"
#include "support/wait.h"
#include "features/plugins/plugin_tables.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::plugins::view {
namespace {

namespace fs = std::filesystem;

// Every test draws through run() and then checks three kinds of trace: how far the layout moved,
// what the blocks reported in used_, and the colours of the vertices left in the window's draw
// list.
class TerminalBlockTest : public PluginFrameTest {
protected:
    void SetUp() override {
        open_context(ImVec2(800, 1200));
        frame_ = std::make_unique<ui::Frame>(repaint_, fonts_, memory_);
    }
    // The registry is emptied before the base class tears down, because the members of this class
    // would otherwise outlive that step.
    void TearDown() override {
        terminals_.clear();
        PluginFrameTest::TearDown();
    }

    // One frame of `body`; how far it moved the layout down, and its painter.
    float run(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 1200));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Taken after Begin, so the window's own padding is not counted in the advance.
        const float top = ImGui::GetCursorPosY();
        body();
        const float advance = ImGui::GetCursorPosY() - top;
        // The list belongs to the ImGui window and is reset when that window begins again, so
        // painted_width() describes only the latest run().
        painter_ = ImGui::GetWindowDrawList();
        ImGui::End();
        ImGui::EndFrame();
        return advance;
    }

    // Draws one block in a frame of its own. used_ is cleared first and so holds this frame's
    // report alone, while terminals_ and selections_ carry over between calls. The 5 and 9 are the
    // leading parts of the keys the tests look up.
    float draw(const fs::path& folder, const std::string& name, std::vector<std::string> args, float height) {
        used_.clear();
        TerminalBlockContext context{terminals_, selections_, 5, 9, folder, used_};
        return run([&] { draw_plugin_terminal_block(*frame_, context, name, "/bin/sh", args, height); });
    }

    // The width of what was painted in `c`, or 0.
    float painted_width(ui::Color32 c) const {
        const ImU32 want = ui::to_toolkit_color(c);
        // The extremes start reversed, so the first match sets both and no match leaves right
        // below left, which gives 0. Matches at x 10 and 90 give 80.
        float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
        for (const ImDrawVert& v : painter_->VtxBuffer) {
            // The match is exact: a vertex with the same hue but another alpha is skipped.
            if (v.col != want) continue;
            left = std::min(left, v.pos.x);
            right = std::max(right, v.pos.x);
        }
        return right > left ? right - left : 0.0f;
    }

    test::TempDir folder_;
    PluginTerminalRegistry terminals_;
    std::map<PluginTerminalKey, terminal::TerminalSelection> selections_;
    // One entry per block drawn: its name and its terminal's id, or nullopt when the start failed.
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> used_;
};

// With exec, sleep takes the shell's place, so a single silent process stays alive while the
// frames are drawn.
const std::vector<std::string> kWaiting = {"-c", "exec sleep 30"};

TEST_F(TerminalBlockTest, TheSameBlockInTwoFramesKeepsOneTerminal) {
    draw(folder_.path(), "log", kWaiting, 200);
    ASSERT_EQ(used_.size(), 1u);
    ASSERT_TRUE(used_[0].second);
    const std::uint64_t first = *used_[0].second;
    draw(folder_.path(), "log", kWaiting, 200);
    ASSERT_EQ(used_.size(), 1u);
    EXPECT_EQ(used_[0], (std::pair<std::string, std::optional<std::uint64_t>>{"log", first}));
    EXPECT_EQ(terminals_.size(), 1u);
    // Other arguments start another process under the same name.
    draw(folder_.path(), "log", {"-c", "exec sleep 31"}, 200);
    ASSERT_TRUE(used_[0].second);
    EXPECT_NE(*used_[0].second, first);
    EXPECT_EQ(terminals_.size(), 1u);
    // A running terminal shows no failure.
    EXPECT_EQ(painted_width(kTerminalBlockErrorText), 0.0f);
}

// Both blocks share one frame, which draw() cannot do since it takes a single folder, so run() is
// called directly.
TEST_F(TerminalBlockTest, AStartFailureIsDrawnInPlaceAndTheNextBlockStillDraws) {
    const fs::path missing = fs::path(folder_.path()) / "missing";
    used_.clear();
    TerminalBlockContext broken{terminals_, selections_, 5, 9, missing, used_};
    TerminalBlockContext working{terminals_, selections_, 5, 9, folder_.path(), used_};
    run([&] {
        draw_plugin_terminal_block(*frame_, broken, "x", "/bin/sh", kWaiting, 200);
        draw_plugin_terminal_block(*frame_, working, "y", "/bin/sh", kWaiting, 200);
    });
    ASSERT_EQ(used_.size(), 2u);
    EXPECT_EQ(used_[0], (std::pair<std::string, std::optional<std::uint64_t>>{"x", std::nullopt}));
    EXPECT_EQ(used_[1].first, "y");
    EXPECT_TRUE(used_[1].second);
    // A failed start leaves no entry behind in the registry.
    EXPECT_EQ(terminals_.count({5, 9, "x"}), 0u);
    const std::string line = "terminal x: Project folder does not exist";
    // Text is recognised by its width, not its letters; the tolerance covers the gap between glyph
    // edges and the measured advance.
    EXPECT_NEAR(painted_width(kTerminalBlockErrorText), ImGui::CalcTextSize(line.c_str()).x, 2.0f);
}

// A terminal whose program ended says so under its screen, in the drawing's
// own words: only a start failure carries the terminal's name.
TEST_F(TerminalBlockTest, AnEndedTerminalSaysItIsNotRunning) {
    const std::vector<std::string> ends = {"-c", "exit 0"};
    draw(folder_.path(), "done", ends, 200);
    ASSERT_EQ(terminals_.count({5, 9, "done"}), 1u);
    // The exit shows up through polling, so the wait polls on each try. The check above makes at()
    // sure to find the key.
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        poll_plugin_terminals(terminals_);
        return terminals_.at({5, 9, "done"}).session->exit_text.has_value();
    }));
    // Drawing again with the same arguments shows the ended terminal instead of starting a new
    // one.
    draw(folder_.path(), "done", ends, 200);
    EXPECT_NEAR(painted_width(kTerminalBlockErrorText), ImGui::CalcTextSize("terminal is not running").x, 2.0f);
}

TEST_F(TerminalBlockTest, AShortBlockIsDrawnEightyPointsHigh) {
    const float at_80 = draw(folder_.path(), "log", kWaiting, 80);
    EXPECT_EQ(draw(folder_.path(), "log", kWaiting, 40), at_80);
    EXPECT_EQ(draw(folder_.path(), "log", kWaiting, std::nanf("")), at_80);
    // Subtracting the two advances cancels any fixed spacing around the block, leaving 200 - 80 =
    // 120.
    EXPECT_NEAR(draw(folder_.path(), "log", kWaiting, 200) - at_80, 120.0f, 1.0f);
}

TEST_F(TerminalBlockTest, ShowingAKeyWithNoTerminalDrawsNothingAndSaysItIsNotRunning) {
    draw(folder_.path(), "log", kWaiting, 200);
    ASSERT_EQ(terminals_.count({5, 9, "log"}), 1u);
    struct Case {
        PluginTerminalKey key;
        std::optional<std::string> answer;
    };
    // Each failing key differs from the running one in a single part, so every part must take part
    // in the lookup, and the name is case-sensitive.
    const Case cases[] = {
        {{5, 9, "log"}, std::nullopt},
        {{5, 8, "log"}, "terminal is not running"},
        {{6, 9, "log"}, "terminal is not running"},
        {{5, 9, "Log"}, "terminal is not running"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> answer;
        // Indexing selections_ creates an empty selection for a key that has none, so the missing
        // terminals get a valid reference too.
        const float advance = run([&] { answer = show_plugin_terminal(*frame_, terminals_, c.key, 200, selections_[c.key]); });
        EXPECT_EQ(answer, c.answer) << c.key.plugin << " " << c.key.name;
        EXPECT_EQ(advance > 0.0f, !c.answer) << c.key.plugin << " " << c.key.name;
    }
}

// Needs no ImGui frame: the height rule is a plain function. 40 and -5 rise to 80, while 260
// passes through unchanged.
TEST(TerminalBlockHeight, AtLeastEightyAndANonNumberCountsAsEighty) {
    struct Case {
        float requested;
        float drawn;
    };
    for (const Case& c : {Case{40, 80}, Case{80, 80}, Case{260, 260}, Case{-5, 80},
                          Case{std::numeric_limits<float>::quiet_NaN(), 80}})
        EXPECT_EQ(terminal_block_height(c.requested), c.drawn) << c.requested;
}

}  // namespace
}  // namespace vantoril::plugins::view
