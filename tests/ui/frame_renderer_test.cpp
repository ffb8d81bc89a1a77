// Frames rendered by the window's renderer on a private X server (Mesa's
// software renderer): a frame that renders only its changed rectangles over
// the last frame's pixels equals the same frame rendered whole.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/frame_damage.h"
#include "ui/frame_renderer.h"

#include "private_xvfb.h"

namespace vantoril::ui {
namespace {

// Renders scenes through FrameRenderer in a real GLFW window and compares the pixels of narrowed
// frames with those of whole ones. A test settles the scene, passes draw() to render(), reads the
// back buffer with pixels(), calls present() and may then read the window from the X server with
// shown(). That order matters, because a back buffer's contents cannot be relied on after a swap.
// forget() makes the next render whole, which gives the picture to compare with. The one renderer_
// carries its last frame from call to call until keep() replaces it.
constexpr int kWidth = 1380;
constexpr int kHeight = 850;

// What the scene draws: a terminal of rows, a side list, a card and, when
// set, a small window over the terminal.
struct Scene {
    // Row r shows line first_row + r, so a step of one gives every row a new text except a row
    // that changed_row replaces.
    int first_row = 0;                  // the terminal's scroll position
    std::string changed_row;            // replaces row 7's text when set
    ImU32 card = IM_COL32(60, 90, 140, 255);
    std::optional<ImVec2> popup;        // where the small window is
    // The side list is 250 wide, so the default leaves a strip of 10 pixels between the windows.
    // The terminal takes the rest of the width, 1380 - 260 = 1120.
    float terminal_x = 260;
};

class FrameRendererOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen is larger than the window, as XGetImage needs the area it reads to be on the
        // screen. shown() also counts on the depth of 24 for its eight bits a colour.
        ASSERT_TRUE(server_.start("1600x1000x24"));
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window_ = glfwCreateWindow(kWidth, kHeight, "frames", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // The context must be current before the OpenGL backend and the renderer are set up, since
        // both make OpenGL calls.
        glfwMakeContextCurrent(window_);
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        ASSERT_TRUE(fonts_.build(*io.Fonts).ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        // With false the backend installs no GLFW callbacks of its own.
        ImGui_ImplGlfw_InitForOpenGL(window_, false);
        ImGui_ImplOpenGL3_Init("#version 130");
        keep(FrameRenderer::Keeping::Best);
    }

    void TearDown() override {
        // The renderer goes first, while the window it was given and that window's OpenGL context
        // still exist.
        renderer_.reset();
        if (context_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext(context_);
        }
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
        // The server stops last: GLFW closes its X connection in glfwTerminate, and Xlib ends the
        // process when it finds a connection broken.
        server_.stop();
    }

    ImDrawData& draw(const Scene& scene) {
        // Both backends start their frame before ImGui does, because NewFrame needs the window
        // size that the GLFW one reads.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        const auto fixed = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoDecoration;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({250, kHeight});
        ImGui::Begin("side", nullptr, fixed);
        for (int i = 0; i < 20; ++i) ImGui::Text("Desk %d  idle", i);
        // The rectangle is in screen coordinates and comes before the text, which is then drawn
        // over it.
        ImGui::GetWindowDrawList()->AddRectFilled({20, 500}, {230, 600}, scene.card, 6.0f);
        ImGui::SetCursorScreenPos({30, 520});
        ImGui::TextUnformatted("A card");
        ImGui::End();

        ImGui::SetNextWindowPos({scene.terminal_x, 0});
        ImGui::SetNextWindowSize({kWidth - scene.terminal_x, kHeight});
        ImGui::Begin("terminal", nullptr, fixed);
        ImGui::PushFont(fonts_.font(FontFamily::Monospace, 13.0f));
        for (int row = 0; row < 48; ++row) {
            const int line = scene.first_row + row;
            std::string text = "line " + std::to_string(line) + ": src/parser_" + std::to_string(line * 7) +
                               ".cpp compiled in " + std::to_string(line % 13) + " ms";
            // The row is chosen by its place on the screen, not by its line number, so it stays
            // row 7 when the terminal is scrolled.
            if (row == 7 && !scene.changed_row.empty()) text = scene.changed_row;
            ImGui::TextUnformatted(text.c_str());
        }
        ImGui::PopFont();
        ImGui::End();

        if (scene.popup) {
            ImGui::SetNextWindowPos(*scene.popup);
            ImGui::SetNextWindowSize({220, 90});
            ImGui::Begin("popup", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted("Copied to the clipboard");
            ImGui::End();
        }
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

    void keep(FrameRenderer::Keeping keeping) {
        // The new renderer is built before the old one is destroyed, so for a moment both exist on
        // the same window. The new one starts with no frame kept.
        renderer_ = std::make_unique<FrameRenderer>(window_, Color32{12, 12, 12, 180}, keeping);
    }

    // The back buffer's pixels, rows from the bottom, RGBA.
    std::vector<std::uint8_t> pixels(int width = kWidth, int height = kHeight) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    // What the screen shows of the window, in the same layout; alpha is 255.
    std::vector<std::uint8_t> shown(int width = kWidth, int height = kHeight) {
        // glFinish waits for the drawing and XSync for the server to work through its requests;
        // without them the image could be read too early.
        glFinish();
        Display* display = glfwGetX11Display();
        XSync(display, False);
        // The loop below writes three bytes a pixel, so the fill value 255 is what stays as alpha.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
        XImage* image = XGetImage(display, glfwGetX11Window(window_), 0, 0, width, height, AllPlanes, ZPixmap);
        // An empty result makes different_pixels return -1, so a failed read fails the comparison
        // with 0 and cannot pass as equal.
        if (!image) return {};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // X counts rows from the top and glReadPixels from the bottom, so at height 850
                // the image's row 0 goes to row 849.
                std::uint8_t* out = rgba.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
                // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x8C4632 gives
                // 140, 70, 50.
                out[0] = static_cast<std::uint8_t>((p >> 16) & 0xff);
                out[1] = static_cast<std::uint8_t>((p >> 8) & 0xff);
                out[2] = static_cast<std::uint8_t>(p & 0xff);
            }
        XDestroyImage(image);
        return rgba;
    }

    // Draws the scene until the toolkit's windows have settled (they measure
    // themselves in their first frames).
    void settle(const Scene& scene) {
        for (int i = 0; i < 3; ++i) draw(scene);
    }

    testing::PrivateXvfb server_;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
    std::unique_ptr<FrameRenderer> renderer_;
};

// Pixels that differ; `colour_only` leaves alpha out (the screen keeps none).
long long different_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                           bool colour_only = false) {
    // Sizes that differ give -1, which no comparison with 0 accepts.
    if (a.size() != b.size()) return -1;
    long long n = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || (!colour_only && a[i + 3] != b[i + 3]))
            ++n;
    return n;
}

TEST_F(FrameRendererOnXvfb, APartlyRenderedFrameEqualsTheWholeFramePixelForPixel) {
    const Scene base;
    struct Case {
        const char* what;
        Scene next;
        double most_share;  // the share of the window rendered again, at most
    };
    Scene row = base, scrolled = base, card = base, popup = base, popup_moved = base;
    row.changed_row = "$ make -j3 && ./build/vantoril --candidate-profile-root /tmp/p";
    scrolled.first_row = 1;
    card.card = IM_COL32(140, 70, 50, 255);
    popup.popup = ImVec2(700, 300);
    popup_moved.popup = ImVec2(713.5f, 341.25f);
    // The limits follow from the areas in a window of 1,173,000 pixels. The card's 210 by 100 is
    // about 1.8 percent and the small window's 220 by 90 about 1.7, while the terminal's 1120 by
    // 850 is about 81, hence 0.85 for scrolling.
    const Case cases[] = {
        {"one terminal row's text", row, 0.05},
        {"the terminal scrolled by a line", scrolled, 0.85},
        {"a card's colour", card, 0.05},
        {"a small window over the terminal", popup, 0.05},
    };
    for (const auto keeping : {FrameRenderer::Keeping::Best, FrameRenderer::Keeping::Offscreen})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(keeping == FrameRenderer::Keeping::Best ? "kept in the back buffer" : "kept off screen");
        // A new renderer for each case, so nothing kept from the case before can help or spoil the
        // result.
        keep(keeping);
        settle(base);
        ASSERT_TRUE(renderer_->render(draw(base), 0, false));
        renderer_->present();
        EXPECT_FALSE(renderer_->render(draw(base), 0, false)) << "the same frame again renders nothing";

        settle(c.next);
        ImDrawData& next = draw(c.next);
        // With 1.0 here even the scrolled terminal, most of the window, is expected to come out
        // narrowed.
        ASSERT_TRUE(renderer_->render(next, 0, false, 1.0));
        EXPECT_TRUE(renderer_->narrowed());
        long long area = 0;
        for (const PixelRect& r : renderer_->changed()) area += r.area();
        const double share = static_cast<double>(area) / (static_cast<double>(kWidth) * kHeight);
        EXPECT_GT(share, 0.0);
        EXPECT_LE(share, c.most_share);
        // Taken before present(), while the back buffer still holds this frame.
        const std::vector<std::uint8_t> partly = pixels();
        renderer_->present();
        const std::vector<std::uint8_t> partly_shown = shown();

        // Now the same scene is rendered whole, as the reference for both the back buffer and the
        // screen read above.
        renderer_->forget();
        ASSERT_TRUE(renderer_->render(draw(c.next), 0, false));
        EXPECT_FALSE(renderer_->narrowed());
        const std::vector<std::uint8_t> whole = pixels();
        EXPECT_EQ(different_pixels(partly, whole), 0);
        EXPECT_EQ(different_pixels(partly_shown, whole, true), 0) << "what the screen shows";
        renderer_->present();
    }

