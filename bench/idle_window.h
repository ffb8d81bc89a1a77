#pragma once
// The real program's window left alone on a virtual X server, as the idle
// benchmarks measure it: the program runs with a candidate profile and a home
// in a folder of the benchmark's, start-up is waited out, and its user and
// system clock ticks over twenty seconds give the share of one core it takes;
// the times its threads went to sleep over the same span, its wake-ups.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/job.h"
#include "updates/update_state.h"

namespace vantoril::bench {

// Start-up work, which ends with the first update check, comes before the
// measurement: past that check, three quiet seconds in a row, or a minute at
// most (a program that never goes quiet is measured all the same).
constexpr auto kIdleStartUp = vantoril::updates::kFirstCheckDelay + std::chrono::seconds(1);
constexpr int kIdleQuietSeconds = 3;
constexpr int kIdleSettleLimitSeconds = 60;
constexpr auto kIdleMeasured = std::chrono::seconds(20);

// A child process in its own group, ended with the group.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid <= 0) return;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        platform::unregister_own_child(pid);
    }
    bool running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
};

// Runs `argv` with `env`; `keep_fd` stays open in the child.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid > 0) {
            ::setpgid(pid, pid);
            // Reaped here: a job that this process stops meanwhile leaves it alone.
            platform::register_own_child(pid);
        }
        return pid;
    }
    ::setpgid(0, 0);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) ::close(fd);
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
}

// The process's user and system clock ticks; negative when it is gone.
inline long long process_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // Past the command name in parentheses: the state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// How many times the process's threads have gone to sleep so far (each
// sleep ends in a wake-up): the sum of their voluntary context switches.
// Threads that ended are not counted; negative when the process is gone.
inline long long process_sleeps(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    long long sleeps = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) sleeps += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return error ? -1 : sleeps;
}

// The program on its own Xvfb with the profile `folder`/profile and the home
// `folder`/home, left alone until start-up has settled; then the share of one
// core it takes over kIdleMeasured goes into the counter core_percent, its
// threads' wake-ups a second into wakeups_per_second. `env`
// adds variables to the program's or replaces them by name. `holds`, when
// given, is the state measured: it is waited for (a minute at most) before the
// settling and must still hold after the measurement. A busy window (`quiet`
// false) is measured as soon as start-up is over.
inline void measure_idle_window(benchmark::State& state, const std::filesystem::path& folder,
                                const std::vector<std::string>& env = {},
                                const std::function<bool(pid_t program)>& holds = {}, bool quiet = true) {
    // Xvfb writes the display number it took to the pipe.
    int ready[2];
    if (::pipe(ready) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    Child server{spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1600x1000x24",
                        "-nolisten", "tcp"},
                       {}, ready[1])};
    ::close(ready[1]);
    std::string display;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(ready[0]);
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::string home = (folder / "home").string();
    std::vector<std::string> vars{"DISPLAY=:" + display, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                  "XDG_DATA_HOME=" + home + "/.local/share", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    for (const std::string& var : env) {
        const std::string name = var.substr(0, var.find('=') + 1);
        std::erase_if(vars, [&](const std::string& v) { return v.starts_with(name); });
        vars.push_back(var);
    }
    Child program{spawn({VANTORIL_PROGRAM, "--candidate-profile-root", (folder / "profile").string()}, vars)};
    std::this_thread::sleep_for(kIdleStartUp);
    if (holds) {
        int waited = 0;
        for (; waited < kIdleSettleLimitSeconds && !holds(program.pid); ++waited)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        if (waited == kIdleSettleLimitSeconds) {
            state.SkipWithError("the program never reached the state measured");
            return;
        }
    }
    long long last = process_ticks(program.pid);
    for (int second = 0, still = 0; quiet && second < kIdleSettleLimitSeconds && still < kIdleQuietSeconds;
         ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long now = process_ticks(program.pid);
        still = now == last ? still + 1 : 0;
        last = now;
    }
    double percent = 0, wakeups = 0;
    for (auto _ : state) {
        const long long before = process_ticks(program.pid);
        const long long slept_before = process_sleeps(program.pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kIdleMeasured);
        const long long after = process_ticks(program.pid);
        const long long slept_after = process_sleeps(program.pid);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (before < 0 || after < 0 || !program.running()) {
            state.SkipWithError("the program ended before the measurement did");
            return;
        }
        if (holds && !holds(program.pid)) {
            state.SkipWithError("the state measured ended before the measurement did");
            return;
        }
        percent = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds * 100.0;
        wakeups = slept_before < 0 || slept_after < 0 ? -1
                                                      : static_cast<double>(slept_after - slept_before) / seconds;
    }
    state.counters["core_percent"] = percent;
    if (wakeups >= 0) state.counters["wakeups_per_second"] = wakeups;
}

// The program's window while its desks keep it busy, measured as the idle
// window is once start-up is over.
inline void measure_busy_window(benchmark::State& state, const std::filesystem::path& folder,
                                const std::vector<std::string>& env = {}) {
    measure_idle_window(state, folder, env, {}, false);
}

}  // namespace vantoril::bench
