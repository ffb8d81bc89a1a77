// The card pieces drawn headless: the manager snapshot gauge's warning and
// the section heading's fading line across the row.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/painters_headless.h"
#include "ui/palette.h"
#include "desks/view/agent_row_pieces.h"

namespace vantoril::window::view {
namespace {

class AgentRowPiecesTest : public ui::testing::HeadlessPainters {
protected:
    // Returns the text that `body` draws in one frame, taken from ImGui's log, so tests can
    // compare words and not pixels.
    std::string logged(const std::function<void()>& body) {
        std::string out;
        run_frame([&](ImDrawList&) {
            ImGui::LogToBuffer();
            body();
            // Copied before `LogFinish`, which empties the buffer.
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
};

TEST_F(AgentRowPiecesTest, SnapshotGaugeWarnsOnlyPastThreeQuarters) {
    // Three quarters of this limit is 6,242,304 bytes. The first call, at 6,291,457, is past it
    // and warns; the second sits exactly on it and does not.
    constexpr std::uint64_t limit = 8'323'072;
    std::string text = logged([&] { draw_manager_snapshot_gauge(*frame_, 6'291'457, limit, false); });
    EXPECT_NE(text.find("snapshot \u00B7 Manager snapshot: 6291457 / 8323072 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("headroom low"), std::string::npos) << text;
    text = logged([&] { draw_manager_snapshot_gauge(*frame_, 6'242'304, limit, false); });
    EXPECT_EQ(text.find("headroom low"), std::string::npos) << text;
    // Well past three quarters, but with the last argument true the gauge gives the last saved
    // size and leaves the warning out.
    text = logged([&] { draw_manager_snapshot_gauge(*frame_, 8'000'000, limit, true); });
    EXPECT_NE(text.find("last saved 8000000 / 8323072 bytes; update pending"), std::string::npos) << text;
    EXPECT_EQ(text.find("headroom low"), std::string::npos) << text;
}

// The warning stands in the gauge's own row: the gauge is as high with it as without.
TEST_F(AgentRowPiecesTest, SnapshotGaugeWarningSharesTheGaugesRow) {
    constexpr std::uint64_t limit = 8'323'072;
    auto advance = [&](std::uint64_t bytes) {
        float moved = 0, warning_top = -1, top = 0;
        run_frame([&](ImDrawList&) {
            top = ImGui::GetCursorPosY();
            draw_manager_snapshot_gauge(*frame_, bytes, limit, false);
            moved = ImGui::GetCursorPosY() - top;
            // The rectangle is that of the last item drawn, in screen coordinates. Taking off the
            // window's position and adding the scroll puts it in the same space as
            // `GetCursorPosY`, so `top` can be subtracted.
            warning_top = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        });
        return std::pair{moved, warning_top - top};
    };
    const auto [with_warning, warning_at] = advance(6'291'457);
    // The second value is ignored: below the threshold no warning is drawn, so the last item is a
    // different one.
    const auto [without, unused] = advance(6'242'304);
    (void)unused;
    EXPECT_NEAR(with_warning, without, 2.0f) << "no second line";
    EXPECT_LT(warning_at, 10.0f) << "the warning starts in the gauge's row";
}

}  // namespace
}  // namespace vantoril::window::view