    // A window moved by a fraction of a pixel, over the last frame's window.
    settle(popup);
    // This is still the last renderer of the loop above, the Offscreen one. forget() gives it a
    // whole frame with the window at its first place to start from.
    renderer_->forget();
    ASSERT_TRUE(renderer_->render(draw(popup), 0, false));
    settle(popup_moved);
    ASSERT_TRUE(renderer_->render(draw(popup_moved), 0, false, 1.0));
    EXPECT_TRUE(renderer_->narrowed());
    const std::vector<std::uint8_t> partly = pixels();
    renderer_->forget();
    ASSERT_TRUE(renderer_->render(draw(popup_moved), 0, false));
    EXPECT_EQ(different_pixels(partly, pixels()), 0) << "a moved window";
}

TEST_F(FrameRendererOnXvfb, ATextureChangeOrALostScreenRendersTheWholeFrame) {
    const Scene base;
    settle(base);
    ASSERT_TRUE(renderer_->render(draw(base), 0, false));
    // Nothing is rendered for the same number, so the render below can only come from the step
    // from 0 to 1.
    ASSERT_FALSE(renderer_->render(draw(base), 0, false));
    const PixelRect whole{0, 0, kWidth, kHeight};
    ASSERT_TRUE(renderer_->render(draw(base), 1, false)) << "a texture's pixels replaced";
    EXPECT_EQ(renderer_->changed(), std::vector<PixelRect>{whole});
    renderer_->forget();
    ASSERT_TRUE(renderer_->render(draw(base), 1, false)) << "the screen lost";
    EXPECT_EQ(renderer_->changed(), std::vector<PixelRect>{whole});
    EXPECT_TRUE(renderer_->render(draw(base), 1, true)) << "asked for, e.g. for a screenshot";
    // A render that was asked for goes ahead although nothing changed, and the list of changed
    // rectangles stays empty.
    EXPECT_TRUE(renderer_->changed().empty());
}

