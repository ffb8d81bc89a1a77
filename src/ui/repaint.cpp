#include "ui/repaint.h"

namespace vantoril::ui {

void RepaintScheduler::request_at(Clock::time_point when) {
    std::lock_guard lock(mutex_);
    if (!deadline_ || when < *deadline_) deadline_ = when;
}

void RepaintScheduler::request_now() { request_at(Clock::time_point::min()); }

void RepaintScheduler::request_after(std::chrono::milliseconds delay) { request_at(Clock::now() + delay); }

void RepaintScheduler::request_from_worker() {
    request_now();
    if (wake_) wake_();
}

std::optional<RepaintScheduler::Clock::duration> RepaintScheduler::take_wait(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!deadline_) return std::nullopt;
    auto when = *deadline_;
    deadline_.reset();
    if (when <= now) return Clock::duration::zero();
    return when - now;
}

std::optional<RepaintScheduler::Clock::time_point> RepaintScheduler::deadline() const {
    std::lock_guard lock(mutex_);
    return deadline_;
}

}  // namespace vantoril::ui
