#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/utf8.h"
#include "base/window_wake.h"
#include "ui/brand.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/x11_touch.h"
#include "ui/frame_renderer.h"
#include "ui/frame_signature.h"
#include "ui/glyph_cache.h"
#include "ui/textures.h"
#include "ui/ui_memory.h"
#include "ui/widget_memory.h"

namespace vantoril::ui {
namespace {

static_assert(key::ENTER == GLFW_KEY_ENTER && key::KP_ENTER == GLFW_KEY_KP_ENTER && key::V == GLFW_KEY_V &&
              key::LEFT_CONTROL == GLFW_KEY_LEFT_CONTROL && key::RIGHT_SUPER == GLFW_KEY_RIGHT_SUPER &&
              key::ESCAPE == GLFW_KEY_ESCAPE && key::END == GLFW_KEY_END);
static_assert(mods::SHIFT == GLFW_MOD_SHIFT && mods::CTRL == GLFW_MOD_CONTROL && mods::ALT == GLFW_MOD_ALT &&
              mods::SUPER == GLFW_MOD_SUPER);

// Events gathered by the callbacks between two frames.
struct WindowInbox {
    EventList events;
    // Where the last pointer event put the pointer. The window library's own
    // query asks the X server, which answers where the pointer is now: for a
    // busy window, possibly the end of a drag whose press is still unread.
    Vec2 pointer;
    bool close_requested = false;
    bool exposed = false;  // the window's pixels were lost and must be drawn again
    // The frame buffer's size changed since a frame last drew: told by the window
    // library, so that a wake-up need not ask the X server.
    bool resized = false;
};

WindowInbox& inbox(GLFWwindow* window) { return *static_cast<WindowInbox*>(glfwGetWindowUserPointer(window)); }

Vec2 cursor(GLFWwindow* window) {
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
}

void on_key(GLFWwindow* window, int key_code, int, int action, int modifiers) {
    auto& events = inbox(window).events;
    bool pressed = action != GLFW_RELEASE;
    events.push(KeyEvent{key_code, static_cast<unsigned>(modifiers), pressed, action == GLFW_REPEAT});
    if (!pressed || (modifiers & (GLFW_MOD_CONTROL | GLFW_MOD_SUPER)) == 0) return;
    if (key_code == GLFW_KEY_V) {
        const char* text = glfwGetClipboardString(window);
        events.push(PasteEvent{text ? text : ""});
    } else if (key_code == GLFW_KEY_C) {
        events.push(CopyEvent{});
    } else if (key_code == GLFW_KEY_X) {
        events.push(CutEvent{});
    }
}

void on_char(GLFWwindow* window, unsigned int codepoint) {
    std::string text;
    base::append_utf8(text, codepoint);
    inbox(window).events.push(TextEvent{std::move(text)});
}

void on_mouse_button(GLFWwindow* window, int button, int action, int modifiers) {
    // The window library numbers right as 1 and middle as 2, as the toolkit does.
    WindowInbox& in = inbox(window);
    in.events.push(PointerButtonEvent{button, action == GLFW_PRESS, in.pointer, static_cast<unsigned>(modifiers)});
}

void on_cursor(GLFWwindow* window, double x, double y) {
    WindowInbox& in = inbox(window);
    in.pointer = {static_cast<float>(x), static_cast<float>(y)};
    in.events.push(PointerMovedEvent{in.pointer});
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    if (!entered) inbox(window).events.push(PointerGoneEvent{});
}

void on_scroll(GLFWwindow* window, double dx, double dy) {
    inbox(window).events.push(WheelEvent{{static_cast<float>(dx), static_cast<float>(dy)}});
}

void on_focus(GLFWwindow* window, int focused) { inbox(window).events.push(FocusEvent{focused != 0}); }

void on_refresh(GLFWwindow* window) { inbox(window).exposed = true; }

void on_framebuffer_size(GLFWwindow* window, int, int) { inbox(window).resized = true; }

void on_close(GLFWwindow* window) {
    // The application decides; the request reaches it as part of the next frame.
    inbox(window).close_requested = true;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}

std::optional<ScreenshotEvent> read_frame_buffer(GLFWwindow* window) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (width <= 0 || height <= 0) return std::nullopt;
    std::vector<std::uint8_t> bottom_up(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    ScreenshotEvent shot{width, height, std::vector<std::uint8_t>(bottom_up.size())};
    std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(bottom_up.data() + row * (height - 1 - y), row, shot.rgba.data() + row * y);
    // The window is shown opaque, whatever alpha the frame buffer kept.
    for (std::size_t i = 3; i < shot.rgba.size(); i += 4) shot.rgba[i] = 255;
    return shot;
}

class GlfwSession {
public:
    ~GlfwSession() {
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }
    GLFWwindow* window = nullptr;
};

// The size limits are hints that a window manager holds the window to; with
// none (a bare X server) a resize below them is undone here, so that the
// frame is never laid out smaller than the window allows.
void keep_to_size_limits(GLFWwindow* window, const NativeOptions& options) {
    if (!(options.min_width > 0 || options.min_height > 0) || glfwGetWindowAttrib(window, GLFW_ICONIFIED)) return;
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    const int min_width = static_cast<int>(std::lround(options.min_width));
    const int min_height = static_cast<int>(std::lround(options.min_height));
    if (width >= min_width && height >= min_height) return;
    glfwSetWindowSize(window, std::max(width, min_width), std::max(height, min_height));
}

using Atlas = std::unique_ptr<ImFontAtlas, void (*)(ImFontAtlas*)>;

Atlas make_atlas() {
    return Atlas(IM_NEW(ImFontAtlas), [](ImFontAtlas* a) { IM_DELETE(a); });
}

// The atlas with every character, baked on a thread of its own once the
// first frame shows. The thread touches nothing of the window's but the
// toolkit's count of its allocations, a statistic the program never reads.
class FullAtlas {
public:
    ~FullAtlas() {
        if (thread_.joinable()) thread_.join();
    }

