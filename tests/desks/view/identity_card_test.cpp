// The identity card without a window: what it paints for an agent's environment.
#include "desks/view/identity_card.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::window::view {
namespace {

class IdentityCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(430, 400);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(fonts_.build(*io.Fonts).ok());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // The vertices of one frame's card painted in `colour`.
    int vertices_in(const IdentityCardView& view, ui::Color32 colour) {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
        IdentityCardInputs in;
        in.view = &view;
        draw_identity_card(frame, kIdentityCardId, in);
        ImGui::End();
        ImGui::Render();
        const ImU32 wanted = IM_COL32(colour.r, colour.g, colour.b, 255);
        int count = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) count += v.col == wanted;
        return count;
    }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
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
