#pragma once
// Repaint requests: now, or after a delay; the earliest request wins.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "base/repaint_requests.h"

namespace vantoril::ui {

class RepaintScheduler final : public RepaintRequests {
public:
    using Clock = std::chrono::steady_clock;

    // `wake` interrupts the event loop's wait; it may be called from any thread.
    explicit RepaintScheduler(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    void request_now();
    void request_after(std::chrono::milliseconds delay) override;
    // For worker threads: request a repaint now and wake the event loop.
    void request_from_worker();
    // For worker threads: a repaint within `delay`. Many requests inside one
    // delay make one frame; the loop is woken only when the deadline moves.
    void request_after_from_worker(std::chrono::milliseconds delay);

    // The wait before the next frame, measured from `now`: zero for "now", none
    // when nothing was requested (wait for input). Clears the requests.
    std::optional<Clock::duration> take_wait(Clock::time_point now);
    // The pending deadline without clearing it.
    std::optional<Clock::time_point> deadline() const;

    // Service passes: the application's work between frames that draws
    // nothing (answering agents' tool calls). For worker threads: one as soon
    // as possible; the loop is woken only when none was due already.
    void request_service_from_worker() override;
    // On the window's thread: one within `delay`.
    void request_service_after(std::chrono::milliseconds delay) override;
    // When the next service pass is due; none when none was asked for.
    std::optional<Clock::time_point> service_deadline() const;
    // True, and the request is taken, when a service pass is due at `now`.
    // A frame passes Clock::time_point::max(): it runs the same work anyway.
    bool take_service(Clock::time_point now);

private:
    bool request_at(Clock::time_point when);  // true when the deadline moved
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> service_;
    std::function<void()> wake_;
};

// The callback the workspace network's threads call on an event: it holds
// `repaint` and has an idle window drawn now.
std::function<void()> request_window_repaint(RepaintScheduler& repaint);

}  // namespace vantoril::ui