    // `baked` runs on the baking thread when the atlas is done.
    void start(std::function<void()> baked) {
        thread_ = std::thread([this, baked = std::move(baked)] {
            (void)fonts_.build(*atlas_, FontCoverage::Full);
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
            done_.store(true, std::memory_order_release);
            baked();
        });
    }
    bool done() const { return done_.load(std::memory_order_acquire); }

    // Between two frames: the toolkit draws with the full atlas from now on,
    // and `fonts` names its fonts; the first atlas is freed.
    void swap_in(Atlas& current, Fonts& fonts) {
        thread_.join();
        ImGuiIO& io = ImGui::GetIO();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        const ImFont* default_font = io.FontDefault;
        io.FontDefault = fonts.adopt_baked(std::move(fonts_), default_font);
        io.Fonts = atlas_.get();
        std::swap(current, atlas_);
        atlas_.reset();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

private:
    Atlas atlas_ = make_atlas();
    Fonts fonts_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

Result<void> run_native(const NativeOptions& options, const AppCreator& creator) {
    // The font atlas of the first frame and the wordmark it shows are made
    // while the window system starts and the window opens. No toolkit context
    // exists until they are done, so the two threads share nothing.
    IMGUI_CHECKVERSION();
    Atlas atlas = make_atlas();
    Fonts fonts;
    // A window on X has one pixel per point.
    constexpr float kLikelyScale = 1.0f;
    std::optional<ScaledWordmark> wordmark;
    std::thread baking([&fonts, &atlas, &wordmark] {
        (void)fonts.build(*atlas, FontCoverage::Start);  // the toolkit's own font stands in on failure
        unsigned char* pixels = nullptr;
        int atlas_width = 0, atlas_height = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
        wordmark = scale_wordmark(kLikelyScale);
    });
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } joined{baking};
    if (!glfwInit()) {
        const char* description = nullptr;
        glfwGetError(&description);
        return fail(std::string("The window system could not be initialised: ") +
                    (description ? description : "unknown error"));
    }
    GlfwSession session;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    int width = static_cast<int>(std::lround(std::max(options.width, options.min_width)));
    int height = static_cast<int>(std::lround(std::max(options.height, options.min_height)));
    GLFWmonitor* monitor = options.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    int x = 0, y = 0;
    if (monitor) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        glfwGetMonitorPos(monitor, &x, &y);
        width = mode->width;
        height = mode->height;
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    }
    session.window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
    if (!session.window) {
        const char* description = nullptr;
        glfwGetError(&description);
        return fail(std::string("The window could not be created: ") + (description ? description : "unknown error"));
    }
    GLFWwindow* window = session.window;
    if (monitor) glfwSetWindowPos(window, x, y);
    if (options.min_width > 0 || options.min_height > 0)
        glfwSetWindowSizeLimits(window, static_cast<int>(options.min_width), static_cast<int>(options.min_height),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    WindowInbox window_inbox;
    window_inbox.pointer = cursor(window);
    const std::unique_ptr<X11TouchReader> touch = X11TouchReader::open(window);
    glfwSetWindowUserPointer(window, &window_inbox);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetWindowCloseCallback(window, on_close);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);