// A window made smaller shows its next frame whole and in place.
TEST_F(FrameRendererOnXvfb, AResizedWindowShowsItsFrameInPlace) {
    const Scene base;
    settle(base);
    ASSERT_TRUE(renderer_->render(draw(base), 0, false));
    renderer_->present();
    constexpr int kSmallWidth = 960, kSmallHeight = 600;
    glfwSetWindowSize(window_, kSmallWidth, kSmallHeight);
    int width = 0, height = 0;
    // The X server resizes the window in its own time, so the size is polled: at most 200 waits of
    // 0.05 seconds, about 10 seconds in all.
    for (int tries = 0; tries < 200 && (width != kSmallWidth || height != kSmallHeight); ++tries) {
        glfwWaitEventsTimeout(0.05);
        glfwGetFramebufferSize(window_, &width, &height);
    }
    ASSERT_EQ(width, kSmallWidth);
    ASSERT_EQ(height, kSmallHeight);
    settle(base);
    ASSERT_TRUE(renderer_->render(draw(base), 0, false));
    // No forget() was called, so the new size alone must lead to a whole frame, and one of the new
    // size.
    EXPECT_EQ(renderer_->changed(), (std::vector<PixelRect>{{0, 0, kSmallWidth, kSmallHeight}}));
    const std::vector<std::uint8_t> whole = pixels(kSmallWidth, kSmallHeight);
    renderer_->present();
    // Both pictures count rows from the bottom, so a frame shown shifted in the smaller window
    // would differ here.
    EXPECT_EQ(different_pixels(shown(kSmallWidth, kSmallHeight), whole, true), 0);
}

}  // namespace
}  // namespace vantoril::ui
