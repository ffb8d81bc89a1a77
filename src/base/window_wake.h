#pragma once
// How a worker thread tells the window that something it shows has new
// content: the terminal readers, the provider pipes and the reaper of ended
// children call it; the window installs its repaint scheduler. Without an
// installed wake it does nothing.
#include <functional>

namespace vantoril::base {

enum class WindowWake {
    Output,  // new content: shown within the window's coalescing delay
    Ended,   // a stream ended: looked at now
};

// Installs (or, with an empty function, removes) the window's wake.
void set_window_wake(std::function<void(WindowWake)> wake);
// Any thread.
void wake_window(WindowWake why);

// Agents' tool calls waiting on the window, over every endpoint. While there
// are some, a desk whose program prints as fast as it is read takes its output
// in at a slower pace, so that the calls get the processor first.
class CallsWaiting {
public:
    CallsWaiting() = default;
    CallsWaiting(const CallsWaiting&) = delete;
    CallsWaiting& operator=(const CallsWaiting&) = delete;
    ~CallsWaiting() { set(false); }
    // Counts this holder in while `waiting` holds.
    void set(bool waiting);

private:
    bool counted_ = false;
};
// Any thread.
bool calls_waiting();

}  // namespace vantoril::base