    baking.join();
    WidgetMemory memory;
    {
        int fb_width = 0, window_width = 0, unused = 0;
        glfwGetFramebufferSize(window, &fb_width, &unused);
        glfwGetWindowSize(window, &window_width, &unused);
        const float scale = window_width > 0 ? static_cast<float>(fb_width) / window_width : 1.0f;
        if (wordmark && wordmark->size == wordmark_pixel_size(scale)) keep_wordmark(memory, std::move(*wordmark));
        else prepare_wordmark(memory, scale);
        wordmark.reset();
    }
    ImGuiContext* context = ImGui::CreateContext(atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    // The windows' memory lives in the program's folder, never in the working folder.
    UiMemory ui_memory(options.ui_memory_file);
    if (auto loaded = ui_memory.load(); !loaded) std::fprintf(stderr, "%s\n", loaded.error().c_str());
    // The arrow keys move between controls; Enter and Space press the focused one.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    RepaintScheduler repaint([] { glfwPostEmptyEvent(); });
    // New terminal output or provider messages are shown within 100 ms; an
    // ended stream is looked at now. Silent desks make no frames.
    base::set_window_wake([&repaint](base::WindowWake why) {
        if (why == base::WindowWake::Ended) repaint.request_from_worker();
        else repaint.request_after_from_worker(std::chrono::milliseconds(100));
    });
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 130");

    Result<void> outcome;
    {
        TextureCache textures;
        GlyphCache glyphs;
        glyphs.create_texture();
        CreationContext creation{fonts, memory, repaint};
        std::unique_ptr<App> app = creator(creation);
        ToolkitInputFeeder feeder;
        std::optional<ScreenshotEvent> screenshot;
        FrameRenderer renderer(window, options.clear_color);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> settled(
            options.settled_file.empty() ? nullptr : std::fopen(options.settled_file.c_str(), "a"), std::fclose);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> frames(
            options.frames_file.empty() ? nullptr : std::fopen(options.frames_file.c_str(), "a"), std::fclose);
        int drawn_width = 0, drawn_height = 0;
        bool first = true;
        FullAtlas full_atlas;
        bool full_atlas_started = false;
        std::uint64_t atlas_swaps = 0;
        auto last_frame = RepaintScheduler::Clock::now();
        while (app) {
            auto taking_events = std::chrono::system_clock::now();
            if (!first) {
                // A wake-up for a frame that is not due yet (a worker's delayed
                // request) only shortens the wait: it makes no frame of its own.
                for (;;) {
                    taking_events = std::chrono::system_clock::now();
                    const auto now = RepaintScheduler::Clock::now();
                    std::optional<RepaintScheduler::Clock::time_point> due = repaint.deadline();
                    if (screenshot) due = now;
                    // A driven window takes a look at least twice a second, so that a
                    // driver whose input made no event still sees a settled frame.
                    if (settled && (!due || *due > last_frame + std::chrono::milliseconds(500)))
                        due = last_frame + std::chrono::milliseconds(500);
                    // A service pass ends the wait too, but makes no frame.
                    std::optional<RepaintScheduler::Clock::time_point> until = due;
                    if (const auto service = repaint.service_deadline(); service && (!until || *service < *until))
                        until = service;
                    if (!until) glfwWaitEvents();
                    else if (*until <= now) glfwPollEvents();
                    else glfwWaitEventsTimeout(std::chrono::duration<double>(*until - now).count());
                    if (touch) touch->take(window_inbox.events);
                    // The size is asked of the X server only by a frame: a round trip
                    // at every wake-up would hold up each service pass.
                    const bool news = !window_inbox.events.empty() || window_inbox.exposed ||
                                      window_inbox.close_requested || window_inbox.resized;
                    if (news || (due && *due <= RepaintScheduler::Clock::now())) break;
                    // Work that draws nothing (an agent's tool call) is done here, with
                    // no input and no widgets; a change it makes asks for its own frame.
                    if (repaint.take_service(RepaintScheduler::Clock::now())) {
                        Frame service(repaint, fonts, memory, &textures);
                        service.set_glyphs(&glyphs);
                        app->service(service);
                    }
                }
                (void)repaint.take_wait(RepaintScheduler::Clock::now());
            } else {
                glfwPollEvents();
                if (touch) touch->take(window_inbox.events);
                first = false;
            }
            // The frame runs the service pass's work among its steps.
            (void)repaint.take_service(RepaintScheduler::Clock::time_point::max());
            last_frame = RepaintScheduler::Clock::now();
            if (frames) {
                const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                std::fprintf(frames.get(), "%lld\n", static_cast<long long>(at.count()));
                std::fflush(frames.get());
            }
            if (full_atlas_started && full_atlas.done() && fonts.coverage() != FontCoverage::Full) {
                full_atlas.swap_in(atlas, fonts);
                ++atlas_swaps;
            }
            keep_to_size_limits(window, options);
            Frame frame(repaint, fonts, memory, &textures);
            frame.set_glyphs(&glyphs);
            frame.input() = std::move(window_inbox.events);
            window_inbox.events.clear();
            if (screenshot) {
                frame.input().push(std::move(*screenshot));
                screenshot.reset();
            }
            frame.set_close_requested(window_inbox.close_requested);
            frame.set_touching(touch && touch->touching());
            window_inbox.close_requested = false;
            bool fed = false;
            frame.set_begin_widgets_hook([&] {
                ImGui_ImplOpenGL3_NewFrame();
                ImGui_ImplGlfw_NewFrame();
                fed = feeder.feed(frame.input(), io);
                ImGui::NewFrame();
            });

            app->update(frame);
            frame.begin_widgets();
            ImGui::Render();
            if (auto saved = ui_memory.save_if_changed(); !saved) std::fprintf(stderr, "%s\n", saved.error().c_str());
            // Input can change what the frame shows after it was drawn (a click
            // switches the page under a tab already drawn, a menu closes): one
            // more frame shows the settled state.
            const bool unsettled = fed || toolkit_window_measuring() || feeder.holds_releases();
            if (unsettled) repaint.request_now();
            int fb_width = 0, fb_height = 0;
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            // A frame renders only the pixels that differ from what the window
            // shows; one that would paint the same pixels is not rendered: in
            // software that is nearly all of a frame's cost.
            if (window_inbox.exposed || fb_width != drawn_width || fb_height != drawn_height) renderer.forget();
            window_inbox.exposed = false;
            glyphs.upload_texture();
            if (renderer.render(*ImGui::GetDrawData(), textures.generation() + glyphs.generation() + atlas_swaps,
                                frame.commands().screenshot)) {
                drawn_width = fb_width;
                drawn_height = fb_height;
                window_inbox.resized = false;
                if (frame.commands().screenshot) screenshot = read_frame_buffer(window);
                renderer.present();
                if (!full_atlas_started) {
                    full_atlas_started = true;
                    full_atlas.start([&repaint] { repaint.request_from_worker(); });
                }
            }
            if (settled && !unsettled) {
                // A frame asked for at once (not one an animation timed) means
                // the input's effect is not drawn yet.
                const auto due = repaint.deadline();
                if (!due || *due != RepaintScheduler::Clock::time_point::min()) {
                    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
                        taking_events.time_since_epoch());
                    std::fprintf(settled.get(), "%lld\n", static_cast<long long>(at.count()));
                    std::fflush(settled.get());
                }
            }

            const auto& commands = frame.commands();
            bool closing = commands.close || (frame.close_requested() && !commands.cancel_close);
            if (closing) break;
        }
        app.reset();  // the application ends before the toolkit does
        base::set_window_wake({});
    }
    if (auto saved = ui_memory.save(); !saved) std::fprintf(stderr, "%s\n", saved.error().c_str());
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    return outcome;
}

}  // namespace vantoril::ui
