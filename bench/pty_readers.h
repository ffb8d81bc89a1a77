#pragma once
// A bare reader of a pseudo-terminal, the anchor the desk's reader is set
// against: 4 KiB reads as they come, nothing done with the bytes.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/job.h"
#include "platform/pty.h"

namespace vantoril::bench {

// Bytes the process has written so far (its /proc io `wchar`); negative
// when it cannot be read.
inline long long written_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("wchar:")) return std::stoll(line.substr(6));
    return -1;
}

// 4 KiB reads of the pseudo-terminal until it ends.
inline void bare_read_loop(int fd) {
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, -1) < 0 && errno != EINTR) return;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return;
        benchmark::DoNotOptimize(buffer[0]);
    }
}

// Megabytes a second that the bare reader takes from `yes` on a
// pseudo-terminal of `rows` x `cols` over `span`; negative when it could not run.
inline double bare_yes_rate(std::uint16_t rows, std::uint16_t cols, std::chrono::milliseconds span) {
    auto job = platform::Job::create();
    auto pty = platform::PseudoTerminal::open(rows, cols);
    if (!job || !pty) return -1;
    auto reader_fd = pty->clone_reader();
    if (!reader_fd) return -1;
    const auto start = std::chrono::steady_clock::now();
    auto child = pty->spawn({"/usr/bin/yes", {}, "/", {}}, *job);
    if (!child) return -1;
    std::thread reading([&] { bare_read_loop(reader_fd->get()); });
    std::this_thread::sleep_for(span);
    const double bytes = static_cast<double>(written_bytes(child->pid()));
    const auto end = std::chrono::steady_clock::now();
    (void)child->kill();
    (void)child->wait();
    reading.join();
    if (bytes <= 0) return -1;
    return bytes / 1e6 / std::chrono::duration<double>(end - start).count();
}

}  // namespace vantoril::bench
