// A delivery row drawn headless in a narrow page: a long label and error are
// cut to the row's width, the button stays inside it, and the pointer over
// the cut text shows the whole of it.
#include "features/tasks/view/delivery_queue_rows.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

// Draws a delivery row through the headless painters and judges it by what ImGui reports
// afterwards: the last item's rectangle, the tooltip window, the status string and a count of
// action calls. Both tests are tables of cases that share one ImGui context, so each case starts
// with the pointer away from the row. Positions learned in those first frames are then used to
// replay frames with the pointer on the row, since hovering and clicking in ImGui take more than
// one frame.
class DeliveryQueueRowView : public ui::testing::HeadlessPainters {};

TEST_F(DeliveryQueueRowView, ALongRowIsCutToItsWidthAndShowsItsTextOnHover) {
    window_size_ = ImVec2(360, 200);
    struct Case {
        const char* name;
        std::string label;
        std::optional<std::string> error;
        bool cut;
    };
    const Case cases[] = {
        {"short", "Codex 7 \u00b7 message \u00b7 sent", std::nullopt, false},
        {"a long error", "Codex 7 \u00b7 message \u00b7 failed",
         std::string("The agent's provider refused the delivery because its session was replaced by a newer one "
                     "after the account switched"),
         true},
        {"a long label", std::string(120, 'w') + " \u00b7 message \u00b7 queued", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRow row;
        row.label = c.label;
        row.error = c.error;
        row.button = DeliveryRowButton{"Cancel", true, std::nullopt, {}};
        std::optional<std::string> status;
        float right = 0.0f, text_right = 0.0f;
        ImVec2 text_spot;
        auto draw = [&](ImVec2 pointer) {
            run_frame(
                [&](ImDrawList&) {
                    // The empty action is enough here: the pointer only hovers and nothing is
                    // pressed.
                    draw_delivery_queue_row(row, {}, status);
                    // Item rectangles describe the item submitted last, here taken as the button,
                    // so this must be read straight after the row and inside the frame.
                    right = ImGui::GetItemRectMax().x;
                    text_right = ImGui::GetCurrentWindow()->WorkRect.Max.x;
                },
                pointer);
        };
        draw(ImVec2(-1, -1));
        draw(ImVec2(-1, -1));
        // Half a point of slack absorbs rounding of item positions.
        EXPECT_LE(right, text_right + 0.5f) << "the button inside the row";
        text_spot = ImVec2(ui::testing::kOrigin + 20.0f, ui::testing::kOrigin + ImGui::GetFrameHeight() / 2);
        // Drawn twice because ImGui finds the window under the pointer from what earlier frames
        // laid out, and a new tooltip needs a frame to measure itself.
        draw(text_spot);
        draw(text_spot);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps a window after it stops being drawn, so the tooltip of an earlier case can
        // still be found by name. `Active` tells whether the latest frame drew it.
        const bool shown = tip && tip->Active;
        EXPECT_EQ(shown, c.cut) << "hover text";
    }
}

// A click runs the row's action once: a refusal replaces the status message,
// an applied action leaves it; a disabled button runs nothing and says why
// when the pointer rests on it.
TEST_F(DeliveryQueueRowView, AClickRunsTheActionAndARefusalBecomesTheStatus) {
    struct Case {
        const char* name;
        bool enabled;
        WorkspaceCommandOutcome outcome;
        int runs;
        std::optional<std::string> status;
        bool hover_text;
    };
    const Case cases[] = {
        {"refused", true, WorkspaceCommandOutcome::refused("refused, no effect: delivery is no longer queued"), 1,
         "refused, no effect: delivery is no longer queued", false},
        {"applied", true, WorkspaceCommandOutcome::applied("Delivery removed"), 1, "earlier", false},
        {"disabled", false, WorkspaceCommandOutcome::applied("Delivery removed"), 0, "earlier", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRow row;
        row.label = "Ada \u00b7 Assignment \u00b7 Queued";
        row.button = DeliveryRowButton{kRemoveQueued, c.enabled,
                                       c.enabled ? std::nullopt : std::optional(kRemoveNeedsReason), {}};
        int runs = 0;
        auto execute = [&](const workspace_net::Action&) {
            ++runs;
            return c.outcome;
        };
        // A known earlier message separates a status left alone from one that was replaced or
        // cleared.
        std::optional<std::string> status = "earlier";
        ImVec2 button;
        auto draw = [&](ImVec2 pointer, bool down) {
            run_frame(
                [&](ImDrawList&) {
                    draw_delivery_queue_row(row, execute, status);
                    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
                    // A tooltip drawn with the row could become the last item. The disabled case
                    // therefore takes the button's centre only while the pointer is away, at x
                    // below 0.
                    if (!c.hover_text || pointer.x < 0) button = ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
                },
                pointer, down);
        };
        draw(ImVec2(-1, -1), false);
        // Hover, press and release make one click. The extra frame after the release would expose
        // an action that runs twice and gives the tooltip time to show.
        draw(button, false);
        draw(button, true);
        draw(button, false);
        draw(button, false);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(status, c.status);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tip && tip->Active, c.hover_text) << "the reason a disabled button gives";
    }
}

}  // namespace
}  // namespace vantoril::window::view
