/*
 * Holds two separate deadlines, one for frames and one for service passes, both guarded by one
 * mutex. Requests can only bring a deadline nearer, and the take functions clear it when they hand
 * it out. The wake callback runs after the lock is released, so it may call back into the
 * scheduler.
 */
#include "ui/repaint.h"

namespace vantoril::ui {

bool RepaintScheduler::request_at(Clock::time_point when) {
    std::lock_guard lock(mutex_);
    // With a deadline at 60 ms, a request for 70 ms is dropped and returns false, which spares the
    // worker a wake.
    if (deadline_ && *deadline_ <= when) return false;
    deadline_ = when;
    return true;
}

void RepaintScheduler::request_now() { (void)request_at(Clock::time_point::min()); }

void RepaintScheduler::request_after(std::chrono::milliseconds delay) { (void)request_at(Clock::now() + delay); }

void RepaintScheduler::request_from_worker() {
    request_now();
    if (wake_) wake_();
}

std::function<void()> request_window_repaint(RepaintScheduler& repaint) {
    // Captures by reference, so the scheduler must outlive the callback.
    return [&repaint] { repaint.request_from_worker(); };
}

void RepaintScheduler::request_after_from_worker(std::chrono::milliseconds delay) {
    if (request_at(Clock::now() + delay) && wake_) wake_();
}

std::optional<RepaintScheduler::Clock::duration> RepaintScheduler::take_wait(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!deadline_) return std::nullopt;
    auto when = *deadline_;
    deadline_.reset();
    // Returning early also keeps time_point::min() out of the subtraction below, which would
    // overflow.
    if (when <= now) return Clock::duration::zero();
    return when - now;
}

std::optional<RepaintScheduler::Clock::time_point> RepaintScheduler::deadline() const {
    std::lock_guard lock(mutex_);
    return deadline_;
}

void RepaintScheduler::request_service_from_worker() {
    bool woke = false;
    {
        std::lock_guard lock(mutex_);
        // A pass set for later does not count as due, so the loop is still woken.
        woke = !service_ || *service_ > Clock::now();
        service_ = Clock::time_point::min();
    }
    if (woke && wake_) wake_();
}

void RepaintScheduler::request_service_after(std::chrono::milliseconds delay) {
    const auto when = Clock::now() + delay;
    std::lock_guard lock(mutex_);
    if (!service_ || when < *service_) service_ = when;
}

std::optional<RepaintScheduler::Clock::time_point> RepaintScheduler::service_deadline() const {
    std::lock_guard lock(mutex_);
    return service_;
}

bool RepaintScheduler::take_service(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!service_ || *service_ > now) return false;
    service_.reset();
    return true;
}

}  // namespace vantoril::ui
