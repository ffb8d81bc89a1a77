#pragma once
// A one-way signal that socket waits watch beside their own descriptor.
#include <atomic>
#include <chrono>

namespace vantoril::workspace_net {

// Ends, at once and for good, every wait of the sockets that watch it: set
// when what they serve is stopped. Safe to fire from any thread.
class WaitInterrupt {
public:
    WaitInterrupt();
    ~WaitInterrupt();
    WaitInterrupt(const WaitInterrupt&) = delete;
    WaitInterrupt& operator=(const WaitInterrupt&) = delete;

    void fire();
    bool fired() const { return fired_.load(); }
    // Readable once fired; -1 when none could be made (waits then look at
    // `fired` at least every 50 ms).
    int fd() const { return fd_; }
    // Waits until the time passes or the interrupt is fired; true when fired.
    bool wait_until(std::chrono::steady_clock::time_point until) const;

private:
    int fd_ = -1;
    std::atomic<bool> fired_{false};
};

}  // namespace vantoril::workspace_net
