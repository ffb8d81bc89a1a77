/*
 * Points descriptor 2 at an in-memory file while a callback runs, then restores it, reads the file
 * back and repeats the text on the real standard error.
 */
#include "platform/stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/unique_fd.h"

namespace vantoril::platform {

std::string run_catching_stderr(const std::function<void()>& body) {
    // One catch at a time: the descriptor is the process's.
    static std::recursive_mutex one_at_a_time;
    // The mutex is recursive so that `body` may itself call this function on the same thread.
    std::lock_guard guard(one_at_a_time);
    // Text buffered earlier must leave now, or it would be caught as the body's.
    std::fflush(stderr);
    UniqueFd caught(::memfd_create("caught-stderr", MFD_CLOEXEC));
    UniqueFd saved(caught.valid() ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1);
    if (!caught.valid() || !saved.valid() || ::dup2(caught.get(), STDERR_FILENO) < 0) {
        body();
        return {};
    }
    body();
    std::fflush(stderr);
    (void)::dup2(saved.get(), STDERR_FILENO);
    std::string text;
    char chunk[4096];
    // pread takes its own offset, because the writes left the shared one at the end.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(caught.get(), chunk, sizeof chunk, at);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    return text;
}

}  // namespace vantoril::platform
