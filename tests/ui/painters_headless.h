#pragma once
// The toolkit without a window for the painters' tests: a context with the
// fonts built, one test window per frame and queries over its painter.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "shared_fonts.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::ui::testing {

// Where the test window's content starts and how wide it is.
inline constexpr float kOrigin = 10.0f;
inline constexpr float kWindowWidth = 400.0f;
inline constexpr float kContentWidth = kWindowWidth - 2 * kOrigin;

struct Bounds {
    int count = 0;
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::lowest();
};

// Vertices of the painter with exactly this colour, from vertex `from` on,
// none lower than `lowest`.
// True when `painter` drew `glyph` from `font`'s atlas cell (a bold and a
// regular face have different cells).
inline bool drew_glyph_of(const ImDrawList& painter, const ImFont* font, char32_t glyph) {
    const ImFontGlyph* g = font ? font->FindGlyphNoFallback(static_cast<ImWchar>(glyph)) : nullptr;
    if (!g) return false;
    for (const ImDrawVert& v : painter.VtxBuffer)
        if (v.uv.x == g->U0 && v.uv.y == g->V0) return true;
    return false;
}

inline Bounds bounds_of(const ImDrawList& painter, ui::Color32 color, int from = 0,
                        float lowest = std::numeric_limits<float>::max()) {
    Bounds b;
    ImU32 c = ui::to_toolkit_color(color);
    for (int i = from; i < painter.VtxBuffer.Size; ++i) {
        const ImDrawVert& v = painter.VtxBuffer[i];
        if (v.col != c || v.pos.y > lowest) continue;
        ++b.count;
        b.left = std::min(b.left, v.pos.x);
        b.top = std::min(b.top, v.pos.y);
        b.right = std::max(b.right, v.pos.x);
        b.bottom = std::max(b.bottom, v.pos.y);
    }
    return b;
}

// True when a vertex of this colour sits at (x, y).
inline bool has_vertex(const ImDrawList& painter, ui::Color32 color, float x, float y) {
    ImU32 c = ui::to_toolkit_color(color);
    for (const ImDrawVert& v : painter.VtxBuffer)
        if (v.col == c && std::abs(v.pos.x - x) < 0.01f && std::abs(v.pos.y - y) < 0.01f) return true;
    return false;
}

// One textured rectangle the painter holds: its corners, texture corners and tint.
struct ImageQuad {
    ImVec2 min, max, uv_min, uv_max;
    ImU32 colour = 0;
};

// The rectangles drawn with the texture `texture_id`, in drawing order.
inline std::vector<ImageQuad> images_of(const ImDrawList& painter, std::uintptr_t texture_id) {
    std::vector<ImageQuad> out;
    for (const ImDrawCmd& cmd : painter.CmdBuffer) {
        if (cmd.TextureId != reinterpret_cast<ImTextureID>(texture_id)) continue;
        for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 6) {
            const ImDrawVert& a = painter.VtxBuffer[painter.IdxBuffer[cmd.IdxOffset + i]];
            const ImDrawVert& c = painter.VtxBuffer[painter.IdxBuffer[cmd.IdxOffset + i + 2]];
            out.push_back({a.pos, c.pos, a.uv, c.uv, a.col});
        }
    }
    return out;
}

// The first place in drawing order where a triangle uses this colour; -1 if none.
inline int draw_position(const ImDrawList& painter, ui::Color32 color) {
    ImU32 c = ui::to_toolkit_color(color);
    for (int i = 0; i < painter.IdxBuffer.Size; ++i)
        if (painter.VtxBuffer[painter.IdxBuffer[i]].col == c) return i;
    return -1;
}

class HeadlessPainters : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = shared_fonts().fonts;
        ImGuiStyle& style = ImGui::GetStyle();
        // Exact geometry: no anti-aliasing fringes.
        style.AntiAliasedFill = false;
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.WindowPadding = ImVec2(kOrigin, kOrigin);
        style.ItemSpacing = ImVec2(8.0f, 6.0f);
        frame_ = std::make_unique<ui::Frame>(repaint_, fonts_, memory_);
    }
    void TearDown() override {
        frame_.reset();
        ImGui::DestroyContext(context_);
    }

    // One frame with the pointer at `pointer` and the primary button as given;
    // `body` runs inside the test window with its painter intact.
    void run_frame(const std::function<void(ImDrawList&)>& body, ImVec2 pointer = ImVec2(-1, -1),
                   bool button_down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = button_down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(window_size_);
        ImGui::Begin("painters", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        body(*ImGui::GetWindowDrawList());
        ImGui::End();
        ImGui::EndFrame();
    }

    // Two frames with the pointer resting at `pointer`, so that the window is
    // hovered in the second; `body` learns whether it runs in the last one.
    void run_hovered(const std::function<void(ImDrawList&, bool last)>& body, ImVec2 pointer) {
        run_frame([&](ImDrawList& painter) { body(painter, false); }, pointer);
        run_frame([&](ImDrawList& painter) { body(painter, true); }, pointer);
    }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    std::unique_ptr<ui::Frame> frame_;
    ImVec2 window_size_{kWindowWidth, 500};  // the test window
};

}  // namespace vantoril::ui::testing
