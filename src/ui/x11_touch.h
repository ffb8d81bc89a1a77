#pragma once
// Touch screens of an X11 window. The window library delivers no touches, so
// a connection of our own selects the window's XInput 2.2 touch events and a
// thread hands them over, waking the event loop for each.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/input_events.h"

struct GLFWwindow;

namespace vantoril::ui {

// The fingers down, and the events a touch makes: itself and, while its
// finger is the first one down, the pointer's move and primary button (the
// server emulates no pointer for touches a client selected).
class TouchTracker {
public:
    void add(const TouchEvent& touch, std::vector<InputEvent>& out);
    bool touching() const { return !down_.empty(); }

private:
    using Finger = std::pair<std::uint64_t, std::uint64_t>;  // (device, finger)
    std::set<Finger> down_;
    std::optional<Finger> pointer_finger_;
};

class X11TouchReader {
public:
    // None when the window is not an X11 one or its server has no XInput 2.2.
    static std::unique_ptr<X11TouchReader> open(GLFWwindow* window);
    ~X11TouchReader();
    X11TouchReader(const X11TouchReader&) = delete;
    X11TouchReader& operator=(const X11TouchReader&) = delete;

    // Moves the events of the touches since the last call to `into`, in order.
    void take(EventList& into);
    // True while a finger is down on any touch screen.
    bool touching() const;

    struct State;

private:
    explicit X11TouchReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantoril::ui
