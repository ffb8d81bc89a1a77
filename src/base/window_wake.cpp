#include "base/window_wake.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vantoril::base {
namespace {

std::mutex& wake_mutex() {
    static auto* m = new std::mutex;  // never destroyed: readers may outlive main
    return *m;
}
std::function<void(WindowWake)>& installed() {
    static auto* wake = new std::function<void(WindowWake)>;
    return *wake;
}

std::atomic<int> waiting_holders{0};
// When the last holder stopped waiting, in steady-clock nanoseconds.
std::atomic<std::int64_t> last_waiting{INT64_MIN / 2};
// Calls of one agent come one after another: a pause this short between them
// still counts as waiting.
constexpr std::int64_t kCallsWaitingLinger = 50'000'000;

std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CallsWaiting::set(bool waiting) {
    if (waiting == counted_) return;
    counted_ = waiting;
    if (!waiting) last_waiting.store(steady_now(), std::memory_order_relaxed);
    waiting_holders.fetch_add(waiting ? 1 : -1, std::memory_order_relaxed);
}

bool calls_waiting() {
    return waiting_holders.load(std::memory_order_relaxed) > 0 ||
           steady_now() - last_waiting.load(std::memory_order_relaxed) < kCallsWaitingLinger;
}

void set_window_wake(std::function<void(WindowWake)> wake) {
    std::lock_guard lock(wake_mutex());
    installed() = std::move(wake);
}

void wake_window(WindowWake why) {
    std::lock_guard lock(wake_mutex());
    if (installed()) installed()(why);
}

}  // namespace vantoril::base
