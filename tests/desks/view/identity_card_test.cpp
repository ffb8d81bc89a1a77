// The identity card without a window: what it paints for an agent's environment.
#include "desks/view/identity_card.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/painters_headless.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

class IdentityCardTest : public ui::testing::HeadlessPainters {
protected:
    // The vertices of one frame's card painted in `colour`.
    int vertices_in(const IdentityCardView& view, ui::Color32 colour) {
        const ImU32 wanted = IM_COL32(colour.r, colour.g, colour.b, 255);
        int count = 0;
        run_frame([&](ImDrawList&) {
            IdentityCardInputs in;
            in.view = &view;
            draw_identity_card(*frame_, kIdentityCardId, in);
        });
        // The card and the child windows it draws in.
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->WasActive)
                for (const ImDrawVert& v : w->DrawList->VtxBuffer) count += v.col == wanted;
        return count;
    }
};

TEST_F(IdentityCardTest, AWslEnvironmentCarriesTheCyanWslBadge) {
    IdentityCardView view;
    view.provider_label = "Codex";
    view.agent_name = "Scout";
    const int without = vertices_in(view, ui::ACCENT_CYAN);
    view.environment_label = "WSL · Ubuntu";
    EXPECT_GT(vertices_in(view, ui::ACCENT_CYAN), without + 8) << "the three cyan letters of \"wsl\"";
    view.environment_label = "Local";
    EXPECT_EQ(vertices_in(view, ui::ACCENT_CYAN), without);
}

}  // namespace
}  // namespace vantoril::window::view
