#pragma once
// Writes to a socket or pipe whose reader is gone fail with EPIPE instead of
// ending the program, without changing the disposition children inherit.
namespace vantoril::platform {

// Blocks SIGPIPE in this thread while it lives; on leaving, a SIGPIPE raised
// meanwhile is taken and the thread's mask is put back.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    bool was_blocked_ = false;
};

}  // namespace vantoril::platform
