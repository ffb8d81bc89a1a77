/*
 * Receives touches on a second X connection and turns them into the program's input events. A
 * thread sleeps until that connection has something, translates the touches, queues them under a
 * mutex and wakes the GLFW loop, whose side empties the queue with take. The tracker shares that
 * mutex because the thread updates it while touching reads it. Opening starts the thread as its
 * last step, and destruction ends it before the connection is closed.
 */
#include "ui/x11_touch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Xlib's macros (None, Success, Bool) come last.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace vantoril::ui {

struct X11TouchReader::State {
    Display* display = nullptr;
    int xi_opcode = 0;
    int stop_fd = -1;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<InputEvent> pending;  // under the mutex
    TouchTracker tracker;             // under the mutex

    // Also cleans up after an open that gave up halfway, so each part is tested before it is
    // released. The thread must end first, since it still polls stop_fd and reads display.
    ~State() {
        if (thread.joinable()) {
            // A non-zero count makes the eventfd readable, which ends the thread's poll without a
            // timeout.
            const std::uint64_t one = 1;
            (void)::write(stop_fd, &one, sizeof one);
            thread.join();
        }
        if (stop_fd >= 0) ::close(stop_fd);
        if (display) XCloseDisplay(display);
    }

    void take_event(XGenericEventCookie& cookie) {
        const auto* e = static_cast<const XIDeviceEvent*>(cookie.data);
        TouchEvent touch;
        // The source is the touch screen itself; the device is its master pointer.
        touch.device = static_cast<std::uint64_t>(e->sourceid);
        touch.id = static_cast<std::uint64_t>(e->detail);
        touch.position = {static_cast<float>(e->event_x), static_cast<float>(e->event_y)};
        switch (cookie.evtype) {
        case XI_TouchBegin: touch.phase = TouchPhase::Start; break;
        case XI_TouchUpdate: touch.phase = TouchPhase::Move; break;
        case XI_TouchEnd: touch.phase = TouchPhase::End; break;
        default: return;
        }
        std::lock_guard lock(mutex);
        tracker.add(touch, pending);
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        for (;;) {
            bool any = false;
            // Xlib may already have read events into its own queue, where poll cannot see them, so
            // the queue is emptied before each sleep.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                XGenericEventCookie& cookie = event.xcookie;
                if (cookie.type != GenericEvent || cookie.extension != xi_opcode) continue;
                if (!XGetEventData(display, &cookie)) continue;
                take_event(cookie);
                XFreeEventData(display, &cookie);
                any = true;
            }
            if (any) glfwPostEmptyEvent();
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    }
};

void TouchTracker::add(const TouchEvent& touch, std::vector<InputEvent>& out) {
    const Finger finger{touch.device, touch.id};
    if (touch.phase == TouchPhase::Start) {
        // Only a finger that lands while no other is down becomes the pointer. If A lands, then B,
        // and A lifts, the button is released and B stays a plain touch; a finger C landing while
        // B is down gets no pointer either.
        if (down_.empty()) pointer_finger_ = finger;
        down_.insert(finger);
    } else if (touch.phase == TouchPhase::End || touch.phase == TouchPhase::Cancel) {
        down_.erase(finger);
    }
    out.push_back(touch);
    if (pointer_finger_ != finger) return;
    // The move goes before the press or release, so the pointer is already in place when the
    // button changes.
    out.push_back(PointerMovedEvent{touch.position});
    if (touch.phase == TouchPhase::Start) out.push_back(PointerButtonEvent{0, true, touch.position});
    if (touch.phase == TouchPhase::End || touch.phase == TouchPhase::Cancel) {
        out.push_back(PointerButtonEvent{0, false, touch.position});
        pointer_finger_.reset();
    }
}

X11TouchReader::X11TouchReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11TouchReader::~X11TouchReader() = default;

std::unique_ptr<X11TouchReader> X11TouchReader::open(GLFWwindow* window) {
    Display* shown = glfwGetX11Display();
    const ::Window x_window = glfwGetX11Window(window);
    if (!shown || x_window == 0) return nullptr;
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(DisplayString(shown));
    if (!state->display) return nullptr;
    int event = 0, error = 0;
    if (!XQueryExtension(state->display, "XInputExtension", &state->xi_opcode, &event, &error)) return nullptr;
    int major = 2, minor = 2;
    // XIQueryVersion writes back what the server supports: 2.1 is turned away, 2.2 passes.
    if (XIQueryVersion(state->display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return nullptr;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_TouchBegin);
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    // A server that refuses the selection (another client took the window's
    // touches) must not end the program through Xlib's default handler.
    static bool refused = false;
    // The flag outlives the call, so a refusal from an earlier open has to be cleared.
    refused = false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        refused = true;
        return 0;
    });
    const bool selected = XISelectEvents(state->display, x_window, &mask, 1) == Success;
    // X errors arrive later than the request; this round trip brings a refusal in while the
    // temporary handler is still installed.
    XSync(state->display, False);
    XSetErrorHandler(previous);
    if (!selected || refused) return nullptr;
    state->stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (state->stop_fd < 0) return nullptr;
    // The thread keeps this plain pointer. It stays good when the reader takes over the
    // unique_ptr, because the State itself does not move.
    State* s = state.get();
    state->thread = std::thread([s] { s->run(); });
    return std::unique_ptr<X11TouchReader>(new X11TouchReader(std::move(state)));
}

void X11TouchReader::take(EventList& into) {
    std::vector<InputEvent> events;
    {
        std::lock_guard lock(state_->mutex);
        // Swapping keeps the lock short: the thread can queue new touches while these are handed
        // on.
        events.swap(state_->pending);
    }
    for (InputEvent& e : events) into.push(std::move(e));
}

bool X11TouchReader::touching() const {
    std::lock_guard lock(state_->mutex);
    return state_->tracker.touching();
}

}  // namespace vantoril::ui
