#pragma once
// What model code asks of the window's frames: a frame within a delay, or a
// service pass (the work between frames that draws nothing) within a delay,
// on the window's thread; or a service pass now from a worker thread. The
// window's repaint scheduler answers.
#include <chrono>

namespace vantoril {

class RepaintRequests {
public:
    virtual ~RepaintRequests() = default;
    virtual void request_after(std::chrono::milliseconds delay) = 0;
    virtual void request_service_after(std::chrono::milliseconds delay) = 0;
    virtual void request_service_from_worker() = 0;
};

}  // namespace vantoril
