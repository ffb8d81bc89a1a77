#include "ui/frame_renderer.h"

#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "ui/frame.h"

namespace vantoril::ui {
namespace {

// The OpenGL 3 calls beyond the system header's, looked up once a context is current.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit = nullptr;
    bool load() {
        gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glfwGetProcAddress("glGenFramebuffers"));
        remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glfwGetProcAddress("glDeleteFramebuffers"));
        bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glfwGetProcAddress("glBindFramebuffer"));
        attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(glfwGetProcAddress("glFramebufferTexture2D"));
        status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(glfwGetProcAddress("glCheckFramebufferStatus"));
        blit = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(glfwGetProcAddress("glBlitFramebuffer"));
        return gen && remove && bind && attach && status && blit;
    }
};

}  // namespace

// Copies rectangles of the window's back buffer to the screen: the back
// buffer is never swapped, so it keeps the last frame's pixels.
using CopySubBuffer = void (*)(Display*, GLXDrawable, int x, int y, int width, int height);

// The last frame's pixels, kept off screen between frames: a frame renders
// into it only what changed and is copied whole to the window. Without it
// (no frame buffer objects) every frame that changes is rendered whole.
class FrameRenderer::Kept {
public:
    Kept() : usable_(calls_.load()) {}
    ~Kept() { release(); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    bool usable() const { return usable_; }
    // Whether the kept pixels are the size given (else they are lost).
    bool holds(int width, int height) const { return framebuffer_ && width == width_ && height == height_; }
    // Makes the frame current as the target of rendering, at this size; false
    // when it cannot be, and rendering goes to the window.
    bool target(int width, int height) {
        if (!usable_) return false;
        if (!holds(width, height)) {
            release();
            glGenTextures(1, &texture_);
            glBindTexture(GL_TEXTURE_2D, texture_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture(GL_TEXTURE_2D, 0);
            calls_.gen(1, &framebuffer_);
            calls_.bind(GL_FRAMEBUFFER, framebuffer_);
            calls_.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
            if (calls_.status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                calls_.bind(GL_FRAMEBUFFER, 0);
                release();
                usable_ = false;
                return false;
            }
            width_ = width;
            height_ = height;
        }
        calls_.bind(GL_FRAMEBUFFER, framebuffer_);
        return true;
    }
    // Copies the kept pixels to the window's back buffer, which becomes the target.
    void show() {
        calls_.bind(GL_READ_FRAMEBUFFER, framebuffer_);
        calls_.bind(GL_DRAW_FRAMEBUFFER, 0);
        calls_.blit(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        calls_.bind(GL_FRAMEBUFFER, 0);
    }

private:
    void release() {
        if (framebuffer_) calls_.remove(1, &framebuffer_);
        if (texture_) glDeleteTextures(1, &texture_);
        framebuffer_ = texture_ = 0;
        width_ = height_ = 0;
    }
    FramebufferCalls calls_;
    bool usable_;
    GLuint framebuffer_ = 0, texture_ = 0;
    int width_ = 0, height_ = 0;
};

FrameRenderer::FrameRenderer(GLFWwindow* window, Color32 clear, Keeping keeping) : window_(window), clear_(clear) {
    if (keeping == Keeping::Best && glfwExtensionSupported("GLX_MESA_copy_sub_buffer")) {
        display_ = glfwGetX11Display();
        drawable_ = glfwGetGLXWindow(window);
        copy_sub_buffer_ = reinterpret_cast<void*>(glfwGetProcAddress("glXCopySubBufferMESA"));
        if (display_ && drawable_ && copy_sub_buffer_) return;
        copy_sub_buffer_ = nullptr;
    }
    if (keeping != Keeping::Never) kept_ = std::make_unique<Kept>();
}

FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::forget() { damage_.forget(); }

bool FrameRenderer::render(ImDrawData& data, std::uint64_t textures, bool always, double whole_share) {
    const PixelRect frame = frame_buffer_rect(data);
    narrowed_ = false;
    if (kept_ && kept_->usable() && !kept_->holds(frame.x1, frame.y1)) damage_.forget();
    changed_ = damage_.update(data, textures);
    height_ = frame.y1;
    if (changed_.empty() && !always) return false;
    if (frame.empty()) return true;
    if (copy_sub_buffer_ && (frame.x1 != presented_width_ || frame.y1 != presented_height_)) {
        // The back buffer keeps its size until a swap tells the window system
        // that the window's changed; what the swap shows is what the screen
        // already holds.
        if (presented_width_ > 0) glfwSwapBuffers(window_);
        presented_width_ = frame.x1;
        presented_height_ = frame.y1;
    }
    const bool offscreen = kept_ && kept_->target(frame.x1, frame.y1);
    const bool narrowing = (offscreen || copy_sub_buffer_) && damage_.changed_share() <= whole_share;
    glViewport(0, 0, frame.x1, frame.y1);
    const ClearChannels clear = premultiplied_clear(clear_);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    if (!narrowing) {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        if (!changed_.empty()) changed_.assign(1, frame);
    } else if (!changed_.empty()) {
        glEnable(GL_SCISSOR_TEST);
        for (const PixelRect& r : changed_) {
            glScissor(r.x0, frame.y1 - r.y1, r.x1 - r.x0, r.y1 - r.y0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        DamageClip clip(data, changed_);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        narrowed_ = true;
    }
    if (offscreen) kept_->show();
    return true;
}

void FrameRenderer::present() {
    if (!copy_sub_buffer_) {
        glfwSwapBuffers(window_);
        return;
    }
    auto copy = reinterpret_cast<CopySubBuffer>(copy_sub_buffer_);
    for (const PixelRect& r : changed_)
        copy(static_cast<Display*>(display_), drawable_, r.x0, height_ - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    glFlush();
}

}  // namespace vantoril::ui
