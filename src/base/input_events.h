#pragma once
// The frame's ordered input events as values: key codes, modifier bits and
// the events the window builds from its callbacks. Panels take ("consume")
// events first; what is left goes on to the toolkit.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/geometry.h"

namespace vantoril {

// Key codes are the window library's (GLFW) codes.
namespace key {
inline constexpr int SPACE = 32;
inline constexpr int C = 67;
inline constexpr int V = 86;
inline constexpr int X = 88;
inline constexpr int ESCAPE = 256;
inline constexpr int ENTER = 257;
inline constexpr int TAB = 258;
inline constexpr int BACKSPACE = 259;
inline constexpr int INSERT = 260;
inline constexpr int DELETE = 261;
inline constexpr int RIGHT = 262;
inline constexpr int LEFT = 263;
inline constexpr int DOWN = 264;
inline constexpr int UP = 265;
inline constexpr int PAGE_UP = 266;
inline constexpr int PAGE_DOWN = 267;
inline constexpr int HOME = 268;
inline constexpr int END = 269;
inline constexpr int KP_ENTER = 335;
inline constexpr int LEFT_SHIFT = 340;
inline constexpr int LEFT_CONTROL = 341;
inline constexpr int LEFT_ALT = 342;
inline constexpr int LEFT_SUPER = 343;
inline constexpr int RIGHT_SHIFT = 344;
inline constexpr int RIGHT_CONTROL = 345;
inline constexpr int RIGHT_ALT = 346;
inline constexpr int RIGHT_SUPER = 347;
inline constexpr int LAST = 348;
}  // namespace key

// Modifier bits, as the window library reports them.
namespace mods {
inline constexpr unsigned NONE = 0;
inline constexpr unsigned SHIFT = 1;
inline constexpr unsigned CTRL = 2;
inline constexpr unsigned ALT = 4;
inline constexpr unsigned SUPER = 8;
}  // namespace mods

struct KeyEvent {
    int key = 0;
    unsigned modifiers = mods::NONE;
    bool pressed = true;
    bool repeat = false;
};
// Committed text, UTF-8.
struct TextEvent {
    std::string text;
};
// Ctrl+V with the clipboard's text; follows its key event.
struct PasteEvent {
    std::string text;
};
// Ctrl+C and Ctrl+X; each follows its key event.
struct CopyEvent {};
struct CutEvent {};
struct PointerMovedEvent {
    Vec2 position;
};
struct PointerButtonEvent {
    int button = 0;  // 0 primary, 1 secondary, 2 middle
    bool pressed = true;
    Vec2 position;
    unsigned modifiers = mods::NONE;
};
struct PointerGoneEvent {};
struct WheelEvent {
    Vec2 delta;  // in lines, positive up/right
};
struct FocusEvent {
    bool focused = true;
};
// One finger on a touch screen: `device` names the screen, `id` the finger
// for as long as it touches.
enum class TouchPhase : std::uint8_t { Start, Move, End, Cancel };
struct TouchEvent {
    std::uint64_t device = 0;
    std::uint64_t id = 0;
    TouchPhase phase = TouchPhase::Start;
    Vec2 position;
};
// A screenshot asked for in an earlier frame: RGBA rows, top row first.
struct ScreenshotEvent {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

using InputEvent = std::variant<KeyEvent, TextEvent, PasteEvent, CopyEvent, CutEvent, PointerMovedEvent,
                                PointerButtonEvent, PointerGoneEvent, WheelEvent, FocusEvent, TouchEvent, ScreenshotEvent>;

bool is_keyboard_event(const InputEvent& event);

class EventList {
public:
    // GCC 12 follows every alternative of the moved variant, not only the held
    // one, and warns of the others' strings and vectors (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    void push(InputEvent event) { events_.push_back(std::move(event)); }
#pragma GCC diagnostic pop
    const std::vector<InputEvent>& events() const { return events_; }
    // Every key event, to be changed in place.
    template <class Change>
    void change_keys(Change change) {
        for (auto& event : events_)
            if (auto* k = std::get_if<KeyEvent>(&event)) change(*k);
    }
    bool empty() const { return events_.empty(); }
    void clear() { events_.clear(); }

    // Removes the first press (or repeat) of `key` held with exactly `modifiers`.
    bool consume_key(int key, unsigned modifiers);

    // Removes every event the predicate accepts, keeping the others in order.
    // Paste, copy and cut take the key event before them along.
    template <class Predicate>
    std::vector<InputEvent> consume_if(Predicate accept) {
        std::vector<InputEvent> taken;
        std::vector<InputEvent> kept;
        for (auto& event : events_) {
            if (accept(static_cast<const InputEvent&>(event))) {
                if (is_clipboard_command(event) && !kept.empty() && std::holds_alternative<KeyEvent>(kept.back()))
                    kept.pop_back();
                taken.push_back(std::move(event));
            } else {
                kept.push_back(std::move(event));
            }
        }
        events_ = std::move(kept);
        return taken;
    }

    // Removes and returns every event of one kind.
    template <class T>
    std::vector<T> take_all() {
        std::vector<T> out;
        for (auto& event : consume_if([](const InputEvent& e) { return std::holds_alternative<T>(e); }))
            out.push_back(std::get<T>(std::move(event)));
        return out;
    }

    // Keyboard events (keys, text, paste, copy, cut) for a focused consumer
    // such as a terminal; pointer events stay.
    std::vector<InputEvent> take_keyboard();

private:
    static bool is_clipboard_command(const InputEvent& event);
    std::vector<InputEvent> events_;
};

}  // namespace vantoril
