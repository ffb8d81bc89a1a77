#pragma once
// What the toolkit hands the application for one frame.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "ui/color.h"
#include "ui/input_events.h"
#include "ui/repaint.h"

namespace vantoril::ui {

class Fonts;
class GlyphCache;
class WidgetMemory;
class TextureCache;

// Commands to the window, carried out after the frame.
struct ViewportCommands {
    bool close = false;
    bool cancel_close = false;
    bool screenshot = false;
};

class Frame {
public:
    Frame(RepaintScheduler& repaint, Fonts& fonts, WidgetMemory& memory, TextureCache* textures = nullptr)
        : repaint_(repaint), fonts_(fonts), memory_(memory), textures_(textures) {}

    // This frame's events in arrival order. Consumers take theirs before the
    // first widget; the rest reach the toolkit's widgets.
    EventList& input() { return events_; }
    // True while a finger is on a touch screen of the window.
    bool touching() const { return touching_; }
    void set_touching(bool touching) { touching_ = touching; }
    // True when the user asked to close the window in this frame.
    bool close_requested() const { return close_requested_; }
    void set_close_requested(bool requested) { close_requested_ = requested; }

    RepaintScheduler& repaint() { return repaint_; }
    Fonts& fonts() { return fonts_; }
    WidgetMemory& memory() { return memory_; }
    TextureCache* textures() { return textures_; }
    // Glyphs outside the font atlas; none where no window draws them.
    GlyphCache* glyphs() { return glyphs_; }
    void set_glyphs(GlyphCache* glyphs) { glyphs_ = glyphs; }

    // The toolkit's animation time in seconds; 0 turns animations off.
    float animation_time() const { return animation_time_; }
    void set_animation_time(float seconds) { animation_time_ = seconds; }

    void send_close() { commands_.close = true; }
    void send_cancel_close() { commands_.cancel_close = true; }
    void send_screenshot() { commands_.screenshot = true; }
    const ViewportCommands& commands() const { return commands_; }

    // Feeds what is left of the input to the toolkit and begins its frame;
    // idempotent. Every widget-drawing step calls it first.
    void begin_widgets() {
        if (widgets_begun_) return;
        widgets_begun_ = true;
        if (begin_widgets_hook_) begin_widgets_hook_();
    }
    bool widgets_begun() const { return widgets_begun_; }
    void set_begin_widgets_hook(std::function<void()> hook) { begin_widgets_hook_ = std::move(hook); }

private:
    RepaintScheduler& repaint_;
    Fonts& fonts_;
    WidgetMemory& memory_;
    TextureCache* textures_;
    GlyphCache* glyphs_ = nullptr;
    EventList events_;
    bool close_requested_ = false;
    bool touching_ = false;
    ViewportCommands commands_;
    bool widgets_begun_ = false;
    float animation_time_ = 1.0f / 12.0f;
    std::function<void()> begin_widgets_hook_;
};

// The application that the event loop drives.
class App {
public:
    virtual ~App() = default;
    virtual void update(Frame& frame) = 0;
    // Work between frames that draws nothing, when the scheduler asked for a
    // service pass: the frame has no input and its widgets never begin.
    virtual void service(Frame&) {}
};

// Given to the application creator once the window and toolkit exist.
struct CreationContext {
    Fonts& fonts;
    WidgetMemory& memory;
    RepaintScheduler& repaint;
};

// The clear colour's four channels premultiplied by its alpha, as the window
// hands them to OpenGL.
struct ClearChannels {
    float r, g, b, a;
};
inline ClearChannels premultiplied_clear(Color32 c) {
    const float a = c.a / 255.0f;
    return {c.r / 255.0f * a, c.g / 255.0f * a, c.b / 255.0f * a, a};
}

struct NativeOptions {
    std::string title;
    float width = 1380.0f;
    float height = 850.0f;
    float min_width = 0.0f;
    float min_height = 0.0f;
    bool fullscreen = false;  // borderless, on the current monitor
    // Straight colour, premultiplied when the window clears: grey (12, 12, 12)
    // at alpha 180.
    Color32 clear_color{12, 12, 12, 180};
    // When set, a line is added to this file after each frame that shows what
    // the input taken in before it asked for: no input in the frame, no window
    // still measuring and no frame wanted at once. The line is the wall-clock
    // time, in microseconds, at which the frame began taking in events, so that
    // a driver knows its input was handled once a later line comes.
    std::string settled_file;
    // When set, a line is added to this file as each frame begins (the
    // wall-clock time in microseconds), so that a test can tell whether
    // something happened with or without a frame.
    std::string frames_file;
    // The toolkit's memory of its windows, read before the first frame and
    // written when it changes and at exit; empty: nothing is remembered.
    std::filesystem::path ui_memory_file;
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Opens the window, calls the creator once and runs frames until the window
// closes. Fails when the window or its renderer cannot be created.
Result<void> run_native(const NativeOptions& options, const AppCreator& creator);

}  // namespace vantoril::ui
