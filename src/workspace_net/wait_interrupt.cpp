/*
 * Keeps the stop signal twice, as an atomic flag and as a readable eventfd, so that code checking
 * either one notices it. Neither is reset here.
 */
#include "workspace_net/wait_interrupt.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace vantoril::workspace_net {

using Clock = std::chrono::steady_clock;

WaitInterrupt::WaitInterrupt() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
WaitInterrupt::~WaitInterrupt() {
    if (fd_ >= 0) ::close(fd_);
}

void WaitInterrupt::fire() {
    // The flag is set before the write, so a waiter woken by the descriptor finds it set.
    if (fired_.exchange(true) || fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);  // left unread: the fd stays readable
}

bool WaitInterrupt::wait_until(Clock::time_point until) const {
    for (;;) {
        if (fired()) return true;
        const auto now = Clock::now();
        if (now >= until) return false;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        // A rest of 0.4 ms truncates to 0 and would spin; it waits 1 ms instead.
        int left = static_cast<int>(std::clamp<long long>(ms, 1, 1000));
        if (fd_ < 0) {
            left = std::min(left, 50);
            ::poll(nullptr, 0, left);
            continue;
        }
        // The poll result is not needed: the loop looks at the flag and the clock again, also
        // after a signal.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, left);
    }
}

}  // namespace vantoril::workspace_net
