// A headless toolkit context on the shared fonts with a frame to draw a
// plugin's panel on.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::plugins::view {

class PluginFrameTest : public ::testing::Test {
protected:
    // The context on a display `display` large, 60 frames a second, filled
    // shapes drawn without anti-aliasing; `frame_` is made by the caller once
    // its style is set.
    void open_context(ImVec2 display) {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = ui::testing::shared_fonts().fonts;
        ImGui::GetStyle().AntiAliasedFill = false;
    }
    void TearDown() override {
        frame_.reset();
        ImGui::DestroyContext(context_);
    }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    std::unique_ptr<ui::Frame> frame_;
    ImDrawList* painter_ = nullptr;  // the last frame's window
};

}  // namespace vantoril::plugins::view
