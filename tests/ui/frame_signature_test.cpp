// A frame's draw data against the last frame's: only a frame that would paint
// other pixels is rendered.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <string>

#include "ui/fonts.h"
#include "ui/frame_signature.h"

namespace vantoril::ui {
namespace {

class FrameSignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(fonts_.build(*io.Fonts).ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame with a window that shows `label` at `at`; its draw data.
    const ImDrawData& draw(const std::string& label, ImVec2 at = {20, 20}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted(label.c_str());
        ImGui::End();
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
};

TEST_F(FrameSignatureTest, OnlyAFrameThatPaintsOtherPixelsDiffers) {
    // A window's first frames lay it out before it shows.
    for (int i = 0; i < 3; ++i) draw("Ready");
    FrameSignature signature;
    EXPECT_TRUE(signature.changed(draw("Ready"), 0)) << "the first frame";
    EXPECT_FALSE(signature.changed(draw("Ready"), 0)) << "the same frame again";
    EXPECT_FALSE(signature.changed(draw("Ready"), 0));

    // Each of these paints something else than the frame before it; the same
    // frame once more does not.
    struct Case {
        const char* what;
        std::string label;
        ImVec2 at;
        std::uint64_t textures;
        bool screen_lost;
    };
    const Case cases[] = {
        {"another text", "Working", {20, 20}, 0, false},
        {"the same text moved", "Working", {40, 20}, 0, false},
        {"a texture's pixels replaced", "Working", {40, 20}, 1, false},
        {"the screen lost", "Working", {40, 20}, 1, true},
    };
    for (const Case& c : cases) {
        if (c.screen_lost) signature.forget();
        EXPECT_TRUE(signature.changed(draw(c.label, c.at), c.textures)) << c.what;
        EXPECT_FALSE(signature.changed(draw(c.label, c.at), c.textures)) << "after " << c.what << ", the same frame";
    }
}

// Two tooltips asked for in one frame: the first is hidden under the second
// in every frame, which is no measuring; a tooltip that just appeared is.
TEST_F(FrameSignatureTest, OnlyAWindowThatJustAppearedMeasures) {
    auto frame = [&](int tooltips) {
        ImGui::NewFrame();
        for (int i = 0; i < tooltips; ++i) ImGui::SetTooltip("Tooltip %d", i);
        ImGui::Render();
        return toolkit_window_measuring();
    };
    for (int i = 0; i < 3; ++i) frame(0);
    EXPECT_FALSE(frame(0));
    EXPECT_TRUE(frame(1)) << "a tooltip's first frame measures it";
    for (int i = 0; i < 3; ++i) frame(2);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame(2)) << "frame " << i << " of two tooltips at once";
}

}  // namespace
}  // namespace vantoril::ui
