#pragma once
// Repaint requests: now, or after a delay; the earliest request wins.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vantoril::ui {

class RepaintScheduler {
public:
    using Clock = std::chrono::steady_clock;

    // `wake` interrupts the event loop's wait; it may be called from any thread.
    explicit RepaintScheduler(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    void request_now();
    void request_after(std::chrono::milliseconds delay);
    // For worker threads: request a repaint now and wake the event loop.
    void request_from_worker();

    // The wait before the next frame, measured from `now`: zero for "now", none
    // when nothing was requested (wait for input). Clears the requests.
    std::optional<Clock::duration> take_wait(Clock::time_point now);
    // The pending deadline without clearing it.
    std::optional<Clock::time_point> deadline() const;

private:
    void request_at(Clock::time_point when);
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> deadline_;
    std::function<void()> wake_;
};

}  // namespace vantoril::ui
