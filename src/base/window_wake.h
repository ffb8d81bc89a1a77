#pragma once
// How a worker thread tells the window that something it shows has new
// content: the terminal readers and the provider pipes call it; the window
// installs its repaint scheduler. Without an installed wake it does nothing.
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

}  // namespace vantoril::base
